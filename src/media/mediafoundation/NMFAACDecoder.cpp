#include "media/mediafoundation/NMFAACDecoder.h"

#include <cmath>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/mediafoundation/NMFApiLoader.h"
#include "media/mediafoundation/NMFHelpers.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

constexpr char kNMFAACDecoderTag[] = "MFAACDecoder";
constexpr int32_t kDepthBits = 16;
constexpr int32_t kAudioObjectTypeLC = 2;
constexpr uint16_t kNoProfileIndicated = 0x00FE;
constexpr size_t kUserDataBytes = 14;
constexpr double kUnitsPerSecond = 10000000.0;
constexpr int32_t kAcceptedRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// The sampling frequency indexes of the AudioSpecificConfig, by index.
constexpr int32_t kFrequencyIndexRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
constexpr int32_t kMaxConfigChannels = 8;

int32_t frequencyIndex(int32_t rate) {
    for (size_t index = 0; index < std::size(kFrequencyIndexRates); ++index)
        if (kFrequencyIndexRates[index] == rate) return int32_t(index);
    return -1;
}

bool rateAccepted(int64_t rate) {
    for (int32_t accepted : kAcceptedRates)
        if (accepted == rate) return true;
    return false;
}

// The sample's time in 100-ns units; 0 when it has none or it cannot be one (not finite, out of range).
int64_t sampleTimeUnits(NMediaSample* sample) {
    if (!(sample->flags() & kNMediaSampleTimeFlags)) return 0;
    double units = sample->storedTime() * kUnitsPerSecond;
    if (!std::isfinite(units) || std::fabs(units) >= 9.0e18) return 0;
    return int64_t(units);
}

}  // namespace

NMFAACDecoder::NMFAACDecoder()
    : loader_(NMFApiLoader::shared()),
      outputQueue_(NMutableArray::array()),
      pool_(NMediaSampleBufferPool::pool()) {
    nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "ctor.");
    if (!loader_ || !loader_->isLoaded()) return;
    NComResult result = loader_->MFStartup(kNMFVersion, kNMFStartupLite);
    if (ncomSucceeded(result))
        mfStarted_ = true;
    else
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
             "FAILED: NMFAACDecoder::NMFAACDecoder -> MFStartup with code 0x%x.", uint32_t(result));
}

NMFAACDecoder::~NMFAACDecoder() {
    nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "dtor.");
    outputSample_.reset();
    transform_.reset();
    if (mfStarted_) {
        NComResult result = loader_->MFShutdown();
        if (ncomFailed(result))
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
                 "FAILED: NMFAACDecoder::~NMFAACDecoder -> MFShutdown with code 0x%x.", uint32_t(result));
    }
}

void* NMFAACDecoder::cast(const char* token) {
    N_CAST_AS(NMFAACDecoder)
    return NAudioDecoder::cast(token);
}

NResult NMFAACDecoder::status() {
    return NResultNotImplemented;
}

NRef<NString> NMFAACDecoder::codecName() {
    return NRef<NString>(NSTR("aac"));
}

std::vector<uint8_t> NMFAACDecoder::userData(int32_t sampleRate, int32_t channels) {
    int32_t index = frequencyIndex(sampleRate);
    if (channels >= kMaxConfigChannels || channels < 0 || index < 0) {
        if (channels >= kMaxConfigChannels)
            nlog(kNMFAACDecoderTag, nullptr, kNLogLevelDebug, "wrong channel count: %d.", channels);
        return {};
    }
    std::vector<uint8_t> blob(kUserDataBytes, 0);
    // Payload type 0 (raw frames), then the profile and level indication, little-endian.
    blob[2] = uint8_t(kNoProfileIndicated & 0xFF);
    blob[3] = uint8_t(kNoProfileIndicated >> 8);
    // Object type (5 bits), frequency index (4 bits), channel configuration (4 bits), 3 zero bits.
    uint16_t config = uint16_t(kAudioObjectTypeLC << 11 | index << 7 | channels << 3);
    blob[12] = uint8_t(config >> 8);
    blob[13] = uint8_t(config & 0xFF);
    return blob;
}

NResult NMFAACDecoder::setSourceType(NMediaType* type) {
    if (!type || type->format() != kNMediaFormatMP4A || !type->hasKey(kNMediaTypeSampleRate) ||
        !type->hasKey(kNMediaTypeChannels) || !type->hasKey(kNMediaTypeDepthBits))
        return NResultFail;
    int64_t rate = type->integerForKey(kNMediaTypeSampleRate),
            channels = type->integerForKey(kNMediaTypeChannels);
    if (!rateAccepted(rate) || (channels != 1 && channels != 2)) return NResultFail;
    sampleRate_ = int32_t(rate);
    channels_ = int32_t(channels);
    NResult created = createEncoder();
    if (created != NResultOK) return created;
    needsSetup_ = true;
    outputType_ = NMediaType::pcmTypeWithChannels(channels_, sampleRate_, kDepthBits);
    return NResultOK;
}

