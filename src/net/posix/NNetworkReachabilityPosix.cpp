#include "net/posix/NNetworkReachabilityPosix.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/core/MCancellable.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NSelectorList.h"
#include "foundation/thread/NThread.h"

namespace {

constexpr const char* kNNetworkReachabilityPosixTag = "NNetworkReachability";
constexpr int kRecheckMilliseconds = 5000;  // without netlink

// NLMSG_OK with both comparisons in one signedness: a whole header, and a message no longer than the
// bytes left.
bool routeMessageFits(const nlmsghdr* header, int left) {
    return left >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<uint32_t>(left);
}

// Reads one route dump answer; true when the dump finished (`found` tells whether a default route
// was among the routes), false when the answer could not be read.
bool readRouteDump(int descriptor, uint32_t sequence, bool* found) {
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        ssize_t length = recv(descriptor, buffer, sizeof(buffer), 0);
        if (length < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (length == 0) return false;
        int left = static_cast<int>(length);
        for (nlmsghdr* header = reinterpret_cast<nlmsghdr*>(buffer); routeMessageFits(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != sequence) continue;
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            if (header->nlmsg_type != RTM_NEWROUTE) continue;
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
            const rtmsg* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
            uint32_t table = route->rtm_table;
            int attributesLength = static_cast<int>(RTM_PAYLOAD(header));
            for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, attributesLength);
                 attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(uint32_t))
                    std::memcpy(&table, RTA_DATA(attribute), sizeof(uint32_t));
            }
            if (route->rtm_dst_len == 0 && table == RT_TABLE_MAIN && route->rtm_type == RTN_UNICAST &&
                !(route->rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)))
                *found = true;
        }
    }
}

// The route table through netlink: 1 a default route, 0 none, -1 could not ask.
int defaultRouteFromNetlink() {
    int descriptor = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (descriptor < 0) return -1;
    timeval limit{2, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    static std::atomic<uint32_t> sequences{1};
    const uint32_t sequence = sequences.fetch_add(1);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    int answer = -1;
    if (sendto(descriptor, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) >= 0 &&
        readRouteDump(descriptor, sequence, &found))
        answer = found ? 1 : 0;
    close(descriptor);
    return answer;
}

// The IPv4 table from /proc: true when a default route is up.
bool defaultRouteFromProc() {
    FILE* file = std::fopen("/proc/net/route", "re");
    if (!file) return false;
    char line[512];
    bool found = false;
    if (std::fgets(line, sizeof(line), file)) {  // the heading
        while (!found && std::fgets(line, sizeof(line), file)) {
            char name[64];
            unsigned destination = 1, gateway = 0, flags = 0, mask = 1;
            if (std::sscanf(line, "%63s %x %x %x %*d %*d %*d %x", name, &destination, &gateway, &flags,
                            &mask) == 5 &&
                destination == 0 && mask == 0 && (flags & 1))
                found = true;
        }
    }
    std::fclose(file);
    return found;
}

}  // namespace

// The observers, the state and the watching thread's body. The thread keeps it alive while it runs;
// the reachability object stops it.
class NReachabilityWatcher : public NObject, public MCancellable {
    N_OBJECT(NReachabilityWatcher)
public:
    NReachabilityWatcher() {
        stopDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        reachable_ = systemReading_ = NNetworkReachabilityPosix::hasDefaultRoute();
    }
    void* cast(const char* token) override {
        N_CAST_AS(NReachabilityWatcher)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MCancellable)
        return nullptr;
    }

    // MCancellable: the thread's cancel (the class factory's shutdown) stops the watching.
    void cancel() override { stop(); }

    void stop() {
        {
            NLockGuard guard(lock_);
            if (stopped_) return;
            stopped_ = true;
            observers_.removeAll();
        }
        uint64_t one = 1;
        ssize_t written = write(stopDescriptor_, &one, sizeof(one));
        (void)written;
    }

    void addObserver(NNetworkReachability::Observer* observer) {
        NLockGuard guard(lock_);
        if (!stopped_) observers_.addSelector(observer);
    }
    void removeObserver(MObject* target) {
        NLockGuard guard(lock_);
        observers_.removeSelectorsForTarget(target);
    }
    bool isReachable() {
        NLockGuard guard(lock_);
        return reachable_;
    }

    // Takes the state; calls the observers when it changed.
    void update(bool reachable) {
        NSelectorList<bool> observers;
        {
            NLockGuard guard(lock_);
            if (stopped_ || reachable == reachable_) return;
            reachable_ = reachable;
            observers = observers_;
        }
        nlog(kNNetworkReachabilityPosixTag, this, kNLogLevelInfo, "network is now %s.",
             reachable ? "reachable" : "unreachable");
        for (uint64_t i = 0; i < observers.count(); ++i) {
            {
                NLockGuard guard(lock_);
                if (stopped_) return;
            }
            observers.selectorAtIndex(i)->perform(reachable);
        }
    }

    // A reading of the routing table: taken when it differs from the previous reading (so a state set
    // by a test stays until the system reports a change of its own).
    void systemReported(bool reachable) {
        {
            NLockGuard guard(lock_);
            if (reachable == systemReading_) return;
            systemReading_ = reachable;
        }
        update(reachable);
    }

    static void run(NReachabilityWatcher* watcher) { watcher->watch(); }

