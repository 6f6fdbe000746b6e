// How the end of an RDP connection becomes the control's disconnect reason, extended reason and
// description (NRdpControlApi.h), from what FreeRDP and the connection knew when it ended; and the texts
// GetErrorDescription answers. Pure functions.
#pragma once

#include <cstdint>
#include <string>

// What was known when a connection ended.
struct NRdpEnding {
    bool localStop = false;            // this side asked for the end
    bool connected = false;            // the session had been up
    bool credentialsMissing = false;   // the server wanted credentials the control did not have
    bool certificateRefused = false;   // the server's certificate was not trusted
    bool certificateAccepted = false;  // the server's certificate was trusted (the TLS layer was up)
    bool nlaSelected = false;          // the server chose network-level authentication
    uint32_t lastError = 0;            // FreeRDP's last error (freerdp_get_last_error)
    uint32_t errorInfo = 0;            // the server's error info (freerdp_error_info)
};

struct NRdpDisconnect {
    int32_t reason = 0;
    int32_t extendedReason = 0;
    std::string description;  // empty where the reason says it all
};

NRdpDisconnect nrdpDisconnectFor(const NRdpEnding& ending);

// GetErrorDescription: empty for the graceful reasons, the logon failures, "no authority" and the
// extended reasons 1 to 5, 7 and 9 to 12 (the caller has its own messages for them); the last
// connection's description when the reason is the last one's; else the text of the reason, or empty.
std::string nrdpErrorDescription(uint32_t reason, uint32_t extendedReason, int32_t lastReason,
                                 const std::string& lastDescription);