NResult NMFAACDecoder::createEncoder() {
    if (!mfStarted_) return NResultFail;
    if (transform_) return NResultOK;
    NComResult result = ncomCreateInstance(kNMFClassAACDecoder, MMFTransform::kIID, transform_.putVoid());
    if (ncomFailed(result) || !transform_) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
             "FAILED: NMFAACDecoder::createEncoder -> CoCreateInstance(QD_AACMFTDecoder) with code 0x%x.",
             uint32_t(result));
        transform_.reset();
        return NResultFail;
    }
    return NResultOK;
}

NResult NMFAACDecoder::writeSample(NMediaSample* sample, uint32_t options) {
    if (!transform_ || !sample) return NResultFail;
    if (needsSetup_) {
        needsSetup_ = false;
        NResult result = setEncoderInputType();
        if (result == NResultOK) result = setEncoderOutputType();
        if (result == NResultOK) result = checkStreamCapabilities();
        if (result != NResultOK) return result;
    }
    NResult result = processInputSample(sample, options);
    if (result != NResultOK) return result;
    return receiveOutputSamples();
}

// The input type's audio attributes, user data and sample flags, in the transform's order.
NResult NMFAACDecoder::fillInputType(MMFMediaType* type) {
    struct Setting {
        const NComGUID& key;
        uint32_t value;
        const char* failure;
    };
    const Setting settings[] = {
        {kNMFAudioBitsPerSample, uint32_t(kDepthBits),
         "FAILED: NMFAACDecoder::setEncoderInputType -> MF_MT_AUDIO_BITS_PER_SAMPLE with code 0x%x."},
        {kNMFAudioSamplesPerSecond, uint32_t(sampleRate_),
         "FAILED: NMFAACDecoder::setEncoderInputType -> MF_MT_AUDIO_SAMPLES_PER_SECOND with code 0x%x."},
        {kNMFAudioNumChannels, uint32_t(channels_),
         "FAILED: NMFAACDecoder::setEncoderInputType -> MF_MT_AUDIO_NUM_CHANNELS with code 0x%x."},
    };
    for (const Setting& setting : settings) {
        NComResult result = type->setUINT32(setting.key, setting.value);
        if (ncomFailed(result)) {
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, setting.failure, uint32_t(result));
            return NResultFail;
        }
    }
    std::vector<uint8_t> blob = userData(sampleRate_, channels_);
    if (blob.empty()) return NResultFail;
    NComResult result = type->setBlob(kNMFUserData, blob.data(), uint32_t(blob.size()));
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
             "FAILED: NMFAACDecoder::setEncoderInputType -> MF_MT_USER_DATA with code 0x%x.",
             uint32_t(result));
        return NResultFail;
    }
    const Setting flags[] = {
        {kNMFAllSamplesIndependent, 1,
         "FAILED: NMFAACDecoder::setEncoderInputType -> MF_MT_ALL_SAMPLES_INDEPENDENT with code 0x%x."},
        {kNMFFixedSizeSamples, 1,
         "FAILED: NMFAACDecoder::setEncoderInputType -> MF_MT_FIXED_SIZE_SAMPLES with code 0x%x."},
    };
    for (const Setting& setting : flags) {
        result = type->setUINT32(setting.key, setting.value);
        if (ncomFailed(result)) {
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, setting.failure, uint32_t(result));
            return NResultFail;
        }
    }
    return NResultOK;
}

NResult NMFAACDecoder::setEncoderInputType() {
    if (!mfStarted_ || !transform_) return NResultFail;
    NComPtr<MMFMediaType> type =
        NMFHelpers::findInputType(transform_.get(), kNMFMediaTypeAudio, kNMFAudioFormatAAC);
    if (!type) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "fail to obtain encoder input type.");
        return NResultFail;
    }
    if (fillInputType(type.get()) != NResultOK) return NResultFail;
    NComResult result = transform_->setInputType(0, type.get(), 0);
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
             "FAILED: NMFAACDecoder::setEncoderInputType -> SetInputType with code 0x%x.", uint32_t(result));
        return NResultFail;
    }
    return NResultOK;
}

