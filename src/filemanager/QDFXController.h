// The logic of the two-pane file manager of one QDP connection: the local pane (this computer's
// files, through the local asynchronous file manager) and the remote pane (the remote computer's
// files, through the session's FILE channel client), the tasks that work on them, the events log, the
// private temporary folder for received files that are opened or quick-looked, and the window
// controller that drives the window (docs/file-manager-controller.md).
//
// Threads: everything runs on the GUI thread. Tasks report through records posted to the main run
// loop, so their effects come after the operation that started them has returned; the events
// refresh is a timer of the main run loop. Nothing is locked.
//
// Lifetime: made by the owning connection when its file client is ready, `showWindow` any number of
// times, `cleanup` once (cancels every task, unhooks from them, closes the window, removes the
// temporary folder), then released. After `cleanup` nothing a task still reports reaches it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "filemanager/QDFXTask.h"
#include "filemanager/QDFXTempFolders.h"
#include "filemanager/QDFXWindowDelegates.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/thread/NTimer.h"
#include "qdp/channels/MQDPFileAsync.h"
#include "qdp/messages/QDPFileMessages.h"

class QDFXController;
class QDFXSessionTask;
class QDFXStatsTask;
class NDateFormatter;
class NSystemDirectories;
class RFBServerSettings;

// Share flags.
constexpr uint32_t kQDFXShareReadable = 0x1;
constexpr uint32_t kQDFXShareWritable = 0x2;
constexpr uint32_t kQDFXShareDrive = 0x4;
constexpr uint32_t kQDFXShareHome = 0x10;
constexpr uint32_t kQDFXShareDesktop = 0x20;
constexpr uint32_t kQDFXShareDocuments = 0x40;
constexpr uint32_t kQDFXShareDownloads = 0x80;
constexpr uint32_t kQDFXShareMusic = 0x100;
constexpr uint32_t kQDFXSharePictures = 0x200;
constexpr uint32_t kQDFXShareVideos = 0x400;

// Above this many bytes a remote quick look or open asks the user first.
constexpr uint64_t kQDFXLargeTransferBytes = 1048576;

// The state of one side.
struct QDFXPane {
    NRef<NArray> shares;      // of QDPFileClientShare; null until built
    NRef<NString> separator;  // the side's path separator, for the path selector
    uint64_t shareIndex = 0;  // the share the shown folder belongs to
    NRef<NString> path;       // the shown folder; null at the shares level
    bool isLoading = false;
    NRef<NMutableArray> items;  // of NMutableDictionary rows, sorted
    NRef<NString> sortKey;      // "name", "size", "cDate" or "mDate"
    bool sortAscending = true;
    NRef<NMutableArray> backHistory;  // of NString; "" stands for the shares level
    bool recordsHistory = false;
    NRef<NMutableIndexSet> selection;
    NRef<NArray> selectedNames;  // or null
    NRef<NString> pathToSelect;  // or null
    NRef<QDFXStatsTask> statsTask;
};

class QDFXController : public NObject {
    N_OBJECT(QDFXController)
public:
    // What the controller takes from the program around it; each empty member falls back to the
    // program's own (a local file manager over the default file manager, the registered system
    // folders). Tests give their own.
    struct Environment {
        std::function<NRef<MQDFXWindowController>(QDFXController*)> makeWindowController;
        NRef<MQDPFileAsync> localFileAPI;
        NRef<NSystemDirectories> systemDirectories;
        // The folder the connection's temporary folder is made in; empty: the system temporary folder.
        std::string temporaryRoot;
        // Seconds between refreshes of the events view while lines keep coming.
        double eventsRefreshInterval = 0.5;
    };

    // A new controller, retained: both panes set up, the local shares shown, the remote shares asked
    // for, the window created (hidden).
    static NRef<QDFXController> create(MQDFXServerConnection* serverConnection, MQDPFileClient* fileClient,
                                       RFBServerSettings* serverSettings, const Environment& environment);
    // Use `create`: the shares are asked for once the object is owned (a task's first report is
    // posted with the controller as its target).
    QDFXController(MQDFXServerConnection* serverConnection, MQDPFileClient* fileClient,
                   RFBServerSettings* serverSettings, const Environment& environment);
    void* cast(const char* token) override;

