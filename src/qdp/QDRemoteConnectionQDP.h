// The QDP session: the remote connection (QDRemoteConnection) for computers whose settings are
// QDPSettings. It opens the path through its connector (TCP, or the reliable-UDP transport unless
// "qdp.protocol" is "qdp.protocol.tcp"), runs the handshake client (QDPClientAsync) over a transport
// source and destination, answers the login and the session choice, starts the channel clients once
// the server reports the session ready and walks its states up to running:
//
//   1 reset → 2 channels started → 5 ready → 7 waiting for the user (transport paused) → 8 waiting
//   for the first frame → 9 validating (transport paused) → 12 running.
//   A file-transfer-only session goes from 2 to 12 once its file channel has started.
//
// Channel clients come from the class factory: every implementation registered under
// `MQDPSessionChannel` is made and started (the file channel alone in a file-transfer-only session);
// with none registered the session runs without channels.
//
// Errors go through one policy (reconnect when the option word allows it and the session once
// showed a first frame, at most 20 times in a row; fast when the server handles channel closing and
// the connection is still there, else a full reconnect after 2 seconds with a new path and a token
// login) and are reported once (`failCompletely`).
//
// Threads and locks: one session thread "QDP" does the connects, every transport read and the error
// handling. The session's state is guarded by its own recursive lock (`sessionLock`); the thread
// leaves it while it reads, waits and connects. The lock order is always session → handshake client
// → transport source: the handshake client calls its callbacks with its own lock held (and takes the
// transport source's lock), so the session never takes its lock there but queues the event for the
// session thread, and the transport source has a lock of its own rather than the session's. Channel
// clients report the same way.
// Log tag "RemoteConnQDP".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "connection/MQDClipboardOperations.h"
#include "connection/MQDDesktopSize.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDScreenLocking.h"
#include "connection/MQDViewResize.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "qdp/MQDTabletEvents.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPRecording.h"
#include "qdp/QDPSessionStatistics.h"
#include "qdp/QDRemoteDisplay.h"
#include "qdp/channels/MQDPFileAsync.h"
#include "qdp/channels/QDPClipboardClient.h"
#include "qdp/channels/QDPInputClient.h"
#include "qdp/channels/QDPSoundClient.h"

// The session codes of a login the remote user declined: in a file-transfer-only session, and in any
// other.
constexpr int32_t kQDPSessionDeclinedInFileTransfer = -10124;
constexpr int32_t kQDPSessionDeclinedByUser = -2053;

class MQDPTransportCallback;
class NData;
class NDictionary;
class NThread;
class QDPClientModule;
class QDPClientAsync;
class QDPClientAuthCredentials;
class QDConnInfoGS;
class QDPSettings;
class QDPTransportDest;
class QDPTransportSrc;
class QDPVideoClient;
class QDRemoteDisplay;
class NMediaType;
class QDDisplayInfo;
class NBitmap;
class NMutableArray;
class QDPRecording;

// What the user interface answers a session with (credential and session-choice dialogs).
class MQDRemoteConnectionQDP : public virtual MObject {
    N_INTERFACE(MQDRemoteConnectionQDP)
public:
    virtual void setCredentials(QDPClientAuthCredentials* credentials) = 0;
    // A session id, or null for the server's default.
    virtual void selectSession(NString* sessionID) = 0;
    virtual void setObserveOnly(bool observeOnly) = 0;
};

class MQDPSessionChannel;

// What a channel client reports to its session (any thread).
class MQDPSessionChannelOwner : public virtual MObject {
    N_INTERFACE(MQDPSessionChannelOwner)
public:
    virtual void channelDidStart(MQDPSessionChannel* channel) = 0;
    virtual void channelDidFail(MQDPSessionChannel* channel, int32_t code, NString* text) = 0;
    // The main display showed its first frame.
    virtual void mainDisplayDidShowFirstFrame() = 0;
};

