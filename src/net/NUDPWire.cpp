#include "net/NUDPWire.h"

#include <algorithm>
#include <cstring>

namespace nudp {

size_t putVarint(uint8_t* out, uint64_t value) {
    size_t n = 0;
    while (value >= 0x80) {
        out[n++] = uint8_t(value | 0x80);
        value >>= 7;
    }
    out[n++] = uint8_t(value);
    return n;
}

size_t varintSize(uint64_t value) {
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

bool getVarint(const uint8_t* bytes, size_t length, size_t* position, uint64_t* value) {
    uint64_t result = 0;
    size_t p = *position;
    for (unsigned i = 0; i < 10; ++i) {
        if (p >= length) return false;
        uint8_t byte = bytes[p++];
        // The tenth byte may only carry the 64th bit.
        if (i == 9 && byte > 1) return false;
        result |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            *position = p;
            *value = result;
            return true;
        }
    }
    return false;
}

void putHeader(uint8_t* out, const Header& header) {
    out[0] = header.version;
    out[1] = header.type;
    out[2] = header.flags;
    out[3] = 0;
    putU32(out + 4, header.destination);
    putU32(out + 8, header.source);
    putU64(out + 12, header.number);
}

bool getHeader(const uint8_t* bytes, size_t length, Header* header) {
    if (length < kHeaderSize || length > kLargestDatagram) return false;
    if (bytes[0] != kVersion || bytes[3] != 0) return false;
    if (bytes[1] < kPacketHello || bytes[1] > kPacketRetry) return false;
    if (bytes[2] & ~kFlagSealed) return false;
    header->version = bytes[0];
    header->type = bytes[1];
    header->flags = bytes[2];
    header->destination = getU32(bytes + 4);
    header->source = getU32(bytes + 8);
    header->number = getU64(bytes + 12);
    return true;
}

size_t putHello(uint8_t* out, const Hello& hello) {
    std::memcpy(out, kHelloMagic, 4);
    putU32(out + 4, hello.window);
    putU16(out + 8, hello.maxDatagram);
    out[10] = 0;
    out[11] = 0;
    std::memcpy(out + 12, hello.salt, kSaltSize);
    const size_t tokenLength = std::min<size_t>(hello.tokenLength, kTokenSize);
    out[28] = uint8_t(tokenLength);
    if (tokenLength) std::memcpy(out + kHelloSize, hello.token, tokenLength);
    return kHelloSize + tokenLength;
}

bool getHello(const uint8_t* bytes, size_t length, Hello* hello) {
    if (length < kHelloSize || std::memcmp(bytes, kHelloMagic, 4) != 0) return false;
    if (bytes[10] != 0 || bytes[11] != 0) return false;
    const size_t tokenLength = bytes[28];
    if (tokenLength > kTokenSize || length != kHelloSize + tokenLength) return false;
    hello->tokenLength = uint8_t(tokenLength);
    if (tokenLength) std::memcpy(hello->token, bytes + kHelloSize, tokenLength);
    hello->window = getU32(bytes + 4);
    hello->maxDatagram = getU16(bytes + 8);
    // A peer must accept at least one full packet of channel data and our smallest datagram.
    if (hello->window < kMaxFrameBytes || hello->maxDatagram < kBaseDatagram) return false;
    std::memcpy(hello->salt, bytes + 12, kSaltSize);
    return true;
}

namespace {

template <class Bytes>
void appendVarint(Bytes& out, uint64_t value) {
    uint8_t buffer[10];
    size_t n = putVarint(buffer, value);
    out.insert(out.end(), buffer, buffer + n);
}

}  // namespace

bool putAck(PacketBytes& out, size_t limit, const std::vector<AckRange>& ranges, uint64_t ackDelay,
            uint64_t maxData) {
    if (ranges.empty()) return false;
    // Ranges go highest first; as many as fit (at most kMaxAckRanges).
    std::vector<uint8_t> frame;
    frame.push_back(kFrameAck);
    appendVarint(frame, ranges[0].last);
    appendVarint(frame, ackDelay);
    appendVarint(frame, maxData);
    size_t count = std::min<size_t>(ranges.size(), kMaxAckRanges);
    // The count is written first, so it is decided before the ranges: drop ranges until all fit.
    for (;;) {
        std::vector<uint8_t> body = frame;
        appendVarint(body, count - 1);
        appendVarint(body, ranges[0].last - ranges[0].first);
        for (size_t i = 1; i < count; ++i) {
            appendVarint(body, ranges[i - 1].first - ranges[i].last - 1);
            appendVarint(body, ranges[i].last - ranges[i].first);
        }
        if (out.size() + body.size() <= limit) {
            out.insert(out.end(), body.begin(), body.end());
            return true;
        }
        if (count == 1) return false;
        --count;
    }
}

size_t streamFrameHeaderSize(uint64_t channel, uint64_t offset, uint64_t length) {
    return 1 + varintSize(channel) + varintSize(offset) + varintSize(length);
}

bool putStream(PacketBytes& out, size_t limit, uint64_t channel, uint64_t offset, const uint8_t* data,
               uint64_t length) {
    if (out.size() + streamFrameHeaderSize(channel, offset, length) + length > limit) return false;
    out.push_back(kFrameStream);
    appendVarint(out, channel);
    appendVarint(out, offset);
    appendVarint(out, length);
    out.insert(out.end(), data, data + length);
    return true;
}

bool putPing(PacketBytes& out, size_t limit) {
    if (out.size() + 1 > limit) return false;
    out.push_back(kFramePing);
    return true;
}

bool putClose(PacketBytes& out, size_t limit, uint64_t code) {
    if (out.size() + 1 + varintSize(code) > limit) return false;
    out.push_back(kFrameClose);
    appendVarint(out, code);
    return true;
}

bool putPadding(PacketBytes& out, size_t size) {
    // The count always takes three bytes (a varint may carry leading zero groups), so the frame's
    // length does not depend on it; the receiver checks that every counted byte arrived.
    const size_t at = out.size();
    if (size < at + kMinPadding || size - at - kMinPadding >= (1u << 21)) return false;
    const size_t count = size - at - kMinPadding;
    out.resize(size);
    uint8_t* p = out.data() + at;
    p[0] = kFramePadding;
    p[1] = uint8_t(0x80 | (count & 0x7F));
    p[2] = uint8_t(0x80 | ((count >> 7) & 0x7F));
    p[3] = uint8_t(count >> 14);
    std::memset(p + kMinPadding, 0, count);  // the bytes' vector does not clear what it grows by
    return true;
}

bool parseFrames(const uint8_t* bytes, size_t length, std::vector<Frame>* frames) {
    // The frames of the last packet are taken again, so an acknowledgement's ranges reuse the room
    // they had (a packet or two of every round trip carries one).
    size_t used = 0;
    auto next = [&]() -> Frame& {
        if (used == frames->size()) frames->emplace_back();
        Frame& frame = (*frames)[used++];
        std::vector<AckRange> ranges = std::move(frame.ranges);
        ranges.clear();
        frame = Frame();
        frame.ranges = std::move(ranges);
        return frame;
    };
    auto fail = [&] {
        frames->resize(used - 1);  // the whole frames before the broken one
        return false;
    };
    size_t p = 0;
    while (p < length) {
        Frame& frame = next();
        frame.type = bytes[p++];
        switch (frame.type) {
            case kFrameAck: {
                uint64_t largest, count, firstLength;
                if (!getVarint(bytes, length, &p, &largest) ||
                    !getVarint(bytes, length, &p, &frame.ackDelay) ||
                    !getVarint(bytes, length, &p, &frame.maxData) || !getVarint(bytes, length, &p, &count) ||
                    !getVarint(bytes, length, &p, &firstLength))
                    return fail();
                if (count >= kMaxAckRanges || firstLength > largest) return fail();
                frame.ranges.push_back({largest - firstLength, largest});
                for (uint64_t i = 0; i < count; ++i) {
                    uint64_t gap, rangeLength;
                    if (!getVarint(bytes, length, &p, &gap) || !getVarint(bytes, length, &p, &rangeLength))
                        return fail();
                    uint64_t previousFirst = frame.ranges.back().first;
                    if (previousFirst < gap + 1 || gap + 1 == 0) return fail();
                    uint64_t last = previousFirst - gap - 1;
                    if (rangeLength > last) return fail();
                    frame.ranges.push_back({last - rangeLength, last});
                }
                break;
            }
            case kFrameStream: {
                if (!getVarint(bytes, length, &p, &frame.channel) ||
                    !getVarint(bytes, length, &p, &frame.offset) ||
                    !getVarint(bytes, length, &p, &frame.length))
                    return fail();
                if (frame.channel > kMaxChannel || frame.offset > kMaxStreamOffset) return fail();
                if (frame.length > length - p || frame.length > kLargestFrameBytes) return fail();
                if (frame.offset + frame.length > kMaxStreamOffset) return fail();
                frame.data = bytes + p;
                p += frame.length;
                break;
            }
            case kFramePadding: {
                uint64_t count;
                if (!getVarint(bytes, length, &p, &count) || count > length - p) return fail();
                for (const size_t end = p + size_t(count); p < end; ++p)
                    if (bytes[p] != 0) return fail();
                break;
            }
            case kFramePing:
                break;
            case kFrameClose:
                if (!getVarint(bytes, length, &p, &frame.code)) return fail();
                break;
            default:
                return fail();
        }
    }
    frames->resize(used);
    return true;
}

}  // namespace nudp
