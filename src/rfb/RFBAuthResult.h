// The RFB client's own result codes beside the shared ones (foundation/core/NResult.h), and the
// mapping of a server's SecurityResult word to a result code.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

constexpr NResult NResultRFBClosedByRemoteUser = -2006;
constexpr NResult NResultRFBBadServerInit = -2007;
constexpr NResult NResultRFBTooManyConnections = -2051;
constexpr NResult NResultRFBScreenSharingDeclined = -2053;
constexpr NResult NResultRFBConnectingToItself = -2054;
constexpr NResult NResultRFBAuthRefused = -2058;

// SecurityResult words with a meaning of their own.
enum : uint32_t {
    kRFBSecurityResultOK = 0,
    kRFBSecurityResultFailed = 1,
    kRFBSecurityResultTooMany = 2,
    kRFBSecurityResultDeclined = 0x01000000,
    kRFBSecurityResultSelf = 0x00170040,
    kRFBSecurityResultRefused = 0xFFFFFFFF,
};

class RFBAuthResult {
public:
    RFBAuthResult() = delete;
    // The result code of a SecurityResult word; an unknown word is logged (tag "RFBAuthResult") and
    // counts as a failed authentication.
    static NResult codeFromVNCCode(uint32_t word);
};
