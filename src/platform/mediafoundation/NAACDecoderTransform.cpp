// The AAC decoder transform: raw AAC frames (payload type 0, the AudioSpecificConfig in the input
// type's user data) in, interleaved 16-bit PCM out, decoded by libavcodec. One input frame gives one
// pending block of sound, converted into the buffers of the following ProcessOutput calls; meanwhile
// input is refused with kNMFNotAccepting. Frames whose sound has another rate or channel count than
// the input type are refused, so an output buffer always holds what the type says.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "platform/mediafoundation/NMediaFoundationObjects.h"
#include "platform/mediafoundation/NMediaFoundationSystem.h"
#include "platform/mediafoundation/NPCMSampleConversion.h"

namespace {

constexpr uint32_t kHeaderBytes = 12;          // the wave-info tail before the AudioSpecificConfig
constexpr uint32_t kMaxFramesPerBlock = 2048;  // samples per channel of one AAC frame, at most
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kOutputAlignment = 16;
constexpr int64_t kTransformUnitsPerSecond = 10000000;
// The largest compressed frame taken: 6144 bits per channel.
constexpr uint32_t kMaxFrameBytes = 768 * kMaxChannels;
// Within this file: a frame decoded to another rate or channel count than the input type's.
constexpr NComResult kNMFFormatChanged = static_cast<int32_t>(0xC00D6D61u);

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class AACDecoderTransform final : public NComObject<MMFTransform> {
public:
    AACDecoderTransform() : attributes_(nmediaFoundationNewMediaType()) {}
    ~AACDecoderTransform() override {
        av_buffer_unref(&input_);
        attributes_->release();
        if (inputType_) inputType_->release();
        if (outputType_) outputType_->release();
    }

    NComResult getStreamCount(uint32_t* inputs, uint32_t* outputs) override {
        if (!inputs || !outputs) return kNComPointer;
        *inputs = *outputs = 1;
        return kNComOK;
    }
    NComResult getAttributes(MMFAttributes** attributes) override {
        if (!attributes) return kNComPointer;
        return attributes_->queryInterface(MMFAttributes::kIID, reinterpret_cast<void**>(attributes));
    }
    NComResult getInputAvailableType(uint32_t stream, uint32_t index, MMFMediaType** type) override;
    NComResult getOutputAvailableType(uint32_t stream, uint32_t index, MMFMediaType** type) override;
    NComResult setInputType(uint32_t stream, MMFMediaType* type, uint32_t flags) override;
    NComResult setOutputType(uint32_t stream, MMFMediaType* type, uint32_t flags) override;
    NComResult getOutputStreamInfo(uint32_t stream, NMFOutputStreamInfo* info) override;
    NComResult processInput(uint32_t stream, MMFSample* sample, uint32_t flags) override;
    NComResult processOutput(uint32_t flags, uint32_t count, NMFOutputDataBuffer* buffers,
                             uint32_t* status) override;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MMFTransform::kIID) return static_cast<MMFTransform*>(this);
        return nullptr;
    }

private:
    NComResult openCodec(const std::vector<uint8_t>& config, uint32_t rate, uint32_t channels);
    NComResult decode(const uint8_t* bytes, uint32_t length);
    NComResult takeFrame(AVFrame* frame);
    void dropHeldFrames();
    NComResult decodeInput(MMFSample* sample);

    std::mutex lock_;
    MMFMediaType* attributes_;
    MMFMediaType* inputType_ = nullptr;
    MMFMediaType* outputType_ = nullptr;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    uint32_t rate_ = 0;
    uint32_t channels_ = 0;
    // Decoded sound not yet handed out: the first heldCount_ of held_, in order, each holding the
    // codec's planar float frame (the rest are empty frames kept for reuse); heldOffset_ sample frames
    // of the first have been handed out, handedFrames_ since the first was taken at pendingTime_. The
    // samples are converted straight into the output buffers.
    std::vector<std::unique_ptr<AVFrame, FrameDeleter>> held_;
    size_t heldCount_ = 0;
    uint32_t heldOffset_ = 0;
    int64_t handedFrames_ = 0;
    int64_t pendingTime_ = 0;
    int64_t nextTime_ = 0;
    bool discontinuity_ = false;
    std::vector<uint8_t> gathered_;  // a frame gathered from several buffers
    AVBufferRef* input_ = nullptr;   // the packets' bytes, reused while the decoder holds no reference
    std::vector<uint8_t> config_;    // the AudioSpecificConfig of the input type
};

bool isStreamZero(uint32_t stream) {
    return stream == 0;
}

NComResult newAudioType(const NComGUID& subtype, MMFMediaType** type) {
    MMFMediaType* made = nmediaFoundationNewMediaType();
    (void)made->setGUID(kNMFMajorType, kNMFMediaTypeAudio);  // in-memory stores do not fail
    (void)made->setGUID(kNMFSubtype, subtype);
    *type = made;
    return kNComOK;
}

