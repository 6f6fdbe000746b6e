// The storage's engine: enabling, the gateway session, restarts, the listing and the long-poll, the
// request queue, the transfers and their answers, and the service errors.
#include "cloud/NCloudFileStorageDropbox.h"
#include "cloud/NCloudPath.h"
#include "cloud/NDropboxLocalState.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "gateway/QDGSConnection.h"

namespace {

constexpr char kCloudFileStorageSyncTag[] = "CloudFileStg";

const char* const kEndpointNames[] = {
    "list_folder", "list_folder/continue", "list_folder/longpoll", "upload", "download",
    "delete",      "create_folder"};

// One "/" between the parts unless the text ends in one already.
NRef<NString> joined(NString* text, const char* part) {
    const bool slash = text->length() > 0 && text->characterAtIndex(text->length() - 1) == u'/';
    return NString::stringWithCFormat(slash ? "%N%s" : "%N/%s", text, part);
}

NRef<NDictionary> pathArgument(NString* relativePath) {
    return NDictionary::dictionaryWithObjectForKey(ncloudpath::cloudPathOfRelativePath(relativePath).get(),
                                                   NSTR("path"));
}

}  // namespace

// ---- enabling and the gateway session ----

NResult NCloudFileStorageDropbox::setSyncEnabled(bool enable, NString* token) {
    Scope scope(this);
    if (enable) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "enabling sync, localpath %N",
             localFolder_.get());
        // Every type listens: the state it reports depends on the session for all of them.
        if (gateway_ && !gatewayListenerRegistered_) {
            gateway_->stateObservers().addMethod(this, &NCloudFileStorageDropbox::onGatewayStateChanged);
            gatewayListenerRegistered_ = true;
        }
        gatewayReady_ = gateway_ && gateway_->connectionState() == kQDGSConnected &&
                        gateway_->loginState() == kQDGSLoggedIn;
        token_ = NRef<NString>(token);
        syncEnabled_ = true;
        start();
    } else {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "disabling sync");
        if (gatewayListenerRegistered_ && gateway_) gateway_->stateObservers().removeSelectorsForTarget(this);
        gatewayListenerRegistered_ = false;
        syncEnabled_ = false;
        stopAll();
    }
    note(EventKind::state);
    return NResultOK;
}

void NCloudFileStorageDropbox::start() {
    if (type_ == kNCloudFileStorageTypeOwnCloud) {
        setPrimaryURL();
    } else if (type_ == kNCloudFileStorageTypeDropbox) {
        restartSync();
    } else {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug,
             "a local folder has no cloud to synchronise with.");
    }
}

void NCloudFileStorageDropbox::setPrimaryURL() {
    if (!gatewayReady_ || !gateway_) return;
    NRef<NURL> url = gateway_->primaryURL();
    if (!url) return;
    // The session's address without query or fragment, joined with "storage".
    NRef<NURL> plain = NURL::URLWithComponents(url->scheme().get(), url->host().get(), url->port().get(),
                                               url->path().get(), nullptr, nullptr, nullptr);
    NRef<NString> absolute = plain ? plain->absoluteString() : nullptr;
    if (!absolute) return;
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "primary url: %N", absolute.get());
    NRef<NString> base = joined(absolute.get(), "storage");
    for (int32_t i = 0; i < kEndpointCount; ++i) endpoints_[i] = joined(base.get(), kEndpointNames[i]);
    restartSync();
}

void NCloudFileStorageDropbox::onGatewayStateChanged(NRef<QDGSConnection> session) {
    Scope scope(this);
    if (!syncEnabled_) return;
    gatewayReady_ =
        session && session->connectionState() == kQDGSConnected && session->loginState() == kQDGSLoggedIn;
    if (type_ == kNCloudFileStorageTypeOwnCloud) {
        if (gatewayReady_)
            setPrimaryURL();
        else
            stopAll();  // nothing reaches the cloud now; the next sign-in restarts
    }
    note(EventKind::state);
}

// ---- restarts ----

