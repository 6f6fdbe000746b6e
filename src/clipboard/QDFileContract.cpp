#include "clipboard/QDFileContract.h"

#include <string>

#include "clipboard/QDFileContractPlatform.h"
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

// Whether the canonical path lies below the canonical root.
bool liesBelow(NString* path, NString* root) {
    const char* file = path ? path->UTF8String() : nullptr;
    const char* folder = root ? root->UTF8String() : nullptr;
    if (!file || !folder) return false;
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return std::string(file).compare(0, prefix.size(), prefix) == 0;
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

// ---- QDFileContractIndex ----

QDFileContractIndex::QDFileContractIndex(NDictionary* dictionary, NData* data, NArray* localPaths,
                                         NString* canonicalRoot)
    : dictionary_(dictionary), data_(data), localPaths_(localPaths), canonicalRoot_(canonicalRoot) {}

void* QDFileContractIndex::cast(const char* token) {
    N_CAST_AS(QDFileContractIndex)
    return NObject::cast(token);
}

NRef<NString> QDFileContractIndex::localPathOfEntry(int32_t fileId) {
    if (!localPaths_ || fileId < 0 || uint64_t(fileId) >= localPaths_->count()) return nullptr;
    return NRef<NString>(ncast<NString>(localPaths_->objectAtIndexNoRetain(uint64_t(fileId))));
}

// ---- QDFileSendContract ----

NRef<QDFileSendContract> QDFileSendContract::create() {
    return nnew<QDFileSendContract>();
}

QDFileSendContract::QDFileSendContract() = default;

QDFileSendContract::~QDFileSendContract() = default;

void* QDFileSendContract::cast(const char* token) {
    N_CAST_AS(QDFileSendContract)
    return QDFileContract::cast(token);
}

void QDFileSendContract::setFileContract(NDictionary* dictionary) {
    openFiles_.clear();
    index_ = nullptr;
    dictionary_ = NRef<NDictionary>(dictionary);
    NRef<NObject> paths =
        dictionary ? dictionary->objectForKey(QDFileContractKey(kQDFileContractKeyPaths)) : nullptr;
    paths_ = NRef<NArray>(ncast<NArray>(paths.get()));
}

void QDFileSendContract::setFileIndex(QDFileContractIndex* index) {
    setFileContract(index ? index->dictionary() : nullptr);
    index_ = NRef<QDFileContractIndex>(index);
}

NResult QDFileSendContract::close() {
    openFiles_.clear();
    return NResultOK;
}

// The local file of a file entry, as the index recorded it and resolved: null for an id outside
// "paths", a folder or link entry, a contract without an index, and a file that now resolves to a
// place outside the root (a link put in its place).
NRef<NString> QDFileSendContract::localPathOfEntry(int32_t fileId) {
    if (!index_ || !paths_ || fileId < 0 || uint64_t(fileId) >= paths_->count()) return nullptr;
    NDictionary* entry = ncast<NDictionary>(paths_->objectAtIndexNoRetain(uint64_t(fileId)));
    if (!entry || entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsDir)) ||
        entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsSym)))
        return nullptr;
    NRef<NString> local = index_->localPathOfEntry(fileId);
    NRef<NString> canonical = local ? qdfcCanonicalPath(local.get()) : nullptr;
    if (!canonical || !liesBelow(canonical.get(), index_->canonicalRoot())) return nullptr;
    return canonical;
}

NRef<NFileHandle> QDFileSendContract::handleForFile(int32_t fileId) {
    auto open = openFiles_.find(fileId);
    if (open != openFiles_.end()) return open->second;
    NRef<NString> path = localPathOfEntry(fileId);
    NResult opened = NResultInvalidArguments;
    int descriptor = path ? qdfcOpenRegularFile(path.get(), &opened) : -1;
    NRef<NFileHandle> handle =
        descriptor >= 0 ? NFileHandle::fileHandleWithDescriptor(descriptor, true) : nullptr;
    if (!handle) {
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
    // A peer may ask for any length: never more than one block's worth.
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
