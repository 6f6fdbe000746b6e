// The main window's controller: the process-wide owner of the computer-list window and the one place
// through which the rest of the program asks that window for something.
//
// The Dispatcher initializes it when it starts (the window is made with its saved size, raised to
// the minimums), activates it whenever the window is to come forward (activation waits while the
// Dispatcher's start-up gate holds: a master password not yet entered) and destroys it at shutdown
// (the window's size, sidebar width, maximized state and table offset are saved, then the window
// goes). In between it binds the shared server list to the views (a QDServerListView), forwards the
// list's events to the window, and carries out what the window and the actions ask of it: new and
// edited computers through the settings editor, duplication, import of connection files, playback
// of recordings, the import of a local storage into the cloud storage and the cloud sign-in's tokens;
// it removes computers and groups after the user's confirmation and keeps the windows the Window
// menu lists.
//
// The window itself (QDMainWindow below) is built by the user-interface library above this one; the
// program gives the controller its maker at start (`setMainWindowMaker`). Without a maker there is
// no window and every forward does nothing.
//
// Log tag "MainWndCtrl". GUI thread only; no lock.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "app/QDQApplication.h"
#include "app/QDWindowsMenuEntry.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NNotification;
class QDCommonSettings;
class QDNetScanner;
class QDNetScannerView;
class QDServerList;
class QDServerListView;
class QDSessionViewer;
class QDStorageImportStats;
class RFBServerSettings;

// Opens a typed text; answers the message to show when it opened nothing (empty when it was taken).
using QDAddressOpener = std::function<QString(const QString& text)>;
// Runs the settings editor over a copy of a computer's settings with the parent window: 1 when the
// user saved, and then the edited copy is handed out; 0 when cancelled.
using QDServerEditorRunner = std::function<int(QDCommonSettings* settings, bool isNew, QWidget* parent,
                                               NRef<QDCommonSettings>* edited)>;

// The computer-list window as its controller sees it. The window remembers its state in the
// application settings and applies the settings that concern the list; see ui/mainwindow.
class QDMainWindow : public QMainWindow, public QDAppMainWindow {
public:
    QDMainWindow() = default;
    bool wantsToCancelTermination() override { return false; }

    // Shows (maximized when it was at the last exit, on the first activation), raises and activates.
    virtual void activate() = 0;
    // Shows it as `activate` does but leaves the keyboard focus where it is (with the window manager
    // too) and, once on the screen, stacks it under the other windows: for a window that comes up
    // after another window the user is looking at. A window already shown is left as it is.
    virtual void showWithoutActivating() {
        if (!isVisible()) activate();
    }
    // Writes the window's size, sidebar width, maximized state and table offset to the settings.
    virtual void saveStateForDestroy() = 0;
    // A computer's connection state changed (its settings; null does nothing).
    virtual void connectionStateChanged(NObject* settings) = 0;
    virtual void appSettingsChanged(bool force) = 0;
    // Scrolls the list to the computer with the uid.
    virtual void showServer(NString* serverUid) = 0;
    // Selects the sidebar item of the scanner.
    virtual void switchToScanner(QDNetScanner* scanner) = 0;
    virtual void newCategorySlot() = 0;
    virtual void renameCurrentScannerSlot() = 0;
    virtual void focusOnSearchFieldSlot() = 0;
    // The server list's groups changed; a scanner's view changed; the cloud's state changed.
    virtual void serverListUpdatedStoredScannerList() = 0;
    virtual void serverListUpdatedScannerView(QDNetScannerView* view) = 0;
    virtual void cloudConnectionStateChanged() = 0;
    // The uid of the scanner shown (retained, null when none) and the uids of the selected computers.
    virtual NRef<NString> selectedScannerUID() = 0;
    virtual NRef<NArray> selectedServerUIDs() = 0;
    // Where the window's quick-connect field sends a typed text.
    virtual void setAddressOpener(QDAddressOpener opener) = 0;
    // The Window menu lists the window (false, and nothing listed, for an empty title or a window
    // listed already) or forgets it.
    virtual bool addWindowsMenuEntry(QDWindowsMenuEntry*) { return false; }
    virtual void removeWindowsMenuEntry(QDWindowsMenuEntry*) {}
    // Opens a cloud computer's hub page (a window of its own).
    virtual void startHubAction(NString* machineUID, NString* hubPath) = 0;
    // Has the cloud page show what fits the account again, only while it is shown when asked so.
    virtual void reloadCloudPage(bool onlyWhenShown) = 0;
    // Shows the cloud page with its sign-in (the page asks for the address itself).
    virtual void showCloudLogin() = 0;
    // The cloud chat's window (where cloud use is allowed): shown, or shown with the conversation of
    // one computer (kept waiting until the chat knows it).
    virtual void showChatWindow() = 0;
    virtual void startChatWithServer(NString* machineUID) = 0;
};

// Makes the window over the server list view with the sizes the controller read (already raised to
// the minimums).
using QDMainWindowMaker =
    std::function<QDMainWindow*(QDServerListView* view, int32_t width, int32_t height, int32_t panelWidth)>;

