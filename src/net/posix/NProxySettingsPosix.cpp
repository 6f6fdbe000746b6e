#include "net/posix/NProxySettingsPosix.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/text/NString.h"
#include "net/NProxyInfo.h"
#include "net/NSocketAddress.h"

namespace {

const char kNProxySettingsPosixTag[] = "NProxySettings";
const int32_t kDefaultProxyPort = 1080;

const char* const kVariableNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Percent-decoding of a user name or password: false for a broken escape.
bool percentDecoded(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out->push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
        i += 2;
    }
    return true;
}

// A port text: 0-65535 in decimal digits only, else -1.
int32_t parsedPort(const std::string& text) {
    if (text.empty() || text.size() > 5) return -1;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    int32_t port = std::atoi(text.c_str());
    return port <= 65535 ? port : -1;
}

// "host[:port]" or "[v6]:port": false when it does not parse. The port stays alone without one.
bool splitHostPort(const std::string& text, std::string* host, int32_t* port) {
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) return false;
        *host = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (rest.empty()) return true;
        if (rest[0] != ':') return false;
        *port = parsedPort(rest.substr(1));
        return *port >= 0;
    }
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) {  // none, or a bare IPv6 address
        *host = text;
        return true;
    }
    *host = text.substr(0, colon);
    *port = parsedPort(text.substr(colon + 1));
    return *port >= 0;
}

// The host as the exclusions compare it: lower case, without brackets and a trailing dot.
std::string comparableHost(const std::string& text) {
    std::string host = lowered(trimmed(text));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool parseExclusion(const std::string& entry, NProxySettingsPosix::Exclusion* exclusion) {
    if (entry == "*") {
        exclusion->all = true;
        return true;
    }
    std::string text = entry;
    size_t slash = text.find('/');
    std::string bits;
    if (slash != std::string::npos) {
        bits = text.substr(slash + 1);
        text = text.substr(0, slash);
    }
    std::string host;
    if (!splitHostPort(text, &host, &exclusion->port)) return false;
    host = comparableHost(host);
    NRef<NSocketAddress> address = NSocketAddressPosix::addressWithUTF8String(host.c_str());
    if (address) {
        exclusion->family = address->family();
        const int32_t size = exclusion->family == kNSocketAddressFamilyIPv4 ? 4 : 16;
        std::memcpy(exclusion->address, address->bytes(), static_cast<size_t>(size));
        exclusion->bits = size * 8;
        if (!bits.empty()) {
            int32_t value = parsedPort(bits);
            if (value < 0 || value > size * 8) return false;
            exclusion->bits = value;
        }
        return true;
    }
    if (!bits.empty()) return false;
    while (!host.empty() && host.front() == '*') host.erase(0, 1);  // "*.example.com"
    while (!host.empty() && host.front() == '.') host.erase(0, 1);
    if (host.empty()) return false;
    exclusion->name = host;
    return true;
}

std::vector<NProxySettingsPosix::Exclusion> parseExclusions(const std::string& list) {
    std::vector<NProxySettingsPosix::Exclusion> exclusions;
    std::string entry;
    for (size_t i = 0; i <= list.size(); ++i) {
        const char c = i < list.size() ? list[i] : ',';
        if (c != ',' && !std::isspace(static_cast<unsigned char>(c))) {
            entry.push_back(c);
            continue;
        }
        if (entry.empty()) continue;
        NProxySettingsPosix::Exclusion exclusion;
        if (parseExclusion(entry, &exclusion))
            exclusions.push_back(exclusion);
        else
            nlog(kNProxySettingsPosixTag, nullptr, kNLogLevelWarn, "ignoring no_proxy entry [%s].",
                 entry.c_str());
        entry.clear();
    }
    return exclusions;
}

bool addressInNetwork(const NProxySettingsPosix::Exclusion& exclusion, NSocketAddress* address) {
    if (address->family() != exclusion.family) return false;
    const uint8_t* bytes = address->bytes();
    int32_t bits = exclusion.bits;
    for (int32_t i = 0; bits > 0; ++i, bits -= 8) {
        const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
        if ((bytes[i] & mask) != (exclusion.address[i] & mask)) return false;
    }
    return true;
}

bool excludes(const NProxySettingsPosix::Exclusion& exclusion, const std::string& host,
              NSocketAddress* address, int32_t port) {
    if (exclusion.all) return true;
    if (exclusion.port >= 0 && exclusion.port != port) return false;
    if (exclusion.family != 0) return address && addressInNetwork(exclusion, address);
    if (host == exclusion.name) return true;
    return host.size() > exclusion.name.size() &&
           host.compare(host.size() - exclusion.name.size(), exclusion.name.size(), exclusion.name) == 0 &&
           host[host.size() - exclusion.name.size() - 1] == '.';
}

}  // namespace

