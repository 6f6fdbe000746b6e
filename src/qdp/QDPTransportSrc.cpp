#include "qdp/QDPTransportSrc.h"

#include <cstring>

#include <algorithm>

#include "foundation/core/NLog.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/thread/NThread.h"
#include "net/MMultichannel.h"
#include "net/NSocket.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPUnlocked.h"
#include "qdp/QDPWire.h"

namespace {

const char* const kQDPTransportSrcTag = "QDPTransportSrc";
constexpr int64_t kPauseStep = 10000;  // microseconds between looks while paused
constexpr double kReaderThreadTimeout = 60.0;
constexpr uint64_t kLegacyHeaderLength = 4;

bool isNothingYet(NResult r) {
    return r == NResultSocketEmpty || r == NResultTimeout;
}

}  // namespace

void* QDPTransportChannelInfo::cast(const char* token) {
    N_CAST_AS(QDPTransportChannelInfo)
    return NObject::cast(token);
}

QDPTransportSrc::QDPTransportSrc(QDPTransportDest* destination, NMutex* lock, NCondition* wake,
                                 QDPClock* clock)
    : lock_(lock ? NRef<NMutex>(lock) : nnew<NMutex>()),
      wake_(wake ? NRef<NCondition>(wake) : nnew<NCondition>()),
      clock_(clock ? NRef<QDPClock>(clock) : QDPClock::systemClock()),
      destination_(destination) {}

QDPTransportSrc::~QDPTransportSrc() {
    // The reader thread holds a reference while it runs, so it is over or this is its last act.
    if (readerThread_ && NThread::currentThreadNoRetain() != readerThread_.get()) readerThread_->join();
}

void* QDPTransportSrc::cast(const char* token) {
    N_CAST_AS(QDPTransportSrc)
    N_CAST_AS(MCancellable)
    return NObject::cast(token);
}

void QDPTransportSrc::replaceStreams(NInputStream* input) {
    NLockGuard guard(lock());
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "replacing transport streams");
    input_ = NRef<NInputStream>(input);
    multichannelSource_ = nullptr;
    if (MStreamSocketInfo* info = ncast<MStreamSocketInfo>(input)) {
        NRef<NSocket> socket = info->socket();
        if (MMultichannelSource* source = ncast<MMultichannelSource>(socket.get()))
            multichannelSource_ = NRef<MMultichannelSource>(source);
    }
}

void QDPTransportSrc::setVarintFraming() {
    NLockGuard guard(lock());
    varintFraming_ = true;
}

void QDPTransportSrc::setPacketMode() {
    NLockGuard guard(lock());
    packetMode_ = true;
}

bool QDPTransportSrc::packetMode() {
    NLockGuard guard(lock());
    return packetMode_;
}

NResult QDPTransportSrc::readOnce(double timeoutSeconds) {
    NLockGuard guard(lock());
    if (isFinished()) return NResultCancelled;
    if (!input_) return NResultNotReady;
    if (ended_) {
        // The recording ended: nothing more is read (the trailer follows); wait for the owner.
        (void)wake_->waitWithTimeout(lock(), timeoutSeconds);  // any wake-up will do
        return isFinished() ? NResultCancelled : NResultOK;
    }
    return packetMode_ ? readPackets(timeoutSeconds) : readFramed(timeoutSeconds);
}

// ---- the reader thread ----

NResult QDPTransportSrc::startReaderThread() {
    NLockGuard guard(lock());
    if (readerThread_) return NResultOK;
    NRef<NVoidSelector> body = NSelectorBase::selectorWithFunction(this, &QDPTransportSrc::readerMain);
    readerThread_ = NThread::threadWithSelector(body.get(), "QDPTransportSrc", false);
    if (!readerThread_) return NResultFail;
    retain();  // the thread's reference
    readerThread_->start();
    return NResultOK;
}

void QDPTransportSrc::readerMain(QDPTransportSrc* self) {
    NRef<QDPTransportSrc> held(self);
    self->release();  // startReaderThread's reference, now held here
    self->readerLoop();
}

