// The UI-side object of one remote session. The Dispatcher makes one per connection record (through
// the class factory) and calls `establish`; the server connection builds the session's init
// arguments and option word, gets the protocol session (QDRemoteConnection) from the class factory,
// gives it a renderer holder (MQDPRenderer from the factory) and starts it, keeps the connection
// state, relays input and live settings to the session and reports the session's events to its two
// delegates.
//
// Threads: every operation runs on the GUI thread. Sessions call their event lists on their own
// threads; every handler this object registers is a main-run-loop record, so the event reaches the
// handler later on the GUI thread (the call retains this object while it is queued). Handlers that
// need a session ignore events that arrive after `drop`; the SSH, RDP, QDP-request and user-info
// handlers act regardless (the Dispatcher still answers or dismisses those requests).
//
// Secrets: credentials travel from the Dispatcher to the session and never pass through a log line
// here; a password the session hands up is logged as "<REDACTED>".
//
// Reference counted; the session's lists never retain it, so `drop` (and the destructor) take every
// record of this object off the session's lists before the session is let go. The SSH tunnel's
// connector calls copies of its lists outside its lock, so a tunnel event may still be on its way
// after that; those lists hold a small link object instead of this one, which the destructor cuts
// and which the GUI thread checks before it delivers the event. Log tag "ServerConnection".
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/QDKeyboardProfile.h"
#include "app/QDPointerRelay.h"
#include "app/QDServerConnectionClipboard.h"
#include "app/QDServerConnectionLiveSettings.h"
#include "app/QDServerConnectionRecording.h"
#include "app/QDSessionInterfaces.h"
#include "connection/QDRemoteConnection.h"
#include "connection/QDRemoteConnectionInfo.h"
#include "filemanager/QDFXWindowDelegates.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"
#include "keyboard/QDDisplayManager.h"
#include "renderer_api/MQDPRenderer.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettings.h"

class NAppSettings;
class NClassFactory;
class NNotification;
class NSSLCertificate;
class QDDispatcher;
class QDDisplayManager;
class QDKeyMapper;
class QDServerConnection;
class QDServerConnectionTunnelLink;
class QDServerStorage;
class QDShortcutMapping;
class QDRemoteConnectionInfo;
class QDRemoteConnectionInitArgs;
class MQDAppleGestures;
class MQDTabletEvents;
class MQDAppleRFBFeatures;
class MQDRemoteConnectionRFB;
class MQDClipboardOperations;
class QDClipboard;
class MQDRemoteConnectionQDP;
class MQDScreenLocking;
class MQDPlaybackControl;
class MQDRecordingControl;
class MQDDesktopSize;
class MQDPFileClient;
class QDConnectorSSHImpl;
class SSHServerSettings;
class RDGServerSettings;
class QDCommonCredential;
struct QDPTabletPoint;
struct QDPTabletProximity;

// Connection states (`QDServerConnection::state`). 6 and 12 are not used.
enum : int32_t {
    kQDServerConnectionIdle = 0,
    kQDServerConnectionEstablishing = 1,
    kQDServerConnectionEstablishingSSH = 2,
    kQDServerConnectionRequestingSecurityType = 3,
    kQDServerConnectionRequestingSSHPassword = 4,
    kQDServerConnectionRequestingSSHPassphrase = 5,
    kQDServerConnectionRequestingSessionSelect = 7,
    kQDServerConnectionSessionSelected = 8,
    kQDServerConnectionSessionSelectFailed = 9,
    kQDServerConnectionAuthFailed = 10,
    kQDServerConnectionAuthenticated = 11,
    kQDServerConnectionFramebufferFetched = 13,
    kQDServerConnectionPaused = 14,
    kQDServerConnectionFailed = 15,
    kQDServerConnectionDeactivated = 16,
    kQDServerConnectionFileTransfer = 17,
};

// No session class accepts the computer's settings: reported as the general failure ("Unknown error").
constexpr int32_t kQDServerConnectionNoSessionClass = -1;
// The user disconnected the remote session (the connection still counts as one that reached its
// screen).
constexpr int32_t kQDServerConnectionUserDisconnected = -10135;
// A recording ended before any viewer existed ("The recording is empty.").
constexpr int32_t kQDServerConnectionRecordingEmpty = -10144;