void NCloudFileStorageDropbox::restartSync() {
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "restarting sync");
    stopAll();
    unmatchedLocal_ = NMutableDictionary::dictionary();
    initialSync_ = true;
    cursor_ = nullptr;
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NRef<NDirectoryEnumerator> entries =
        manager && localFolder_ ? manager->enumeratorAtPath(localFolder_.get()) : nullptr;
    while (entries) {
        NRef<NString> name = ncast<NString>(entries->nextObject());
        if (!name) break;
        if (isIgnoredTopLevel(name.get())) continue;
        // Conflict copies stay on this computer, and half-written files of a killed process are no files.
        std::string bytes;
        if (name->hasSuffix(kNCloudConflictSuffix) ||
            (nposixPath(name.get(), &bytes) && nposixIsTemporaryName(bytes)))
            continue;
        NRef<NDictionary> attributes = entries->fileAttributes();
        if (attributes) unmatchedLocal_->setObjectForKey(attributes.get(), name.get());
    }
    listFolder();
}

void NCloudFileStorageDropbox::stopAll() {
    if (currentMessage_) currentMessage_->cancel();
    currentMessage_ = nullptr;
    if (longpollMessage_) longpollMessage_->cancel();
    longpollMessage_ = nullptr;
    for (uint64_t i = 0; i < queue_->count(); ++i) {
        NHTTPJSONMessage* message = ncast<NHTTPJSONMessage>(queue_->objectAtIndexNoRetain(i));
        if (message) message->cancel();
    }
    queue_->removeAllObjects();
    backoffTimer_.invalidate();
    restartTimer_.invalidate();
    localState_->putBackCurrent();
}

void NCloudFileStorageDropbox::scheduleRestart() {
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "scheduling restart sync in 5 seconds");
    stopAll();
    schedule(&restartTimer_, kNCloudRestartDelay);
}

void NCloudFileStorageDropbox::restartTimerFired() {
    restartTimer_.invalidate();
    if (!syncEnabled_) return;
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "restart timer");
    start();
}

// ---- messages and the queue ----

NRef<NHTTPJSONMessage> NCloudFileStorageDropbox::newMessage(int32_t endpoint, NDictionary* arguments,
                                                            NString* token, int32_t kind,
                                                            ReplyHandler handler) {
    NRef<NHTTPJSONMessage> message =
        NHTTPJSONMessage::messageWithService(endpoints_[endpoint].get(), arguments, token, kind);
    message->addCallback(this, handler);
    message->setTimeout(kNCloudRequestTimeout);
    message->setRunLoop(runLoop_.get());
    NRef<NString> trusted = trustedCertificatesFile_;
    if (type_ == kNCloudFileStorageTypeOwnCloud && gateway_) {
        // The own service knows the session by the gateway's cookies.
        message->setCookieManager(gateway_->cookieManager().get());
        if (!trusted) trusted = gateway_->trustedCertificatesFile();
    }
    message->setTrustedCertificatesFile(trusted.get());
    return message;
}

void NCloudFileStorageDropbox::enqueue(NHTTPJSONMessage* message) {
    if (currentMessage_) {
        queue_->addObject(message);
        return;
    }
    currentMessage_ = NRef<NHTTPJSONMessage>(message);
    message->send();
}

void NCloudFileStorageDropbox::sendQueued() {
    if (currentMessage_) return;
    if (startLocalChange() && currentMessage_) return;
    if (currentMessage_ || queue_->count() == 0) return;
    currentMessage_ = ncast<NHTTPJSONMessage>(queue_->firstObject());
    queue_->removeFirstObject();
    if (currentMessage_) currentMessage_->send();
}

bool NCloudFileStorageDropbox::startLocalChange() {
    if (currentMessage_ && currentMessage_->isLocalChange()) return false;
    for (uint64_t i = 0; i < queue_->count(); ++i) {
        NHTTPJSONMessage* message = ncast<NHTTPJSONMessage>(queue_->objectAtIndexNoRetain(i));
        if (message && message->isLocalChange()) return false;
    }
    NMutableArray* deletions = localState_->pendingDeletions();
    NMutableArray* modifications = localState_->pendingModifications();
    if (deletions->count() > 0) {
        NRef<NString> path = ncast<NString>(deletions->firstObject());
        deletions->removeFirstObject();
        localState_->setCurrentDeletion(path.get());
        deleteRemote(path.get());
        return true;
    }
    if (modifications->count() > 0) {
        NRef<NString> path = ncast<NString>(modifications->firstObject());
        modifications->removeFirstObject();
        localState_->setCurrentModification(path.get());
        uploadFile(path.get(), true);
        return true;
    }
    return false;
}