NResult NMFAACDecoder::setEncoderOutputType() {
    if (!mfStarted_ || !transform_) return NResultFail;
    NComPtr<MMFMediaType> type =
        NMFHelpers::findOutputType(transform_.get(), kNMFMediaTypeAudio, kNMFAudioFormatPCM);
    if (!type) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "failed to find encoder output type.");
        return NResultFail;
    }
    NComResult result = transform_->setOutputType(0, type.get(), 0);
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
             "FAILED: NMFAACDecoder::setEncoderOutputType -> SetOutputType with code 0x%x.",
             uint32_t(result));
        return NResultFail;
    }
    return NResultOK;
}

NResult NMFAACDecoder::checkStreamCapabilities() {
    NMFOutputStreamInfo info;
    NComResult result = transform_->getOutputStreamInfo(0, &info);
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
             "FAILED: NMFAACDecoder::checkStreamCapabilities -> GetOutputStreamInfo with code 0x%x.",
             uint32_t(result));
        return NResultFail;
    }
    transformProvidesSamples_ =
        (info.flags & (kNMFOutputStreamProvidesSamples | kNMFOutputStreamCanProvideSamples)) != 0;
    if (transformProvidesSamples_) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "mft provides samples.");
    } else {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "mft doesn't provide samples.");
        if (info.alignment > 1)
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "alignment for output buffer is [%u] B.",
                 info.alignment);
    }
    uint32_t inputs = 0, outputs = 0;
    result = transform_->getStreamCount(&inputs, &outputs);
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
             "FAILED: NMFAACDecoder::checkStreamCapabilities -> GetStreamCount with code 0x%x.",
             uint32_t(result));
        return NResultFail;
    }
    if (inputs != 1 || outputs != 1) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "unsupported stream count: in %u, out %u.", inputs,
             outputs);
        return NResultFail;
    }
    return NResultOK;
}

#define N_AAC_FAILED(step) "FAILED: NMFAACDecoder::processInputSample -> " step " with code 0x%x."

NComPtr<MMFSample> NMFAACDecoder::makeInputSample(NMediaSample* sample, uint32_t options) {
    NMediaSampleBuffer* source = sample->buffer();
    uint64_t length = source ? source->length() : 0;
    if (length == 0 || length > UINT32_MAX) return nullptr;
    NComPtr<MMFMediaBuffer> buffer;
    NComResult result = loader_->MFCreateMemoryBuffer(uint32_t(length), buffer.put());
    const char* failure = N_AAC_FAILED("MFCreateMemoryBuffer");
    uint8_t* bytes = nullptr;
    if (ncomSucceeded(result)) {
        failure = N_AAC_FAILED("Lock");
        result = buffer->lock(&bytes, nullptr, nullptr);
    }
    if (ncomSucceeded(result)) {
        std::memcpy(bytes, source->bytes(), size_t(length));
        failure = N_AAC_FAILED("Unlock");
        result = buffer->unlock();
    }
    if (ncomSucceeded(result)) {
        failure = N_AAC_FAILED("SetCurrentLength");
        result = buffer->setCurrentLength(uint32_t(length));
    }
    NComPtr<MMFSample> input;
    if (ncomSucceeded(result)) {
        failure = N_AAC_FAILED("MFCreateSample");
        result = loader_->MFCreateSample(input.put());
    }
    if (ncomSucceeded(result)) {
        failure = N_AAC_FAILED("AddBuffer");
        result = input->addBuffer(buffer.get());
    }
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, failure, uint32_t(result));
        return nullptr;
    }
    if (options & kDiscontinuity) {
        result = input->setUINT32(kNMFSampleDiscontinuity, 1);
        if (ncomFailed(result))
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug,
                 N_AAC_FAILED("SetUINT32(MFSampleExtension_Discontinuity)"), uint32_t(result));
    }
    result = input->setSampleTime(sampleTimeUnits(sample));
    if (ncomFailed(result))
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, N_AAC_FAILED("SetSampleTime"), uint32_t(result));
    return input;
}

NResult NMFAACDecoder::processInputSample(NMediaSample* sample, uint32_t options) {
    NComPtr<MMFSample> input = makeInputSample(sample, options);
    if (!input) return NResultFail;
    return feedInput(input.get());
}

NResult NMFAACDecoder::feedInput(MMFSample* input) {
    NComResult result = transform_->processInput(0, input, 0);
    while (result == kNMFNotAccepting) {
        // Make room by taking the output; stop when that fails or frees nothing.
        uint64_t queued = outputQueue_->count();
        if (receiveOutputSamples() != NResultOK) {
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "error during encoded samples receiving.");
            break;
        }
        if (outputQueue_->count() == queued) break;
        result = transform_->processInput(0, input, 0);
    }
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, N_AAC_FAILED("ProcessInput"), uint32_t(result));
        return NResultFail;
    }
    return NResultOK;
}