// Marker of the objects a viewer reports to.
class MQDViewerDelegate : public virtual MObject {
    N_INTERFACE(MQDViewerDelegate)
};

// Session events for the Dispatcher.
class MQDServerConnectionDelegate : public virtual MObject {
    N_INTERFACE(MQDServerConnectionDelegate)
public:
    virtual void connectionDidFail(QDServerConnection* connection, int32_t code) = 0;
    virtual void connectionDidFinishInitialization(QDServerConnection* connection) = 0;
    virtual void connectionFetchingFramebuffer(QDServerConnection* connection, int32_t percent) = 0;
    virtual void connectionDidFetchFramebuffer(QDServerConnection* connection) = 0;
    virtual void connectionFileManagerReady(QDServerConnection* connection) = 0;
    virtual void connectionDidFocus(QDServerConnection* connection) = 0;
    virtual void connectionDidUnfocus(QDServerConnection* connection) = 0;
    // `windowState`: the closed window's state (null when the viewer told none).
    virtual void viewerWindowDidClose(QDServerConnection* connection, NDictionary* windowState) = 0;
    virtual void viewerDidFail(QDServerConnection* connection, int32_t error) = 0;
};

// The session's requests for user input, for the Dispatcher.
class MQDServerConnectionInitDelegate : public virtual MObject {
    N_INTERFACE(MQDServerConnectionInitDelegate)
public:
    virtual void requestSecurityType(QDServerConnection* connection, NArray* offered) = 0;
    virtual void requestSSHKeyPassphrase(QDServerConnection* connection) = 0;
    virtual void requestSSHPassword(QDServerConnection* connection) = 0;
    virtual void requestSessionSelect(QDServerConnection* connection, NString* userOnConsole, bool wouldAsk,
                                      bool wouldLogin) = 0;
    virtual void requestRDPAuth(QDServerConnection* connection, NString* user, NString* password,
                                NString* domain) = 0;
    virtual void requestRDPCertificateAcceptance(QDServerConnection* connection, NObject* first,
                                                 NObject* second, bool flag) = 0;
    virtual void requestRDPGatewayAuth(QDServerConnection* connection, NString* user, NString* password,
                                       NString* domain) = 0;
    // A VNC server's certificate that leads to no trusted authority: the user accepts it
    // (`acceptCertificate`) or the connection is cancelled. Without an answer of its own the
    // certificate is refused.
    virtual void requestCertificateAcceptance(QDServerConnection* connection, NString* host,
                                              NSSLCertificate* certificate);
    // The offered authentication types; the session dictionaries to choose from.
    virtual void requestQDPAuth(QDServerConnection* connection, NArray* types) = 0;
    virtual void requestQDPSessionSelect(QDServerConnection* connection, NArray* sessions) = 0;
    virtual void authenticationDidFail(QDServerConnection* connection, int32_t code, NString* remoteName) = 0;
    virtual void sessionSelectDidFail(QDServerConnection* connection) = 0;
    virtual void msrdpDialogVisibilityChanged(QDServerConnection* connection, bool visible) = 0;
};

// What the server connection needs of the session viewer it is linked to.
class MQDServerConnectionViewer : public virtual MObject {
    N_INTERFACE(MQDServerConnectionViewer)
public:
    // The viewer's failures (viewer, error code); the server connection adds a main-run-loop record.
    using FailureCallbacks = NCallbackList<NRef<NObject>, int32_t>;
    virtual FailureCallbacks& viewerFailureCallbacks() = 0;
    // The viewer registers itself on the connection's session (once per screen).
    virtual void attachToConnection(QDServerConnection* connection) = 0;
    // A shortcut was sent through the keyboard profile (`showOnScreen`: tell the user).
    virtual void shortcutSent(QDShortcutMapping* mapping, bool showOnScreen) = 0;
    // The application settings changed; re-read them.
    virtual void applicationSettingsChanged() = 0;
    // The connection information changed; rebuild its items.
    virtual void connectionInfoChanged() = 0;
    // The session's remote cursor at its first frame (image null when the session reported none; a
    // negative position coordinate: not known); the viewer shows the remote cursor from then on.
    virtual void setCursorImage(NObject* image, NIntPoint hotspot, double scale, NPoint position) = 0;
};

