// The Dispatcher: the one object of the program that owns the open remote sessions. Every request to
// open a session (a computer of the server list, the Connect menus, the multi-viewer, a link, the
// command line, an imported connection file, a recording) ends in one of its connect operations,
// which either brings an open session of the same computer to the front or creates the session's
// objects (QDSessionObjects.h: the server connection and the connect-progress controller, made through
// the class factory; until their classes are registered there, no session opens) and a `QDConnection` record
// tying them together with the session flags. When a session ends, `dropConnection` saves what it leaves
// behind (thumbnail, viewer window state, the computer's settings, the connection history) and removes the
// record.
//
// Its work is shared with collaborators it owns, each with one job: the session registry
// (QDSessionRegistry.h: the records, the active one, the multi-viewers and the look-ups) and the
// request front (QDRequestFront.h: command lines of this start and of later starts, links of the
// program's schemes, ".rdp" and ".vncloc" connection files, recordings and typed addresses). The
// Dispatcher's own operations stay its entry points and hand over to them. It also builds the Connect
// menus' history items and starts multi-viewers (QDDispatcherHistory.cpp).
//
// Class-factory singleton "QDDispatcher". GUI thread only; no locks. Log tag "Dispatcher"; the
// records log under "Connection".
#pragma once

#include <cstdint>
#include <functional>

#include "app/QDConnection.h"
#include "app/QDDispatcherServerList.h"
#include "app/QDPlatformHelper.h"
#include "app/QDRequestFront.h"
#include "app/QDSessionObjects.h"
#include "app/QDSessionRegistry.h"
#include "app/QDSettingsSecrets.h"
#include "app/QDWebAPI.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NObject.h"
#include "keyboard/QDKeyboardRelay.h"
#include "security/NKeychain.h"
#include "servers/QDServerList.h"
#include "settings/RFBServerSettings.h"

class NAppSettings;
struct QDTrayMenuActions;

// The log tag of the Dispatcher's files.
inline constexpr char kQDDispatcherTag[] = "Dispatcher";
// A text of the Dispatcher's in the user's language (translation context "QDDispatcher").
NRef<NString> qdDispatcherTranslated(const char* text, const char* comment);

// Flags of a session record.
constexpr uint32_t QDConnectionFlagReconnect = 0x02;
constexpr uint32_t QDConnectionFlagObserve = 0x04;
constexpr uint32_t QDConnectionFlagCurtain = 0x08;
constexpr uint32_t QDConnectionFlagSaveGatewayCredentials = 0x20;
constexpr uint32_t QDConnectionFlagFileTransfer = 0x40;
// The user accepted the server's certificate during this connect (the pin outlives a session that
// is itself never saved: see saveAcceptedCertificate).
constexpr uint32_t QDConnectionFlagCertificateAccepted = 0x80;

// Application settings the Dispatcher reads.
#define kQDSettingsKeyDefaultConnectionMode NSTR("kQDSettingsKeyDefaultConnectionMode")
// Values of the default connection mode.
constexpr int32_t kQDDefaultConnectionModeObserve = 0;
constexpr int32_t kQDDefaultConnectionModeControl = 1;
constexpr int32_t kQDDefaultConnectionModeCurtain = 2;

// Settings keys the Dispatcher writes or reads.
#define kQDDispatcherIsSubsettingKey NSTR("settings.isSubsetting")
#define kQDDispatcherWindowStateKey NSTR("windowState")

// The largest thumbnail saved when a session ends.
constexpr int32_t kQDDispatcherThumbnailSize = 290;

// History menu items.
#define kQDHistoryItemName NSTR("name")
#define kQDHistoryItemServerUID NSTR("serverUID")
#define kQDHistoryItemIsLive NSTR("isLive")
#define kQDHistorySeparatorName NSTR("%%__SEPARATOR__%%")

