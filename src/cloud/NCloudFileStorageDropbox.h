// The cloud file storage (NCloudFileStorage.h) over a cloud service that speaks the Dropbox-style file
// API (NHTTPJSONMessage.h): the system's own cloud storage beside the gateway (type 3), the Dropbox
// service (type 2), or no cloud at all (type 0, a plain local folder).
//
// The engine lists the cloud folder recursively, then follows it with a cursor and waits for changes
// with a long-poll; it applies each page of cloud entries to the folder by the reconcile rules (below),
// downloads what the cloud has and the folder lacks, and uploads, deletes or creates in the cloud what
// changed locally through the storage. Local changes wait in the state file (NDropboxLocalState.h), so
// they survive a restart or a killed process. Requests go one at a time through a queue; the long-poll
// (300 s) runs beside it. A transport failure, or an answer that cannot be used, stops everything and
// restarts the whole listing 5 seconds later (the cursor dropped, pending local changes kept). Type 3
// runs only while the gateway session is connected and logged in; its endpoints are the session's URL
// joined with "storage/<name>", and its requests carry the session's cookies (no token).
//
// Reconcile rules, per cloud entry (paths are checked: NCloudPath.h; an entry whose path is not sound,
// or that names an ignored top-level item, is skipped and logged):
// - deleted in the cloud: the local item goes (removed listeners);
// - a folder: a local file there goes, the folder is made;
// - a file: a local folder there goes; a local file whose content hash (NCloudContentHash.h) differs is
//   downloaded, unless it was deleted locally and not sent yet (the local deletion wins);
// - after the last page of the first listing since a restart, local top-level items the cloud lacks
//   are uploaded (folders created).
// When a cloud change meets a local edit that was not sent yet, the cloud's version takes the name and
// the local copy is kept beside it as "<name>.conflict" (logged; conflict copies stay on this computer
// and are never uploaded). A downloaded file is written atomically; when the write fails, the sync
// restarts and no listener is told.
//
// Service errors: the own service's "session expired" (-40002) goes to the gateway session, which
// signs in again (the storage restarts when it is back); its "already deleted" (-40001) answer to a
// delete counts as done; -30000 is no error. Any other own-service error restarts the sync after 5
// seconds. A Dropbox error stops the engine and tells the error listeners ("Authentication error" for
// HTTP 401, "Unknown error" otherwise) until the next trigger (enabling again, or a local change).
//
// Threads: one run loop runs the engine, the requests' answers, the timers and the listeners
// (`setRunLoop`; the main run loop by default). The gateway session must run on the same loop. Every
// operation may be called from any thread: the storage's lock guards its state, a local change made
// through `storeData` or `removeItem` wakes the engine through its run loop, and listeners are called
// after the lock was left. Log tag "CloudFileStg"; tokens never reach the log.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/NCloudFileStorage.h"
#include "cloud/NHTTPJSONMessage.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NTimer.h"

class NDropboxLocalState;
class NFileManager;
class NSHA;
class QDGSConnection;

// The Dropbox service's hosts (type 2).
constexpr char kNCloudDropboxAPIHost[] = "api.dropboxapi.com";
constexpr char kNCloudDropboxContentHost[] = "content.dropboxapi.com";
constexpr char kNCloudDropboxNotifyHost[] = "notify.dropboxapi.com";

// The own service's answers that the engine knows.
constexpr NResult NResultCloudNotAnError = -30000;
constexpr NResult NResultCloudPathNotFound = -40001;
constexpr NResult NResultCloudSessionExpired = -40002;

// Seconds before a restart after a failure; the long-poll's and the other requests' time-outs.
constexpr double kNCloudRestartDelay = 5.0;
constexpr double kNCloudLongpollTimeout = 300.0;
constexpr double kNCloudRequestTimeout = 60.0;

// The suffix of a local edit kept beside the cloud's version of a file.
#define kNCloudConflictSuffix NSTR(".conflict")

class NCloudFileStorageDropbox final : public NCloudFileStorage {
    N_OBJECT(NCloudFileStorageDropbox)
public:
    // The seven endpoints, in this order.
    enum Endpoint : int32_t {
        kListFolder = 0,
        kListFolderContinue,
        kLongpoll,
        kUpload,
        kDownload,
        kDelete,
        kCreateFolder,
        kEndpointCount
    };