// What the server connection needs of the file manager of a file-transfer session (its controller
// keeps the two panes, the tasks and the window). The file-transfer subsystem registers its controller
// with the class factory under the name "QDFXController"; the server connection makes one when the
// session's file client is ready.
class MQDServerConnectionFileManager : public virtual MObject {
    N_INTERFACE(MQDServerConnectionFileManager)
public:
    // The connection, the session's file client and the session's current server settings; called
    // once, right after the controller is made.
    virtual void initWithConnection(QDServerConnection* connection, MQDPFileClient* fileClient,
                                    RFBServerSettings* settings) = 0;
    // Shows the file manager's window; may be called any number of times.
    virtual void showWindow() = 0;
    // Cancels the controller's tasks and removes the connection's temporary folder; called once,
    // before the server connection lets the controller go.
    virtual void cleanup() = 0;
};

// The class-factory name of the file-transfer controller.
// Inline: the class factory compares tokens by address, so every file must see the one array.
inline constexpr char kQDFXControllerClassName[] = "QDFXController";

class QDServerConnection : public NObject, public MQDViewerDelegate, public MQDFXServerConnection {
    N_OBJECT(QDServerConnection)
public:
    // What the server connection takes from the program around it. Each empty member falls back to
    // the program's own service (the shared class factory, application settings, key mapper, the
    // Dispatcher's server storage, the platform helper); tests give their own.
    struct Environment {
        NRef<NClassFactory> classFactory;
        NRef<NAppSettings> appSettings;
        NRef<QDServerStorage> serverStorage;
        NRef<NDictionary> configuration;  // the server list's configuration (host map)
        NRef<QDKeyMapper> keyMapper;
        std::function<void()> beep;
        std::function<NIntSize()> primaryScreenSize;
        std::function<NIntRect()> availableScreenRect;
        std::function<double()> screenScaleFactor;
        // The viewer's first content size for a computer.
        std::function<NIntSize(RFBServerSettings*)> initialViewerSize;
        // The host OS name of a cloud computer by its uid, or null.
        std::function<NRef<NString>(NString*)> cloudHostOSForUid;
        std::function<NRef<NString>()> productName;
        // The renderer holder for a new session; without it the factory's MQDPRenderer.
        std::function<NRef<MQDPRenderer>()> makeRenderer;
        // The file manager of a file-transfer session; without it the factory's "QDFXController".
        std::function<NRef<MQDServerConnectionFileManager>()> makeFileManager;
        // Asks where to save a file (title, folder, proposed name, extension): the chosen path, or
        // null when cancelled; without it the desktop's save panel.
        std::function<NRef<NString>(NString*, NString*, NString*, NString*)> chooseSaveFile;
    };

    // The factory function of the class registration.
    static NObject* create();
    QDServerConnection();
    void* cast(const char* token) override;

    // ---- set-up ----
    // The Dispatcher's initialisation: the settings copy, and the Dispatcher as delegate and init
    // delegate (when it implements them).
    virtual void initWithSettings(RFBServerSettings* settings, QDDispatcher* owner);
    void initWithDelegates(MQDServerConnectionDelegate* delegate,
                           MQDServerConnectionInitDelegate* initDelegate, RFBServerSettings* settings);
    void setEnvironment(const Environment& environment);

