// The hardware H.264 decoder for NVIDIA graphics: a video decoder (media/transforms/NMediaTransform.h)
// that feeds access units to NVIDIA's video parser (NVCUVID), decodes them with the CUVID decoder on
// the GPU, copies each displayed picture with CUDA into a Direct3D 11 texture of its own, and hands
// out samples whose buffer is an NMediaSampleBufferD3D11 on that texture.
//
// The picture is NV12 in a single-channel (R8) texture: the decoded luma rows first (the coded height,
// kNMediaTypeSurfaceHeight of the output type), then the source height / 2 rows of interleaved chroma.
// The decoder cycles through a small ring of such textures, so a sample still queued or on its way to
// the renderer keeps its own picture while the next ones are decoded.
//
// Registered in the class factory as an "NVideoDecoder" after the Intel decoder. Its CUDA context,
// context lock and capabilities come from NVidiaCUvidManager; without the NVIDIA driver components
// the manager is unavailable and set-up refuses with "library is not initialized.", so the decoder
// chain falls back to the software decoder.
//
// Input: samples of format 400 or 410 whose NAL units carry 4-byte big-endian length prefixes; the
// prefixes are rewritten in place to start codes (a prefix reaching past the sample's end stops the
// walk: nothing outside the sample is read or written). The parameter sets come from the source type.
//
// Threading: the set-up, sample writing and adapter operations and the destructor hold the decoder's
// lock; the queue of decoded samples and the output type have their own (NHardwareH264Decoder), so
// one thread may write samples while another reads decoded ones. The parser calls the callbacks on
// the writing thread, inside writeSample, with the lock held; a decode callback leaves it only while it
// waits for a busy surface. The display callback holds the CUVID context lock (shared by every decoder
// on the GPU) while it maps, copies and unmaps. Every use of the CUDA context is bracketed by a push
// and a pop on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "media/hardware/NCudaLoader.h"
#include "media/hardware/NHardwareH264Decoder.h"
#include "media/hardware/NVidiaCUvidManager.h"
#include "platform/com/NCom.h"
#include "platform/direct3d/ND3D11Api.h"

class NData;
class NMediaType;

// The output side and the hardware protocols are NHardwareH264Decoder's.
class NVidiaH264Decoder : public NHardwareH264Decoder {
    N_OBJECT(NVidiaH264Decoder)
public:
    // Over the class factory's manager (made on the first decoder).
    NVidiaH264Decoder();
    // Over the given manager (tests).
    explicit NVidiaH264Decoder(NVidiaCUvidManager* manager);

    void* cast(const char* token) override;
    NRef<NString> codecName() override;

    // Set-up: 0 when the manager is available, the type is H.264 (400 or 410) with a size, the decoder
    // has its device and context, the GPU decodes H.264 and the parser was made; NResultFail otherwise.
    NResult setSourceType(NMediaType* type) override;
    // Parses one access unit; the pictures the parser displays meanwhile are queued. NResultFail when
    // the parser fails or a picture of this call could not be decoded or displayed.
    NResult writeSample(NMediaSample* sample, uint32_t options) override;

    NResult maxResolution(int64_t* width, int64_t* height) override;
    NResult maxMacroblocks(int64_t* capacity) override;

    NResult setVideoAdapterContext(NObject* context) override;

    // How many textures the output cycles through.
    static constexpr int32_t kTextureRing = 4;

protected:
    ~NVidiaH264Decoder() override;

private:
    struct OutputTexture {
        NComPtr<MD3D11Texture2D> texture;
        CUgraphicsResource resource = nullptr;
    };

    NResult initContext();
    NResult createDeviceAndContext();
    NResult queryCapabilities();
    NResult createParser();
    NResult createDecoder(uint32_t width, uint32_t height, uint32_t surfaces);
    NResult createTexture();
    void releaseTextures();
    void destroyCuvidDecoder();
    void logMemory();
    void clean();
    bool pushContext(const char* what);
    void popContext();

    int sequenceCallback(CUVIDEOFORMAT* format);
    int decodePicture(CUVIDPICPARAMS* picture);
    int displayPicture(CUVIDPARSERDISPINFO* info);
    static int CUDAAPI sequenceThunk(void* decoder, CUVIDEOFORMAT* format);
    static int CUDAAPI decodeThunk(void* decoder, CUVIDPICPARAMS* picture);
    static int CUDAAPI displayThunk(void* decoder, CUVIDPARSERDISPINFO* info);

    NRecursiveLock lock_;
    NRef<NVidiaCUvidManager> manager_;
    bool contextReady_ = false;
    NRef<NData> headerData_;
    int64_t sourceWidth_ = 0;
    int64_t sourceHeight_ = 0;
    int64_t decodedWidth_ = 0;
    int64_t decodedHeight_ = 0;
    uint32_t decodeSurfaces_ = 0;
    CUcontext cudaContext_ = nullptr;       // borrowed from the manager
    CUvideoctxlock contextLock_ = nullptr;  // borrowed from the manager
    CUvideodecoder cuvidDecoder_ = nullptr;
    CUvideoparser parser_ = nullptr;
    std::vector<uint8_t> surfaceBusy_;     // per decode surface: being decoded
    std::vector<uint8_t> surfaceHasTime_;  // per decode surface: its access unit came with a time
    bool inputHasTime_ = false;            // the sample being parsed came with a time
    bool error_ = false;                   // a callback of the current writeSample failed
    bool pendingHeader_ = true;
    std::vector<uint8_t> payload_;  // the parameter sets and the first sample
    NRef<NObject> dxgiLibrary_;
    NRef<NObject> d3d11Library_;
    NComPtr<MD3D11Device> d3d11Device_;
    std::array<OutputTexture, kTextureRing> textures_;
    int32_t nextTexture_ = 0;
    NVidiaH264DecoderCaps capabilities_;
};
