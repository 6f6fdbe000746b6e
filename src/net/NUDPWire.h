// The datagram format of the reliable UDP transport (docs/nudp.md): packet headers, the handshake
// body and the frames of data packets, with their coding. Everything read from the wire is bounded
// here: a datagram that does not parse whole is refused, nothing of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace nudp {

// Grows a byte vector without clearing the new bytes: a packet's bytes are written right after
// they are made room for, so clearing them first was a second pass over every byte sent.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The bytes packets are built in.
using PacketBytes = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;

constexpr uint8_t kVersion = 2;
// The format before address validation: its hellos are answered with a reset of their own version,
// so such a peer fails at once instead of waiting out its connect.
constexpr uint8_t kPreviousVersion = 1;
// That format's hello body: this one's without the token length.
constexpr size_t kPreviousHelloSize = 28;

// Packet types.
enum : uint8_t {
    kPacketHello = 1,       // connection request (client to server), plain
    kPacketHelloReply = 2,  // connection accepted (server to client), plain
    kPacketData = 3,        // frames; sealed once the sender's write encryption is on
    kPacketReset = 4,       // connection refused or unknown (reply to a hello), plain
    kPacketRetry = 5,       // prove your address: repeat the hello with this token (server to client)
};

// Header flags.
enum : uint8_t {
    kFlagSealed = 1,  // the frames are AES-128-GCM ciphertext followed by the 16-byte tag
};

constexpr size_t kHeaderSize = 20;
constexpr size_t kTagSize = 16;
// The datagram size every path carries (the IPv6 minimum path MTU with room for IP and UDP): hellos,
// and a connection's packets until the path was shown to carry larger ones.
constexpr size_t kBaseDatagram = 1200;
// The largest datagram this side sends or accepts: a connection grows its packets up to it, and to
// what the peer accepts, only by probes the peer acknowledged.
constexpr size_t kLargestDatagram = 32000;
// Frames of one packet of the base size: at most this many bytes (room left for the tag).
constexpr size_t kMaxFrameBytes = kBaseDatagram - kHeaderSize - kTagSize;
constexpr size_t kLargestFrameBytes = kLargestDatagram - kHeaderSize - kTagSize;
// The handshake body: magic, window, datagram size, flags, reserved, salt, token length; the token
// (if any) follows.
constexpr size_t kHelloSize = 29;
// An address-validation token: a truncated HMAC-SHA256, the whole body of a retry.
constexpr size_t kTokenSize = 16;
constexpr size_t kMaxHelloSize = kHelloSize + kTokenSize;
constexpr uint8_t kHelloMagic[4] = {'Q', 'N', 'U', 'D'};
// Microseconds an acknowledgement may wait before it is sent.
constexpr int64_t kMaxAckDelay = 5000;
constexpr size_t kSaltSize = 16;

// Bounds of values read from the wire.
constexpr uint64_t kMaxChannel = 0xFFFFFFFFull;
constexpr uint64_t kMaxStreamOffset = (1ull << 62) - 1;
constexpr uint32_t kMaxAckRanges = 32;

// Frame types inside data packets.
enum : uint8_t {
    kFramePadding = 0,  // a count, then that many zero bytes (a probe of a larger datagram size)
    kFrameAck = 1,
    kFrameStream = 2,
    kFramePing = 3,
    kFrameClose = 4,
};

// Codes of a close frame.
enum : uint64_t {
    kCloseClean = 0,  // the data was delivered; the peer reads to the end
    kCloseAbort = 1,  // the connection failed or was given up; the peer's reads fail
};

// The direction byte of the key derivation and the packet nonce.
enum : uint8_t {
    kDirectionFromConnecting = 0,  // packets the connecting side sends
    kDirectionFromAccepting = 1,   // packets the accepting side sends
};