NComResult AACDecoderTransform::getInputAvailableType(uint32_t stream, uint32_t index, MMFMediaType** type) {
    if (!type) return kNComPointer;
    *type = nullptr;
    if (!isStreamZero(stream)) return kNMFInvalidStreamNumber;
    if (index > 0) return kNMFNoMoreTypes;
    return newAudioType(kNMFAudioFormatAAC, type);
}

NComResult AACDecoderTransform::getOutputAvailableType(uint32_t stream, uint32_t index, MMFMediaType** type) {
    if (!type) return kNComPointer;
    *type = nullptr;
    if (!isStreamZero(stream)) return kNMFInvalidStreamNumber;
    std::lock_guard<std::mutex> hold(lock_);
    if (!codec_) return kNMFTypeNotSet;
    if (index > 0) return kNMFNoMoreTypes;
    (void)newAudioType(kNMFAudioFormatPCM, type);
    (void)(*type)->setUINT32(kNMFAudioBitsPerSample, 16);
    (void)(*type)->setUINT32(kNMFAudioSamplesPerSecond, rate_);
    (void)(*type)->setUINT32(kNMFAudioNumChannels, channels_);
    (void)(*type)->setUINT32(kNMFAudioBlockAlignment, channels_ * 2);
    return kNComOK;
}

bool hasGUID(MMFMediaType* type, const NComGUID& key, const NComGUID& wanted) {
    NComGUID value;
    return ncomSucceeded(type->getGUID(key, &value)) && value == wanted;
}

// The AudioSpecificConfig after the wave-info tail of the user data; empty when the data is not of
// raw frames.
std::vector<uint8_t> audioSpecificConfig(MMFMediaType* type) {
    uint32_t size = 0;
    if (ncomFailed(type->getBlobSize(kNMFUserData, &size)) || size <= kHeaderBytes || size > 64) return {};
    std::vector<uint8_t> blob(size);
    if (ncomFailed(type->getBlob(kNMFUserData, blob.data(), size, &size))) return {};
    uint16_t payloadType = uint16_t(blob[0] | blob[1] << 8);
    if (payloadType != 0) return {};
    return std::vector<uint8_t>(blob.begin() + kHeaderBytes, blob.end());
}

NComResult AACDecoderTransform::setInputType(uint32_t stream, MMFMediaType* type, uint32_t) {
    if (!isStreamZero(stream)) return kNMFInvalidStreamNumber;
    if (!type) return kNComPointer;
    uint32_t rate = 0, channels = 0;
    if (!hasGUID(type, kNMFMajorType, kNMFMediaTypeAudio) ||
        !hasGUID(type, kNMFSubtype, kNMFAudioFormatAAC) ||
        ncomFailed(type->getUINT32(kNMFAudioSamplesPerSecond, &rate)) ||
        ncomFailed(type->getUINT32(kNMFAudioNumChannels, &channels)) || channels == 0 ||
        channels > kMaxChannels)
        return kNMFInvalidMediaType;
    std::vector<uint8_t> config = audioSpecificConfig(type);
    if (config.empty()) return kNMFInvalidMediaType;
    std::lock_guard<std::mutex> hold(lock_);
    NComResult result = openCodec(config, rate, channels);
    if (ncomFailed(result)) return result;
    type->addRef();
    if (inputType_) inputType_->release();
    inputType_ = type;
    return kNComOK;
}

NComResult AACDecoderTransform::openCodec(const std::vector<uint8_t>& config, uint32_t rate,
                                          uint32_t channels) {
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!aac) return kNComFail;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec(avcodec_alloc_context3(aac));
    if (!codec) return kNComOutOfMemory;
    codec->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata) return kNComOutOfMemory;
    std::memcpy(codec->extradata, config.data(), config.size());
    codec->extradata_size = int(config.size());
    codec->sample_rate = int(rate);
    av_channel_layout_default(&codec->ch_layout, int(channels));
    if (avcodec_open2(codec.get(), aac, nullptr) < 0) return kNMFInvalidMediaType;
    // The configuration itself must say what the type says.
    if (codec->sample_rate != int(rate) || codec->ch_layout.nb_channels != int(channels))
        return kNMFInvalidMediaType;
    if (!packet_) packet_.reset(av_packet_alloc());
    if (!frame_) frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return kNComOutOfMemory;
    codec_ = std::move(codec);
    if (&config_ != &config) config_ = config;
    rate_ = rate;
    channels_ = channels;
    dropHeldFrames();
    nextTime_ = 0;
    return kNComOK;
}

