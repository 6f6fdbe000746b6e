#include "net/NUDPPacketBuilder.h"

#include <algorithm>

namespace nudp {

namespace {

constexpr size_t kFrameLimit = kHeaderSize + kMaxFrameBytes;
// The header of a stream frame: type and three varints of at most 10 bytes.
constexpr size_t kMaxStreamHeader = 1 + 3 * 10;

}  // namespace

void PacketBuilder::begin() {
    bytes_.reserve(kMaxDatagram);
    bytes_.assign(kHeaderSize, 0);
}

bool PacketBuilder::addAck(const std::vector<AckRange>& ranges, uint64_t ackDelay, uint64_t maxData) {
    return putAck(bytes_, kFrameLimit, ranges, ackDelay, maxData);
}

bool PacketBuilder::addPing() {
    return putPing(bytes_, kFrameLimit);
}

bool PacketBuilder::addClose(uint64_t code) {
    return putClose(bytes_, kFrameLimit, code);
}

uint8_t* PacketBuilder::addStream(uint64_t channel, uint64_t offset, uint64_t* length) {
    const size_t free = room();
    const size_t header = streamFrameHeaderSize(channel, offset, std::min<uint64_t>(*length, free));
    if (free <= header) return nullptr;
    const uint64_t n = std::min<uint64_t>(*length, free - header);
    uint8_t frameHeader[kMaxStreamHeader];
    size_t used = 0;
    frameHeader[used++] = kFrameStream;
    used += putVarint(frameHeader + used, channel);
    used += putVarint(frameHeader + used, offset);
    used += putVarint(frameHeader + used, n);
    bytes_.insert(bytes_.end(), frameHeader, frameHeader + used);
    const size_t at = bytes_.size();
    bytes_.resize(at + size_t(n));
    *length = n;
    return bytes_.data() + at;
}

bool PacketBuilder::finish(const Header& header, PacketCipher* cipher) {
    putHeader(bytes_.data(), header);
    if (!cipher) return true;
    const size_t frames = bytes_.size() - kHeaderSize;
    bytes_.resize(bytes_.size() + kTagSize);
    return cipher->seal(header.number, bytes_.data(), kHeaderSize, bytes_.data() + kHeaderSize, frames,
                        bytes_.data() + kHeaderSize + frames);
}

}  // namespace nudp
