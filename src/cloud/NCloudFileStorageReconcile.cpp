// The reconcile rules: what each entry of a cloud listing page does to the local folder, the initial
// upload of local items the cloud lacks, the content hash of local files and the conflict copies.
#include "cloud/NCloudContentHash.h"
#include "cloud/NCloudDropboxEntry.h"
#include "cloud/NCloudFileStorageDropbox.h"
#include "cloud/NCloudPath.h"
#include "cloud/NDropboxLocalState.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"

namespace {

constexpr char kCloudFileStorageReconcileTag[] = "CloudFileStg";

bool isDirectory(NDictionary* attributes) {
    return attributes && nisEqualObjects(attributes->stringForKey(kNFileManagerFileType).get(),
                                         kNFileManagerFileTypeDirectory);
}

NRef<NDictionary> folderPermissions() {
    return NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(0700).get(),
                                                   kNFilePosixPermissions);
}

}  // namespace

bool NCloudFileStorageDropbox::isIgnoredTopLevel(NString* relativePath) {
    if (!relativePath || relativePath->rangeOfString(NSTR("/")).location != NNotFound) return false;
    return ignoredNames_->containsObject(relativePath);
}

NRef<NString> NCloudFileStorageDropbox::localContentHash(NString* relativePath) {
    NLockGuard guard(lock_);
    NRef<NString> local = localPathOf(relativePath);
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NRef<NData> data = local && manager ? manager->contentsAtPath(local.get()) : nullptr;
    return ncloudContentHash(data ? data->bytes() : nullptr, data ? data->length() : 0, blockHasher_.get(),
                             totalHasher_.get());
}

void NCloudFileStorageDropbox::makeParentFolders(NString* localPath) {
    NRef<NString> parent = localPath->stringByDeletingLastPathComponent();
    NRef<NFileManager> manager = NFileManager::defaultManager();
    bool isFolder = false;
    if (!parent || parent->length() == 0 || (manager->fileExistsAtPath(parent.get(), &isFolder) && isFolder))
        return;
    NRef<NDictionary> attributes = folderPermissions();
    (void)manager->createDirectoryAtPath(parent.get(), true,
                                         attributes.get());  // the write reports a failure
}

bool NCloudFileStorageDropbox::keepConflictCopy(NString* relativePath, NString* localPath) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NRef<NData> mine = manager->contentsAtPath(localPath);
    if (!mine) return true;
    NRef<NString> copyPath = localPath->stringByAppendingString(kNCloudConflictSuffix);
    NResult written = manager->writeDataToPath(mine.get(), copyPath.get(), nullptr, 0600);
    if (written.failed()) {
        nlog(kCloudFileStorageReconcileTag, this, kNLogLevelWarn,
             "cannot keep the local edit of %N [%d]; it wins and goes up later.", relativePath,
             written.code());
        return false;
    }
    nlog(kCloudFileStorageReconcileTag, this, kNLogLevelInfo,
         "a cloud change met the local edit of %N not sent yet: the local copy is kept as %N%N", relativePath,
         relativePath, kNCloudConflictSuffix);
    return true;
}

bool NCloudFileStorageDropbox::yieldLocalEdit(NString* relativePath, NString* localPath) {
    if (!localState_->pendingModifications()->containsObject(relativePath)) return true;
    if (!keepConflictCopy(relativePath, localPath)) return false;
    localState_->pendingModifications()->removeObject(relativePath);
    saveLocalState();
    return true;
}