    NCloudFileStorageDropbox();
    // The class factory's creator.
    static NObject* create();
    void* cast(const char* token) override;

    // ---- NCloudFileStorage ----
    bool handlesType(int32_t type) override;
    int32_t type() override;
    bool isAvailable() override { return true; }
    NResult setSyncEnabled(bool enable, NString* token) override;
    bool isSyncEnabled() override;
    void setIgnoredNames(NArray* names) override;
    NResult createLocalStorage(NString* path) override;
    bool fileExists(NString* path) override;
    NResult storeData(NData* data, NString* path) override;
    NRef<NData> contentsAtPath(NString* path) override;
    NRef<NArray> contentsOfDirectory(NString* path, NRef<NError>* error) override;
    NResult removeItem(NString* path) override;
    int32_t syncState() override;
    // Posted to the storage's run loop, where the connections live.
    void cancelRequests() override;
    // Keeps two objects until called again (nothing reads them).
    void setExtraObjects(NObject* first, NObject* second);

    // ---- set-up, before synchronisation is enabled ----
    // The loop of the engine and the listeners (null: the main run loop).
    void setRunLoop(NRunLoop* runLoop);
    // The gateway session (default: the process-wide one, taken at creation).
    void setGatewaySession(QDGSConnection* session);
    // A PEM file of certificates to trust besides the system's (type 3 also takes the session's).
    void setTrustedCertificatesFile(NString* path);
    // Every delay (restart, back-off) is multiplied by this factor (tests); 1 by default.
    void setTimeScale(double scale);

    // ---- what the engine holds (tests and the docs' state table) ----
    NRef<NString> endpointURL(int32_t endpoint);
    NRef<NString> cursor();
    bool isLongpollActive();
    bool isInitialSync();
    bool hasRestartPending();
    bool hasBackoffPending();
    // Up to date: a long-poll outstanding, nothing in flight or queued, no local change pending.
    bool isIdle();
    // Copies of the pending local changes.
    NRef<NArray> pendingModifications();
    NRef<NArray> pendingDeletions();
    NRef<NString> localFolder();

    // The content hash of a local file (missing or empty: the hash of no bytes).
    NRef<NString> localContentHash(NString* relativePath);

    // ---- the engine (on the run loop) ----
    void start();
    void setPrimaryURL();
    void onGatewayStateChanged(NRef<QDGSConnection> session);
    void restartSync();
    void stopAll();
    void scheduleRestart();
    void listFolder();
    void longpoll();
    void downloadFile(NString* relativePath);
    void uploadFile(NString* relativePath, bool localChange);
    void deleteRemote(NString* relativePath);
    void createRemoteFolder(NString* relativePath);
    void enqueue(NHTTPJSONMessage* message);
    void sendQueued();
    bool startLocalChange();
    void sendNextMessage();
    void reconcile(NArray* entries, bool lastPage);
    bool handleCloudError(int32_t serviceStatus);
    void onListFolderReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply, int32_t serviceStatus,
                           int32_t transportStatus);
    void onLongpollReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply, int32_t serviceStatus,
                         int32_t transportStatus);
    void onDownloadReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply, int32_t serviceStatus,
                         int32_t transportStatus);
    void onUploadReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply, int32_t serviceStatus,
                       int32_t transportStatus);
    void onDeleteReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply, int32_t serviceStatus,
                       int32_t transportStatus);
    void onCreateFolderReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply, int32_t serviceStatus,
                             int32_t transportStatus);
    void loadLocalState();
    void saveLocalState();

protected:
    ~NCloudFileStorageDropbox() override;