// Reads without holding the lock between steps, so that each step's blocking calls leave it.
void QDPTransportSrc::readerLoop() {
    while (!isFinished()) {
        if (isPaused()) {
            NLockGuard guard(lock());
            (void)waitUnlocked(kPauseStep);  // paused: look again every step
            continue;
        }
        NResult r = readOnce(kReaderThreadTimeout);
        if (r.failed() && !isFinished()) {
            NSelectorList<int32_t> listeners;
            {
                NLockGuard guard(lock());
                listeners = readFailureListeners;
            }
            listeners.perform(r.code());
            break;
        }
    }
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "thread finished");
}

// ---- states ----

void QDPTransportSrc::pause() {
    NLockGuard guard(lock());
    if (state_ != kStateRunning) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "transport in %d state, not pausing", state_);
        return;
    }
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "pausing");
    state_ = kStatePaused;
    freezePlayClock();
}

void QDPTransportSrc::resume() {
    NLockGuard guard(lock());
    if (state_ != kStatePaused || ended_) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "transport in %d state, not resuming", state_);
        return;
    }
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "resuming");
    state_ = kStateRunning;
    releasePlayClock();
    wake_->signal();
}

bool QDPTransportSrc::isPaused() {
    NLockGuard guard(lock());
    return state_ == kStatePaused;
}

bool QDPTransportSrc::isFinished() {
    NLockGuard guard(lock());
    return state_ == kStateDropped || state_ == kStateCancelled;
}

bool QDPTransportSrc::isEnded() {
    NLockGuard guard(lock());
    return ended_;
}

int32_t QDPTransportSrc::state() {
    NLockGuard guard(lock());
    return state_;
}

void QDPTransportSrc::cancel() {
    NRef<NInputStream> input;
    NRef<NThread> thread;
    {
        NLockGuard guard(lock());
        if (state_ == kStateCancelled) return;
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "cancelling");
        input = input_;
        thread = readerThread_;
        state_ = kStateCancelled;
        handlers_.clear();
    }
    if (input) input->cancel();
    if (thread) thread->cancel();
    wake_->signal();
    if (thread && NThread::currentThreadNoRetain() != thread.get()) thread->join();
}

void QDPTransportSrc::dropStream() {
    {
        NLockGuard guard(lock());
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "drop stream");
        state_ = kStateDropped;
        input_ = nullptr;
        multichannelSource_ = nullptr;
    }
    wake_->signal();
}

// ---- handler records ----

void QDPTransportSrc::addChannelHandler(int64_t channel, MQDPTransportCallback* handler, NData* descriptor) {
    NLockGuard guard(lock());
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "add handler for channel %d", int32_t(channel));
    handlers_.push_back(nnew<QDPTransportChannelInfo>(channel, handler, descriptor));
}

void QDPTransportSrc::removeChannelHandler(int64_t channel) {
    NLockGuard guard(lock());
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&](auto& info) { return info->channel() == channel; });
    if (it != handlers_.end()) handlers_.erase(it);
}

void QDPTransportSrc::removeHandler(MQDPTransportCallback* handler) {
    NLockGuard guard(lock());
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&](auto& info) { return info->handler() == handler; });
    if (it == handlers_.end()) return;
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "remove handler for channel %d",
         int32_t((*it)->channel()));
    handlers_.erase(it);
}

NRef<QDPTransportChannelInfo> QDPTransportSrc::channelInfoForId(int64_t channel) {
    NLockGuard guard(lock());
    for (auto& info : handlers_)
        if (info->channel() == channel) return info;
    return nullptr;
}

int64_t QDPTransportSrc::takeNextChannelId() {
    NLockGuard guard(lock());
    return nextChannelId_++;
}

bool QDPTransportSrc::ackRequested() {
    NLockGuard guard(lock());
    return ackRequested_;
}

int64_t QDPTransportSrc::ackInterval() {
    NLockGuard guard(lock());
    return ackInterval_;
}

