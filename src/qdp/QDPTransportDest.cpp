#include "qdp/QDPTransportDest.h"

#include <cstring>
#include <vector>

#include "foundation/core/NLog.h"
#include "foundation/io/NDestStreamingBuffer.h"
#include "foundation/io/NWriteByteBuffer.h"
#include "net/NSocket.h"
#include "qdp/QDPMultichannelWriter.h"
#include "qdp/QDPWire.h"

namespace {
const char* const kQDPTransportDestTag = "QDPTransportDest";
}  // namespace

// ---- QDPProxyRateInfo ----

void* QDPProxyRateInfo::cast(const char* token) {
    N_CAST_AS(QDPProxyRateInfo)
    N_CAST_AS(MNetworkRateInfo)
    return NObject::cast(token);
}

NNetworkRateInfo QDPProxyRateInfo::rateInfo() {
    NLockGuard guard(lock_);
    return info_;
}

void QDPProxyRateInfo::setValues(int64_t roundTripTime, int64_t rate, int64_t bufferedBytes, int64_t time) {
    NLockGuard guard(lock_);
    info_ = NNetworkRateInfo{roundTripTime, rate, bufferedBytes, time};
}

// ---- QDPTransportDest ----

QDPTransportDest::QDPTransportDest(QDPClock* clock)
    : clock_(clock ? NRef<QDPClock>(clock) : QDPClock::systemClock()) {}

QDPTransportDest::~QDPTransportDest() {
    if (writer_) writer_->cancel();
}

void* QDPTransportDest::cast(const char* token) {
    N_CAST_AS(QDPTransportDest)
    N_CAST_AS(MCancellable)
    return NObject::cast(token);
}

void QDPTransportDest::dropControlStream() {
    if (NDestStreamingBuffer* buffer = ncast<NDestStreamingBuffer>(controlStream_.get())) {
        (void)buffer->flush();                  // a failure shows on the reading side
        (void)buffer->setDestination(nullptr);  // what it could not write is dropped with it
        buffer->cancel();
    }
    controlStream_ = nullptr;
}

void QDPTransportDest::replaceOutputStream(NOutputStream* stream, bool withProxyRateInfo) {
    NLockGuard guard(lock_);
    nlog(kQDPTransportDestTag, this, kNLogLevelDebug, "replacing output stream");
    rawStream_ = NRef<NOutputStream>(stream);
    rateInfo_ = nullptr;
    multichannel_ = nullptr;
    dropControlStream();
    if (MStreamSocketInfo* info = ncast<MStreamSocketInfo>(stream)) {
        NRef<NSocket> socket = info->socket();
        if (MMultichannelDest* dest = ncast<MMultichannelDest>(socket.get())) {
            multichannel_ = NRef<MMultichannelDest>(dest);
            multichannelStarted_ = true;
        }
        if (MNetworkRateInfo* rate = ncast<MNetworkRateInfo>(socket.get()))
            rateInfo_ = NRef<MNetworkRateInfo>(rate);
    }
    if (withProxyRateInfo) rateInfo_ = NRef<MNetworkRateInfo>(nnew<QDPProxyRateInfo>().get());
    if (multichannel_)
        controlStream_ = multichannel_->streamForChannel(kQDPControlChannel);
    else if (stream)
        controlStream_ = NDestStreamingBuffer::bufferWithDestination(stream, kControlBufferSize);
}

void QDPTransportDest::writerFailed(QDPTransportDest* self, int32_t status) {
    NSelectorList<int32_t> listeners;
    {
        NLockGuard guard(self->lock_);
        nlog(kQDPTransportDestTag, self, kNLogLevelDebug, "mcwriter fail %d", status);
        if (self->cancelled_) return;
        listeners = self->errorListeners_;
    }
    listeners.perform(status);
}

NResult QDPTransportDest::startMultichannel() {
    NLockGuard guard(lock_);
    multichannelStarted_ = true;
    if (multichannel_ || writer_) return NResultOK;
    if (!rawStream_) return NResultNotReady;
    nlog(kQDPTransportDestTag, this, kNLogLevelDebug,
         "socket does not support direct multichannel, let's create ours");
    dropControlStream();
    writer_ = nnew<QDPMultichannelWriter>(rawStream_.get(), clock_.get());
    // Not retaining: the destination outlives its writer's thread (it cancels the writer first).
    writer_->addErrorListener(
        NSelectorBase::selectorWithFunction(this, &QDPTransportDest::writerFailed).get());
    controlStream_ = writer_->streamForChannel(kQDPControlChannel);
    multichannel_ = NRef<MMultichannelDest>(writer_.get());
    return writer_->startThread();
}

void QDPTransportDest::setVarintFraming() {
    NLockGuard guard(lock_);
    varintFraming_ = true;
}

bool QDPTransportDest::varintFraming() {
    NLockGuard guard(lock_);
    return varintFraming_;
}

NResult QDPTransportDest::writeControlMessage(int32_t type, const void* body, uint64_t length) {
    NRef<NOutputStream> stream;
    std::vector<uint8_t> frame;
    {
        NLockGuard guard(lock_);
        if (cancelled_) return NResultCancelled;
        if (!controlStream_) return NResultNotReady;
        NResult r = qdpAppendFramedMessage(frame, varintFraming_, type, body, length);
        if (r != NResultOK) {
            nlog(kQDPTransportDestTag, this, kNLogLevelWarn,
                 "control message %d of %lld bytes does not fit the framing", type, (long long)length);
            return r;
        }
        stream = controlStream_;
    }
    return stream->write(frame.data(), frame.size());
}

