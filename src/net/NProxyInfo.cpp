#include "net/NProxyInfo.h"

#include <cstring>

#include "foundation/text/NString.h"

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
    return NString::stringWithCFormat("<NProxyInfo %s %s:%d user %s>", type_->UTF8String(),
                                      host_->UTF8String(), port_, user_ ? user_->UTF8String() : "(none)");
}

bool NProxyInfo::isType(const char* type) {
    const char* own = type_->UTF8String();
    return type && own && std::strcmp(own, type) == 0;
}
