#include "QDPTestSoundChannel.h"

#include <opus.h>

#include <cmath>

#include "foundation/io/NBinaryEncoder.h"
#include "foundation/io/NByteReader.h"
#include "media/samples/NMediaSample.h"
#include "media_mediafoundation/AACClips.h"
#include "qdp/QDPWire.h"
#include "qdp/messages/QDPSoundMessages.h"

namespace {

constexpr double kToneFrequency = 440.0;
constexpr double kToneLevel = 8000.0;
constexpr double kTwoPi = 6.283185307179586;

QDPTestSoundChannel::Bytes framed(QDPSoundMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    QDPTestSoundChannel::Bytes out;
    if (message->encode(encoder.get()) != NResultOK) return out;
    qdpAppendVarint(out, int64_t(encoder->length()));
    out.insert(out.end(), encoder->bytes(), encoder->bytes() + encoder->length());
    return out;
}

std::vector<int16_t> tone(int32_t rate, int32_t channels, int64_t frames, int64_t firstFrame) {
    std::vector<int16_t> values(size_t(frames * channels));
    for (int64_t f = 0; f < frames; ++f) {
        double level = kToneLevel * std::sin(kTwoPi * kToneFrequency * double(firstFrame + f) / rate);
        for (int32_t c = 0; c < channels; ++c) values[size_t(f * channels + c)] = int16_t(level);
    }
    return values;
}

}  // namespace

NRef<NMediaType> QDPTestSoundChannel::pcmType(int32_t rate, int32_t channels) {
    return NMediaType::pcmTypeWithChannels(channels, rate, 16);
}

NRef<NMediaType> QDPTestSoundChannel::opusType(int32_t rate, int32_t channels) {
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    type->setIntForKey(kNMediaTypeSampleRate, rate);
    type->setIntForKey(kNMediaTypeChannels, channels);
    return NRef<NMediaType>(type.get());
}

NRef<NMediaType> QDPTestSoundChannel::aacType(int32_t rate, int32_t channels) {
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatMP4A);
    type->setIntForKey(kNMediaTypeSampleRate, rate);
    type->setIntForKey(kNMediaTypeChannels, channels);
    type->setIntForKey(kNMediaTypeDepthBits, 16);
    return NRef<NMediaType>(type.get());
}

