#include "clipboard/QDFileContract.h"

#include "clipboard/QDFileContractWalk.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"

namespace {

constexpr char kSendTag[] = "QDFileSendContract";

// An entry path that stays inside its root: no "..", no zero unit.
bool staysInsideRoot(NString* path) {
    for (uint64_t i = 0; i < path->length(); ++i)
        if (path->characterAtIndex(i) == 0) return false;
    NRef<NArray> parts = path->componentsSeparatedByString(NSTR("/"));
    NFOREACH(NString, part, parts) {
        if (part->isEqual(NSTR(".."))) return false;
    }
    return true;
}

}  // namespace

// ---- QDFileContract ----

QDFileContract::~QDFileContract() = default;

NRef<QDFileContract> QDFileContract::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->createObjectAs<QDFileContract>(kClass) : nullptr;
}

void* QDFileContract::cast(const char* token) {
    N_CAST_AS(QDFileContract)
    return NObject::cast(token);
}

void QDFileContract::setContractID(int32_t contractId) {
    contractIDWillChange(contractId);
    contractId_.store(contractId);
}

void QDFileContract::setUUIDs(NString* uuids) {
    NLockGuard guard(baseLock_);
    uuids_ = NRef<NString>(uuids);
}

NRef<NString> QDFileContract::uuids() {
    NLockGuard guard(baseLock_);
    return uuids_;
}

// ---- QDFileSendContract ----

NRef<QDFileSendContract> QDFileSendContract::create() {
    return nnew<QDFileSendContract>();
}

QDFileSendContract::QDFileSendContract() : fileManager_(NFileManager::defaultManager()) {}

QDFileSendContract::~QDFileSendContract() = default;

void* QDFileSendContract::cast(const char* token) {
    N_CAST_AS(QDFileSendContract)
    return QDFileContract::cast(token);
}

void QDFileSendContract::setFileContract(NDictionary* dictionary) {
    openFiles_.clear();
    dictionary_ = NRef<NDictionary>(dictionary);
    NRef<NObject> paths =
        dictionary ? dictionary->objectForKey(QDFileContractKey(kQDFileContractKeyPaths)) : nullptr;
    paths_ = NRef<NArray>(ncast<NArray>(paths.get()));
}

NResult QDFileSendContract::close() {
    openFiles_.clear();
    return NResultOK;
}

// The local file of a file entry: "native_root" joined with its "path". Null for an id outside
// "paths", a folder or link entry and a path that would leave the root.
NRef<NString> QDFileSendContract::localPathOfEntry(int32_t fileId) {
    if (fileId < 0 || uint64_t(fileId) >= paths_->count()) return nullptr;
    NDictionary* entry = ncast<NDictionary>(paths_->objectAtIndex(uint64_t(fileId)).get());
    if (!entry || entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsDir)) ||
        entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsSym)))
        return nullptr;
    NRef<NString> path = entry->stringForKey(QDFileContractKey(kQDFileContractKeyPath));
    if (!path || !staysInsideRoot(path.get())) return nullptr;
    NRef<NString> root = dictionary_->stringForKey(QDFileContractKey(kQDFileContractKeyNativeRoot));
    if (!root) root = NRef<NString>(NSTR(""));
    return root->stringByAppendingPathComponent(path.get());
}

NRef<NFileHandle> QDFileSendContract::handleForFile(int32_t fileId) {
    auto open = openFiles_.find(fileId);
    if (open != openFiles_.end()) return open->second;
    NRef<NString> path = localPathOfEntry(fileId);
    if (!path || !fileManager_) return nullptr;
    // Only a regular file is read (not a link, pipe or device that took its place).
    NRef<NDictionary> attributes = fileManager_->attributesOfItemAtPath(path.get());
    NRef<NString> type = attributes ? attributes->stringForKey(kNFileManagerFileType) : nullptr;
    if (!type || !type->isEqual(kNFileManagerFileTypeRegular)) {
        nlog(kSendTag, this, kNLogLevelWarn, "Filed to open file for id: %d", fileId);
        return nullptr;
    }
    NRef<NFileHandle> handle;
    if (!fileManager_->fileHandleForReadingAtPath(path.get(), &handle).isOK() || !handle) {
        nlog(kSendTag, this, kNLogLevelWarn, "Filed to open file for id: %d", fileId);
        return nullptr;
    }
    openFiles_[fileId] = handle;
    return handle;
}

NRef<NData> QDFileSendContract::readBlock(int32_t fileId, int64_t offset, int64_t length) {
    if (!paths_ || offset < 0 || length < 0) return nullptr;
    NRef<NFileHandle> handle = handleForFile(fileId);
    if (!handle) return nullptr;
    NResult seek = handle->seekToFileOffset(uint64_t(offset));
    if (!seek.isOK()) {
        nlog(kSendTag, this, kNLogLevelWarn, "Filed to seek file for id: %d", fileId);
        if (seek != NResultEOF) return nullptr;
        openFiles_.erase(fileId);
        return NData::dataWithBytes(nullptr, 0);
    }
    // A peer may ask for any length: never allocate more than one block's worth.
    int64_t wanted = length < kMaxBlockLength ? length : kMaxBlockLength;
    NRef<NMutableData> data = NMutableData::dataWithLength(uint64_t(wanted));
    uint64_t count = 0;
    NResult read = wanted == 0 ? NResultOK : handle->readData(data->mutableBytes(), uint64_t(wanted), &count);
    if (!read.isOK() && count == 0) {
        if (read != NResultEOF) return nullptr;
        openFiles_.erase(fileId);
        return NData::dataWithBytes(nullptr, 0);
    }
    data->setLength(count);
    return NRef<NData>(data.get());
}

// ---- QDFileContractRunner ----

NRef<QDFileContractRunner> QDFileContractRunner::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->createObjectAs<QDFileContractRunner>(kClass) : nullptr;
}

void* QDFileContractRunner::cast(const char* token) {
    N_CAST_AS(QDFileContractRunner)
    return NObject::cast(token);
}
