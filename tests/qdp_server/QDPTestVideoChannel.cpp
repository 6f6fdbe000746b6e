#include "QDPTestVideoChannel.h"

#include <pthread.h>

#include <algorithm>

#include "foundation/containers/NArray.h"
#include "foundation/io/NBinaryEncoder.h"
#include "keyboard/QDDisplayInfo.h"
#include "keyboard/QDDisplayMode.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "qdp/QDPWire.h"
#include "qdp/channels/QDPClientModule.h"

namespace {

constexpr int32_t kNVSFormat = 414;
constexpr int32_t kHEVCFormat = 419;
constexpr int32_t kChannelAVCCFormat = 410;
constexpr int32_t kTooWide = 1921;
constexpr double kFrameInterval = 1.0 / 30.0;

// One zig-zag varint at the start of the bytes: its length, or 0 when it is not complete.
uint64_t readVarint(const uint8_t* bytes, uint64_t length, int64_t* value) {
    uint64_t raw = 0;
    for (uint64_t i = 0; i < length && i < 10; ++i) {
        raw |= uint64_t(bytes[i] & 0x7F) << (7 * i);
        if (!(bytes[i] & 0x80)) {
            *value = int64_t(raw >> 1) ^ -int64_t(raw & 1);
            return i + 1;
        }
    }
    return 0;
}

NIntRect unionOf(NIntRect a, NIntRect b) {
    int64_t x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    int64_t x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    int64_t y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return NIntRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

NRef<NMediaType> videoType(int32_t format, int64_t width, int64_t height) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(format);
    type->setIntegerForKey(kNMediaTypeWidth, width);
    type->setIntegerForKey(kNMediaTypeHeight, height);
    return NRef<NMediaType>(type.get());
}

}  // namespace

QDPTestVideoChannel::QDPTestVideoChannel(Config config) : config_(std::move(config)) {}

QDPTestVideoChannel::~QDPTestVideoChannel() = default;

void QDPTestVideoChannel::channelOpened(int64_t channel, const Send&) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A channel opened again (a client's new connection) keeps its entry as it is: the id, which
    // handling reads without the lock, is written only when the entry is made.
    Channel& state = channels_[channel];
    if (state.id != channel) state.id = channel;
    hasServingClock_ = pthread_getcpuclockid(pthread_self(), &servingClock_) == 0;
}

bool QDPTestVideoChannel::handlesChannel(int64_t channel) {
    std::lock_guard<std::mutex> guard(mutex_);
    return channels_.count(channel) != 0;
}

NResult QDPTestVideoChannel::receive(int64_t channel, const uint8_t* bytes, uint64_t length,
                                     const Send& send) {
    // Connections are served side by side (a client that reconnects while its old connection still
    // ends): the channel's bytes are gathered and cut into messages under the lock, and the messages
    // handled after it (handling takes the lock where it touches shared state). A channel's entry is
    // never removed, so the reference stays valid.
    std::vector<std::vector<uint8_t>> messages;
    Channel* state = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = channels_.find(channel);
        if (it == channels_.end()) return NResultOK;
        state = &it->second;
        std::vector<uint8_t>& buffer = state->buffer;
        buffer.insert(buffer.end(), bytes, bytes + length);
        for (;;) {
            int64_t size = 0;
            uint64_t head = readVarint(buffer.data(), buffer.size(), &size);
            if (head == 0 || size < 0 || buffer.size() < head + uint64_t(size)) break;
            messages.emplace_back(buffer.begin() + int64_t(head), buffer.begin() + int64_t(head + size));
            buffer.erase(buffer.begin(), buffer.begin() + int64_t(head + size));
        }
    }
    for (const std::vector<uint8_t>& message : messages) {
        NResult r = handleMessage(*state, message.data(), message.size(), send);
        if (r != NResultOK) return r;
    }
    return NResultOK;
}

