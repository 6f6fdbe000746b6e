#include "net/NUDPPacketBuilder.h"

#include <algorithm>

namespace nudp {

namespace {

// The header of a stream frame: type and three varints of at most 10 bytes.
constexpr size_t kMaxStreamHeader = 1 + 3 * 10;

}  // namespace

void PacketBuilder::begin(PacketBytes& out, size_t datagram) {
    out_ = &out;
    base_ = out.size();
    frameLimit_ = std::min(datagram, kLargestDatagram) - kTagSize;
    out.resize(base_ + kHeaderSize);
}

bool PacketBuilder::addAck(const std::vector<AckRange>& ranges, uint64_t ackDelay, uint64_t maxData) {
    return putAck(*out_, base_ + frameLimit_, ranges, ackDelay, maxData);
}

bool PacketBuilder::addPing() {
    return putPing(*out_, base_ + frameLimit_);
}

bool PacketBuilder::addClose(uint64_t code) {
    return putClose(*out_, base_ + frameLimit_, code);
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
    PacketBytes& bytes = *out_;
    bytes.insert(bytes.end(), frameHeader, frameHeader + used);
    const size_t at = bytes.size();
    bytes.resize(at + size_t(n));
    *length = n;
    return bytes.data() + at;
}

bool PacketBuilder::addPadding(size_t datagram, bool sealed) {
    const size_t size = std::min(datagram, kLargestDatagram) - (sealed ? kTagSize : 0);
    return putPadding(*out_, base_ + size);
}

bool PacketBuilder::finish(const Header& header, PacketCipher* cipher) {
    PacketBytes& bytes = *out_;
    putHeader(bytes.data() + base_, header);
    if (!cipher) return true;
    const size_t frames = bytes.size() - base_ - kHeaderSize;
    bytes.resize(bytes.size() + kTagSize);
    uint8_t* packet = bytes.data() + base_;
    return cipher->seal(header.number, packet, kHeaderSize, packet + kHeaderSize, frames,
                        packet + kHeaderSize + frames);
}

}  // namespace nudp
