#include "clipboard/QDFileContractWalk.h"

#include <atomic>
#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/QDFileContractPlatform.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "platform/clipboard/NFileGroupDescriptor.h"

namespace {

std::atomic<QDFileContractWalk::FolderHook> gWalkFolderHook{nullptr};

// The file attributes an entry copies when the file manager reports them.
const char* const kCopiedDateKeys[] = {"kNFileManagerFileModificationDate", "kNFileManagerFileCreationDate"};

// The path of a proposal item: the text itself, or a folder dictionary's "path".
NRef<NString> pathOfItem(NObject* item) {
    if (NString* path = ncast<NString>(item)) return NRef<NString>(path);
    if (NDictionary* folder = ncast<NDictionary>(item))
        return folder->stringForKey(QDFileContractKey(kQDFileContractKeyPath));
    return nullptr;
}

// The names of an absolute path ("/a//b/" gives a, b); false for a path that is not absolute.
bool namesOfLocalPath(NString* path, std::vector<std::string>* names) {
    names->clear();
    const char* utf8 = path ? path->UTF8String() : nullptr;
    if (!utf8 || utf8[0] != '/') return false;
    std::string text(utf8);
    size_t start = 1;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) names->push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string joinedNames(const std::vector<std::string>& names, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += "/" + names[i];
    return path.empty() ? std::string("/") : path;
}

// The item's path relative to the root (its first rootLength characters dropped), with slashes.
NRef<NString> entryPath(NString* path, uint64_t rootLength) {
    NRef<NString> relative(path);
    if (path->length() > rootLength) relative = path->substringFromIndex(rootLength);
    return relative->stringByReplacingOccurrencesOfString(NSTR("\\"), NSTR("/"));
}

NRef<NDictionary> folderItem(NString* path) {
    return NDictionary::dictionaryWithObjectsAndKeys(
        NRef<NString>(path), QDFileContractKey(kQDFileContractKeyPath), NNumber::numberWithBool(true),
        QDFileContractKey(kQDFileContractKeyIsDir));
}

}  // namespace

NString* QDFileContractKey(const char* name) {
    return NString::constantStringNoRetain(name);
}

bool QDFileContractEntryPathIsAcceptable(NString* path) {
    if (!path) return false;
    const char16_t* units = path->characters();
    if (!units) return false;
    return nfileDescriptorNameIsAcceptable(std::u16string(units, size_t(path->length())));
}

NResult QDFileContractCheckReceived(NDictionary* dictionary, NRef<NString>* offending) {
    if (offending) *offending = nullptr;
    NRef<NObject> list =
        dictionary ? dictionary->objectForKey(QDFileContractKey(kQDFileContractKeyPaths)) : nullptr;
    NArray* paths = ncast<NArray>(list.get());
    if (!paths || paths->count() > kQDFileContractMaxEntries) return NResultInvalidArguments;
    for (uint64_t i = 0; i < paths->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(paths->objectAtIndexNoRetain(i));
        if (!entry) return NResultInvalidArguments;
        NRef<NString> path = entry->stringForKey(QDFileContractKey(kQDFileContractKeyPath));
        bool folder = entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsDir));
        bool link = entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsSym));
        NRef<NObject> size = entry->objectForKey(QDFileContractKey(kQDFileContractKeySize));
        NNumber* number = ncast<NNumber>(size.get());
        bool sizeOK = folder || link || !size || (number && number->longLongValue() >= 0);
        if (!QDFileContractEntryPathIsAcceptable(path.get()) || !sizeOK) {
            if (offending) *offending = path;
            return NResultInvalidArguments;
        }
    }
    return NResultOK;
}

void QDFileContractWalk::setFolderHookForTesting(FolderHook hook) {
    gWalkFolderHook.store(hook);
}

QDFileContractWalk::QDFileContractWalk(const char* logTag, const std::atomic<bool>* cancelled,
                                       uint32_t maxEntries)
    : logTag_(logTag), cancelled_(cancelled), maxEntries_(maxEntries) {}

NRef<NMutableDictionary> QDFileContractWalk::contractForItems(NArray* proposal, NResult* status,
                                                              NMutableArray* localPaths,
                                                              NRef<NString>* rootOut) {
    NResult ignored = NResultOK;
    NResult& result = status ? *status : ignored;
    result = NResultFail;
    if (!proposal) return nullptr;
    NRef<NMutableArray> items = NMutableArray::array();
    result = gatherItems(proposal, items.get());
    if (!result.isOK()) return nullptr;
    NRef<NString> root;
    if (!findRoot(items.get(), &root)) {
        result = NResultCancelled;
        return nullptr;
    }
    // A root of "/" leaves every path whole, so that each still begins with "/".
    uint64_t rootLength = root && root->length() > 1 ? root->length() : 0;
    NRef<NMutableArray> entries = NMutableArray::array();
    NFOREACH(NObject, item, items) {
        if (isCancelled()) {
            result = NResultCancelled;
            return nullptr;
        }
        NRef<NString> path = pathOfItem(item.get());
        NRef<NMutableDictionary> entry = path ? entryForItem(path.get(), rootLength) : nullptr;
        if (!entry) continue;
        NRef<NString> relative = entry->stringForKey(QDFileContractKey(kQDFileContractKeyPath));
        if (!QDFileContractEntryPathIsAcceptable(relative.get())) {
            nlog(logTag_, nullptr, kNLogLevelWarn, "path [%N] cannot be sent: refusing the list.",
                 path.get());
            result = NResultFail;
            return nullptr;
        }
        entries->addObject(entry.get());
        if (localPaths) localPaths->addObject(path.get());
    }
    result = NResultFail;
    if (entries->count() == 0) return nullptr;
    NRef<NMutableDictionary> contract = NMutableDictionary::dictionary();
    contract->setObjectForKey(entries.get(), QDFileContractKey(kQDFileContractKeyPaths));
    if (root)
        contract->setObjectForKey(root->stringByReplacingOccurrencesOfString(NSTR("\\"), NSTR("/")).get(),
                                  QDFileContractKey(kQDFileContractKeyNativeRoot));
    if (rootOut) *rootOut = root;
    result = NResultOK;
    return contract;
}

