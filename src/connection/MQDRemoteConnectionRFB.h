// The VNC-specific side of a VNC session, as its owner sees it: the requests the session makes of
// its owner (a security type to choose, a session to select, a certificate to trust, the Apple user
// information, the display going to sleep, an update read whole) and the answers the owner gives
// (credentials, the session-select command, the trust decision).
//
// Threads: the lists are called on the session thread with the session's lock held; the owner
// registers and removes its handlers under that lock (QDRemoteConnection::lock) and answers from
// any thread. Lifetime: the lists belong to the session.
#pragma once

#include <cstdint>

#include "connection/QDRemoteConnection.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"
#include "net/NSSLCertificate.h"

class NArray;
class NString;

class MQDRemoteConnectionRFB : public virtual MObject {
    N_INTERFACE(MQDRemoteConnectionRFB)
public:
    using Ref = QDRemoteConnection::Ref;
    // The lists of the VNC interface; the first argument is always the connection.
    struct RFBCallbacks {
        NCallbackList<Ref, NRef<NArray>> securityTypeRequest;                // offered types
        NCallbackList<Ref, NRef<NString>, bool, bool> sessionSelectRequest;  // user, wouldAsk, wouldLogin
        NCallbackList<Ref> sessionSelectFailed;
        NCallbackList<Ref> sessionSelectConfirmWait;
        NCallbackList<Ref, NRef<NString>> certificateTrust;  // fingerprint of a certificate that failed
        NCallbackList<Ref, NRef<NString>, NRef<NObject>> userInfo;
        NCallbackList<Ref> localUserClosed;
        NCallbackList<Ref, bool> displaySleep;
        // A FramebufferUpdate was read whole: the number of updates so far (completedUpdates).
        NCallbackList<Ref, uint64_t> updateFinished;
    };

    virtual void setCredentials(int32_t securityType, NString* user, NString* password, bool store) = 0;
    virtual void setSessionSelectCommand(uint8_t command) = 0;
    // The answer to `certificateTrust`: true pins the certificate and goes on.
    virtual void setCertificateTrusted(bool trusted) = 0;
    // The server certificate `certificateTrust` asks about, while the question is open; else null.
    virtual NRef<NSSLCertificate> untrustedCertificate() = 0;
    virtual RFBCallbacks& rfbCallbacks() = 0;
};
