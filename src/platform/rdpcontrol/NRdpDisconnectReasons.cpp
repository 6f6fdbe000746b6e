#include "platform/rdpcontrol/NRdpDisconnectReasons.h"

#include <freerdp/error.h>
#include <freerdp/freerdp.h>

#include "platform/rdpcontrol/NRdpControlApi.h"
#include "platform/rdpcontrol/NRdpLibraries.h"

namespace {

bool hasErrorInfo(uint32_t errorInfo) {
    return errorInfo != ERRINFO_SUCCESS && errorInfo != ERRINFO_NONE;
}

std::string errorText(uint32_t lastError) {
    const char* text = lastError ? NRDP(freerdp_get_last_error_string)(lastError) : nullptr;
    return text ? std::string(text) : std::string();
}

// The reason of a FreeRDP connect error; 0 for errors that say nothing about the cause.
int32_t reasonOfError(uint32_t lastError) {
    switch (lastError) {
        case FREERDP_ERROR_AUTHENTICATION_FAILED:
        case FREERDP_ERROR_CONNECT_LOGON_FAILURE:
        case FREERDP_ERROR_CONNECT_WRONG_PASSWORD:
        case FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS:
        case FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED:
        case FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT:
        case FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED:
        case FREERDP_ERROR_CONNECT_LOGON_TYPE_NOT_GRANTED:
        case FREERDP_ERROR_CONNECT_ACCESS_DENIED:
        case FREERDP_ERROR_INSUFFICIENT_PRIVILEGES:
            return kNRdpDisconnectLogonFailed;
        case FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED:
        case FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE:
        case FREERDP_ERROR_CONNECT_PASSWORD_CERTAINLY_EXPIRED:
            return kNRdpDisconnectPasswordExpired;
        case FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION:
        case FREERDP_ERROR_CONNECT_CLIENT_REVOKED:
            return kNRdpDisconnectAccountRestricted;
        case FREERDP_ERROR_CONNECT_KDC_UNREACHABLE:
            return kNRdpDisconnectNoAuthority;
        case FREERDP_ERROR_DNS_ERROR:
        case FREERDP_ERROR_DNS_NAME_NOT_FOUND:
            return kNRdpDisconnectDNSLookupFailed;
        case FREERDP_ERROR_CONNECT_FAILED:
            return kNRdpDisconnectSocketConnectFailed;
        case FREERDP_ERROR_TLS_CONNECT_FAILED:
        case FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED:
            return kNRdpDisconnectSecurityFailed;
        case FREERDP_ERROR_CONNECT_TRANSPORT_FAILED:
            return kNRdpDisconnectSocketClosed;
        default:
            return 0;
    }
}

// The control's own text of a reason, for reasons without a better one.
std::string reasonText(uint32_t reason) {
    switch (reason) {
        case kNRdpDisconnectDNSLookupFailed:
            return "The computer's name could not be found.";
        case kNRdpDisconnectConnectionTimedOut:
            return "The computer did not answer in time.";
        case kNRdpDisconnectSocketConnectFailed:
            return "The connection to the computer could not be made.";
        case kNRdpDisconnectInternalError:
            return "The connection ended because of an internal error.";
        case kNRdpDisconnectSocketClosed:
            return "The connection to the computer was lost.";
        case kNRdpDisconnectSecurityFailed:
            return "A secure connection to the computer could not be made.";
        case kNRdpDisconnectCertificateRefused:
            return "The computer's certificate was not accepted.";
        case kNRdpDisconnectByServer:
            return "The computer ended the session.";
        default:
            return std::string();
    }
}

// Extended reasons the caller has messages for.
bool callerKnowsExtended(uint32_t extended) {
    return (extended >= 1 && extended <= 12) && extended != 6 && extended != 8;
}

}  // namespace

