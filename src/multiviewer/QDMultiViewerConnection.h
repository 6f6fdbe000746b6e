// One observed computer of a multi-viewer: builds the arguments of an observe-only session (automatic
// reconnect, no sound, observe), gets the session from the class factory, registers for its events
// and starts it; afterwards it turns every session event into one call of its delegate, and carries
// the few operations the multi-viewer applies to a running session (image quality, server scale, a
// pointer nudge that wakes the remote screen saver, and the answers to the session's questions). It
// answers no question itself.
//
// Threads: every operation is called on the GUI thread. The session raises its events on its own
// thread; the handlers are registered as run-loop records without a loop, so each event is posted to
// the main run loop, which keeps this object alive until the posted call has run. `drop` takes the
// records out of every list of the session and its tunnel, so a dropped connection gets nothing new;
// calls already posted find `canceled` set and only log.
//
// Lifetime: made and owned by the multi-viewer controller, one per grid item; a failed or cancelled
// connection is never established again (the controller makes a new one). Log tag "MVConnection".
#pragma once

#include <cstdint>

#include "connection/QDRemoteConnection.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "settings/RFBServerSettings.h"

class MQDMultiViewerConnectionDelegate;
class MQDPRenderer;
class MQDRemoteConnectionQDP;
class MQDRemoteConnectionRFB;
class MQDScreenLocking;
class NArray;
class NClassFactory;
class QDConnectorSSHImpl;
class QDRemoteConnection;
class QDServerList;
class RFBServerSettings;

// The properties key of a quality level asked for before the session could take it.
#define kQDMVConnectionDeferredQuality NSTR("deferredQuality")

// What a connection gets its session and the stored items from; null members: the shared ones.
struct QDMultiViewerConnectionServices {
    NRef<NClassFactory> classFactory;
    NRef<QDServerList> serverList;
};

class QDMultiViewerConnection : public NObject {
    N_OBJECT(QDMultiViewerConnection)
public:
    // The delegate is not retained (the controller outlives its connections). The connection works on
    // its own copy of the settings, into which the quality level is written at once; the given object
    // is left as it is.
    QDMultiViewerConnection(
        MQDMultiViewerConnectionDelegate* delegate, RFBServerSettings* settings, int32_t qualityLevel,
        const QDMultiViewerConnectionServices& services = QDMultiViewerConnectionServices());
    void* cast(const char* token) override;

    // Creates and starts the session (a second call replaces the first session). When no session class
    // takes the settings, the failure is reported to the delegate later, on the GUI thread.
    void establish();
    // Final: cancels the session and takes this object's records out of its lists.
    void drop();

    void setQualityLevel(int32_t level);
    void setServerScale(float scale, int32_t displayIndex);
    void wakeScreensaver();

    // The answers to the session's questions; secrets are never logged.
    void continueWithSecurity(int32_t securityType, NString* user, NString* password, bool remember);
    void continueWithSessionSelect(bool useVirtual);
    void continueWithSSHKeyPassphrase(NString* passphrase, bool remember);
    void continueWithSSHPassword(NString* password, bool remember);
    void continueWithQDPAuth(int32_t authType, NString* user, NString* password, bool remember);
    void continueWithQDPSessionSelect(NObject* session);

    NRef<MQDScreenLocking> screenLocking();
    NMutableDictionary* properties() { return properties_.get(); }
    // The renderer (the grid's tile) the session draws into, kept for every session `establish` makes.
    // Given before `establish`, a session has it before its thread starts: the session makes its
    // frame-buffer layer from it as soon as it is connected, and without it the layer is one no tile
    // draws. Given later, the running session gets it at once.
    void setRenderer(MQDPRenderer* renderer);

    // The connection's copy of the computer's settings, and the session (null before `establish`).
    NRef<RFBServerSettings> settings() { return settings_; }
    NRef<QDRemoteConnection> connection() { return connection_; }
    bool isCanceled() const { return canceled_; }
    bool isSessionReady() const { return sessionReady_; }

    // Writes the quality level into a settings object (VNC: bits per pixel or the Apple quality; QDP:
    // the quality level); other classes are left unchanged.
    static void applyQualityLevel(RFBServerSettings* settings, int32_t level);

protected:
    ~QDMultiViewerConnection() override;

private:
    void detachFromSession();
    void applyDeferredQuality();
    NRef<NString> failureText();
    void reportNoSession();

    // ---- session events (posted to the main run loop) ----
    using Session = NRef<QDRemoteConnection>;
    void sessionError(Session session, int32_t code);
    void sessionAuthResult(Session session, int32_t code);
    void sessionFetchProgress(Session session, int32_t percent);
    void sessionValidated(Session session);
    void sessionReconnectStarted(Session session, NRef<NString> message);
    void sessionReconnectFinished(Session session);
    void sessionSizeChanged(Session session, int32_t width, int32_t height);
    void sessionSecurityTypeRequest(Session session, NRef<NArray> types);
    void sessionSelectWaiting(Session session);
    void sessionSelectRequest(Session session, NRef<NString> user, bool wouldAsk, bool wouldLogin);
    void sessionSelectFailed(Session session);
    void sessionUserInfo(Session session, NRef<NString> user, NRef<NObject> picture);
    void tunnelEstablishing(NRef<QDConnectorSSHImpl> tunnel);
    void tunnelPassphrase(NRef<QDConnectorSSHImpl> tunnel);
    void tunnelPassword(NRef<QDConnectorSSHImpl> tunnel);
    void qdpAuthRequest(NRef<MQDRemoteConnectionQDP> session, NRef<NArray> types);
    void qdpSessionRequest(NRef<MQDRemoteConnectionQDP> session, NRef<NArray> sessions);

    NRef<NMutableDictionary> properties_;
    MQDMultiViewerConnectionDelegate* delegate_;  // not retained
    NRef<RFBServerSettings> settings_;
    NRef<QDRemoteConnection> connection_;
    NRef<MQDRemoteConnectionRFB> rfbInterface_;
    NRef<MQDRemoteConnectionQDP> qdpInterface_;
    NRef<QDConnectorSSHImpl> tunnel_;
    NRef<MQDPRenderer> renderer_;
    QDMultiViewerConnectionServices services_;
    bool canceled_ = false;
    bool sessionReady_ = false;
};
