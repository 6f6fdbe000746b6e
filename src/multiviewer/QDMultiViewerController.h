// The multi-viewer controller: every decision of one multi-viewer window. It keeps the computers it
// was given (VNC and QDP only), one observed connection per grid item (QDMultiViewerConnection, in grid
// order), the window controller (MQDMultiViewerWindow), the queue of authentication requests shown
// one at a time in the window's dialog, and the seven multi-viewer settings. It turns connection
// events into item states, status lines and queued requests, the window's actions into operations on
// the connections and hand-overs to a full viewer (MQDMultiViewerHost), and settings changes into
// writes of the application settings.
//
// Item action state ("action" in a connection's properties): 0 connecting or waiting, 1 connected
// (observe, control and curtain allowed as far as the session allows), 2 failed or cancelled (a
// double-click starts a new connection).
//
// Authentication queue: request records are dictionaries (keys below) held in queue order, the shown
// one at the head. Each record names its connection ("connection"); its "index" is the item's
// current position, rewritten whenever items move, so removing an item or starting a new connection
// for it takes that item's records out of the queue and leaves the others pointing at their own
// items.
//
// Threads: GUI thread only; no lock. The connections post their events to the main run loop, so no
// delegate operation runs inside a call of the controller into a connection.
//
// Lifetime: the host creates the controller, calls `start` and keeps it while the window is open;
// `viewerWantsToClose` asks the host to let it go. The destructor drops every connection first. Log tag
// "MVController".
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "multiviewer/MQDMultiViewerConnectionDelegate.h"
#include "multiviewer/MQDMultiViewerWindow.h"
#include "multiviewer/QDMultiViewerConnection.h"
#include "servers/QDServerList.h"

class NAppSettings;
class NClassFactory;
class QDServerList;
class RFBServerSettings;

// ---- the multi-viewer settings (application settings and `viewerSettings`) ----
#define kQDMVSettingGridItemWidth NSTR("multiViewerGridItemWidth")
#define kQDMVSettingSlideshowPeriod NSTR("multiViewerSlideshowPeriod")
#define kQDMVSettingShowServerInfo NSTR("multiViewerShowServerInfo")
#define kQDMVSettingServerTitleType NSTR("multiViewerServerTitleType")
#define kQDMVSettingShowUserIcon NSTR("multiViewerShowUserIcon")
#define kQDMVSettingImageQuality NSTR("multiViewerImageQuality")
#define kQDMVSettingMoveMouseOnConnect NSTR("multiViewerMoveMouseOnConnect")
// Added to the settings handed to the window's `activate`.
#define kQDMVSettingInitialItemsCount NSTR("initialItemsCount")

// ---- connection properties ----
#define kQDMVPropertyAction NSTR("action")
#define kQDMVPropertyUsername NSTR("username")

enum : int32_t {
    kQDMVActionWaiting = 0,
    kQDMVActionConnected = 1,
    kQDMVActionFailed = 2,
};

// ---- request records ----
#define kQDMVRequestIndex NSTR("index")
#define kQDMVRequestType NSTR("type")
#define kQDMVRequestName NSTR("name")
#define kQDMVRequestUseTheseCredentials NSTR("useTheseCredentials")
#define kQDMVRequestSettings NSTR("settings")
#define kQDMVRequestAvailableTypes NSTR("availableTypes")
#define kQDMVRequestUserOnConsole NSTR("userOnConsole")
#define kQDMVRequestWouldAsk NSTR("wouldAsk")
#define kQDMVRequestWouldLogin NSTR("wouldLogin")
#define kQDMVRequestUserLoggingIn NSTR("userLoggingIn")
#define kQDMVRequestStoreAuth NSTR("storeAuth")
#define kQDMVRequestSessions NSTR("sessions")
// The connection the record belongs to: the record's identity in the queue.
#define kQDMVRequestConnection NSTR("connection")
// Written when the record is shown: the computers an all-at-once answer can reach, in queue order, the
// shown one first: dictionaries with "index", "name" and, for credential requests, "availableTypes"
// (an answer reaches those whose offered types hold the chosen type).
#define kQDMVRequestRecipients NSTR("recipients")

enum : int32_t {
    kQDMVRequestSecurityType = 0,
    kQDMVRequestSessionSelect = 1,
    kQDMVRequestSSHKeyPassphrase = 2,
    kQDMVRequestSSHPassword = 3,
    kQDMVRequestQDPAuthType = 4,
    kQDMVRequestQDPSessionSelect = 5,
};

