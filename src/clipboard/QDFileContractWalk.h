// The walk that turns a list of copied files and folders into a file-contract dictionary:
//   {"paths": [entry, ...], "native_root": the items' common parent folder with "/" separators}
// with one entry per file ({"size", "path", and the dates and permissions when known}), folder
// ({"is_dir": true, "path"}) and symbolic link ({"is_sym": true, "path", "dest"}); entry paths are
// relative to the root. Folders are walked depth first, the last folder found on a level first.
//
// A folder reached through a symbolic link is listed, but symbolic links to folders inside it are
// not followed again, so links that point back into the walked tree cannot make the walk endless.
//
// The clipboard model uses it for `fileContractDataForPaths`; the file indexer runs it on its own
// thread with a cancellation flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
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

// One of the keys above as a string (constant, not retained).
NString* QDFileContractKey(const char* name);

class QDFileContractWalk {
public:
    // Logs under `logTag`; `cancelled`, when given, is read before every item and folder.
    QDFileContractWalk(const char* logTag, const std::atomic<bool>* cancelled);

    // The dictionary of the items (NString file paths, NDictionary {"path"} folders), or null with
    // the status: NResultFail when no entry results, NResultCancelled when cancelled.
    NRef<NMutableDictionary> contractForItems(NArray* items, NResult* status = nullptr);

private:
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }
    [[nodiscard]] bool expandFolders(NMutableArray* items);
    [[nodiscard]] bool findRoot(NArray* items, NRef<NString>* root);
    NRef<NMutableDictionary> entryForItem(NString* path, uint64_t rootLength);

    const char* logTag_;
    const std::atomic<bool>* cancelled_;
};
