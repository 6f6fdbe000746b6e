#include "clipboard/QDFileContractPosix.h"

#include "clipboard/QDAgentUserPBHelperPosix.h"
#include "clipboard/QDFileContractPlatform.h"
#include "clipboard/QDFileContractWalk.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "platform/clipboard/NSystemClipboard.h"

namespace {

constexpr char kQDFileContractPosixTag[] = "QDFileContract";
constexpr char kRunnerTag[] = "QDFCRunner";
constexpr char kFolderPrefix[] = "clipboard-files-";
constexpr uint32_t kFolderMode = 0755;
constexpr uint32_t kFileMode = 0644;
// Of a received mode only the read and write bits stay; the owner may always read and write.
constexpr uint32_t kReceivedModeMask = 0666;
constexpr uint32_t kOwnerReadWrite = 0600;

bool isSafeName(const std::string& name, bool first) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '\0' || c == '\\') return false;
    return !(first && name.size() == 2 && name[1] == ':');  // a drive of the other computer
}

// The names of an entry path below the contract's folder (one leading slash allowed); false when any
// name is refused.
bool namesOfPath(NString* path, std::vector<std::string>* names) {
    if (!path) return false;
    for (uint64_t i = 0; i < path->length(); ++i)
        if (path->characterAtIndex(i) == 0) return false;
    const char* utf8 = path->UTF8String();
    if (!utf8) return false;
    std::string text(utf8);
    if (!text.empty() && text[0] == '/') text.erase(0, 1);
    size_t start = 0;
    while (true) {
        size_t end = text.find('/', start);
        std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!isSafeName(name, names->empty())) return false;
        names->push_back(name);
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

NRef<NString> stringOf(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string joined(const std::vector<std::string>& names, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + names[i];
    return path;
}

}  // namespace

// ---- QDFileContractPosix ----

QDFileContractPosix::QDFileContractPosix() : received_(NMutableArray::array()) {}

QDFileContractPosix::~QDFileContractPosix() = default;

void* QDFileContractPosix::cast(const char* token) {
    N_CAST_AS(QDFileContractPosix)
    return QDFileContract::cast(token);
}

void QDFileContractPosix::setDestinationFolder(NString* folder) {
    NLockGuard guard(lock_);
    destination_ = NRef<NString>(folder);
}

NRef<NString> QDFileContractPosix::folder() {
    NLockGuard guard(lock_);
    return folder_;
}

NRef<NArray> QDFileContractPosix::receivedItems() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(received_.get());
}

void QDFileContractPosix::setFileContract(NDictionary* dictionary) {
    NLockGuard guard(lock_);
    dictionary_ = NRef<NDictionary>(dictionary);
}

NRef<NDictionary> QDFileContractPosix::fileContract() {
    NLockGuard guard(lock_);
    return dictionary_;
}

void QDFileContractPosix::setDataSource(MQDClipboardFileContractDataSource* source) {
    NLockGuard guard(lock_);
    dataSource_ = NRef<MQDClipboardFileContractDataSource>(source);
}

NRef<MQDClipboardFileContractDataSource> QDFileContractPosix::dataSource() {
    NLockGuard guard(lock_);
    return dataSource_;
}

bool QDFileContractPosix::isClosed() {
    NLockGuard guard(lock_);
    return closed_;
}

NResult QDFileContractPosix::close() {
    NLockGuard guard(lock_);
    closed_ = true;
    changed_.signal();
    return NResultOK;
}

NResult QDFileContractPosix::deliverBlock(bool finish, int32_t streamId, int64_t offset, NData* data) {
    NLockGuard guard(lock_);
    if (answered_ || streamId != waitingStream_) {
        nlog(kQDFileContractPosixTag, this, kNLogLevelWarn, "block for stream %d that waits for none.",
             streamId);
        return NResultInvalidArguments;
    }
    answered_ = true;
    failed_ = finish || offset != waitingOffset_;
    block_ = NRef<NData>(data);
    changed_.signal();
    return NResultOK;
}

NResult QDFileContractPosix::makeOwnFolder(std::string* path) {
    NRef<NString> parent;
    {
        NLockGuard guard(lock_);
        parent = destination_;
    }
    if (!parent) {
        NRef<NSystemDirectories> directories = NSystemDirectories::create();
        parent = directories ? directories->temporaryDirectory() : nullptr;
    }
    NResult made = qdfcMakeUniqueFolder(parent.get(), kFolderPrefix, path);
    if (!made.isOK()) return made;
    NLockGuard guard(lock_);
    folder_ = NString::stringWithUTF8String(path->c_str());
    return NResultOK;
}