void NCloudFileStorageDropbox::sendNextMessage() {
    if (!cursor_) {
        start();
        return;
    }
    if (!currentMessage_ && queue_->count() == 0 && !localState_->hasPendingChanges()) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "no pending messages");
        initialSync_ = false;
        saveLocalState();
        longpoll();
        return;
    }
    sendQueued();
}

// ---- the listing and the long-poll ----

void NCloudFileStorageDropbox::listFolder() {
    NRef<NMutableDictionary> arguments = NMutableDictionary::dictionary();
    int32_t endpoint = kListFolder;
    if (cursor_) {
        endpoint = kListFolderContinue;
        arguments->setObjectForKey(cursor_.get(), NSTR("cursor"));
    } else {
        arguments->setObjectForKey(NSTR(""), NSTR("path"));
        arguments->setBoolForKey(true, NSTR("recursive"));
        arguments->setBoolForKey(true, NSTR("include_deleted"));
    }
    NRef<NHTTPJSONMessage> message =
        newMessage(endpoint, arguments.get(), token_.get(), kNHTTPJSONMessageCall,
                   &NCloudFileStorageDropbox::onListFolderReply);
    enqueue(message.get());
}

void NCloudFileStorageDropbox::onListFolderReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply,
                                                 int32_t serviceStatus, int32_t transportStatus) {
    Scope scope(this);
    if (message != currentMessage_) return;
    currentMessage_ = nullptr;
    if (transportStatus < 0) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "bad on list folder reply");
        scheduleRestart();
        return;
    }
    if (handleCloudError(serviceStatus)) return;
    NDictionary* page = ncast<NDictionary>(reply.get());
    NRef<NString> cursor = page ? page->stringForKey(NSTR("cursor")) : nullptr;
    // A page without a cursor cannot be followed: going on would list the folder again at once, over
    // and over.
    if (!page || !cursor) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "bad message");
        scheduleRestart();
        return;
    }
    cursor_ = cursor;
    const bool hasMore = page->boolForKey(NSTR("has_more"));
    NRef<NArray> entries = page->arrayForKey(NSTR("entries"));
    reconcile(entries.get(), !hasMore);
    if (hasMore) listFolder();
    sendNextMessage();
}

void NCloudFileStorageDropbox::longpoll() {
    // While the cloud asks for a pause, the back-off timer sends the next long-poll; a listing or a
    // transfer finishing meanwhile must not send one earlier.
    if (backoffTimer_.isActive()) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "long-poll waits for the back-off");
        return;
    }
    if (!longpollActive_) {
        longpollActive_ = true;
        note(EventKind::state);
    }
    NRef<NDictionary> arguments = NDictionary::dictionaryWithObjectForKey(cursor_.get(), NSTR("cursor"));
    NRef<NHTTPJSONMessage> message = newMessage(kLongpoll, arguments.get(), nullptr, kNHTTPJSONMessageCall,
                                                &NCloudFileStorageDropbox::onLongpollReply);
    message->setTimeout(kNCloudLongpollTimeout);
    if (longpollMessage_) longpollMessage_->cancel();
    longpollMessage_ = message;
    message->send();
}

