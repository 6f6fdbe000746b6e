#include "connection/NSSHSocketTunnel.h"

#include <libssh2.h>

#include "connection/NSSHSession.h"
#include "foundation/containers/NRingBuffer.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSocketPoll.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"

namespace {

constexpr const char kNSSHSocketTunnelTag[] = "NSSHSocketTunnel";
constexpr uint64_t kRingSize = 0x8000;
constexpr int32_t kBacklog = 2;
constexpr double kStep = 0.01;
constexpr int64_t kPollMicroseconds = 10000;
constexpr uint64_t kPollEvents = 64;

bool cancelled() {
    return NThread::isCurrentThreadCancelled();
}

}  // namespace

// The tunnel's state and its thread's body. The thread keeps the worker alive; the tunnel object
// that owners hold stops and joins the thread before it goes.
class NSSHSocketTunnelWorker : public NObject {
    N_OBJECT(NSSHSocketTunnelWorker)
public:
    NSSHSocketTunnelWorker(NSSHSession* session, NHostEndpoint* target, NSocket* server)
        : session_(session), target_(target), server_(server), toLocal_(kRingSize), toPeer_(kRingSize) {}
    void* cast(const char* token) override {
        N_CAST_AS(NSSHSocketTunnelWorker)
        return NObject::cast(token);
    }

    static void run(NSSHSocketTunnelWorker* worker) { worker->runLoop(); }

    NRef<NSocketEndpoint> localEndpoint() { return server_->localEndpoint(); }
    void addListeners(const NSSHSocketTunnel::FailureList& listeners) {
        NLockGuard guard(listenersLock_);
        for (uint64_t i = 0; i < listeners.count(); ++i) listeners_.addSelector(listeners.selectorAtIndex(i));
    }
    void removeListeners() {
        NLockGuard guard(listenersLock_);
        listeners_.removeAll();
    }
    void close() { server_->close(); }

protected:
    ~NSSHSocketTunnelWorker() override {
        nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "~SNSSHSocketTunnel");
    }

private:
    void runLoop();
    // The next connection: 0 with it, NResultSocketEmpty when none came in this step, or the failure.
    NResult acceptNext(NLockGuard& guard, NRef<NSocket>* accepted);
    NResult openChannel(NLockGuard& guard);
    NResult pump(NLockGuard& guard, NSocket* local);
    NResult drain(NSocket* local, bool* moved);
    NResult fill(NSocket* local, bool* moved, bool* peerEnded);
    void notify(int32_t status);

    NRecursiveLock lock_;
    NRecursiveLock listenersLock_;
    NRef<NSSHSession> session_;
    NRef<NHostEndpoint> target_;
    NRef<NSocket> server_;
    NRef<NSSHChannel> channel_;
    NRingBuffer toLocal_;
    NRingBuffer toPeer_;
    NSSHSocketTunnel::FailureList listeners_;
};

void NSSHSocketTunnelWorker::notify(int32_t status) {
    if (cancelled()) return;
    NSSHSocketTunnel::FailureList copy;
    {
        NLockGuard guard(listenersLock_);
        copy = listeners_;
    }
    copy.perform(status);
}

NResult NSSHSocketTunnelWorker::acceptNext(NLockGuard& guard, NRef<NSocket>* accepted) {
    guard.unlock();
    NResult result = server_->waitReadable(kStep);
    guard.relock();
    if (result == NResultSocketEmpty) return result;
    if (result.failed()) {
        nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "poll failed %d", result.code());
        return result;
    }
    result = server_->accept(accepted);
    if (result == NResultSocketEmpty) return result;
    if (result.failed()) nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "accept failed %d", result.code());
    return result;
}

NResult NSSHSocketTunnelWorker::openChannel(NLockGuard& guard) {
    NRef<NString> host = target_->host();
    for (;;) {
        NRef<NSSHChannel> channel;
        const NResult result = session_->openDirectTCPIP(host.get(), target_->port(), &channel);
        if (result.isOK()) {
            channel_ = channel;
            return result;
        }
        if (result != NResultSocketInProgress) return result;
        if (cancelled()) return NResultCancelled;
        guard.unlock();
        NThread::sleepForTimeInterval(kStep);
        guard.relock();
    }
}