// A channel client as the session starts and stops it.
class MQDPSessionChannel : public virtual MObject {
    N_INTERFACE(MQDPSessionChannel)
public:
    // True for the file channel: the only one a file-transfer-only session starts.
    virtual bool isFileChannel() = 0;
    virtual NResult startChannel(QDPTransportSrc* source, QDPTransportDest* destination,
                                 MQDPSessionChannelOwner* owner) = 0;
    virtual void stopChannel() = 0;
};

// Makes the reliable-UDP sockets of a session that asks for that transport.
class NUDPSocketFactory;  // QDRemoteConnectionQDP.cpp

// The session's limits; tests shorten or lengthen them and give their own clock.
struct QDPSessionLimits {
    int64_t readStep = 1000000;            // microseconds of one transport read step
    int64_t pausedSlice = 100000;          // microseconds of one wait while the transport is paused
    int64_t reconnectDelay = 2000000;      // before a full reconnect
    int64_t reconnectWatchdog = 30000000;  // a reconnect without a first frame is forced again after
    int64_t timerPeriod = 3000000;         // the time-limit check
    int64_t maxReconnects = 20;            // automatic reconnects without a first frame in between
};

// Error codes of the session.
constexpr NResult NResultQDPGracefulClose = -10108;
constexpr NResult NResultQDPVideoDecoderInvalidSession = -10112;
constexpr NResult NResultQDPSessionChange = -10118;
constexpr NResult NResultQDPNoAuthTypes = -10122;
constexpr NResult NResultQDPPlaybackReconnect = -10126;
constexpr NResult NResultQDPServerClosed = -10128;
constexpr NResult NResultQDPWrongSession = -10134;
constexpr NResult NResultQDPForcedReconnect = -10141;
constexpr NResult NResultQDPConnectionInterrupted = -109;
constexpr NResult NResultQDPIdleLimit = -2072;
constexpr NResult NResultQDPCredentialUnusable = -2061;

class QDRemoteConnectionQDP : public QDRemoteConnection,
                              public MQDRemoteConnectionQDP,
                              public MQDPSessionChannelOwner,
                              public MQDClipboardOperations,
                              public MQDTabletEvents,
                              public MQDPlaybackControl,
                              public MQDRecordingControl,
                              public MQDViewResize,
                              public MQDDesktopSize,
                              public MQDScreenLocking {
    N_OBJECT(QDRemoteConnectionQDP)
public:
    enum State : int32_t {
        kStateReset = 1,
        kStateStarted = 2,
        kStateReady = 5,
        kStateWaitDesktopSize = 6,
        kStateWaitAuth = 7,
        kStateWaitFirstFrame = 8,
        kStateValidating = 9,
        kStatePlaying = 11,
        kStateRunning = 12,
    };
    using CredentialRequestCallbacks = NCallbackList<NRef<MQDRemoteConnectionQDP>, NRef<NArray>>;
    using SessionChoiceCallbacks = NCallbackList<NRef<MQDRemoteConnectionQDP>, NRef<NArray>>;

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
    NResult sendKeyCode(uint32_t keyCode, bool down, uint16_t value1, uint16_t value2) override;
    NResult sendXKeysym(uint32_t keysym, int32_t value, QDKeysymAction action) override;
    NResult sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool flag) override;
    NResult sendScrollEvent(int32_t x, int32_t y, float deltaX, float deltaY, bool flag) override;
    NResult sendString(NString* text, NString* layout, uint32_t flags) override;
    NResult applyLiveSettings(RFBServerSettings* settings) override;
    NRef<RFBServerSettings> serverSettings() override;
    NRef<NString> remoteDesktopName() override;
    bool isInputBlocked() override;
    bool sendsKeysEncrypted() override { return true; }
    bool supportsGestures() override;
    bool isInputReady() override;

    // ---- MQDRemoteConnectionQDP ----
    void setCredentials(QDPClientAuthCredentials* credentials) override;
    void selectSession(NString* sessionID) override;
    void setObserveOnly(bool observeOnly) override;
    CredentialRequestCallbacks& credentialRequestCallbacks() { return credentialRequests_; }
    SessionChoiceCallbacks& sessionChoiceCallbacks() { return sessionChoices_; }

    // ---- MQDPSessionChannelOwner ----
    void channelDidStart(MQDPSessionChannel* channel) override;
    void channelDidFail(MQDPSessionChannel* channel, int32_t code, NString* text) override;
    void mainDisplayDidShowFirstFrame() override;

    // ---- state and policy ----
    int32_t state();
    bool isInitialized() { return state() > kStateWaitFirstFrame; }
    int64_t reconnectCount();
    bool shouldReconnect(NResult code);
    // The rule behind it: never for the codes that end a session for good; otherwise only with
    // automatic reconnects on, outside file-transfer-only sessions, below the limit of reconnects and
    // once a first frame was ever shown.
    static bool reconnectAllowed(NResult code, uint32_t options, int64_t reconnects, int64_t limit,
                                 bool firstFrameEver);
    // Reports an error once to the error listeners, then cancels.
    void failCompletely(NResult code);
    // An error from a channel or the owner: handled now, or by the thread once the transport resumes.
    void reportError(NResult code);
    // The repeating time-limit check (the session thread runs it every `timerPeriod`).
    void checkTimeLimits();
    // Microseconds after which an idle session closes; 0: never (default: the base's auto-close time).
    void setIdleLimit(int64_t microseconds);
    // Marks user activity for the idle limit.
    void noteActivity();
    NRef<QDPClientAsync> client();
    // True once the session thread has ended.
    bool hasFinished();

    // Before `start`.
    void setClock(QDPClock* clock);
    void setLimits(const QDPSessionLimits& limits);
    // Where the channel clients come from (default: the shared class factory).
    void setChannelFactory(NClassFactory* factory);
    NMutex& sessionLock() { return *sessionLock_; }

    // ---- files ----
    // The file client of a file-transfer-only session (retained; null before it was made): the
    // file-transfer window works through it.
    NRef<MQDPFileClient> fileClient();
    // True while the file client has a job that is not done.
    bool hasActiveFileTransfers() override;

