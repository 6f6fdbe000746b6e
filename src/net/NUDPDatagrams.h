// Datagrams between the reliable-UDP core and its socket: peer addresses as plain values (compared
// without making objects, as every arriving datagram is), and the batches the core fills for the
// engine to send and the engine fills with what it received. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/NObject.h"
#include "net/NUDPWire.h"

class NSocketEndpoint;

namespace nudp {

// A socket address as the system writes it (a sockaddr of at most 128 bytes), with the fields that do
// not name the peer cleared, so two addresses of one peer compare equal byte for byte.
struct PeerAddress {
    static constexpr size_t kCapacity = 128;
    alignas(8) uint8_t bytes[kCapacity]{};
    uint32_t length = 0;

    bool valid() const { return length != 0; }
    bool operator==(const PeerAddress& other) const {
        return length == other.length && std::memcmp(bytes, other.bytes, length) == 0;
    }
    bool operator!=(const PeerAddress& other) const { return !(*this == other); }
    // From a system socket address of `length` bytes; invalid for another family or size.
    static PeerAddress fromSockaddr(const void* sockaddr, size_t length);
    // The address the socket of `socketFamily` sends to for `endpoint` (an IPv4 peer of an IPv6
    // socket mapped); invalid when the socket cannot reach it.
    static PeerAddress fromEndpoint(NSocketEndpoint* endpoint, int32_t socketFamily);
    NRef<NSocketEndpoint> endpoint() const;
};

class ReceiveBlock;

// One received datagram: its bytes (writable, valid until the next receive), its sender's index
// into the batch's senders, and the counted block they lie in (null when they are in a buffer of
// the receiver's own, which nothing may keep). Null bytes: a datagram too large for the buffer, dropped.
struct ReceivedDatagram {
    uint8_t* bytes;
    size_t length;
    uint32_t sender;
    ReceiveBlock* block = nullptr;
};

// Datagrams back to back in one buffer, each with its peer.
class DatagramBatch {
public:
    struct Entry {
        size_t offset;
        uint32_t length;
        uint32_t peer;  // index into peers()
        bool alone;     // goes in a message of its own, never coalesced with others
    };
    void clear();
    void add(const PeerAddress& peer, const uint8_t* bytes, size_t length);
    // For a datagram built in place: the bytes to build at the end of, then the datagram from
    // `offset` to their end. `alone`: a datagram the path may refuse (a probe of a larger size), which
    // must not take others with it.
    PacketBytes& bytesToBuildIn() { return arena_; }
    void addBuilt(const PeerAddress& peer, size_t offset, bool alone = false);
    bool empty() const { return entries_.empty(); }
    size_t count() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<PeerAddress>& peers() const { return peers_; }
    const uint8_t* bytes(const Entry& entry) const { return arena_.data() + entry.offset; }
    uint8_t* bytes(const Entry& entry) { return arena_.data() + entry.offset; }

private:
    PacketBytes arena_;
    std::vector<Entry> entries_;
    std::vector<PeerAddress> peers_;
};

}  // namespace nudp
