#include "net/posix/NSocketPosix.h"
#include "net/NSocketPlatform.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "foundation/NLogger.h"
#include "foundation/core/MCancellable.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

namespace {

constexpr const char* kNSocketPosixTag = "NSocketPosix";
// Connections taken in one readiness of a listening socket before the loop gets its turn again.
constexpr int kAcceptsPerPass = 64;

int systemFamily(int32_t family) {
    if (family == kNSocketAddressFamilyIPv4) return AF_INET;
    if (family == kNSocketAddressFamilyIPv6) return AF_INET6;
    return -1;
}

// Switches a socket-level option on or off: 0, or NResultFail without a descriptor or when the system
// refuses.
NResult setSocketFlag(int descriptor, int option, bool on) {
    int value = on ? 1 : 0;
    if (descriptor < 0 || setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof(value)) != 0)
        return NResultFail;
    return NResultOK;
}

// TCP sockets send what is written at once (TCP_NODELAY): the protocols over them write whole
// messages, and the small ones (an update request, a key, a pointer move) must not wait for the
// peer's acknowledgement of the previous one, which a peer that delays its acknowledgements sends
// only after 40 ms. A refusal only costs that latency, so it is logged and the socket kept.
void sendWithoutDelay(int descriptor) {
    int on = 1;
    if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0)
        nlog(kNSocketPosixTag, nullptr, kNLogLevelDebug, "TCP_NODELAY refused with error [%d].", errno);
}

}  // namespace

namespace {

// Event descriptors of waits that ended without being signalled, kept by the thread for its next
// waits: making and closing one costs two system calls per wait, more than the wait itself when the
// data is nearly there. A forked child forgets (and closes) the copies it inherited.
class SpareEventDescriptors {
public:
    static constexpr int kKept = 2;
    ~SpareEventDescriptors() { closeAll(); }
    int take() {
        if (count_ > 0) return descriptors_[--count_];
        static std::once_flag forkHandler;
        std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, [] { spares().closeAll(); }); });
        return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    // Keeps an unsignalled descriptor, or closes it.
    void give(int descriptor) {
        if (count_ < kKept)
            descriptors_[count_++] = descriptor;
        else
            ::close(descriptor);
    }
    static SpareEventDescriptors& spares() {
        thread_local SpareEventDescriptors kept;
        return kept;
    }

private:
    void closeAll() {
        while (count_ > 0) ::close(descriptors_[--count_]);
    }
    int descriptors_[kKept] = {-1, -1};
    int count_ = 0;
};

}  // namespace

// One wait in progress: an event descriptor that ends the wait when signalled. It is also what the
// waiting NThread cancels. A descriptor never signalled goes back to the spares of the thread that
// lets go of the waiter last: nobody can signal it any more then.
class NSocketWaiter : public NObject, public MCancellable {
    N_OBJECT(NSocketWaiter)
public:
    explicit NSocketWaiter(int32_t kinds) : kinds_(kinds) {
        descriptor_ = SpareEventDescriptors::spares().take();
    }
    void* cast(const char* token) override {
        N_CAST_AS(NSocketWaiter)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MCancellable)
        return nullptr;
    }
    void cancel() override { fire(); }
    void fire() {
        if (fired_.exchange(true)) return;
        uint64_t one = 1;
        ssize_t written = ::write(descriptor_, &one, sizeof(one));
        (void)written;
    }
    bool fired() const { return fired_.load(); }
    int descriptor() const { return descriptor_; }
    int32_t kinds() const { return kinds_; }

protected:
    ~NSocketWaiter() override {
        if (descriptor_ < 0) return;
        if (fired_.load())
            ::close(descriptor_);  // it may hold a count
        else
            SpareEventDescriptors::spares().give(descriptor_);
    }

private:
    int descriptor_;
    const int32_t kinds_;
    std::atomic<bool> fired_{false};
};

// ---- creation ----

NSocketPosix::NSocketPosix(int descriptor, int32_t family, int32_t kind, bool connected)
    : descriptor_(descriptor), family_(family), kind_(kind), connected_(connected) {
    nlog(kNSocketPosixTag, this, kNLogLevelDebug, "ctor.");
}