protected:
    QDRemoteConnectionQDP();
    ~QDRemoteConnectionQDP() override;

private:
    using Event = std::function<void()>;
    // Lifecycle (QDRemoteConnectionQDP.cpp).
    // The session's thread: the thread keeps the session (its target) retained while the body runs
    // and lets it go before it leaves the class factory's registry, so a session whose last reference
    // is the thread's is torn down while a shutdown still waits for the thread.
    static void threadMain(QDRemoteConnectionQDP* self);
    void threadBody();
    bool threadStep(NResult* status);
    NResult readStep();
    void waitWhilePaused(NResult status);
    void setState(int32_t state);
    void resetConnectionState();
    NResult connectTransport();
    NResult connectClient();
    void registerClientCallbacks();
    void startChannels();
    void checkReady();
    void preAuthNotify();
    void handleChannelStart(MQDPSessionChannel* channel);
    void handleChannelFailure(MQDPSessionChannel* channel, int32_t code, NString* text);
    void handleFirstFrame();
    void post(Event event);
    void runPostedEvents();
    bool cancelledLocked() const { return cancelled_; }
    // Login (QDRemoteConnectionQDPLogin.cpp).
    static void onAuthTypes(QDRemoteConnectionQDP* self, NRef<NArray> types);
    static void onSessions(QDRemoteConnectionQDP* self, NRef<NArray> sessions);
    static void onAuthError(QDRemoteConnectionQDP* self, int32_t code, NRef<NString> text,
                            NRef<NArray> types);
    static void onReady(QDRemoteConnectionQDP* self);
    static void onClientError(QDRemoteConnectionQDP* self, int32_t code);
    void authenticate(NArray* types);
    NRef<QDPClientAuthCredentials> credentialsFromSharedCredential(NArray* types, bool* answered);
    NRef<QDPClientAuthCredentials> credentialsFromSettings(NArray* types);
    void requestSessionSelect(NArray* sessions);
    void handleAuthFailure(int32_t code, NString* text);
    NResult sessionCodeForLoginFailure(int32_t code);
    // Reconnect and failure policy (QDRemoteConnectionQDPReconnect.cpp).
    bool failWithError(NResult code);
    NResult reconnect(bool forced, NString* message);
    void stopClient(bool graceful);
    void stopChannelClients();
    bool connectionLost(NResult code);
    static uint8_t sessionKind(bool fileTransferOnly);

    // ---- files ---- (QDRemoteConnectionQDPFiles.cpp)
    // Starts the file client the class factory makes under MQDPFileClient: false when it makes none
    // (the generic channel start then runs).
    bool startFileClient();
    void stopFileClient();
    // Stamps the last activity while transfers run (the time-limit check).
    void noteFileActivity();
    static void onFileClientReady(QDRemoteConnectionQDP* self, NRef<MQDPFileClient> client);
    static void onFileClientError(QDRemoteConnectionQDP* self, QDPClientModule* module, int32_t code,
                                  NRef<NString> text);
    void handleFileClientReady(MQDPFileClient* client);
    void handleFileClientFailure(MQDPFileClient* client, int32_t code, NString* text);
    NRef<MQDPFileClient> fileClient_;
    // ---- end of files ----

    NRef<NMutex> sessionLock_;
    NConditionEvent wake_;
    NRef<QDPClock> clock_;
    QDPSessionLimits limits_;
    NRef<NClassFactory> factory_;
    NRef<NThread> thread_;
    int32_t state_ = kStateReset;
    bool cancelled_ = false;
    bool finished_ = false;
    bool firstFrameEver_ = false;
    bool pastAuthPrompt_ = false;
    bool errorReported_ = false;
    bool pendingError_ = false;
    NResult pendingErrorCode_ = NResultOK;
    bool reconnecting_ = false;
    int64_t reconnectStart_ = 0;  // clock microseconds; -1 after the watchdog fired
    int64_t reconnectCount_ = 0;
    bool transportLost_ = false;  // the last error came from the connection itself
    bool observeOnly_ = false;
    bool serverBlocksInput_ = false;
    bool idleLimitSet_ = false;
    int64_t idleLimit_ = 0;
    int64_t lastActivity_ = 0;
    int64_t lastTimerCheck_ = 0;
    NRef<QDPSettings> qdpSettings_;
    NRef<QDPClientAsync> client_;
    NRef<QDPTransportSrc> source_;
    NRef<QDPTransportDest> destination_;
    // The connection's socket (its byte counters); it closes when the handshake client that uses
    // it is let go, a few seconds after its Close went out.
    NRef<NSocket> socket_;
    NRef<NData> sessionToken_;
    NRef<NString> lastServerMessage_;
    std::vector<NRef<MQDPSessionChannel>> channels_;
    size_t channelsStarted_ = 0;
    NRef<MQDPSessionChannel> fileChannel_;
    CredentialRequestCallbacks credentialRequests_;
    SessionChoiceCallbacks sessionChoices_;
    // The events hold the session and the channel clients they came from: once the session is
    // cancelled its thread runs none of them, so cancel() empties the queue and later posts are
    // dropped; a queue left filled would keep the session, its clients and their decoders forever.
    std::mutex eventsMutex_;
    std::vector<Event> events_;  // handshake callbacks waiting for the session thread
    bool eventsClosed_ = false;  // set by cancel(); guarded by eventsMutex_

    // ---- video ----
