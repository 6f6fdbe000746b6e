#include "clipboard/QDFileContractWalk.h"

#include <climits>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"

namespace {

// The file attributes an entry copies when the file manager reports them.
const char* const kCopiedDateKeys[] = {"kNFileManagerFileModificationDate", "kNFileManagerFileCreationDate"};

// The path of a proposal item: the text itself, or a folder dictionary's "path".
NRef<NString> pathOfItem(NObject* item) {
    if (NString* path = ncast<NString>(item)) return NRef<NString>(path);
    if (NDictionary* folder = ncast<NDictionary>(item))
        return folder->stringForKey(QDFileContractKey(kQDFileContractKeyPath));
    return nullptr;
}

int32_t separatorCount(NString* path) {
    int32_t count = 0;
    for (uint64_t i = 0; i < path->length(); ++i) {
        char16_t unit = path->characterAtIndex(i);
        if (unit == u'/' || unit == u'\\') ++count;
    }
    return count;
}

// The item's path relative to the root (its first rootLength characters dropped), with slashes.
NRef<NString> entryPath(NString* path, uint64_t rootLength) {
    NRef<NString> relative(path);
    if (path->length() > rootLength) relative = path->substringFromIndex(rootLength);
    return relative->stringByReplacingOccurrencesOfString(NSTR("\\"), NSTR("/"));
}

// A folder to list, and whether it was reached through a symbolic link.
struct PendingFolder {
    NRef<NString> path;
    bool throughLink;
};

}  // namespace

NString* QDFileContractKey(const char* name) {
    return NString::constantStringNoRetain(name);
}

QDFileContractWalk::QDFileContractWalk(const char* logTag, const std::atomic<bool>* cancelled)
    : logTag_(logTag), cancelled_(cancelled) {}

NRef<NMutableDictionary> QDFileContractWalk::contractForItems(NArray* proposal, NResult* status) {
    NResult ignored = NResultOK;
    NResult& result = status ? *status : ignored;
    result = NResultFail;
    if (!proposal) return nullptr;
    NRef<NMutableArray> items = proposal->mutableArrayCopy();
    NRef<NString> root;
    if (!expandFolders(items.get()) || !findRoot(items.get(), &root)) {
        result = NResultCancelled;
        return nullptr;
    }
    uint64_t rootLength = root ? root->length() : 0;
    NRef<NMutableArray> entries = NMutableArray::array();
    NFOREACH(NObject, item, items) {
        if (isCancelled()) {
            result = NResultCancelled;
            return nullptr;
        }
        NRef<NString> path = pathOfItem(item.get());
        NRef<NMutableDictionary> entry = path ? entryForItem(path.get(), rootLength) : nullptr;
        if (entry) entries->addObject(entry.get());
    }
    if (entries->count() == 0) return nullptr;
    NRef<NMutableDictionary> contract = NMutableDictionary::dictionary();
    contract->setObjectForKey(entries.get(), QDFileContractKey(kQDFileContractKeyPaths));
    if (root)
        contract->setObjectForKey(root->stringByReplacingOccurrencesOfString(NSTR("\\"), NSTR("/")).get(),
                                  QDFileContractKey(kQDFileContractKeyNativeRoot));
    result = NResultOK;
    return contract;
}