    // ---- what the Dispatcher reads ----
    virtual NRef<RFBServerSettings> settings();
    virtual NRef<NObject> remoteConnection();
    NRef<QDRemoteConnection> session() const { return remoteConnection_; }
    virtual NRef<RFBServerSettings> remoteConnectionSettings();
    virtual int32_t state() { return state_; }
    virtual bool wasConnected() { return wasConnected_; }
    uint32_t options() const { return options_; }
    NRef<QDRemoteConnectionInitArgs> lastInitArgs() const { return initArgs_; }
    // The SSH server and RD gateway the session goes through (null when none).
    virtual NRef<SSHServerSettings> sshServerSettings() { return sshServerSettings_; }
    virtual NRef<RDGServerSettings> rdGatewaySettings() { return rdGatewaySettings_; }
    // The session's remote desktop name (for a VNC session its failure reason); null without a session.
    virtual NRef<NString> remoteDesktopName();
    // The name the server gives its desktop, or null.
    NRef<NString> serverDesktopName();
    NRef<MQDPRenderer> renderer() const { return renderer_; }
    NRef<QDRemoteConnectionInfo> connectionInfo() const { return connectionInfo_; }
    NRef<NString> keyboardProfile() const { return keyboard_.profile(); }
    // The keyboard profile's mode (0: translated keys).
    virtual int32_t keyboardMode() { return keyboard_.mode(); }
    bool isFocused() const { return isFocused_; }
    bool observeMode() const { return observeMode_; }
    bool inputBlocked() const { return inputBlocked_; }
    bool framebufferFetched() const { return framebufferFetched_; }
    virtual bool isPlayingRecording() { return isPlayingRecording_; }
    bool recordingEnded() const { return recordingEnded_; }
    NRef<QDDisplayManager> displayManager() const { return displayManager_; }
    bool hasGestures() const { return interfaces_.appleGestures != nullptr; }
    bool hasPlaybackControl() const { return interfaces_.playbackControl != nullptr; }
    NRef<MQDServerConnectionFileManager> fxController() const { return fxController_; }

    // ---- life ----
    virtual void establish(NDictionary* context, bool observe, bool curtain, bool fileTransferOnly);
    virtual void drop();
    virtual void deactivate();
    // Plays a recording file in place of a live computer.
    virtual void playRecording(NString* path);
    // Plays the recording file again from its beginning; false (state 15, reported) when it cannot
    // be opened.
    bool openPlaybackStream();
    void pause();
    void resume();
    virtual void showFileTransferWindow();
    virtual void cleanupFileTransfer();
    void attachToRemoteConnection();
    // Gives the session its renderer (the environment's or the class factory's) and starts it: a live
    // session and the playback of a recording alike.
    NResult startSessionWithRenderer();
    // Lets the session go on with its connect sequence where it waits for the user (after a declined
    // session request, after the first frame); nothing without a session.
    virtual void continueWithInit();
    // Hides the window of an RDP session's own viewer (the connection failed); nothing for other
    // sessions.
    virtual void hideRDPControl();

    // ---- answers to the session's requests (GUI thread) ----
    // Each goes to the session's interface for it, or to the SSH tunnel's connector; without such a
    // session (or tunnel) it does nothing. An RDP session's control asks about certificates and RD
    // gateway credentials itself and never requests them here, so those two answers do nothing.
    virtual void setSecurity(int32_t securityType, NString* user, NString* password, bool store);
    // A session-select command of the VNC session (a byte; anything else is ignored).
    virtual void selectSession(int32_t command);
    virtual void setSSHKeyPassphrase(NString* passphrase, bool store);
    virtual void setSSHPassword(NString* password, bool store);
    virtual void setRDPCredentials(NString* user, NString* password, NString* domain, bool store);
    virtual void acceptRDPCertificate() {}
    // The answers to `requestCertificateAcceptance`: the VNC session pins an accepted certificate in
    // the computer's settings.
    virtual void acceptCertificate();
    virtual void refuseCertificate();
    virtual void setRDPGatewayCredentials(NString* user, NString* password, NString* domain, bool store) {}
    // The own-protocol session's credentials of the given method. Whether they are kept is the
    // Dispatcher's to decide (`store` is not the session's).
    virtual void setQDPCredentials(int32_t authType, NString* user, NString* password, bool store);
    virtual void selectQDPSession(NString* sessionID);

    // ---- viewer links ----
    void attachViewer(MQDServerConnectionViewer* viewer);
    void detachViewer();
    virtual void attachViewerToConnection();
    void viewerActivated();
    void viewerDeactivated();
    void viewerDidClose(NObject* context);
    // The file manager's window was closed by the user (object null): the owner closes the connection,
    // as when a viewer window closes.
    void closeWithDelegate(NObject* object) override;
    void viewerFailed(NRef<NObject> viewer, int32_t error);

