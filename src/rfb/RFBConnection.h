// The VNC session: the remote connection (QDRemoteConnection.h) for computers whose settings are
// RFBSettings. One object serves one session with all its reconnects.
//
// A session thread named "RFBConnection" does all network work: it opens the transport through the
// base's connector, negotiates security (None, VncAuth, Apple and UltraVNC types, anonymous TLS of
// type 18, VeNCrypt with its TLS and X509 sub-types), sends ClientInit, reads ServerInit, applies the
// settings' encodings and pixel format, then runs the message loop: it requests frame-buffer updates,
// reads server messages through RFBClient and carries out the work other threads left pending
// (settings, server scale, pause, cancel). After a failure it reconnects when the option word allows
// it (waits of 2, 4, 8, 16 s between attempts, through an injectable waiter). Authentication failures
// are reported once through `authCallbacks` and never retried.
//
// Certificates: VeNCrypt's X509 sub-types check the server's chain and the computer's real host
// name. When that fails, the owner is asked once (`certificateTrustCallbacks`, answered with
// `setCertificateTrusted`); a certificate the owner accepted is pinned by its fingerprint in the
// computer's settings (kRFBKeyPinnedCertificate) and accepted without asking on later connects.
// Anonymous TLS (type 18 and VeNCrypt's TLS sub-types) uses TLS 1.2 at most at OpenSSL security
// level 0, for that connection only, and is labelled "TLS (anonymous)" in the statistics.
//
// Deadline: connecting and the whole handshake (up to the first update request) must end within the
// computer's connection time-out (kRFBKeyConnectionTimeout, seconds; kRFBDefaultConnectionTimeout
// when the settings have none). Time spent waiting for the owner (credentials, a certificate, the
// session choice) does not count. A server that is still not through when it passes, however
// steadily it sends, fails the attempt with NResultRFBConnectionTimeout.
//
// Updates: every FramebufferUpdate read whole moves a counter on (`completedUpdates`, waited for
// with `waitForUpdates`) and calls `rfbCallbacks().updateFinished` with the new count; the
// statistics also count the CopyRect rectangles received.
//
// Threads: every operation but the thread body takes the session lock (the base's recursive lock);
// the thread leaves it while it blocks on the network or waits for the owner. Callback lists are
// called on the session thread with the lock held. No pixel memory is allocated, cleared or
// converted while the session lock is held. Log tag "RFBConn".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include "connection/QDRelayInterfaces.h"

#include "connection/MQDAppleGestures.h"
#include "connection/MQDAppleRFBFeatures.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDRemoteConnectionRFB.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/core/NCondition.h"
#include "foundation/text/NString.h"
#include "net/NSSLCertificate.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBClipboard.h"
#include "rfb/RFBLinkSpeed.h"

class NArray;
class NBitmap;
class QDAppleDrag;
class RFBAppleFileTransferManager;
class NDestStreamingBuffer;
class NInputStream;
class NMutableDictionary;
class NOutputStream;
class NSSLStream;
class NThread;
class RFBClient;
class MQDPFrameBufferLayer;
class RFBNetworkDest;
class RFBSettings;

// Session status codes beside the shared ones (foundation/core/NResult.h: NResultRFBConnectionError,
// NResultRFBAuthFailed); their texts are in the connection error table.
constexpr NResult NResultRFBReconnectingInput = -1504;
constexpr NResult NResultRFBNoConfiguredType = -2052;
constexpr NResult NResultRFBVeNCryptVersion = -2059;
constexpr NResult NResultRFBVeNCryptNoSubtype = -2060;
constexpr NResult NResultRFBCredentialUnusable = -2061;
constexpr NResult NResultRFBCredentialFailed = -2062;
constexpr NResult NResultRFBRemoteUserTimeout = -2063;
constexpr NResult NResultRFBWouldAskInReconnect = -2070;
constexpr NResult NResultRFBIdleLimit = -2072;
constexpr NResult NResultRFBCertificateRejected = -2074;

// The connection time-out when the computer's settings give none (seconds).
constexpr double kRFBDefaultConnectionTimeout = 60.0;

// The thread states.
enum : int32_t {
    kRFBThreadIdle = 0,
    kRFBThreadRunning = 1,
    kRFBThreadPausing = 2,
    kRFBThreadPaused = 3,
    kRFBThreadStopping = 4,
    kRFBThreadStopped = 5,
    kRFBThreadCancelling = 6,
    kRFBThreadCancelled = 7,
};

