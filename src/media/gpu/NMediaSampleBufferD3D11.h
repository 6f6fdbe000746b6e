// Sample buffers whose picture lives on the graphics device instead of in memory, and the adapter
// context through which a view hands its Direct3D 11 device to the video decoders.
//
// NMediaSampleBufferD3D11 holds one reference to a decoder's 2-D texture (NV12, or one 8-bit channel
// with the luma rows above the chroma rows) for as long as the sample over it lives: queues and the
// video sprite's pending change keep the texture alive by keeping the sample. It holds no bytes.
//
// NMediaSampleBufferDXGI holds a surface that is mapped for reading on the first `lock` (or made
// mapped) and stays mapped until the buffer goes; its bytes are the mapping.
//
// NVideoAdapterContextDX11 carries a device and its immediate context (one reference each) to the
// decoders, which use the device only to find its adapter.
//
// Threading: a buffer is written once at construction and then only read, from any thread; no lock.
// Synchronising a decoder's writes into its texture with the draws is the decoder's business.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "platform/direct3d/ND3D11Api.h"

class NString;

// Locking of a buffer whose bytes need mapping before they can be read.
class MMediaSampleBufferLocking : public virtual MObject {
    N_INTERFACE(MMediaSampleBufferLocking)
public:
    virtual NResult lock() = 0;
    virtual void unlock() = 0;

protected:
    virtual ~MMediaSampleBufferLocking() = default;
};

class NMediaSampleBufferD3D11 : public NMediaSampleBuffer {
    N_OBJECT(NMediaSampleBufferD3D11)
public:
    // Takes one reference to the texture (null is allowed: a buffer without texture).
    explicit NMediaSampleBufferD3D11(MD3D11Texture2D* texture);
    static NRef<NMediaSampleBufferD3D11> bufferWithTexture(MD3D11Texture2D* texture);

    void* cast(const char* token) override;
    // The texture's description, one field a line (or that there is no texture).
    NRef<NString> description() override;
    // No bytes: null, null, 0.
    const uint8_t* bytes() override { return nullptr; }
    uint8_t* mutableBytes() override { return nullptr; }
    uint64_t length() override { return 0; }

    // Borrowed: a caller that keeps the texture adds a reference.
    MD3D11Texture2D* texture() const { return texture_; }

    // The names the description uses.
    static std::string formatName(uint32_t format);
    static std::string usageName(uint32_t usage);
    static std::string bindFlagNames(uint32_t flags);
    static std::string cpuAccessFlagNames(uint32_t flags);
    static std::string miscFlagNames(uint32_t flags);

protected:
    ~NMediaSampleBufferD3D11() override;

private:
    MD3D11Texture2D* texture_ = nullptr;  // one reference, or null
};

class NMediaSampleBufferDXGI : public NMediaSampleBuffer, public MMediaSampleBufferLocking {
    N_OBJECT(NMediaSampleBufferDXGI)
public:
    // Takes one reference to the surface; when `mapped` is set, `rect` is its current mapping.
    NMediaSampleBufferDXGI(MDXGISurface* surface, bool mapped, const NDXGIMappedRect& rect);
    static NRef<NMediaSampleBufferDXGI> bufferWithSurface(MDXGISurface* surface, bool mapped,
                                                          const NDXGIMappedRect& rect);

    void* cast(const char* token) override;
    NRef<NString> description() override;
    // The mapping while mapped, else null.
    const uint8_t* bytes() override;
    uint8_t* mutableBytes() override;
    // The surface's height times the mapped row pitch while mapped, else 0.
    uint64_t length() override;

    // Maps the surface for reading once; 0 when mapped, −1 (logged) when the mapping fails.
    NResult lock() override;
    // The mapping stays until the buffer goes.
    void unlock() override {}

    bool isMapped() const { return mapped_; }
    MDXGISurface* surface() const { return surface_; }  // borrowed

protected:
    ~NMediaSampleBufferDXGI() override;

private:
    MDXGISurface* surface_ = nullptr;  // one reference, or null
    bool mapped_ = false;
    NDXGIMappedRect rect_{};
};

// What a view hands to its video decoders: the adapter its pictures are drawn on.
class NVideoAdapterContext : public NObject {
    N_OBJECT(NVideoAdapterContext)
public:
    NVideoAdapterContext() = default;
    void* cast(const char* token) override;

protected:
    ~NVideoAdapterContext() override = default;
};

class NVideoAdapterContextDX11 : public NVideoAdapterContext {
    N_OBJECT(NVideoAdapterContextDX11)
public:
    // One reference to each (either may be null).
    NVideoAdapterContextDX11(MD3D11Device* device, MD3D11DeviceContext* deviceContext);
    static NRef<NVideoAdapterContextDX11> contextWithDevice(MD3D11Device* device,
                                                            MD3D11DeviceContext* deviceContext);

    void* cast(const char* token) override;
    // Borrowed.
    MD3D11Device* device() const { return device_; }
    MD3D11DeviceContext* deviceContext() const { return deviceContext_; }

protected:
    ~NVideoAdapterContextDX11() override;

private:
    MD3D11Device* device_ = nullptr;
    MD3D11DeviceContext* deviceContext_ = nullptr;
};