int64_t QDPTransportSrc::totalReceived() {
    NLockGuard guard(lock());
    return totalReceived_;
}

// ---- waiting with the lock left ----

NResult QDPTransportSrc::waitUnlocked(int64_t microseconds) {
    return wake_->waitWithTimeout(lock(), double(microseconds) / kQDPMicrosecondsPerSecond);
}

NResult QDPTransportSrc::pollUnlocked(double seconds) {
    NRef<NInputStream> input = input_;
    QDPUnlocked unlocked(lock());
    return input->pollReadWithTimeout(seconds);
}

NResult QDPTransportSrc::readUnlocked(void* buffer, uint64_t capacity, uint64_t* count) {
    NRef<NInputStream> input = input_;
    QDPUnlocked unlocked(lock());
    return input->read(buffer, capacity, count);
}

void QDPTransportSrc::waitWhilePaused() {
    while (state_ == kStatePaused && !ended_) (void)waitUnlocked(kPauseStep);  // the state is looked at again
}

// ---- framed mode ----

// How many more bytes the message in framedBuffer_ needs (0: it is complete).
NResult QDPTransportSrc::framedNeed(uint64_t* need, bool* lengthKnown) {
    const uint8_t* bytes = framedBuffer_.data();
    uint64_t have = framedBuffer_.size();
    *lengthKnown = true;
    if (varintFraming_) {
        NByteReader reader{bytes, have, 0};
        int64_t frame = 0;
        NResult r = reader.readVarint(&frame);
        if (r == NResultInsufficientData && have < kQDPVarintMaxBytes) {
            // One byte at a time until the length is known, so nothing past the message is read.
            *lengthKnown = false;
            *need = 1;
            return NResultOK;
        }
        if (r != NResultOK) {
            nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "bad varint");
            return NResultFail;
        }
    }
    QDPFramedMessage message;
    NResult r = qdpDecodeFramedMessage(bytes, have, varintFraming_, &message);
    if (r == NResultOK) {
        *need = 0;
        return NResultOK;
    }
    if (r != NResultInsufficientData) return r;
    if (!varintFraming_) {
        *lengthKnown = have >= kLegacyHeaderLength;
        *need = *lengthKnown ? message.totalLength - have : kLegacyHeaderLength - have;
        return NResultOK;
    }
    NByteReader reader{bytes, have, 0};
    int64_t frame = 0;
    (void)reader.readVarint(&frame);  // read above
    *need = reader.position + uint64_t(frame) - have;
    return NResultOK;
}

NResult QDPTransportSrc::dispatchFramed() {
    QDPFramedMessage message;
    NResult r = qdpDecodeFramedMessage(framedBuffer_.data(), framedBuffer_.size(), varintFraming_, &message);
    if (r != NResultOK) return r;
    NRef<NData> body = NData::dataWithBytes(framedBuffer_.data() + message.bodyOffset, message.bodyLength);
    framedBuffer_.clear();
    NSelectorList<int32_t, NRef<NData>> listeners = controlMessageListeners;
    QDPUnlocked unlocked(lock());
    listeners.perform(message.type, body);
    return NResultOK;
}

// One control message per step. Bytes read before a time-out stay for the next step, so a slow
// peer never shifts the stream.
NResult QDPTransportSrc::readFramed(double timeoutSeconds) {
    input_->setTimeout(timeoutSeconds);
    for (;;) {
        uint64_t need = 0;
        bool lengthKnown = false;
        NResult r = framedNeed(&need, &lengthKnown);
        if (r != NResultOK) {
            framedBuffer_.clear();
            return r;
        }
        if (need == 0) return dispatchFramed();
        uint64_t have = framedBuffer_.size();
        framedBuffer_.resize(have + need);
        uint64_t got = 0;
        NRef<NInputStream> input = input_;
        {
            QDPUnlocked unlocked(lock());
            r = input->readFully(framedBuffer_.data() + have, need, &got);
        }
        framedBuffer_.resize(have + got);
        if (isFinished()) return NResultCancelled;
        if (r == NResultTimeout || r == NResultSocketEmpty) {
            // 1.3 framing waits for the length to come; otherwise the caller reads again.
            if (varintFraming_ && !lengthKnown) continue;
            return NResultOK;
        }
        if (r != NResultOK) return r;
    }
}