bool nrdpIsLogonFailure(int32_t reason) {
    return reason == kNRdpDisconnectLogonFailed || reason == kNRdpDisconnectPasswordExpired ||
           reason == kNRdpDisconnectAccountRestricted;
}

NRdpDisconnect nrdpDisconnectFor(const NRdpEnding& ending) {
    NRdpDisconnect result;
    result.extendedReason = hasErrorInfo(ending.errorInfo) ? static_cast<int32_t>(ending.errorInfo) : 0;
    if (ending.localStop) {
        result.reason = kNRdpDisconnectLocal;
        return result;
    }
    if (ending.certificateRefused) {
        result.reason = kNRdpDisconnectCertificateRefused;
        result.description = reasonText(kNRdpDisconnectCertificateRefused);
        return result;
    }
    if (ending.credentialsMissing) {
        result.reason = kNRdpDisconnectLogonFailed;
        return result;
    }
    if (hasErrorInfo(ending.errorInfo)) {
        const uint32_t info = ending.errorInfo;
        if (info == ERRINFO_LOGOFF_BY_USER || info == ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER) {
            result.reason = kNRdpDisconnectRemoteByUser;
        } else {
            result.reason = kNRdpDisconnectByServer;
            if (!callerKnowsExtended(info)) {
                const char* text = NRDP(freerdp_get_error_info_string)(info);
                result.description = text ? text : reasonText(kNRdpDisconnectByServer);
            }
        }
        return result;
    }
    // A server that refuses the credentials of network-level authentication may simply close the
    // connection after the exchange: with TLS up and nothing else known, that is a logon failure.
    if (!ending.connected && ending.nlaSelected && ending.certificateAccepted &&
        (ending.lastError == FREERDP_ERROR_CONNECT_TRANSPORT_FAILED ||
         ending.lastError == FREERDP_ERROR_AUTHENTICATION_FAILED)) {
        result.reason = kNRdpDisconnectLogonFailed;
        return result;
    }
    // Nothing came back from the computer (no certificate was met): the connection could not be made
    // (refused, or closed before the first answer); FreeRDP reports that as a failed transport, whose
    // text speaks of a connection that was up and got lost.
    if (!ending.connected && !ending.certificateAccepted &&
        (ending.lastError == FREERDP_ERROR_CONNECT_TRANSPORT_FAILED ||
         ending.lastError == FREERDP_ERROR_CONNECT_FAILED)) {
        result.reason = kNRdpDisconnectSocketConnectFailed;
        result.description = reasonText(kNRdpDisconnectSocketConnectFailed);
        return result;
    }
    int32_t reason = reasonOfError(ending.lastError);
    if (reason != 0) {
        result.reason = reason;
        if (!nrdpIsLogonFailure(reason) && reason != kNRdpDisconnectNoAuthority) {
            result.description = errorText(ending.lastError);
            if (result.description.empty()) result.description = reasonText(static_cast<uint32_t>(reason));
        }
        return result;
    }
    // Nothing more exact: a session that was up lost its connection; one that never came up failed.
    result.reason = ending.connected ? kNRdpDisconnectSocketClosed : kNRdpDisconnectInternalError;
    result.description = errorText(ending.lastError);
    if (result.description.empty()) result.description = reasonText(static_cast<uint32_t>(result.reason));
    return result;
}

std::string nrdpErrorDescription(uint32_t reason, uint32_t extendedReason, int32_t lastReason,
                                 const std::string& lastDescription) {
    const int32_t signedReason = static_cast<int32_t>(reason);
    if (callerKnowsExtended(extendedReason)) return std::string();
    if (signedReason == kNRdpDisconnectNoInfo || signedReason == kNRdpDisconnectLocal ||
        signedReason == kNRdpDisconnectRemoteByUser || nrdpIsLogonFailure(signedReason) ||
        signedReason == kNRdpDisconnectNoAuthority)
        return std::string();
    if (signedReason == lastReason && !lastDescription.empty()) return lastDescription;
    return reasonText(reason);
}