public:
    // The remote displays and their video (QDRemoteConnectionQDPVideo.cpp). The VIDEO clients report
    // on their pipeline threads with their own lock held: every report is posted to the session
    // thread, which answers the client (resume, setVideoDestination) once it has handled it.
    // MQDViewResize
    bool isViewResizeable() override;
    NIntSize adjustedViewSize(NIntSize proposed) override;
    void setViewSize(int64_t width, int64_t height) override;
    // MQDDesktopSize
    void setDesktopSize(int64_t width, int64_t height, double normalScale, double deviceScale) override;
    // MQDScreenLocking (`lockScreenSupported` is the lock's support; the base's `supportsLockScreen`
    // answers false for QDP, as the lock is offered here).
    bool lockScreenSupported() override;
    bool isLockStateKnown() override { return isLockScreenAvailable(); }
    bool isLockScreenAvailable();
    NResult setScreenLocked(bool locked, NObject* message) override;
    bool isScreenLocked() override;
    // Answers whether the video must restart for the new scale.
    bool setServerScaleForDisplay(double scale, int64_t displayId);
    int64_t configuredMainDisplayId();
    NResult startMainVideo(int64_t recordedChannel);
    void addDisplayClient(QDDisplayInfo* info, int64_t recordedChannel);
    void updateDisplayList();
    void startVideo();
    void saveLayers();
    void dropSavedLayers();
    // What tests and the statistics look at (under the lock).
    NRef<QDRemoteDisplay> mainDisplay();
    std::vector<NRef<QDRemoteDisplay>> additionalDisplays();
    NRef<NBitmap> builtInCursorImage();
    NIntPoint builtInCursorHotSpot();