// ---- packet mode ----

NResult QDPTransportSrc::readMultichannelUnit(double timeoutSeconds) {
    NResult r = pollUnlocked(timeoutSeconds);
    if (isFinished()) return NResultCancelled;
    if (isNothingYet(r)) return NResultOK;
    if (r != NResultOK) return r;
    readChunk_.resize(kQDPReadChunk);
    int64_t channel = 0;
    uint64_t length = 0;
    NRef<MMultichannelSource> source = multichannelSource_;
    {
        QDPUnlocked unlocked(lock());
        r = source->read(&channel, readChunk_.data(), readChunk_.size(), &length);
    }
    if (r == NResultSocketEmpty) return NResultOK;
    if (r != NResultOK) return r;
    (void)handlePacket(kQDPPacketChannelData, channel, readChunk_.data(),
                       length);  // as the wire has it: not used
    return NResultOK;
}

void QDPTransportSrc::sendAckIfDue(int64_t now) {
    if (!ackRequested_ || ackInterval_ <= 0 || now - lastAckTime_ <= ackInterval_) return;
    if (destination_)
        (void)destination_->sendAck(now, totalReceived_, lastDataTime_);  // a broken stream shows on reading
    lastAckTime_ = now;
}

NResult QDPTransportSrc::readPackets(double timeoutSeconds) {
    if (multichannelSource_) return readMultichannelUnit(timeoutSeconds);
    double timeout = timeoutSeconds;
    if (ackRequested_ && ackInterval_ > 0) {
        int64_t untilAck = std::max<int64_t>(0, ackInterval_ - (clock_->now() - lastAckTime_));
        timeout = std::min(timeout, double(untilAck) / kQDPMicrosecondsPerSecond);
    }
    NResult r = pollUnlocked(timeout);
    if (isFinished()) return NResultCancelled;
    sendAckIfDue(clock_->now());
    if (isNothingYet(r)) return NResultOK;
    if (r != NResultOK) return r;
    // The stream is read straight into the packet buffer, behind the bytes of a packet not yet
    // whole; those move to the front once the room behind them is short of a read.
    if (packetBuffer_.size() < 2 * kQDPReadChunk) packetBuffer_.resize(2 * kQDPReadChunk);
    if (packetBuffer_.size() - packetEnd_ < kQDPReadChunk && packetStart_ > 0) {
        std::memmove(packetBuffer_.data(), packetBuffer_.data() + packetStart_, packetEnd_ - packetStart_);
        packetEnd_ -= packetStart_;
        packetStart_ = 0;
    }
    if (packetEnd_ == packetBuffer_.size()) packetBuffer_.resize(2 * packetBuffer_.size());  // a long packet
    uint64_t count = 0;
    r = readUnlocked(packetBuffer_.data() + packetEnd_, packetBuffer_.size() - packetEnd_, &count);
    if (isFinished()) return NResultCancelled;
    if (isNothingYet(r)) return NResultOK;
    if (r != NResultOK) return r;
    packetEnd_ += count;
    r = parsePackets();
    return (r == NResultInsufficientData || r == NResultIncomplete) ? NResultOK : r;
}

