#include "net/NUDPDatagrams.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

namespace nudp {

static_assert(sizeof(sockaddr_storage) <= PeerAddress::kCapacity, "a socket address fits");

PeerAddress PeerAddress::fromSockaddr(const void* sockaddr, size_t length) {
    PeerAddress address;
    sa_family_t family = 0;
    if (!sockaddr || length < sizeof(family)) return address;
    std::memcpy(&family, sockaddr, sizeof(family));
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in record;
        std::memcpy(&record, sockaddr, sizeof(record));
        std::memset(record.sin_zero, 0, sizeof(record.sin_zero));
        std::memcpy(address.bytes, &record, sizeof(record));
        address.length = sizeof(record);
    } else if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 record;
        std::memcpy(&record, sockaddr, sizeof(record));
        record.sin6_flowinfo = 0;
        std::memcpy(address.bytes, &record, sizeof(record));
        address.length = sizeof(record);
    }
    return address;
}

PeerAddress PeerAddress::fromEndpoint(NSocketEndpoint* endpoint, int32_t socketFamily) {
    if (!endpoint || !endpoint->hasValidPort()) return PeerAddress();
    NSocketAddress* address = endpoint->addressNoRetain();
    if (!address) return PeerAddress();
    if (socketFamily == kNSocketAddressFamilyIPv4 && address->family() != kNSocketAddressFamilyIPv4)
        return PeerAddress();
    const bool mapped =
        socketFamily == kNSocketAddressFamilyIPv6 && address->family() == kNSocketAddressFamilyIPv4;
    sockaddr_storage storage;
    const uint32_t length = address->getSocketAddress(endpoint->port(), mapped, &storage);
    return fromSockaddr(&storage, length);
}

NRef<NSocketEndpoint> PeerAddress::endpoint() const {
    NRef<NSocketAddress> address = NSocketAddressPosix::addressWithSockaddr(bytes, length);
    if (!address) return nullptr;
    return NSocketEndpoint::endpointWithAddress(address.get(),
                                                NSocketAddressPosix::portOfSockaddr(bytes, length));
}

void DatagramBatch::clear() {
    arena_.clear();
    entries_.clear();
    peers_.clear();
}

void DatagramBatch::add(const PeerAddress& peer, const uint8_t* bytes, size_t length) {
    const size_t offset = arena_.size();
    arena_.insert(arena_.end(), bytes, bytes + length);
    addBuilt(peer, offset);
}

void DatagramBatch::addBuilt(const PeerAddress& peer, size_t offset, bool alone) {
    if (peers_.empty() || peers_.back() != peer) peers_.push_back(peer);
    entries_.push_back(Entry{offset, uint32_t(arena_.size() - offset), uint32_t(peers_.size() - 1), alone});
}

}  // namespace nudp