// The smallest sizes a saved window is raised to.
constexpr int32_t kQDMainWindowMinimumWidth = 500;
constexpr int32_t kQDMainWindowMinimumHeight = 400;
constexpr int32_t kQDMainWindowMinimumPanelWidth = 150;

class QDMainWindowController : public NObject {
    N_OBJECT(QDMainWindowController)
public:
    void* cast(const char* token) override;
    static NObject* create();
    // The factory's shared controller; made on first request.
    static NRef<QDMainWindowController> shared();
    // The controller when one lives (none is made).
    static NRef<QDMainWindowController> existing();

    // The program's window maker and settings editor (process-wide; null: no window, no editor).
    static void setMainWindowMaker(QDMainWindowMaker maker);
    static void setServerEditorRunner(QDServerEditorRunner runner);
    // Whether computers can be made and edited (the program gave a settings editor).
    static bool canEditServers();

    // ---- life ----
    // Makes the window with its saved sizes; a second call does nothing.
    void initialize();
    // Waits while the Dispatcher's start-up gate holds; otherwise initializes (once) and brings the
    // window forward.
    void activate();
    // The window of a start that opened a link, made once the session's first window is up: shown
    // under that window, which keeps the keyboard focus (`QDMainWindow::showWithoutActivating`). With
    // no other window of the program on the screen it is activated as usual.
    void showBehindActiveWindow();
    // Leaves the lists it listens to, saves the window's state and deletes it; a later `initialize`
    // makes a new window. (The shutdown's "destroy" of the controller: the object model's own
    // `destroy` is the last release's.)
    void destroyWindow();
    bool isInitialized() const { return initialized_; }
    QDMainWindow* window() const { return mainWindow_; }
    // Where the window's typed texts go (the start-up gives the Dispatcher's); kept for a window made
    // later.
    void setAddressOpener(QDAddressOpener opener);

    // Shows the File Transfers window of the Apple file transfers (the window's menu action).
    void showFileTransfersWindow();

    // ---- the Window menu ----
    // A window lists itself when it opens and leaves when it closes; with a lifetime object the entry
    // also leaves when that object is destroyed. Without a main window controller nothing is listed.
    // Entries are kept by the controller, so a window made later lists them too.
    static void addWindowsMenuEntry(QDWindowsMenuEntry* entry, QObject* lifetime);
    static void removeWindowsMenuEntry(QDWindowsMenuEntry* entry);
    // The windows listed now, in the order they were listed.
    std::vector<QDWindowsMenuEntry*> windowsMenuEntries() const;
    // A session's viewer (the Dispatcher's: a session's or an RDP viewer); the viewer is kept
    // retained while it is listed.
    void addWindowToWindowsMenu(QDSessionViewer* viewer);
    void removeWindowFromWindowsMenu(QDSessionViewer* viewer);

    // ---- removal ----
    // Asks whether to remove the group shown and removes it when the user agrees. All computers,
    // the last group and the network scanner are never removed.
    void removeScanner();
    void removeScannerAlertDidEnd(int32_t result, QDNetScanner* scanner);
    void removeScannerConfirmed(QDNetScanner* scanner);
    // Removes stored or cloud computers after a confirmation that names them; a connected computer
    // blocks the removal (the user is told). A cloud computer leaves the account only through the
    // confirmation that warns about it.
    void removeServers(NArray* uids);
    void confirmRemoveLocalServers(NArray* uids);
    void confirmRemoveCloudServers(NArray* uids);
    void confirmRemoveMixedServers(NArray* uids);
    void removeServersAlertDidEnd(int32_t result, NArray* uids);
    void removeServer(RFBServerSettings* settings);
    // Takes the computers out of the group shown (not All computers); nothing is asked.
    void removeServersFromGroup(NArray* uids);
    // ---- forwards to the window ----
    void connectionStateChanged(NObject* settings);
    void appSettingsChanged();
    void connectionHistoryChanged() {}
    void switchToScanner(QDNetScanner* scanner);
    void focusSearchField();
    void renameCurrentScanner();
    void addGroup();
    void renameServer() {}

    // ---- queries ----
    NRef<NString> selectedScannerUID();
    // Without a window, the uid answered above (a new computer's editor preselects its group); with
    // one, the window shows the scanner of the uid.
    void setSelectedScannerUID(NString* uid);
    // The scanner with the selected uid, else the All computers scanner; null without a server list.
    NRef<QDNetScanner> currentScanner();
    NRef<NArray> selectedServerUIDs();

