#include "net/NSocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "foundation/text/NString.h"

namespace {

const uint8_t kIPv4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

}  // namespace

// ---- NSocketAddress ----

NSocketAddress::NSocketAddress(int32_t family, const uint8_t* bytes, uint32_t scopeId)
    : family_(family), scopeId_(family == kNSocketAddressFamilyIPv6 ? scopeId : 0) {
    std::memcpy(bytes_, bytes, family == kNSocketAddressFamilyIPv4 ? 4 : 16);
}

void* NSocketAddress::cast(const char* token) {
    N_CAST_AS(NSocketAddress)
    return NObject::cast(token);
}

bool NSocketAddress::isEqual(MObject* other) {
    NSocketAddress* address = ncast<NSocketAddress>(other);
    if (!address) return false;
    if (address == this) return true;
    return address->family_ == family_ && std::memcmp(address->bytes_, bytes_, byteCount()) == 0;
}

uint64_t NSocketAddress::hash() {
    // FNV-1a over the family and the bytes.
    uint64_t value = 1469598103934665603ull ^ static_cast<uint64_t>(family_);
    for (uint32_t i = 0; i < byteCount(); ++i) {
        value ^= bytes_[i];
        value *= 1099511628211ull;
    }
    return value;
}

NRef<NString> NSocketAddress::description() {
    return stringValue();
}

NRef<NObject> NSocketAddress::copy() {
    return NRef<NObject>(this);
}

NRef<NSocketAddress> NSocketAddress::ipv4Any() {
    return NSocketAddressPosix::addressWithIPv4(htonl(INADDR_ANY));
}

NRef<NSocketAddress> NSocketAddress::ipv4Loopback() {
    return NSocketAddressPosix::addressWithIPv4(htonl(INADDR_LOOPBACK));
}

NRef<NSocketAddress> NSocketAddress::ipv6Any() {
    return NSocketAddressPosix::addressWithIPv6Bytes(in6addr_any.s6_addr);
}

NRef<NSocketAddress> NSocketAddress::ipv6Loopback() {
    return NSocketAddressPosix::addressWithIPv6Bytes(in6addr_loopback.s6_addr);
}

NRef<NString> NSocketAddress::stringValue() {
    if (family_ == kNSocketAddressFamilyIPv4)
        return NString::stringWithCFormat("%d.%d.%d.%d", bytes_[0], bytes_[1], bytes_[2], bytes_[3]);
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, bytes_, text, sizeof(text))) return NString::string();
    return NString::stringWithUTF8String(text);
}

uint32_t NSocketAddress::ipv4Address() const {
    if (family_ != kNSocketAddressFamilyIPv4) return 0;
    uint32_t value;
    std::memcpy(&value, bytes_, 4);
    return value;
}

uint32_t NSocketAddress::ipv4AddressHostOrder() const {
    return ntohl(ipv4Address());
}

bool NSocketAddress::isPrivate() const {
    if (family_ == kNSocketAddressFamilyIPv6) return bytes_[0] == 0xFD;
    return bytes_[0] == 10 || (bytes_[0] == 172 && (bytes_[1] & 0xF0) == 16) ||
           (bytes_[0] == 192 && bytes_[1] == 168);
}

bool NSocketAddress::isLoopback() const {
    if (family_ == kNSocketAddressFamilyIPv4) return ipv4AddressHostOrder() == INADDR_LOOPBACK;
    return std::memcmp(bytes_, in6addr_loopback.s6_addr, 16) == 0;
}

bool NSocketAddress::isAny() const {
    return family_ == kNSocketAddressFamilyIPv4 && ipv4Address() == 0;
}

uint32_t NSocketAddress::getSocketAddress(int32_t port, bool mapToIPv6, sockaddr_storage* storage) const {
    if (port < 0 || port > 65535 || !storage) return 0;
    std::memset(storage, 0, sizeof(*storage));
    if (family_ == kNSocketAddressFamilyIPv4 && !mapToIPv6) {
        auto* record = reinterpret_cast<sockaddr_in*>(storage);
        record->sin_family = AF_INET;
        record->sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&record->sin_addr, bytes_, 4);
        return sizeof(sockaddr_in);
    }
    auto* record = reinterpret_cast<sockaddr_in6*>(storage);
    record->sin6_family = AF_INET6;
    record->sin6_port = htons(static_cast<uint16_t>(port));
    if (family_ == kNSocketAddressFamilyIPv4) {
        std::memcpy(record->sin6_addr.s6_addr, kIPv4MappedPrefix, 12);
        std::memcpy(record->sin6_addr.s6_addr + 12, bytes_, 4);
    } else {
        std::memcpy(record->sin6_addr.s6_addr, bytes_, 16);
        record->sin6_scope_id = scopeId_;
    }
    return sizeof(sockaddr_in6);
}