void NCloudFileStorageDropbox::reconcile(NArray* entries, bool lastPage) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    const uint64_t count = entries ? entries->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NCloudDropboxEntry> entry =
            NCloudDropboxEntry::entryWithObject(entries->objectAtIndexNoRetain(i));
        NRef<NString> pathDisplay = entry ? entry->pathDisplay() : nullptr;
        if (!pathDisplay) continue;
        NRef<NString> relative;
        NRef<NString> local;
        NResult checked = ncloudpath::relativePathOfCloudPath(pathDisplay.get(), &relative);
        if (checked.isOK())
            checked = ncloudpath::localPathInFolder(localFolder_.get(), relative.get(), &local);
        if (checked.failed()) {
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelInfo,
                 "skipping a cloud entry whose path is not taken: %N [%d].", pathDisplay.get(),
                 checked.code());
            continue;
        }
        if (isIgnoredTopLevel(relative.get()) || relative->hasSuffix(kNCloudConflictSuffix)) {
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelInfo,
                 "skipping the cloud entry %N: it names a file of this computer.", relative.get());
            continue;
        }
        NRef<NDictionary> attributes = manager->attributesOfItemAtPath(local.get());
        const bool localFolder = isDirectory(attributes.get());
        if (entry->isDeleted()) {
            if (!attributes) continue;
            if (!localFolder && !yieldLocalEdit(relative.get(), local.get())) continue;
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
                 "file or dir exists %N, but deleted in cloud, removing", relative.get());
            (void)manager->removeItemAtPath(local.get());  // the rules go on whatever the outcome
            unmatchedLocal_->removeObjectForKey(relative.get());
            note(EventKind::removed, relative.get());
        } else if (entry->isFolder()) {
            NRef<NDictionary> permissions = folderPermissions();
            if (localFolder) {
                unmatchedLocal_->removeObjectForKey(relative.get());
            } else if (attributes) {
                if (!yieldLocalEdit(relative.get(), local.get())) continue;
                nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
                     "existing file, but dir on cloud %N, removing file & creating dir", relative.get());
                (void)manager->removeItemAtPath(local.get());
                (void)manager->createDirectoryAtPath(local.get(), true, permissions.get());
                unmatchedLocal_->removeObjectForKey(relative.get());
            } else {
                nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug, "directory on cloud %N, creating",
                     relative.get());
                (void)manager->createDirectoryAtPath(local.get(), true, permissions.get());
            }
        } else if (localFolder) {
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
                 "existing dir %N, but file on cloud, removing dir & downloading file", relative.get());
            (void)manager->removeItemAtPath(local.get());
            unmatchedLocal_->removeObjectForKey(relative.get());
            downloadFile(relative.get());
        } else if (attributes) {
            NRef<NString> hash = localContentHash(relative.get());
            if (!nisEqualObjects(hash.get(), entry->contentHash().get())) {
                if (localState_->pendingModifications()->containsObject(relative.get()) &&
                    !yieldLocalEdit(relative.get(), local.get())) {
                    nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
                         "existing file %N, hash does not match, modified locally, will be sync later",
                         relative.get());
                } else {
                    nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
                         "existing file %N, hash does not match, downloading from cloud", relative.get());
                    downloadFile(relative.get());
                }
            }
            unmatchedLocal_->removeObjectForKey(relative.get());
        } else if (localState_->pendingDeletions()->containsObject(relative.get())) {
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
                 "file on %N cloud, deleted locally, ignoring, will be sync later", relative.get());
        } else {
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
                 "file on %N cloud, no local, scheduling download", relative.get());
            downloadFile(relative.get());
        }
    }
    if (!lastPage || !initialSync_) return;
    nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug,
         "initial sync, checking for new files/folders");
    NDictionaryIterator names(unmatchedLocal_.get(), true);
    while (NRef<NObject> key = names.next()) {
        NString* name = ncast<NString>(key.get());
        if (!name || !ncloudpath::isSoundRelativePath(name)) continue;
        NRef<NDictionary> attributes = unmatchedLocal_->dictionaryForKey(name);
        if (isDirectory(attributes.get())) {
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug, "creating cloud folder %N", name);
            createRemoteFolder(name);
        } else {
            nlog(kCloudFileStorageReconcileTag, this, kNLogLevelDebug, "new local %N", name);
            uploadFile(name, false);
        }
    }
}
