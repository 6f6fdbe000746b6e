// The WebSocket frame format (RFC 6455, section 5): the header reader and writer, masking, the close
// frame's payload and the handshake's accept value. Shared by the frame streams (NWebSocketStreams.h),
// the client handshake and the server's upgrade.
//
// Frame header (multi-byte numbers big-endian):
//   byte 0: bit 7 FIN, bits 6-4 RSV1-RSV3, bits 3-0 opcode
//   byte 1: bit 7 MASK, bits 6-0 length code: the length when 0-125, 126 for a 16-bit length, 127
//           for a 64-bit length
//   then the 2- or 8-byte length, then the 4-byte masking key when MASK is set.
// A header is 2 to 14 bytes. Payload byte i of a masked frame is XOR-ed with key byte (i mod 4).
//
// The reader refuses (NResultWebSocketProtocolError) what RFC 6455 forbids and what could make a reader
// reserve memory it was never going to get: a 64-bit length with its top bit set, and a control frame
// (close, ping, pong) that is fragmented or carries more than 125 bytes. Nothing here allocates on
// behalf of a length read from the wire.
//
// No state and no lock: every function may run on any thread.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;
class NMutableData;
class NString;

// The reads of a WebSocket input stream that carry no binary payload: a control (or unknown) frame's
// announcement and payload, and a text frame's payload.
constexpr NResult NResultWebSocketControlFrame = -150;
constexpr NResult NResultWebSocketTextFrame = -151;
// Bytes that break the frame format (see above), or an unmasked frame where the peer must mask.
constexpr NResult NResultWebSocketProtocolError = -152;

// Opcodes.
enum : uint8_t {
    kNWebSocketOpcodeContinuation = 0,
    kNWebSocketOpcodeText = 1,
    kNWebSocketOpcodeBinary = 2,
    kNWebSocketOpcodeClose = 8,
    kNWebSocketOpcodePing = 9,
    kNWebSocketOpcodePong = 10,
};

// Header bits and length codes.
enum : uint8_t {
    kNWebSocketFinBit = 0x80,
    kNWebSocketReservedBits = 0x70,
    kNWebSocketOpcodeBits = 0x0f,
    kNWebSocketMaskBit = 0x80,
    kNWebSocketLengthBits = 0x7f,
    kNWebSocketLength16 = 126,
    kNWebSocketLength64 = 127,
    // Opcodes from this one on are control frames.
    kNWebSocketFirstControlOpcode = 8,
};

constexpr uint64_t kNWebSocketMinHeaderLength = 2;
constexpr uint64_t kNWebSocketMaxHeaderLength = 14;
constexpr uint64_t kNWebSocketMaskKeyLength = 4;
// The largest payload of a control frame, and the largest 7-bit length.
constexpr uint64_t kNWebSocketMaxControlPayload = 125;
constexpr uint64_t kNWebSocketMax16BitLength = 65535;

// Close status codes (RFC 6455, section 7.4.1).
enum : uint16_t {
    kNWebSocketCloseNormal = 1000,
    kNWebSocketCloseGoingAway = 1001,
    kNWebSocketCloseProtocolError = 1002,
    kNWebSocketCloseUnsupportedData = 1003,
    kNWebSocketCloseNoStatus = 1005,  // never sent: a close frame without a code
    kNWebSocketCloseInvalidData = 1007,
    kNWebSocketClosePolicyViolation = 1008,
    kNWebSocketCloseTooBig = 1009,
    kNWebSocketCloseInternalError = 1011,
};

// The text both ends append to the key before digesting it (RFC 6455, section 1.3).
constexpr char kNWebSocketAcceptGUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The protocol version the handshake names.
constexpr int32_t kNWebSocketVersion = 13;

struct NWebSocketFrameHeader {
    bool fin = false;
    uint8_t reserved = 0;  // RSV1-RSV3 as they stand in byte 0
    uint8_t opcode = 0;
    bool masked = false;
    uint64_t payloadLength = 0;
    uint8_t maskKey[kNWebSocketMaskKeyLength] = {0, 0, 0, 0};
    uint64_t headerLength = 0;  // 2 to 14

    bool isControl() const { return opcode >= kNWebSocketFirstControlOpcode; }
};

class NWebSocketFrame {
public:
    NWebSocketFrame() = delete;

    // The header size the first two bytes announce (2, 4 or 10, plus 4 with a mask).
    static uint64_t headerLengthForBytes(uint8_t byte0, uint8_t byte1);
    // Reads a header from the start of the bytes: 0 with the header; NResultEmpty when more bytes are
    // needed (their total in `needed`, which may be null); NResultWebSocketProtocolError (see above).
    static NResult parseHeader(const uint8_t* bytes, uint64_t length, NWebSocketFrameHeader* header,
                               uint64_t* needed);
    // The header of a frame with this payload length (the key is used only with `masked`): its bytes
    // into `out`, which holds at least kNWebSocketMaxHeaderLength; answers their number.
    static uint64_t writeHeader(uint8_t* out, uint8_t opcode, bool fin, bool masked, uint64_t length,
                                const uint8_t* maskKey);
    // Appends a whole frame; with `masking` a new key is drawn from the system's generator for it.
    // 0, or NResultFail when the generator fails (nothing appended then: no frame goes out with a key
    // anyone could guess).
    static NResult appendFrame(NMutableData* out, uint8_t opcode, bool fin, bool masking, const void* payload,
                               uint64_t length);
    // XORs the bytes with the key, byte i with key[(i + offset) mod 4].
    static void applyMask(uint8_t* bytes, uint64_t length, const uint8_t* maskKey, uint64_t offset);

    // A close frame's payload: the code in two bytes and the reason in UTF-8, cut to fit the 125
    // bytes of a control frame at a character boundary; empty for code 0 (no code).
    static NRef<NMutableData> closePayload(uint16_t code, NString* reason);
    // Reads a close frame's payload: true with the code (kNWebSocketCloseNoStatus for an empty
    // payload) and the reason (may be null); false for one byte, or a reason that is not UTF-8.
    static bool parseClosePayload(const uint8_t* bytes, uint64_t length, uint16_t* code,
                                  NRef<NString>* reason);

    // The "Sec-WebSocket-Accept" value of a key: base64 of the SHA-1 digest of the key's ASCII bytes
    // followed by kNWebSocketAcceptGUID. Null for a null key.
    static NRef<NString> acceptValueForKey(NString* key);
    // A new "Sec-WebSocket-Key": base64 of 16 bytes from the system's generator; null when the
    // generator fails.
    static NRef<NString> newKey();
};