NResult QDFileContractPosix::fetch() {
    NRef<NDictionary> dictionary = fileContract();
    NRef<NObject> list =
        dictionary ? dictionary->objectForKey(QDFileContractKey(kQDFileContractKeyPaths)) : nullptr;
    NRef<NArray> paths(ncast<NArray>(list.get()));
    std::string folder;
    NResult result = paths ? makeOwnFolder(&folder) : NResultInvalidArguments;
    NResult opened = NResultOK;
    int root = result.isOK() ? qdfcOpenFolder(folder, &opened) : -1;
    if (result.isOK()) result = opened;
    if (root >= 0) {
        result = fetchEntries(root, paths.get());
        if (result.isOK())
            noteReceivedItems();
        else
            removeMade(root);
        qdfcClose(root);
    }
    nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "contract %d fetched: %d.", contractID(),
         result.code());
    NRef<MQDClipboardFileContractDataSource> source = dataSource();
    if (source) (void)source->sendFileContractClose(contractID());  // the channel may be gone
    return result;
}

NResult QDFileContractPosix::fetchEntries(int root, NArray* paths) {
    for (uint64_t i = 0; i < paths->count() && i <= uint64_t(INT32_MAX); ++i) {
        if (isClosed()) return NResultCancelled;
        NDictionary* entry = ncast<NDictionary>(paths->objectAtIndexNoRetain(i));
        if (!entry) continue;
        NResult fetched = fetchEntry(root, int32_t(i), entry);
        if (!fetched.isOK()) return fetched;
    }
    return isClosed() ? NResultCancelled : NResultOK;
}

NResult QDFileContractPosix::fetchEntry(int root, int32_t index, NDictionary* entry) {
    NRef<NString> path = entry->stringForKey(QDFileContractKey(kQDFileContractKeyPath));
    std::vector<std::string> names;
    if (!namesOfPath(path.get(), &names)) {
        nlog(kQDFileContractPosixTag, this, kNLogLevelWarn, "refusing item name [%N].", path.get());
        return NResultOK;
    }
    bool isFolder = entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsDir));
    if (entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsSym))) {
        nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "skipping symbolic link [%N].", path.get());
        return NResultOK;
    }
    NResult result = NResultOK;
    int parent = openFolders(root, names, isFolder ? names.size() : names.size() - 1, &result);
    if (parent < 0) return result;
    if (!isFolder) {
        NRef<NNumber> sizeNumber = entry->numberForKey(QDFileContractKey(kQDFileContractKeySize));
        int64_t size = sizeNumber ? sizeNumber->longLongValue() : 0;
        NRef<NNumber> permissions =
            entry->numberForKey(QDFileContractKey(kQDFileContractKeyPosixPermissions));
        uint32_t mode = permissions
                            ? (uint32_t(permissions->longLongValue()) & kReceivedModeMask) | kOwnerReadWrite
                            : kFileMode;
        int descriptor = size < 0 ? -1 : qdfcCreateFile(parent, names.back(), mode, &result);
        if (size < 0) result = NResultInvalidArguments;
        if (descriptor >= 0) {
            made_.push_back(Made{joined(names, names.size()), false});
            result = fetchFile(index, descriptor, size);
        }
    }
    if (parent != root) qdfcClose(parent);
    return result;
}

int QDFileContractPosix::openFolders(int root, const std::vector<std::string>& names, size_t count,
                                     NResult* result) {
    int current = root;
    for (size_t i = 0; i < count; ++i) {
        bool created = false;
        int next = qdfcOpenOrMakeFolder(current, names[i], kFolderMode, &created, result);
        if (current != root) qdfcClose(current);
        if (next < 0) return -1;
        if (created) made_.push_back(Made{joined(names, i + 1), true});
        current = next;
    }
    *result = NResultOK;
    return current;
}

NResult QDFileContractPosix::fetchFile(int32_t index, int descriptor, int64_t size) {
    NRef<NFileHandle> file = NFileHandle::fileHandleWithDescriptor(descriptor, true);
    int32_t stream = 0;
    {
        NLockGuard guard(lock_);
        stream = nextStreamId_++;
    }
    for (int64_t offset = 0; offset < size;) {
        int64_t length = size - offset < kBlockLength ? size - offset : kBlockLength;
        NRef<NData> block;
        NResult asked = requestBlock(index, stream, offset, length, &block);
        if (!asked.isOK()) return asked;
        if (block->length() == 0 || int64_t(block->length()) > length) {
            nlog(kQDFileContractPosixTag, this, kNLogLevelWarn,
                 "file %d: %u bytes at %lld do not fit its size %lld.", index, uint32_t(block->length()),
                 (long long)offset, (long long)size);
            return NResultFail;
        }
        NResult written = file->writeData(block->bytes(), block->length());
        if (!written.isOK()) return written;
        offset += int64_t(block->length());
    }
    return file->closeFile();
}

