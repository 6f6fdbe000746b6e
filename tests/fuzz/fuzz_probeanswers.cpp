// The judges of what probed hosts answer: the RFB and SSH banners, Intel AMT's HTTP answer (fed one
// byte at a time, as the probe reads it) and the ICMP answers of the echo sweep.
//
// The first byte chooses the judge (its value modulo 5: RFB, SSH, AMT, ICMP with and without an IPv4
// header). Invariants: a valid RFB banner starts with "RFB " and gives version numbers of at most
// three digits; an SSH banner starts with "SSH-"; an AMT verdict comes only with a complete 401 answer
// whose "Server" field holds "Intel", and its version is the end of that field; the AMT probe stops
// once it has its verdict; an ICMP answer is an echo reply or an error quoting one of our echo
// requests.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "discovery/NNetScannerICMP.h"
#include "discovery/NNetScannerService.h"
#include "foundation/text/NString.h"

namespace {

void judgeAMT(const uint8_t* bytes, size_t size) {
    NRef<NNetScannerService> service =
        NNetScannerService::serviceWithKind(kNNetScannerServiceAMT, 16992, false, 0, 0);
    NNetScannerServiceAMT* amt = ncast<NNetScannerServiceAMT>(service.get());
    FUZZ_CHECK(amt);
    amt->beginResponse();
    bool decided = false;
    for (size_t i = 0; i < size && !decided; ++i) decided = amt->takeResponseByte(bytes[i]);
    if (decided) {
        FUZZ_CHECK(amt->state() == NNetScannerProbeState::done);
        FUZZ_CHECK(amt->takeResponseByte('x'));  // stays decided
    }
    if (service->isValid()) {
        FUZZ_CHECK(decided);
        if (NRef<NString> version = amt->serverVersion())
            FUZZ_CHECK(version->rangeOfString(NSTR(" ")).location == NNotFound);
    }
}

void judgeICMP(const uint8_t* bytes, size_t size, bool withIPHeader) {
    NICMPAnswer answer;
    if (!nicmpReadAnswer(bytes, size, withIPHeader, &answer)) return;
    const bool error = answer.type == kNICMPTypeDestinationUnreachable ||
                       answer.type == kNICMPTypeSourceQuench || answer.type == kNICMPTypeRedirect ||
                       answer.type == kNICMPTypeTimeExceeded || answer.type == kNICMPTypeParameterProblem;
    FUZZ_CHECK(answer.isEchoReply() || error);
    if (error) FUZZ_CHECK(nicmpStatusForError(answer.type, answer.code) != kNICMPStatusSuccess);
    if (answer.isEchoReply() && answer.dataMatches) FUZZ_CHECK(size >= kNICMPEchoRequestLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const uint8_t* body = bytes + 1;
    const size_t length = size - 1;
    switch (bytes[0] % 5) {
        case 0: {
            uint32_t major = 0, minor = 0;
            if (NNetScannerServiceRFB::parseBanner(body, length, &major, &minor)) {
                FUZZ_CHECK(length >= 7 && std::memcmp(body, "RFB ", 4) == 0);
                FUZZ_CHECK(major <= 999 && minor <= 999);
            }
            break;
        }
        case 1:
            if (NNetScannerServiceSSH::isSSHBanner(body, length))
                FUZZ_CHECK(std::memcmp(body, "SSH-", 4) == 0);
            break;
        case 2:
            judgeAMT(body, length);
            break;
        default:
            judgeICMP(body, length, bytes[0] % 5 == 3);
            break;
    }
    return 0;
}
