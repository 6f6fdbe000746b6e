// Endpoints: where a socket connects or binds.
//
// - NSocketEndpoint: an IP address and a port, the explicit endpoint of a wire connection. The port is
//   kept as given (a 32-bit int, no range check here); a socket refuses a port outside 0-65535 when
//   it is used. Port 0 asks for any free port when binding.
// - NHostEndpoint: a host name (or any host text) and a port, resolved later by whoever connects.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/NObject.h"
#include "net/NSocketAddress.h"

class NString;

class NSocketEndpoint : public NObject {
    N_OBJECT(NSocketEndpoint)
public:
    void* cast(const char* token) override;
    // Equal when address and port are equal.
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    // "127.0.0.1:80", "[::1]:80".
    NRef<NString> description() override;
    // A new endpoint with the same address and port.
    NRef<NObject> copy() override;

    // Null when the address is null.
    static NRef<NSocketEndpoint> endpointWithAddress(NSocketAddress* address, int32_t port);
    // An IPv4 endpoint from the address value in network order (0 is 0.0.0.0).
    static NRef<NSocketEndpoint> endpointWithIPv4(uint32_t networkOrderValue, int32_t port);
    // A numeric IPv4 text (tried first) or a numeric IPv6 text and the port taken unchanged; null for
    // anything else, host names included.
    static NRef<NSocketEndpoint> endpointWithHostString(NString* text, int32_t port);

    NRef<NSocketAddress> address() { return NRef<NSocketAddress>(address_); }
    NSocketAddress* addressNoRetain() const { return address_; }
    int32_t family() const { return address_->family(); }
    int32_t port() const { return port_.load(std::memory_order_relaxed); }
    void setPort(int32_t port) { port_.store(port, std::memory_order_relaxed); }
    // True when the port lies in 0-65535.
    bool hasValidPort() const { return port() >= 0 && port() <= 65535; }

protected:
    NSocketEndpoint(NSocketAddress* address, int32_t port);
    ~NSocketEndpoint() override;

private:
    NSocketAddress* address_;  // retained, never null
    std::atomic<int32_t> port_;
};

class NHostEndpoint : public NObject {
    N_OBJECT(NHostEndpoint)
public:
    void* cast(const char* token) override;
    // Equal when the host texts (compared exactly, case included) and the ports are equal.
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    // "host:port".
    NRef<NString> description() override;
    NRef<NObject> copy() override;

    // The host text is copied; null when it is null.
    static NRef<NHostEndpoint> endpointWithHost(NString* host, int32_t port);
    // Whether the text names a host, as a computer's address must: a numeric IPv4 or IPv6 address
    // (IPv6 without brackets), or a name of dot-separated labels of letters, digits,
    // "-" and "_" (characters beyond ASCII allowed, as local network names carry them), each label 1
    // to 63 bytes, at most 253 bytes in all, a final dot allowed. No port, scheme, path, blank or
    // control character: "file:///etc/passwd" and "host:5900" are no host.
    static bool isHostText(NString* text);

    NRef<NString> host();
    int32_t port() const { return port_; }

protected:
    NHostEndpoint(NString* host, int32_t port);
    ~NHostEndpoint() override;

private:
    NString* host_;  // retained, immutable
    int32_t port_;
};
