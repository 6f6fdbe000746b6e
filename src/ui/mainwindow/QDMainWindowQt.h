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
class QDServerList;
class QDServerListView;
class QDServerViewController;
class QDSidebarViewController;
class QDSplitter;
class QTimer;

// The question about removing a group shows at most this many characters of its name (and one more)
// before "...".
constexpr int kQDMainWindowRemovedNameLength = 100;
// How long the window waits after the last resize event before it lets the sidebar's width go.
constexpr int kQDMainWindowResizeSettleMilliseconds = 250;

class QDMainWindowQt : public QDMainWindow {
public:
    QDMainWindowQt(QDServerListView* serverListView, int32_t width, int32_t height, int32_t scannerPanelWidth,
                   QWidget* parent = nullptr);
    ~QDMainWindowQt() override;

    // ---- QDMainWindow ----
    void activate() override;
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
    void startHubAction(NString* machineUID, NString* hubPath) override;
    void reloadCloudPage(bool onlyWhenShown) override;

    // ---- parts, for the window's own tests ----
    QDSidebarViewController* sidebarController() const { return sidebar_.get(); }
    QDServerViewController* serverViewController() const { return serverView_.get(); }
    QDSplitter* splitter() const { return splitter_; }
    int32_t panelWidth() const { return panelWidth_; }
    bool isResizing() const { return sidebarWidthFrozen_; }
    QTimer* resizeSettleTimer() const { return resizeSettle_; }
    QAction* showGroupPanelAction() const { return showPanel_; }
    QAction* hideGroupPanelAction() const { return hidePanel_; }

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
    std::unique_ptr<QDSidebarViewController> sidebar_;
    std::unique_ptr<QDServerViewController> serverView_;
};

// Gives the main window's controller this window as the one it makes.
void qdInstallMainWindow();