    void showWindow();
    // False while any send or receive is unfinished.
    bool canCloseWithoutConfirmation();
    void cleanup();
    // A fresh private folder for one receive, inside the connection's folder; null when none can be made.
    NRef<NString> makeTaskTempFolder();

    // ---- panes and listings ----
    void setListing(NString* path, NArray* entries, bool isLocal);
    void showShares(bool isLocal);
    void applyStats(NDictionary* stats, bool isLocal);
    void navigateLocal(NString* path, bool recordHistory) { navigate(path, recordHistory, true); }
    void navigateRemote(NString* path, bool recordHistory) { navigate(path, recordHistory, false); }
    void reloadLocal() { reload(true); }
    void reloadRemote() { reload(false); }
    void updateLocalShares();
    void updateRemoteShares();
    void sortLocalItems() { sortItems(true); }
    void sortRemoteItems() { sortItems(false); }
    void rememberLocalSelection() { rememberSelection(true); }
    void rememberRemoteSelection() { rememberSelection(false); }
    NRef<NMutableIndexSet> localSelectionFromNames() { return selectionFromNames(true); }
    NRef<NMutableIndexSet> remoteSelectionFromNames() { return selectionFromNames(false); }
    NRef<NMutableIndexSet> rowsMatchingPath(NString* path, bool isLocal);
    NRef<NMutableIndexSet> sharesMatchingPath(NString* path, bool isLocal);
    NRef<NArray> pathSelectorItems(bool isLocal);
    NRef<NArray> localPathSelectorItems() { return pathSelectorItems(true); }
    NRef<NArray> remotePathSelectorItems() { return pathSelectorItems(false); }
    NRef<NMutableArray> localItems() { return local.items; }
    NRef<NMutableArray> remoteItems() { return remote.items; }
    NRef<NString> remoteItemPath(int64_t row);

    // The comparators of the rows (-1, 0, 1).
    static int32_t compareByName(NDictionary* a, NDictionary* b, bool ascending);
    static int32_t compareBySize(NDictionary* a, NDictionary* b, bool ascending);
    static int32_t compareByCreationDate(NDictionary* a, NDictionary* b, bool ascending);
    static int32_t compareByModificationDate(NDictionary* a, NDictionary* b, bool ascending);
    static int32_t compareShares(NDictionary* a, NDictionary* b, bool ascending);

    // ---- pane queries ----
    bool localCanGoHome() { return local.path != nullptr; }
    bool localCanGoBack() { return local.backHistory->count() > 0; }
    bool localCanGoUp() { return local.path != nullptr; }
    bool localCanReload() { return !local.isLoading; }
    bool localCanCreateDir() { return local.path && !local.isLoading; }
    bool localCanDelete() { return local.path && local.selection->count() > 0 && !local.isLoading; }
    bool localCanQuickLook() { return local.path && local.selection->count() > 0 && !local.isLoading; }
    bool localCanOpen() { return local.selection->count() > 0 && !local.isLoading; }
    bool localCanRename() { return !local.shares || local.path; }
    bool localAcceptsDrops() { return !local.isLoading; }
    bool canSend();
    bool remoteCanGoHome() { return remote.path != nullptr; }
    bool remoteCanGoBack() { return remote.backHistory->count() > 0; }
    bool remoteCanGoUp() { return remote.path != nullptr; }
    bool remoteCanReload() { return !remote.isLoading; }
    bool canReceive();
    bool remoteCanDropAtRow(int64_t row);
    bool remoteCanQuickLook() { return remote.path && remote.selection->count() > 0 && !remote.isLoading; }
    bool remoteCanCreateDir() { return remote.path && !remote.isLoading; }
    bool remoteCanDelete() { return remote.path && !remote.isLoading; }
    bool remoteCanOpen() { return remote.selection->count() > 0 && !remote.isLoading; }
    bool remoteCanRename() { return remote.path != nullptr; }
    bool remoteAcceptsDrops() { return !remote.isLoading; }