void NCloudFileStorageDropbox::onLongpollReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply,
                                               int32_t serviceStatus, int32_t transportStatus) {
    Scope scope(this);
    if (message != longpollMessage_) return;
    longpollMessage_ = nullptr;
    if (transportStatus < 0) {
        longpollActive_ = false;
        note(EventKind::state);
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "failed to get list_folder reply");
        scheduleRestart();
        return;
    }
    if (handleCloudError(serviceStatus)) return;
    NDictionary* answer = ncast<NDictionary>(reply.get());
    if (!answer || transportStatus > 0) {
        // Without a long-poll outstanding nothing would ever tell the engine of changes again.
        longpollActive_ = false;
        note(EventKind::state);
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "bad message");
        scheduleRestart();
        return;
    }
    if (answer->boolForKey(NSTR("changes"))) {
        longpollActive_ = false;
        note(EventKind::state);
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "has changes");
        listFolder();
        return;
    }
    NRef<NNumber> backoff = answer->numberForKey(NSTR("backoff"));
    const double seconds = backoff ? backoff->doubleValue() : 0.0;
    if (seconds > 0) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "backing off %d", backoff->intValue());
        schedule(&backoffTimer_, seconds);
        return;
    }
    longpoll();
}

void NCloudFileStorageDropbox::backoffTimerFired() {
    backoffTimer_.invalidate();
    if (!syncEnabled_) return;
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "backoff timer trigger");
    longpoll();
}

// ---- transfers ----

void NCloudFileStorageDropbox::downloadFile(NString* relativePath) {
    NRef<NHTTPJSONMessage> message =
        newMessage(kDownload, pathArgument(relativePath).get(), token_.get(), kNHTTPJSONMessageDownload,
                   &NCloudFileStorageDropbox::onDownloadReply);
    enqueue(message.get());
}

void NCloudFileStorageDropbox::onDownloadReply(NRef<NHTTPJSONMessage> message, NRef<NObject> reply,
                                               int32_t serviceStatus, int32_t transportStatus) {
    Scope scope(this);
    if (message != currentMessage_) return;
    currentMessage_ = nullptr;
    if (transportStatus != 0) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "failed to download");
        scheduleRestart();
        return;
    }
    if (handleCloudError(serviceStatus)) return;
    NDictionary* result = ncast<NDictionary>(reply.get());
    NRef<NString> pathDisplay = result ? result->stringForKey(NSTR("path_display")) : nullptr;
    if (!pathDisplay) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "bad download reply");
        scheduleRestart();
        return;
    }
    NRef<NString> relative;
    NRef<NString> local;
    NResult checked = ncloudpath::relativePathOfCloudPath(pathDisplay.get(), &relative);
    if (checked.isOK()) checked = ncloudpath::localPathInFolder(localFolder_.get(), relative.get(), &local);
    if (checked.failed() || isIgnoredTopLevel(relative.get())) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelInfo, "skipping a download for the path %N [%d].",
             pathDisplay.get(), checked.code());
        sendNextMessage();
        return;
    }
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NRef<NData> bytes = message->responseData();
    // A local edit made since the listing decided on this download meets the cloud's version here.
    if (localState_->pendingModifications()->containsObject(relative.get())) {
        NRef<NData> mine = manager->contentsAtPath(local.get());
        if (mine && !mine->isEqual(bytes.get()) && !yieldLocalEdit(relative.get(), local.get())) {
            sendNextMessage();  // the local edit stays and goes up later
            return;
        }
    }
    const bool existed = manager->fileExistsAtPath(local.get());
    makeParentFolders(local.get());
    NResult written = manager->writeDataToPath(bytes.get(), local.get(), nullptr, 0600);
    if (written.failed()) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelInfo,
             "failed to write the downloaded file %N [%d], restarting.", relative.get(), written.code());
        scheduleRestart();
        return;
    }
    note(existed ? EventKind::changed : EventKind::added, relative.get());
    sendNextMessage();
}

void NCloudFileStorageDropbox::uploadFile(NString* relativePath, bool localChange) {
    NRef<NString> local = localPathOf(relativePath);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NRef<NData> data = local && manager ? manager->contentsAtPath(local.get()) : nullptr;
    if (!data) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug,
             "request upload, but file does not exist %N, ignoring", relativePath);
        return;
    }
    NRef<NMutableDictionary> arguments = NMutableDictionary::dictionary();
    arguments->setObjectForKey(ncloudpath::cloudPathOfRelativePath(relativePath).get(), NSTR("path"));
    arguments->setObjectForKey(NDictionary::dictionaryWithObjectForKey(NSTR("overwrite"), NSTR(".tag")).get(),
                               NSTR("mode"));
    arguments->setBoolForKey(true, NSTR("mute"));
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "uploading new file %N", relativePath);
    nlogObject(kCloudFileStorageSyncTag, this, kNLogLevelDebug, arguments.get());
    NRef<NHTTPJSONMessage> message =
        newMessage(kUpload, arguments.get(), token_.get(), kNHTTPJSONMessageUpload,
                   &NCloudFileStorageDropbox::onUploadReply);
    message->setBodyData(data.get());
    message->setLocalChange(localChange);
    enqueue(message.get());
}

