// What the hardware H.264 decoders (Intel, NVIDIA) have in common: the hardware and video adapter
// protocols, NV12 pictures that stay in video memory, and their queue of output samples, each with a
// buffer over the Direct3D 11 texture the picture was decoded or copied into. Each decoder adds its
// vendor library's set-up, decoding and capability answers.
//
// The samples' NAL units carry 4-byte big-endian lengths, which these decoders rewrite to start codes
// in place (wholeUnitsLength, prefixesToStartCodes).
//
// Threading: the output queue and the output type are guarded by a lock of their own, so a decoder
// may queue pictures on the thread that writes samples while another thread reads them.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "media/transforms/NH264Decoder.h"

class MD3D11Device;
class MD3D11Texture2D;
class NMediaSample;
class NMediaType;

class NHardwareH264Decoder : public NH264Decoder, public MVideoAdapter, public MHardwareCodecParams {
public:
    // Answers MVideoAdapter and MHardwareCodecParams, then as an H.264 decoder.
    void* cast(const char* token) override;

    // The oldest queued picture, removed from the queue; null when there is none.
    NRef<NMediaSample> readSample() override;
    // One NV12 video type.
    NRef<NArray> outputTypes() override;
    NRef<NMediaType> outputType() override;
    // Format 304 (NV12) only: a mutable copy of the type becomes the output type.
    NResult setOutputType(NMediaType* type) override;

    // Not provided: NResultNotImplemented.
    NResult profileLevel(int32_t* profile, int32_t* level) override;

    bool isHardware() override { return true; }
    NResult hardwareQuery1() override { return NResultNotImplemented; }
    NResult hardwareQuery2() override { return NResultNotImplemented; }
    bool hardwareFlag() override { return true; }

    // The bytes from the start of a sample that are whole NAL units after 4-byte big-endian lengths:
    // the walk stops at a prefix that reaches past the end or at fewer than 4 bytes left, so the
    // sample's own length means every prefix adds up.
    static uint64_t wholeUnitsLength(const uint8_t* bytes, uint64_t length);
    // Every length prefix of `length` bytes of whole units (wholeUnitsLength) replaced by a start code.
    static void prefixesToStartCodes(uint8_t* bytes, uint64_t length);

protected:
    NHardwareH264Decoder();
    ~NHardwareH264Decoder() override;

    // The renderer's device in a video adapter context (borrowed); null for a null context, one of
    // another kind, or one without a device.
    static MD3D11Device* adapterDeviceOf(NObject* context);
    // Queues a decoded picture: a sample of the output type with the source's width and height (and
    // kNMediaTypeSurfaceHeight when surfaceHeight is above 0) over a buffer on `texture`, with the time
    // when `timed`. False when the sample could not be made.
    bool queuePicture(MD3D11Texture2D* texture, int64_t width, int64_t height, int64_t surfaceHeight,
                      bool timed, double time);
    // Drops every queued picture.
    void clearOutput();

private:
    NRecursiveLock lock_;  // guards output_ and outputType_
    std::deque<NRef<NMediaSample>> output_;
    NRef<NMediaType> outputType_;
};