std::vector<QDPTestSoundChannel::Bytes> QDPTestSoundChannel::opusPackets(int32_t rate, int32_t channels,
                                                                         int32_t count) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, &error);
    if (!encoder || error != OPUS_OK) return {};
    int64_t frames = int64_t(rate) * kOpusFrameMilliseconds / 1000;
    std::vector<Bytes> packets;
    for (int32_t i = 0; i < count; ++i) {
        std::vector<int16_t> pcm = tone(rate, channels, frames, frames * i);
        Bytes packet(4000);
        opus_int32 length =
            opus_encode(encoder, pcm.data(), int(frames), packet.data(), opus_int32(packet.size()));
        if (length <= 0) break;
        packet.resize(size_t(length));
        packets.push_back(std::move(packet));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

QDPTestSoundChannel::Bytes QDPTestSoundChannel::pcmBlock(int32_t rate, int32_t channels,
                                                         int32_t milliseconds) {
    std::vector<int16_t> values = tone(rate, channels, int64_t(rate) * milliseconds / 1000, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    return Bytes(bytes, bytes + values.size() * sizeof(int16_t));
}

std::vector<QDPTestSoundChannel::Bytes> QDPTestSoundChannel::aacFrames(int32_t rate, int32_t channels,
                                                                       double seconds,
                                                                       std::vector<int16_t>* reference,
                                                                       std::string* error) {
    if (!aacclips::haveFFmpeg()) {
        *error = "ffmpeg is not installed";
        return {};
    }
    TempFolder folder("qdp-sound");
    aacclips::AACClip clip = aacclips::makeAACClip(folder, rate, channels, seconds, error);
    if (reference) *reference = clip.reference;
    return clip.frames;
}

QDPTestSoundChannel::Bytes QDPTestSoundChannel::serverFormats(const std::vector<NRef<NMediaType>>& formats) {
    NRef<QDPSoundMessageServerFormats> message = nnew<QDPSoundMessageServerFormats>();
    NRef<NMutableArray> list = NMutableArray::array();
    for (const NRef<NMediaType>& type : formats) list->addObject(type.get());
    message->formats = NRef<NArray>(list.get());
    message->values = {1, 2};
    return framed(message.get());
}

QDPTestSoundChannel::Bytes QDPTestSoundChannel::sample(int64_t formatIndex, const Bytes& payload,
                                                       double seconds, NMediaType* type, int64_t value) {
    NRef<QDPSoundMessageSample> message = nnew<QDPSoundMessageSample>();
    message->formatIndex = formatIndex;
    message->sample =
        NMediaSample::sampleWithBytes(type, payload.data(), payload.size(), 0, seconds, nullptr);
    message->hasValue = true;
    message->value = value;
    return framed(message.get());
}

QDPTestSoundChannel::Bytes QDPTestSoundChannel::training(int64_t value, int64_t dataLength) {
    NRef<QDPSoundMessageTraining> message = nnew<QDPSoundMessageTraining>();
    message->value = value;
    if (dataLength > 0) {
        Bytes zeros(size_t(dataLength), 0);
        message->data = NData::dataWithBytes(zeros.data(), zeros.size());
    }
    return framed(message.get());
}

QDPTestSoundChannel::Bytes QDPTestSoundChannel::error(int64_t code, const std::string& text) {
    NRef<QDPSoundMessageError> message = nnew<QDPSoundMessageError>();
    message->code = code;
    message->message = NString::stringWithUTF8String(text.c_str());
    return framed(message.get());
}

void QDPTestSoundChannel::receive(const uint8_t* bytes, uint64_t length) {
    std::lock_guard<std::mutex> guard(mutex_);
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    NByteReader reader{buffer_.data(), buffer_.size(), 0};
    for (;;) {
        uint64_t start = reader.position;
        int64_t messageLength = 0;
        if (reader.readVarint(&messageLength) != NResultOK || messageLength < 0 ||
            reader.remaining() < uint64_t(messageLength)) {
            reader.position = start;
            break;
        }
        handle(reader.bytes + reader.position, uint64_t(messageLength));
        reader.position += uint64_t(messageLength);
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + int64_t(reader.position));
}

void QDPTestSoundChannel::handle(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPSoundMessage> message;
    if (qdpDecodeSoundMessage(bytes, length, &type, &message) != NResultOK) {
        ++received_.undecodable;
        return;
    }
    if (auto hello = ncast<QDPSoundMessageClientHello>(message.get())) {
        received_.helloVersions.push_back(hello->version);
    } else if (auto formats = ncast<QDPSoundMessageClientFormats>(message.get())) {
        std::vector<int32_t> codes;
        for (uint64_t i = 0; formats->formats && i < formats->formats->count(); ++i) {
            NRef<NMediaType> entry = ncast<NMediaType>(formats->formats->objectAtIndex(i));
            codes.push_back(entry ? entry->format() : -1);
        }
        received_.clientFormats.push_back(codes);
    } else if (auto ack = ncast<QDPSoundMessageSampleAck>(message.get())) {
        received_.acks.push_back({ack->time, ack->queued});
    } else if (auto trainingAck = ncast<QDPSoundMessageTrainingAck>(message.get())) {
        received_.trainingAcks.push_back({trainingAck->value, trainingAck->length});
    } else {
        ++received_.undecodable;
    }
}

QDPTestSoundChannel::Received QDPTestSoundChannel::received() {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

void QDPTestSoundChannel::queue(const Bytes& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    queued_.insert(queued_.end(), bytes.begin(), bytes.end());
}

QDPTestSoundChannel::Bytes QDPTestSoundChannel::takeQueued() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (channel_ < 0) return {};
    Bytes out;
    out.swap(queued_);
    return out;
}

void QDPTestSoundChannel::setChannel(int64_t channel) {
    std::lock_guard<std::mutex> guard(mutex_);
    channel_ = channel;
}

int64_t QDPTestSoundChannel::channel() {
    std::lock_guard<std::mutex> guard(mutex_);
    return channel_;
}