NResult QDPTestVideoChannel::handleMessage(Channel& channel, const uint8_t* bytes, uint64_t length,
                                           const Send& send) {
    uint8_t type = 0;
    NRef<QDPVideoMessage> message;
    if (qdpDecodeVideoMessage(bytes, length, &type, &message) != NResultOK)
        return NResultOK;  // not ours to judge
    if (type == kQDPVideoClientHello) {
        QDPVideoMessageServerInfo info;
        info.serverParameter = 1;
        info.codecs = {kQDPVideoCodecNVS, kQDPVideoCodecH264};
        info.serverFeatures = config_.features;
        return sendMessage(channel.id, &info, send);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (QDPVideoMessageClientInfo* info = ncast<QDPVideoMessageClientInfo>(message.get())) {
        clientInfos_.push_back(NRef<QDPVideoMessageClientInfo>(info));
        return sendDisplayInfo(channel.id, send);
    }
    if (QDPVideoMessageStartVideo* start = ncast<QDPVideoMessageStartVideo>(message.get())) {
        startVideos_.push_back(StartVideo{channel.id, start->displayId, start->logicalRect,
                                          start->physicalSize, start->codecs, start->decoderInfo,
                                          acks_.size()});
        return answerStartVideo(channel, *start, send);
    }
    if (QDPVideoMessageFrameAck* ack = ncast<QDPVideoMessageFrameAck>(message.get())) {
        acks_.push_back(Ack{ack->frameTime, ack->receiveTime, ack->processingTime});
        return sendNextLiveFrame(channel, send);
    } else if (QDPVideoLockScreen* lock = ncast<QDPVideoLockScreen>(message.get())) {
        lockRequests_.emplace_back(lock->lock, lock->message ? lock->message->UTF8String() : "");
    } else if (QDPVideoSetScreenSize* size = ncast<QDPVideoSetScreenSize>(message.get())) {
        screenSizes_.push_back(NIntSize{size->width, size->height});
    }
    return NResultOK;
}

NResult QDPTestVideoChannel::sendMessage(int64_t channel, QDPVideoMessage* message, const Send& send) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    NResult r = message->encode(encoder.get());
    if (r != NResultOK) return r;
    QDPBytes framed;
    qdpAppendVarint(framed, int64_t(encoder->length()));
    framed.insert(framed.end(), encoder->bytes(), encoder->bytes() + encoder->length());
    return send(channel, framed);
}

NResult QDPTestVideoChannel::sendDisplayInfo(int64_t channel, const Send& send) {
    NRef<NMutableArray> displays = NMutableArray::array();
    NIntRect physical = config_.displays.front().physical, logical = config_.displays.front().logical;
    for (const Display& d : config_.displays) {
        QDDisplayMode::Values values;
        values.modeId = 1;
        values.physicalWidth = d.physical.size.width, values.physicalHeight = d.physical.size.height;
        values.logicalWidth = d.logical.size.width, values.logicalHeight = d.logical.size.height;
        values.refreshRate = 60.0;
        values.scale =
            d.logical.size.width ? double(d.physical.size.width) / double(d.logical.size.width) : 1.0;
        NRef<NMutableArray> modes = NMutableArray::arrayWithObject(nnew<QDDisplayMode>(values).get());
        displays->addObject(nnew<QDDisplayInfo>(d.id, d.physical, d.logical, 1, modes.get()).get());
        physical = unionOf(physical, d.physical);
        logical = unionOf(logical, d.logical);
    }
    QDPVideoMessageDisplayInfo info;
    info.displayId = config_.displays.front().id;
    info.physicalRect = physical;
    info.logicalRect = logical;
    info.displays = NRef<NArray>(displays.get());
    info.hasCustom = config_.hasCustom;
    return sendMessage(channel, &info, send);
}

NResult QDPTestVideoChannel::answerStartVideo(Channel& channel, const QDPVideoMessageStartVideo& start,
                                              const Send& send) {
    ++channel.starts;
    channel.displayId = start.displayId;
    int32_t width = int32_t(start.physicalSize.width), height = int32_t(start.physicalSize.height);
    bool main = channel.id == channels_.begin()->first;
    QDPVideoMessageMediaType change;
    if (main && channel.starts == 1 && config_.fallback == Fallback::HEVC) {
        change.mediaType = videoType(kHEVCFormat, width, height);
        return sendMessage(channel.id, &change, send);
    }
    if (main && channel.starts == 1 && config_.fallback == Fallback::WideH264) {
        NRef<NMutableMediaType> wide = NMutableMediaType::videoTypeWithFormat(kChannelAVCCFormat);
        wide->setIntegerForKey(kNMediaTypeWidth, kTooWide);
        wide->setIntegerForKey(kNMediaTypeHeight, 1080);
        const uint8_t broken[] = {0x00, 0x01};
        wide->setObjectForKey(kNMediaTypeExtraDataAVCC, NData::dataWithBytes(broken, sizeof(broken)).get());
        change.mediaType = NRef<NMediaType>(wide.get());
        return sendMessage(channel.id, &change, send);
    }
    if (config_.mediaWidth > 0) {
        change.mediaType = videoType(kNVSFormat, config_.mediaWidth, height);
        return sendMessage(channel.id, &change, send);
    }
    return sendStream(channel, width, height, send);
}

