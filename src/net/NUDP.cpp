#include "net/NUDP.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "foundation/NLogger.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "net/NUDPDatagramIOPlatform.h"

using namespace nudp;

namespace {

constexpr char kNUDPTag[] = "NUDP";
constexpr int kPollErrorPauseMilliseconds = 10;

// The registry lives for the whole process and is never destroyed: an engine whose owner let it go
// just before the process exits still runs its last pass on its own thread, and that pass reads the
// registry after the exit handlers have run.
std::mutex& registryMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::map<NSocket*, NUDP*>& registry() {
    static auto* engines = new std::map<NSocket*, NUDP*>;
    return *engines;
}

std::atomic<uint32_t> gRunning{0};

}  // namespace

NUDP::NUDP(NSocket* udpSocket, bool ownsSocket)
    : udp_(udpSocket), ownsSocket_(ownsSocket), core_(lock_, udpSocket->family(), [this] { wake(); }) {
    udp_->retain();
    wakeDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    io_ = nplatformNewDatagramIO(udp_->nativeDescriptor(), ownsSocket);
    core_.setAcceptedDatagram(io_->largestReceivable());
    nlog(kNUDPTag, this, kNLogLevelDebug, "ctor.");
}

NUDP::~NUDP() {
    if (ownsSocket_) udp_->close();
    udp_->release();
    if (wakeDescriptor_ >= 0) ::close(wakeDescriptor_);
    nlog(kNUDPTag, this, kNLogLevelDebug, "dtor.");
}

void* NUDP::cast(const char* token) {
    N_CAST_AS(NUDP)
    return NObject::cast(token);
}

uint32_t NUDP::runningEngines() {
    return gRunning.load();
}

NRef<NUDP> NUDP::engineForSocket(NSocket* udpSocket, bool ownsSocket) {
    if (!udpSocket || udpSocket->kind() != kNSocketKindUDP || udpSocket->isClosed() ||
        udpSocket->nativeDescriptor() < 0 || ncast<MNUDPSocketEvents>(udpSocket))
        return nullptr;
    std::lock_guard<std::mutex> registryGuard(registryMutex());
    auto found = registry().find(udpSocket);
    if (found != registry().end()) {
        NUDP* engine = found->second;
        NLockGuard guard(engine->lock_);
        if (!engine->exiting_) {
            ++engine->attached_;
            return NRef<NUDP>(engine);
        }
    }
    NRef<NUDP> engine = NRef<NUDP>::adoptNew(new NUDP(udpSocket, ownsSocket));
    if (engine->wakeDescriptor_ < 0) {
        nlog(kNUDPTag, engine.get(), kNLogLevelWarn,
             "failed to create the wake-up descriptor with error [%d].", errno);
        return nullptr;
    }
    engine->attached_ = 1;
    NRef<NThread> thread = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(engine.get(), &NUDP::threadBody).get(), "NUDPReceiver", false);
    if (!thread) return nullptr;
    engine->thread_ = thread;
    engine->retain();  // the thread's reference
    ++gRunning;
    registry()[udpSocket] = engine.get();
    thread->start();
    return engine;
}

void NUDP::threadBody(NUDP* engine) {
    engine->run();
    engine->thread_.reset();
    // The count falls only once the engine is let go (and perhaps destroyed, its cipher and token
    // state with it): whoever waits for no running engine may then tear the process down.
    engine->release();
    --gRunning;
}

void NUDP::detach() {
    {
        NLockGuard guard(lock_);
        if (attached_ > 0) --attached_;
    }
    wake();
}

void NUDP::wake() {
    if (wakePending_.exchange(true)) return;
    uint64_t one = 1;
    ssize_t written = ::write(wakeDescriptor_, &one, sizeof(one));
    (void)written;
}

// ---- the sockets' calls ----

NRef<NUDPConnection> NUDP::connect(NSocketEndpoint* peer, NResult* result) {
    {
        NLockGuard guard(lock_);
        if (exiting_ || udp_->isClosed()) {
            if (result) *result = NResultFail;
            return nullptr;
        }
    }
    return core_.connect(peer, result);
}

NResult NUDP::listen(MNUDPSocketEvents* owner, int32_t backlog) {
    return core_.listen(owner, backlog);
}

void NUDP::stopListening(MNUDPSocketEvents* owner) {
    core_.stopListening(owner);
}

NRef<NUDPConnection> NUDP::takeAccepted(MNUDPSocketEvents* owner) {
    NLockGuard guard(lock_);
    NRef<NUDPConnection> connection = core_.takeAccepted(owner);
    if (connection) ++attached_;  // for the socket the caller makes of it
    return connection;
}