NSocketPosix::~NSocketPosix() {
    // Registrations retain the socket, so none is left here; only the descriptor may be.
    int descriptor = descriptor_.exchange(-1);
    if (descriptor >= 0) ::close(descriptor);
    closeRetiredDescriptor();
    nlog(kNSocketPosixTag, this, kNLogLevelDebug, "dtor.");
}

void* NSocketPosix::cast(const char* token) {
    N_CAST_AS(NSocketPosix)
    N_CAST_AS(NSocket)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MRunLoopSourceNative)
    N_CAST_AS(MRunLoopSource)
    return nullptr;
}

NRef<NSocketPosix> NSocketPosix::socketWithFamily(int32_t family, int32_t kind, bool dualStack) {
    int domain = systemFamily(family);
    if (domain < 0 || (kind != kNSocketKindTCP && kind != kNSocketKindUDP)) {
        nlog(kNSocketPosixTag, nullptr, kNLogLevelWarn, "refusing socket of family [%d] kind [%d].", family,
             kind);
        return nullptr;
    }
    int type = kind == kNSocketKindTCP ? SOCK_STREAM : SOCK_DGRAM;
    int descriptor = ::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        nlog(kNSocketPosixTag, nullptr, kNLogLevelWarn, "failed to create socket with error [%d].", errno);
        return nullptr;
    }
    if (domain == AF_INET6) {
        // Set either way: the system default (net.ipv6.bindv6only) differs between machines.
        int only = dualStack ? 0 : 1;
        if (setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only)) != 0) {
            nlog(kNSocketPosixTag, nullptr, kNLogLevelWarn, "failed to set IPV6_V6ONLY with error [%d].",
                 errno);
            ::close(descriptor);
            return nullptr;
        }
    }
    if (kind == kNSocketKindTCP) sendWithoutDelay(descriptor);
    return NRef<NSocketPosix>::adoptNew(new NSocketPosix(descriptor, family, kind, false));
}

NRef<NSocketPosix> NSocketPosix::socketWithDescriptor(int descriptor, int32_t family, int32_t kind,
                                                      bool connected) {
    if (descriptor < 0) return nullptr;
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    return NRef<NSocketPosix>::adoptNew(new NSocketPosix(descriptor, family, kind, connected));
}

NResult NSocketPosix::resultForError(int error) {
    switch (error) {
        case 0:
            return NResultOK;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINPROGRESS:
        case EALREADY:
            return NResultSocketInProgress;
        case ECONNREFUSED:
            return NResultSocketConnectionRefused;
        case EHOSTUNREACH:
        case ENETUNREACH:
            return NResultSocketHostUnreachable;
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
            return NResultSocketResetByPeer;
        case EHOSTDOWN:
            return NResultSocketHostDown;
        case EADDRINUSE:
            return NResultSocketAddressInUse;
        case ETIMEDOUT:
            return NResultTimeout;
        case EACCES:
        case EPERM:
            return NResultNoPermission;
        case EMSGSIZE:
            return NResultOverflow;
        default:
            return NResultFail;
    }
}

// ---- what the socket is ----

bool NSocketPosix::isClosed() {
    NLockGuard guard(lock_);
    return closed_;
}

NRef<NSocketEndpoint> NSocketPosix::localEndpoint() {
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return nullptr;
    sockaddr_storage record{};
    socklen_t length = sizeof(record);
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&record), &length) != 0) return nullptr;
    int32_t port = NSocketAddressPosix::portOfSockaddr(&record, length);
    // An unbound socket reports port 0 (binding to port 0 makes the system choose one).
    if (port <= 0) return nullptr;
    return NSocketEndpoint::endpointWithAddress(
        NSocketAddressPosix::addressWithSockaddr(&record, length).get(), port);
}

NRef<NSocketEndpoint> NSocketPosix::remoteEndpoint() {
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return nullptr;
    sockaddr_storage record{};
    socklen_t length = sizeof(record);
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&record), &length) != 0) return nullptr;
    return NSocketEndpoint::endpointWithAddress(
        NSocketAddressPosix::addressWithSockaddr(&record, length).get(),
        NSocketAddressPosix::portOfSockaddr(&record, length));
}

