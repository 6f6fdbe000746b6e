// Opus sound: a decoder and an encoder, media transforms around libopus (Debian's libopus).
//
// Both take the sample rates 8000, 12000, 16000, 24000 and 48000 Hz with one or two channels, and
// exchange 16-bit interleaved PCM (kNMediaFormatPCM) for Opus packets (kNMediaFormatOpus).
//
// The decoder (an "NAudioDecoder", serving the QDP sound channel) turns each packet into one PCM
// sample with the packet's time; it holds one pending sample (a later packet replaces an unread one).
// A packet that does not decode, an empty one included, answers NResultFail and produces nothing.
//
// The encoder (an "NAudioEncoder") cuts the PCM it is fed into 20 ms frames and encodes each into a
// packet, with the library's default settings (application "audio"). Bytes short of a frame wait for
// the next sample. Packet times continue from the time of the PCM's first buffered byte: a timed
// sample (either time flag) fixes the time of the bytes already waiting, and each packet is 20 ms
// after the one before; an untimed sample gives untimed packets. Every packet waits in a queue until
// it is read. When the library refuses a frame, the packets made before it stay queued, their bytes
// leave the input, and the refused frame's bytes stay for the next call.
//
// Each is driven by one thread at a time; no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NVector.h"
#include "media/transforms/NMediaTransform.h"

struct OpusDecoder;
struct OpusEncoder;
class NMutableArray;

// Whether Opus takes this rate and channel count.
bool nopusFormatSupported(int64_t sampleRate, int64_t channels);

class NOpusDecoder : public NAudioDecoder {
    N_OBJECT(NOpusDecoder)
public:
    NOpusDecoder();

    void* cast(const char* token) override;
    // NResultNotImplemented.
    NResult status() override;
    // "opus".
    NRef<NString> codecName() override;

    NResult setSourceType(NMediaType* type) override;
    NResult writeSample(NMediaSample* sample, uint32_t options) override;
    NRef<NMediaSample> readSample() override;
    NRef<NArray> outputTypes() override;
    NRef<NMediaType> outputType() override;
    // NResultNotImplemented: the output is the PCM of the stream's rate and channels.
    NResult setOutputType(NMediaType* type) override;

protected:
    ~NOpusDecoder() override;

private:
    OpusDecoder* decoder_ = nullptr;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    std::vector<int16_t> pcm_;  // one second of sound, the most a packet may hold
    NRef<NMediaType> outputType_;
    NRef<NMediaSample> pending_;
};

class NOpusEncoder : public NMediaTransform {
    N_OBJECT(NOpusEncoder)
public:
    NOpusEncoder();

    void* cast(const char* token) override;
    // NResultNotImplemented.
    NResult status() override;

    NResult setSourceType(NMediaType* type) override;
    NResult writeSample(NMediaSample* sample, uint32_t options) override;
    NRef<NMediaSample> readSample() override;
    NRef<NArray> outputTypes() override;
    NRef<NMediaType> outputType() override;
    // 0 for an Opus type, NResultFail otherwise; nothing changes.
    NResult setOutputType(NMediaType* type) override;

    int32_t frameBytes() const { return frameBytes_; }
    int32_t frameSamples() const { return frameSamples_; }
    // The PCM bytes waiting for a whole frame.
    uint64_t bufferedBytes() const { return input_.count; }

protected:
    ~NOpusEncoder() override;

private:
    int32_t application_;
    OpusEncoder* encoder_ = nullptr;
    NRef<NMediaType> outputType_;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    int32_t frameBytes_ = 0;
    int32_t frameSamples_ = 0;
    NByteVector input_{};
    std::vector<uint8_t> packet_;
    NRef<NMutableArray> waiting_;
};