    // ---- session events (GUI thread) ----
    void remoteConnectionEstablishingSSH(NRef<QDConnectorSSHImpl> source);
    void remoteConnectionRequestsSSHPassphrase(NRef<QDConnectorSSHImpl> source);
    void remoteConnectionRequestsSSHPassword(NRef<QDConnectorSSHImpl> source);
    void remoteConnectionDidFail(QDRemoteConnection::Ref source, int32_t code);
    void remoteConnectionDidAuthenticate(QDRemoteConnection::Ref source, int32_t code);
    void remoteConnectionFramebufferProgress(QDRemoteConnection::Ref source, int32_t percent);
    void remoteConnectionDidValidateFramebuffer(QDRemoteConnection::Ref source);
    void remoteConnectionSettingsChanged(QDRemoteConnection::Ref source);
    void remoteConnectionBell(QDRemoteConnection::Ref source);
    void remoteConnectionFileClientReady(QDRemoteConnection::Ref source);
    void remoteConnectionRequestsSecurityType(QDRemoteConnection::Ref source, NRef<NArray> types);
    void remoteConnectionRequestsSessionSelect(QDRemoteConnection::Ref source, NRef<NString> user,
                                               bool wouldAsk, bool wouldLogin);
    void remoteConnectionSessionSelectFailed(QDRemoteConnection::Ref source);
    void remoteConnectionSessionSelectConfirmed(QDRemoteConnection::Ref source);
    void remoteConnectionRequestsRDPAuth(NRef<NObject> source, NRef<NString> user, NRef<NString> password,
                                         NRef<NString> domain);
    void remoteConnectionRequestsRDPCertificateAcceptance(NRef<NObject> source, NRef<NObject> first,
                                                          NRef<NObject> second, bool flag);
    void remoteConnectionRequestsRDGatewayAuth(NRef<NObject> source, NRef<NString> user,
                                               NRef<NString> password, NRef<NString> domain);
    void remoteConnectionMSRDPDialogVisibilityChanged(NRef<NObject> source, bool visible);
    void remoteConnectionRequestsQDPAuth(NRef<MQDRemoteConnectionQDP> source, NRef<NArray> request);
    void remoteConnectionRequestsQDPSessionSelect(NRef<MQDRemoteConnectionQDP> source, NRef<NArray> request);
    void remoteConnectionRequestsCertificateTrust(QDRemoteConnection::Ref source, NRef<NString> fingerprint);
    void remoteConnectionAppleUserInfo(QDRemoteConnection::Ref source, NRef<NString> name,
                                       NRef<NObject> picture);
    void remoteConnectionRequestsCurrentDesktopSize(NRef<MQDDesktopSize> source);
    void remoteConnectionRequestsFullScreenSize(NRef<MQDDesktopSize> source, bool isLandscape);
    void remoteConnectionRequestsWorkArea(NRef<MQDDesktopSize> source);
    void remoteConnectionRequestsDisplayConfig(NRef<MQDDesktopSize> source);
    void remoteConnectionPlaybackFinished(NRef<MQDPlaybackControl> source);

    // ---- keyboard profile ----
    void setUpKeyboardProfile();
    void updateKeyboardProfile();
    void appSettingsChanged(NRef<NNotification> notification);
    void updateDesktopFlags();
    NRef<NString> keyboardModeName();
    NRef<NString> focusedKeyboardModeName();
    bool hasRemappedPressedModifier();
    virtual bool isModifierSuppressed(NString* modifier);

