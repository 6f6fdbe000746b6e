// The walk that turns a list of copied files and folders into a file-contract dictionary:
//   {"paths": [entry, ...], "native_root": the items' common folder with "/" separators}
// with one entry per file ({"size", "path", and the dates and permissions when known}), folder
// ({"is_dir": true, "path"}) and symbolic link ({"is_sym": true, "path", "dest"}); entry paths are the
// items' paths relative to the root, each beginning with "/". Folders are walked depth first, the last
// folder found on a level first, each level in the file manager's listing order.
//
// What the walk guards against:
// - symbolic links are never walked into: a link (to a folder or anything else) becomes a link
//   entry, and a folder that was walked once (the same device and inode) is not walked again, so no
//   link or mount can make the walk endless;
// - the root is the deepest folder that holds every item, so every entry path lies below it;
// - at most kQDFileContractMaxEntries entries, and every entry path must be one the receiving side
//   accepts (QDFileContractEntryPathIsAcceptable): a list beyond either fails the walk as a whole
//   rather than send a part of what the user copied.
//
// The clipboard model uses it for `fileContractDataForPaths`; the file indexer runs it on its own
// thread with a cancellation flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NDictionary;
class NMutableArray;
class NMutableDictionary;
class NString;

// The keys of a file-contract dictionary and of its entries.
constexpr char kQDFileContractKeyPaths[] = "paths";
constexpr char kQDFileContractKeyNativeRoot[] = "native_root";
constexpr char kQDFileContractKeyPath[] = "path";
constexpr char kQDFileContractKeyIsDir[] = "is_dir";
constexpr char kQDFileContractKeyIsSym[] = "is_sym";
constexpr char kQDFileContractKeyDest[] = "dest";
constexpr char kQDFileContractKeySize[] = "size";
constexpr char kQDFileContractKeyPosixPermissions[] = "kNFilePosixPermissions";

// The most entries one dictionary holds, made or received.
constexpr uint32_t kQDFileContractMaxEntries = 100000;
// The longest entry path (UTF-16 units): the receiving side's name field holds 260 with the end mark.
constexpr uint32_t kQDFileContractMaxPathLength = 259;

// One of the keys above as a string (constant, not retained).
NString* QDFileContractKey(const char* name);

// Whether an entry path is one a receiving side makes: relative to the root (one leading "/"
// allowed), 1 to 259 units, no empty name, no "." or "..", no ":" (a drive), no "\" and no zero unit.
bool QDFileContractEntryPathIsAcceptable(NString* path);
// Checks a dictionary that came from another computer before anything is made of it: "paths" an array
// of at most kQDFileContractMaxEntries dictionaries, each with an acceptable "path" and a "size" (of a
// file) that is a number of 0 or more. NResultOK, or NResultInvalidArguments with the offending path
// (or null) in `offending`.
NResult QDFileContractCheckReceived(NDictionary* dictionary, NRef<NString>* offending = nullptr);

class QDFileContractWalk {
public:
    // Logs under `logTag`; `cancelled`, when given, is read before every item and folder; a list of
    // more than `maxEntries` items is refused.
    QDFileContractWalk(const char* logTag, const std::atomic<bool>* cancelled,
                       uint32_t maxEntries = kQDFileContractMaxEntries);

    // The dictionary of the items (NString file paths, NDictionary {"path"} folders; absolute paths),
    // or null with the status: NResultFail when no entry results or the list is refused (see the file
    // comment), NResultCancelled when cancelled. `localPaths`, when given, receives the local path of
    // every entry, in the order of "paths"; `root` the root as a local path.
    NRef<NMutableDictionary> contractForItems(NArray* items, NResult* status = nullptr,
                                              NMutableArray* localPaths = nullptr,
                                              NRef<NString>* root = nullptr);

    // For tests: a function called on the walking thread before each folder is listed (null: none).
    using FolderHook = void (*)(NString* folder);
    static void setFolderHookForTesting(FolderHook hook);

private:
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }
    NResult gatherItems(NArray* proposal, NMutableArray* items);
    bool findRoot(NArray* items, NRef<NString>* root);
    NRef<NMutableDictionary> entryForItem(NString* path, uint64_t rootLength);

    const char* logTag_;
    const std::atomic<bool>* cancelled_;
    const uint32_t maxEntries_;
};
