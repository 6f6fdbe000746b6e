#include "net/NProxySettings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "net/NProxyInfo.h"
#include "net/NSocketAddress.h"

namespace {

// The process-wide settings, retained, or null; kept by hand for the whole process.
NRecursiveLock& currentLock() {
    static NRecursiveLock* lock = new NRecursiveLock;
    return *lock;
}
NProxySettings* gCurrentSettings = nullptr;

// 127.0.0.0/8, ::1 or IPv4-mapped 127.0.0.0/8 written as a numeric address.
bool proxySettingsLoopbackText(const char* text) {
    NRef<NSocketAddress> address = NSocketAddressPosix::addressWithUTF8String(text);
    if (!address) return false;
    if (address->family() == kNSocketAddressFamilyIPv4) return (address->ipv4AddressHostOrder() >> 24) == 127;
    // An IPv4-mapped loopback address (::ffff:127.x.y.z) reaches this machine too.
    static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const uint8_t* bytes = address->bytes();
    if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) return bytes[12] == 127;
    return address->isLoopback();
}

}  // namespace

NRef<NProxySettings> NProxySettings::currentSettings() {
    NLockGuard guard(currentLock());
    return NRef<NProxySettings>(gCurrentSettings);
}

void NProxySettings::setCurrentSettings(NProxySettings* settings) {
    NProxySettings* previous = nullptr;
    {
        NLockGuard guard(currentLock());
        if (settings == gCurrentSettings) return;
        if (settings) settings->retain();
        previous = gCurrentSettings;
        gCurrentSettings = settings;
    }
    if (previous) previous->release();
}

NRef<NProxySettings> NProxySettings::create() {
    return NClassFactory::shared()->createObjectAs<NProxySettings>(NProxySettings::kClass);
}

void* NProxySettings::cast(const char* token) {
    N_CAST_AS(NProxySettings)
    return NObject::cast(token);
}

bool NProxySettings::bypassesHost(NString* /*host*/, int32_t /*port*/) {
    return false;
}

NRef<NProxyInfo> NProxySettings::proxyForHost(NString* scheme, NString* host, int32_t port) {
    if (isLocalHost(host) || bypassesHost(host, port)) return nullptr;
    return proxyForScheme(scheme);
}

bool NProxySettings::isLocalHost(NString* host) {
    if (!host) return false;
    NRef<NMutableString> trimmed = host->stringByTrimmingWhitespace();
    const char* text = trimmed ? trimmed->UTF8String() : nullptr;
    if (!text) return false;
    std::string name(text);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!name.empty() && name.back() == '.') name.pop_back();  // a fully qualified "localhost."
    const std::string suffix = ".localhost";
    if (name == "localhost" || (name.size() > suffix.size() &&
                                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))
        return true;
    return proxySettingsLoopbackText(name.c_str());
}

bool NProxySettings::isLoopbackAddress(NString* host) {
    NRef<NMutableString> trimmed = host ? host->stringByTrimmingWhitespace() : nullptr;
    const char* text = trimmed ? trimmed->UTF8String() : nullptr;
    return text && proxySettingsLoopbackText(text);
}

// ---- the user's list ----

NProxySettingsCustom::NProxySettingsCustom() : proxies_(NMutableArray::array()) {}

void* NProxySettingsCustom::cast(const char* token) {
    N_CAST_AS(NProxySettingsCustom)
    return NProxySettings::cast(token);
}

void NProxySettingsCustom::addProxy(NProxyInfo* proxy) {
    if (!proxy) return;
    NLockGuard guard(lock_);
    proxies_->addObject(proxy);
}

NRef<NArray> NProxySettingsCustom::proxies() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(proxies_.get());
}

NRef<NProxyInfo> NProxySettingsCustom::proxyForScheme(NString* /*scheme*/) {
    NLockGuard guard(lock_);
    if (proxies_->count() == 0) return nullptr;
    return NRef<NProxyInfo>(ncast<NProxyInfo>(proxies_->objectAtIndexNoRetain(0)));
}

NRef<NString> NProxySettingsCustom::description() {
    NLockGuard guard(lock_);
    return NString::stringWithCFormat("<NProxySettingsCustom %N>", proxies_.get());
}