// ---- answers of the dialog ----
#define kQDMVAnswerSelectedSecurityType NSTR("selectedSecurityType")
#define kQDMVAnswerUsername NSTR("username")
#define kQDMVAnswerPassword NSTR("password")
#define kQDMVAnswerStoreAuth NSTR("storeAuth")
#define kQDMVAnswerUseTheseCredentials NSTR("useTheseCredentials")
#define kQDMVAnswerUseVirtual NSTR("useVirtual")
#define kQDMVAnswerRememberSelection NSTR("rememberSelection")
#define kQDMVAnswerSSHPassphrase NSTR("sshPassphrase")
#define kQDMVAnswerSSHPassword NSTR("sshPassword")
#define kQDMVAnswerQDPSelectedAuthType NSTR("qdpSelectedAuthType")
#define kQDMVAnswerQDPUsername NSTR("qdpUsername")
#define kQDMVAnswerQDPPassword NSTR("qdpPassword")
#define kQDMVAnswerSelectedSessionID NSTR("selectedSessionID")

// The two authentication failures of an unusable shared credential.
constexpr int32_t kQDMVSharedCredentialAuthFailed = -2062;
constexpr int32_t kQDMVSharedCredentialUnusable = -2061;

class QDMultiViewerController : public NObject, public MQDMultiViewerConnectionDelegate {
    N_OBJECT(QDMultiViewerController)
public:
    // What the controller works with; null members: the shared ones. Without `makeWindow` the window
    // controller comes from the class factory as "QDQtMultiViewer" (an object implementing
    // MQDMultiViewerWindow), which gets this controller through its `setController`.
    struct Services {
        NRef<MQDMultiViewerHost> host;
        std::function<NRef<MQDMultiViewerWindow>(QDMultiViewerController*)> makeWindow;
        NRef<NAppSettings> appSettings;
        NRef<QDServerList> serverList;
        NRef<NClassFactory> classFactory;  // where the sessions and the window controller come from
    };

    // `servers`: the computers' settings objects (null: none); other types than VNC and QDP are left out.
    explicit QDMultiViewerController(NArray* servers, const Services& services = Services());
    void* cast(const char* token) override;

    // Opens the window and makes the connections (they start from the main run loop afterwards); false
    // when the window could not be activated.
    bool start();
    bool isStarted() const { return started_; }
    // The window closed.
    void viewerWantsToClose();

    // ---- item operations ----
    int32_t indexOfConnection(QDMultiViewerConnection* connection);
    void showItemStatus(int32_t index, NString* text, bool inProgress, bool error);
    void setItemAction(int32_t index, int32_t state);
    int32_t itemAction(int32_t index);
    void refreshItemActions(int32_t index);
    void reconnectItem(int32_t index, bool dropCommonCredential);
    NRef<NString> itemTitle(RFBServerSettings* settings);
    void updateEmptyMessage(bool noSuitable);

    // ---- the authentication queue ----
    void addPendingRequest(NMutableDictionary* record);
    void processPendingRequests();
    void finishCurrentRequest();
    void finishRequests(NArray* records);
    void finishAllRequests();
    void deferCurrentRequest();

    // ---- the dialog's answers ----
    void sheetCancel();
    void sheetCancelAll();
    void sheetSkip();
    void securityDataReady(NDictionary* answer);
    void sessionSelected(NDictionary* answer);
    void sshKeyPassphraseReady(NDictionary* answer);
    void sshPasswordReady(NDictionary* answer);
    void qdpAuthDataReady(NDictionary* answer);
    void qdpSessionSelected(NDictionary* answer);

    // ---- the user's actions in the window ----
    void itemObserve(int32_t index);
    void itemControl(int32_t index);
    void itemCurtain(int32_t index);
    void itemRemove(int32_t index);
    void itemScaleChanged(int32_t index, float scale);
    void itemSelectionChanged(int32_t index);
    void itemDoubleClicked(int32_t index);
    void itemActionPerformed(int32_t index);
    void droppedServers(NArray* uids);
    void settingChanged(NString* key, NNumber* value);

