// The two-pane file manager window of one QDP connection: this computer on the left, the remote one
// on the right (each a header, a toolbar, a path selector and a file table), the tasks list and the
// events log below, and a menu bar with the same commands. The window is a thin view over the file
// manager controller: listings, enable states and operations are the controller's; the window adds
// the selection it reads from its tables, the confirmations and the action log lines
// (docs/file-manager-window.md).
//
// Items the user acts on are taken by name: before a confirmation is shown, the window notes the
// folder and the names of the selected items, and afterwards hands the controller the rows those
// names have in its current listing (nothing when the pane shows another folder by then). Drags,
// renames and drops work the same way, so a listing that changed meanwhile never redirects an
// operation to other items.
//
// Threads: GUI thread only; the window controller (QDFXWindowController.h) calls it under its lock.
// Lifetime: made hidden by the window controller, which closes it and deletes it later; the window
// retains the controller until its close.
#pragma once

#include <QByteArray>
#include <QItemDelegate>
#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>
#include <QProxyStyle>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "app/QDQApplication.h"
#include "app/QDWindowsMenuEntry.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/text/NString.h"

class QAction;
class QActionGroup;
class QComboBox;
class QDFXController;
class QDFXEventsModel;
class QDFXModel;
class QDFXTableView;
class QDFXTaskTableView;
class QDFXTasksModel;
class QDIconPushButton;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
struct QDFXDragPayload;

// What the window asks of the desktop. Each empty member falls back to the program's own: alerts
// through the platform helper, the one-line prompt, opening with the desktop's default application
// (QDesktopServices), showing a file in the desktop's file manager. Tests give their own.
struct QDFXWindowServices {
    // (title, text, default button, alternate button or null, style of QDPlatformHelper): 0 for the
    // default button.
    std::function<int32_t(NString*, NString*, NString*, NString*, int32_t)> alert;
    // (message, OK button title): the trimmed answer, or a null string when cancelled.
    std::function<QString(const QString&, const QString&)> prompt;
    std::function<bool(const QUrl&)> openURL;
    std::function<void(const QString& path)> reveal;
};

// What the desktop would do with a file to open: 0 for a plain file that is no program, 1 for a
// program, script or launcher (by its mode bits or its name), 2 for anything that is not a plain file
// (a link, a folder, a device) or cannot be read.
int qdfxOpenRisk(const QString& path);

class QDFXWindow : public QMainWindow, public QDAppMainWindow, public QDWindowsMenuEntry {
    Q_OBJECT
public:
    explicit QDFXWindow(QDFXController* controller, QWidget* parent = nullptr);
    ~QDFXWindow() override;

    // The program-wide services of windows made from now on (tests).
    static void setDefaultServices(const QDFXWindowServices& services);

    // ---- for the window controller ----
    NRef<NArray> localDrives();
    void refreshState();
    void showLocalListing(NIndexSet* rowsToSelect) { showListing(rowsToSelect, true); }
    void showRemoteListing(NIndexSet* rowsToSelect) { showListing(rowsToSelect, false); }
    void updateLocalRow(int row);
    void updateRemoteRow(int row);
    void setIcon(NData* pngData, int64_t iconId, bool isLocal);
    void showEvents();
    void showTasks();
    // Opens each path with its default application. Received files (from the other computer) that
    // are programs, scripts or anything but a plain file are not opened; local ones of that kind are
    // opened only when the user confirms.
    void openFilesWithShell(NArray* paths, bool received);
    void revealLocalFile(NString* path);
    void showErrorAndClose(NString* message);
    void showError(NString* message);
    void tellChangedFilesKept(NArray* paths);
    void setAskOnClose(bool ask) { askOnClose_ = ask; }
    bool askOnClose() const { return askOnClose_; }

    // ---- for the application and the Windows menu ----
    void bringToFront() override;
    QString windowTitleText() const { return windowTitle(); }
    QString windowsMenuTitle() override { return windowTitle(); }
    bool wantsToCancelTermination() override { return shouldCancelAppTermination(); }
    bool shouldCancelAppTermination();