NComResult AACDecoderTransform::setOutputType(uint32_t stream, MMFMediaType* type, uint32_t) {
    if (!isStreamZero(stream)) return kNMFInvalidStreamNumber;
    if (!type) return kNComPointer;
    std::lock_guard<std::mutex> hold(lock_);
    if (!codec_) return kNMFTypeNotSet;
    uint32_t bits = 0, rate = 0, channels = 0;
    if (!hasGUID(type, kNMFMajorType, kNMFMediaTypeAudio) ||
        !hasGUID(type, kNMFSubtype, kNMFAudioFormatPCM) ||
        ncomFailed(type->getUINT32(kNMFAudioBitsPerSample, &bits)) || bits != 16 ||
        ncomFailed(type->getUINT32(kNMFAudioSamplesPerSecond, &rate)) || rate != rate_ ||
        ncomFailed(type->getUINT32(kNMFAudioNumChannels, &channels)) || channels != channels_)
        return kNMFInvalidMediaType;
    type->addRef();
    if (outputType_) outputType_->release();
    outputType_ = type;
    return kNComOK;
}

NComResult AACDecoderTransform::getOutputStreamInfo(uint32_t stream, NMFOutputStreamInfo* info) {
    if (!info) return kNComPointer;
    if (!isStreamZero(stream)) return kNMFInvalidStreamNumber;
    std::lock_guard<std::mutex> hold(lock_);
    if (!outputType_) return kNMFTypeNotSet;
    info->flags = 0;
    info->size = kMaxFramesPerBlock * channels_ * sizeof(int16_t);
    info->alignment = kOutputAlignment;
    return kNComOK;
}

// Decodes the sample's bytes: straight from a single buffer, gathered when it has several.
NComResult AACDecoderTransform::decodeInput(MMFSample* sample) {
    uint32_t count = 0;
    if (ncomFailed(sample->getBufferCount(&count)) || count == 0) return kNComInvalidArgument;
    gathered_.clear();
    for (uint32_t index = 0; index < count; ++index) {
        NComPtr<MMFMediaBuffer> buffer;
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (ncomFailed(sample->getBufferByIndex(index, buffer.put())) ||
            ncomFailed(buffer->lock(&data, nullptr, &length)))
            return kNComInvalidArgument;
        NComResult result = kNComOK;
        if (gathered_.size() + length > kMaxFrameBytes)
            result = kNMFInvalidStreamData;
        else if (count == 1)
            result = length > 0 ? decode(data, length) : kNMFInvalidStreamData;
        else
            gathered_.insert(gathered_.end(), data, data + length);
        (void)buffer->unlock();
        if (ncomFailed(result) || count == 1) return result;
    }
    return gathered_.empty() ? kNMFInvalidStreamData : decode(gathered_.data(), uint32_t(gathered_.size()));
}

NComResult AACDecoderTransform::processInput(uint32_t stream, MMFSample* sample, uint32_t) {
    if (!isStreamZero(stream)) return kNMFInvalidStreamNumber;
    if (!sample) return kNComPointer;
    std::lock_guard<std::mutex> hold(lock_);
    if (!codec_ || !outputType_) return kNMFTypeNotSet;
    if (heldCount_ > 0) return kNMFNotAccepting;
    uint32_t discontinuity = 0;
    if (ncomSucceeded(sample->getUINT32(kNMFSampleDiscontinuity, &discontinuity)) && discontinuity) {
        avcodec_flush_buffers(codec_.get());
        discontinuity_ = true;
    }
    int64_t time = 0;
    if (ncomSucceeded(sample->getSampleTime(&time))) nextTime_ = time;
    return decodeInput(sample);
}

NComResult AACDecoderTransform::decode(const uint8_t* bytes, uint32_t length) {
    // The decoder reads its input with zeroed padding after it. The input buffer is kept from frame to
    // frame and taken again once the decoder holds no reference to it (it has consumed the packet by
    // the time it has no frame left), so a frame costs no allocation.
    if (length == 0 || length > kMaxFrameBytes) return kNMFInvalidStreamData;
    if (!input_ || !av_buffer_is_writable(input_)) {
        av_buffer_unref(&input_);
        input_ = av_buffer_alloc(kMaxFrameBytes + AV_INPUT_BUFFER_PADDING_SIZE);
        if (!input_) return kNComOutOfMemory;
    }
    std::memcpy(input_->data, bytes, length);
    std::memset(input_->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->buf = av_buffer_ref(input_);
    if (!packet_->buf) return kNComOutOfMemory;
    packet_->data = input_->data;
    packet_->size = int(length);
    int sent = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    NComResult result = sent < 0 ? kNMFInvalidStreamData : kNComOK;
    // One frame of sound per packet; take all the decoder has, so it never holds a backlog.
    while (true) {
        int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) return kNMFInvalidStreamData;
        NComResult taken = takeFrame(frame_.get());
        if (ncomFailed(taken)) result = taken;
    }
    // A frame of another layout has changed the decoder's channel set-up: back to the configured one.
    if (result == kNMFFormatChanged)
        return ncomFailed(openCodec(config_, rate_, channels_)) ? kNComFail : kNMFInvalidStreamData;
    return result;
}