struct Header {
    uint8_t version = kVersion;
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t destination = 0;  // the receiver's connection id (0 in a hello)
    uint32_t source = 0;       // the sender's connection id
    uint64_t number = 0;       // packet number: counts up from 0 per direction, never repeats
};

struct Hello {
    uint32_t window = 0;        // bytes of channel data the sender accepts ahead of its reader
    uint16_t maxDatagram = 0;   // the largest datagram the sender accepts
    uint8_t salt[kSaltSize]{};  // fresh random bytes; both salts feed the key derivation
    uint8_t tokenLength = 0;    // 0, or the bytes of the token a retry gave (a client's hello only)
    uint8_t token[kTokenSize]{};
};

// One acknowledged range of packet numbers, both ends included.
struct AckRange {
    uint64_t first;
    uint64_t last;
};

struct Frame {
    uint8_t type = 0;
    // ack
    std::vector<AckRange> ranges;  // highest range first
    uint64_t ackDelay = 0;         // microseconds the receiver held the ack
    uint64_t maxData = 0;          // total channel bytes the receiver accepts
    // stream
    uint64_t channel = 0;
    uint64_t offset = 0;
    const uint8_t* data = nullptr;  // points into the parsed datagram
    uint64_t length = 0;
    // close
    uint64_t code = 0;
};

// ---- unsigned LEB128 varints (at most 10 bytes) ----
// Appends the value; answers the bytes written (into `out`, which must hold 10 bytes).
size_t putVarint(uint8_t* out, uint64_t value);
size_t varintSize(uint64_t value);
// Reads one varint at `*position`: true with the value and the position moved, false when the bytes
// end inside it or it is longer than 10 bytes or overflows 64 bits.
bool getVarint(const uint8_t* bytes, size_t length, size_t* position, uint64_t* value);

// ---- header and hello ----
void putHeader(uint8_t* out, const Header& header);
// False for a datagram shorter than a header, another version, an unknown type, unknown flags or a
// non-zero reserved byte.
bool getHeader(const uint8_t* bytes, size_t length, Header* header);
// Writes kHelloSize + tokenLength bytes and answers that count.
size_t putHello(uint8_t* out, const Hello& hello);
// False unless the magic, sane values and a token of at most kTokenSize bytes that ends the body
// exactly. Whether the token is good is the listener's question, not the parser's.
bool getHello(const uint8_t* bytes, size_t length, Hello* hello);

// ---- frames ----
// Writers append to `out` when the frame fits below `limit` bytes in total and answer true.
bool putAck(PacketBytes& out, size_t limit, const std::vector<AckRange>& ranges, uint64_t ackDelay,
            uint64_t maxData);
// Header of a stream frame of `length` bytes (the caller appends the bytes).
size_t streamFrameHeaderSize(uint64_t channel, uint64_t offset, uint64_t length);
bool putStream(PacketBytes& out, size_t limit, uint64_t channel, uint64_t offset, const uint8_t* data,
               uint64_t length);
bool putPing(PacketBytes& out, size_t limit);
bool putClose(PacketBytes& out, size_t limit, uint64_t code);
// A padding frame that makes `out` `size` bytes long; false when the room left is too small for one
// (kMinPadding) or too large.
constexpr size_t kMinPadding = 4;  // the type and a count of three bytes
bool putPadding(PacketBytes& out, size_t size);
// Parses every frame of a packet's (plain) payload: false when any frame is malformed or out of
// bounds, an unknown frame type included; `frames` then holds nothing that may be used.
bool parseFrames(const uint8_t* bytes, size_t length, std::vector<Frame>* frames);

// ---- little-endian helpers ----
inline void putU16(uint8_t* out, uint16_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
}
inline void putU32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}
inline void putU64(uint8_t* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(v >> (8 * i));
}
inline uint16_t getU16(const uint8_t* in) {
    return uint16_t(in[0] | (in[1] << 8));
}
inline uint32_t getU32(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}
inline uint64_t getU64(const uint8_t* in) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

}  // namespace nudp
