// IP addresses: an IPv4 or an IPv6 address, without a port (NSocketEndpoint adds one).
//
// Addresses are immutable values: equal when family and address bytes are equal (an IPv6 scope is
// carried along for link-local addresses but takes no part in equality). Numeric texts are parsed
// here and nowhere else: host names go through the resolvers (NSocketAddressResolver.h).
//
// NSocketAddress holds what every address answers; NSocketAddressPosix (this OS's class) makes
// addresses from texts, 32-bit values and the system's socket-address records, and writes them back
// into such records for the sockets.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NString;
struct sockaddr_storage;

// Address families.
enum : int32_t {
    kNSocketAddressFamilyIPv4 = 1,
    kNSocketAddressFamilyIPv6 = 2,
};

class NSocketAddress : public NObject {
    N_OBJECT(NSocketAddress)
public:
    void* cast(const char* token) override;
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    // The text form.
    NRef<NString> description() override;
    // Addresses are immutable: the copy is the address itself.
    NRef<NObject> copy() override;

    // ---- well-known addresses (new objects) ----
    static NRef<NSocketAddress> ipv4Any();       // 0.0.0.0
    static NRef<NSocketAddress> ipv4Loopback();  // 127.0.0.1
    static NRef<NSocketAddress> ipv6Any();       // ::
    static NRef<NSocketAddress> ipv6Loopback();  // ::1

    // ---- what an address answers ----
    int32_t family() const { return family_; }
    // "%d.%d.%d.%d" for IPv4; the compressed IPv6 text ("::1", "fd00::5") otherwise.
    NRef<NString> stringValue();
    // The address bytes in network order: 4 for IPv4, 16 for IPv6.
    const uint8_t* bytes() const { return bytes_; }
    uint32_t byteCount() const { return family_ == kNSocketAddressFamilyIPv4 ? 4 : 16; }
    // The IPv4 value as it lies in memory in network order (what the system's records hold), and the
    // same value in host order (127.0.0.1 is 0x7F000001); both 0 for an IPv6 address.
    uint32_t ipv4Address() const;
    uint32_t ipv4AddressHostOrder() const;
    // The IPv6 scope (interface index) of a link-local address; 0 otherwise.
    uint32_t scopeId() const { return scopeId_; }

    // IPv4 in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16; IPv6 whose first byte is 0xFD.
    bool isPrivate() const;
    // Exactly 127.0.0.1 or ::1.
    bool isLoopback() const;
    // Exactly 0.0.0.0; false for every IPv6 address (:: included).
    bool isAny() const;

    // Writes the system's socket-address record of this address and the port into `storage`
    // and answers its length; 0 when the port lies outside 0-65535. With `mapToIPv6` an IPv4
    // address is written as its IPv4-mapped IPv6 form (::ffff:a.b.c.d), as a dual-stack IPv6
    // socket needs it.
    uint32_t getSocketAddress(int32_t port, bool mapToIPv6, sockaddr_storage* storage) const;

protected:
    // `bytes` holds 4 (IPv4) or 16 (IPv6) bytes.
    NSocketAddress(int32_t family, const uint8_t* bytes, uint32_t scopeId);
    ~NSocketAddress() override = default;

private:
    int32_t family_;
    uint8_t bytes_[16] = {};
    uint32_t scopeId_;
};

class NSocketAddressPosix : public NSocketAddress {
    N_OBJECT(NSocketAddressPosix)
public:
    void* cast(const char* token) override;

    // A numeric IPv4 text ("192.168.0.1", four decimal parts), tried first, else a numeric IPv6
    // text; null for anything else (names are never looked up, surrounding space is not allowed).
    static NRef<NSocketAddress> addressWithString(NString* text);
    static NRef<NSocketAddress> addressWithUTF8String(const char* text);
    // 0 and the value in network order when the text is a numeric IPv4 address; NResultFail otherwise (the
    // value is then left alone).
    static NResult parseIPv4(NString* text, uint32_t* value);
    // An IPv4 address from its value in network order (0 is 0.0.0.0).
    static NRef<NSocketAddress> addressWithIPv4(uint32_t networkOrderValue);
    // An IPv6 address from its 16 bytes.
    static NRef<NSocketAddress> addressWithIPv6Bytes(const uint8_t* bytes, uint32_t scopeId = 0);
    // The address of a system socket-address record (IPv4 with length 16, IPv6 with length 28); an
    // IPv4-mapped IPv6 address gives the IPv4 address. Null for other families or short records.
    static NRef<NSocketAddress> addressWithSockaddr(const void* sockaddr, uint32_t length);
    // The port of such a record, or -1.
    static int32_t portOfSockaddr(const void* sockaddr, uint32_t length);

    // For the I/O run loop's host-name resolutions (NIOLoop::setAddressMaker): the address of a record.
    static NRef<NObject> makeAddressObject(const void* sockaddr, uint32_t length);

protected:
    using NSocketAddress::NSocketAddress;
    ~NSocketAddressPosix() override = default;
};