NResult QDPTransportSrc::parsePackets() {
    NResult status = NResultOK;
    while (packetStart_ < packetEnd_ && !isFinished() && !ended_) {
        QDPPacketHeader header;
        const uint8_t* at = packetBuffer_.data() + packetStart_;
        status = qdpDecodePacketHeader(at, packetEnd_ - packetStart_, &header);
        if (status == NResultQDPMalformed) {
            nlog(kQDPTransportSrcTag, this, kNLogLevelWarn, "malformed packet header");
            packetStart_ = packetEnd_ = 0;
            return status;
        }
        if (status != NResultOK) break;
        if (header.hasTimestamp && playback_) {
            status = pace(header.timestamp);
            if (status != NResultOK) break;
        }
        // The payload stays in place while handlers run: only this thread changes the buffer.
        status = handlePacket(header.type, header.channel, at + header.headerLength, header.length);
        if (status == NResultQDPMalformed) {
            packetStart_ = packetEnd_ = 0;
            return status;
        }
        if (status.failed()) break;
        packetStart_ += header.headerLength + header.length;
        waitWhilePaused();
    }
    if (packetStart_ == packetEnd_) packetStart_ = packetEnd_ = 0;
    return status;
}

NResult QDPTransportSrc::parseControlStream() {
    uint64_t offset = 0;
    NResult status = NResultOK;
    while (offset < controlBuffer_.size() && !isFinished()) {
        QDPFramedMessage message;
        status = qdpDecodeFramedMessage(controlBuffer_.data() + offset, controlBuffer_.size() - offset,
                                        varintFraming_, &message);
        if (status == NResultQDPMalformed) {
            nlog(kQDPTransportSrcTag, this, kNLogLevelWarn,
                 "malformed control message, dropping the control stream's bytes");
            controlBuffer_.clear();
            return status;
        }
        if (status != NResultOK) break;
        NRef<NData> body =
            NData::dataWithBytes(controlBuffer_.data() + offset + message.bodyOffset, message.bodyLength);
        offset += message.totalLength;
        NSelectorList<int32_t, NRef<NData>> listeners = controlMessageListeners;
        {
            QDPUnlocked unlocked(lock());
            listeners.perform(message.type, body);
        }
        waitWhilePaused();
    }
    controlBuffer_.erase(controlBuffer_.begin(),
                         controlBuffer_.begin() + int64_t(std::min<uint64_t>(offset, controlBuffer_.size())));
    return status;
}

// ---- packets ----

NResult QDPTransportSrc::handlePacket(uint8_t type, int64_t channel, const uint8_t* payload,
                                      uint64_t length) {
    switch (type) {
        case kQDPPacketChannelData:
        case kQDPPacketRecordedChannelData:
            return handleChannelData(channel, payload, length);
        case kQDPPacketAckRequest:
            return handleAckRequest(payload, length);
        case kQDPPacketAck:
            return handleAck(payload, length);
        case kQDPPacketProxyRateReport:
            return handleProxyRate(payload, length);
        case kQDPPacketValue3:
        case kQDPPacketValue6:
        case kQDPPacketValueAndByte7:
        case kQDPPacketTwoValues13:
            return handleValues(type, payload, length);
        case kQDPPacketValueAndPlist5:
            return handleValueAndPlist(payload, length);
        case kQDPPacketEmpty8:
            type8Listeners.perform();
            return NResultOK;
        case kQDPPacketFlagAndText9:
            return handleFlagAndText(payload, length);
        case kQDPPacketFlagsAndValue10:
            return handleFlagsAndValue(payload, length);
        case kQDPPacketCurtainModeQuery:
            nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "query curtain mode status");
            curtainModeQueryListeners.perform();
            return NResultOK;
        case kQDPPacketPeerInfo:
            return handlePeerInfo(payload, length);
        case QDPC_RecordedChannelOpen:
            return handleRecordedOpen(payload, length);
        case QDPC_RecordedChannelClose:
            return handleRecordedClose(payload, length);
        case kQDPPacketRecordedReconnect:
            recordedReconnectListeners.perform();
            return NResultOK;
        case kQDPPacketRecordedEnd:
            handleRecordedEnd();
            return NResultOK;
        default:
            nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "unknown qdpc packet type %d, ignoring",
                 int32_t(type));
            return NResultOK;
    }
}