    // ---- tasks ----
    void startLocalTask(QDFXTask* task) { startTask(task, true); }
    void startRemoteTask(QDFXTask* task) { startTask(task, false); }
    void createDir(NString* path, bool isLocal);
    void deleteItems(NArray* paths, bool isLocal);
    void renameItem(NString* path, NString* newPath, bool isLocal);
    void getStats(NArray* paths, bool isLocal);
    void sendItems(NArray* paths, NString* remoteFolder);
    void receiveItems(NArray* paths, NString* localFolder, bool forQuickLook, bool forOpen);
    // The events refresh timer's tick (public for the tests of the refresh rule).
    void eventsTimerFired();
    bool eventsTimerRunning() const { return eventsTimer != nullptr; }

    // ---- user operations (the window calls them) ----
    void localHome() { home(true); }
    void remoteHome() { home(false); }
    void localBack() { back(true); }
    void remoteBack() { back(false); }
    void localDirUp() { dirUp(true); }
    void remoteDirUp() { dirUp(false); }
    void localSelectPathItem(uint64_t index) { selectPathItem(index, true); }
    void remoteSelectPathItem(uint64_t index) { selectPathItem(index, false); }
    void localRefresh() { refresh(true); }
    void remoteRefresh() { refresh(false); }
    void localCreateDir(NString* name) { createDirNamed(name, true); }
    void remoteCreateDir(NString* name) { createDirNamed(name, false); }
    void localDelete(NArray* rows) { deleteRows(rows, true); }
    void remoteDelete(NArray* rows) { deleteRows(rows, false); }
    void localSend(NArray* rows, int64_t targetRow);
    void localSendPaths(NArray* paths, int64_t targetRow);
    void remoteSend(NArray* rows, int64_t targetRow);
    void localQuickLook(NArray* rows);
    void remoteQuickLook(NArray* rows);
    void localOpen(NArray* rows);
    void remoteOpen(NArray* rows);
    void localSetSort(NString* key, bool ascending) { setSort(key, ascending, true); }
    void remoteSetSort(NString* key, bool ascending) { setSort(key, ascending, false); }
    void localSelectionChanged(NIndexSet* rows) { selectionChanged(rows, true); }
    void remoteSelectionChanged(NIndexSet* rows) { selectionChanged(rows, false); }
    void localRename(uint64_t row, NString* name) { rename(row, name, true); }
    void remoteRename(uint64_t row, NString* name) { rename(row, name, false); }
    void localReveal(uint64_t row);
    // Null, or the text that asks the user before a remote quick look or open.
    NRef<NString> largeTransferWarning();

    // ---- services ----
    NRef<NMutableArray> visibleTasks();
    void clearFinishedTasks();
    NRef<NMutableArray> eventsLog() { return events; }
    NRef<NString> eventsLogText();
    void requestIcon(uint64_t row, bool isLocal);
    void toggleShowHiddenFiles();
    NRef<NString> remoteName();
    void windowClosedByUser();

    // A name the user typed for a new or renamed item: not empty, not "." or "..", without "/", "\",
    // NUL or another control character.
    static bool isValidItemName(NString* name);

