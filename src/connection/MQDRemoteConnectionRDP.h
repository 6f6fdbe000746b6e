// The RDP session's own faces (the session itself is in rdp/, above the application): the request
// lists the application registers into and the answers it gives, and the face through which the
// session tells whether the RDP control shows one of its own dialogs. The application reaches them by
// casting the session (ncast<MQDRemoteConnectionRDP>), so it needs no link to the RDP library.
//
// Lists are called on the session's or the GUI thread with the session's lock held; handlers re-post
// to the GUI thread. Answers may come from any thread.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"

class MQDRemoteConnectionRDP : public virtual MObject {
    N_INTERFACE(MQDRemoteConnectionRDP)
public:
    // (the RDP face, user name, password, domain): credentials are needed; each string may be null.
    using CredentialRequestList = NCallbackList<NRef<NObject>, NRef<NString>, NRef<NString>, NRef<NString>>;
    using CertificateRequestList = NCallbackList<NRef<NObject>, NRef<NObject>, NRef<NObject>, bool>;

    virtual CredentialRequestList& authRequestCallbacks() = 0;
    // Registered into by the application; the RDP control asks about certificates and gateway
    // credentials itself, so the session never calls these two.
    virtual CertificateRequestList& certificateRequestCallbacks() = 0;
    virtual CredentialRequestList& gatewayAuthRequestCallbacks() = 0;

    virtual void certificateAccepted() = 0;
    // The user's answer to an authentication request: a new attempt with these credentials.
    virtual void setCredentials(NString* user, NString* password, NString* domain, bool storeAuth) = 0;
    virtual void setGatewayCredentials(NString* user, NString* password, NString* domain, bool storeAuth) = 0;
};

class MQDRemoteConnectionMSRDP : public virtual MObject {
    N_INTERFACE(MQDRemoteConnectionMSRDP)
public:
    // (the MSRDP face, visible): the control shows (true) or hid (false) a dialog of its own.
    using DialogVisibilityList = NCallbackList<NRef<NObject>, bool>;

    virtual DialogVisibilityList& dialogVisibilityCallbacks() = 0;
    virtual void setHostValue(int64_t value) = 0;
    // Hides the session's viewer window (the connection failed); nothing without one.
    virtual void hideViewer() = 0;
};