protected:
    ~NReachabilityWatcher() override {
        if (stopDescriptor_ >= 0) close(stopDescriptor_);
    }

private:
    void watch() {
        int descriptor = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (descriptor >= 0) {
            sockaddr_nl local{};
            local.nl_family = AF_NETLINK;
            local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
            if (bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                close(descriptor);
                descriptor = -1;
            }
        }
        if (descriptor < 0)
            nlog(kNNetworkReachabilityPosixTag, this, kNLogLevelWarn,
                 "cannot listen to route changes [%d], looking every 5 seconds.", errno);
        // What changed between the first reading and the subscription.
        systemReported(NNetworkReachabilityPosix::hasDefaultRoute());
        for (;;) {
            pollfd entries[2] = {{stopDescriptor_, POLLIN, 0}, {descriptor, POLLIN, 0}};
            int ready = poll(entries, descriptor >= 0 ? 2 : 1, descriptor >= 0 ? -1 : kRecheckMilliseconds);
            if (ready < 0 && errno != EINTR) {
                nlog(kNNetworkReachabilityPosixTag, this, kNLogLevelWarn,
                     "waiting for route changes failed [%d].", errno);
                break;
            }
            if (entries[0].revents) break;
            if (descriptor >= 0 && (entries[1].revents & POLLIN)) {
                // One look at the table per batch of messages; an overrun (ENOBUFS) means the same.
                char buffer[8192];
                while (recv(descriptor, buffer, sizeof(buffer), 0) > 0 || errno == ENOBUFS) {
                }
            }
            {
                NLockGuard guard(lock_);
                if (stopped_) break;
            }
            systemReported(NNetworkReachabilityPosix::hasDefaultRoute());
        }
        if (descriptor >= 0) close(descriptor);
        if (NThread* thread = NThread::currentThreadNoRetain()) thread->removeCancellable(this);
    }

    NRecursiveLock lock_;
    NSelectorList<bool> observers_;
    bool reachable_ = false;
    bool systemReading_ = false;  // the last reading of the routing table
    bool stopped_ = false;
    int stopDescriptor_ = -1;
};

// ---- NNetworkReachability ----

void* NNetworkReachability::cast(const char* token) {
    N_CAST_AS(NNetworkReachability)
    return NObject::cast(token);
}

NRef<NNetworkReachability> NNetworkReachability::create() {
    return NClassFactory::shared()->createObjectAs<NNetworkReachability>(NNetworkReachability::kClass, 0);
}

// ---- NNetworkReachabilityPosix ----

NNetworkReachabilityPosix::NNetworkReachabilityPosix() : watcher_(nnew<NReachabilityWatcher>().detach()) {
    nlog(kNNetworkReachabilityPosixTag, this, kNLogLevelDebug, "ctor.");
}

NNetworkReachabilityPosix::~NNetworkReachabilityPosix() {
    watcher_->stop();
    if (thread_) thread_->release();
    watcher_->release();
    nlog(kNNetworkReachabilityPosixTag, this, kNLogLevelDebug, "dtor.");
}

void* NNetworkReachabilityPosix::cast(const char* token) {
    N_CAST_AS(NNetworkReachabilityPosix)
    return NNetworkReachability::cast(token);
}

bool NNetworkReachabilityPosix::hasDefaultRoute() {
    int answer = defaultRouteFromNetlink();
    if (answer >= 0) return answer == 1;
    return defaultRouteFromProc();
}

void NNetworkReachabilityPosix::addObserverSelector(Observer* observer) {
    if (!observer) return;
    watcher_->addObserver(observer);
    NRef<NThread> thread;
    {
        NLockGuard guard(lock_);
        if (thread_) return;
        NRef<NVoidSelector> body =
            NSelectorWithTarget::initWithFunctionAndArguments(watcher_, &NReachabilityWatcher::run);
        thread = NThread::threadWithSelector(body.get(), "NNetworkReachability", true);
        if (!thread) {
            nlog(kNNetworkReachabilityPosixTag, this, kNLogLevelWarn, "failed to start watching.");
            return;
        }
        thread_ = NRef<NThread>(thread).detach();
    }
    thread->addCancellable(watcher_);
    thread->start();
}

void NNetworkReachabilityPosix::removeObserver(MObject* target) {
    watcher_->removeObserver(target);
}

bool NNetworkReachabilityPosix::isReachable() {
    bool watching;
    {
        NLockGuard guard(lock_);
        watching = thread_ != nullptr;
    }
    // Without a watching thread nobody keeps the state current: read the table.
    if (!watching) watcher_->systemReported(hasDefaultRoute());
    return watcher_->isReachable();
}

void NNetworkReachabilityPosix::setReachableForTesting(bool reachable) {
    watcher_->update(reachable);
}