    // ---- fields ----
    MQDFXServerConnection* serverConnection;  // not retained: the owner
    NRef<MQDPFileAsync> localFileManager;
    NRef<MQDPFileClient> fileClient;
    NRef<RFBServerSettings> serverSettings;
    NRef<NString> tempFolder;  // the connection's private folder; null when none could be made
    bool ownsTempFolder = false;
    QDFXPane local;
    QDFXPane remote;
    NRef<NMutableArray> tasks;
    NRef<NMutableArray> events;
    bool showsHiddenFiles = false;
    NRef<QDFXSessionTask> quickLookTask;
    NRef<NArray> quickLookPaths;
    NRef<QDFXSessionTask> openTask;
    NRef<NArray> openPaths;
    NRef<NTimer> eventsTimer;
    int64_t eventsCountShown = 0;
    NRef<MQDFXWindowController> windowController;
    bool cleanedUp = false;

protected:
    ~QDFXController() override;

private:
    QDFXPane& pane(bool isLocal) { return isLocal ? local : remote; }
    MQDPFileAsync* fileAPI(bool isLocal);
    const char* side(bool isLocal) const { return isLocal ? "local" : "remote"; }
    NRef<NString> itemPath(NDictionary* row, QDFXPane& pane);
    NRef<NMutableDictionary> rowAt(QDFXPane& pane, uint64_t row);
    NRef<QDPFileClientShare> shareAt(QDFXPane& pane, uint64_t index);
    void applyView(QDFXPane& pane, NString* path);
    void handSelection(NIndexSet* selection, bool isLocal);
    void navigate(NString* path, bool recordHistory, bool isLocal);
    void reload(bool isLocal);
    void sortItems(bool isLocal);
    void rememberSelection(bool isLocal);
    NRef<NMutableIndexSet> selectionFromNames(bool isLocal);
    void startTask(QDFXTask* task, bool isLocal);
    void taskStateChanged(QDFXTask* task, bool isLocal);
    void applyIcon(QDFXTask* task, bool isLocal);
    void home(bool isLocal);
    void back(bool isLocal);
    void dirUp(bool isLocal);
    void selectPathItem(uint64_t index, bool isLocal);
    void refresh(bool isLocal);
    void createDirNamed(NString* name, bool isLocal);
    void deleteRows(NArray* rows, bool isLocal);
    void quickLook(NArray* rows, bool isLocal);
    void open(NArray* rows, bool isLocal);
    void setSort(NString* key, bool ascending, bool isLocal);
    void selectionChanged(NIndexSet* rows, bool isLocal);
    void rename(uint64_t row, NString* name, bool isLocal);
    void refuseName(NString* name);
    // Remote files of a quick look or open were not received: no private folder, or unsafe names.
    // The local path in the task folder of a remote row received for quick look or open, added to
    // localPaths; false (nothing added) when there is no folder or the name could leave it.
    bool addTaskFolderPath(NString* folder, NDictionary* row, NMutableArray* localPaths);
    // Receives the remote files into the task folder, their local paths noted as not yet received.
    void receiveIntoTaskFolder(NArray* files, NString* folder, NArray* localPaths, bool forQuickLook);
    void tellRefusedReceive(NString* folder);
    // The pane's new rows (a folder's items or the shares), sorted, with the selection a navigation
    // asked for (pathToSelect) or else the one kept by name.
    void showRows(NMutableArray* rows, bool shares, bool isLocal);
    // The received files of a quick look or open, stamped when their receive succeeded.
    void stampReceived(NArray* paths);
    void removeTempFolder();

    static void onLocalTaskState(QDFXController* self, NRef<QDFXTask> task);
    static void onRemoteTaskState(QDFXController* self, NRef<QDFXTask> task);
    static void onLocalTaskEvent(QDFXController* self, NRef<QDFXTask> task, NRef<NString> line);
    static void onRemoteTaskEvent(QDFXController* self, NRef<QDFXTask> task, NRef<NString> line);
    static void onEventsTimer(QDFXController* self, NRef<NTimer> timer);

    bool ownsLocalFileManager_ = false;
    double eventsInterval_ = 0.5;
    NRef<NSystemDirectories> directories_;
    NRef<NDateFormatter> dateFormatter_;  // the events log's time stamps, made on first use
    // Paths of received quick-look and open files: their stamp once received (exists false while
    // the receive runs). Files whose stamp no longer matches are kept at clean-up.
    std::map<std::string, QDFXFileStamp> receivedStamps_;
};