uint32_t NSocketPosix::recordForEndpoint(NSocketEndpoint* endpoint, sockaddr_storage* storage) {
    if (!endpoint || !endpoint->hasValidPort()) return 0;
    NSocketAddress* address = endpoint->addressNoRetain();
    if (family_ == kNSocketAddressFamilyIPv4 && address->family() != kNSocketAddressFamilyIPv4) return 0;
    bool mapped = family_ == kNSocketAddressFamilyIPv6 && address->family() == kNSocketAddressFamilyIPv4;
    return address->getSocketAddress(endpoint->port(), mapped, storage);
}

// ---- binding and options ----

NResult NSocketPosix::bindToEndpoint(NSocketEndpoint* endpoint, uint32_t flags) {
    sockaddr_storage record;
    uint32_t length = recordForEndpoint(endpoint, &record);
    if (length == 0) return NResultInvalidArguments;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    if (flags & kNSocketReuseAddress) {
        int on = 1;
        if (setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
            nlog(kNSocketPosixTag, this, kNLogLevelWarn, "failed to set SO_REUSEADDR with error [%d].",
                 errno);
    }
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&record), length) != 0) {
        int error = errno;
        nlog(kNSocketPosixTag, this, kNLogLevelInfo, "failed to bind to [%N] with error [%d].", endpoint,
             error);
        return resultForError(error);
    }
    return NResultOK;
}

NResult NSocketPosix::setKeepAlive(bool on) {
    DescriptorUse use(this);
    return setSocketFlag(use.descriptor(), SO_KEEPALIVE, on);
}

NResult NSocketPosix::setTTL(int32_t ttl) {
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    if (ttl < 1 || ttl > 255) return NResultInvalidArguments;
    int value = ttl;
    int result;
    if (family_ == kNSocketAddressFamilyIPv6) {
        result = setsockopt(descriptor, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof(value));
        // Traffic of a dual-stack socket to IPv4 peers goes out with the IPv4 setting.
        if (result == 0) setsockopt(descriptor, IPPROTO_IP, IP_TTL, &value, sizeof(value));
    } else {
        result = setsockopt(descriptor, IPPROTO_IP, IP_TTL, &value, sizeof(value));
    }
    return result == 0 ? NResultOK : resultForError(errno);
}

int32_t NSocketPosix::ttl(NResult* error) {
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    int value = 0;
    socklen_t length = sizeof(value);
    int result = -1;
    int failure = EBADF;
    if (descriptor >= 0) {
        result = family_ == kNSocketAddressFamilyIPv6
                     ? getsockopt(descriptor, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, &length)
                     : getsockopt(descriptor, IPPROTO_IP, IP_TTL, &value, &length);
        failure = errno;
    }
    if (result != 0) {
        if (error) *error = descriptor < 0 ? NResultFail : resultForError(failure);
        return -1;
    }
    if (error) *error = NResultOK;
    return value;
}

NResult NSocketPosix::setBroadcast(bool on) {
    DescriptorUse use(this);
    return setSocketFlag(use.descriptor(), SO_BROADCAST, on);
}

// ---- waiting ----

void NSocketPosix::fireWaitersLocked(int32_t kinds) {
    for (NSocketWaiter* waiter : waiters_)
        if (waiter->kinds() & kinds) waiter->fire();
}