bool NUDP::hasAccepted(MNUDPSocketEvents* owner) {
    return core_.hasAccepted(owner);
}

NResult NUDP::waitAcceptable(MNUDPSocketEvents* owner, double seconds) {
    NRef<NUDP> self(this);  // the wait's wake-up may come after the caller let go
    return core_.waitAcceptable(owner, seconds);
}

void NUDP::setAcceptWatcher(MNUDPSocketEvents* owner, MNUDPSocketEvents* watcher) {
    core_.setAcceptWatcher(owner, watcher);
}

NUDPStatistics NUDP::statistics() {
    return core_.statistics();
}

void NUDP::setTokenSlotSource(std::function<uint64_t()> source) {
    core_.setTokenSlotSource(std::move(source));
}

// ---- the thread ----

bool NUDP::shouldExit() {
    // Called with the lock held; answers true once the engine left the registry.
    if (exiting_) return true;
    const bool closed = udp_->isClosed();
    if (!closed && (attached_ > 0 || !core_.idle())) return false;
    lock_.unlock();
    bool exit = false;
    {
        std::lock_guard<std::mutex> registryGuard(registryMutex());
        NLockGuard guard(lock_);
        if (closed || (attached_ == 0 && core_.idle())) {
            exiting_ = true;
            auto found = registry().find(udp_);
            if (found != registry().end() && found->second == this) registry().erase(found);
            exit = true;
        }
    }
    lock_.lock();
    if (exit && closed) core_.failAll(NResultFail);
    return exit;
}

int64_t NUDP::waitTime() {
    // Answers -1 when the engine ends.
    NLockGuard guard(lock_);
    if (shouldExit()) return -1;
    const int64_t now = NClock::monotonicMicroseconds();
    return std::max<int64_t>(0, core_.nextTimeout(now) - now);
}

bool NUDP::waitForWork(int64_t wait) {
    // Answers whether the socket has something to read.
    pollfd entries[2];
    entries[0] = {wakeDescriptor_, POLLIN, 0};
    const int descriptor = udp_->nativeDescriptor();
    entries[1] = {descriptor, POLLIN, 0};
    timespec limit{time_t(wait / 1000000), long((wait % 1000000) * 1000)};
    const int ready = ::ppoll(entries, descriptor >= 0 ? 2 : 1, &limit, nullptr);
    if (ready < 0 && errno != EINTR) {
        nlog(kNUDPTag, this, kNLogLevelWarn, "waiting failed with error [%d].", errno);
        ::poll(nullptr, 0, kPollErrorPauseMilliseconds);
    }
    if (ready > 0 && (entries[0].revents & POLLIN)) {
        uint64_t value;
        ssize_t got = ::read(wakeDescriptor_, &value, sizeof(value));
        (void)got;
    }
    wakePending_.store(false);
    return descriptor >= 0 && ready > 0 && (entries[1].revents & (POLLIN | POLLERR));
}

void NUDP::receiveAndRun(bool readable, NUDPCore::Notices& notices) {
    incoming_.clear();
    senders_.clear();
    if (readable) io_->receive(incoming_, senders_);
    NLockGuard guard(lock_);
    const int64_t now = NClock::monotonicMicroseconds();
    core_.countReceived(incoming_.size());
    for (const ReceivedDatagram& datagram : incoming_) {
        if (datagram.bytes)
            core_.input(datagram.bytes, datagram.length, senders_[datagram.sender], now, datagram.block);
        else
            core_.inputOversized();
    }
    outgoing_.clear();
    core_.output(now, outgoing_);
    core_.takeNotices(notices);
}

void NUDP::sendBatch() {
    if (outgoing_.empty()) return;
    const size_t sent = io_->send(outgoing_);
    NLockGuard guard(lock_);
    core_.countSent(sent);
}

void NUDP::run() {
    NUDPCore::Notices notices;
    for (;;) {
        const int64_t wait = waitTime();
        if (wait < 0) break;
        const bool readable = waitForWork(wait);
        receiveAndRun(readable, notices);
        // Readers and writers go on while the batch goes out.
        notices.wake();
        sendBatch();
        for (auto& notice : notices.connects) notice.first->connectFinished(notice.second);
        notices.connects.clear();
        if (notices.acceptWatcher) notices.acceptWatcher->acceptReady();
        notices.acceptWatcher.reset();
    }
    nlog(kNUDPTag, this, kNLogLevelDebug, "receiver finished.");
}