NResult QDFileContractPosix::requestBlock(int32_t index, int32_t stream, int64_t offset, int64_t length,
                                          NRef<NData>* block) {
    NRef<MQDClipboardFileContractDataSource> source;
    {
        NLockGuard guard(lock_);
        if (closed_ || !dataSource_) return NResultCancelled;
        source = dataSource_;
        waitingStream_ = stream;
        waitingOffset_ = offset;
        answered_ = false;
        failed_ = false;
        block_ = nullptr;
    }
    NResult sent = source->sendFileContractBlockRequest(contractID(), stream, index, offset, length);
    NLockGuard guard(lock_);
    if (sent.isOK()) {
        while (!answered_ && !closed_)
            (void)changed_.waitWithTimeout(lock_, -1.0);  // until answered or closed
    }
    waitingStream_ = -1;
    if (!sent.isOK()) return sent;
    if (closed_) return NResultCancelled;
    if (failed_) return NResultFail;
    *block = block_ ? block_ : NData::dataWithBytes(nullptr, 0);
    return NResultOK;
}

// The items of the first level: those made directly in the contract's folder.
void QDFileContractPosix::noteReceivedItems() {
    NLockGuard guard(lock_);
    for (const Made& made : made_) {
        if (made.relativePath.find('/') != std::string::npos) continue;
        received_->addObject(
            folder_->stringByAppendingPathComponent(stringOf(made.relativePath).get()).get());
    }
}

void QDFileContractPosix::removeMade(int root) {
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        NResult removed = qdfcRemove(root, made->relativePath, made->folder);
        if (!removed.isOK())
            nlog(kQDFileContractPosixTag, this, kNLogLevelWarn, "cannot remove [%s]: %d.",
                 made->relativePath.c_str(), removed.code());
    }
    made_.clear();
    NLockGuard guard(lock_);
    received_->removeAllObjects();
}

// ---- QDFileContractRunnerPosix ----

namespace {

// On the GUI thread: the fetched items become the file URLs of the system clipboard.
void placeOnSystemClipboard(NArray* items) {
    NRef<NSystemClipboard> clipboard = NSystemClipboard::create();
    NRef<NData> list = QDAgentUserPBHelperPosix::uriListOfPaths(items);
    if (!clipboard || !list) return;
    NRef<NMutableDictionary> formats = NMutableDictionary::dictionary();
    formats->setObjectForKey(list.get(), QDFileContractKey(kNSystemClipboardFormatURIList));
    NResult placed = clipboard->setFormats(formats.get());
    nlog(kRunnerTag, nullptr, kNLogLevelDebug, "File contract in CB: %d", placed.code());
}

}  // namespace

QDFileContractRunnerPosix::~QDFileContractRunnerPosix() {
    NRef<NThread> thread;
    {
        NLockGuard guard(lock_);
        thread = thread_;
        if (contract_) (void)contract_->close();  // always 0
    }
    if (thread) {
        thread->cancel();
        thread->join();
    }
}

void* QDFileContractRunnerPosix::cast(const char* token) {
    N_CAST_AS(QDFileContractRunnerPosix)
    return QDFileContractRunner::cast(token);
}

bool QDFileContractRunnerPosix::isStopped() {
    NLockGuard guard(lock_);
    return !thread_ || thread_->isFinished() || thread_->isCancelled();
}

NResult QDFileContractRunnerPosix::result() {
    NLockGuard guard(lock_);
    return result_;
}

NResult QDFileContractRunnerPosix::run(QDFileContract* contract) {
    QDFileContractPosix* receiving = ncast<QDFileContractPosix>(contract);
    if (!receiving) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (thread_) return NResultFail;
    contract_ = NRef<QDFileContractPosix>(receiving);
    thread_ = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(this, &QDFileContractRunnerPosix::threadBody).get(),
        "FileContractThread", false);
    if (!thread_) return NResultFail;
    thread_->start();
    nlog(kRunnerTag, this, kNLogLevelDebug, "File contract in CB: run");
    return NResultOK;
}

void QDFileContractRunnerPosix::threadBody(QDFileContractRunnerPosix* runner) {
    NRef<QDFileContractPosix> contract;
    {
        NLockGuard guard(runner->lock_);
        contract = runner->contract_;
    }
    NResult fetched = contract->fetch();
    NRef<NArray> items = contract->receivedItems();
    {
        NLockGuard guard(runner->lock_);
        runner->result_ = fetched;
    }
    if (fetched.isOK() && items && items->count() != 0) {
        NRunLoop::performOnMainThread(
            NSelectorBase::selectorWithFunction(items.get(), &placeOnSystemClipboard).get(), false);
    }
}