NResult NSocketPosix::waitFor(int16_t events, double seconds, int32_t kinds, uint64_t connectSerial) {
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    if (seconds == 0) {
        pollfd entry{descriptor, events, 0};
        int ready = ::poll(&entry, 1, 0);
        if (ready < 0) return errno == EINTR ? kWaitTimeUp : resultForError(errno);
        return ready > 0 ? kWaitReady : kWaitTimeUp;
    }
    // What is ready already needs no waiter (a connect on this machine, data that came meanwhile),
    // unless the wait would end as cancelled anyway.
    bool mayLookFirst;
    {
        NLockGuard guard(lock_);
        if (closed_) return NResultFail;
        mayLookFirst = !((kinds & kWaitConnect) && connectSerial != connectSerial_);
    }
    NThread* current = NThread::currentThreadNoRetain();
    if (mayLookFirst && !(current && current->isCancelled())) {
        pollfd entry{descriptor, events, 0};
        if (::poll(&entry, 1, 0) > 0) {
            // A close from another thread meanwhile shuts the socket down, which polls as ready: the
            // wait ends as closed then, as it would have with a waiter.
            NLockGuard guard(lock_);
            return closed_ ? NResultFail : kWaitReady;
        }
    }
    NRef<NSocketWaiter> waiter = nnew<NSocketWaiter>(kinds);
    if (waiter->descriptor() < 0) {
        nlog(kNSocketPosixTag, this, kNLogLevelWarn, "failed to create wait descriptor with error [%d].",
             errno);
        return NResultFail;
    }
    {
        NLockGuard guard(lock_);
        if (closed_) return NResultFail;
        waiter->retain();
        waiters_.push_back(waiter.get());
        // A connect cancelled before this wait was registered ends it at once.
        if ((kinds & kWaitConnect) && connectSerial != connectSerial_) waiter->fire();
    }
    NThread* thread = NThread::currentThreadNoRetain();
    if (thread) {
        thread->addCancellable(waiter.get());
        // A cancel that came before the registration would not reach the waiter.
        if (thread->isCancelled()) waiter->fire();
    }

    const bool limited = seconds > 0;
    const int64_t deadline =
        limited ? NClock::monotonicMicroseconds() + static_cast<int64_t>(std::min(seconds, 1.0e9) * 1.0e6)
                : 0;
    NResult result;
    for (;;) {
        if (waiter->fired()) {
            result = NResultCancelled;
            break;
        }
        timespec limit{};
        timespec* limitPointer = nullptr;
        if (limited) {
            int64_t left = deadline - NClock::monotonicMicroseconds();
            if (left < 0) left = 0;
            limit.tv_sec = static_cast<time_t>(left / 1000000);
            limit.tv_nsec = static_cast<long>((left % 1000000) * 1000);
            limitPointer = &limit;
        }
        pollfd entries[2] = {{descriptor, events, 0}, {waiter->descriptor(), POLLIN, 0}};
        int ready = ::ppoll(entries, 2, limitPointer, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            result = resultForError(errno);
            break;
        }
        if (waiter->fired()) {
            result = NResultCancelled;
            break;
        }
        if (ready > 0 && entries[0].revents != 0) {
            result = kWaitReady;
            break;
        }
        if (limited && NClock::monotonicMicroseconds() >= deadline) {
            result = kWaitTimeUp;
            break;
        }
    }

    if (thread) thread->removeCancellable(waiter.get());
    {
        NLockGuard guard(lock_);
        auto it = std::find(waiters_.begin(), waiters_.end(), waiter.get());
        if (it != waiters_.end()) {
            waiters_.erase(it);
            waiter->release();
        }
    }
    return result;
}

NResult NSocketPosix::waitReadable(double seconds) {
    NResult result = waitFor(POLLIN | POLLPRI, seconds, kWaitData, 0);
    if (result == kWaitTimeUp) return NResultSocketEmpty;
    return result;
}

NResult NSocketPosix::waitWritable(double seconds) {
    NResult result = waitFor(POLLOUT, seconds, kWaitData, 0);
    if (result == kWaitTimeUp) return NResultSocketInProgress;
    return result;
}

// ---- connecting ----

NResult NSocketPosix::startConnectLocked(NSocketEndpoint* endpoint) {
    sockaddr_storage record;
    uint32_t length = recordForEndpoint(endpoint, &record);
    if (length == 0) return NResultInvalidArguments;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (closed_ || descriptor < 0) return NResultFail;
    ++connectSerial_;  // a new attempt
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&record), length) == 0) {
        connected_ = true;
        connecting_ = false;
        return NResultOK;
    }
    int error = errno;
    switch (error) {
        case EINPROGRESS:
        case EINTR:  // the attempt goes on in the system
        case EALREADY:
            connecting_ = true;
            return NResultSocketInProgress;
        case EISCONN:
            connected_ = true;
            connecting_ = false;
            return NResultOK;
        default:
            connecting_ = false;
            nlog(kNSocketPosixTag, this, kNLogLevelDebug, "connect to [%N] failed with error [%d].", endpoint,
                 error);
            return resultForError(error);
    }
}

