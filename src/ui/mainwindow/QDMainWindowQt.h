// The computer-list window: a QMainWindow whose central area is a horizontal splitter with the sidebar
// of groups on the left (QDSidebarViewController) and the server panel on the right
// (QDServerViewController: quick connect, search and the computers of the chosen group), under a
// menu bar.
//
// The window remembers between runs, in the application settings: its size ("mac.mainWindowWidth",
// "mac.mainWindowHeight"), the sidebar's width ("mac.scannerPanelWidth"), whether it was maximized
// ("mac.mainWindowWasMaximized"), the group shown ("lastScannerUID"; a start always shows a group,
// never the cloud, quick-connect or network items), the selection ("lastServerUids") and the table's
// scroll position ("lastServerTableOffset"). Values of the wrong type are ignored. It applies the
// settings that concern the list when they change (the sort order and whether the group panel is
// shown) and accepts ".rdp" and ".vncloc" files dropped on it: each is imported through the
// Dispatcher and the imported computers are selected under All computers.
//
// The menu bar's entries carry action ids performed by the actions controller
// (QDActionsController.h); the Actions menu is rebuilt from the selection, the Account menu follows
// the cloud status and the Window menu lists the windows its controller keeps (sessions, file
// transfers, multi-viewers).
//
// While the user resizes the window the sidebar keeps its width: the first resize event of a burst
// fixes the sidebar's width, and a short quiet period (a single-shot timer restarted by every resize)
// releases it; a selected row that was in sight when the resize began is brought into sight again.
//
// Made, activated and destroyed by QDMainWindowController (app/QDMainWindowController.h). Log tag
// "MainWindow". GUI thread only.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>
#include <memory>

#include "app/QDMainWindowController.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QAction;
class QDChatWindowController;
class QMenu;
class QMenuBar;
class QDServerList;
class QDServerListView;
class QDServerViewController;
class QDSidebarViewController;
class QDSplitter;
class QTimer;

// How long the window waits after the last resize event before it lets the sidebar's width go.
constexpr int kQDMainWindowResizeSettleMilliseconds = 250;

// What the Account menu shows for a cloud status: the status line, and whether "Open" and "Log out"
// are offered.
struct QDAccountMenuState {
    QString statusLine;
    bool showsOpen = false;
    bool showsLogIn = false;
    bool showsLogOut = false;
};

class QDMainWindowQt : public QDMainWindow {
public:
    QDMainWindowQt(QDServerListView* serverListView, int32_t width, int32_t height, int32_t scannerPanelWidth,
                   QWidget* parent = nullptr);
    ~QDMainWindowQt() override;

    // ---- QDMainWindow ----
    void activate() override;
    void showWithoutActivating() override;
    void saveStateForDestroy() override;
    void connectionStateChanged(NObject* settings) override;
    void appSettingsChanged(bool force) override;
    void showServer(NString* serverUid) override;
    void switchToScanner(QDNetScanner* scanner) override;
    void newCategorySlot() override;
    void renameCurrentScannerSlot() override;
    void focusOnSearchFieldSlot() override;
    void serverListUpdatedStoredScannerList() override;
    void serverListUpdatedScannerView(QDNetScannerView* view) override;
    void cloudConnectionStateChanged() override;
    NRef<NString> selectedScannerUID() override { return currentScannerUID_; }
    NRef<NArray> selectedServerUIDs() override;
    void setAddressOpener(QDAddressOpener opener) override;
    bool addWindowsMenuEntry(QDWindowsMenuEntry* entry) override;
    void removeWindowsMenuEntry(QDWindowsMenuEntry* entry) override;
    void startHubAction(NString* machineUID, NString* hubPath) override;
    void reloadCloudPage(bool onlyWhenShown) override;
    void showCloudLogin() override;
    void showChatWindow() override;
    void startChatWithServer(NString* machineUID) override;

    // ---- parts, for the window's own tests ----
    QDSidebarViewController* sidebarController() const { return sidebar_.get(); }
    QDServerViewController* serverViewController() const { return serverView_.get(); }
    QDSplitter* splitter() const { return splitter_; }
    // The cloud chat's window controller (none where cloud use is not allowed).
    QDChatWindowController* chatWindowController() const { return chatWindowController_; }
    int32_t panelWidth() const { return panelWidth_; }
    bool isResizing() const { return sidebarWidthFrozen_; }
    QTimer* resizeSettleTimer() const { return resizeSettle_; }
    QAction* showGroupPanelAction() const { return showPanel_; }
    QAction* hideGroupPanelAction() const { return hidePanel_; }
    QMenu* actionsMenu() const { return actionsMenu_; }
    QMenu* windowMenu() const { return windowMenu_; }
    QMenu* accountMenu() const { return accountMenu_; }
    QAction* windowsMenuSeparator() const { return windowsSeparator_; }
    QList<QAction*> windowsMenuActions() const { return windowsMenuActions_; }

