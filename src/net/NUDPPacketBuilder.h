// Builds one data packet of the reliable UDP transport (docs/nudp.md, "Data packets"): the header,
// frames as they fit below the datagram size, and the seal. The builder keeps its buffer between
// packets, so a steady sender allocates nothing per packet. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/NUDPCipher.h"
#include "net/NUDPWire.h"

namespace nudp {

class PacketBuilder {
public:
    // Starts an empty packet; frames go behind the room for the header.
    void begin();
    bool empty() const { return bytes_.size() == kHeaderSize; }
    // Frame bytes still free (a sealed packet's tag already set aside).
    size_t room() const { return kHeaderSize + kMaxFrameBytes - bytes_.size(); }
    bool addAck(const std::vector<AckRange>& ranges, uint64_t ackDelay, uint64_t maxData);
    bool addPing();
    bool addClose(uint64_t code);
    // A stream frame of at most `*length` bytes at `offset`: shortens `*length` to what fits and answers
    // where its bytes go (the caller writes exactly that many), or null when not even one byte fits.
    uint8_t* addStream(uint64_t channel, uint64_t offset, uint64_t* length);
    // Writes the header and, with a cipher, seals the frames; false when sealing fails.
    bool finish(const Header& header, PacketCipher* cipher);
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace nudp