NResult NSocketPosix::connectOutcome() {
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
        sockaddr_storage record;
        socklen_t recordLength = sizeof(record);
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&record), &recordLength) != 0) error = errno;
    }
    if (error != 0) {
        nlog(kNSocketPosixTag, this, kNLogLevelDebug, "connect failed with error [%d].", error);
        // A failed attempt that reports nothing more precise than "not connected".
        return error == ENOTCONN ? NResultFail : resultForError(error);
    }
    return NResultOK;
}

void NSocketPosix::abortConnectLocked() {
    connecting_ = false;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return;
    // Connecting to AF_UNSPEC dissolves the attempt; the socket can connect again afterwards.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(descriptor, &unspecified, sizeof(unspecified));
}

NResult NSocketPosix::connect(NSocketEndpoint* endpoint) {
    NLockGuard guard(lock_);
    if (connectHandler_) return NResultFail;  // an asynchronous connect is pending
    return startConnectLocked(endpoint);
}

NResult NSocketPosix::connect(NSocketEndpoint* endpoint, double timeout) {
    NResult result;
    uint64_t serial;
    {
        NLockGuard guard(lock_);
        if (connectHandler_) return NResultFail;
        result = startConnectLocked(endpoint);
        serial = connectSerial_;
    }
    if (result != NResultSocketInProgress) return result;
    result = waitFor(POLLOUT, timeout > 0 ? timeout : -1.0, kWaitConnect, serial);
    NLockGuard guard(lock_);
    if (serial != connectSerial_) return NResultCancelled;  // cancelled (and abandoned) meanwhile
    if (result == kWaitReady) {
        result = connectOutcome();
        connecting_ = false;
        connected_ = result == NResultOK;
        return result;
    }
    if (connecting_) abortConnectLocked();
    if (result == kWaitTimeUp) {
        nlog(kNSocketPosixTag, this, kNLogLevelDebug, "connect to [%N] timed out.", endpoint);
        return NResultTimeout;
    }
    return result;
}

NResult NSocketPosix::waitForConnection(double seconds) {
    uint64_t serial;
    {
        NLockGuard guard(lock_);
        if (closed_) return NResultFail;
        if (!connecting_) return connected_ ? NResultOK : NResultFail;
        serial = connectSerial_;
    }
    NResult result = waitFor(POLLOUT, seconds, kWaitConnect, serial);
    NLockGuard guard(lock_);
    if (serial != connectSerial_) return NResultCancelled;
    if (result == kWaitTimeUp) return NResultSocketInProgress;
    if (result != kWaitReady) return result;
    result = connectOutcome();
    connecting_ = false;
    connected_ = result == NResultOK;
    return result;
}

NResult NSocketPosix::connectAsync(NRunLoop* runLoop, NSocketEndpoint* endpoint, ConnectHandler* completion,
                                   const char* sourceName) {
    if (!runLoop || !completion) return NResultInvalidArguments;
    sockaddr_storage probe;
    if (recordForEndpoint(endpoint, &probe) == 0) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (closed_ || connectHandler_ || connecting_ || runLoop->isStopped()) return NResultFail;
    NResult result = startConnectLocked(endpoint);
    const uint64_t serial = connectSerial_;
    if (result == NResultSocketInProgress) {
        NRef<NRunLoop::SourceHandler> ready =
            NSelectorBase::selectorWithMethod(this, &NSocketPosix::connectReady)->bindArguments(serial);
        NRunLoopSourceHandle source = runLoop->scheduleSource(this, ready.get(), kNRunLoopEventWrite,
                                                              sourceName ? sourceName : "socket connect");
        if (!source.isValid()) {
            abortConnectLocked();
            return NResultFail;
        }
        connectSource_ = std::move(source);
    } else {
        // The outcome is known already; it reaches the completion from the loop all the same.
        NRef<NVoidSelector> deliver = NSelectorWithTarget::initWithFunctionAndArguments(
            this, +[](NSocketPosix* socket, uint64_t s, int32_t r) { socket->deliverConnect(s, r); }, serial,
            static_cast<int32_t>(result));
        runLoop->performSelector(deliver.get(), false);
    }
    completion->retain();
    connectHandler_ = completion;
    return NResultSocketInProgress;
}

