// The application commands of the menus, the tray menu and a few dialogs, each named by a number
// (the action id). `QDActionsController::performAction` looks the id up in one fixed table and runs its
// handler, which forwards to the main window's controller, the application settings controller, the
// platform helper, the server list or the viewer that has the focus. Menu entries carry their id in
// the dynamic property "actionID" and send their triggered signal to the bridge's `action` slot.
//
// An id that is not in the table does nothing. Every handler first writes its action line (tag
// "Actions", info level, "action: " before the message). The controller keeps no state besides its
// bridge. Made by the class factory on first request ("QDActionsController") and kept for the
// process's life. GUI thread only.
#pragma once

#include <QObject>

#include "foundation/core/NObject.h"

class QDActionsController;
class QDViewerWithActions;

// The dynamic property of a menu entry that names its action.
constexpr char kQDActionIDProperty[] = "actionID";

// The numbered actions.
enum QDActionID : int {
    kQDActionIDAbout = 101,
    kQDActionIDLeaveFeedback = 102,
    kQDActionIDPreferences = 103,
    kQDActionIDContactSupport = 109,
    kQDActionIDCloudLogin = 111,
    kQDActionIDCloudLogout = 112,
    kQDActionIDCloudOpenHub = 113,
    kQDActionIDCheckForUpdates = 123,
    kQDActionIDTwitter = 151,
    kQDActionIDFacebook = 152,
    kQDActionIDNewCategory = 203,
    kQDActionIDImportRDP = 206,
    kQDActionIDImportLegacyStorage = 220,
    kQDActionIDNewVNCServer = 251,
    kQDActionIDNewRDPServer = 252,
    kQDActionIDNewTARNServer = 253,
    kQDActionIDPlayRecording = 260,
    kQDActionIDRenameScanner = 306,
    kQDActionIDEditServer = 307,
    kQDActionIDSendClipboard = 310,
    kQDActionIDGetClipboard = 311,
    kQDActionIDListMode = 401,
    kQDActionIDGridMode = 402,
    kQDActionIDSortByName = 403,
    kQDActionIDSortByAddress = 404,
    kQDActionIDSortByOnlineStatus = 405,
    kQDActionIDShowScanners = 406,
    kQDActionIDHideScanners = 407,
    kQDActionIDSearchServers = 408,
    kQDActionIDShowFileTransfers = 411,
    kQDActionIDShowServerList = 412,
    kQDActionIDTableMode = 413,
    kQDActionIDSortByOS = 414,
    kQDActionIDSortByProtocols = 415,
    kQDActionIDShowOSColumn = 421,
    kQDActionIDShowUsernameColumn = 422,
    kQDActionIDShowProtocolsColumn = 423,
    kQDActionIDShowChatWindow = 425,
    kQDActionIDControlMode = 501,
    kQDActionIDObserveModeOn = 502,
    kQDActionIDForceQuitSequence = 527,
    kQDActionIDLockScreen = 528,
    kQDActionIDUnlockScreen = 529,
    kQDActionIDHostOSMac = 541,
    kQDActionIDHostOSWindows = 542,
    kQDActionIDHostOSLinux = 543,
    kQDActionIDHostOSOther = 544,
    kQDActionIDCtrlAltDelSequence = 547,
    kQDActionIDClipboardSyncOn = 551,
    kQDActionIDClipboardSyncOff = 552,
    kQDActionIDRDPScaleAuto = 561,
    kQDActionIDRDPScale100 = 562,
    kQDActionIDRDPScale125 = 563,
    kQDActionIDRDPScale150 = 564,
    kQDActionIDRDPScale175 = 565,
    kQDActionIDRDPScale200 = 566,
    kQDActionIDTakeScreenshot = 597,
    kQDActionIDShowConnectionInfo = 598,
    kQDActionIDHideConnectionInfo = 599,
    kQDActionIDResetStoredPasswords = 10000,
};

// The Qt side of the controller: menu entries' triggered signals come to `action`.
class QDActionsControllerQtBridge : public QObject {
    Q_OBJECT
public:
    explicit QDActionsControllerQtBridge(QDActionsController* controller) : controller_(controller) {}

public slots:
    // Performs the id in the sender's "actionID" (0, which does nothing, when it has none).
    void action();

private:
    QDActionsController* controller_;  // the owner
};

class QDActionsController : public NObject {
    N_OBJECT(QDActionsController)
public:
    static NObject* create();
    void* cast(const char* token) override;
    // The factory's shared controller, made on first request; null when the class is not offered.
    static NRef<QDActionsController> shared();

    QDActionsControllerQtBridge* bridge() const { return bridge_; }
    // Runs the handler of the id; an id not in the table does nothing.
    void performAction(int id);
    // Whether the id has a handler.
    static bool hasAction(int id);
    // The Dispatcher's active viewer when it takes commands; null otherwise.
    NRef<QDViewerWithActions> activeViewer();
    // Shows the remote display of the index in the focused viewer.
    void selectAppleDisplay(unsigned index);

protected:
    QDActionsController();
    ~QDActionsController() override;

private:
    QDActionsControllerQtBridge* bridge_;  // owned
};