#undef N_AAC_FAILED
#define N_AAC_FAILED(step) "FAILED: NMFAACDecoder::receiveOutputSamples -> " step " with code 0x%x."

NResult NMFAACDecoder::resetOutputSample() {
    NComPtr<MMFMediaBuffer> buffer;
    NComResult result = outputSample_->getBufferByIndex(0, buffer.put());
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, N_AAC_FAILED("sample reset, GetBufferByIndex"),
             uint32_t(result));
        return NResultFail;
    }
    result = buffer->setCurrentLength(0);
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, N_AAC_FAILED("sample reset, SetCurrentLength"),
             uint32_t(result));
        return NResultFail;
    }
    return NResultOK;
}

NResult NMFAACDecoder::receiveOutputSamples() {
    if (!transformProvidesSamples_ && !outputSample_)
        outputSample_ = NMFHelpers::createOutputSample(transform_.get());
    while (true) {
        if (outputSample_ && resetOutputSample() != NResultOK) return NResultFail;
        NMFOutputDataBuffer output;
        output.sample = transformProvidesSamples_ ? nullptr : outputSample_.get();
        uint32_t status = 0;
        NComResult result = transform_->processOutput(0, 1, &output, &status);
        if (output.events) output.events->release();
        // A sample the transform allocated is ours to release.
        NComPtr<MMFSample> produced = transformProvidesSamples_ ? NComPtr<MMFSample>::adopt(output.sample)
                                                                : NComPtr<MMFSample>::retain(output.sample);
        if (result == kNMFNeedMoreInput) {
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "need more input.");
            return NResultOK;
        }
        if (ncomFailed(result)) {
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, N_AAC_FAILED("ProcessOutput"), uint32_t(result));
            return NResultFail;
        }
        if (!produced || output.status == kNMFOutputDataBufferNoSample) {
            nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, "empty sample or status NO_SAMPLE");
            return NResultFail;
        }
        if (queueOutput(produced.get()) != NResultOK) return NResultFail;
        if (!(output.status & kNMFOutputDataBufferIncomplete)) return NResultOK;
    }
}

NResult NMFAACDecoder::queueOutput(MMFSample* sample) {
    NComPtr<MMFMediaBuffer> buffer;
    uint32_t length = 0;
    uint8_t* bytes = nullptr;
    const char* failure = N_AAC_FAILED("GetBufferByIndex");
    NComResult result = sample->getBufferByIndex(0, buffer.put());
    if (ncomSucceeded(result)) {
        failure = N_AAC_FAILED("GetCurrentLength");
        result = buffer->getCurrentLength(&length);
    }
    if (ncomSucceeded(result)) {
        failure = N_AAC_FAILED("Lock");
        result = buffer->lock(&bytes, nullptr, nullptr);
    }
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, failure, uint32_t(result));
        return NResultFail;
    }
    NRef<NMediaSampleBufferPooled> pcm = pool_->buffer();
    pcm->setBytes(bytes, length);
    result = buffer->unlock();
    if (ncomFailed(result))
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, N_AAC_FAILED("Unlock"), uint32_t(result));
    int64_t time = 0;
    result = sample->getSampleTime(&time);
    if (ncomFailed(result)) {
        nlog(kNMFAACDecoderTag, this, kNLogLevelDebug, N_AAC_FAILED("GetSampleTime"), uint32_t(result));
        return NResultFail;
    }
    NRef<NMediaSample> decoded = NMediaSample::sampleWithBuffer(outputType_.get(), pcm.get(), 0,
                                                                double(time) / kUnitsPerSecond, nullptr);
    outputQueue_->addObject(decoded.get());
    return NResultOK;
}

#undef N_AAC_FAILED

NRef<NMediaSample> NMFAACDecoder::readSample() {
    if (outputQueue_->count() == 0) return nullptr;
    NRef<NMediaSample> sample(ncast<NMediaSample>(outputQueue_->objectAtIndexNoRetain(0)));
    outputQueue_->removeFirstObject();
    return sample;
}

NRef<NArray> NMFAACDecoder::outputTypes() {
    if (outputType_) return NArray::arrayWithObject(outputType_.get());
    NRef<NMediaType> pcm = NMediaType::audioTypeWithFormat(kNMediaFormatPCM);
    return NArray::arrayWithObject(pcm.get());
}

NRef<NMediaType> NMFAACDecoder::outputType() {
    return outputType_;
}

NResult NMFAACDecoder::setOutputType(NMediaType* type) {
    return type && type->format() == kNMediaFormatPCM ? NResultOK : NResultFail;
}