void NSocketPosix::connectReady(uint64_t serial, NRef<NRunLoop> runLoop, NRef<NObject> source,
                                int32_t flags) {
    NRef<ConnectHandler> completion;
    NRunLoopSourceHandle registration;
    NResult result;
    {
        NLockGuard guard(lock_);
        if (serial != connectSerial_ || !connectHandler_ || !connecting_) return;  // cancelled or replaced
        result = connectOutcome();
        connecting_ = false;
        connected_ = result == NResultOK;
        completion = NRef<ConnectHandler>::adopt(connectHandler_);
        connectHandler_ = nullptr;
        registration = std::move(connectSource_);
    }
    registration.invalidate();
    completion->perform(NRef<NSocket>(this), result);
}

void NSocketPosix::deliverConnect(uint64_t serial, int32_t result) {
    NRef<ConnectHandler> completion;
    {
        NLockGuard guard(lock_);
        if (serial != connectSerial_ || !connectHandler_) return;
        completion = NRef<ConnectHandler>::adopt(connectHandler_);
        connectHandler_ = nullptr;
    }
    completion->perform(NRef<NSocket>(this), result);
}

void NSocketPosix::cancelConnect() {
    NRef<ConnectHandler> completion;
    NRunLoopSourceHandle registration;
    {
        NLockGuard guard(lock_);
        if (!connecting_ && !connectHandler_) return;  // nothing pending (a connected socket among them)
        // Waits and a delivery already queued find a different serial.
        ++connectSerial_;
        if (connectHandler_) completion = NRef<ConnectHandler>::adopt(connectHandler_);
        connectHandler_ = nullptr;
        registration = std::move(connectSource_);
        if (connecting_) abortConnectLocked();
        fireWaitersLocked(kWaitConnect);
    }
    registration.invalidate();
}

// ---- data ----

NResult NSocketPosix::read(void* buffer, uint64_t capacity, uint64_t* count) {
    if (count) *count = 0;
    if (!buffer && capacity > 0) return NResultInvalidArguments;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    ssize_t received = ::recv(descriptor, buffer, capacity, 0);
    if (received < 0) {
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return NResultSocketEmpty;
        return resultForError(error);
    }
    if (received == 0 && capacity > 0 && kind_ == kNSocketKindTCP) return NResultEOF;
    bytesRead_ += static_cast<uint64_t>(received);
    if (count) *count = static_cast<uint64_t>(received);
    return NResultOK;
}

NResult NSocketPosix::write(const void* bytes, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    if (!bytes && length > 0) return NResultInvalidArguments;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    ssize_t sent = ::send(descriptor, bytes, length, MSG_NOSIGNAL);
    if (sent < 0) {
        int error = errno;
        if (error == EINTR) return NResultSocketInProgress;
        return resultForError(error);
    }
    bytesWritten_ += static_cast<uint64_t>(sent);
    if (count) *count = static_cast<uint64_t>(sent);
    return NResultOK;
}

NResult NSocketPosix::sendTo(const void* bytes, uint64_t length, int32_t flags, NSocketEndpoint* endpoint) {
    if (!bytes && length > 0) return NResultInvalidArguments;
    sockaddr_storage record;
    uint32_t recordLength = recordForEndpoint(endpoint, &record);
    if (recordLength == 0) return NResultInvalidArguments;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    ssize_t sent = ::sendto(descriptor, bytes, length, flags | MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&record), recordLength);
    if (sent < 0) {
        int error = errno;
        nlog(kNSocketPosixTag, this, kNLogLevelDebug, "send to [%N] failed with error [%d].", endpoint,
             error);
        return error == EINTR ? NResultSocketInProgress : resultForError(error);
    }
    bytesWritten_ += static_cast<uint64_t>(sent);
    return static_cast<uint64_t>(sent) == length ? NResultOK : NResultIncomplete;
}

