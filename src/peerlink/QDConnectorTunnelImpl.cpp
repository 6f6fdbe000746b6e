#include "peerlink/QDConnectorTunnelImpl.h"

#include <arpa/inet.h>

#include "foundation/core/NLog.h"
#include "net/NSocketStream.h"

namespace {

constexpr char kQDConnectorTunnelTag[] = "QDConnectorTunnelImpl";
constexpr char kQDConnectorTunnelListenerName[] = "QDConnectorTunnel entry listener";

}  // namespace

QDConnectorTunnelImpl::~QDConnectorTunnelImpl() {
    stop();
    nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "destroyed");
}

void* QDConnectorTunnelImpl::cast(const char* token) {
    N_CAST_AS(QDConnectorTunnelImpl)
    N_CAST_AS(QDConnectorTunnel)
    return NObject::cast(token);
}

NResult QDConnectorTunnelImpl::start(QDPClient* client, NSocketEndpoint* target) {
    NLockGuard guard(lock_);
    if (thread_ || stopped_ || !client || !target) return NResultFail;
    client_ = NRef<QDPClient>(client);
    target_ = NRef<NSocketEndpoint>(target);
    NRef<NSocketEndpoint> loopback = NSocketEndpoint::endpointWithIPv4(htonl(INADDR_LOOPBACK), 0);
    listener_ = NSocket::tcpSocketBoundToEndpoint(loopback.get());
    if (!listener_) return NResultFail;
    entryAddress_ = listener_->localEndpoint();
    if (!entryAddress_ || listener_->listen(1).failed()) {
        listener_->close();
        listener_ = nullptr;
        return NResultFail;
    }
    nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "entry addr %N", entryAddress_->description().get());
    NRef<NVoidSelector> body = NSelectorBase::selectorWithMethod(this, &QDConnectorTunnelImpl::run);
    thread_ = NThread::threadWithSelector(body.get(), "QDConnectorTunnelImpl", true);
    if (!thread_) return NResultFail;
    thread_->start();
    return NResultOK;
}

NResult QDConnectorTunnelImpl::acceptNext() {
    NRef<NSocket::AcceptHandler> handler =
        NSelectorBase::selectorWithMethod(this, &QDConnectorTunnelImpl::didAccept);
    NResult r = listener_
                    ? listener_->acceptAsync(runLoop_.get(), handler.get(), kQDConnectorTunnelListenerName)
                    : NResultFail;
    if (r.failed()) nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "acceptAsync failed");
    return r;
}

void QDConnectorTunnelImpl::run() {
    NLockGuard guard(lock_);
    if (stopped_ || NThread::isCurrentThreadCancelled()) return;
    runLoop_ = NRunLoop::newRunLoop();
    NRef<NRunLoop> loop = runLoop_;
    if (NRef<NThread> self = NThread::currentThread()) self->setRunLoop(loop.get());
    (void)acceptNext();
    guard.unlock();
    (void)loop->run();
    guard.relock();
    if (listener_) {
        listener_->stopAccept();
        listener_->close();
    }
    for (uint64_t i = 0; i < relays_->count(); ++i) {
        if (NRef<NIORelay> relay = ncast<NIORelay>(relays_->objectAtIndex(i))) {
            relay->removeFailureHandlersForTarget(this);
            relay->stop();
        }
    }
    relays_->removeAllObjects();
    if (NRef<NThread> self = NThread::currentThread()) self->setRunLoop(nullptr);
}

void QDConnectorTunnelImpl::didAccept(NRef<NSocket>, int32_t error, NRef<NSocket> accepted) {
    NLockGuard guard(lock_);
    if (stopped_) {
        if (accepted) accepted->close();
        return;
    }
    if (error != 0 || !accepted) {
        nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "didAccept fail");
        if (listener_) listener_->stopAccept();
        guard.unlock();
        tunnelFail(error != 0 ? error : NResultFail.code());
        return;
    }
    // One connection at a time: the next accept is armed once this one has its relay.
    listener_->stopAccept();
    NRef<QDPClient> client = client_;
    const int32_t port = target_->port();
    NRef<NInputStream> relayInput;
    NRef<NOutputStream> relayOutput;
    guard.unlock();
    NResult r = client->startRelay(port, false, &relayInput, &relayOutput);
    guard.relock();
    if (r.failed() || stopped_) {
        accepted->close();
        if (stopped_) return;
        nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "qdpclient failed startRelay");
        guard.unlock();
        tunnelFail(r.code());
        return;
    }
    nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "starting relay");
    NRef<NInputStream> socketInput(NSocketInputStream::streamWithSocket(accepted.get()).get());
    NRef<NOutputStream> socketOutput(NSocketOutputStream::streamWithSocket(accepted.get()).get());
    NRef<NIORelay> relay =
        NIORelay::relayWithStreams(runLoop_.get(), socketInput.get(), socketOutput.get(), relayInput.get(),
                                   relayOutput.get(), "QDConnectorGSTunnel");
    relay->addFailureHandler(this, &QDConnectorTunnelImpl::relayDidFail);
    relays_->addObject(relay.get());
    if (relay->start().failed()) {
        relays_->removeObject(relay.get());
        relay->removeFailureHandlersForTarget(this);
        accepted->close();
        relayInput->cancel();
        relayOutput->cancel();
    }
    (void)acceptNext();
}

void QDConnectorTunnelImpl::relayDidFail(NRef<NIORelay> relay, int32_t code) {
    NLockGuard guard(lock_);
    nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "relay failed %d", code);
    relay->removeFailureHandlersForTarget(this);
    relays_->removeObject(relay.get());
}

void QDConnectorTunnelImpl::tunnelFail(int32_t code) {
    FailedList callbacks;
    {
        NLockGuard guard(lock_);
        nlog(kQDConnectorTunnelTag, this, kNLogLevelDebug, "tunnel fail");
        callbacks = failed_;
    }
    callbacks.perform(NRef<QDConnectorTunnel>(this), code);
}

void QDConnectorTunnelImpl::stop() {
    NLockGuard guard(lock_);
    stopped_ = true;
    if (runLoop_) runLoop_->stop();
    NRef<NThread> thread = thread_;
    if (thread) {
        thread->cancel();
        guard.unlock();
        if (NThread::currentThread().get() != thread.get()) thread->join();
        guard.relock();
        if (thread_.get() == thread.get()) thread_ = nullptr;
    } else if (listener_) {
        listener_->close();
    }
}

NRef<NSocketEndpoint> QDConnectorTunnelImpl::entryAddress() {
    NLockGuard guard(lock_);
    return entryAddress_;
}

uint64_t QDConnectorTunnelImpl::relayCount() {
    NLockGuard guard(lock_);
    return relays_->count();
}

bool QDConnectorTunnelImpl::isAccepting() {
    NLockGuard guard(lock_);
    return listener_ && listener_->isAccepting();
}
