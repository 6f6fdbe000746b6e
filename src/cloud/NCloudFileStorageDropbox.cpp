// The storage's interface operations, its local files and state file, its timers and the delivery of
// listener calls. The engine is in NCloudFileStorageSync.cpp, the reconcile rules in
// NCloudFileStorageReconcile.cpp.
#include "cloud/NCloudFileStorageDropbox.h"

#include <cstring>
#include <mutex>
#include <string>

#include "cloud/NCloudPath.h"
#include "cloud/NDropboxLocalState.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "gateway/QDGSConnection.h"
#include "security/NSHA.h"

namespace {

constexpr char kCloudFileStorageDropboxTag[] = "CloudFileStg";

NRef<NDictionary> permissions(int32_t mode) {
    return NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(mode).get(),
                                                   kNFilePosixPermissions);
}

}  // namespace

NObject* NCloudFileStorageDropbox::create() {
    return new NCloudFileStorageDropbox();
}

NCloudFileStorageDropbox::NCloudFileStorageDropbox()
    : ignoredNames_(NArray::array()),
      queue_(NMutableArray::array()),
      localState_(nnew<NDropboxLocalState>()),
      unmatchedLocal_(NMutableDictionary::dictionary()),
      blockHasher_(NSHA::sha256()),
      totalHasher_(NSHA::sha256()),
      gateway_(QDGSConnection::sharedConnection()) {}

NCloudFileStorageDropbox::~NCloudFileStorageDropbox() {
    // Messages and timers hold the storage while they wait, and so does the gateway's listener list:
    // here none is left (synchronisation was switched off before the last release).
    stopAll();
}

void* NCloudFileStorageDropbox::cast(const char* token) {
    N_CAST_AS(NCloudFileStorageDropbox)
    return NCloudFileStorage::cast(token);
}

// ---- set-up ----

void NCloudFileStorageDropbox::setRunLoop(NRunLoop* runLoop) {
    NLockGuard guard(lock_);
    runLoop_ = NRef<NRunLoop>(runLoop);
}

void NCloudFileStorageDropbox::setGatewaySession(QDGSConnection* session) {
    NLockGuard guard(lock_);
    gateway_ = NRef<QDGSConnection>(session);
}

void NCloudFileStorageDropbox::setTrustedCertificatesFile(NString* path) {
    NLockGuard guard(lock_);
    trustedCertificatesFile_ = NRef<NString>(path);
}

void NCloudFileStorageDropbox::setTimeScale(double scale) {
    NLockGuard guard(lock_);
    timeScale_ = scale;
}

void NCloudFileStorageDropbox::setExtraObjects(NObject* first, NObject* second) {
    NLockGuard guard(lock_);
    extraFirst_ = NRef<NObject>(first);
    extraSecond_ = NRef<NObject>(second);
}

// ---- NCloudFileStorage ----

bool NCloudFileStorageDropbox::handlesType(int32_t type) {
    Scope scope(this);
    if (type == 1 || type > kNCloudFileStorageTypeOwnCloud || type < 0) return false;
    type_ = type;
    if (type == kNCloudFileStorageTypeDropbox) {
        struct Fixed {
            int32_t endpoint;
            const char* host;
            const char* path;
        };
        static const Fixed kFixed[] = {
            {kListFolder, kNCloudDropboxAPIHost, "/2/files/list_folder"},
            {kListFolderContinue, kNCloudDropboxAPIHost, "/2/files/list_folder/continue"},
            {kLongpoll, kNCloudDropboxNotifyHost, "/2/files/list_folder/longpoll"},
            {kUpload, kNCloudDropboxContentHost, "/2/files/upload"},
            {kDownload, kNCloudDropboxContentHost, "/2/files/download"},
            {kDelete, kNCloudDropboxAPIHost, "/2/files/delete"},
            {kCreateFolder, kNCloudDropboxAPIHost, "/2/files/create_folder"},
        };
        for (const Fixed& fixed : kFixed)
            endpoints_[fixed.endpoint] = NString::stringWithCFormat("https://%s%s", fixed.host, fixed.path);
    }
    return true;
}

int32_t NCloudFileStorageDropbox::type() {
    NLockGuard guard(lock_);
    return type_;
}

bool NCloudFileStorageDropbox::isSyncEnabled() {
    NLockGuard guard(lock_);
    return syncEnabled_;
}

