// The connection reporter: tells the cloud account's server when a session starts (or its login
// fails), that it is still running, and that it ended. The base connection makes one through the
// class factory (registry name "QDConnInfoGS", kQDConnInfoGSName) unless the option word forbids
// reports; without one nothing is reported. The sessions call it from their own threads.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NDictionary;
class NString;
class RFBServerSettings;

// Reasons a failed login is reported with.
#define kQDConnInfoReasonLoginFailed NSTR("LOGIN_FAILED")
#define kQDConnInfoReasonBruteforceBan NSTR("BRUTEFORCE_BAN")
#define kQDConnInfoReasonDeclinedByRemoteUser NSTR("DECLINED_BY_REMOTE_USER")

// What a session hands over at its end (not sent to the server).
struct QDConnInfoSummary {
    int64_t first = 0;   // the file transfers' sent counter (QDP: bytes)
    int64_t second = 0;  // and received counter
    bool recorded = false;
    NObject* extra = nullptr;
};

class QDConnInfoGS : public virtual MObject {
    N_INTERFACE(QDConnInfoGS)
public:
    // The start of a connection, or with a reason the failure of its login. `info` is the
    // connector's description of the transport, or null.
    virtual void connectionStarted(RFBServerSettings* settings, uint32_t options, NDictionary* info,
                                   NString* reason) = 0;
    virtual void connectionOngoing() = 0;
    virtual void connectionFinished(const QDConnInfoSummary& summary) = 0;
};