// How the session waits between reconnect attempts. The default waits on the session's wake event
// for the delay; tests give one that records the delays instead of sleeping them.
class MRFBReconnectWaiter : public virtual MObject {
    N_INTERFACE(MRFBReconnectWaiter)
public:
    // Waits up to `seconds` (without limit when negative) on `wake`, with `lock` left meanwhile.
    virtual void waitBeforeReconnect(NConditionEvent& wake, NRecursiveLock& lock, double seconds) = 0;
};

class RFBConnection : public QDRemoteConnection,
                      public MQDRemoteConnectionRFB,
                      public MRFBClientDelegate,
                      public MQDClipboardOperations,
                      public MQDScreenLocking,
                      public MQDAppleGestures,
                      public MQDAppleRFBFeatures {
    N_OBJECT(RFBConnection)
public:
    using Ref = QDRemoteConnection::Ref;
    // The lists of the VNC interface (MQDRemoteConnectionRFB::RFBCallbacks).
    using RFBCallbacks = MQDRemoteConnectionRFB::RFBCallbacks;

    RFBConnection();
    static NObject* create();
    void* cast(const char* token) override;

    // ---- QDRemoteConnection ----
    bool acceptsSettings(RFBServerSettings* settings) override;
    NResult start() override;
    void cancel() override;
    bool isCancelled() override;
    void continueWithInit() override;
    void pause() override;
    NResult resume() override;
    void removeAllObservers() override;
    bool isNonMacRemote() override;
    // A keysym; after the Apple authentication it travels encrypted with the key code of the keyboard
    // type (type 0: the Mac key code of the keysym, where it has one).
    NResult sendKeyCode(uint32_t keysym, bool down, uint16_t keyboardType, uint16_t keyCode) override;
    NResult sendXKeysym(uint32_t keysym, int32_t value, QDKeysymAction action) override;
    NResult sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool flag) override;
    NResult sendScrollEvent(int32_t x, int32_t y, float deltaX, float deltaY, bool flag) override;
    NResult sendString(NString* text, NString* layout, uint32_t flags) override;
    NResult changeCapsLockState(QDCapsLockChange change) override;
    NResult applyLiveSettings(RFBServerSettings* settings) override;
    NRef<RFBServerSettings> serverSettings() override;
    NRef<NString> remoteDesktopName() override;
    NRef<NString> serverDesktopName() override;
    bool isInputBlocked() override;
    bool sendsKeysEncrypted() override;
    bool supportsGestures() override;
    bool isInputReady() override { return true; }
    bool controlNotAllowed() override;
    bool supportsLockScreen() override { return lockScreenSupported(); }
    NResult setServerScale(double scale, int32_t value) override;
    NResult serverScaleState() override { return NResultOK; }
    NRef<NDictionary> connectionStatistics() override;
    bool hasActiveFileTransfers() override;

    // ---- MQDRemoteConnectionRFB ----
    void setCredentials(int32_t securityType, NString* user, NString* password, bool store) override;
    void setSessionSelectCommand(uint8_t command) override;
    void setCertificateTrusted(bool trusted) override;
    NRef<NSSLCertificate> untrustedCertificate() override;
    // Certificates (PEM) trusted besides the system's for the X509 sub-types.
    void setTrustedCertificatesFile(NString* path);
    void setReconnectWaiter(MRFBReconnectWaiter* waiter);
    // Runs one connection over streams that are already open, on the calling thread, to its end (the
    // owner's waits are answered through the callback lists as usual): for servers scripted in tests.
    // Not with a started session.
    NResult runOnStreams(NInputStream* input, NOutputStream* output);
    RFBCallbacks& rfbCallbacks() override { return rfbCallbacks_; }

    // ---- MQDAppleRFBFeatures: Apple drag and drop (RFBConnectionGestures.cpp) ----
    NRef<QDAppleDrag> dragState() override;
    // A drag out of the remote screen: DragEvent with a new drag session (0 without dragging).
    NResult startDrag() override;
    // The drag state's clipboard dropped onto the remote screen (NResultFail without dragging).
    NResult dropClipboard() override;
    NResult endDrop() override;
    // Fetches items dragged out of the server's screen into the local folder (when dragging and file
    // transfer are available); 0, or NResultRFBReconnectingInput while reconnecting.
    NResult sendDraggedFiles(NArray* serverPaths, NString* destination) override;

    // ---- MQDAppleGestures (RFBConnectionGestures.cpp) ----
    bool gesturesSupported() override;
    NResult sendGestureStart(uint32_t subtype, uint16_t x, uint16_t y) override;
    NResult sendGestureLookup(uint16_t x, uint16_t y) override;
    NResult sendGestureMagnify(double zoom, uint16_t x, uint16_t y) override;
    NResult sendGesturePageSwipe(uint32_t a, uint32_t b, const std::array<float, 6>& values, uint32_t c,
                                 uint32_t d, uint16_t x, uint16_t y) override;
    NResult sendGestureRotation(double rotation, uint16_t x, uint16_t y) override;
    NResult sendGestureScroll(float a, float b, const std::array<uint32_t, 4>& values, uint16_t c,
                              uint16_t d) override;
    NResult sendGestureEvent(uint16_t a, uint16_t b, uint16_t c, const std::array<uint32_t, 10>& values,
                             uint16_t d, uint16_t e) override;
    NResult sendGestureSmartMagnify(uint16_t x, uint16_t y) override;
    NResult sendGestureEnd(uint32_t subtype, uint16_t x, uint16_t y) override;
    // The file-transfer manager of the current connection, or null.
    NRef<RFBAppleFileTransferManager> fileTransferManager();

    // ---- what the owner and the tests read ----
    // FramebufferUpdates read whole since the session began (over all its connections).
    uint64_t completedUpdates();
    // Waits until `count` updates were read whole, the session ended or `seconds` passed: true when
    // the count was reached. Not from a callback of this session (the wait leaves the session lock
    // once).
    bool waitForUpdates(uint64_t count, double seconds);
    int32_t threadState();
    // True once the session thread has ended (false before `start`).
    bool isThreadFinished();
    // The layer the session draws into: the renderer's own when it offers one, else a plain layer.
    NRef<MQDPFrameBufferLayer> frameBufferLayer();
    NRef<RFBClient> client();
    bool isANSIKeyboard();
    // The encodings asked of a server for the settings, Apple presets included; encodings this client
    // has no decoder for are left out.
    static NRef<NArray> encodingList(RFBSettings* settings, bool clipboardAllowed);
    static int32_t serverBpp(RFBSettings* settings);
    static int32_t framebufferBpp(RFBSettings* settings);
    // The height shown of an x11vnc frame buffer of that size (the rows below are its cache).
    static int64_t x11vncVisibleHeight(int64_t width, int64_t height);
    // The UltraVNC scale factor byte of a scale: round(1 / scale), at least 1.
    static uint8_t ultraScaleFactor(double scale);

    // ---- MRFBClientDelegate ----
    void rfbClientDidFinishConnecting(RFBClient*, NIntRect dirty, bool complete) override;
    void rfbClientDidBeginUpdate(RFBClient* client) override;
    void rfbClientDidFinishUpdate(RFBClient*, NIntRect dirty, uint32_t copyRects) override;
    NResult rfbClientDidResizeDesktop(RFBClient*, NIntSize size) override;
    void rfbClientDidReceiveCursorPosition(RFBClient*, NIntPoint position, int64_t height) override;
    void rfbClientDidReceiveUserInfo(RFBClient*, NString* user, NBitmap* picture) override;
    void rfbClientDidReceiveBell(RFBClient*) override;
    void rfbClientLocalUserClosedConnection(RFBClient*) override;
    void rfbClientDidReceiveTickle(RFBClient*) override;
    void rfbClientDisplaySleepChanged(RFBClient*, bool asleep) override;
    void rfbClientCursorVisibilityChanged(RFBClient*, bool visible) override;
    void rfbClientDidReceiveFileRequest(RFBClient*, NString* path) override;
    void rfbClientDidReceiveFileCopy(RFBClient*, uint32_t sessionID, uint16_t command, NData* data) override;

    NResult rfbClientDidReceiveDisplayInfo(RFBClient*, NIntSize logical, NArray* displays, NIntSize physical,
                                           bool extended, uint32_t displayId) override;
    void rfbClientDidReceiveDragEvent(RFBClient*, uint32_t sessionId, NData* data) override;

    void rfbClientDidReceiveCutText(RFBClient*, NString* text) override;
    void rfbClientDidReceiveClipboardResponse(RFBClient*) override;
    void rfbClientDidReceiveClipboard(RFBClient*, uint32_t requestId, NData* scrap) override;
    void rfbClientPasteboardChanged(RFBClient*) override;
    void rfbClientPasteboardDataNeeded(RFBClient*) override;
    void rfbClientDidReceiveRichClipboardAvailable(RFBClient*, uint32_t value, NString* pasteboard,
                                                   NArray* types) override;
    void rfbClientDidReceiveRichClipboardRequest(RFBClient*, uint32_t id, NString* pasteboard,
                                                 NString* type) override;
    void rfbClientWillReceiveRichClipboardData(RFBClient*) override;
    void rfbClientDidReceiveRichClipboardData(RFBClient*, NString* pasteboard, NString* type,
                                              NData* data) override;
    int64_t rfbClientDidReceiveUltraClipboard(RFBClient*, uint32_t flags, RFBNetworkSource* source,
                                              uint64_t remaining) override;

    void rfbClientLockStateChanged(RFBClient*, bool locked) override;

    // ---- MQDScreenLocking (RFBConnectionLock.cpp) ----
    bool lockScreenSupported() override;
    bool isLockStateKnown() override;
    NResult setScreenLocked(bool locked, NObject* message) override;
    bool isScreenLocked() override;

    // ---- MQDClipboardOperations (RFBConnectionClipboard.cpp) ----
    // The plain text is sent as ClientCutText, or through the extended clipboard once the server
    // announced it (a server that takes notifications is told of the formats and asks for them).
    NRef<QDClipboard> newClipboard() override;
    NResult sendClipboardPromises(QDClipboard* clipboard) override;
    NResult sendClipboardData(QDClipboard* clipboard) override;
    NResult sendClipboardDataRequest(QDClipboard* clipboard) override;

