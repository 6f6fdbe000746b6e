// The QDP wire: packet types, the packet header, the two framings of control messages and the limits
// every reader applies. Pure functions over bytes, no I/O and no locks, so both the transport and the
// test server build and read the same layouts, and the fuzz target reaches the readers directly.
//
// Packet: [byte type][varint channel][varint timestamp when bit 7 of the type is set][varint length]
// [payload]. Control messages: legacy [u16 LE type][u16 LE length][body], or 1.3 framing
// [varint L][varint type][body] with L counting the type varint and the body. Varints are the
// foundation's zig-zag LEB128.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NResult.h"

// The session's own codes that the transport answers.
constexpr NResult NResultQDPMalformed = -10104;            // bytes that break the wire's rules
constexpr NResult NResultQDPIncompatibleVersion = -10127;  // "Incompatible version"
constexpr NResult NResultQDPRecordingCorrupted = -10143;   // "The recorded session file is corrupted."

// The channel of control messages.
constexpr int64_t kQDPControlChannel = 0;

// Packet types.
enum : uint8_t {
    kQDPPacketChannelData = 0,
    kQDPPacketAckRequest = 1,
    kQDPPacketAck = 2,
    kQDPPacketValue3 = 3,
    kQDPPacketProxyRateReport = 4,
    kQDPPacketValueAndPlist5 = 5,
    kQDPPacketValue6 = 6,
    kQDPPacketValueAndByte7 = 7,
    kQDPPacketEmpty8 = 8,
    kQDPPacketFlagAndText9 = 9,
    kQDPPacketFlagsAndValue10 = 10,
    kQDPPacketCurtainModeQuery = 11,
    kQDPPacketPeerInfo = 12,
    kQDPPacketTwoValues13 = 13,
    kQDPPacketRecordedChannelData = 128,
    QDPC_RecordedChannelOpen = 129,
    QDPC_RecordedChannelClose = 130,
    kQDPPacketRecordedReconnect = 131,
    kQDPPacketRecordedEnd = 132,
};
constexpr uint8_t kQDPPacketTimestampFlag = 0x80;

// Limits.
constexpr uint64_t kQDPMaxPacketPayload = 16u * 1024 * 1024;  // any packet or control message
constexpr uint64_t kQDPMaxChannelDataPayload = 65536;         // per packet the writer sends
constexpr uint64_t kQDPMaxRawWrite = 8192;                    // per raw write of control packets
constexpr uint64_t kQDPReadChunk = 262144;                    // per read step
constexpr uint64_t kQDPLegacyMaxBody = 0xFFFF;                // the 16-bit length field
constexpr uint64_t kQDPAckPayloadLength = 12;
constexpr uint32_t kQDPVarintMaxBytes = 10;

// A decoded packet header; the payload starts `headerLength` bytes after the packet's first byte.
struct QDPPacketHeader {
    uint8_t type = 0;
    int64_t channel = 0;
    bool hasTimestamp = false;
    int64_t timestamp = 0;
    uint64_t length = 0;
    uint64_t headerLength = 0;
};

// Decodes the header at the start of the bytes: 0 when the header and the whole payload are there,
// NResultInsufficientData when more bytes are needed, NResultQDPMalformed for a negative or oversized
// channel, timestamp or length, or a varint longer than ten bytes.
NResult qdpDecodePacketHeader(const uint8_t* bytes, uint64_t length, QDPPacketHeader* header);

// Appends [type][varint channel][varint timestamp when the type has bit 7][varint length][payload].
void qdpAppendPacket(std::vector<uint8_t>& out, uint8_t type, int64_t channel, int64_t timestamp,
                     const void* payload, uint64_t length);
// Appends one zig-zag varint.
void qdpAppendVarint(std::vector<uint8_t>& out, int64_t value);
void qdpAppendUInt32LE(std::vector<uint8_t>& out, uint32_t value);
void qdpAppendUInt16LE(std::vector<uint8_t>& out, uint16_t value);
uint32_t qdpReadUInt32LE(const uint8_t* bytes);

// One control message found at the start of some bytes.
struct QDPFramedMessage {
    int32_t type = 0;
    uint64_t bodyOffset = 0;
    uint64_t bodyLength = 0;
    uint64_t totalLength = 0;  // bytes the message takes, framing included
};

// Decodes the control message at the start of the bytes in the given framing: 0, NResultInsufficientData
// when it is not complete yet, NResultQDPMalformed for a negative or oversized length, a 1.3 frame too
// short for its type varint, or a type outside 0...65535.
NResult qdpDecodeFramedMessage(const uint8_t* bytes, uint64_t length, bool varintFraming,
                               QDPFramedMessage* message);
// Appends one control message: 0, or NResultOverflow for a legacy body over 65535 bytes or a type that
// the framing cannot carry (nothing appended).
NResult qdpAppendFramedMessage(std::vector<uint8_t>& out, bool varintFraming, int32_t type, const void* body,
                               uint64_t length);

// The length of the longest prefix of whole packets that fits in `limit` bytes; when the first
// packet alone is longer than `limit`, that packet's length (it goes out by itself). 0 when no whole
// packet is there.
uint64_t qdpWholePacketsPrefix(const uint8_t* bytes, uint64_t length, uint64_t limit);

// The version text of hellos and recording headers: "QDP%03d.%03d.%03d" and a NUL, 15 bytes.
constexpr uint64_t kQDPVersionTextLength = 15;
void qdpFormatVersionText(int32_t major, int32_t minor, int32_t patch, char out[kQDPVersionTextLength]);
// Reads the three numbers of a version text (the 14 characters; what follows is not looked at):
// false unless it starts with "QDP" and three groups of three digits separated by dots.
bool qdpParseVersionText(const char* text, uint64_t length, int32_t version[3]);