    // ---- parts, for tests ----
    QDFXController* controller() const { return controller_.get(); }
    QDFXTableView* localTable() const { return localTable_; }
    QDFXTableView* remoteTable() const { return remoteTable_; }
    QDFXModel* localModel() const { return localModel_; }
    QDFXModel* remoteModel() const { return remoteModel_; }
    QComboBox* localPathSelector() const { return localPathSelector_; }
    QComboBox* remotePathSelector() const { return remotePathSelector_; }
    QDFXTaskTableView* tasksTable() const { return tasksTable_; }
    QDFXTasksModel* tasksModel() const { return tasksModel_; }
    QTableView* eventsTable() const { return eventsTable_; }
    QDFXEventsModel* eventsModel() const { return eventsModel_; }
    QPushButton* clearFinishedButton() const { return clearFinishedButton_; }
    QTabWidget* tabs() const { return tabs_; }
    QLabel* localHeaderLabel() const { return localHeader_; }
    QLabel* remoteHeaderLabel() const { return remoteHeader_; }
    QAction* dateCreatedAction() const { return dateCreatedAction_; }
    QAction* dateModifiedAction() const { return dateModifiedAction_; }
    // The toolbar buttons of a pane in the order home, back, up, reload, delete, create folder,
    // quick look, send.
    QList<QDIconPushButton*> paneButtons(bool isLocal) const;
    // The menu commands in the order open, quick look, back, enclosing folder, home, reload, rename,
    // new folder, delete, send selected, show hidden files, close window.
    QList<QAction*> menuActions() const;
    bool isBusy() const { return busy_; }
    // The token the window's drag payloads carry.
    quint64 dragToken() const { return quint64(reinterpret_cast<quintptr>(this)); }

public slots:
    void tableSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void tableDoubleClicked(const QModelIndex& index);
    void tableHeaderContextMenuAction(const QPoint& pos);
    void localHomeAction();
    void remoteHomeAction();
    void localOpenAction(int row = -1);
    void remoteOpenAction(int row = -1);
    void localBackAction();
    void remoteBackAction();
    void localDirUpAction();
    void remoteDirUpAction();
    void localReloadAction();
    void remoteReloadAction();
    void localDeleteAction() { deleteAction(true); }
    void remoteDeleteAction() { deleteAction(false); }
    void localCreateDirAction() { createDirAction(true); }
    void remoteCreateDirAction() { createDirAction(false); }
    void localQuickLookAction();
    void remoteQuickLookAction();
    void localSendAction() { sendAction(true); }
    void remoteSendAction() { sendAction(false); }
    void localContextMenuRequested(const QPoint& pos);
    void localRevealActionRequested();
    void clearFinishedTasksAction();
    void copyEventsLogAction();
    void sortAction(int columnIndex, bool ascending);
    void iconAction(quint64 index);
    void renameAction(quint64 index, QString name);
    void taskTableLeftButtonPressed(QPoint pos);
    void taskTableLeftButtonReleased(QPoint pos);
    void taskTableMouseLeaveAction();
    void dataDroppedAction(int row, QByteArray payload);
    void dataDroppedAction(int row, QList<QUrl> urls);
    void updateItemAction(QModelIndex index);
    void menuHomeAction();
    void menuOpenAction();
    void menuQuickLookAction();
    void menuBackAction();
    void menuDirUpAction();
    void menuReloadAction();
    void menuCreateDirAction();
    void menuDeleteAction();
    void menuSendAction();
    void menuRenameAction();
    void menuShowHiddenFilesAction();
    void contextMenuAction(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Items of a pane, noted by folder and name before anything modal runs.
    struct Snapshot {
        bool isLocal = true;
        NRef<NString> folder;  // null at the shares level
        QStringList names;
    };
    // Sets `busy` for its scope unless it was set already; `entered` tells whether it did.
    class BusyGuard {
    public:
        explicit BusyGuard(QDFXWindow* window) : window_(window), entered_(!window->busy_) {
            if (entered_) window_->busy_ = true;
        }
        ~BusyGuard() {
            if (entered_) window_->busy_ = false;
        }
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;
        bool entered() const { return entered_; }

    private:
        QDFXWindow* window_;
        bool entered_;
    };

    QWidget* buildPane(bool isLocal);
    // A pane's parts: the computer's picture and name, the buttons with the path selector, the file table.
    QHBoxLayout* buildPaneHeader(QWidget* pane, bool isLocal, const QString& folder);
    QGridLayout* buildPaneToolbar(QWidget* pane, bool isLocal, const QString& folder);
    QDFXTableView* buildPaneTable(QWidget* pane, bool isLocal);
    QWidget* buildTasksPage();
    QWidget* buildEventsPage();
    void buildMenus();
    void applyDateColumnChoice();
    void showListing(NIndexSet* rowsToSelect, bool isLocal);
    void refreshPane(bool isLocal);
    void refreshMenuItems();
    void pathSelected(bool isLocal, int index);
    void deleteAction(bool isLocal);
    void createDirAction(bool isLocal);
    void sendAction(bool isLocal);
    void remoteOpenOrQuickLook(bool quickLook, int row);
    // Which pane a sender belongs to: 1 local, 0 remote, -1 neither.
    int paneOf(QObject* sender) const;
    QDFXTableView* table(bool isLocal) const { return isLocal ? localTable_ : remoteTable_; }
    QDFXModel* model(bool isLocal) const { return isLocal ? localModel_ : remoteModel_; }
    QList<int> selectedRows(bool isLocal) const;
    NRef<NString> paneFolder(bool isLocal) const;
    Snapshot snapshot(bool isLocal, const QList<int>& rows) const;
    // The rows the snapshot's names have in the controller's current listing (an NNumber each, in the
    // snapshot's order); empty when the pane shows another folder now.
    NRef<NMutableArray> resolve(const Snapshot& items) const;
    // The controller row of the model row when it is a folder, else -1.
    int64_t folderTargetRow(bool isLocal, int modelRow) const;
    QByteArray dragPayload(bool isLocal, const QList<int>& rows) const;
    int32_t alert(NString* title, NString* text, NString* first, NString* second, int32_t style);
    bool confirmOpeningProgram(const QString& path);

    NRef<QDFXController> controller_;
    QDFXWindowServices services_;
    bool remoteColumnsPending_ = true;
    bool localColumnsPending_ = true;
    bool taskColumnsPending_ = true;
    bool busy_ = false;
    bool askOnClose_ = true;
    NRef<NString> localShownFolder_;   // the folder the local table shows
    NRef<NString> remoteShownFolder_;  // the same for the remote table

    QComboBox* localPathSelector_ = nullptr;
    QDIconPushButton* localHomeButton_ = nullptr;
    QDIconPushButton* localBackButton_ = nullptr;
    QDIconPushButton* localUpButton_ = nullptr;
    QDIconPushButton* localReloadButton_ = nullptr;
    QDIconPushButton* localDeleteButton_ = nullptr;
    QDIconPushButton* localCreateFolderButton_ = nullptr;
    QDIconPushButton* localQuickLookButton_ = nullptr;
    QDIconPushButton* localSendButton_ = nullptr;
    QDFXTableView* localTable_ = nullptr;
    QDFXModel* localModel_ = nullptr;
    QLabel* localHeader_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QComboBox* remotePathSelector_ = nullptr;
    QDIconPushButton* remoteHomeButton_ = nullptr;
    QDIconPushButton* remoteBackButton_ = nullptr;
    QDIconPushButton* remoteUpButton_ = nullptr;
    QDIconPushButton* remoteReloadButton_ = nullptr;
    QDIconPushButton* remoteDeleteButton_ = nullptr;
    QDIconPushButton* remoteCreateFolderButton_ = nullptr;
    QDIconPushButton* remoteQuickLookButton_ = nullptr;
    QDIconPushButton* remoteSendButton_ = nullptr;
    QDFXTableView* remoteTable_ = nullptr;
    QDFXModel* remoteModel_ = nullptr;
    QLabel* remoteHeader_ = nullptr;
    QAction* dateCreatedAction_ = nullptr;
    QAction* dateModifiedAction_ = nullptr;
    QDFXTaskTableView* tasksTable_ = nullptr;
    QDFXTasksModel* tasksModel_ = nullptr;
    QPushButton* clearFinishedButton_ = nullptr;
    QTableView* eventsTable_ = nullptr;
    QDFXEventsModel* eventsModel_ = nullptr;
    QPushButton* copyEventsButton_ = nullptr;
    QAction* closeWindowItem_ = nullptr;
    QAction* openItem_ = nullptr;
    QAction* quickLookItem_ = nullptr;
    QAction* backItem_ = nullptr;
    QAction* enclosingFolderItem_ = nullptr;
    QAction* homeItem_ = nullptr;
    QAction* reloadItem_ = nullptr;
    QAction* renameMenuItem_ = nullptr;
    QAction* newFolderItem_ = nullptr;
    QAction* deleteItem_ = nullptr;
    QAction* sendSelectedItem_ = nullptr;
    QAction* showHiddenFilesItem_ = nullptr;
};

// Paints the cells of both file tables: no focus frame, a folder under a drag painted as selected
// (inactive colours), the pending-size colour, and icons centred at their logical size.
class QDFXFileItemDelegate : public QItemDelegate {
public:
    explicit QDFXFileItemDelegate(QObject* parent = nullptr) : QItemDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// A proxy over a table's style that draws no sort indicator on the listed header sections.
class QDHeaderProxyStyle : public QProxyStyle {
public:
    explicit QDHeaderProxyStyle(QStyle* base) : QProxyStyle(base) {}
    void addSectionWithoutIndicator(int section) { sections_.append(section); }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    QList<int> sections_;
};