NProxySettingsPosix::NProxySettingsPosix() {
    for (const char* name : kVariableNames) {
        const char* value = std::getenv(name);
        if (value) variables_[name] = value;
    }
    std::string list = variable("no_proxy");
    exclusions_ = parseExclusions(list.empty() ? variable("NO_PROXY") : list);
}

NProxySettingsPosix::NProxySettingsPosix(const std::map<std::string, std::string>& variables)
    : variables_(variables) {
    std::string list = variable("no_proxy");
    exclusions_ = parseExclusions(list.empty() ? variable("NO_PROXY") : list);
}

NRef<NProxySettingsPosix> NProxySettingsPosix::settingsWithEnvironment(
    const std::map<std::string, std::string>& variables) {
    return NRef<NProxySettingsPosix>::adoptNew(new NProxySettingsPosix(variables));
}

void* NProxySettingsPosix::cast(const char* token) {
    N_CAST_AS(NProxySettingsPosix)
    return NProxySettings::cast(token);
}

std::string NProxySettingsPosix::variable(const char* name) const {
    auto found = variables_.find(name);
    return found == variables_.end() ? std::string() : trimmed(found->second);
}

NRef<NProxyInfo> NProxySettingsPosix::proxyForScheme(NString* scheme) {
    if (!scheme) return nullptr;
    const std::string kind = lowered(scheme->stdString(NStringEncodingUTF8));
    std::vector<std::string> names;
    if (kind == "http") {
        names = {"http_proxy", "all_proxy", "ALL_PROXY"};
    } else if (kind == "tcp") {
        names = {"all_proxy", "ALL_PROXY", "https_proxy", "HTTPS_PROXY"};
    } else {
        std::string upper = kind;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        names = {kind + "_proxy", upper + "_PROXY", "all_proxy", "ALL_PROXY"};
    }
    for (const std::string& name : names) {
        std::string value = variable(name.c_str());
        if (!value.empty()) return proxyWithURLText(value, kind);
    }
    return nullptr;
}

NRef<NProxyInfo> NProxySettingsPosix::proxyWithURLText(const std::string& text, const std::string& scheme) {
    std::string rest = trimmed(text);
    std::string proxyScheme = "http";
    size_t separator = rest.find("://");
    if (separator != std::string::npos) {
        proxyScheme = lowered(rest.substr(0, separator));
        rest = rest.substr(separator + 3);
    }
    const char* type = nullptr;
    if (proxyScheme == "http")
        type = scheme == "http" ? kNProxyTypeHTTP : kNProxyTypeHTTPS;
    else if (proxyScheme == "socks" || proxyScheme == "socks5" || proxyScheme == "socks5h")
        type = kNProxyTypeSOCKS;
    if (!type) {
        nlog(kNProxySettingsPosixTag, nullptr, kNLogLevelWarn, "unsupported proxy scheme [%s]: no proxy.",
             proxyScheme.c_str());
        return nullptr;
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    std::string user, password;
    bool hasUser = false, hasPassword = false;
    size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        std::string userInfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
        size_t colon = userInfo.find(':');
        hasUser = percentDecoded(userInfo.substr(0, colon), &user);
        hasPassword = colon != std::string::npos && percentDecoded(userInfo.substr(colon + 1), &password);
        if (!hasUser || (colon != std::string::npos && !hasPassword)) {
            nlog(kNProxySettingsPosixTag, nullptr, kNLogLevelWarn,
                 "proxy credentials do not parse: no proxy.");
            return nullptr;
        }
    }
    std::string host;
    int32_t port = kDefaultProxyPort;
    if (!splitHostPort(rest, &host, &port) || host.empty() || port == 0) {
        nlog(kNProxySettingsPosixTag, nullptr, kNLogLevelWarn, "proxy address [%s] does not parse: no proxy.",
             rest.c_str());
        return nullptr;
    }
    auto string = [](const std::string& value) { return NString::stringWithUTF8String(value.c_str()); };
    return NProxyInfo::proxyWithType(NString::stringWithUTF8String(type).get(), string(host).get(), port,
                                     hasUser ? string(user).get() : nullptr,
                                     hasPassword ? string(password).get() : nullptr);
}

bool NProxySettingsPosix::bypassesHost(NString* host, int32_t port) {
    if (!host || exclusions_.empty()) return false;
    const std::string name = comparableHost(host->stdString(NStringEncodingUTF8));
    NRef<NSocketAddress> address = NSocketAddressPosix::addressWithUTF8String(name.c_str());
    for (const Exclusion& exclusion : exclusions_)
        if (excludes(exclusion, name, address.get(), port)) return true;
    return false;
}

NRef<NString> NProxySettingsPosix::description() {
    return NString::stringWithCFormat("<NProxySettingsPosix %d variables, %d exclusions>",
                                      static_cast<int>(variables_.size()),
                                      static_cast<int>(exclusions_.size()));
}