    // ---- input relays ----
    void sendPointerEvent(uint8_t buttons, int64_t x, int64_t y, bool force);
    void sendScrollEvent(int64_t x, int64_t y, float dx, float dy, bool flag);
    void rendererViewScaleChanged(float scale, int32_t flag);
    void rendererViewRequestsFocus(int64_t x, int64_t y);
    void rendererViewRelinquishesFocus();
    void rendererViewDragStarted();
    virtual void setFocused(bool focused);
    // `data`: the key's character data (a number; anything else counts as none).
    virtual void sendXKeysym(uint16_t key, NObject* data, QDKeysymAction action);
    virtual bool sendKeyWithModifiers(uint16_t key);
    virtual void changeKeyModifierState(NString* name, bool down);
    virtual void setCapsLockState(QDCapsLockChange change);
    virtual void sendUnicodeString(NString* text);
    bool sendGestureStart(uint32_t subtype, uint16_t x, uint16_t y);
    bool sendGestureEnd(uint32_t subtype, uint16_t x, uint16_t y);
    bool sendGestureLookup(uint16_t x, uint16_t y);
    bool sendGestureMagnify(double zoom, uint16_t x, uint16_t y);
    bool sendGesturePageSwipe(uint32_t a, uint32_t b, const std::array<float, 6>& values, uint32_t c,
                              uint32_t d, uint16_t x, uint16_t y);
    bool sendGestureRotation(double angle, uint16_t x, uint16_t y);
    bool sendGestureScroll(float dx, float dy, const std::array<uint32_t, 4>& values, uint16_t c, uint16_t d);
    bool sendGestureEvent(uint16_t a, uint16_t b, uint16_t c, const std::array<uint32_t, 10>& values,
                          uint16_t d, uint16_t e);
    bool sendGestureSmartMagnify(uint16_t x, uint16_t y);
    bool sendTabletPoint(const QDPTabletPoint& point);
    bool sendTabletProximity(const QDPTabletProximity& proximity);
    bool acceptsTabletEvents();
    bool supportsGestures();

    // ---- live settings: the live-settings facet (QDServerConnectionLiveSettings) ----
    // The work is the facet's; these forward to it with this connection's session. Observing is the
    // connection's own (it gates input).
    QDServerConnectionLiveSettings& liveSettings() { return liveSettings_; }
    void setObserveMode(bool observe);
    void setServerOS(NString* os);
    void setDisplay(uint32_t index);
    void setBitsPerPixel(int32_t bpp);
    void setAppleScaling();
    void setAppleQuality(NString* quality);
    void setAppleDisplayType(bool isVirtual);
    void setRDPScale(NString* scale);
    void setQDPQuality(NString* quality);
    void setDisplayMode(uint32_t displayIndex, NObject* mode);
    void setClipboardAutoSyncEnabled(bool enabled);
    void toggleClipboardAutoSync();
    void setHideLocalCursor();
    void setAlwaysShowCursor();
    void setSoundEnabled();

    // ---- screenshots, recording and playback speeds: the recording facet ----
    // The work is the facet's (QDServerConnectionRecording); these forward to it with this
    // connection's session, viewer and renderer.
    QDServerConnectionRecording& recording() { return recording_; }
    virtual void takeScreenshot();
    bool screenshotPanelDidEnd(NString* path);
    virtual void startRecording();
    bool recordingPanelDidEnd(NString* path);
    virtual void stopRecording();
    double recordingStartTime() const { return recording_.recordingStartTime(); }
    void decreasePlaybackSpeed();
    void increasePlaybackSpeed();
    void setPlaybackSpeed();
    NRef<NString> playbackSpeedName() { return recording_.playbackSpeedName(); }
    NRef<NArray> playbackSpeeds() const { return recording_.playbackSpeeds(); }
    int64_t playbackSpeedIndex() const { return recording_.playbackSpeedIndex(); }
    static NRef<NString> proposedScreenshotName(NString* name, int64_t now) {
        return QDServerConnectionRecording::proposedScreenshotName(name, now);
    }
    static NRef<NString> proposedRecordingName(NString* name, NString* machineUID, int64_t now) {
        return QDServerConnectionRecording::proposedRecordingName(name, machineUID, now);
    }
    static NRef<NString> sanitizedFileName(NString* name) {
        return QDServerConnectionRecording::sanitizedFileName(name);
    }
    static NRef<NString> saveDialogFolder(NString* preferred, NString* home) {
        return QDServerConnectionRecording::saveDialogFolder(preferred, home);
    }

