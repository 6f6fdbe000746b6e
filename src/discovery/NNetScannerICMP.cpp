#include "discovery/NNetScannerICMP.h"

#include <cstring>

#include "foundation/NClassFactory.h"

namespace {

constexpr char kEchoData[kNICMPEchoDataLength + 1] = "01234567890123456789012345678901";
constexpr uint8_t kProtocolICMP = 1;

uint16_t readBig16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t readNetworkOrder32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The Internet checksum of the bytes.
uint16_t checksum(const uint8_t* bytes, uint64_t length) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>((bytes[i] << 8) | bytes[i + 1]);
    if (length & 1) sum += static_cast<uint32_t>(bytes[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// An IPv4 header at the bytes: its length in bytes, or 0 when it is not one.
uint64_t ipv4HeaderLength(const uint8_t* bytes, uint64_t length) {
    if (length < 20 || (bytes[0] >> 4) != 4) return 0;
    const uint64_t header = static_cast<uint64_t>(bytes[0] & 0x0F) * 4;
    if (header < 20 || header > length) return 0;
    return header;
}

}  // namespace

void nicmpBuildEchoRequest(uint16_t identifier, uint16_t sequence, uint8_t out[kNICMPEchoRequestLength]) {
    out[0] = kNICMPTypeEchoRequest;
    out[1] = 0;
    out[2] = out[3] = 0;
    out[4] = static_cast<uint8_t>(identifier >> 8);
    out[5] = static_cast<uint8_t>(identifier);
    out[6] = static_cast<uint8_t>(sequence >> 8);
    out[7] = static_cast<uint8_t>(sequence);
    std::memcpy(out + 8, kEchoData, kNICMPEchoDataLength);  // the 32 digits and the zero byte
    const uint16_t sum = checksum(out, kNICMPEchoRequestLength);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
}

bool nicmpReadAnswer(const uint8_t* bytes, uint64_t length, bool withIPHeader, NICMPAnswer* answer) {
    if (!bytes || !answer) return false;
    *answer = NICMPAnswer();
    if (withIPHeader) {
        const uint64_t header = ipv4HeaderLength(bytes, length);
        if (header == 0 || bytes[9] != kProtocolICMP) return false;
        answer->source = readNetworkOrder32(bytes + 12);
        bytes += header;
        length -= header;
    }
    if (length < 8) return false;
    answer->type = bytes[0];
    answer->code = bytes[1];
    switch (answer->type) {
        case kNICMPTypeEchoReply:
            answer->identifier = readBig16(bytes + 4);
            answer->sequence = readBig16(bytes + 6);
            answer->dataMatches = length - 8 == kNICMPEchoDataLength &&
                                  std::memcmp(bytes + 8, kEchoData, kNICMPEchoDataLength) == 0;
            return true;
        case kNICMPTypeDestinationUnreachable:
        case kNICMPTypeSourceQuench:
        case kNICMPTypeRedirect:
        case kNICMPTypeTimeExceeded:
        case kNICMPTypeParameterProblem: {
            // The quoted datagram: its IPv4 header and at least the first 8 bytes of our request.
            const uint8_t* quoted = bytes + 8;
            const uint64_t quotedLength = length - 8;
            const uint64_t header = ipv4HeaderLength(quoted, quotedLength);
            if (header == 0 || quoted[9] != kProtocolICMP || quotedLength - header < 8) return false;
            const uint8_t* request = quoted + header;
            if (request[0] != kNICMPTypeEchoRequest) return false;
            answer->quotedDestination = readNetworkOrder32(quoted + 16);
            answer->identifier = readBig16(request + 4);
            answer->sequence = readBig16(request + 6);
            return true;
        }
        default:
            return false;
    }
}

int32_t nicmpStatusForError(uint8_t type, uint8_t code) {
    switch (type) {
        case kNICMPTypeDestinationUnreachable:
            switch (code) {
                case 0:   // network unreachable
                case 6:   // network unknown
                case 9:   // network administratively prohibited
                case 11:  // network unreachable for the type of service
                    return kNICMPStatusDestinationNetUnreachable;
                case 2:
                    return kNICMPStatusDestinationProtocolUnreachable;
                case 3:
                    return kNICMPStatusDestinationPortUnreachable;
                case 4:
                    return kNICMPStatusPacketTooBig;
                case 5:
                    return kNICMPStatusBadRoute;
                default:
                    return kNICMPStatusDestinationHostUnreachable;
            }
        case kNICMPTypeTimeExceeded:
            return code == 1 ? kNICMPStatusTTLExpiredReassembly : kNICMPStatusTTLExpiredTransit;
        case kNICMPTypeParameterProblem:
            return kNICMPStatusParameterProblem;
        case kNICMPTypeSourceQuench:
            return kNICMPStatusSourceQuench;
        default:
            return kNICMPStatusGeneralFailure;
    }
}

void* NNetScannerICMP::cast(const char* token) {
    N_CAST_AS(NNetScannerICMP)
    return NNetScannerIPRange::cast(token);
}

NRef<NNetScannerICMP> NNetScannerICMP::scanner() {
    return NClassFactory::shared()->createObjectAs<NNetScannerICMP>(NNetScannerICMP::kClass);
}
