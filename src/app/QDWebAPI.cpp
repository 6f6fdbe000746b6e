#include "app/QDWebAPI.h"

#include "net/NSocketAddress.h"

namespace {

// 127.0.0.1 port 8081 until the Dispatcher sets the configured endpoint.
constexpr int32_t kQDWebAPIInitialPort = 8081;

}  // namespace

WDispatcher::WDispatcher()
    : endpoint_(
          NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), kQDWebAPIInitialPort)) {}

void* WDispatcher::cast(const char* token) {
    N_CAST_AS(WDispatcher)
    return NObject::cast(token);
}

void WDispatcher::setBasicAuthCredentials(NString* user, NString* password) {
    NLockGuard guard(lock_);
    user_ = NRef<NString>(user);
    password_ = NRef<NString>(password);
}

bool WDispatcher::hasBasicAuthCredentials() {
    NLockGuard guard(lock_);
    return user_ && password_;
}

void WDispatcher::basicAuthCredentials(NRef<NString>* user, NRef<NString>* password) {
    NLockGuard guard(lock_);
    *user = user_ && password_ ? user_ : nullptr;
    *password = user_ && password_ ? password_ : nullptr;
}

void WDispatcher::setEndpoint(NSocketEndpoint* endpoint) {
    NLockGuard guard(lock_);
    endpoint_ = NRef<NSocketEndpoint>(endpoint);
}

NRef<NSocketEndpoint> WDispatcher::endpoint() {
    NLockGuard guard(lock_);
    return endpoint_;
}

void WDispatcher::reportFailure(NResult code) {
    failureCallbacks_.perform(NRef<WDispatcher>(this), code.code());
}