void NCloudFileStorageDropbox::setIgnoredNames(NArray* names) {
    NLockGuard guard(lock_);
    ignoredNames_ = names ? NArray::arrayWithArray(names) : NArray::array();
}

bool NCloudFileStorageDropbox::isTracking() const {
    return syncEnabled_ && type_ != kNCloudFileStorageTypeLocal;
}

std::string NCloudFileStorageDropbox::localFolderUTF8() {
    if (!localFolder_) return std::string();
    // The folder's UTF-8 text is kept with the units it was made from, so a folder string its owner
    // changed later is narrowed again.
    std::lock_guard<std::mutex> guard(localFolderTextLock_);
    NString* folder = localFolder_.get();
    const bool kept = !localFolderText_.empty() && localFolderUnits_.size() == folder->length() &&
                      std::memcmp(localFolderUnits_.data(), folder->characters(),
                                  localFolderUnits_.size() * sizeof(char16_t)) == 0;
    if (!kept) {
        localFolderUnits_.assign(folder->characters(), folder->length());
        if (!folder->encodedBytes(NStringEncodingUTF8, &localFolderText_) ||
            localFolderText_.find('\0') != std::string::npos)
            localFolderText_.clear();
    }
    return localFolderText_;
}

NRef<NString> NCloudFileStorageDropbox::localPathOf(NString* relativePath) {
    NRef<NString> relative;
    NRef<NString> local;
    NResult checked = ncloudpath::relativePathOfCloudPath(relativePath, &relative);
    if (checked.isOK() && localFolder_) {
        const std::string folderText = localFolderUTF8();
        // A folder without usable text takes the full routine, which reports it.
        checked = folderText.empty()
                      ? ncloudpath::localPathInFolder(localFolder_.get(), relative.get(), &local)
                      : ncloudpath::localPathOfSoundPathInFolder(folderText, relative.get(), &local);
    }
    if (checked.failed() || !localFolder_) {
        nlog(kCloudFileStorageDropboxTag, this, kNLogLevelInfo, "refusing the path %N [%d].", relativePath,
             checked.code());
        return nullptr;
    }
    return local;
}

NRef<NData> NCloudFileStorageDropbox::directContents(NString* path) {
    NRef<NString> relative;
    if (!localFolder_ || ncloudpath::relativePathOfCloudPath(path, &relative).failed()) return nullptr;
    if (relative->rangeOfString(NSTR("/")).location != NNotFound) return nullptr;
    std::string local = localFolderUTF8();
    std::string name;
    if (local.empty() || !relative->encodedBytes(NStringEncodingUTF8, &name)) return nullptr;
    if (local.back() != '/') local += '/';
    return nposixContentsOfRegularFile(local + name, false);
}

NResult NCloudFileStorageDropbox::createLocalStorage(NString* path) {
    Scope scope(this);
    localFolder_ = NRef<NString>(path);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !path) return NResultFail;
    bool isDirectory = false;
    if (manager->fileExistsAtPath(path, &isDirectory)) {
        NResult result = isDirectory ? NResultOK : NResultFail;
        // Atomic writes a killed process left half done are no files of the folder.
        std::string folder;
        if (isDirectory && nposixPath(path, &folder)) (void)nposixRemoveAbandonedTemporariesIn(folder);
        loadLocalState();
        return result;
    }
    NRef<NDictionary> attributes = permissions(0700);
    NResult made = manager->createDirectoryAtPath(path, true, attributes.get());
    if (made.failed())
        nlog(kCloudFileStorageDropboxTag, this, kNLogLevelDebug, "failed to create dir at %N", path);
    else
        nlog(kCloudFileStorageDropboxTag, this, kNLogLevelDebug,
             "creating local storage for cloud storage at %N", path);
    return made;
}

bool NCloudFileStorageDropbox::fileExists(NString* path) {
    Scope scope(this);
    NRef<NString> local = localPathOf(path);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    return local && manager && manager->fileExistsAtPath(local.get());
}

NResult NCloudFileStorageDropbox::storeData(NData* data, NString* path) {
    Scope scope(this);
    nlog(kCloudFileStorageDropboxTag, this, kNLogLevelDebug, "store data at %N", path);
    NRef<NString> local = localPathOf(path);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!local || !manager || !data) return NResultInvalidArguments;
    NRef<NData> existing = manager->contentsAtPath(local.get());
    if (existing && existing->isEqual(data)) {
        nlog(kCloudFileStorageDropboxTag, this, kNLogLevelDebug, "The same file, not actually saving");
        return NResultOK;
    }
    NResult written = manager->writeDataToPath(data, local.get(), nullptr, 0600);
    if (written.failed()) {
        nlog(kCloudFileStorageDropboxTag, this, kNLogLevelDebug, "failed to create file at %N", local.get());
        return written;
    }
    if (isTracking()) {
        NRef<NString> relative;
        (void)ncloudpath::relativePathOfCloudPath(path, &relative);  // checked by localPathOf
        localState_->noteModified(relative.get());
        saveLocalState();
        postToLoop(&NCloudFileStorageDropbox::kick);
    }
    return written;
}