// The Dispatcher is the delegate and init delegate of every server connection it makes: the
// connection finds both by casting it.
class QDDispatcher : public NObject,
                     public MQDServerConnectionDelegate,
                     public MQDServerConnectionInitDelegate,
                     public MQDKeyboardRelay {
    N_OBJECT(QDDispatcher)
public:
    // What the Dispatcher asks of the user interface around it. Each has a default that uses the
    // program's own (the platform helper's alert, the main window controller); tests replace them.
    struct Hooks {
        // A modal alert: title, text, first and optional second button; the index of the answer.
        std::function<int32_t(NString* title, NString* text, NString* first, NString* second)> showAlert;
        std::function<void()> activateMainWindow;
        // A computer's session state changed (its serverUid).
        std::function<void(NString* serverUid)> connectionStateChanged;
        // The main window's Windows menu gains or loses a session's viewer.
        std::function<void(QDSessionViewer* viewer)> addWindowToWindowsMenu;
        std::function<void(QDSessionViewer* viewer)> removeWindowFromWindowsMenu;
        // The global input lock (the keyboard hook captures keys while it is on) and the local caps
        // lock; by default the keyboard's events helper.
        std::function<void(bool on)> setGlobalInputLock;
        std::function<bool()> capsLockState;
        // Stored Apple credentials of a Bonjour computer (user, password); 0 or more when found. By
        // default the program's server list is asked.
        std::function<NResult(RFBServerSettings*, NRef<NString>*, NRef<NString>*)> appleCredentials;
        // ---- life cycle ----
        // The application settings folder (default: the platform helper's).
        std::function<NRef<NString>()> appSettingsFolder;
        // Creates the main window and the tray menu (default: the main window controller).
        std::function<void()> initializeMainWindow;
        // A master password is set and not entered in this run (default: the master password
        // controller), and the requester that asks for it.
        std::function<bool()> masterPasswordPending;
        std::function<void()> showMasterPasswordRequester;
        // Offers to import the local store into the cloud; true when the offer was shown.
        std::function<bool()> showStorageImportOffer;
        // Told the name of each step of `initialize`, `start` and `terminate` as it runs.
        std::function<void(const char* step)> lifeCycleStep;
    };

    QDDispatcher();
    static NObject* create();
    // The class factory's singleton, or null when the factory has none.
    static NRef<QDDispatcher> shared();
    void* cast(const char* token) override;

    void setHooks(Hooks hooks);
    // The factory the session objects and multi-viewers are made from (null: the shared one).
    void setClassFactory(NClassFactory* factory);
    NRef<NClassFactory> classFactory() const { return classFactory_; }
    // The stored computers and history (set by the life cycle's initialisation).
    void setServerList(QDDispatcherServerList* serverList);
    NRef<QDDispatcherServerList> serverList() const { return serverList_; }
    NRef<NKeychain> serverKeychain() const;

    // ---- the connection road ----
    void connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain);
    // The same; with fileTransfer, `connectFileTransfer` instead.
    void connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain, bool fileTransfer);
    void connectToServer(NString* serverUid);
    bool reactivateConnection(RFBServerSettings* settings);
    void connectToScannedServer(RFBServerSettings* settings, uint32_t flags);
    void quickConnect(NString* machineUID, bool fileTransfer);
    void connectFileTransfer(RFBServerSettings* settings);
    void playRecording(NString* path);
    void establishConnection(QDConnection* connection, uint32_t flags);
    void dropConnection(QDConnection* connection, NDictionary* windowState);

    // ---- look-ups (first match from the oldest record) ----
    NRef<NArray> connections() const;
    NRef<QDConnection> connectionForServerConnection(QDServerConnection* serverConnection);
    NRef<QDConnection> connectionForRemoteConnection(NObject* remoteConnection);
    NRef<QDConnection> connectionForInitDialogController(QDInitDialogController* controller);
    void setActiveConnection(QDConnection* connection);
    QDConnection* activeConnection() const { return sessions_.active(); }
    NRef<QDSessionViewer> activeViewer() const;
    bool isServerConnected(NString* serverUid);
    int32_t connectionStateForServerUid(NString* serverUid);
    bool shouldStoreThumbnail(RFBServerSettings* settings);

    // ---- requests from outside ----
    void queueArguments(NArray* arguments);
    void processDelayedArguments();
    bool processArguments(NArray* arguments);
    bool openRecordingFile(NString* path);
    NRef<RFBServerSettings> importConnectionFile(NString* path, bool matchStored);
    NRef<RFBServerSettings> importConnectionFiles(NString* path, bool matchStored) {
        return importConnectionFile(path, matchStored);
    }
    bool processURL(NString* text);
    // A text typed into the main window's quick-connect field (trimmed here): a link or a file opens
    // as on the command line, a quick-connect text through `openQuickConnectText`. Null when the text
    // was taken (the errors of a link or of the session are shown as theirs always are); otherwise
    // the message the window shows, which says what the field takes.
    NRef<NString> openTypedAddress(NString* text);
    // A quick-connect text, "<address> <VNC|RDP|TARN>[ <port>]": the connection of the cloud computer
    // it names when the server list has one, else a session of that protocol to the address and port,
    // made as a link's (never saved). False for a text that does not read, and after the alert when
    // no settings could be made.
    bool openQuickConnectText(NString* text);
    bool hasEmptyArgumentList();
    // Whether the queued command lines name something to open (a link or a file).
    bool hasQueuedRequest();
    bool isStarted() const { return requests_.isStarted(); }
    uint64_t pendingArgumentListCount() const { return requests_.pendingArgumentListCount(); }
    // The status of the latest `importConnectionFile` (0, or the failure).
    NResult lastImportStatus() const { return requests_.lastImportStatus(); }

    // ---- history menu and multi-viewers ----
    // Where the tray menu's entries lead: this Dispatcher's history and connect operations, the main
    // window for the computer list, the tray's own quitting.
    static QDTrayMenuActions trayMenuActions();
    NRef<NMutableArray> connectionHistoryMenu();
    void clearConnectionHistory();
    void openMultiViewer(NArray* items);
    void startMultiViewerController(NArray* list);
    void startMultiViewer(NArray* list) { startMultiViewerController(list); }
    // The launcher's window closed: the Dispatcher lets it go.
    void removeMultiViewerController(QDMultiViewerLauncher* launcher);
    // The launchers of the open multi-viewers.
    NRef<NArray> multiViewerControllers() const;
    // Set while the program ends (multi-viewers are then closed by the life cycle itself).
    void setTerminating(bool flag) { isTerminating_ = flag; }
    bool isTerminating() const { return isTerminating_; }

    // ---- life cycle (QDDispatcherLifeCycle.cpp) ----
    // Proxy, the program's server list (configured, started, observed), the local HTTP API and the
    // queue of command-line requests; once, on the GUI thread.
    void initialize();
    // Main window (unless it waits, below), scanners, the queued requests, the end of the start-up
    // dialogs.
    void start();
    // Set before `start` by a start with a link: the main window is not made by `start` but by a later
    // `initializeMainWindow`, once the session's first window is on the screen.
    void setDefersMainWindow(bool defers) { defersMainWindow_ = defers; }
    bool defersMainWindow() const { return defersMainWindow_; }
    // The main window with its saved size and the tray's menu, made once (the first activation may
    // have made the window already).
    void initializeMainWindow();
    // True while window activation waits for the master password (the requester is then shown).
    bool isStartupHeld();
    void startupDialogsFinished();
    // The server list's discovery scanners, started once (not at all under QUENDAL_NO_DISCOVERY=1).
    void startScannersOnce();
    void runBeforeFirstSession();
    // Stops everything `initialize` and `start` began, in order.
    void terminate();
    // Set before `initialize`: the server list's gateway session (its registration with the cloud
    // gateway) and the discovery scanners wait for `startDeferredServices`, which start-up runs once
    // the program's first window is on the screen. The scanners still start only once `start` ran.
    void setDefersNetworkServices(bool defers) { defersNetworkServices_ = defers; }
    void startDeferredServices();
    // Starts the server list's gateway session for a connection to a cloud computer, when nothing
    // started it yet (the rest of the deferred work keeps waiting).
    void startGatewayForCloud(RFBServerSettings* settings);
    bool deferredServicesStarted() const { return deferredServicesStarted_; }
    // Runs once, on the GUI thread, as the first session starts (right after its connect began on the
    // session's thread, before any of its events are handled here, where its drawing starts):
    // start-up's OpenGL check, which loads the GL driver, waits for the first session that may draw.
    void setBeforeFirstSession(std::function<void()> work) { beforeFirstSession_ = std::move(work); }
    // The server list `initialize` takes instead of the factory's shared one, configured with these
    // services instead of the process-wide ones (tests).
    void setSharedServerList(QDServerList* list, const QDServerList::Services* services);
    // The program's server list once `initialize` took it.
    NRef<QDServerList> sharedServerList() const { return sharedList_; }

    // ---- secrets of the application settings: their facet (QDSettingsSecrets) ----
    // "proxyPassword" and "webapi.authPassword" live in the keychain (`setAppKeychain`; null: the
    // shared keychain); `migrateSettingsSecrets` moves clear values out of the settings (null: the
    // shared settings) once; `setSettingsSecret` with null or empty removes the secret.
    QDSettingsSecrets& settingsSecrets() { return secrets_; }
    void setAppKeychain(NKeychain* keychain) { secrets_.setKeychain(keychain); }
    void migrateSettingsSecrets(NAppSettings* settings = nullptr);
    NRef<NString> settingsSecret(NString* key);
    NResult setSettingsSecret(NString* key, NString* value);

    // ---- notifications and the local HTTP API ----
    void connectionHistoryUpdated();
    void tunnelListUpdated();
    void syncSettingsChanged(NString* errorText);
    void cloudKeychainStateChanged(int32_t state);
    void serverListDidLoad();
    void offerStorageImportIfReady();
    static NRef<NString> hubPageTitle(NString* path);
    void startWebAPI();
    void webAPIDidFail(int32_t code);
    NRef<WDispatcher> webAPI() const { return webAPI_; }

    // ---- events of a server connection (QDDispatcherCallbacks.cpp), on the GUI thread ----
    void connectionDidFail(QDServerConnection* serverConnection, int32_t code) override;
    void connectionDidStartSequence(QDServerConnection* serverConnection);
    // A viewer for the session (null when no viewer class is registered).
    NRef<QDSessionViewer> makeViewer(QDServerConnection* serverConnection);
    void connectionDidFinishInitialization(QDServerConnection* serverConnection) override;
    void connectionFetchingFramebuffer(QDServerConnection* serverConnection, int32_t percent) override;
    void connectionDidFetchFramebuffer(QDServerConnection* serverConnection) override;
    void connectionFileManagerReady(QDServerConnection* serverConnection) override;
    void connectionDidFocus(QDServerConnection* serverConnection) override;
    void connectionDidUnfocus(QDServerConnection* serverConnection) override;
    void viewerWindowDidClose(QDServerConnection* serverConnection, NDictionary* windowState) override;
    void viewerDidFail(QDServerConnection* serverConnection, NString* text);
    // A viewer's failure as the server connection reports it: its code becomes the error text.
    void viewerDidFail(QDServerConnection* serverConnection, int32_t error) override;
    void disableGlobalInputLock();

    // ---- requests of a server connection for the user's input ----
    void requestSecurityType(QDServerConnection* serverConnection, NArray* types) override;
    void requestSSHKeyPassphrase(QDServerConnection* serverConnection) override;
    void requestSSHPassword(QDServerConnection* serverConnection) override;
    void requestAMTPassword(QDServerConnection* serverConnection);
    void requestSessionSelect(QDServerConnection* serverConnection, NString* userOnConsole, bool wouldAsk,
                              bool wouldLogin) override;
    void requestRDPAuth(QDServerConnection* serverConnection, NString* user, NString* password,
                        NString* domain) override;
    void requestRDPCertificateAcceptance(QDServerConnection* serverConnection, NString* host,
                                         NSSLCertificate* certificate);
    // The session's form of the request: the host name and the certificate, and a flag the dialog does
    // not use.
    void requestCertificateAcceptance(QDServerConnection* serverConnection, NString* host,
                                      NSSLCertificate* certificate) override;
    void requestRDPCertificateAcceptance(QDServerConnection* serverConnection, NObject* host,
                                         NObject* certificate, bool flag) override;
    void requestRDPGatewayAuth(QDServerConnection* serverConnection, NString* user, NString* password,
                               NString* domain) override;
    void requestQDPAuth(QDServerConnection* serverConnection, NArray* types) override;
    void requestQDPSessionSelect(QDServerConnection* serverConnection, NArray* sessions) override;
    void authenticationDidFail(QDServerConnection* serverConnection, int32_t code,
                               NString* desktopName) override;
    void sessionSelectDidFail(QDServerConnection* serverConnection) override;
    void msrdpDialogVisibilityChanged(QDServerConnection* serverConnection, bool visible) override;

    // ---- answers of a connect-progress dialog ----
    void initDialogClose(QDInitDialogController* controller);
    void initDialogCancel(QDInitDialogController* controller);
    void initDialogReconnect(QDInitDialogController* controller);
    void initDialogConnectWithSecurityType(QDInitDialogController* controller, int32_t securityType,
                                           NString* user, NString* password, bool storeAuth);
    void initDialogSSHKeyPassphraseReady(QDInitDialogController* controller, NString* passphrase,
                                         bool storeAuth);
    void initDialogSSHPasswordReady(QDInitDialogController* controller, NString* password, bool storeAuth);
    void initDialogSessionSelectGuest(QDInitDialogController* controller);
    void initDialogSessionSelectVirtual(QDInitDialogController* controller);
    void initDialogSessionSelectRetry(QDInitDialogController* controller);
    void initDialogRDPAuthReady(QDInitDialogController* controller, NString* user, NString* password,
                                NString* domain, bool storeAuth);
    void initDialogRDPCertificateAccepted(QDInitDialogController* controller);
    void initDialogRDPGatewayAuthReady(QDInitDialogController* controller, NString* user, NString* password,
                                       NString* domain, bool storeAuth);
    void initDialogQDPAuthReady(QDInitDialogController* controller, int32_t authType, NString* user,
                                NString* password, bool storeAuth);
    void initDialogQDPSessionSelected(QDInitDialogController* controller, NString* sessionID);

    // ---- window events and keyboard relays ----
    // The settings editor opened for a pending record (may be null) was cancelled or gave valid settings.
    void settingsEditorCancelledConnection(QDConnection* pending);
    void settingsEditorSettingsReady(QDConnection* pending);
    void msrdpViewerWindowCreated(QDSessionViewer* window);
    void msrdpViewerWindowClosed(QDSessionViewer* window);
    void msrdpConnectionWindowClosed(QDSessionViewer* window, NObject* remoteConnection);
    void applicationDidDeactivate();
    void relayXKeysym(uint16_t keysym, NObject* text, QDKeysymAction action);
    void relayUnicodeString(NString* text) override;
    bool relayKeyEvent(uint16_t keysym) override;
    void capsLockStateChanged(QDCapsLockChange change);
    void modifierStateChanged(NString* name, bool pressed) override;
    bool isActiveConnectionInRawKeyboardMode();
    bool isLocalModifier(NString* name) override;
    // ---- MQDKeyboardRelay (the keyboard manager's keys go to the active connection; set by start,
    // taken back by terminate) ----
    bool isRawKeyboardMode() override { return isActiveConnectionInRawKeyboardMode(); }
    void relayXKeysym(uint16_t keysym, bool down) override {
        relayXKeysym(keysym, nullptr, QDKeysymAction::key(down));
    }
    void releaseCapsLockOnAllConnections(QDCapsLockChange change) override { capsLockStateChanged(change); }