    // ---- MQDMultiViewerConnectionDelegate ----
    void connectionDidFail(QDMultiViewerConnection* connection, int32_t code, NString* text) override;
    void connectionAuthDidFail(QDMultiViewerConnection* connection, int32_t code, NString* text) override;
    void connectionDidAuthenticate(QDMultiViewerConnection* connection) override;
    void connectionFramebufferProgress(QDMultiViewerConnection* connection, int32_t percent) override;
    void connectionFramebufferValidated(QDMultiViewerConnection* connection) override;
    void connectionAutoreconnectStarting(QDMultiViewerConnection* connection) override;
    void connectionAutoreconnectFinished(QDMultiViewerConnection* connection) override;
    void connectionRequestsSecurityType(QDMultiViewerConnection* connection, NArray* request) override;
    void connectionSessionSelectWaiting(QDMultiViewerConnection* connection) override;
    void connectionRequestsSessionSelect(QDMultiViewerConnection* connection, NString* userOnConsole,
                                         bool wouldAsk, bool wouldLogin) override;
    void connectionSessionSelectFailed(QDMultiViewerConnection* connection) override;
    void connectionEstablishingSSHTunnel(QDMultiViewerConnection* connection) override;
    void connectionRequestsSSHKeyPassphrase(QDMultiViewerConnection* connection) override;
    void connectionRequestsSSHPassword(QDMultiViewerConnection* connection) override;
    void connectionRequestsQDPAuthType(QDMultiViewerConnection* connection, NArray* request) override;
    void connectionRequestsQDPSessionSelect(QDMultiViewerConnection* connection, NArray* request) override;
    void connectionSizeChanged(QDMultiViewerConnection* connection) override;
    void connectionReceivedAppleUserInfo(QDMultiViewerConnection* connection, NObject* userName,
                                         NObject* picture) override;

    // ---- state, as the window and the tests read it ----
    NRef<NArray> servers() { return servers_; }
    NRef<NArray> connections() { return connections_; }
    NRef<QDMultiViewerConnection> connectionAtIndex(int32_t index);
    NRef<NArray> pendingRequests() { return pendingRequests_; }
    int32_t currentRequestIndex() const { return currentRequestIndex_; }
    bool useTheseCredentials() const { return useTheseCredentials_; }
    NRef<NDictionary> viewerSettings() { return viewerSettings_; }
    bool isDying() const { return dying_; }
    NRef<MQDMultiViewerWindow> window() { return window_; }
    // The computers an all-at-once answer to the shown request can reach (see kQDMVRequestRecipients).
    NRef<NArray> recipientsOfShownRequest();

protected:
    ~QDMultiViewerController() override;

private:
    // Called through the main run loop after `start`.
    void establishConnections();
    NRef<QDMultiViewerConnection> makeConnection(RFBServerSettings* settings, int32_t quality);
    NRef<NAppSettings> appSettings();
    NRef<QDServerList> serverList();
    // The delegate operations' common start: false when the controller is dying or the connection is
    // not one of its items; `index` receives the item's index.
    bool acceptEvent(QDMultiViewerConnection* connection, int32_t* index);
    // Status, action state and buttons of a connection event.
    void applyItemState(int32_t index, NString* status, bool inProgress, bool error, int32_t state);
    NRef<NMutableDictionary> newRecord(QDMultiViewerConnection* connection, int32_t index, int32_t type);
    // Queue upkeep after items move or a connection is replaced.
    void purgeRequestsOfConnection(QDMultiViewerConnection* connection);
    void renumberRequests();
    int32_t recordIndex(NDictionary* record);
    NRef<QDMultiViewerConnection> recordConnection(NDictionary* record);
    void refreshQueueButtons();
    // The shown request's recipients changed: its record and the window learn the new list.
    void updateShownRecipients();
    void cancelItem(int32_t index);
    // Applies an answer to one item: status, state 0, the continue operation, the buttons.
    void applyAnswer(int32_t index, NString* status,
                     const std::function<void(QDMultiViewerConnection*)>& answer);
    // Answers the shown request, or every qualifying one of the type when `allAtOnce`.
    void answerRequests(int32_t type, bool allAtOnce, const char* checkingLine, int32_t selectedType,
                        NString* status, const std::function<void(QDMultiViewerConnection*)>& answer);
    void handOver(int32_t index, bool observe, bool curtain);
    NRef<NString> translatedStatus(const char* text);

    NRef<NMutableArray> servers_;
    NRef<NMutableArray> connections_;
    bool dying_ = false;
    bool started_ = false;
    bool useTheseCredentials_ = true;
    NRef<MQDMultiViewerWindow> window_;
    int32_t currentRequestIndex_ = -1;
    NRef<NMutableArray> pendingRequests_;
    NRef<NMutableDictionary> viewerSettings_;
    Services services_;
};
