// NetBIOS node-status messages (RFC 1002, 4.2.17 and 4.2.18): the request the NetBIOS scanner sends
// to UDP port 137 and the reader of the answers, which are outside input.
//
// The reader takes the fixed layout of an answer to our request (a 12-byte header, the 34-byte name
// "*" as we sent it, type, class, time to live, data length, the name count, 18 bytes per name, the
// 6-byte unit id) and reads nothing beyond the bytes received: every count and length is checked
// against them, and a name table or unit id that does not lie wholly inside both the datagram and
// the answer's own data length is not taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kNNetBIOSRequestLength = 50;
constexpr uint16_t kNNetBIOSPort = 137;
// The longest answer the scanner reads; a longer datagram is refused whole.
constexpr uint32_t kNNetBIOSMaxAnswerLength = 1024;
// Header fields and values.
constexpr uint16_t kNNetBIOSFlagBroadcast = 0x0010;
constexpr uint16_t kNNetBIOSFlagResponse = 0x8000;
constexpr uint16_t kNNetBIOSTypeNodeStatus = 0x0021;  // NBSTAT
constexpr uint16_t kNNetBIOSClassInternet = 0x0001;
constexpr uint16_t kNNetBIOSNameFlagGroup = 0x8000;
// Name suffixes the scanner reads.
constexpr uint8_t kNNetBIOSSuffixWorkstation = 0x00;
constexpr uint8_t kNNetBIOSSuffixMessenger = 0x03;

// The first-level encoding of a NetBIOS name (RFC 1001, 14.1): 0x20, 32 letters, a zero byte. "*"
// stands for itself padded with zero bytes; other names are cut or padded with blanks to 15
// characters and followed by the suffix; every byte is upper-cased first.
std::vector<uint8_t> nnetbiosEncodeName(const std::string& name, uint8_t suffix);
// The 50-byte node-status request for "*" with the transaction id.
std::vector<uint8_t> nnetbiosNodeStatusRequest(uint16_t transactionId);

struct NNetBIOSName {
    uint8_t name[15];  // as received, padding included
    uint8_t suffix;
    uint16_t flags;
    bool isGroup() const { return (flags & kNNetBIOSNameFlagGroup) != 0; }
};

struct NNetBIOSNodeStatus {
    uint16_t transactionId = 0;
    uint16_t flags = 0;
    bool hasNameTable = false;
    std::vector<NNetBIOSName> names;  // only with hasNameTable
    bool hasUnitId = false;
    uint8_t unitId[6] = {};
};

// Reads an answer: false (nothing taken) unless it is a NetBIOS name-service response (at least the
// 12-byte header, the response flag set, at least one answer record). The name table is taken when
// the record is a node-status record in the expected place, its data length lies inside the datagram,
// and the datagram is longer than 57 + 18n bytes and the data length at least 1 + 18n; the unit id
// when it is longer than 63 + 18n bytes and the data length at least 7 + 18n.
bool nnetbiosReadNodeStatus(const uint8_t* bytes, uint64_t length, NNetBIOSNodeStatus* status);

// The text of a name entry as the scanner keeps it: the 15 bytes up to the first zero byte, with
// control characters removed; false when a byte is not ASCII.
bool nnetbiosNameText(const NNetBIOSName& entry, std::string* text);