// The proposal's items and, depth first, the contents of its folders (see the header).
NResult QDFileContractWalk::gatherItems(NArray* proposal, NMutableArray* items) {
    NRef<NFileManager> files = NFileManager::defaultManager();
    if (!files) return NResultFail;
    std::set<std::string> seen;  // paths already listed
    std::set<std::pair<uint64_t, uint64_t>> walked;
    std::vector<NRef<NString>> stack;
    bool tooMany = false;
    auto add = [&](NString* path, bool folder) {
        const char* utf8 = path->UTF8String();
        if (!utf8 || !seen.insert(utf8).second) return false;
        if (items->count() >= maxEntries_) {
            tooMany = true;
            return false;
        }
        if (folder)
            items->addObject(folderItem(path).get());
        else
            items->addObject(path);
        return true;
    };
    // A folder not walked before is pushed for walking.
    auto walkLater = [&](NString* folder) {
        uint64_t device = 0, inode = 0;
        if (!qdfcFolderIdentity(folder, &device, &inode)) return;
        if (!walked.insert({device, inode}).second) {
            nlog(logTag_, nullptr, kNLogLevelDebug, "folder [%N] was walked already.", folder);
            return;
        }
        stack.push_back(NRef<NString>(folder));
    };
    std::vector<std::string> names;
    NFOREACH(NObject, element, proposal) {
        if (isCancelled()) return NResultCancelled;
        NRef<NString> given = pathOfItem(element.get());
        if (!given || !namesOfLocalPath(given.get(), &names)) {
            nlog(logTag_, nullptr, kNLogLevelDebug, "skipping an item without an absolute path.");
            continue;
        }
        NRef<NString> path = NString::stringWithUTF8String(joinedNames(names, names.size()).c_str());
        if (!path) continue;
        bool folder = ncast<NDictionary>(element.get()) != nullptr;
        bool link = files->isSymbolicLink(path.get());
        if (add(path.get(), folder && !link) && folder && !link) walkLater(path.get());
        if (tooMany) break;
    }
    while (!stack.empty() && !tooMany) {
        if (isCancelled()) return NResultCancelled;
        NRef<NString> folder = std::move(stack.back());
        stack.pop_back();
        if (FolderHook hook = gWalkFolderHook.load()) hook(folder.get());
        if (isCancelled()) return NResultCancelled;
        NFOREACH(NString, name, files->contentsOfDirectoryAtPath(folder.get())) {
            NRef<NString> joined = folder->stringByAppendingPathComponent(name.get());
            if (files->isSymbolicLink(joined.get())) {  // a link entry; never walked into
                (void)add(joined.get(), false);
            } else {
                bool isFolder = false;
                if (!files->fileExistsAtPath(joined.get(), &isFolder)) continue;
                if (add(joined.get(), isFolder) && isFolder) walkLater(joined.get());
            }
            if (tooMany) break;
        }
    }
    if (tooMany) {
        nlog(logTag_, nullptr, kNLogLevelWarn, "more than %d items: refusing the list.",
             int32_t(maxEntries_));
        return NResultFail;
    }
    return NResultOK;
}

// The deepest folder that holds the parent folders of all items.
bool QDFileContractWalk::findRoot(NArray* items, NRef<NString>* root) {
    std::vector<std::string> common;
    bool first = true;
    std::vector<std::string> names;
    NFOREACH(NObject, item, items) {
        if (isCancelled()) return false;
        NRef<NString> path = pathOfItem(item.get());
        if (!path || !namesOfLocalPath(path.get(), &names)) continue;
        if (!names.empty()) names.pop_back();  // the parent
        if (first) {
            common = names;
            first = false;
            continue;
        }
        size_t same = 0;
        while (same < common.size() && same < names.size() && common[same] == names[same]) ++same;
        common.resize(same);
    }
    if (!first) *root = NString::stringWithUTF8String(joinedNames(common, common.size()).c_str());
    return true;
}

NRef<NMutableDictionary> QDFileContractWalk::entryForItem(NString* path, uint64_t rootLength) {
    nlog(logTag_, nullptr, kNLogLevelDebug, "processing path [%N].", path);
    NRef<NFileManager> files = NFileManager::defaultManager();
    if (!files) return nullptr;
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(entryPath(path, rootLength).get(), QDFileContractKey(kQDFileContractKeyPath));
    // A link is a link entry whatever it points to (a folder link is never walked).
    if (files->isSymbolicLink(path)) {
        NRef<NString> destination;
        if (!files->destinationOfSymbolicLinkAtPath(path, &destination).isOK() || !destination)
            return nullptr;
        entry->setBoolForKey(true, QDFileContractKey(kQDFileContractKeyIsSym));
        entry->setObjectForKey(destination.get(), QDFileContractKey(kQDFileContractKeyDest));
        return entry;
    }
    bool isFolder = false;
    if (!files->fileExistsAtPath(path, &isFolder)) return nullptr;
    if (isFolder) {
        entry->setBoolForKey(true, QDFileContractKey(kQDFileContractKeyIsDir));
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
