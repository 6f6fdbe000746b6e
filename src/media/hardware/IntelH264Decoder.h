// The hardware H.264 decoder on Intel graphics, through the Intel Media SDK dispatcher.
//
// Input: one H.264 access unit per sample, its NAL units each after a 4-byte big-endian length (for
// both source formats, "h264" with Annex B parameter sets and AVCC with a configuration record); the
// source type carries the width, height and parameter sets. Output: NV12 pictures that never leave
// video memory: each output sample's buffer is an NMediaSampleBufferD3D11 over the decoder's own
// shareable surface texture, which the renderer opens on its device.
//
// Registered in the class factory as an "NVideoDecoder" at the front of the chain. Where the SDK has
// no hardware implementation (no Intel graphics, no runtime, no dispatcher) the session cannot be
// opened, set-up is refused and the chain goes on to the software decoder.
//
// Threads: one thread at a time (the video channel's decoding thread); no lock of its own (the output
// queue has NHardwareH264Decoder's). The waits for a free surface and for a busy device sleep on the
// calling thread and end when its NThread is cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/NObject.h"
#include "media/hardware/NHardwareH264Decoder.h"
#include "media/hardware/NMfxD3D11Device.h"
#include "media/hardware/NMfxDispatcher.h"
#include "media/hardware/NMfxFrameAllocator.h"

class NData;
class NMediaSample;
class NMediaType;

// The output side and the hardware protocols are NHardwareH264Decoder's.
class IntelH264Decoder : public NHardwareH264Decoder {
    N_OBJECT(IntelH264Decoder)
public:
    IntelH264Decoder();

    void* cast(const char* token) override;
    NRef<NString> codecName() override;

    NResult setSourceType(NMediaType* type) override;
    NResult writeSample(NMediaSample* sample, uint32_t options) override;

    NResult maxResolution(int64_t* width, int64_t* height) override;
    NResult maxMacroblocks(int64_t* capacity) override;

    NResult setVideoAdapterContext(NObject* context) override;

    // ---- for tests ----
    // The device wrapper's maker (a new MFXD3D11Device by default) and the clock of the waits.
    using DeviceMaker = std::unique_ptr<MFXHWDevice> (*)();
    void setDeviceMakerForTesting(DeviceMaker maker) { deviceMaker_ = maker; }
    void setClockForTesting(NMfxClock* clock) { clock_ = clock; }
    const mfxVideoParam& videoParamsForTesting() const { return videoParams_; }
    const mfxBitstream& bitstreamForTesting() const { return bitstream_; }
    MFXFrameAllocator* allocatorForTesting() const { return allocator_.get(); }

    // The decoder's size limits for the platform code (capabilities table).
    static void capabilitiesOfPlatform(uint16_t codeName, int64_t* width, int64_t* height,
                                       int64_t* macroblocks);
    // Every 4-byte length prefix of the access unit replaced by a start code, in place. False (and the
    // bytes untouched) when the prefixes do not add up to the unit's length.
    static bool lengthPrefixesToStartCodes(uint8_t* bytes, uint64_t length);

protected:
    ~IntelH264Decoder() override;

private:
    mfxStatus initSession();
    NResult initBitstream(uint64_t size);
    NResult decodeHeader();
    NResult createHWDevice();
    uint32_t adapterNumber();
    NResult createAllocator();
    NResult allocFrames();
    void deleteFrames();
    void close();
    mfxFrameSurface1* freeSurface();
    NResult drainCachedFrames();
    NResult queryCapabilities();
    // Queues the picture of a decoded surface; false when it has no texture or no sample could be made.
    bool queueSurface(mfxFrameSurface1* surface);
    // Synchronises a decoded surface and queues its sample; 0, or -1 after logging (a cached frame's
    // failed sync with its own message).
    NResult deliver(mfxSyncPoint syncPoint, mfxFrameSurface1* surface, bool cached);

    NRef<NData> headerData_;
    MFXVideoSession session_;
    bool sessionOpen_ = false;
    std::unique_ptr<MFXVideoDECODE> decoder_;
    mfxVideoParam videoParams_{};
    mfxBitstream bitstream_{};
    std::unique_ptr<MFXHWDevice> device_;
    std::unique_ptr<MFXD3D11FrameAllocator> allocator_;
    std::unique_ptr<MFXD3D11AllocatorParams> allocatorParams_;
    mfxFrameAllocResponse response_{};
    std::vector<mfxFrameSurface1> surfaces_;
    int32_t sourceWidth_ = 0;
    int32_t sourceHeight_ = 0;
    bool pendingHeader_ = true;
    MD3D11Device* adapterDevice_ = nullptr;  // one reference
    bool framesAllocated_ = false;
    bool capabilitiesKnown_ = false;
    mfxPlatform platform_{};
    DeviceMaker deviceMaker_;
    NMfxClock* clock_;
};
