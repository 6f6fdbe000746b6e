// AAC-LC sound decoded into 16-bit interleaved PCM by the platform's AAC decoder transform, reached
// through the run-time loader (NMFApiLoader). An "NAudioDecoder" for the QDP sound channel, which
// offers it the stream's type (kNMediaFormatMP4A with a rate, a channel count and a depth), writes one
// raw AAC frame per sample and reads the decoded PCM. Without the platform library every stream is
// refused, so the channel takes the next decoder.
//
// The transform is configured by the first sample after the type was accepted (its input type carries
// the AudioSpecificConfig in its user data); every frame written is fed to it and all the PCM it has
// is queued for readSample, with the frame's time. A frame the transform refuses is dropped with a
// negative status and the decoder stays usable. Driven by one thread at a time; no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "media/transforms/NMediaTransform.h"
#include "platform/mediafoundation/NMediaFoundationApi.h"

class NMFApiLoader;
class NMediaSampleBufferPool;
class NMutableArray;

class NMFAACDecoder : public NAudioDecoder {
    N_OBJECT(NMFAACDecoder)
public:
    NMFAACDecoder();

    // Bit of writeSample's options marking a discontinuity before the sample.
    static constexpr uint32_t kDiscontinuity = 0x20;

    // The 14-byte user data of the transform's input type for raw AAC-LC frames: the wave-info tail,
    // then the AudioSpecificConfig. Empty for 8 channels or more, or a rate without a frequency index.
    static std::vector<uint8_t> userData(int32_t sampleRate, int32_t channels);

    void* cast(const char* token) override;
    // NResultNotImplemented.
    NResult status() override;
    // "aac".
    NRef<NString> codecName() override;

    NResult setSourceType(NMediaType* type) override;
    NResult writeSample(NMediaSample* sample, uint32_t options) override;
    NRef<NMediaSample> readSample() override;
    NRef<NArray> outputTypes() override;
    NRef<NMediaType> outputType() override;
    // 0 for a PCM type (the output stays the stream's PCM), NResultFail otherwise.
    NResult setOutputType(NMediaType* type) override;

protected:
    ~NMFAACDecoder() override;

private:
    NResult createEncoder();
    NResult setEncoderInputType();
    NResult fillInputType(MMFMediaType* type);
    NResult setEncoderOutputType();
    NResult checkStreamCapabilities();
    NResult processInputSample(NMediaSample* sample, uint32_t options);
    NComPtr<MMFSample> makeInputSample(NMediaSample* sample, uint32_t options);
    NResult feedInput(MMFSample* input);
    NResult receiveOutputSamples();
    NResult resetOutputSample();
    NResult queueOutput(MMFSample* sample);

    NRef<NMediaType> outputType_;
    NRef<NMFApiLoader> loader_;
    NComPtr<MMFTransform> transform_;
    NComPtr<MMFSample> outputSample_;
    NRef<NMutableArray> outputQueue_;
    NRef<NMediaSampleBufferPool> pool_;  // the decoded blocks' buffers, back for reuse once played
    bool mfStarted_ = false;
    bool transformProvidesSamples_ = false;
    bool needsSetup_ = false;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
};