NResult QDPTestVideoChannel::sendStream(Channel& channel, int32_t width, int32_t height, const Send& send) {
    bool h264 = config_.stream == Stream::H264;
    width -= width % (h264 ? 2 : 8), height -= height % (h264 ? 2 : 8);
    if (h264) channel.encoder = std::make_unique<qdptest::H264Encoder>(width, height);
    if (config_.lockAvailableBeforeFrames) {
        QDPVideoLockScreenStatus status;
        status.state = 0;
        status.available = true;
        NResult r = sendMessage(channel.id, &status, send);
        if (r != NResultOK) return r;
    }
    // The pictures of the first display are the plain ones; each further display's differ.
    int32_t shift = 0;
    for (size_t d = 0; d < config_.displays.size(); ++d)
        if (config_.displays[d].id == channel.displayId) shift = int32_t(d) * 5;
    NRef<NMediaType> type;
    bool live = config_.framesOnAcks > 0;
    channel.encodedFrames.clear();
    channel.streamFramesSent = channel.pacedFramesSent = 0;
    for (int32_t i = 0; i < config_.frames; ++i) {
        std::vector<uint8_t> picture = h264 ? qdptest::videoPicture(width, height, shift + (live ? i : 0))
                                            : qdptest::blockPicture(width, height, i + shift);
        std::vector<uint8_t> bytes =
            h264 ? channel.encoder->encode(picture, i == 0) : qdptest::nvsFrame(picture, width, height);
        if (bytes.empty()) return NResultFail;
        if (i == 0) {
            QDPVideoMessageMediaType change;
            change.mediaType = type =
                h264 ? channel.encoder->mediaType() : videoType(kNVSFormat, width, height);
            NResult r = sendMessage(channel.id, &change, send);
            if (r != NResultOK) return r;
            channel.streamType = type;
        }
        NResult r = sendFrame(channel, bytes, send);
        if (r != NResultOK) return r;
        if (live) channel.encodedFrames.push_back(std::move(bytes));
        lastPicture_ = picture;
        lastWidth_ = width, lastHeight_ = height;
        displayPictures_[channel.displayId] = Picture{picture, width, height};
    }
    if (config_.extras) {
        NResult r = sendExtras(channel.id, send);
        if (r != NResultOK) return r;
    }
    if (!config_.resizeTo.empty() && !resized_) {
        resized_ = true;
        config_.displays = config_.resizeTo;
        NResult r = sendDisplayInfo(channel.id, send);
        if (r != NResultOK) return r;
    }
    if (config_.errorAfterFrames != 0 && !errorSent_) {
        errorSent_ = true;
        QDPVideoMessageError error;
        error.code = uint32_t(config_.errorAfterFrames);
        error.text = NRef<NString>(NSTR("decoder session lost"));
        return sendMessage(channel.id, &error, send);
    }
    return NResultOK;
}

// One FrameData of the channel's stream: the next time stamp, an acknowledgement asked for.
NResult QDPTestVideoChannel::sendFrame(Channel& channel, const std::vector<uint8_t>& bytes,
                                       const Send& send) {
    int32_t i = channel.streamFramesSent;
    QDPVideoMessageFrameData frame;
    frame.frameParameter = 1;
    frame.sample = NMediaSample::sampleWithBytes(channel.streamType.get(), bytes.data(), bytes.size(),
                                                 kNMediaSampleHasTime, i * kFrameInterval, nullptr);
    frame.ackRequested = true;
    frame.hasStatistics = true;
    frame.captureDelay = 1000 + i;
    frame.encodingDelay = 2000 + i;
    frame.frameStatistic = 7;
    NResult r = sendMessage(channel.id, &frame, send);
    if (r != NResultOK) return r;
    ++channel.streamFramesSent;
    ++framesSent_;
    return NResultOK;
}