// ---- NSocketAddressPosix ----

void* NSocketAddressPosix::cast(const char* token) {
    N_CAST_AS(NSocketAddressPosix)
    return NSocketAddress::cast(token);
}

NRef<NSocketAddress> NSocketAddressPosix::addressWithUTF8String(const char* text) {
    if (!text) return nullptr;
    uint8_t bytes[16];
    // inet_pton takes only the plain dotted form with four decimal parts (no "127.1", no hex).
    if (inet_pton(AF_INET, text, bytes) == 1)
        return NRef<NSocketAddress>::adoptNew(new NSocketAddressPosix(kNSocketAddressFamilyIPv4, bytes, 0));
    if (inet_pton(AF_INET6, text, bytes) == 1) return addressWithIPv6Bytes(bytes, 0);
    return nullptr;
}

NRef<NSocketAddress> NSocketAddressPosix::addressWithString(NString* text) {
    if (!text) return nullptr;
    std::string utf8;
    // A text with a zero unit inside is not an address.
    if (!text->encodedBytes(NStringEncodingUTF8, &utf8) || utf8.size() != std::strlen(utf8.c_str()))
        return nullptr;
    return addressWithUTF8String(utf8.c_str());
}

NResult NSocketAddressPosix::parseIPv4(NString* text, uint32_t* value) {
    if (!text) return NResultFail;
    std::string utf8;
    if (!text->encodedBytes(NStringEncodingUTF8, &utf8) || utf8.size() != std::strlen(utf8.c_str()))
        return NResultFail;
    in_addr parsed;
    if (inet_pton(AF_INET, utf8.c_str(), &parsed) != 1) return NResultFail;
    if (value) *value = parsed.s_addr;
    return NResultOK;
}

NRef<NSocketAddress> NSocketAddressPosix::addressWithIPv4(uint32_t networkOrderValue) {
    uint8_t bytes[4];
    std::memcpy(bytes, &networkOrderValue, 4);
    return NRef<NSocketAddress>::adoptNew(new NSocketAddressPosix(kNSocketAddressFamilyIPv4, bytes, 0));
}

NRef<NSocketAddress> NSocketAddressPosix::addressWithIPv6Bytes(const uint8_t* bytes, uint32_t scopeId) {
    if (!bytes) return nullptr;
    return NRef<NSocketAddress>::adoptNew(new NSocketAddressPosix(kNSocketAddressFamilyIPv6, bytes, scopeId));
}

NRef<NSocketAddress> NSocketAddressPosix::addressWithSockaddr(const void* sockaddr, uint32_t length) {
    if (!sockaddr || length < sizeof(sa_family_t)) return nullptr;
    sa_family_t family;
    std::memcpy(&family, sockaddr, sizeof(family));
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in record;
        std::memcpy(&record, sockaddr, sizeof(record));
        return addressWithIPv4(record.sin_addr.s_addr);
    }
    if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 record;
        std::memcpy(&record, sockaddr, sizeof(record));
        const uint8_t* bytes = record.sin6_addr.s6_addr;
        if (std::memcmp(bytes, kIPv4MappedPrefix, 12) == 0) {
            uint32_t value;
            std::memcpy(&value, bytes + 12, 4);
            return addressWithIPv4(value);
        }
        return addressWithIPv6Bytes(bytes, record.sin6_scope_id);
    }
    return nullptr;
}

int32_t NSocketAddressPosix::portOfSockaddr(const void* sockaddr, uint32_t length) {
    if (!sockaddr || length < sizeof(sa_family_t)) return -1;
    sa_family_t family;
    std::memcpy(&family, sockaddr, sizeof(family));
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in record;
        std::memcpy(&record, sockaddr, sizeof(record));
        return ntohs(record.sin_port);
    }
    if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 record;
        std::memcpy(&record, sockaddr, sizeof(record));
        return ntohs(record.sin6_port);
    }
    return -1;
}

NRef<NObject> NSocketAddressPosix::makeAddressObject(const void* sockaddr, uint32_t length) {
    return NRef<NObject>(addressWithSockaddr(sockaddr, length));
}