NRef<NData> NCloudFileStorageDropbox::contentsAtPath(NString* path) {
    Scope scope(this);
    // A regular file right in the folder is read with one open that refuses a link there, which is
    // what the check of the path looks for; a link, a deeper path or a file that is not there takes
    // that check.
    if (NRef<NData> direct = directContents(path)) return direct;
    NRef<NString> local = localPathOf(path);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    return local && manager ? manager->contentsAtPath(local.get()) : nullptr;
}

NRef<NArray> NCloudFileStorageDropbox::contentsOfDirectory(NString* path, NRef<NError>* error) {
    Scope scope(this);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !localFolder_) return nullptr;
    // The folder itself: an empty path or the root "/".
    const bool root =
        !path || path->length() == 0 || (path->length() == 1 && path->characterAtIndex(0) == u'/');
    NRef<NString> local = root ? localFolder_ : localPathOf(path);
    if (!local) return nullptr;
    return manager->contentsOfDirectoryAtPath(local.get(), error);
}

NResult NCloudFileStorageDropbox::removeItem(NString* path) {
    Scope scope(this);
    nlog(kCloudFileStorageDropboxTag, this, kNLogLevelDebug, "remove item at %N", path);
    NRef<NString> local = localPathOf(path);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!local || !manager) return NResultInvalidArguments;
    NResult removed = manager->removeItemAtPath(local.get());
    if (removed.isOK() && isTracking()) {
        NRef<NString> relative;
        (void)ncloudpath::relativePathOfCloudPath(path, &relative);  // checked by localPathOf
        localState_->noteDeleted(relative.get());
        saveLocalState();
        postToLoop(&NCloudFileStorageDropbox::kick);
    }
    return removed;
}

int32_t NCloudFileStorageDropbox::syncState() {
    NLockGuard guard(lock_);
    if (!syncEnabled_) return kNCloudSyncStateOff;
    if (!gatewayReady_) return kNCloudSyncStateOffline;
    return longpollActive_ ? kNCloudSyncStateUpToDate : kNCloudSyncStateSyncing;
}

void NCloudFileStorageDropbox::cancelRequests() {
    postToLoop(&NCloudFileStorageDropbox::cancelOnLoop);
}

void NCloudFileStorageDropbox::cancelOnLoop(NCloudFileStorageDropbox* storage) {
    Scope scope(storage);
    if (storage->currentMessage_) storage->currentMessage_->cancel();
    if (storage->longpollMessage_) storage->longpollMessage_->cancel();
}

// ---- what the engine holds ----

NRef<NString> NCloudFileStorageDropbox::endpointURL(int32_t endpoint) {
    NLockGuard guard(lock_);
    return endpoint >= 0 && endpoint < kEndpointCount ? endpoints_[endpoint] : nullptr;
}

NRef<NString> NCloudFileStorageDropbox::cursor() {
    NLockGuard guard(lock_);
    return cursor_;
}

bool NCloudFileStorageDropbox::isLongpollActive() {
    NLockGuard guard(lock_);
    return longpollActive_;
}

bool NCloudFileStorageDropbox::isInitialSync() {
    NLockGuard guard(lock_);
    return initialSync_;
}

bool NCloudFileStorageDropbox::hasRestartPending() {
    NLockGuard guard(lock_);
    return restartTimer_.isActive();
}

bool NCloudFileStorageDropbox::hasBackoffPending() {
    NLockGuard guard(lock_);
    return backoffTimer_.isActive();
}

bool NCloudFileStorageDropbox::isIdle() {
    NLockGuard guard(lock_);
    return syncEnabled_ && longpollActive_ && longpollMessage_ && !currentMessage_ && queue_->count() == 0 &&
           !localState_->hasPendingChanges() && !localState_->currentModification() &&
           !localState_->currentDeletion() && !restartTimer_.isActive();
}