NResult QDPTransportDest::writeControlMessage(int32_t type, MQDPControlMessage* message) {
    NRef<NWriteByteBuffer> body = nnew<NWriteByteBuffer>();
    if (message) {
        NResult r = message->encodeBody(body.get());
        if (r != NResultOK) return r;
    }
    return writeControlMessage(type, body->bytes(), body->length());
}

NResult QDPTransportDest::writeControlPacket(uint8_t type, const void* payload, uint64_t length) {
    std::vector<uint8_t> packet;
    qdpAppendPacket(packet, type, kQDPControlChannel, 0, payload, length);
    NRef<QDPMultichannelWriter> writer;
    {
        NLockGuard guard(lock_);
        if (cancelled_) return NResultCancelled;
        writer = writer_;
    }
    if (!writer) {
        nlog(kQDPTransportDestTag, this, kNLogLevelDebug, "no own writer, control packet %d not sent",
             int32_t(type));
        return NResultNotReady;
    }
    return writer->appendRaw(packet.data(), packet.size());
}

NResult QDPTransportDest::sendAck(int64_t now, int64_t totalReceived, int64_t lastDataTime) {
    std::vector<uint8_t> payload;
    qdpAppendUInt32LE(payload, uint32_t(totalReceived));
    qdpAppendUInt32LE(payload, uint32_t(lastDataTime));
    qdpAppendUInt32LE(payload, uint32_t(now));
    return writeControlPacket(kQDPPacketAck, payload.data(), payload.size());
}

NResult QDPTransportDest::sendAckRequest(int64_t intervalMicroseconds) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, intervalMicroseconds);
    NRef<QDPMultichannelWriter> own = writer();
    if (own) own->setAcking(intervalMicroseconds > 0);
    return writeControlPacket(kQDPPacketAckRequest, payload.data(), payload.size());
}

NResult QDPTransportDest::sendValue3(int64_t value) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, value);
    return writeControlPacket(kQDPPacketValue3, payload.data(), payload.size());
}

NResult QDPTransportDest::sendValue6(uint32_t value) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, int64_t(value));
    return writeControlPacket(kQDPPacketValue6, payload.data(), payload.size());
}

NResult QDPTransportDest::sendValueAndByte7(int64_t value, uint8_t byte) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, value);
    payload.push_back(byte);
    return writeControlPacket(kQDPPacketValueAndByte7, payload.data(), payload.size());
}

NResult QDPTransportDest::sendEmpty8() {
    return writeControlPacket(kQDPPacketEmpty8, nullptr, 0);
}

NResult QDPTransportDest::sendFlagAndText9(bool flag, const char* utf8Text) {
    std::vector<uint8_t> payload{uint8_t(flag ? 1 : 0)};
    if (utf8Text) {
        uint64_t length = std::strlen(utf8Text);
        qdpAppendVarint(payload, int64_t(length));
        payload.insert(payload.end(), utf8Text, utf8Text + length);
    }
    return writeControlPacket(kQDPPacketFlagAndText9, payload.data(), payload.size());
}

NResult QDPTransportDest::sendCurtainModeQuery() {
    return writeControlPacket(kQDPPacketCurtainModeQuery, nullptr, 0);
}

NResult QDPTransportDest::sendTwoValues13(uint64_t first, uint64_t second) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, int64_t(first));
    qdpAppendVarint(payload, int64_t(second));
    return writeControlPacket(kQDPPacketTwoValues13, payload.data(), payload.size());
}

void QDPTransportDest::didReceiveAck(const uint8_t* ack) {
    NLockGuard guard(lock_);
    if (writer_) writer_->processAck(ack);
}

void QDPTransportDest::setProxyRateInfo(int64_t roundTripTime, int64_t rate, int64_t bufferedBytes) {
    NLockGuard guard(lock_);
    if (QDPProxyRateInfo* info = ncast<QDPProxyRateInfo>(rateInfo_.get()))
        info->setValues(roundTripTime, rate, bufferedBytes, clock_->now());
}

NRef<MMultichannelDest> QDPTransportDest::multichannel() {
    NLockGuard guard(lock_);
    return multichannel_;
}

NRef<MNetworkRateInfo> QDPTransportDest::networkRateInfo() {
    NLockGuard guard(lock_);
    if (rateInfo_) return rateInfo_;
    if (writer_) return NRef<MNetworkRateInfo>(writer_.get());
    return nullptr;
}

NRef<QDPMultichannelWriter> QDPTransportDest::writer() {
    NLockGuard guard(lock_);
    return writer_;
}

void QDPTransportDest::cancel() {
    NRef<QDPMultichannelWriter> writer;
    NRef<NOutputStream> control;
    {
        NLockGuard guard(lock_);
        if (cancelled_) return;
        cancelled_ = true;
        writer = writer_;
        control = controlStream_;
    }
    if (writer) writer->cancel();
    if (control) control->cancel();
}

void QDPTransportDest::addErrorListener(ErrorSelector* selector) {
    NLockGuard guard(lock_);
    errorListeners_.addSelector(selector);
}