private:
    using VideoClient = QDPVideoClient;
    // The session's steps that reach into the video: called from the shared code.
    void startVideoChannel(NString* platform);
    struct VideoEvents;
    friend struct VideoEvents;
    bool videoInUse() const;
    void resetVideoState();
    int64_t qualityLevel();
    // The renderer, when it holds the viewer's renderers, becomes the clipboard client's delegate
    // for the file-contract alerts.
    void attachClipboardToRenderer();
    bool videoReadyToContinue();
    void prepareDisplays();
    void continueVideo(int32_t previousState);
    void stopVideoClients();
    void selectBuiltInCursor(NString* platform);
    // Where the video meets recording, playback and sound.
    void startMainVideoIfOffered(int64_t recordedChannel);
    std::vector<uint32_t> videoDisplayIds();
    std::vector<QDPDisplayStatistics> videoStatistics();
    // The video client callbacks (posted) and their handling on the session thread.
    void registerMainVideoCallbacks(QDPVideoClient* client);
    void didReceiveDisplayInfo(QDPVideoClient* client, NIntRect physical, NIntRect logical, NArray* displays,
                               bool hasCustom, uint32_t displayId);
    void didReceiveDisplayInfoOther(QDPVideoClient* client);
    void didReceiveMediaType(QDPVideoClient* client, NMediaType* type);
    void didReceiveNewFrame(QDPVideoClient* client);
    void didReceiveNewFrameOther(QDPVideoClient* client);
    void didReceiveRecordedStartVideo(QDPVideoClient* client, uint32_t displayId);
    void viewResizeableChanged(bool resizeable);
    void lockScreenStatusChanged(bool locked, bool available);
    void videoDidFail(QDPVideoClient* client, int32_t code, NString* text);
    void reconfigureDisplays(bool playback);
    void reconfigurePlayback();
    void showSingleDisplay(int64_t id);
    void reportDesktopSize(NIntSize shown);
    void startOtherVideo();
    NIntSize requestedSize(QDDisplayInfo* info, bool main);
    NRef<QDRemoteDisplay> displayOfClient(QDPVideoClient* client);
    NRef<QDDisplayInfo> displayInfoWithId(int64_t id);
    int64_t indexOfDisplayId(int64_t id);

    NRef<QDRemoteDisplay> mainDisplay_;
    std::vector<NRef<QDRemoteDisplay>> otherDisplays_;
    int64_t mainDisplayId_ = -1;
    NIntRect physicalRect_{{0, 0}, {0, 0}};
    NIntRect logicalRect_{{0, 0}, {0, 0}};
    NRef<NArray> displayInfos_;
    bool hasCustomSize_ = false;
    bool desktopSizeAsked_ = false;
    bool customSizeMode_ = false;
    bool viewResizeable_ = false;
    bool displayInfoReceived_ = false;
    NIntSize lastDesktopSize_{0, 0};
    NRef<NMutableArray> savedLayers_;
    std::map<int64_t, double> serverScales_;
    bool lockPending_ = false;
    bool lockAvailable_ = false;
    bool locked_ = false;
    bool lockRequested_ = false;
    NRef<NObject> lockMessage_;
    NRef<NBitmap> builtInCursor_;
    NIntPoint builtInHotSpot_{0, 0};
    // ---- end video ----
    // ---- input, clipboard, tablet, live settings, statistics ----