NRef<NArray> NCloudFileStorageDropbox::pendingModifications() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(localState_->pendingModifications());
}

NRef<NArray> NCloudFileStorageDropbox::pendingDeletions() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(localState_->pendingDeletions());
}

NRef<NString> NCloudFileStorageDropbox::localFolder() {
    NLockGuard guard(lock_);
    return localFolder_;
}

// ---- the state file ----

void NCloudFileStorageDropbox::loadLocalState() {
    NLockGuard guard(lock_);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !localFolder_) return;
    NRef<NString> path = localFolder_->stringByAppendingPathComponent(kNDropboxLocalStateFileName);
    NRef<NData> data = manager->contentsAtPath(path.get());
    if (data) localState_->importState(data.get());
}

void NCloudFileStorageDropbox::saveLocalState() {
    NLockGuard guard(lock_);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !localFolder_) return;
    NRef<NString> path = localFolder_->stringByAppendingPathComponent(kNDropboxLocalStateFileName);
    NRef<NData> data = localState_->exportState();
    // Written whole or not at all: a process killed here leaves the previous state.
    NResult written = data ? manager->writeDataToPath(data.get(), path.get(), nullptr, 0600) : NResultFail;
    if (written.failed())
        nlog(kCloudFileStorageDropboxTag, this, kNLogLevelInfo,
             "failed to save the local state [%d], kept for the next save.", written.code());
}

// ---- timers and posted steps ----

void NCloudFileStorageDropbox::EngineTimer::invalidate() {
    handle.invalidate();
    if (timer) timer->invalidate();
    timer = nullptr;
}

void NCloudFileStorageDropbox::schedule(EngineTimer* timer, double seconds) {
    timer->invalidate();
    const double interval = seconds * timeScale_;
    if (runLoop_) {
        NRef<NRunLoop::TimerSelector> selector =
            NSelectorBase::selectorWithFunction(this, &NCloudFileStorageDropbox::loopTimerFired);
        timer->handle = runLoop_->scheduleTimer(selector.get(), interval, false, kCloudFileStorageDropboxTag);
        return;
    }
    NRef<NTimer::Selector> selector =
        NSelectorBase::selectorWithFunction(this, &NCloudFileStorageDropbox::mainTimerFired);
    timer->timer = NTimer::scheduledTimer(interval, selector.get(), false, nullptr);
}

void NCloudFileStorageDropbox::loopTimerFired(NCloudFileStorageDropbox* storage, NRef<NRunLoop>, int32_t id) {
    Scope scope(storage);
    // A firing that was already due when its timer was replaced names no timer of ours any more.
    auto names = [id](const EngineTimer& timer) {
        return timer.handle.isValid() && static_cast<int32_t>(timer.handle.id()) == id;
    };
    if (names(storage->restartTimer_))
        storage->restartTimerFired();
    else if (names(storage->backoffTimer_))
        storage->backoffTimerFired();
}

void NCloudFileStorageDropbox::mainTimerFired(NCloudFileStorageDropbox* storage, NRef<NTimer> timer) {
    Scope scope(storage);
    if (timer && timer == storage->restartTimer_.timer)
        storage->restartTimerFired();
    else if (timer && timer == storage->backoffTimer_.timer)
        storage->backoffTimerFired();
}

void NCloudFileStorageDropbox::postToLoop(void (*step)(NCloudFileStorageDropbox*)) {
    NRef<NVoidSelector> selector = NSelectorBase::selectorWithFunction(this, step);
    NRunLoop::performSelector(selector.get(), runLoop_.get(), false);
}

void NCloudFileStorageDropbox::kick(NCloudFileStorageDropbox* storage) {
    Scope scope(storage);
    if (storage->isTracking()) storage->sendNextMessage();
}

// ---- listener calls ----

void NCloudFileStorageDropbox::note(EventKind kind, NString* path, int32_t code) {
    events_.push_back(Event{kind, NRef<NString>(path), code});
}

void NCloudFileStorageDropbox::deliver(const Event& event) {
    switch (event.kind) {
        case EventKind::added:
            callAdded(event.path.get());
            break;
        case EventKind::changed:
            callChanged(event.path.get());
            break;
        case EventKind::removed:
            callRemoved(event.path.get());
            break;
        case EventKind::error:
            callError(-1, event.code == NResultCloudHTTPUnauthorized.code() ? NSTR("Authentication error")
                                                                            : NSTR("Unknown error"));
            break;
        case EventKind::state:
            callState();
            break;
    }
}
