#include "qdp/channels/QDPClientModule.h"

#include <cstring>
#include <memory>

#include "foundation/core/NLog.h"
#include "foundation/io/NByteReader.h"
#include "net/MMultichannel.h"
#include "qdp/QDPControlMessages.h"
#include "qdp/QDPTransportDest.h"

void* QDPClientModule::cast(const char* token) {
    N_CAST_AS(QDPClientModule)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDPTransportCallback)
    N_CAST_AS(MQDPChannelCallback)
    return nullptr;
}

QDPClientModule::~QDPClientModule() {
    errorCallbacks.removeAll();
}

int64_t QDPClientModule::channelId() {
    NLockGuard guard(lock_);
    return channelId_;
}

void QDPClientModule::setChannelId(int64_t channel) {
    NLockGuard guard(lock_);
    channelId_ = channel;
}

NRef<NOutputStream> QDPClientModule::outputStream() {
    NLockGuard guard(lock_);
    return output_;
}

NRef<QDPTransportSrc> QDPClientModule::source() {
    NLockGuard guard(lock_);
    return source_;
}

NRef<QDPTransportDest> QDPClientModule::destination() {
    NLockGuard guard(lock_);
    return destination_;
}

NResult QDPClientModule::openChannel(QDPTransportSrc* source, QDPTransportDest* destination, NData* name,
                                     int64_t* channel) {
    NLockGuard guard(lock_);
    source_ = NRef<QDPTransportSrc>(source);
    destination_ = NRef<QDPTransportDest>(destination);
    receiveBuffer_.clear();
    failed_ = false;
    int64_t id = source->takeNextChannelId();
    if (destination) {
        QDPControlMessageChannelOpen open;
        open.channel = id;
        if (name) open.name.assign(reinterpret_cast<const char*>(name->bytes()), name->length());
        QDPBytes body;
        open.encode(body);
        // A failed write breaks the control stream, which the destination reports to its listeners.
        (void)destination->writeControlMessage(kQDPControlChannelOpen, body.data(), body.size());
    }
    channelId_ = id;
    if (channel) *channel = id;
    source->addChannelHandler(id, this, name);
    return NResultOK;
}

NResult QDPClientModule::closeChannel(int64_t channel) {
    NLockGuard guard(lock_);
    if (destination_) {
        QDPControlMessageChannelClose close;
        close.channel = channel;
        QDPBytes body;
        close.encode(body);
        // As for ChannelOpen: the destination reports a broken stream itself.
        (void)destination_->writeControlMessage(kQDPControlChannelClose, body.data(), body.size());
    }
    if (source_) source_->removeChannelHandler(channel);
    if (output_) output_->cancel();
    return NResultOK;
}

NResult QDPClientModule::takeOutputStream(QDPTransportDest* destination, int64_t channel) {
    NRef<MMultichannelDest> multichannel =
        destination ? destination->multichannel() : NRef<MMultichannelDest>();
    NRef<NOutputStream> stream =
        multichannel ? multichannel->streamForChannel(channel) : NRef<NOutputStream>();
    if (!stream) return NResultNotReady;
    NLockGuard guard(lock_);
    output_ = stream;
    return NResultOK;
}

NResult QDPClientModule::sendMessageData(const uint8_t* bytes, uint64_t length) {
    // Short messages (every input event) go out from the stack; long ones from the heap.
    uint8_t small[512];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* frame = small;
    if (kMessageHeadroom + length > sizeof small) {
        large.reset(new uint8_t[kMessageHeadroom + length]);
        frame = large.get();
    }
    if (length) std::memcpy(frame + kMessageHeadroom, bytes, length);
    return sendMessageInPlace(frame, length);
}

NResult QDPClientModule::sendMessageInPlace(uint8_t* frame, uint64_t length) {
    NRef<NOutputStream> stream = outputStream();
    if (!stream) return NResultNotReady;
    uint8_t prefix[kNVarintMaxLength];
    uint32_t prefixLength = nvarintEncode(static_cast<int64_t>(length), prefix);
    uint8_t* start = frame + kMessageHeadroom - prefixLength;
    std::memcpy(start, prefix, prefixLength);
    return stream->write(start, prefixLength + length);
}

NResult QDPClientModule::didReceiveChannelData(int64_t /*channel*/, const uint8_t* bytes, uint64_t length) {
    NLockGuard guard(lock_);
    if (failed_) return NResultOK;  // the stream is broken; the owner stops the channel
    NResult result = NResultOK;
    if (receiveBuffer_.empty()) {
        // The whole messages are handled where the transport holds them; only a message's start
        // that the next delivery goes on with is kept.
        uint64_t used = 0;
        result = handleMessages(bytes, length, &used);
        if (result == NResultOK) receiveBuffer_.assign(bytes + used, bytes + length);
    } else {
        receiveBuffer_.insert(receiveBuffer_.end(), bytes, bytes + length);
        uint64_t used = 0;
        result = handleMessages(receiveBuffer_.data(), receiveBuffer_.size(), &used);
        if (result == NResultOK)
            receiveBuffer_.erase(receiveBuffer_.begin(),
                                 receiveBuffer_.begin() + static_cast<ptrdiff_t>(used));
    }
    if (result != NResultOK) reportFailure(result);
    return result;
}

NResult QDPClientModule::handleMessages(const uint8_t* bytes, uint64_t length, uint64_t* used) {
    NByteReader reader{bytes, length, 0};
    while (reader.remaining() > 0) {
        uint64_t start = reader.position;
        int64_t messageLength = 0;
        NResult r = reader.readVarint(&messageLength);
        if (r == NResultInsufficientData) {
            reader.position = start;
            break;
        }
        if (r != NResultOK) return r;
        if (messageLength < 0 || static_cast<uint64_t>(messageLength) > kQDPChannelMaxMessageLength)
            return NResultQDPMalformed;
        if (reader.remaining() < static_cast<uint64_t>(messageLength)) {
            reader.position = start;
            break;
        }
        r = handleMessage(reader.bytes + reader.position, static_cast<uint64_t>(messageLength));
        if (r != NResultOK && r.code() < 0) return r;
        reader.position += static_cast<uint64_t>(messageLength);
    }
    *used = reader.position;
    return NResultOK;
}

void QDPClientModule::reportFailure(NResult status) {
    failed_ = true;
    receiveBuffer_.clear();
    nlog("QDPClientModule", this, kNLogLevelDebug, "channel %lld: decoding message fail (%d)",
         static_cast<long long>(channelId_), status.code());
    errorCallbacks.perform(this, status.code(), NString::stringWithUTF8String(kQDPChannelDecodeFailureText));
}
