// Proxy settings: which proxy a connection of a given kind goes through.
//
// `NProxySettings` is asked with a URL scheme ("tcp" for plain connections, "http", "https") and
// answers the NProxyInfo to use, or null for a direct connection. Two kinds exist: the system's
// settings (`create`, the class factory's implementation of "NProxySettings", NProxySettingsPosix,
// which reads the proxy variables of the environment) and the user's own list
// (`NProxySettingsCustom`).
//
// The process-wide settings (`currentSettings`, `setCurrentSettings`) are what new connections use;
// null means direct connections. They are replaced under a lock and may be read from any thread;
// settings objects do not change once they are current.
//
// A host is local, and never reached through a proxy, when it names this machine
// (isLocalHost) or when the settings exclude it (`bypassesHost`, the system's
// "no_proxy" list).
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class NArray;
class NMutableArray;
class NProxyInfo;
class NString;

class NProxySettings : public NObject {
    N_OBJECT(NProxySettings)
public:
    // The process-wide settings, or null (direct connections).
    static NRef<NProxySettings> currentSettings();
    // Replaces the process-wide settings; null means direct connections.
    static void setCurrentSettings(NProxySettings* settings);
    // A new instance of the system's settings (the class factory's "NProxySettings"); null when none
    // is registered.
    static NRef<NProxySettings> create();

    void* cast(const char* token) override;

    // The proxy for connections of the scheme, or null for direct connections.
    virtual NRef<NProxyInfo> proxyForScheme(NString* scheme) = 0;
    // True when connections to host:port go directly whatever the scheme (an exclusion of these
    // settings; port -1: any port). None by default.
    virtual bool bypassesHost(NString* host, int32_t port);
    // True for settings read from the system, false for settings the user entered.
    virtual bool isSystem() = 0;

    // The proxy for a connection of the scheme to host:port: null when the host is local (this
    // machine's, or excluded by these settings), else proxyForScheme.
    NRef<NProxyInfo> proxyForHost(NString* scheme, NString* host, int32_t port);

    // True for names and addresses of this machine: "localhost" and names under ".localhost" (in any
    // case, with or without a trailing dot), 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8
    // (NSocketConnector::isLocalHost).
    static bool isLocalHost(NString* host);
    // The numeric part of that: 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8, no names (a name may
    // resolve anywhere).
    static bool isLoopbackAddress(NString* host);

protected:
    NProxySettings() = default;
    ~NProxySettings() override = default;
};

// The user's own proxies, in the order they were added. Every scheme gets the first one.
class NProxySettingsCustom : public NProxySettings {
    N_OBJECT(NProxySettingsCustom)
public:
    NProxySettingsCustom();
    void* cast(const char* token) override;

    // Appends one proxy (null is ignored).
    void addProxy(NProxyInfo* proxy);
    // A copy of the list.
    NRef<NArray> proxies();

    NRef<NProxyInfo> proxyForScheme(NString* scheme) override;
    bool isSystem() override { return false; }
    NRef<NString> description() override;

protected:
    ~NProxySettingsCustom() override = default;

private:
    NRecursiveLock lock_;
    NRef<NMutableArray> proxies_;
};
