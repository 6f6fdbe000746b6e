// Builds one data packet of the reliable UDP transport (docs/nudp.md, "Data packets"): the header,
// frames as they fit below the datagram size, and the seal. It builds in place, at the end of the
// bytes of the batch the packet goes out with, so the packet is never copied before the system takes
// it; that batch keeps its buffer between rounds, so a steady sender allocates nothing per packet.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/NUDPCipher.h"
#include "net/NUDPWire.h"

namespace nudp {

class PacketBuilder {
public:
    // Starts an empty packet of at most `datagram` bytes at the end of `out`; frames go behind the
    // room for the header. `out` must not change otherwise until the packet is finished or abandoned.
    void begin(PacketBytes& out, size_t datagram = kBaseDatagram);
    bool empty() const { return out_->size() == base_ + kHeaderSize; }
    // Frame bytes still free (a sealed packet's tag already set aside).
    size_t room() const { return base_ + frameLimit_ - out_->size(); }
    bool addAck(const std::vector<AckRange>& ranges, uint64_t ackDelay, uint64_t maxData);
    bool addPing();
    bool addClose(uint64_t code);
    // A stream frame of at most `*length` bytes at `offset`: shortens `*length` to what fits and answers
    // where its bytes go (the caller writes exactly that many), or null when not even one byte fits.
    uint8_t* addStream(uint64_t channel, uint64_t offset, uint64_t* length);
    // Padding after the frames so the finished packet is `datagram` bytes long (with the tag when
    // `sealed`): the last frame of a packet that probes whether the path carries that size. False
    // when the frames leave too little room for it.
    bool addPadding(size_t datagram, bool sealed);
    // Writes the header and, with a cipher, seals the frames; false when sealing fails.
    bool finish(const Header& header, PacketCipher* cipher);
    // Takes the packet back out of `out` (nothing to send after all, or sealing failed).
    void abandon() { out_->resize(base_); }
    // Where the packet starts in `out`, and its bytes.
    size_t offset() const { return base_; }
    const uint8_t* data() const { return out_->data() + base_; }
    size_t size() const { return out_->size() - base_; }

private:
    PacketBytes* out_ = nullptr;
    size_t frameLimit_ = kBaseDatagram - kTagSize;  // header and frames
    size_t base_ = 0;
};

}  // namespace nudp
