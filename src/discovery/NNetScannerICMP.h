// The echo sweep: which host records answer an ICMP echo request. A range scanner (NNetScannerIPRange)
// that the subnet scanner starts on its shared records: every record with an IPv4 address gets
// exactly one echo request over the whole sweep, all of them in flight at once; a record that answers
// with our own echo reply becomes alive and is reported once; the sweep reports its end once every
// request has its answer or its 5-second time-out and no record waits for an address any more.
//
// `NNetScannerICMP::scanner` asks the class factory for this OS's implementation
// (NNetScannerICMPPosix: ping sockets, else raw sockets). The ICMP messages themselves are coded and
// judged here, by the functions below, which read nothing but the bytes they are given.
//
// Only our own echo replies count as alive: an echo reply (type 0, code 0) carrying our identifier, the
// sequence number of a request still waiting, the data we sent, from the address we sent it to. An
// ICMP error that quotes one of our requests (unreachable, time exceeded, ...) answers that request
// as not alive, with its status; anything else is ignored.
#pragma once

#include <cstdint>

#include "discovery/NNetScannerIPRange.h"

// The request: 8 header bytes, then 32 ASCII digits ("0123456789" three times, then "01") and one zero
// byte.
constexpr uint32_t kNICMPEchoDataLength = 33;
constexpr uint32_t kNICMPEchoRequestLength = 8 + kNICMPEchoDataLength;
// How long a request waits for its answer.
constexpr double kNICMPEchoTimeout = 5.0;

// ICMP message types read or written.
enum : uint8_t {
    kNICMPTypeEchoReply = 0,
    kNICMPTypeDestinationUnreachable = 3,
    kNICMPTypeSourceQuench = 4,
    kNICMPTypeRedirect = 5,
    kNICMPTypeEchoRequest = 8,
    kNICMPTypeTimeExceeded = 11,
    kNICMPTypeParameterProblem = 12,
};

// The status of an echo's outcome, in the platform's IP status values.
enum : int32_t {
    kNICMPStatusSuccess = 0,
    kNICMPStatusDestinationNetUnreachable = 11002,
    kNICMPStatusDestinationHostUnreachable = 11003,
    kNICMPStatusDestinationProtocolUnreachable = 11004,
    kNICMPStatusDestinationPortUnreachable = 11005,
    kNICMPStatusPacketTooBig = 11009,
    kNICMPStatusRequestTimedOut = 11010,
    kNICMPStatusBadRoute = 11012,
    kNICMPStatusTTLExpiredTransit = 11013,
    kNICMPStatusTTLExpiredReassembly = 11014,
    kNICMPStatusParameterProblem = 11015,
    kNICMPStatusSourceQuench = 11016,
    kNICMPStatusGeneralFailure = 11050,
};

// Writes the echo request with the identifier and sequence number (checksum filled in) into `out`.
void nicmpBuildEchoRequest(uint16_t identifier, uint16_t sequence, uint8_t out[kNICMPEchoRequestLength]);

// One received ICMP message as far as the sweep cares.
struct NICMPAnswer {
    uint8_t type = 0;
    uint8_t code = 0;
    // An echo reply's own identifier and sequence; an error's are those of the echo request it quotes.
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    // An echo reply: whether its data is exactly the request's data.
    bool dataMatches = false;
    // An error: the destination of the quoted request (network order).
    uint32_t quotedDestination = 0;
    // The sender (from the IPv4 header when the message has one, network order; else 0).
    uint32_t source = 0;
    bool isEchoReply() const { return type == kNICMPTypeEchoReply; }
};

// Reads one ICMP message, behind its IPv4 header when `withIPHeader` (as raw sockets deliver them):
// true for an echo reply, and for an error (types 3, 4, 5, 11, 12) whose quoted datagram is one of our
// echo requests (IPv4, protocol ICMP, type 8) with enough of it to read its identifier and sequence.
// False for everything else, short or damaged messages included.
bool nicmpReadAnswer(const uint8_t* bytes, uint64_t length, bool withIPHeader, NICMPAnswer* answer);
// The status an error of the type and code stands for.
int32_t nicmpStatusForError(uint8_t type, uint8_t code);

class NNetScannerICMP : public NNetScannerIPRange {
    N_OBJECT(NNetScannerICMP)
public:
    void* cast(const char* token) override;
    // A new instance of the class factory's first implementation; null when none is registered.
    static NRef<NNetScannerICMP> scanner();

protected:
    NNetScannerICMP() = default;
    ~NNetScannerICMP() override = default;
};