NResult QDPTransportSrc::handleChannelData(int64_t channel, const uint8_t* payload, uint64_t length) {
    totalReceived_ += int64_t(length);
    lastDataTime_ = clock_->now();
    if (channel == 0) {
        controlBuffer_.insert(controlBuffer_.end(), payload, payload + length);
        NResult r = parseControlStream();
        return (r == NResultInsufficientData || r == NResultIncomplete) ? NResultOK : r;
    }
    NRef<QDPTransportChannelInfo> info = channelInfoForId(channel);
    if (!info) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "ignoring channel data on unknown channel %d",
             int32_t(channel));
        return NResultOK;
    }
    NRef<MQDPTransportCallback> handler(info->handler());
    QDPUnlocked unlocked(lock());
    (void)handler->didReceiveChannelData(channel, payload,
                                         length);  // the channel client deals with its own failures
    return NResultOK;
}

NResult QDPTransportSrc::handleAckRequest(const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    int64_t interval = 0;
    if (reader.readVarint(&interval) != NResultOK) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "bad ack request");
        return NResultQDPMalformed;
    }
    // -1 switches acks off; so does any other value without a positive interval.
    if (interval <= 0) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "ack request - no acking");
        ackRequested_ = false;
        ackInterval_ = 0;
        return NResultOK;
    }
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "ack request - every %d ms",
         int32_t(interval / kQDPMicrosecondsPerMillisecond));
    ackRequested_ = true;
    ackInterval_ = interval;
    return NResultOK;
}

NResult QDPTransportSrc::handleAck(const uint8_t* payload, uint64_t length) {
    if (length < kQDPAckPayloadLength || !destination_) return NResultOK;  // a short ack says nothing
    destination_->didReceiveAck(payload);
    return NResultOK;
}

NResult QDPTransportSrc::handleProxyRate(const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    int64_t roundTripTime = 0, rate = 0, buffered = 0;
    if (reader.readVarint(&roundTripTime) != NResultOK || reader.readVarint(&rate) != NResultOK ||
        reader.readVarint(&buffered) != NResultOK)
        return NResultQDPMalformed;
    if (destination_) destination_->setProxyRateInfo(roundTripTime, rate, buffered);
    return NResultOK;
}

NResult QDPTransportSrc::handleValues(uint8_t type, const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    int64_t value = 0;
    if (reader.readVarint(&value) != NResultOK) return NResultQDPMalformed;
    if (type == kQDPPacketValue3) {
        type3Listeners.perform(value);
    } else if (type == kQDPPacketValue6) {
        if (value < 0 || value > int64_t(UINT32_MAX)) return NResultQDPMalformed;
        type6Listeners.perform(uint32_t(value));
    } else if (type == kQDPPacketValueAndByte7) {
        uint8_t byte = 0;
        if (reader.readUInt8(&byte) != NResultOK) return NResultQDPMalformed;
        type7Listeners.perform(value, byte);
    } else {
        int64_t second = 0;
        if (reader.readVarint(&second) != NResultOK || value < 0 || second < 0) return NResultQDPMalformed;
        type13Listeners.perform(uint64_t(value), uint64_t(second));
    }
    return NResultOK;
}

NResult QDPTransportSrc::handleValueAndPlist(const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    uint32_t value = 0;
    uint64_t plistLength = 0;
    if (reader.readUInt32(&value) != NResultOK || reader.readUInt64(&plistLength) != NResultOK ||
        plistLength > reader.remaining())
        return NResultQDPMalformed;
    NRef<NObject> plist = NPropertyList::propertyListWithBytes(payload + reader.position, plistLength);
    NRef<NDictionary> dictionary(ncast<NDictionary>(plist.get()));
    type5Listeners.perform(value, dictionary);
    return NResultOK;
}

NResult QDPTransportSrc::handleFlagAndText(const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    uint8_t flag = 0;
    if (reader.readUInt8(&flag) != NResultOK) return NResultQDPMalformed;
    NRef<NString> text;
    if (reader.remaining() > 0) {
        uint64_t textLength = 0;
        if (reader.readUInt64(&textLength) != NResultOK || textLength > reader.remaining())
            return NResultQDPMalformed;
        text = NString::stringWithBytes(payload + reader.position, textLength, NStringEncodingUTF8);
    }
    type9Listeners.perform(flag != 0, text);
    return NResultOK;
}

