#include "peerlink/QDHyperNATPunch.h"

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDHyperNATPunchTag[] = "QDHyperNATPunch";
constexpr uint8_t kQDHyperNATPunchDatagram = 0x31;  // "1"

}  // namespace

NRef<QDHyperNATPunch> QDHyperNATPunch::punchWithTarget(NSocketAddress* targetAddress, uint64_t firstPort,
                                                       uint64_t portCount, NSocket* socket, int32_t ttl,
                                                       NRunLoop* runLoop) {
    if (!targetAddress || !socket || !runLoop) return nullptr;
    return NRef<QDHyperNATPunch>::adoptNew(
        new QDHyperNATPunch(targetAddress, firstPort, portCount, socket, ttl, runLoop));
}

QDHyperNATPunch::QDHyperNATPunch(NSocketAddress* targetAddress, uint64_t firstPort, uint64_t portCount,
                                 NSocket* socket, int32_t ttl, NRunLoop* runLoop)
    : targetAddress_(targetAddress),
      targetEndpoint_(NSocketEndpoint::endpointWithAddress(targetAddress, 0)),
      firstPort_(firstPort),
      portCount_(portCount),
      socket_(socket),
      ttl_(ttl),
      nextPort_(firstPort),
      runLoop_(runLoop) {}

QDHyperNATPunch::~QDHyperNATPunch() {
    if (datagramStream_) datagramStream_->stopWriting();
}

void* QDHyperNATPunch::cast(const char* token) {
    N_CAST_AS(QDHyperNATPunch)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDHyperPunch)
    return nullptr;
}

void QDHyperNATPunch::start() {
    if (stopped_ || ended_) return;
    nlog(kQDHyperNATPunchTag, this, kNLogLevelDebug, "starting local NAT punch");
    if (datagramStream_) datagramStream_->stopWriting();
    datagramStream_ = NIOUDPStream::streamWithSocket(socket_.get(), runLoop_.get());
    sendStep_ = NSelectorBase::selectorWithMethod(this, &QDHyperNATPunch::queuedSent);
    sendStep();
}

void QDHyperNATPunch::queuedSent(NRef<NIOUDPStream>, int32_t status) {
    if (stopped_ || ended_) return;
    if (status != NResultOK) {
        nlog(kQDHyperNATPunchTag, this, kNLogLevelDebug, "err %d, terminating", status);
        ended_ = true;
        report();
        return;
    }
    sendStep();
}

void QDHyperNATPunch::sendStep() {
    if (!datagramStream_ || !targetEndpoint_) return;
    const uint64_t end = firstPort_ + portCount_;
    while (nextPort_ < end) {
        if (stopped_) return;
        if (socket_->setTTL(ttl_) != NResultOK)
            nlog(kQDHyperNATPunchTag, this, kNLogLevelDebug, "Failed to set UDP TTL to %d", ttl_);
        targetEndpoint_->setPort(int32_t(nextPort_));
        // The stream sends a copy of the endpoint's state now or keeps its own for a queued datagram.
        NRef<NSocketEndpoint> port =
            NSocketEndpoint::endpointWithAddress(targetAddress_.get(), int32_t(nextPort_));
        const NResult status =
            datagramStream_->writeDatagram(&kQDHyperNATPunchDatagram, 1, port.get(), sendStep_.get());
        nextPort_ += 1;
        if (status == NResultSocketInProgress) return;  // resumes when the queued datagram went out
        if (status != NResultOK) {
            nlog(kQDHyperNATPunchTag, this, kNLogLevelDebug, "err %d, terminating", status.code());
            ended_ = true;
            report();
            return;
        }
    }
    nlog(kQDHyperNATPunchTag, this, kNLogLevelDebug, "finished local NAT punch");
    finishedRange_ = true;
    ended_ = true;
    report();
}

void QDHyperNATPunch::report() {
    FinishedList finished(finished_);
    finished.perform(NRef<MQDHyperPunch>(this));
}

void QDHyperNATPunch::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (datagramStream_) datagramStream_->stopWriting();
}
