#include "media/codecs/NOpusCodecs.h"

#include <opus/opus.h>

#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/core/NLibraryOnDemand.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

constexpr char kDecoderTag[] = "NOpusDecoder";
constexpr char kEncoderTag[] = "NOpusEncoder";

constexpr int32_t kSampleRates[] = {8000, 12000, 16000, 24000, 48000};
constexpr int32_t kDepthBits = 16;
constexpr int32_t kBytesPerValue = 2;
// 20 ms frames: rate / 50 samples per channel.
constexpr int32_t kFramesPerSecond = 50;

// libopus, loaded by the first codec that is given a type (NLibraryOnDemand.h).
NLibraryOnDemand& opusLibrary() {
    static NLibraryOnDemand library("Opus", {"libopus.so.0"});
    return library;
}

}  // namespace

#define NOPUS(name) NLIBRARY_CALL(opusLibrary(), name)

bool nopusFormatSupported(int64_t sampleRate, int64_t channels) {
    if (channels != 1 && channels != 2) return false;
    for (int32_t rate : kSampleRates)
        if (rate == sampleRate) return true;
    return false;
}

// ---- decoder ----

NOpusDecoder::NOpusDecoder() = default;

NOpusDecoder::~NOpusDecoder() {
    if (decoder_) NOPUS(opus_decoder_destroy)(decoder_);
}

void* NOpusDecoder::cast(const char* token) {
    N_CAST_AS(NOpusDecoder)
    return NAudioDecoder::cast(token);
}

NResult NOpusDecoder::status() {
    return NResultNotImplemented;
}

NRef<NString> NOpusDecoder::codecName() {
    return NRef<NString>(NSTR("opus"));
}

NResult NOpusDecoder::setSourceType(NMediaType* type) {
    if (!type || type->format() != kNMediaFormatOpus || !type->hasKey(kNMediaTypeSampleRate) ||
        !type->hasKey(kNMediaTypeChannels))
        return NResultFail;
    int64_t rate = type->integerForKey(kNMediaTypeSampleRate),
            channels = type->integerForKey(kNMediaTypeChannels);
    if (!nopusFormatSupported(rate, channels)) return NResultFail;
    if (!opusLibrary().load()) return NResultFail;  // logged by the load
    int error = OPUS_OK;
    OpusDecoder* decoder = NOPUS(opus_decoder_create)(opus_int32(rate), int(channels), &error);
    if (error != OPUS_OK || !decoder) {
        nlog(kDecoderTag, this, kNLogLevelDebug, "opus_decoder_create failed %d", int32_t(error));
        if (decoder) NOPUS(opus_decoder_destroy)(decoder);
        return NResultFail;
    }
    if (decoder_) NOPUS(opus_decoder_destroy)(decoder_);
    decoder_ = decoder;
    sampleRate_ = int32_t(rate);
    channels_ = int32_t(channels);
    pcm_.assign(size_t(rate * channels), 0);
    outputType_ = NMediaType::pcmTypeWithChannels(channels_, sampleRate_, kDepthBits);
    pending_ = nullptr;
    return NResultOK;
}

NResult NOpusDecoder::writeSample(NMediaSample* sample, uint32_t) {
    if (!sample || !decoder_) return NResultFail;
    NMediaSampleBuffer* buffer = sample->buffer();
    uint64_t length = buffer->length();
    // An empty packet would ask the library to conceal a whole second of lost sound.
    int samples = 0;
    if (length > 0 && length <= uint64_t(INT32_MAX))
        samples = NOPUS(opus_decode)(decoder_, buffer->bytes(), opus_int32(length), pcm_.data(),
                                     int(pcm_.size() / size_t(channels_)), 0);
    if (samples < 1) {
        nlog(kDecoderTag, this, kNLogLevelDebug, "opus decode failed");
        return NResultFail;
    }
    uint64_t bytes = uint64_t(samples) * uint64_t(channels_) * kBytesPerValue;
    pending_ =
        NMediaSample::sampleWithBytes(outputType_.get(), pcm_.data(), bytes, 0, sample->time(), nullptr);
    return NResultOK;
}

NRef<NMediaSample> NOpusDecoder::readSample() {
    NRef<NMediaSample> sample = pending_;
    pending_ = nullptr;
    return sample;
}

NRef<NArray> NOpusDecoder::outputTypes() {
    if (outputType_) return NArray::arrayWithObject(outputType_.get());
    NRef<NMediaType> pcm = NMediaType::audioTypeWithFormat(kNMediaFormatPCM);
    return NArray::arrayWithObject(pcm.get());
}

NRef<NMediaType> NOpusDecoder::outputType() {
    return outputType_;
}

NResult NOpusDecoder::setOutputType(NMediaType*) {
    return NResultNotImplemented;
}

// ---- encoder ----

NOpusEncoder::NOpusEncoder() : application_(OPUS_APPLICATION_AUDIO), waiting_(NMutableArray::array()) {
    input_.flags = kNVectorGrowable;
}