NResult QDPTransportSrc::handleFlagsAndValue(const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    uint8_t first = 0, second = 0;
    uint32_t value = 0;
    if (reader.readUInt8(&first) != NResultOK || reader.readUInt8(&second) != NResultOK)
        return NResultQDPMalformed;
    if (reader.remaining() > 0 && reader.readUInt32(&value) != NResultOK) return NResultQDPMalformed;
    type10Listeners.perform(first != 0, second != 0, value);
    return NResultOK;
}

NResult QDPTransportSrc::handlePeerInfo(const uint8_t* payload, uint64_t length) {
    NRef<NObject> plist = NPropertyList::propertyListWithBytes(payload, length);
    NRef<NDictionary> dictionary(ncast<NDictionary>(plist.get()));
    if (!dictionary) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "Bad peer info");
        return NResultOK;
    }
    nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "Got peer info");
    NSelectorList<NRef<NDictionary>> listeners = peerInfoListeners;
    QDPUnlocked unlocked(lock());
    listeners.perform(dictionary);
    return NResultOK;
}

NResult QDPTransportSrc::handleRecordedOpen(const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    int64_t channel = 0;
    uint64_t descriptorLength = 0;
    if (reader.readVarint(&channel) != NResultOK || channel < 0 ||
        reader.readUInt64(&descriptorLength) != NResultOK || descriptorLength > reader.remaining()) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "failed to parse QDPC_RecordedChannelOpen");
        return NResultQDPMalformed;
    }
    recordedChannelOpenListeners.perform(channel,
                                         NData::dataWithBytes(payload + reader.position, descriptorLength));
    return NResultOK;
}

NResult QDPTransportSrc::handleRecordedClose(const uint8_t* payload, uint64_t length) {
    NByteReader reader{payload, length, 0};
    int64_t channel = 0;
    if (reader.readVarint(&channel) != NResultOK || channel < 0) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "failed to parse QDPC_RecordedChannelClose");
        return NResultQDPMalformed;
    }
    recordedChannelCloseListeners.perform(channel);
    return NResultOK;
}

void QDPTransportSrc::handleRecordedEnd() {
    ended_ = true;
    pause();
    recordedEndListeners.perform();
}

// ---- the play clock ----

int64_t QDPTransportSrc::playClockLocked() {
    if (clockPaused_) return frozenClock_;
    if (!clockStarted_) return clockOffset_;
    return (clock_->now() - clockStart_) * rateNumerator_ / rateDenominator_ + clockOffset_;
}

int64_t QDPTransportSrc::playClock() {
    NLockGuard guard(lock());
    return playClockLocked();
}

void QDPTransportSrc::freezePlayClock() {
    if (clockPaused_) return;
    frozenClock_ = playClockLocked();
    clockPaused_ = true;
}

void QDPTransportSrc::releasePlayClock() {
    if (!clockPaused_) return;
    clockOffset_ = frozenClock_;
    clockStart_ = clock_->now();
    clockPaused_ = false;
}

NResult QDPTransportSrc::setPlaybackRate(int32_t numerator, int32_t denominator) {
    NLockGuard guard(lock());
    if (numerator <= 0 || denominator <= 0) return NResultInvalidArguments;
    int64_t now = clock_->now();
    if (clockStarted_ && !clockPaused_)
        clockOffset_ += rateNumerator_ * (now - clockStart_) / rateDenominator_;
    clockStart_ = now;
    rateNumerator_ = numerator;
    rateDenominator_ = denominator;
    wake_->signal();
    return NResultOK;
}