protected:
    ~RFBConnection() override;

private:
    // The session's thread: the thread keeps the session (its target) retained while the body runs
    // and lets it go before it leaves the class factory's registry, so a session whose last reference
    // is the thread's (its renderer and the GL objects behind it included) is torn down while a
    // shutdown still waits for the thread.
    static void threadMain(RFBConnection* connection);
    // session thread
    void reconnectLoop();
    void reportFailure(NResult status);
    bool mayReconnect();
    void prepareReconnect();
    NResult connectAttempt();
    // A cloud computer: the gateway's data path, then a relay in place to the VNC port through the
    // computer's agent. Called without the lock.
    NResult connectThroughAgent(QDRemoteConnector* opener);
    void resetConnection();
    bool cancelled() { return threadState_ == kRFBThreadCancelling || threadState_ == kRFBThreadCancelled; }
    NResult checkCancel(NResult status) { return cancelled() ? NResultCancelled : status; }
    void resetWake();
    void waitForWake(double seconds);
    // The connect and handshake deadline (see above): set at the start of an attempt, moved on by
    // the owner's waits, cleared when the message loop starts.
    double connectionTimeout();
    void startHandshakeDeadline();
    void endHandshakeDeadline();
    // A time-out of a step after the deadline passed is the connection time-out.
    NResult handshakeResult(NResult status);
    Ref connectionRef();
    NRef<NString> encryptionName();

    // start-up
    NResult initializeSession(NInputStream* input, NOutputStream* output);
    NRef<MQDPFrameBufferLayer> makeLayer();
    NResult sendClientInit();
    void initClipboardKeys();
    NResult sessionSelect();
    NResult chooseSession(NString* consoleUser, bool wouldAsk, int32_t* choice);
    NResult appleFeatures();
    void setUpFileTransfer();
    void endFileTransfers();
    NResult applyFormats();
    NResult finishInitialization();
    void failWithError(NResult code);

    // security
    NResult connectAndAuthenticate();
    NResult exchangeVersions();
    NResult readOffered(std::vector<int32_t>* offered, bool* ultra, bool* tls, bool* veNCrypt);
    NResult writeSecurityType(int32_t type);
    bool olderThan38();
    NResult negotiateType(const std::vector<int32_t>& offered, bool typeByteSuppressed,
                          NMutableDictionary* veNCryptTypes);
    NResult chooseSecurityType(const std::vector<int32_t>& offered, bool* usedCredential);
    NResult applySharedCredential(const std::vector<int32_t>& offered);
    bool needsToAsk(int32_t type);
    NResult askForCredentials(const std::vector<int32_t>& offered);
    NResult authenticate(int32_t type);
    NResult readSecurityResult(int32_t type, bool usedCredential);
    NResult startTLS(bool anonymous);
    NRef<NString> serverHostName();
    NResult checkServerCertificate(NSSLStream* tls);
    NResult handleVeNCrypt(NMutableDictionary* types);
    NResult readVeNCryptSubtypes(NMutableDictionary* types);
    NResult handleVeNCryptAuth(int32_t innerType, NMutableDictionary* types);
    NResult readBytes(void* bytes, uint64_t length);
    NResult writeBytes(const void* bytes, uint64_t length);

    // message loop and settings
    NResult runMessageLoop();
    NResult runningPass();
    NResult requestOrRead();
    NResult requestFullUpdate();
    NResult pausePass();
    NResult applyEncodingsChange();
    // The encoding list of the session's settings, with the automatic compression level and JPEG
    // quality when the settings leave the encodings to the session.
    NRef<NArray> encodingsToSend();
    // The depths the session uses: the settings' (serverBpp, framebufferBpp), or full colour where
    // the settings leave the depth to the session (RFBLinkSpeed::kAutomaticDepth).
    int32_t sessionServerBpp();
    int32_t sessionFramebufferBpp();
    // The link's speed moved the automatic choice: the new levels are sent (no whole update asked for).
    NResult applyAutomaticEncodings();
    NResult applyServerBpp();
    NResult applyServerScale(double scale);
    NResult selectDisplay(uint32_t displayId);
    NResult applySettingsInternal();
    NResult applyChangedFormats(NArray* encodings, int32_t oldServerBpp, int32_t oldFramebufferBpp,
                                bool oldAutoUpdate);
    NResult applyChangedDisplay(NString* oldDisplayType, RFBSettings* fresh);
    NResult applyChangedClipboard(RFBSettings* fresh);
    // clipboard (RFBConnectionClipboard.cpp)
    NResult queueClipboard(QDClipboard* clipboard, bool promises);
    NResult sendPendingClipboard();
    NResult sendClipboard(RFBClipboard* clipboard);
    NResult sendUltraClipboard(RFBClipboard* clipboard);
    NResult sendCutText(RFBClipboard* clipboard);
    NResult sendAppleClipboard(RFBClipboard* clipboard, bool promises);
    NResult sendRichClipboard(RFBClipboard* clipboard);
    NResult clearApplePromises();
    NResult applyAppleClipboardMode(bool offered, bool autoSync);
    bool isRichServer();
    bool takesServerClipboard();  // under the session lock
    NResult provideUltraClipboard(RFBClipboard* clipboard);
    NResult applyClipboardMode(bool report);
    void readUltraCapabilities(uint32_t flags, const std::string& data);
    void resetClipboardState();
    // screen lock (RFBConnectionLock.cpp)
    NResult sendLockRequest(bool locked);
    void keepLockForReconnect();
    // displays (RFBConnectionDisplays.cpp)
    void applyDisplayInfo(NArray* displays, uint32_t displayId);
    bool desktopSizeAllowed(NIntSize logical, NIntSize physical, bool fromDisplayInfo);
    NRef<NBitmap> resizedPixels(RFBClient* client, NIntSize physical);
    NResult applyDesktopSize(NIntSize logical, NIntSize physical, bool fromDisplayInfo, NArray* displays,
                             uint32_t displayId, NBitmap* pixels);
    NResult resizeFrameBuffer(NIntSize logical, NIntSize physical, NBitmap* pixels, bool* changed);
    // input (RFBConnectionInput.cpp, RFBConnectionGestures.cpp)
    NResult inputAllowed();
    uint32_t encryptedInputElapsed();
    NResult typeCharacter(uint32_t character, NString* layout);
    NResult sendAppleString(NString* text, NString* layout);
    NRef<RFBNetworkDest> gestureDest(NResult* status);
    bool draggingAvailable();
    NResult sendWheelClick(uint8_t held, uint8_t wheel, int32_t x, int32_t y);
    uint32_t unshiftedKeysym(uint32_t keysym);
    bool isUnicodeKeyboardMode();
    void applyX11vncLogicalSize();
    bool checkIdleLimit();
    NIntRect frameBufferRect();

    RFBCallbacks rfbCallbacks_;
    NConditionEvent wake_;
    NConditionEvent pauseEvent_;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    NRef<NDestStreamingBuffer> buffered_;
    NRef<NSSLStream> tls_;
    bool anonymousTLS_ = false;
    bool typeWasTLS18_ = false;
    NRef<MQDPFrameBufferLayer> layer_;
    bool layerAttached_ = false;
    NRef<RFBClient> client_;
    // The relay client through which a cloud computer's agent relays to its screen-sharing port.
    NRef<QDPClient> relayClient_;
    NRef<RFBNetworkDest> dest_;
    NRef<RFBAppleFileTransferManager> fileTransfer_;
    NRef<QDAppleDrag> drag_;
    NRef<RFBSettings> rfbSettings_;
    NRef<RFBServerSettings> pendingSettings_;
    NRef<NString> trustedCertificatesFile_;
    NRef<MRFBReconnectWaiter> waiter_;
    NRef<NThread> thread_;
    bool threadFinished_ = false;
    int64_t handshakeDeadline_ = 0;  // NClock's monotonic microseconds; 0 outside the handshake
    NConditionEvent updateEvent_;    // signalled for every update and at the end of the session
    uint64_t updatesCompleted_ = 0;
    uint64_t copyRectsReceived_ = 0;
    bool waitingForDisplayInfo_ = false;
    bool firstUpdateDone_ = false;
    int32_t threadState_ = kRFBThreadIdle;
    bool updateRequested_ = false;
    bool autoUpdateOn_ = false;
    bool fullUpdatePending_ = false;
    bool fullRequestAnswered_ = false;  // an update came since the last whole-screen request
    double lastRequestTime_ = 0;
    // The message loop reads an answer to its request: the next request may go out as soon as the
    // answer's header is in (rfbClientDidBeginUpdate), so the server prepares the next update while
    // this one is read and drawn. Set by the loop, taken by the hook; `earlyRequestTime_` is when it
    // went, 0 when none did.
    bool mayRequestEarly_ = false;
    double earlyRequestTime_ = 0;
    bool earlyRequestOutstanding_ = false;  // the outstanding request is one sent as an update began
    RFBLinkSpeed linkSpeed_;
    bool automaticEncodingsPending_ = false;
    bool serverScalePending_ = false;
    double pendingServerScale_ = 1.0;
    int32_t sessionChoice_ = -1;
    bool skipHandshake_ = false;
    bool everConnected_ = false;
    bool reconnecting_ = false;
    int64_t reconnectAttempts_ = 0;
    double reconnectDelay_ = 2.0;
    bool ignoreZeroCursor_ = false;
    int32_t certificateAnswer_ = -1;  // -1 none yet, 0 refused, 1 trusted
    NRef<NSSLCertificate> untrustedCertificate_;
    uint8_t lastButtonMask_ = 0;
    float wheelResidual_ = 0;
    double lastEncryptedInputTime_ = 0;
    bool idleSuspended_ = false;
    // clipboard, for one connection
    NRef<RFBClipboard> pendingClipboard_;
    NRef<RFBClipboard> offeredClipboard_;  // announced to the server, provided when it asks
    bool ultraCapsReceived_ = false;
    uint32_t ultraCaps_ = 0;
    uint32_t ultraMaxSizes_[4] = {0, 0, 0, 0};
    bool richServer_ = false;
    bool richPromisesReceived_ = false;
    NRef<NString> richPasteboard_;
    NRef<NArray> richTypes_;
    int64_t richValue_ = -1;
    bool richDataRequested_ = false;
    NRef<NString> richRequestPasteboard_;
    NRef<NString> richRequestType_;
    int64_t richSequence_ = 0;
    uint32_t appleRequestId_ = 0;  // the last promises request, 0 none
    bool clipboardAsked_ = false;  // the user asked for the server's clipboard, not yet come
    // displays as last applied
    NRef<NArray> displayList_;
    uint32_t displayListId_ = 0;
    // screen lock
    bool lockStateKnown_ = false;
    bool locked_ = false;
    bool lockStatePending_ = false;
    bool requestedLock_ = false;
    NRef<NObject> lockMessage_;
};