void NCloudFileStorageDropbox::onUploadReply(NRef<NHTTPJSONMessage> message, NRef<NObject>,
                                             int32_t serviceStatus, int32_t transportStatus) {
    Scope scope(this);
    if (message != currentMessage_) return;
    currentMessage_ = nullptr;
    if (transportStatus != 0) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "failed to upload");
        scheduleRestart();
        return;
    }
    if (handleCloudError(serviceStatus)) return;
    if (message->isLocalChange()) {
        localState_->setCurrentModification(nullptr);
        saveLocalState();
    }
    sendNextMessage();
}

void NCloudFileStorageDropbox::deleteRemote(NString* relativePath) {
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "remote deleting file %N", relativePath);
    NRef<NHTTPJSONMessage> message =
        newMessage(kDelete, pathArgument(relativePath).get(), token_.get(), kNHTTPJSONMessageCall,
                   &NCloudFileStorageDropbox::onDeleteReply);
    message->setLocalChange(true);
    enqueue(message.get());
}

void NCloudFileStorageDropbox::onDeleteReply(NRef<NHTTPJSONMessage> message, NRef<NObject>,
                                             int32_t serviceStatus, int32_t transportStatus) {
    Scope scope(this);
    if (message != currentMessage_) return;
    currentMessage_ = nullptr;
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "got delete reply");
    if (transportStatus < 0) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "failed to delete");
        scheduleRestart();
        return;
    }
    if (serviceStatus == NResultCloudPathNotFound.code() && type_ == kNCloudFileStorageTypeOwnCloud) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug,
             "file was already removed from server, wtf, continuing");
    } else if (handleCloudError(serviceStatus)) {
        return;
    }
    if (message->isLocalChange()) {
        localState_->setCurrentDeletion(nullptr);
        saveLocalState();
    }
    sendNextMessage();
}

void NCloudFileStorageDropbox::createRemoteFolder(NString* relativePath) {
    NRef<NHTTPJSONMessage> message =
        newMessage(kCreateFolder, pathArgument(relativePath).get(), token_.get(), kNHTTPJSONMessageCall,
                   &NCloudFileStorageDropbox::onCreateFolderReply);
    enqueue(message.get());
}

void NCloudFileStorageDropbox::onCreateFolderReply(NRef<NHTTPJSONMessage> message, NRef<NObject>,
                                                   int32_t serviceStatus, int32_t transportStatus) {
    Scope scope(this);
    if (message != currentMessage_) return;
    currentMessage_ = nullptr;
    if (transportStatus < 0) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "failed to create folder");
        scheduleRestart();
        return;
    }
    if (handleCloudError(serviceStatus)) return;
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "folder created");
    sendNextMessage();
}

// ---- service errors ----

bool NCloudFileStorageDropbox::handleCloudError(int32_t serviceStatus) {
    if (serviceStatus == NResultCloudSessionExpired.code()) {
        nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "Session expired");
        stopAll();
        // The session signs in again; its state change restarts the storage.
        if (gateway_) gateway_->notifySessionExpired();
        return true;
    }
    if (serviceStatus >= 0 || serviceStatus == NResultCloudNotAnError.code()) return false;
    nlog(kCloudFileStorageSyncTag, this, kNLogLevelDebug, "cloud error %d", serviceStatus);
    if (type_ != kNCloudFileStorageTypeDropbox) {
        // Waiting for a trigger would leave the queue unsent and a change in flight out of every
        // list; the restart keeps both.
        scheduleRestart();
        return true;
    }
    stopAll();
    note(EventKind::error, nullptr, serviceStatus);
    return true;
}