void NSSHSocketTunnelWorker::runLoop() {
    NLockGuard guard(lock_);
    while (!cancelled()) {
        NRef<NSocket> accepted;
        NResult result = acceptNext(guard, &accepted);
        if (result == NResultSocketEmpty) continue;
        if (result.failed()) return notify(result);
        nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "accepted connection on %N",
             server_->localEndpoint().get());
        channel_ = nullptr;
        session_->setBlocking(false);
        result = openChannel(guard);
        if (result.failed()) {
            accepted->close();
            if (cancelled()) return;
            nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "direct tcp ip fail %d, stopping tunnel",
                 result.code());
            return notify(result);
        }
        session_->setBlocking(false);
        toLocal_.reset();
        toPeer_.reset();
        result = pump(guard, accepted.get());
        accepted->close();
        // The far end learns at once that the connection is over.
        channel_ = nullptr;
        if (result.failed()) notify(result);
    }
}

namespace {

// Registers, changes or removes a source so that the poller waits for `wanted`.
void setInterest(NSocketPoll* poll, NSocket* socket, int32_t wanted, int32_t* current) {
    if (wanted == *current) return;
    if (wanted == 0) {
        (void)poll->removeSource(socket);  // registered, since its interest was not empty
    } else if (*current == 0) {
        (void)poll->addSource(socket, wanted);  // answers 0
    } else {
        (void)poll->setSourceFlags(socket, wanted);  // answers 0
    }
    *current = wanted;
}

}  // namespace

NResult NSSHSocketTunnelWorker::drain(NSocket* local, bool* moved) {
    while (toLocal_.length() > 0) {
        uint64_t count = 0;
        const NResult result = local->write(toLocal_.readPointer(), toLocal_.contiguousReadLength(), &count);
        if (result == NResultSocketInProgress) break;
        if (result.failed()) {
            nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "->sock write failed with %d", result.code());
            return result;
        }
        toLocal_.consume(static_cast<int64_t>(count));
        *moved = *moved || count > 0;
    }
    while (toPeer_.length() > 0) {
        const int64_t count = channel_->write(toPeer_.readPointer(), toPeer_.contiguousReadLength());
        if (count == LIBSSH2_ERROR_EAGAIN || count == 0) break;
        if (count < 0) {
            nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "->peer write failed with ssh code %d",
                 static_cast<int32_t>(count));
            return NSSHSession::statusForSSHError(static_cast<int32_t>(count));
        }
        toPeer_.consume(count);
        *moved = true;
    }
    return NResultOK;
}

NResult NSSHSocketTunnelWorker::fill(NSocket* local, bool* moved, bool* peerEnded) {
    while (toPeer_.freeSpace() > 0) {
        uint64_t count = 0;
        const NResult result = local->read(toPeer_.writePointer(), toPeer_.contiguousWriteLength(), &count);
        if (result == NResultSocketEmpty) break;
        if (result.failed()) {
            nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "sock read failed with %d", result.code());
            return result;
        }
        toPeer_.advanceWritePosition(static_cast<int64_t>(count));
        *moved = *moved || count > 0;
    }
    while (toLocal_.freeSpace() > 0 && !*peerEnded) {
        const int64_t count = channel_->read(toLocal_.writePointer(), toLocal_.contiguousWriteLength());
        if (count == LIBSSH2_ERROR_EAGAIN) break;
        if (count == 0) {
            *peerEnded = channel_->eofStatus() == NResultEOF;
            break;
        }
        if (count < 0) {
            nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "peer read failed with ssh code %d",
                 static_cast<int32_t>(count));
            return NSSHSession::statusForSSHError(static_cast<int32_t>(count));
        }
        toLocal_.advanceWritePosition(count);
        *moved = true;
    }
    return NResultOK;
}

