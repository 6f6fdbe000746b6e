#include "net/NProxyInfo.h"

#include <cstring>

#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"

NProxyInfo::NProxyInfo(NString* type, NString* host, int32_t port, NString* user, NString* password)
    : type_(type->copyString().detach()),
      host_(host->copyString().detach()),
      port_(port),
      user_(user ? user->copyString().detach() : nullptr),
      password_(password ? password->copyString().detach() : nullptr) {}

NProxyInfo::~NProxyInfo() {
    type_->release();
    host_->release();
    if (user_) user_->release();
    if (password_) password_->release();
}

NRef<NProxyInfo> NProxyInfo::proxyWithType(NString* type, NString* host, int32_t port, NString* user,
                                           NString* password) {
    if (!type || !host) return nullptr;
    return NRef<NProxyInfo>::adoptNew(new NProxyInfo(type, host, port, user, password));
}

void* NProxyInfo::cast(const char* token) {
    N_CAST_AS(NProxyInfo)
    return NObject::cast(token);
}

bool NProxyInfo::isEqual(MObject* other) {
    NProxyInfo* proxy = ncast<NProxyInfo>(other);
    if (!proxy) return false;
    if (proxy == this) return true;
    return port_ == proxy->port_ && nisEqualObjects(type_, proxy->type_) &&
           nisEqualObjects(host_, proxy->host_) && nisEqualObjects(user_, proxy->user_) &&
           nisEqualObjects(password_, proxy->password_);
}

uint64_t NProxyInfo::hash() {
    return host_->hash() ^ static_cast<uint64_t>(port_);
}

NRef<NString> NProxyInfo::description() {
    // The password never shows: "<REDACTED>" stands for one that is set.
    return NString::stringWithCFormat("<NProxyInfo %s %s:%d user %s%s>", type_->UTF8String(),
                                      host_->UTF8String(), port_, user_ ? user_->UTF8String() : "(none)",
                                      password_ ? " password <REDACTED>" : "");
}

bool NProxyInfo::isType(const char* type) {
    const char* own = type_->UTF8String();
    return type && own && std::strcmp(own, type) == 0;
}

// ---- blocking exchanges ----

namespace {

double secondsLeft(int64_t deadline) {
    return static_cast<double>(deadline - NClock::monotonicMicroseconds()) / 1e6;
}

// The next wait: up to the deadline, in slices when a cancel flag is to be watched.
double nextWait(int64_t deadline, const std::atomic<bool>* cancelled) {
    const double left = secondsLeft(deadline);
    return cancelled && left > kNProxyCancelLatency ? kNProxyCancelLatency : left;
}

}  // namespace

int64_t nproxyDeadline(double timeout) {
    if (timeout <= 0) timeout = 86400.0;
    return NClock::monotonicMicroseconds() + static_cast<int64_t>(timeout * 1e6);
}

NResult nproxyWriteAll(NSocket* socket, const void* bytes, uint64_t length, int64_t deadline,
                       const std::atomic<bool>* cancelled) {
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        if (socket->isClosed() || (cancelled && *cancelled)) return NResultCancelled;
        uint64_t count = 0;
        NResult result = socket->write(next, length, &count);
        if (result == NResultOK) {
            next += count;
            length -= count;
            continue;
        }
        if (result != NResultSocketInProgress) return result;
        const double wait = nextWait(deadline, cancelled);
        if (wait <= 0) return NResultTimeout;
        result = socket->waitWritable(wait);
        if (result != NResultOK && result != NResultSocketInProgress) return result;
    }
    return NResultOK;
}

NResult nproxyReadExactly(NSocket* socket, void* buffer, uint64_t length, int64_t deadline,
                          const std::atomic<bool>* cancelled) {
    uint8_t* next = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        if (socket->isClosed() || (cancelled && *cancelled)) return NResultCancelled;
        uint64_t count = 0;
        NResult result = socket->read(next, length, &count);
        if (result == NResultOK && count > 0) {
            next += count;
            length -= count;
            continue;
        }
        if (result != NResultOK && result != NResultSocketEmpty) return result;
        const double wait = nextWait(deadline, cancelled);
        if (wait <= 0) return NResultTimeout;
        result = socket->waitReadable(wait);
        if (result != NResultOK && result != NResultSocketEmpty) return result;
    }
    return NResultOK;
}