    // ---- menus ----
    // The Actions menu again from the selection's actions (an empty selection: its message, disabled).
    void rebuildActionsMenu();
    // The Account menu's status line and entries from the cloud scanner's status.
    void updateAccountMenu();
    static QDAccountMenuState accountMenuState(int32_t status, const QString& email);
    QAction* accountStatusAction() const { return accountStatus_; }
    QAction* openHubAction() const { return openHub_; }
    QAction* logInAction() const { return logIn_; }
    QAction* logOutAction() const { return logOut_; }
    QAction* sortAction(int column) const { return sortActions_[column]; }
    // "Import legacy storage" is enabled while there is a local storage to import.
    void cloudStatusChanged();
    void bringAllToFrontSlot();
    void windowMenuAboutToShowSlot();

    // Adds the computers to the group (they keep their other groups).
    void moveServers(NArray* serverUIDs, NString* toCategoryUID);
    // Asks whether to remove the group the sidebar names and removes it when the user agrees.
    void scannerRemoveButtonPressedSlot(QDNetScanner* scanner);
    // Computers dropped on a group in the sidebar join it.
    void serversDroppedSlot(const QList<QString>& servers, const QString& toCategoryUID);
    // Stores whether the group panel is shown (through the application settings controller, which
    // tells every listener).
    void toggleScannerPanelViewMode(bool state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first show's part of `activate` and `showWithoutActivating`: the table's saved offset.
    void restoreFirstShownState();
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpWindow();
    void buildMenuBar();
    void buildLayout();
    void switchToScannerSlot(NString* scannerUID);
    void serverListSelectionChangedSlot();
    void splitterMovedSlot(int pos);
    void splitterMoveStoppedSlot();
    void resizeStarted();
    void resizeSettled();
    void updateRenameAction();
    NRef<NString> allServersUID() const;
    // A menu entry that performs the action id through the actions controller.
    QAction* addIDAction(QMenu* menu, const QString& title, int id);
    void buildFileMenu(QMenuBar* bar, bool cloud, const QString& product);
    void buildEditMenu(QMenuBar* bar);
    void buildViewMenu(QMenuBar* bar);
    void buildWindowMenu(QMenuBar* bar);
    void buildHelpMenu(QMenuBar* bar, const QString& product);
    void buildAccountMenu(QMenuBar* bar);
    void bringViewerToFrontSlot(QAction* action);
    void actionMenuAction(QAction* action);

    NRef<QDServerListView> serverListView_;
    NRef<QDServerList> serverList_;
    int32_t requestedWidth_ = 0;
    int32_t requestedHeight_ = 0;
    int32_t panelWidth_ = 0;
    NRef<NString> currentScannerUID_;
    int32_t sortType_ = 0;
    int32_t listMode_ = 1;
    bool showsScannerList_ = false;
    bool wasMaximized_ = false;
    bool firstActivation_ = true;
    // Set by `showWithoutActivating` until the window's first exposure, when it goes under the others.
    bool lowersWhenExposed_ = false;
    bool applyingSettings_ = false;
    bool restoringSelection_ = true;
    bool typeAheadAllowed_ = false;
    bool sidebarWidthFrozen_ = false;
    bool selectionWasVisible_ = false;
    int savedWindowMinWidth_ = 0;
    int savedSidebarMinWidth_ = 0;
    int savedSidebarMaxWidth_ = 0;
    QDSplitter* splitter_ = nullptr;  // Qt children
    QTimer* resizeSettle_ = nullptr;
    QAction* renameGroup_ = nullptr;
    QAction* closeWindow_ = nullptr;
    QAction* showPanel_ = nullptr;
    QAction* hidePanel_ = nullptr;
    QAction* legacyImport_ = nullptr;
    QAction* viewModes_[3] = {};      // table, list, grid
    QAction* sortActions_[5] = {};    // name, address, online status, OS, protocols
    QAction* columnActions_[3] = {};  // OS, username, protocols
    QMenu* actionsMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QMenu* accountMenu_ = nullptr;
    QAction* windowsSeparator_ = nullptr;
    QAction* accountStatus_ = nullptr;
    QAction* openHub_ = nullptr;
    QAction* logIn_ = nullptr;
    QAction* logOut_ = nullptr;
    QDChatWindowController* chatWindowController_ = nullptr;  // a Qt child
    // The Window menu's entries: the action at position i stands for the window at position i.
    QList<QAction*> windowsMenuActions_;
    QList<QDWindowsMenuEntry*> windowsMenuEntries_;
    std::unique_ptr<QDSidebarViewController> sidebar_;
    std::unique_ptr<QDServerViewController> serverView_;
};

// Gives the main window's controller this window as the one it makes.
void qdInstallMainWindow();