bool QDFileContractWalk::expandFolders(NMutableArray* items) {
    NRef<NFileManager> files = NFileManager::defaultManager();
    if (!files) return true;
    std::vector<PendingFolder> stack;
    NFOREACH(NObject, item, NArray::arrayWithArray(items)) {
        if (isCancelled()) return false;
        NDictionary* folder = ncast<NDictionary>(item.get());
        NRef<NString> path = folder ? pathOfItem(folder) : nullptr;
        if (path) stack.push_back(PendingFolder{path, files->isSymbolicLink(path.get())});
    }
    while (!stack.empty()) {
        if (isCancelled()) return false;
        PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        NFOREACH(NString, name, files->contentsOfDirectoryAtPath(folder.path.get())) {
            NRef<NString> joined = folder.path->stringByAppendingPathComponent(name.get());
            bool isFolder = false;
            if (!files->fileExistsAtPath(joined.get(), &isFolder)) continue;
            if (!isFolder) {
                items->addObject(joined.get());
                continue;
            }
            bool isLink = files->isSymbolicLink(joined.get());
            if (!(isLink && folder.throughLink))
                stack.push_back(PendingFolder{joined, folder.throughLink || isLink});
            items->addObject(NDictionary::dictionaryWithObjectsAndKeys(
                                 joined, QDFileContractKey(kQDFileContractKeyPath),
                                 NNumber::numberWithBool(true), QDFileContractKey(kQDFileContractKeyIsDir))
                                 .get());
        }
    }
    return true;
}

bool QDFileContractWalk::findRoot(NArray* items, NRef<NString>* root) {
    int32_t smallestDepth = INT32_MAX;
    NFOREACH(NObject, item, items) {
        if (isCancelled()) return false;
        NRef<NString> path = pathOfItem(item.get());
        if (!path) continue;
        NRef<NString> parent = path->stringByDeletingLastPathComponent();
        int32_t depth = separatorCount(parent.get());
        if (depth < smallestDepth) {
            smallestDepth = depth;
            *root = parent;
        }
    }
    return true;
}

NRef<NMutableDictionary> QDFileContractWalk::entryForItem(NString* path, uint64_t rootLength) {
    nlog(logTag_, nullptr, kNLogLevelDebug, "processing path [%N].", path);
    NRef<NFileManager> files = NFileManager::defaultManager();
    bool isFolder = false;
    if (!files || !files->fileExistsAtPath(path, &isFolder)) return nullptr;
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(entryPath(path, rootLength).get(), QDFileContractKey(kQDFileContractKeyPath));
    if (isFolder) {
        entry->setBoolForKey(true, QDFileContractKey(kQDFileContractKeyIsDir));
        return entry;
    }
    if (files->isSymbolicLink(path)) {
        NRef<NString> destination;
        if (!files->destinationOfSymbolicLinkAtPath(path, &destination).isOK() || !destination)
            return nullptr;
        entry->setBoolForKey(true, QDFileContractKey(kQDFileContractKeyIsSym));
        entry->setObjectForKey(destination.get(), QDFileContractKey(kQDFileContractKeyDest));
        return entry;
    }
    // Opening a pipe or a device could wait for ever: only regular files are read.
    NRef<NDictionary> attributes = files->attributesOfItemAtPath(path);
    NRef<NString> type = attributes ? attributes->stringForKey(kNFileManagerFileType) : nullptr;
    if (type && !type->isEqual(kNFileManagerFileTypeRegular)) {
        nlog(logTag_, nullptr, kNLogLevelDebug, "skipping special file [%N].", path);
        return nullptr;
    }
    NRef<NFileHandle> handle;
    if (!files->fileHandleForReadingAtPath(path, &handle).isOK() || !handle) {
        nlog(logTag_, nullptr, kNLogLevelWarn, "Failed to open file path: %N", path);
        return nullptr;
    }
    int64_t size = handle->seekToEndOfFile();
    (void)handle->closeFile();  // read-only: nothing to lose when closing fails
    entry->setObjectForKey(NNumber::numberWithLongLong(size < 0 ? 0 : size).get(),
                           QDFileContractKey(kQDFileContractKeySize));
    for (const char* name : kCopiedDateKeys) {
        NRef<NObject> date = attributes ? attributes->objectForKey(QDFileContractKey(name)) : nullptr;
        if (date) entry->setObjectForKey(date.get(), QDFileContractKey(name));
    }
    NRef<NNumber> permissions =
        attributes ? attributes->numberForKey(QDFileContractKey(kQDFileContractKeyPosixPermissions))
                   : nullptr;
    if (permissions)
        entry->setObjectForKey(permissions.get(), QDFileContractKey(kQDFileContractKeyPosixPermissions));
    return entry;
}