public:
    NResult sendShortcut(NString* shortcut, NString* layout) override;
    NRef<QDClipboard> newClipboard() override;
    NRef<QDClipboard> createClipboard() { return newClipboard(); }
    NResult sendClipboardPromises(QDClipboard* clipboard) override;
    NResult sendClipboardData(QDClipboard* clipboard) override;
    NResult sendClipboardDataRequest(QDClipboard* clipboard) override;
    NResult sendTabletPoint(const QDPTabletPoint& point) override;
    NResult sendTabletProximity(const QDPTabletProximity& proximity) override;
    bool supportsTablet() override;
    NResult setServerScale(double scale, int32_t displayId) override;
    NRef<NDictionary> connectionStatistics() override;
    // The level a "qdp.qualityLevel" value asks the video for.
    static int32_t qualityLevel(NString* value);
    // "Direct UDP" or "Direct TCP" for the connection's socket; null without one.
    NRef<NString> directTransportName();
    // What the last settings application decided.
    struct LiveSettingsOutcome {
        bool changed = false;
        bool displayListChanged = false;
        bool restartVideo = false;
        int32_t soundChange = 0;                                  // 1 started, -1 stopped
        std::vector<std::pair<uint32_t, uint32_t>> displayModes;  // (display id, new mode)
        int32_t applications = 0;                                 // how many applications ran in all
    };
    LiveSettingsOutcome liveSettingsOutcome();
    NRef<QDPInputClient> inputClient();
    NRef<QDPClipboardClient> clipboardClient();
    // Before `start`: the connection reporter in place of the base's.
    void setConnectionReporter(QDConnInfoGS* reporter);

private:
    // Input and clipboard (QDRemoteConnectionQDPInput.cpp).
    struct InputEvents;  // the clients' listener records
    struct ClipboardEvents;
    void startInputAndClipboard();
    template <class Client>
    NRef<Client> makeChannelClient();
    void stopInputAndClipboard();
    void resetInputAndClipboardState();
    bool inputAndClipboardStartFinished() const { return inputStartFinished_ && clipboardStartFinished_; }
    bool clipboardUsable() const;
    bool inputUsable() const;
    double inputTime();
    void stampActivity();
    void registerClipboardCallbacks(QDPClipboardClient* clipboard);
    void handleInputStarted(QDPInputClient* input);
    void handleInputFailed(QDPInputClient* input);
    void handleClipboardStarted(QDPClipboardClient* clipboard);
    void handleClipboardFailed(QDPClipboardClient* clipboard);
    void handleClipboardServerCaps(QDPClipboardClient* clipboard, NDictionary* caps);
    NResult sendKeysym(uint32_t keysym, bool down);
    // While recording, the main display's video client keeps the pointer positions.
    void recordPointerPosition(double x, double y);
    // Live settings, quality and statistics (QDRemoteConnectionQDPSettings.cpp).
    void applySettings(RFBServerSettings* settings, bool restartVideo);
    void applyPostponedSettings();
    bool applyClipboardSettings(RFBServerSettings* incoming);
    void applyDisplayModes(RFBServerSettings* incoming);
    void applySoundSetting(RFBServerSettings* incoming);
    QDConnInfoGS* connectionReporter();
    void reportConnectionStarted(NString* reason);
    void reportConnectionFinished();
    void reportConnectionOngoing();
    void reportLoginFailure(int32_t code);
    // What live settings change in the video: the display list once known, the server scale (true
    // when the video must restart), a display's mode.
    void updateDisplayListIfKnown();
    bool applyServerScale(double scale, int32_t displayId);
    void sendDisplayMode(uint32_t displayId, uint32_t mode);
    // The sound client's figures; false without a sound client.
    bool soundStatistics(QDPSoundStatistics* statistics);

    NRef<QDPInputClient> inputClient_;
    NRef<QDPClipboardClient> clipboardClient_;
    bool inputStartFinished_ = false;
    bool clipboardStartFinished_ = false;
    bool clipboardStarted_ = false;
    bool lastGetSetAvailable_ = false;           // from the clipboard server's capabilities
    std::vector<uint16_t> pressedKeysyms_;       // keysyms seen pressed in this session
    NRef<RFBServerSettings> postponedSettings_;  // applied by the first frame after a reconnect
    NRef<NMutableDictionary> postponedScales_;   // display id → scale, likewise
    NRef<NObject> reporter_;                     // set by a test; else the base's report service
    LiveSettingsOutcome liveSettingsOutcome_;
    // ---- sound, recording and playback (QDRemoteConnectionQDPSound.cpp, ...Playback.cpp) ----
