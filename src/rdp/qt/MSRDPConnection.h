// The RDP session: the remote connection (connection/QDRemoteConnection.h) for computers whose
// settings are RDPSettings. The RDP protocol itself runs in the RDP control that the session's viewer
// (MSRDPViewer.h) hosts; the session prepares the network path, makes the viewer, turns its connect
// and disconnect reports into the base's callbacks and asks the application for credentials.
//
// Path: a direct computer gets its viewer at once, connecting to the computer. A computer behind the
// cloud gateway or an SSH tunnel first gets a thread "MSRDPConnection" that opens a local entry point
// on 127.0.0.1 (the relay tunnel over the gateway's QDP client, or the SSH connector's local
// forwarding); the viewer's control then connects there.
//
// Threads: the viewer is made, stopped and destroyed on the GUI thread only; `createViewer`,
// `requestStop` and `clearViewer` post themselves there when called elsewhere (the posted work keeps
// the session alive). The base's recursive lock guards every field; the connect thread leaves it
// around each blocking step and checks `cancelled` after it. Input does not pass through here: the
// control takes keyboard and mouse itself, so the input operations answer NResultNotImplemented.
// Log tag "MSRDPConnection".
#pragma once

#include <cstdint>

#include "connection/MQDRemoteConnectionRDP.h"
#include "connection/QDRelayInterfaces.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/containers/NDictionary.h"
#include "net/NSocketEndpoint.h"
#include "rdp/qt/MSRDPViewer.h"

class NThread;
class QWidget;

class MSRDPConnection : public QDRemoteConnection,
                        public MQDRemoteConnectionRDP,
                        public MQDRemoteConnectionMSRDP,
                        public MSRDPViewerOwner {
    N_OBJECT(MSRDPConnection)
public:
    MSRDPConnection();
    void* cast(const char* token) override;

    // ---- QDRemoteConnection ----
    bool acceptsSettings(RFBServerSettings* settings) override;
    NResult start() override;
    void cancel() override;
    bool isCancelled() override;
    void continueWithInit() override {}
    void pause() override {}
    NResult resume() override;
    NResult sendKeyCode(uint32_t keyCode, bool down, uint16_t value1, uint16_t value2) override;
    NResult sendXKeysym(uint32_t keysym, int32_t value, QDKeysymAction action) override;
    NResult sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool flag) override;
    NResult sendScrollEvent(int32_t x, int32_t y, float deltaX, float deltaY, bool flag) override;
    NResult sendString(NString* text, NString* layout, uint32_t flags) override;
    NResult applyLiveSettings(RFBServerSettings* settings) override;
    NRef<RFBServerSettings> serverSettings() override;
    // The description of the last disconnect (the failure text).
    NRef<NString> remoteDesktopName() override;
    bool isInputBlocked() override { return false; }
    bool sendsKeysEncrypted() override { return false; }
    bool supportsGestures() override { return true; }
    bool isInputReady() override { return true; }
    // An RDP session shows no statistics.
    NRef<NDictionary> connectionStatistics() override { return nullptr; }

    // ---- MQDRemoteConnectionRDP ----
    CredentialRequestList& authRequestCallbacks() override { return authRequests_; }
    CertificateRequestList& certificateRequestCallbacks() override { return certificateRequests_; }
    CredentialRequestList& gatewayAuthRequestCallbacks() override { return gatewayAuthRequests_; }
    void certificateAccepted() override;
    void setCredentials(NString* user, NString* password, NString* domain, bool storeAuth) override;
    void setGatewayCredentials(NString* user, NString* password, NString* domain, bool storeAuth) override;

    // ---- MQDRemoteConnectionMSRDP ----
    DialogVisibilityList& dialogVisibilityCallbacks() override { return dialogVisibility_; }
    void setHostValue(int64_t value) override;
    void hideViewer() override;

    // ---- the viewer's reports (GUI thread) ----
    void viewerDidConnect(MSRDPViewer* viewer) override;
    void viewerDidDisconnect(MSRDPViewer* viewer, int32_t reason, NString* description) override;
    // Bit 0x8 of the option word: the control reconnects by itself after a network failure.
    bool optionIsAutoreconnectEnabled() override;
    void viewerDialogVisibilityChanged(bool visible) override;
    NObject* ownerObject() override { return this; }

    // ---- for the tests and the application ----
    NRef<MSRDPViewer> viewer();
    NRef<NHostEndpoint> entryEndpoint();
    bool isConnected();
    int32_t lastReason();
    // The parent widget of the viewers made from now on (null: a top-level window of its own).
    void setViewerParent(QWidget* parent);

protected:
    ~MSRDPConnection() override;

private:
    NResult connect();
    NResult connectThroughCloud();
    NResult connectThroughSSH();
    void connectThreadMain();
    void createViewer();
    void requestStop();
    void clearViewer();
    void destroyViewerLater();
    bool hasCredentials();
    void requestCredentials();
    void tunnelDidFail(NRef<QDConnectorTunnel> tunnel, int32_t code);
    bool usesCloud();

    CredentialRequestList authRequests_;
    CertificateRequestList certificateRequests_;
    CredentialRequestList spareRequests_;
    CredentialRequestList gatewayAuthRequests_;
    CredentialRequestList spareRequests2_;
    DialogVisibilityList dialogVisibility_;
    bool connected_ = false;
    bool cancelled_ = false;
    NRef<NHostEndpoint> entryEndpoint_;
    NRef<MSRDPViewer> viewer_;
    int32_t lastReason_ = -1;
    NRef<NString> lastDescription_;
    bool credentialsFromPrompt_ = false;
    int64_t hostValue_ = 0;
    NRef<QDConnectorTunnel> tunnel_;
    NRef<QDPClient> qdpClient_;
    NRef<NThread> thread_;
    QWidget* viewerParent_ = nullptr;
};
