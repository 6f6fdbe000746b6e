// What an observed connection of the multi-viewer reports to its owner (the multi-viewer controller):
// one operation per session event, each with the reporting connection first. Every call arrives on
// the GUI thread, through the main run loop, after the session's own code has returned; a connection
// that was dropped or failed reports nothing more.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDMultiViewerConnection;

class MQDMultiViewerConnectionDelegate : public virtual MObject {
    N_INTERFACE(MQDMultiViewerConnectionDelegate)
public:
    virtual void connectionDidFail(QDMultiViewerConnection* connection, int32_t code, NString* text) = 0;
    virtual void connectionAuthDidFail(QDMultiViewerConnection* connection, int32_t code, NString* text) = 0;
    virtual void connectionDidAuthenticate(QDMultiViewerConnection* connection) = 0;
    virtual void connectionFramebufferProgress(QDMultiViewerConnection* connection, int32_t percent) = 0;
    virtual void connectionFramebufferValidated(QDMultiViewerConnection* connection) = 0;
    virtual void connectionAutoreconnectStarting(QDMultiViewerConnection* connection) = 0;
    virtual void connectionAutoreconnectFinished(QDMultiViewerConnection* connection) = 0;
    // The offered VNC security types, in the server's order.
    virtual void connectionRequestsSecurityType(QDMultiViewerConnection* connection, NArray* request) = 0;
    virtual void connectionSessionSelectWaiting(QDMultiViewerConnection* connection) = 0;
    virtual void connectionRequestsSessionSelect(QDMultiViewerConnection* connection, NString* userOnConsole,
                                                 bool wouldAsk, bool wouldLogin) = 0;
    virtual void connectionSessionSelectFailed(QDMultiViewerConnection* connection) = 0;
    virtual void connectionEstablishingSSHTunnel(QDMultiViewerConnection* connection) = 0;
    virtual void connectionRequestsSSHKeyPassphrase(QDMultiViewerConnection* connection) = 0;
    virtual void connectionRequestsSSHPassword(QDMultiViewerConnection* connection) = 0;
    // The offered QDP authentication types, in the server's order.
    virtual void connectionRequestsQDPAuthType(QDMultiViewerConnection* connection, NArray* request) = 0;
    // The sessions the QDP server offers (dictionaries as the server sent them).
    virtual void connectionRequestsQDPSessionSelect(QDMultiViewerConnection* connection, NArray* request) = 0;
    virtual void connectionSizeChanged(QDMultiViewerConnection* connection) = 0;
    // The logged-in user's name (or null) and picture of an Apple server, unchanged.
    virtual void connectionReceivedAppleUserInfo(QDMultiViewerConnection* connection, NObject* userName,
                                                 NObject* picture) = 0;
};