private:
    ~QDDispatcher() override;

    // A new record for a copy of the settings (server connection and controller from the factory),
    // appended to the list; null when no server connection class is registered.
    NRef<QDConnection> makeConnection(RFBServerSettings* settings, uint32_t flags);
    // For a computer a scanner found that is not itself stored (`scanned`, when given, tells whether
    // it is one): the stored computer the scanner matched it with, else null.
    NRef<RFBServerSettings> storedMatchOfScanned(RFBServerSettings* settings, bool* scanned = nullptr);
    // Style: the platform helper's alert styles (critical unless said).
    int32_t showAlert(NString* title, NString* text, NString* first = nullptr, NString* second = nullptr,
                      int32_t style = kQDAlertStyleCritical);
    void activateMainWindow();
    // The main window's Window menu gains or loses the viewer (the hook's, else the controller's).
    void addToWindowsMenu(QDSessionViewer* viewer);
    void removeFromWindowsMenu(QDSessionViewer* viewer);
    void tellConnectionStateChanged(NString* serverUid);
    void setGlobalInputLock(bool on);
    // The error page of a record's dialog after a failure of its session or viewer: the viewer (kept by
    // the caller) loses the active state, or an RDP session's own viewer hides its control.
    void hideSessionWindows(QDConnection* record, QDServerConnection* serverConnection);
    // Saves the SSH server and RD gateway the session went through (their secrets were stored by the
    // connector) and tells the tunnel listeners.
    void saveGatewayCredentials(QDServerConnection* serverConnection);
    void saveAcceptedCertificate(QDServerConnection* serverConnection);
    // Writes what the session changed in its settings since its last save onto the stored computer as
    // it is now (RFBServerSettings::takeChangesBetween), so that what the user changed meanwhile in
    // the editor or through the API stays; a computer no longer stored gets the session's settings.
    NResult saveSessionSettings(QDConnection* record, RFBServerSettings* session);
    void step(const char* name);
    // After a save through the look-ups' list: the program's server list reads the item file again
    // (and tells its observers, the groups' views among them).
    void announceStoredItem(NString* uid, NString* extension);
    // What the request front calls back: the connect operations, alerts, the main window, the list.
    QDRequestFrontOwner requestFrontOwner();
    void stopWebAPI();

    // The open sessions, the active one and the multi-viewers.
    QDSessionRegistry sessions_;
    bool isTerminating_ = false;
    // Command lines, files, links and typed addresses.
    QDRequestFront requests_;
    bool defersNetworkServices_ = false;
    bool deferredServicesStarted_ = false;
    bool scannersStarted_ = false;
    bool startRan_ = false;
    bool defersMainWindow_ = false;
    bool mainWindowInitialized_ = false;
    std::function<void()> beforeFirstSession_;
    NRef<QDDispatcherServerList> serverList_;
    NRef<NClassFactory> classFactory_;
    Hooks hooks_;
    NRef<QDServerList> sharedList_;
    NRef<WDispatcher> webAPI_;
    // The facets.
    QDSettingsSecrets secrets_{this};
    bool startupDialogsDone_ = false;
    bool storageStateKnown_ = false;
    bool importOfferShown_ = false;
    bool listensForStorage_ = false;
    bool hasListServices_ = false;
    QDServerList::Services listServices_;
    // The HTTP API was asked to start while the master password was still to be entered.
    bool webAPIWaitsForPassword_ = false;
};