    // ---- the session clipboard: the clipboard facet ----
    // The work is the facet's (QDServerConnectionClipboard); these forward to it with what this
    // connection lets it see (`clipboardSession`).
    QDServerConnectionClipboard& clipboard() { return clipboard_; }
    // Observer of "QDLocalPasteboardModified".
    void pasteboardModified(NRef<NNotification> notification);
    // The viewer's actions: the whole local clipboard to the session; the session's clipboard asked for.
    void sendClipboard();
    void getClipboard();
    bool skipNextPasteboardChange() const { return clipboard_.skipNextPasteboardChange(); }
    // The session's clipboard events (GUI thread).
    void remoteConnectionRequestsClipboardData(QDRemoteConnection::Ref source, NRef<QDClipboard> requested);
    void remoteConnectionClipboardDataSent(QDRemoteConnection::Ref source, int32_t status);
    void remoteConnectionClipboardPromisesReceived(QDRemoteConnection::Ref source,
                                                   NRef<QDClipboard> clipboard);
    void remoteConnectionClipboardDataReceiving(QDRemoteConnection::Ref source);
    void remoteConnectionClipboardDataReceived(QDRemoteConnection::Ref source, NRef<QDClipboard> clipboard,
                                               int32_t status);

protected:
    ~QDServerConnection() override;

private:
    bool inputAllowed() const { return !observeMode_ && !inputBlocked_; }
    bool isRunning() const { return remoteConnection_ && state_ == kQDServerConnectionFramebufferFetched; }
    NRef<NClassFactory> classFactory() const;
    NRef<NAppSettings> appSettings() const;
    NRef<QDKeyMapper> keyMapper() const;
    NRef<QDServerStorage> serverStorage() const;
    // The program's storage, through the Dispatcher's server list (QDServerConnectionOwner.cpp, which
    // knows the Dispatcher; this file does not, so the Dispatcher's header can include this one).
    static NRef<QDServerStorage> programServerStorage();
    uint32_t buildOptions(bool observe, bool fileTransferOnly);
    void chooseTunnelAndGateway();
    void detachFromRemoteConnection(QDRemoteConnection* session);
    void reportNoSession();
    NRef<MQDServerConnectionFileManager> makeFileManager();
    QDServerConnectionLiveSettings::Session liveSettingsSession() const;
    // The session's clipboard lists lead to this object's handlers, which forward to the facet.
    void attachClipboard(QDRemoteConnection* session);
    void detachClipboard(QDRemoteConnection* session);
    QDServerConnectionClipboard::Session clipboardSession() const;
    QDServerConnectionRecording::Session recordingSession() const;

    NRef<MQDServerConnectionDelegate> delegate_;
    NRef<MQDServerConnectionInitDelegate> initDelegate_;
    int32_t state_ = kQDServerConnectionIdle;
    NRef<RFBServerSettings> settings_;
    NRef<QDRemoteConnection> remoteConnection_;
    NRef<SSHServerSettings> sshServerSettings_;
    NRef<RDGServerSettings> rdGatewaySettings_;
    // The session's optional interfaces, taken when it is attached.
    QDSessionInterfaces interfaces_;
    NRef<QDConnectorSSHImpl> tunnelConnector_;
    NRef<QDServerConnectionTunnelLink> tunnelLink_;  // what the tunnel's lists hold of this object
    NRef<QDRemoteConnectionInfo> connectionInfo_;
    NRef<MQDServerConnectionFileManager> fxController_;
    MQDServerConnectionViewer* viewer_ = nullptr;  // not retained
    // The pointer as last sent.
    QDPointerRelay pointer_;
    bool isFocused_ = false;
    bool observeMode_ = false;
    bool inputBlocked_ = false;
    bool framebufferFetched_ = false;
    bool wasConnected_ = false;
    // The keyboard profile and its mode.
    QDKeyboardProfile keyboard_;
    bool isPlayingRecording_ = false;
    NRef<NString> playbackFile_;
    bool recordingEnded_ = false;
    uint32_t options_ = 0;
    NRef<QDDisplayManager> displayManager_;
    NRef<MQDPRenderer> renderer_;
    NRef<QDRemoteConnectionInitArgs> initArgs_;
    Environment environment_;
    // The facets.
    QDServerConnectionClipboard clipboard_{this};
    QDServerConnectionRecording recording_{this};
    QDServerConnectionLiveSettings liveSettings_{this};
};