// Keeps the frame (its reference moves into the held frames) when it has the configured layout;
// otherwise drops it.
NComResult AACDecoderTransform::takeFrame(AVFrame* frame) {
    NComResult result = kNComOK;
    if (frame->sample_rate != int(rate_) || frame->ch_layout.nb_channels != int(channels_))
        result = kNMFFormatChanged;
    else if (frame->format != AV_SAMPLE_FMT_FLTP || frame->nb_samples <= 0 ||
             uint32_t(frame->nb_samples) > kMaxFramesPerBlock)
        result = kNMFInvalidStreamData;
    if (ncomFailed(result)) {
        av_frame_unref(frame);
        return result;
    }
    if (heldCount_ == 0) {
        heldOffset_ = 0;
        handedFrames_ = 0;
        pendingTime_ = nextTime_;
    }
    if (heldCount_ == held_.size()) {
        held_.emplace_back(av_frame_alloc());
        if (!held_.back()) {
            held_.pop_back();
            av_frame_unref(frame);
            return kNComOutOfMemory;
        }
    }
    av_frame_move_ref(held_[heldCount_++].get(), frame);
    nextTime_ += int64_t(held_[heldCount_ - 1]->nb_samples) * kTransformUnitsPerSecond / rate_;
    return kNComOK;
}

void AACDecoderTransform::dropHeldFrames() {
    for (size_t i = 0; i < heldCount_; ++i) av_frame_unref(held_[i].get());
    heldCount_ = 0;
    heldOffset_ = 0;
}

NComResult AACDecoderTransform::processOutput(uint32_t, uint32_t count, NMFOutputDataBuffer* buffers,
                                              uint32_t* status) {
    if (!buffers || !status || count != 1) return kNComInvalidArgument;
    *status = 0;
    buffers->status = 0;
    buffers->events = nullptr;
    if (!buffers->sample) return kNComPointer;
    std::lock_guard<std::mutex> hold(lock_);
    if (heldCount_ == 0) return kNMFNeedMoreInput;
    NComPtr<MMFMediaBuffer> buffer;
    uint8_t* bytes = nullptr;
    uint32_t capacity = 0;
    if (ncomFailed(buffers->sample->getBufferByIndex(0, buffer.put())) ||
        ncomFailed(buffer->lock(&bytes, &capacity, nullptr)))
        return kNComInvalidArgument;
    // As many whole sample frames as fit, converted from the held frames in order.
    const uint32_t fits = capacity / sizeof(int16_t) / channels_;
    uint32_t written = 0;
    auto* out = reinterpret_cast<int16_t*>(bytes);
    while (heldCount_ > 0 && written < fits) {
        AVFrame* frame = held_[0].get();
        const uint32_t taken = std::min(uint32_t(frame->nb_samples) - heldOffset_, fits - written);
        const float* planes[kMaxChannels];
        for (uint32_t channel = 0; channel < channels_; ++channel)
            planes[channel] = reinterpret_cast<const float*>(frame->extended_data[channel]) + heldOffset_;
        npcmFloatPlanesToInt16(planes, channels_, taken, out + size_t(written) * channels_);
        written += taken;
        heldOffset_ += taken;
        if (heldOffset_ == uint32_t(frame->nb_samples)) {
            av_frame_unref(frame);
            std::rotate(held_.begin(), held_.begin() + 1, held_.begin() + ptrdiff_t(heldCount_));
            --heldCount_;
            heldOffset_ = 0;
        }
    }
    (void)buffer->unlock();
    if (written == 0) return kNMFBufferTooSmall;
    (void)buffer->setCurrentLength(uint32_t(size_t(written) * channels_ * sizeof(int16_t)));
    (void)buffers->sample->setSampleTime(pendingTime_ + handedFrames_ * kTransformUnitsPerSecond / rate_);
    (void)buffers->sample->setSampleDuration(int64_t(written) * kTransformUnitsPerSecond / rate_);
    if (discontinuity_) (void)buffers->sample->setUINT32(kNMFSampleDiscontinuity, 1);
    discontinuity_ = false;
    handedFrames_ += written;
    if (heldCount_ > 0) buffers->status = kNMFOutputDataBufferIncomplete;
    return kNComOK;
}

}  // namespace

NComResult nmediaFoundationCreateAACDecoder(const NComGUID& iid, void** out) {
    if (!out) return kNComPointer;
    auto* transform = new AACDecoderTransform();
    NComResult result = transform->queryInterface(iid, out);
    transform->release();
    return result;
}