NResult NSocketPosix::receiveFrom(void* buffer, uint64_t capacity, uint64_t* count,
                                  NRef<NSocketEndpoint>* sender) {
    if (count) *count = 0;
    if (sender) *sender = nullptr;
    if (!buffer && capacity > 0) return NResultInvalidArguments;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    sockaddr_storage record{};
    socklen_t length = sizeof(record);
    // With MSG_TRUNC a datagram socket answers the datagram's whole length (on a stream socket the
    // flag would throw the data away).
    int flags = kind_ == kNSocketKindUDP ? MSG_TRUNC : 0;
    ssize_t received =
        ::recvfrom(descriptor, buffer, capacity, flags, reinterpret_cast<sockaddr*>(&record), &length);
    if (received < 0) {
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return NResultSocketEmpty;
        return resultForError(error);
    }
    if (received == 0 && capacity > 0 && kind_ == kNSocketKindTCP) return NResultEOF;
    uint64_t delivered = std::min<uint64_t>(static_cast<uint64_t>(received), capacity);
    bytesRead_ += delivered;
    if (count) *count = delivered;
    if (sender && length > 0)
        *sender = NSocketEndpoint::endpointWithAddress(
            NSocketAddressPosix::addressWithSockaddr(&record, length).get(),
            NSocketAddressPosix::portOfSockaddr(&record, length));
    if (static_cast<uint64_t>(received) > capacity) {
        nlog(kNSocketPosixTag, this, kNLogLevelInfo, "datagram of [%lld] bytes cut to [%lld].",
             static_cast<long long>(received), static_cast<long long>(capacity));
        return NResultOverflow;
    }
    return NResultOK;
}

// ---- listening ----

NResult NSocketPosix::listen(int32_t backlog, NResult* error) {
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    NResult result = NResultOK;
    if (descriptor < 0) {
        result = NResultFail;
    } else if (::listen(descriptor, backlog) != 0) {
        result = resultForError(errno);
        nlog(kNSocketPosixTag, this, kNLogLevelWarn, "failed to listen with error [%d].", errno);
    }
    if (error) *error = result;
    return result;
}

NResult NSocketPosix::accept(NRef<NSocket>* accepted) {
    if (accepted) *accepted = nullptr;
    DescriptorUse use(this);
    int descriptor = use.descriptor();
    if (descriptor < 0) return NResultFail;
    for (;;) {
        int connection = ::accept4(descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            if (kind_ == kNSocketKindTCP) sendWithoutDelay(connection);
            NRef<NSocket> socket(socketWithDescriptor(connection, family_, kind_, true));
            if (accepted) *accepted = std::move(socket);
            return NResultOK;
        }
        int error = errno;
        // A connection that went before it was taken, or an interruption: look again.
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return NResultSocketEmpty;
        nlog(kNSocketPosixTag, this, kNLogLevelWarn, "accept failed with error [%d].", error);
        return resultForError(error);
    }
}

NResult NSocketPosix::acceptAsync(NRunLoop* runLoop, AcceptHandler* handler, const char* sourceName) {
    if (!runLoop || !handler) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (closed_) return NResultFail;
    if (acceptHandler_) return NResultOK;  // armed already: it stays as it is
    const uint64_t serial = ++acceptSerial_;
    NRef<NRunLoop::SourceHandler> ready =
        NSelectorBase::selectorWithMethod(this, &NSocketPosix::acceptReady)->bindArguments(serial);
    NRunLoopSourceHandle source = runLoop->scheduleSource(this, ready.get(), kNRunLoopEventRead,
                                                          sourceName ? sourceName : kAcceptSourceName);
    if (!source.isValid()) return NResultFail;
    acceptSource_ = std::move(source);
    handler->retain();
    acceptHandler_ = handler;
    return NResultOK;
}