public:
    // MQDPlaybackControl.
    NResult restartPlayback(NInputStream* stream) override;
    bool isPlayback() override;
    NResult setPlaybackRate(int64_t numerator, int64_t denominator) override;
    double playbackPosition() override;
    double playbackDuration() override;
    bool isPlaying() override;
    void pausePlayback() override;
    void resumePlayback() override;
    double volume() override;
    void setVolume(double volume) override;
    EndOfRecordingCallbacks& endOfRecordingCallbacks() override { return endOfRecording_; }
    // MQDRecordingControl.
    NResult startRecording(NOutputStream* stream) override;
    NResult finishRecording() override;
    RecordingStateCallbacks& recordingStateCallbacks() override { return recordingState_; }

    // The recorder while recording (the video client records its own channel through it), and the
    // sound client while sound plays.
    NRef<QDPRecording> recorder();
    NRef<QDPSoundClient> soundClient();
    // Recorded VIDEO channels go to this handler until the video client plays them (tests).
    void setRecordedVideoHandler(MQDPTransportCallback* handler);

private:
    void* castPlayback(const char* token);
    void removePlaybackObservers();
    // Sound: live (channel < 0) or on a recorded channel; stopped and dropped.
    void startSound(int64_t recordedChannel);
    void stopSound();
    void startLiveSound();
    void stopSoundClient();
    static void onSoundFailed(QDRemoteConnectionQDP* self, QDPClientModule* client, int32_t code,
                              NRef<NString> text);
    // Recording.
    void startChannelsRecording();
    void startRecordingClock();
    void stopRecordingClock();
    void noteReconnectInRecording();
    void resumeRecorderClock();
    void finishRecordingOnCancel();
    NRef<NDictionary> recordingTrailer();
    void restartForRecording();
    // Playback.
    NResult connectPlayback();
    void registerRecordedCallbacks(QDPTransportSrc* source);
    bool playbackReconnect();
    void applyPendingPlaybackRestart(NResult* status);
    static void onRecordedOpen(QDRemoteConnectionQDP* self, int64_t channel, NRef<NData> descriptor);
    static void onRecordedClose(QDRemoteConnectionQDP* self, int64_t channel);
    static void onRecordedReconnect(QDRemoteConnectionQDP* self);
    static void onRecordedEnd(QDRemoteConnectionQDP* self);
    static void onPacingWait(QDRemoteConnectionQDP* self);
    // Recorded VIDEO channels, until the video client's own session code takes them.
    bool hasRecordedMainVideo();
    void startRecordedVideo(int64_t channel);
    void addRecordedDisplay(int64_t channel);
    bool removeRecordedVideo(int64_t channel);
    bool removeRecordedVideoClient(int64_t channel);

    NRef<NInputStream> playbackSource_;
    NRef<NInputStream> pendingRestartSource_;
    double playbackDuration_ = 0.0;
    double volume_ = 1.0;
    int64_t rateNumerator_ = 1;
    int64_t rateDenominator_ = 1;
    NRef<QDPRecording> recorder_;
    bool recordingRequested_ = false;
    int64_t recordingClockStart_ = 0;  // clock microseconds, 0 while stopped
    int64_t recordedTime_ = 0;         // microseconds
    NRef<QDPSoundClient> soundClient_;
    EndOfRecordingCallbacks endOfRecording_;
    RecordingStateCallbacks recordingState_;
    NRef<MQDPTransportCallback> recordedVideoHandler_;
    std::vector<int64_t> recordedVideoChannels_;  // the main display's first
};