// The live stream's next frame for an acknowledgement, while the stream has frames left: the first
// frames' bytes in turn (the first of them starts a new group of pictures).
NResult QDPTestVideoChannel::sendNextLiveFrame(Channel& channel, const Send& send) {
    if (channel.encodedFrames.empty() || channel.pacedFramesSent >= config_.framesOnAcks) return NResultOK;
    size_t next = size_t(channel.streamFramesSent) % channel.encodedFrames.size();
    ++channel.pacedFramesSent;
    return sendFrame(channel, channel.encodedFrames[next], send);
}

double QDPTestVideoChannel::servingThreadSeconds() {
    std::lock_guard<std::mutex> guard(mutex_);
    timespec used{};
    if (!hasServingClock_ || clock_gettime(servingClock_, &used) != 0) return 0;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// The cursor (a cached image, the same slot again, a slot never filled, a slot outside the cache),
// the lock screen, a beep, a state change and a message of type 14.
NResult QDPTestVideoChannel::sendExtras(int64_t channel, const Send& send) {
    QDPVideoMessageCursorLocation location(NPoint{10, 20});
    QDPVideoMessageNewCursorImage image;
    image.image = NBitmap::bitmapWithFormat(NBitmapFormatRGBA32);
    image.image->setSize(NIntSize{4, 4});
    image.hotspotX = 1, image.hotspotY = 2, image.cacheIndex = 3, image.scale = 2.0;
    QDPVideoMessageUseCachedCursor cached, never, outside;
    cached.cacheIndex = 3, never.cacheIndex = 7, outside.cacheIndex = 40;
    QDPVideoMessageCursorVisibility visibility;
    visibility.visible = 1;
    QDPVideoLockScreenStatus lock;
    lock.state = 1, lock.available = true;
    QDPVideoMessageBeep beep;
    QDPVideoStateChange state;
    state.state = true;
    QDPVideoMessage* script[] = {&location,   &image, &cached, &never, &outside,
                                 &visibility, &lock,  &beep,   &state};
    for (QDPVideoMessage* message : script) {
        NResult r = sendMessage(channel, message, send);
        if (r != NResultOK) return r;
    }
    NRef<NBinaryEncoder> ignored = NBinaryEncoder::encoder();
    (void)ignored->encodeUInt8ForKey(kQDPVideoIgnored, 0);  // fits: a fresh encoder
    QDPBytes framed;
    qdpAppendVarint(framed, int64_t(ignored->length()));
    framed.insert(framed.end(), ignored->bytes(), ignored->bytes() + ignored->length());
    return send(channel, framed);
}

std::vector<QDPTestVideoChannel::StartVideo> QDPTestVideoChannel::startVideos() {
    std::lock_guard<std::mutex> guard(mutex_);
    return startVideos_;
}

std::vector<NRef<QDPVideoMessageClientInfo>> QDPTestVideoChannel::clientInfos() {
    std::lock_guard<std::mutex> guard(mutex_);
    return clientInfos_;
}

std::vector<QDPTestVideoChannel::Ack> QDPTestVideoChannel::acks() {
    std::lock_guard<std::mutex> guard(mutex_);
    return acks_;
}

std::vector<std::pair<bool, std::string>> QDPTestVideoChannel::lockRequests() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lockRequests_;
}

std::vector<NIntSize> QDPTestVideoChannel::screenSizes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return screenSizes_;
}

int32_t QDPTestVideoChannel::framesSent() {
    std::lock_guard<std::mutex> guard(mutex_);
    return framesSent_;
}

int32_t QDPTestVideoChannel::channelsOpened() {
    std::lock_guard<std::mutex> guard(mutex_);
    return int32_t(channels_.size());
}

std::vector<uint8_t> QDPTestVideoChannel::lastPicture(int32_t* width, int32_t* height) {
    std::lock_guard<std::mutex> guard(mutex_);
    *width = lastWidth_, *height = lastHeight_;
    return lastPicture_;
}

std::vector<uint8_t> QDPTestVideoChannel::lastPictureOfDisplay(uint32_t displayId, int32_t* width,
                                                               int32_t* height) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = displayPictures_.find(displayId);
    if (found == displayPictures_.end()) {
        *width = *height = 0;
        return {};
    }
    *width = found->second.width, *height = found->second.height;
    return found->second.rgb;
}