void NSocketPosix::acceptReady(uint64_t serial, NRef<NRunLoop> runLoop, NRef<NObject> source, int32_t flags) {
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        NRef<AcceptHandler> handler;
        {
            NLockGuard guard(lock_);
            if (serial != acceptSerial_ || !acceptHandler_) return;  // stopped or re-armed
            handler = NRef<AcceptHandler>(acceptHandler_);
        }
        NRef<NSocket> accepted;
        NResult result = accept(&accepted);
        if (result == NResultSocketEmpty) return;
        if (result == NResultOK) {
            handler->perform(NRef<NSocket>(this), NResultOK, accepted);
            continue;
        }
        // A failure ends the arming; the handler hears of it once.
        NRunLoopSourceHandle registration;
        {
            NLockGuard guard(lock_);
            if (serial != acceptSerial_ || !acceptHandler_) return;
            NRef<AcceptHandler>::adopt(acceptHandler_).reset();
            acceptHandler_ = nullptr;
            ++acceptSerial_;
            registration = std::move(acceptSource_);
        }
        registration.invalidate();
        handler->perform(NRef<NSocket>(this), result, NRef<NSocket>());
        return;
    }
}

void NSocketPosix::stopAccept() {
    NRef<AcceptHandler> handler;
    NRunLoopSourceHandle registration;
    {
        NLockGuard guard(lock_);
        if (!acceptHandler_) return;
        handler = NRef<AcceptHandler>::adopt(acceptHandler_);
        acceptHandler_ = nullptr;
        ++acceptSerial_;
        registration = std::move(acceptSource_);
    }
    registration.invalidate();
}

bool NSocketPosix::isAccepting() {
    NLockGuard guard(lock_);
    return acceptHandler_ != nullptr;
}

// ---- the end ----

void NSocketPosix::close() {
    NRef<ConnectHandler> completion;
    NRef<AcceptHandler> handler;
    NRunLoopSourceHandle connectRegistration;
    NRunLoopSourceHandle acceptRegistration;
    {
        NLockGuard guard(lock_);
        if (closed_) return;
        closed_ = true;
        connecting_ = false;
        if (connectHandler_) completion = NRef<ConnectHandler>::adopt(connectHandler_);
        connectHandler_ = nullptr;
        ++connectSerial_;
        if (acceptHandler_) handler = NRef<AcceptHandler>::adopt(acceptHandler_);
        acceptHandler_ = nullptr;
        ++acceptSerial_;
        connectRegistration = std::move(connectSource_);
        acceptRegistration = std::move(acceptSource_);
        fireWaitersLocked(kWaitData | kWaitConnect);
    }
    // The registrations go before the descriptor, so no poller waits on a number that may be reused.
    connectRegistration.invalidate();
    acceptRegistration.invalidate();
    NLockGuard guard(lock_);
    int descriptor = descriptor_.exchange(-1);
    if (descriptor < 0) return;
    // The shutdown ends what other threads are doing with the socket at once; the number itself is
    // closed by the last call still using it, so none of them acts on a number reused meanwhile.
    ::shutdown(descriptor, SHUT_RDWR);
    retiredDescriptor_.store(descriptor);
    if (descriptorUsers_.load() == 0) closeRetiredDescriptor();
}

void NSocketPosix::closeRetiredDescriptor() {
    int descriptor = retiredDescriptor_.exchange(-1);
    if (descriptor >= 0) ::close(descriptor);
}

NSocketPosix::DescriptorUse::DescriptorUse(NSocketPosix* socket) : socket_(socket) {
    socket_->descriptorUsers_.fetch_add(1);
    descriptor_ = socket_->descriptor_.load();
}

NSocketPosix::DescriptorUse::~DescriptorUse() {
    if (socket_->descriptorUsers_.fetch_sub(1) == 1) socket_->closeRetiredDescriptor();
}

NRef<NSocket> nplatformNewSocket(int32_t family, int32_t kind, bool dualStack) {
    return NSocketPosix::socketWithFamily(family, kind, dualStack);
}
