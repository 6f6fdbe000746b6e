// The system's proxy settings on this OS: the proxy variables of the environment, read the way curl
// reads them.
//
// Which variable gives the proxy of a scheme (the first one set and not empty):
//   "http"   http_proxy (lower case only: HTTP_PROXY may be set by a web server's CGI caller), then
//            all_proxy, ALL_PROXY
//   "https"  https_proxy, HTTPS_PROXY, then all_proxy, ALL_PROXY
//   "tcp"    all_proxy, ALL_PROXY, then https_proxy, HTTPS_PROXY (a plain connection needs a tunnel:
//            a SOCKS proxy or an HTTP proxy's CONNECT)
//   other    <scheme>_proxy, <SCHEME>_PROXY, then all_proxy, ALL_PROXY
// A value is "[scheme://][user[:password]@]host[:port][/...]" with user and password percent-coded
// and an IPv6 host in brackets; the port defaults to 1080. Schemes: none or "http" give an HTTP proxy
// (kind "http" for "http" connections, whose requests then carry the absolute URL; "https", through
// CONNECT, for the others); "socks", "socks5" and "socks5h" give a SOCKS 5 proxy ("socks"). Other
// schemes (a TLS connection to the proxy, SOCKS 4) and values that do not parse give no proxy, with a
// warning in the log.
//
// Exclusions come from no_proxy, else NO_PROXY: entries separated by commas or white space. "*"
// excludes every host. A name excludes itself and every name under it ("example.com" and
// ".example.com" both exclude "example.com" and "www.example.com"), compared without regard to case
// and a trailing dot. A numeric address excludes that address; "address/bits" a network. An entry
// may end in ":port" ("[v6address]:port" for IPv6) to exclude only connections to that port.
//
// The variables are read when the object is made; later changes of the environment do not reach it.
// Log tag "NProxySettings".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "net/NProxySettings.h"

class NProxySettingsPosix : public NProxySettings {
    N_OBJECT(NProxySettingsPosix)
public:
    // From the process's environment.
    NProxySettingsPosix();
    // From the given variables instead (name to value).
    static NRef<NProxySettingsPosix> settingsWithEnvironment(
        const std::map<std::string, std::string>& variables);

    void* cast(const char* token) override;
    NRef<NProxyInfo> proxyForScheme(NString* scheme) override;
    bool bypassesHost(NString* host, int32_t port) override;
    bool isSystem() override { return true; }
    NRef<NString> description() override;

    // A proxy variable's value as the proxy for connections of the scheme, or null (see above).
    static NRef<NProxyInfo> proxyWithURLText(const std::string& text, const std::string& scheme);

    // One exclusion of the no_proxy list.
    struct Exclusion {
        std::string name;       // lower case, no leading or trailing dot; empty for an address entry
        uint8_t address[16]{};  // an address entry's bytes
        int32_t family = 0;     // 0 for a name, else kNSocketAddressFamilyIPv4 or IPv6
        int32_t bits = 0;       // the network's prefix length (the whole address when none is given)
        int32_t port = -1;      // -1: every port
        bool all = false;       // "*"
    };

protected:
    explicit NProxySettingsPosix(const std::map<std::string, std::string>& variables);
    ~NProxySettingsPosix() override = default;

private:
    std::string variable(const char* name) const;

    std::map<std::string, std::string> variables_;  // the proxy variables that were set, fixed
    std::vector<Exclusion> exclusions_;             // fixed
};