NResult NSSHSocketTunnelWorker::pump(NLockGuard& guard, NSocket* local) {
    NRef<NSocketPoll> poll = NSocketPoll::create();
    if (!poll) return NResultFail;
    NRef<NSocket> remote = session_->socket();
    int32_t localInterest = 0;
    int32_t remoteInterest = 0;
    bool moved = true;  // the first round does not wait
    bool peerEnded = false;
    NSocketPollEvent events[kPollEvents];
    while (!cancelled()) {
        setInterest(poll.get(), local,
                    (toPeer_.freeSpace() > 0 ? kNRunLoopSourceRead : 0) |
                        (toLocal_.length() > 0 ? kNRunLoopSourceWrite : 0),
                    &localInterest);
        setInterest(poll.get(), remote.get(),
                    (toLocal_.freeSpace() > 0 && !peerEnded ? kNRunLoopSourceRead : 0) |
                        (toPeer_.length() > 0 ? kNRunLoopSourceWrite : 0),
                    &remoteInterest);
        if (!moved) {
            guard.unlock();
            const NResult waited = poll->poll(events, kPollEvents, nullptr, kPollMicroseconds);
            guard.relock();
            if (waited.failed() && waited != NResultEmpty) {
                nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug, "failed with %d", waited.code());
                return waited;
            }
        }
        moved = false;
        NResult result = drain(local, &moved);
        if (result.isOK()) result = fill(local, &moved, &peerEnded);
        if (result.failed()) return result;
        if (peerEnded && toLocal_.length() == 0) {
            nlog(kNSSHSocketTunnelTag, this, kNLogLevelDebug,
                 "peer closed the channel, closing the local side.");
            return NResultEOF;
        }
    }
    return NResultOK;
}

// ---- NSSHSocketTunnel ----

NSSHSocketTunnel::NSSHSocketTunnel(NSSHSocketTunnelWorker* worker) : worker_(worker) {}

NSSHSocketTunnel::~NSSHSocketTunnel() {
    stop();
    worker_->close();
}

void* NSSHSocketTunnel::cast(const char* token) {
    N_CAST_AS(NSSHSocketTunnel)
    return NObject::cast(token);
}

NRef<NSSHSocketTunnel> NSSHSocketTunnel::tunnelWithSession(NSSHSession* session, NHostEndpoint* target,
                                                           NSocketEndpoint* local) {
    if (!session || !target || !local) return nullptr;
    NRef<NSocket> server = NSocket::tcpSocketBoundToEndpoint(local);
    if (!server) return nullptr;
    if (server->listen(kBacklog).failed()) {
        nlog(kNSSHSocketTunnelTag, nullptr, kNLogLevelDebug, "listen failed.");
        return nullptr;
    }
    NRef<NSSHSocketTunnelWorker> worker = nnew<NSSHSocketTunnelWorker>(session, target, server.get());
    return NRef<NSSHSocketTunnel>::adoptNew(new NSSHSocketTunnel(worker.get()));
}

NRef<NSocketEndpoint> NSSHSocketTunnel::localEndpoint() {
    return worker_->localEndpoint();
}

void NSSHSocketTunnel::addFailureListeners(const FailureList& listeners) {
    worker_->addListeners(listeners);
}

void NSSHSocketTunnel::removeAllListeners() {
    worker_->removeListeners();
}

void NSSHSocketTunnel::start() {
    std::lock_guard<std::mutex> guard(lock_);
    if (started_) return;
    started_ = true;
    NRef<NVoidSelector> body =
        NSelectorBase::selectorWithFunction(worker_.get(), &NSSHSocketTunnelWorker::run);
    thread_ = NThread::threadWithSelector(body.get(), "SSHSocketTunnel", true);
    if (thread_) thread_->start();
}

void NSSHSocketTunnel::stop() {
    NRef<NThread> thread;
    {
        std::lock_guard<std::mutex> guard(lock_);
        started_ = true;  // a stopped tunnel does not start again
        thread = thread_;
    }
    if (!thread) return;
    thread->cancel();
    if (NThread::currentThreadNoRetain() != thread.get()) thread->join();
}

bool NSSHSocketTunnel::isRunning() {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_ && !thread_->isFinished();
}
