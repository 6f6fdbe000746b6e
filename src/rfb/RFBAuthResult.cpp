#include "rfb/RFBAuthResult.h"

#include "foundation/core/NLog.h"

NResult RFBAuthResult::codeFromVNCCode(uint32_t word) {
    switch (word) {
        case kRFBSecurityResultOK:
            return NResultOK;
        case kRFBSecurityResultFailed:
            return NResultRFBAuthFailed;
        case kRFBSecurityResultTooMany:
            return NResultRFBTooManyConnections;
        case kRFBSecurityResultSelf:
            return NResultRFBConnectingToItself;
        case kRFBSecurityResultDeclined:
            return NResultRFBScreenSharingDeclined;
        case kRFBSecurityResultRefused:
            return NResultRFBAuthRefused;
        default:
            nlog("RFBAuthResult", nullptr, kNLogLevelWarn, "codeFromVNCCode fail");
            return NResultRFBAuthFailed;
    }
}