NOpusEncoder::~NOpusEncoder() {
    if (encoder_) NOPUS(opus_encoder_destroy)(encoder_);
    nfree(input_.items);
}

void* NOpusEncoder::cast(const char* token) {
    N_CAST_AS(NOpusEncoder)
    if (token == kNAudioEncoderInterface) return this;
    return NMediaTransform::cast(token);
}

NResult NOpusEncoder::status() {
    return NResultNotImplemented;
}

NResult NOpusEncoder::setSourceType(NMediaType* type) {
    if (!type || type->format() != kNMediaFormatPCM || !type->hasKey(kNMediaTypeSampleRate) ||
        !type->hasKey(kNMediaTypeChannels) || !type->hasKey(kNMediaTypeDepthBits))
        return NResultFail;
    int64_t rate = type->integerForKey(kNMediaTypeSampleRate),
            channels = type->integerForKey(kNMediaTypeChannels);
    if (!nopusFormatSupported(rate, channels) || type->integerForKey(kNMediaTypeDepthBits) != kDepthBits)
        return NResultFail;
    if (!opusLibrary().load()) return NResultFail;  // logged by the load
    int error = OPUS_OK;
    OpusEncoder* encoder = NOPUS(opus_encoder_create)(opus_int32(rate), int(channels), application_, &error);
    if (error != OPUS_OK || !encoder) {
        nlog(kEncoderTag, this, kNLogLevelDebug, "opus_encoder_create failed %d", int32_t(error));
        if (encoder) NOPUS(opus_encoder_destroy)(encoder);
        return NResultFail;
    }
    if (encoder_) NOPUS(opus_encoder_destroy)(encoder_);
    encoder_ = encoder;
    sampleRate_ = int32_t(rate);
    channels_ = int32_t(channels);
    frameBytes_ = sampleRate_ * channels_ / 25;
    frameSamples_ = sampleRate_ / kFramesPerSecond;
    packet_.assign(size_t(frameBytes_), 0);
    input_.resize(0);
    NRef<NMutableMediaType> output = NMutableMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    output->setIntForKey(kNMediaTypeChannels, channels_);
    output->setIntForKey(kNMediaTypeSampleRate, sampleRate_);
    outputType_ = output;
    return NResultOK;
}

NResult NOpusEncoder::writeSample(NMediaSample* sample, uint32_t) {
    if (!sample || !outputType_) return NResultFail;
    const double bytesPerSecond = double(channels_) * sampleRate_ * kBytesPerValue;
    double time = kNMediaSampleNoTime;
    if (sample->flags() & kNMediaSampleTimeFlags)
        time = sample->storedTime() - double(input_.count) / bytesPerSecond;
    NMediaSampleBuffer* buffer = sample->buffer();
    if (uint64_t length = buffer->length()) {
        uint64_t old = input_.count;
        input_.resize(old + length);
        std::memcpy(input_.items + old, buffer->bytes(), length);
    }

    uint64_t consumed = 0;
    NResult result = NResultOK;
    while (input_.count - consumed >= uint64_t(frameBytes_)) {
        const auto* pcm = reinterpret_cast<const opus_int16*>(input_.items + consumed);
        opus_int32 made = NOPUS(opus_encode)(encoder_, pcm, frameSamples_, packet_.data(), frameBytes_);
        if (made < 0) {
            nlog(kEncoderTag, this, kNLogLevelDebug, "opus enc fail %d", int32_t(made));
            result = NResultFail;
            break;
        }
        NRef<NMediaSample> packet = NMediaSample::sampleWithBytes(outputType_.get(), packet_.data(),
                                                                  uint64_t(made), 0, time, nullptr);
        waiting_->addObject(packet.get());
        if (time >= 0) time += double(frameBytes_) / bytesPerSecond;
        consumed += uint64_t(frameBytes_);
    }
    if (consumed > 0) {
        uint64_t rest = input_.count - consumed;
        if (rest > 0) std::memmove(input_.items, input_.items + consumed, rest);
        input_.resize(rest);
    }
    return result;
}

NRef<NMediaSample> NOpusEncoder::readSample() {
    if (waiting_->count() == 0) return nullptr;
    NRef<NMediaSample> sample(ncast<NMediaSample>(waiting_->objectAtIndexNoRetain(0)));
    waiting_->removeFirstObject();
    return sample;
}

NRef<NArray> NOpusEncoder::outputTypes() {
    if (outputType_) return NArray::arrayWithObject(outputType_.get());
    NRef<NMediaType> opus = NMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    return NArray::arrayWithObject(opus.get());
}

NRef<NMediaType> NOpusEncoder::outputType() {
    return outputType_;
}

NResult NOpusEncoder::setOutputType(NMediaType* type) {
    return type && type->format() == kNMediaFormatOpus ? NResultOK : NResultFail;
}