    // ---- computers ----
    // A new computer's settings of the connection type, named after "New computer"; a stored group
    // shown at the time becomes its group.
    NRef<RFBServerSettings> newServerSettings(NString* connectionType);
    void newServer(NString* connectionType);
    void editServer(RFBServerSettings* settings);
    // The edit action on a stored computer by uid; false when there is none or no editor.
    bool editServer(NString* serverUid);
    // The editor over the one stored computer selected in a group of stored computers; nothing for
    // any other selection. `canEditSelectedServer` says whether it would open (the "Edit..." button).
    void editSelectedServer();
    bool canEditSelectedServer();
    void runSettingsEditor(RFBServerSettings* settings, bool isNew);
    // After an editor run: an accepted copy is stored through the server list (unless it is marked
    // "settings.doNotSaveSettings") and shown; a cancelled one is dropped.
    void settingsEditorFinished(QDCommonSettings* edited, bool accepted);
    void duplicateServer(RFBServerSettings* settings);
    void makeNewConnection(NObject* settings);
    // Shows the group that holds the computer (else All computers) and scrolls to it.
    void showServer(NString* serverUid);
    // The import panel for ".rdp" and ".vncloc" files, then `importSelectedFiles`.
    void importRDPFiles();
    // Imports each path through the Dispatcher; answers how many computers were stored.
    int32_t importSelectedFiles(NArray* paths);
    // The open panel for a recording, then `playSelectedRecording`.
    void openRecording();
    void playSelectedRecording(NArray* paths);

    // ---- the cloud ----
    // The sign-in page's answer ("gsauthTokens"): tokens go to the gateway session; anything else is
    // reported to the user, and the cloud page, when shown, starts again.
    void gsAuthTokensReceived(NRef<NNotification> notification);
    // The cloud pages' addresses (null when the gateway gives none): the sign-in page, the start
    // page, and a computer's action page; each with "lang", the user's language, where there is one.
    NRef<NMutableDictionary> webPageParameters();
    NRef<NString> cloudLoginURL();
    NRef<NString> cloudPageURL();
    NRef<NString> cloudActionURL(NString* machineUID, NString* action);
    // The window's `startHubAction`; nothing without a window.
    void startHubAction(NString* machineUID, NString* hubPath);
    // Brings the cloud page's sign-in forward; tells the user first when the gateway gives no sign-in
    // address. Nothing before the window exists.
    void cloudLogin();
    // The window's chat window, or the chat with one cloud computer; nothing without a window.
    void showChatWindow();
    void startChatWithServer(NString* machineUID);

    // ---- storage import ----
    // Imports the legacy local storage into the account's storage through the server list and tells
    // the user the outcome in a message box titled with the product name. A successful import ends
    // the storage-import offer for good ("doNotShowStorageImportDialog").
    void importLegacyStorage();
    void legacyImportFinished() { importLegacyStorage(); }
    // The second half of it: tells the user the import's outcome and, after a success, ends the
    // offer (the key, written to disk at once).
    void reportLegacyImport(NResult status, QDStorageImportStats* stats);
    // Where messages go (title, text); by default a message box with one "OK" button. Tests give
    // their own.
    void setMessagePresenter(std::function<void(const QString& title, const QString& text)> presenter) {
        presenter_ = std::move(presenter);
    }
    // Where open panels' choices come from (title; the chosen paths); by default the native panel.
    // Tests give their own.
    void setPathChooser(std::function<NRef<NArray>(NString* title)> chooser) {
        chooser_ = std::move(chooser);
    }
    // The server list to work on (default: the shared one).
    void setServerList(QDServerList* list);

protected:
    QDMainWindowController();
    ~QDMainWindowController() override;

private:
    NRef<QDServerList> list();
    // The stored computer `editSelectedServer` opens, or null.
    NRef<RFBServerSettings> selectedEditableServer();
    void showMessage(const QString& title, const QString& text);
    NRef<NArray> choosePaths(NString* title, bool recordings);
    static void storedScannerListDidChange(QDMainWindowController* self, NRef<QDServerListView> view);
    static void scannerViewDidUpdate(QDMainWindowController* self, NRef<QDServerListView> view,
                                     NRef<QDNetScannerView> scannerView);
    static void cloudConnectionStateDidChange(QDMainWindowController* self);
    void appSettingsDidChange(NRef<NNotification> notification);
    void observeNotifications();
    void addEntry(QDWindowsMenuEntry* entry, NObject* retained, QObject* lifetime);
    void removeEntry(QDWindowsMenuEntry* entry);
    // The computers of the uids that are found, and whether one of them is connected.
    NRef<NArray> serversForRemoval(NArray* uids, bool* anyConnected);
    // Tells the user that connected computers cannot be removed; true when it did.
    bool refuseConnected(NArray* servers, const QString& one, const QString& several);
    void askToRemove(NArray* uids, const QString& title, const QString& message, const QString& button);

    NRef<QDServerListView> serverListView_;  // null after `destroy`
    QDMainWindow* mainWindow_ = nullptr;     // owned
    bool initialized_ = false;
    bool listensToCloud_ = false;
    bool observing_ = false;
    QDAddressOpener opener_;
    std::function<void(const QString&, const QString&)> presenter_;
    std::function<NRef<NArray>(NString*)> chooser_;
    NRef<QDServerList> serverList_;
    NRef<NString> selectedScannerUID_;  // answered while there is no window
    struct WindowsMenuRecord {
        QDWindowsMenuEntry* entry;
        NRef<NObject> retained;  // a session's viewer
        QPointer<QObject> lifetime;
        bool hasLifetime;
    };
    std::vector<WindowsMenuRecord> windowsMenu_;
};