private:
    class Scope;
    using ReplyHandler = void (NCloudFileStorageDropbox::*)(NRef<NHTTPJSONMessage>, NRef<NObject>, int32_t,
                                                            int32_t);

    // A one-shot timer on the storage's run loop (or a GUI-thread timer on the main one).
    struct EngineTimer {
        NRunLoopTimerHandle handle;
        NRef<NTimer> timer;
        void invalidate();
        bool isActive() const { return handle.isValid() || timer; }
    };
    enum class EventKind { added, changed, removed, error, state };
    struct Event {
        EventKind kind;
        NRef<NString> path;
        int32_t code;
    };

    NRef<NHTTPJSONMessage> newMessage(int32_t endpoint, NDictionary* arguments, NString* token, int32_t kind,
                                      ReplyHandler handler);
    void schedule(EngineTimer* timer, double seconds);
    static void loopTimerFired(NCloudFileStorageDropbox* storage, NRef<NRunLoop> runLoop, int32_t id);
    static void mainTimerFired(NCloudFileStorageDropbox* storage, NRef<NTimer> timer);
    void restartTimerFired();
    void backoffTimerFired();
    static void kick(NCloudFileStorageDropbox* storage);
    static void cancelOnLoop(NCloudFileStorageDropbox* storage);
    void postToLoop(void (*step)(NCloudFileStorageDropbox*));
    void note(EventKind kind, NString* path = nullptr, int32_t code = 0);
    void deliver(const Event& event);
    // The checked local path of a relative path (a leading "/" is taken off), or null (logged).
    NRef<NString> localPathOf(NString* relativePath);
    // The local folder as UTF-8 (empty when it has none or it does not convert).
    std::string localFolderUTF8();
    // The contents of a regular file whose path is one name right in the local folder, opened
    // without following a link; null for anything else (the caller then checks the path in full).
    NRef<NData> directContents(NString* path);
    bool isIgnoredTopLevel(NString* relativePath);
    bool isTracking() const;
    // Keeps the local file at the path as "<path>.conflict": true when it was kept (or there was
    // nothing to keep), false when the copy could not be written.
    bool keepConflictCopy(NString* relativePath, NString* localPath);
    // A cloud change meets the path: when it holds a local edit not sent yet, the edit goes to the
    // conflict copy and leaves the pending list. False when the edit must stay (the copy failed).
    bool yieldLocalEdit(NString* relativePath, NString* localPath);
    void makeParentFolders(NString* localPath);

    int32_t type_ = kNCloudFileStorageTypeLocal;
    NRef<NString> endpoints_[kEndpointCount];
    NRef<NArray> ignoredNames_;
    bool syncEnabled_ = false;
    NRef<NString> localFolder_;
    // The folder's UTF-8 text (empty when it has none a path may use) and the units it was made from:
    // the path checks of every read start from it.
    std::mutex localFolderTextLock_;
    std::u16string localFolderUnits_;
    std::string localFolderText_;
    NRef<NHTTPJSONMessage> currentMessage_;
    NRef<NHTTPJSONMessage> longpollMessage_;
    bool longpollActive_ = false;
    NRef<NMutableArray> queue_;
    NRef<NString> token_;
    NRef<NObject> extraFirst_;
    NRef<NObject> extraSecond_;
    NRef<NDropboxLocalState> localState_;
    NRef<NString> cursor_;
    NRef<NMutableDictionary> unmatchedLocal_;
    EngineTimer backoffTimer_;
    EngineTimer restartTimer_;
    NRef<NSHA> blockHasher_;
    NRef<NSHA> totalHasher_;
    NRef<QDGSConnection> gateway_;
    bool initialSync_ = false;
    bool gatewayListenerRegistered_ = false;
    // The gateway session's last states as its listener saw them (read by syncState on any thread).
    bool gatewayReady_ = false;

    NRef<NRunLoop> runLoop_;
    NRef<NString> trustedCertificatesFile_;
    double timeScale_ = 1.0;
    int32_t depth_ = 0;
    std::vector<Event> events_;
};

// Private to the storage's sources: the scope every operation and engine step of the storage runs in.
// It holds the storage's lock; listener calls noted meanwhile are made when the outermost scope ends,
// after the lock was left, so a listener may call the storage (or take its own lock) freely.
class NCloudFileStorageDropbox::Scope {
public:
    explicit Scope(NCloudFileStorageDropbox* storage) : storage_(storage) {
        storage_->lock_.lock();
        ++storage_->depth_;
    }
    ~Scope() {
        std::vector<Event> events;
        if (--storage_->depth_ == 0) events.swap(storage_->events_);
        storage_->lock_.unlock();
        for (const Event& event : events) storage_->deliver(event);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    // A listener may let the storage's last other reference go.
    NRef<NCloudFileStorageDropbox> storage_;
};
