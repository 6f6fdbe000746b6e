// The frame allocator the Intel Media SDK codecs register with their session: it makes the surfaces
// the SDK decodes into or encodes from as Direct3D 11 textures, names them by small integer memory
// ids, and maps them into memory on request through staging textures.
//
// MFXFrameAllocator carries the SDK's callback block (mfxFrameAllocator), whose callbacks forward to
// the object's virtual operations. MFXBaseFrameAllocator keeps the responses it answered: the
// external decoder responses are shared between requests of the same allocation id and counted, the
// others are released by their own Free. MFXD3D11FrameAllocator makes the textures: one shareable
// texture per surface (so every surface's subresource index is 0 and the renderer can open it), with
// the bind flags a decoder and a shader need, and one staging texture per surface for Lock.
//
// Memory ids: a plain positive integer (1, 2, 3 ... counting on across allocations until every record
// is released), or, with the top bit set, the address (top bit cleared) of an NMfxMemIdRecord that adds
// read/write flags to an id.
//
// Threads: no lock of its own. The SDK calls the callbacks from its threads while the codec waits in
// one of its calls; the immediate context the allocator copies and maps on is multithread protected
// by the device wrapper. Both are plain classes: their owner creates and deletes them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "media/hardware/NMfxDispatcher.h"
#include "platform/direct3d/ND3D11Api.h"

// The parameters of an allocator; each kind of allocator has its own.
struct MFXAllocatorParams {
    virtual ~MFXAllocatorParams() = default;
    virtual bool isD3D11() const { return false; }
};

struct MFXD3D11AllocatorParams : MFXAllocatorParams {
    bool isD3D11() const override { return true; }
    MD3D11Device* device = nullptr;  // not owned
    bool useSingleTexture = false;   // every surface of a request a slice of one texture array
    uint32_t uncompressedResourceMiscFlags = 0;
};

// A memory id with access flags, named by an id with the top bit set.
struct NMfxMemIdRecord {
    uint64_t mid;
    uint8_t flags;  // kNMfxMemIdRead, kNMfxMemIdWrite, or 0 for both
};
enum : uint8_t { kNMfxMemIdRead = 2, kNMfxMemIdWrite = 4 };
constexpr uint64_t kNMfxMemIdRecordBit = uint64_t(1) << 63;

class MFXFrameAllocator {
public:
    MFXFrameAllocator();
    virtual ~MFXFrameAllocator() = default;
    MFXFrameAllocator(const MFXFrameAllocator&) = delete;
    MFXFrameAllocator& operator=(const MFXFrameAllocator&) = delete;

    // The block to register with MFXVideoCORE_SetFrameAllocator.
    mfxFrameAllocator* callbacks() { return &callbacks_; }

    virtual mfxStatus init(const MFXAllocatorParams* params) = 0;
    virtual mfxStatus close() = 0;
    virtual mfxStatus allocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) = 0;
    virtual mfxStatus lockFrame(mfxMemId mid, mfxFrameData* data) = 0;
    virtual mfxStatus unlockFrame(mfxMemId mid, mfxFrameData* data) = 0;
    // The handle is an mfxHDLPair: the texture and its subresource index.
    virtual mfxStatus getFrameHDL(mfxMemId mid, mfxHDL* handle) = 0;
    virtual mfxStatus stagingFrameHDL(mfxMemId mid, mfxHDL* handle);
    virtual mfxStatus freeFrames(mfxFrameAllocResponse* response) = 0;

private:
    mfxFrameAllocator callbacks_;
};

class MFXBaseFrameAllocator : public MFXFrameAllocator {
public:
    mfxStatus allocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;
    mfxStatus freeFrames(mfxFrameAllocResponse* response) override;
    mfxStatus close() override;

    virtual mfxStatus checkRequestType(mfxFrameAllocRequest* request);
    virtual mfxStatus releaseResponse(mfxFrameAllocResponse* response) = 0;
    virtual mfxStatus allocImpl(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) = 0;

protected:
    struct ExternalResponse {
        mfxFrameAllocResponse response;
        uint16_t width, height;
        uint32_t references;
        uint16_t type;  // the request's memory type, masked with kNMfxMemTypeComponents
    };
    std::list<mfxFrameAllocResponse> internalResponses_;
    std::list<ExternalResponse> externalResponses_;
};

// The surfaces of one allocation.
struct MFXTextureResource {
    std::vector<mfxMemId> outerMids;
    std::vector<MD3D11Resource*> textures;  // one reference each (the P8 buffer is a buffer)
    std::vector<MD3D11Texture2D*> stagingTextures;
    bool allocated = false;
    bool isBuffer = false;
};

class MFXD3D11FrameAllocator : public MFXBaseFrameAllocator {
public:
    MFXD3D11FrameAllocator() = default;
    ~MFXD3D11FrameAllocator() override;

    mfxStatus init(const MFXAllocatorParams* params) override;
    mfxStatus close() override;
    mfxStatus lockFrame(mfxMemId mid, mfxFrameData* data) override;
    mfxStatus unlockFrame(mfxMemId mid, mfxFrameData* data) override;
    mfxStatus getFrameHDL(mfxMemId mid, mfxHDL* handle) override;
    mfxStatus stagingFrameHDL(mfxMemId mid, mfxHDL* handle) override;
    mfxStatus releaseResponse(mfxFrameAllocResponse* response) override;
    mfxStatus allocImpl(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;

    MD3D11Device* device() const { return params_.device; }
    // The DXGI format of an SDK FourCC, or kNDXGIFormatUnknown for one not supported.
    static NDXGIFormat dxgiFormatOf(uint32_t fourCC);

private:
    struct Surface {
        MFXTextureResource* record = nullptr;
        MD3D11Resource* texture = nullptr;
        MD3D11Texture2D* staging = nullptr;
        uint32_t subresource = 0;
        uint8_t flags = 0;
    };
    // The surface of a memory id; a record-less answer for an id without texture.
    Surface surfaceOf(mfxMemId mid);
    void releaseRecord(MFXTextureResource* record);

    MFXD3D11AllocatorParams params_;
    MD3D11DeviceContext* context_ = nullptr;  // one reference
    std::list<MFXTextureResource> records_;
    std::vector<MFXTextureResource*> memIdMap_;  // element i: the record of id i + 1
};

// Memory-type bits of allocation requests.
enum : uint16_t {
    kNMfxMemTypeExternalFrame = 0x0002,
    kNMfxMemTypeDecoderTarget = 0x0010,
    kNMfxMemTypeProcessorTarget = 0x0020,
    kNMfxMemTypeSystemMemory = 0x0040,
    kNMfxMemTypeFromDecode = 0x0200,
    kNMfxMemTypeFromVPPIn = 0x0400,
    kNMfxMemTypeFromVPPOut = 0x0800,
    kNMfxMemTypeFromENC = 0x2000,
    kNMfxMemTypeFromPAK = 0x4000,
    kNMfxMemTypeComponents = 0x6F00,  // which component asks
    kNMfxMemTypeDecoderComponents = 0x6200,
};
