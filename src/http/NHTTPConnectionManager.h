// The pool of idle HTTP/1.1 connections that makes keep-alive work across requests.
//
// A wire connection (NHTTPConnectionWire.h) in keep-alive mode asks the process-wide manager for an
// idle connection before it opens a new one, and hands its connection back after a complete exchange
// that lets it stay open. An entry matches a request when all of these are equal: the endpoint (host
// text and port), the scheme ("http" and "https" never share a connection), the proxy (null-safe) and
// how the server's certificate was checked: whether at all, and against which extra trusted
// certificates (a connection opened without the check, or trusting a test authority, never serves a
// request that asks for the system's trust alone).
//
// Idle rules: an entry idle for kNHTTPConnectionIdleLimit seconds or longer is closed when a taker
// walks over it; the pool holds at most kNHTTPConnectionPoolCapacity entries, the oldest closed first.
// The clock can be replaced for tests. Both operations run under the manager's lock, so an entry goes
// to at most one taker.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/core/NObject.h"
#include "net/NProxyInfo.h"
#include "net/NSocketEndpoint.h"

class NHostEndpoint;
class NInputStream;
class NOutputStream;
class NSocket;

// Seconds an idle connection may wait in the pool.
constexpr double kNHTTPConnectionIdleLimit = 60.0;
// Idle connections kept at most, over all endpoints.
constexpr uint64_t kNHTTPConnectionPoolCapacity = 64;

// One transport: the streams of a connection (TLS streams for "https"), what it was opened for, and
// when it was last handed back.
class NHTTPConnectionEntry : public NObject {
    N_OBJECT(NHTTPConnectionEntry)
public:
    NHTTPConnectionEntry(NHostEndpoint* endpoint, NString* scheme, NProxyInfo* proxy,
                         bool verifiesCertificate, NString* trustedCertificatesFile, NInputStream* input,
                         NOutputStream* output, bool viaHTTPProxy);
    void* cast(const char* token) override;

    NRef<NHostEndpoint> endpoint() { return endpoint_; }
    NRef<NString> scheme() { return scheme_; }
    NRef<NProxyInfo> proxy() { return proxy_; }
    bool verifiesCertificate() const { return verifiesCertificate_; }
    NRef<NInputStream> inputStream() { return input_; }
    NRef<NOutputStream> outputStream() { return output_; }
    // True when requests on it go to an HTTP proxy and carry the absolute URL.
    bool viaHTTPProxy() const { return viaHTTPProxy_; }
    // The socket under the input stream, or null when the stream names none.
    NRef<NSocket> socket();
    double lastUsed() const { return lastUsed_; }
    void setLastUsed(double seconds) { lastUsed_ = seconds; }
    // True when the entry serves a request with this key.
    bool matches(NHostEndpoint* endpoint, NString* scheme, NProxyInfo* proxy, bool verifiesCertificate,
                 NString* trustedCertificatesFile);

protected:
    ~NHTTPConnectionEntry() override = default;

private:
    NRef<NHostEndpoint> endpoint_;
    NRef<NString> scheme_;
    NRef<NProxyInfo> proxy_;
    bool verifiesCertificate_;
    NRef<NString> trustedCertificatesFile_;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    bool viaHTTPProxy_;
    double lastUsed_ = 0;
};

class NHTTPConnectionManager : public NObject {
    N_OBJECT(NHTTPConnectionManager)
public:
    using Clock = std::function<double()>;

    NHTTPConnectionManager();
    // The shared pool (class-factory singleton), retained; null before start-up.
    static NRef<NHTTPConnectionManager> sharedManager();
    void* cast(const char* token) override;

    // Removes and answers an idle entry for the key that may be reused (null when none), closing the
    // stale matching entries it walks over. Entries for other keys stay, whatever their age.
    NRef<NHTTPConnectionEntry> takeConnection(NHostEndpoint* endpoint, NString* scheme, NProxyInfo* proxy,
                                              bool verifiesCertificate,
                                              NString* trustedCertificatesFile = nullptr);
    // Puts an entry back (stamped with the current time), behind those returned before it.
    void returnConnection(NHTTPConnectionEntry* entry);
    // Closes every idle entry.
    void removeAllConnections();
    uint64_t idleCount();

    // Seconds on a steady clock; the monotonic clock unless replaced (null restores it).
    void setClock(Clock clock);
    double now();

protected:
    ~NHTTPConnectionManager() override;

private:
    std::recursive_mutex lock_;
    std::vector<NRef<NHTTPConnectionEntry>> entries_;  // oldest first
    Clock clock_;
};
