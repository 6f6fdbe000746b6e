#include "webapi/WRequestGuard.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "net/NSocketAddress.h"

namespace {

constexpr int64_t kWRequestGuardMicroseconds = 1000000;

std::string lowerASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string utf8(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

// Splits "name", "name:port", "[v6]" or "[v6]:port"; false for anything else. `port` is -1 when
// none is given.
bool splitHostValue(const std::string& value, std::string* host, int32_t* port) {
    std::string rest;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos) return false;
        *host = value.substr(1, close - 1);
        rest = value.substr(close + 1);
    } else {
        const size_t colon = value.find(':');
        if (colon != std::string::npos && value.find(':', colon + 1) != std::string::npos) return false;
        *host = value.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : value.substr(colon);
    }
    if (host->empty()) return false;
    *port = -1;
    if (rest.empty()) return true;
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    int32_t number = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
        number = number * 10 + (rest[i] - '0');
    }
    if (number > 65535) return false;
    *port = number;
    return true;
}

bool isOwnName(const std::string& host, NSocketAddress* localAddress, bool authenticationOn,
               NString* machineName) {
    std::string name = lowerASCII(host);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    NRef<NString> text = NString::stringWithUTF8String(name.c_str());
    if (NRef<NSocketAddress> numeric = text ? NSocketAddressPosix::addressWithString(text.get()) : nullptr)
        return localAddress && numeric->isEqual(localAddress);
    if (name == "localhost") return localAddress && localAddress->isLoopback();
    if (!authenticationOn || !machineName) return false;
    const std::string own = lowerASCII(utf8(machineName));
    if (own.empty()) return false;
    return name == own || name == own.substr(0, own.find('.'));
}

bool isAcceptedHostValue(const std::string& value, NSocketAddress* localAddress, int32_t localPort,
                         bool authenticationOn, NString* machineName) {
    std::string host;
    int32_t port = -1;
    if (!splitHostValue(value, &host, &port)) return false;
    if (port >= 0 && port != localPort) return false;
    return isOwnName(host, localAddress, authenticationOn, machineName);
}

}  // namespace

WRequestSource wCheckRequestSource(NHTTPRequest* request, NSocketAddress* localAddress, int32_t localPort,
                                   bool authenticationOn, NString* machineName) {
    if (!request) return WRequestSource::kForeignHost;
    NRef<NHTTPHeader> header = request->header();
    NRef<NMutableArray> hosts = header ? header->valuesForField(NSTR("Host")) : nullptr;
    // Exactly one "Host" field (HTTP/1.1 asks for it; two are a sign of smuggling).
    if (!hosts || hosts->count() != 1) return WRequestSource::kForeignHost;
    const std::string hostValue = utf8(ncast<NString>(hosts->objectAtIndexNoRetain(0)));
    if (!isAcceptedHostValue(hostValue, localAddress, localPort, authenticationOn, machineName))
        return WRequestSource::kForeignHost;
    // An absolute request target names its own host: it must be this one too.
    NRef<NURL> url = request->URL();
    NRef<NString> urlHost = url ? url->host() : nullptr;
    if (urlHost && !isOwnName(utf8(urlHost.get()), localAddress, authenticationOn, machineName))
        return WRequestSource::kForeignHost;

    NRef<NMutableArray> origins = header->valuesForField(NSTR("Origin"));
    if (!origins || origins->count() == 0) return WRequestSource::kAllowed;
    if (origins->count() != 1) return WRequestSource::kForeignOrigin;
    const std::string origin = lowerASCII(utf8(ncast<NString>(origins->objectAtIndexNoRetain(0))));
    if (origin != "http://" + lowerASCII(hostValue)) return WRequestSource::kForeignOrigin;
    return WRequestSource::kAllowed;
}

// ---- wrong passwords ----

void WAuthThrottle::setDelays(double baseDelay, double maxDelay, double forgetAfter) {
    baseDelay_ = baseDelay;
    maxDelay_ = maxDelay;
    forgetAfter_ = forgetAfter;
}

int64_t WAuthThrottle::now() const {
    return clock_ ? clock_() : NClock::monotonicMicroseconds();
}

double WAuthThrottle::lockedFor(const std::string& client) {
    auto found = clients_.find(client);
    if (found == clients_.end()) return 0;
    const int64_t at = now();
    if (at - found->second.lastFailure > static_cast<int64_t>(forgetAfter_ * kWRequestGuardMicroseconds)) {
        clients_.erase(found);
        return 0;
    }
    const int64_t left = found->second.lockedUntil - at;
    return left > 0 ? static_cast<double>(left) / kWRequestGuardMicroseconds : 0;
}

double WAuthThrottle::recordFailure(const std::string& client) {
    (void)lockedFor(client);  // forgets an entry that is old enough
    if (clients_.find(client) == clients_.end() && clients_.size() >= kWAuthThrottleMaxClients) {
        auto oldest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
            return a.second.lockedUntil < b.second.lockedUntil;
        });
        clients_.erase(oldest);
    }
    Entry& entry = clients_[client];
    entry.failures = std::min(entry.failures + 1, 62);
    const double delay = std::min(maxDelay_, baseDelay_ * std::ldexp(1.0, entry.failures - 1));
    entry.lastFailure = now();
    entry.lockedUntil = entry.lastFailure + static_cast<int64_t>(delay * kWRequestGuardMicroseconds);
    return delay;
}

void WAuthThrottle::recordSuccess(const std::string& client) {
    clients_.erase(client);
}
