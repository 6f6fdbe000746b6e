// The body of the relay client's control message that asks the peer to start a relay.
//
// Exactly 4 bytes, no tag, length or version of its own:
//   offset 0  1 byte   encrypted  0: the relay is not encrypted (the only value the client sends)
//   offset 1  1 byte   inPlace    non-zero: the relay runs over the client's existing connection;
//                                 0: over a separate connection opened after the peer's answer
//   offset 2  2 bytes  port       the port the relay is to reach, little-endian
// Every byte value is carried through unchanged. The relay client frames the body as its control
// message 2 like every other control message; one body per relay start, discarded after sending.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

class NOutputStream;
struct NByteReader;

// The relay client's control message number of this body.
constexpr uint8_t kQDPControlMessageRelayStart = 2;
// The body's length on the wire.
constexpr uint64_t kQDPRelayStartMessageLength = 4;

class QDPRelayStartMessage {
public:
    QDPRelayStartMessage() = default;
    QDPRelayStartMessage(uint8_t encryptedValue, uint8_t inPlaceValue, uint16_t portValue)
        : encrypted(encryptedValue), inPlace(inPlaceValue), port(portValue) {}
    virtual ~QDPRelayStartMessage() = default;

    // Reads the three fields from the reader's position. 0 with the position 4 bytes on; or
    // NResultInsufficientData when the bytes run out: the fields read before the shortfall keep the
    // values read (the position past them), the rest keep theirs.
    virtual NResult decode(NByteReader* reader);
    // Appends the fields in wire order, one write per field (1, 1 and 2 bytes): the first negative
    // status of a write ends it (what was written stays), else the status of the last write.
    virtual NResult encode(NOutputStream* writer);

    uint8_t encrypted = 0;
    uint8_t inPlace = 0;
    uint16_t port = 0;
};