// Holds a timestamped packet until the play clock reaches it.
NResult QDPTransportSrc::pace(int64_t timestamp) {
    constexpr int64_t kMinimumWait = kQDPMicrosecondsPerMillisecond;  // waits are whole milliseconds
    lastPacketTimestamp_ = timestamp;
    if (!clockStarted_) {
        clockOffset_ = timestamp;
        clockStart_ = clock_->now();
        clockStarted_ = true;
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "play reset ts %f clock %f",
             double(timestamp) / kQDPMicrosecondsPerSecond,
             double(playClockLocked()) / kQDPMicrosecondsPerSecond);
    }
    for (;;) {
        if (state_ == kStatePaused && !ended_) {
            // Paused while the packet waits for its time: it waits on past the pause (the play clock
            // stands meanwhile) instead of going out at once, ahead of its time, into a paused
            // playback.
            waitWhilePaused();
            continue;
        }
        if (state_ != kStateRunning) break;
        int64_t ahead = timestamp - playClockLocked();
        if (ahead < 1) break;
        int64_t wait = std::min<int64_t>(kPlayStepLimit, ahead * rateDenominator_ / rateNumerator_);
        (void)clock_->wait(wake_->event(), lock(), std::max(wait, kMinimumWait));  // the clock is read again
        pacingListeners.perform();
    }
    if (isFinished()) return NResultCancelled;
    if (!clockPaused_ && playClockLocked() - timestamp > kPlayResyncLimit) {
        clockOffset_ = timestamp;
        clockStart_ = clock_->now();
    }
    return NResultOK;
}

// ---- playback ----

NResult QDPTransportSrc::readPlaybackTrailer(NInputStream* stream, NRef<NDictionary>* dictionary) {
    constexpr int64_t kTrailerVersion = 2;
    constexpr int64_t kTrailerLengthBytes = 4;
    MStreamSeeking* seeking = ncast<MStreamSeeking>(stream);
    if (!seeking) return NResultFail;
    int64_t first = seeking->position();
    int64_t size = seeking->length();
    NResult r = seeking->seek(size - kTrailerLengthBytes);
    if (r != NResultOK) return r;
    if (seeking->position() < 0 || size < kTrailerLengthBytes) return NResultFail;
    uint8_t lengthBytes[kTrailerLengthBytes];
    r = stream->readFully(lengthBytes, sizeof(lengthBytes));
    if (r != NResultOK) return r;
    uint32_t trailerLength = qdpReadUInt32LE(lengthBytes);
    if (int64_t(trailerLength) > size - kTrailerLengthBytes - first) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "bad header");
        return NResultFail;
    }
    r = seeking->seek(size - kTrailerLengthBytes - int64_t(trailerLength));
    if (r != NResultOK) return r;
    std::vector<uint8_t> trailer(trailerLength);
    r = stream->readFully(trailer.data(), trailer.size());
    if (r != NResultOK) return r;
    NByteReader reader{trailer.data(), trailer.size(), 0};
    int64_t version = 0;
    if (reader.readVarint(&version) != NResultOK) return NResultFail;
    if (version != kTrailerVersion) return NResultQDPIncompatibleVersion;
    NRef<NObject> plist =
        NPropertyList::propertyListWithBytes(trailer.data() + reader.position, reader.remaining());
    *dictionary = NRef<NDictionary>(ncast<NDictionary>(plist.get()));
    if (!*dictionary) return NResultFail;
    return seeking->seek(first);
}

NResult QDPTransportSrc::openPlayback(NInputStream* stream, int32_t version[3],
                                      NRef<NDictionary>* dictionary) {
    constexpr size_t kHeaderLength = 15;
    NLockGuard guard(lock());
    char header[kHeaderLength + 1] = {};
    NResult r = stream->readFully(header, kHeaderLength);
    if (r == NResultOK) r = qdpParseVersionText(header, kHeaderLength, version) ? NResultOK : NResultFail;
    if (r == NResultOK) r = readPlaybackTrailer(stream, dictionary);
    if (r != NResultOK) {
        nlog(kQDPTransportSrcTag, this, kNLogLevelDebug, "bad playback info");
        return NResultQDPRecordingCorrupted;
    }
    playback_ = true;
    replaceStreams(stream);
    packetMode_ = true;
    return NResultOK;
}
