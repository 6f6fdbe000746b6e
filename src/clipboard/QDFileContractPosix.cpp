#include "clipboard/QDFileContractPosix.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "clipboard/QDFileContractWalk.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "foundation/time/NDate.h"
#include "platform/clipboard/NFileGroupDescriptor.h"

namespace {

constexpr char kQDFileContractPosixTag[] = "QDFileContractWin";
constexpr char kRunnerTag[] = "QDFCRunnerWin";
constexpr double kDefaultBlockWaitSeconds = 30.0;
// How often the runner's thread looks at its conditions when nothing wakes it.
constexpr double kRunnerLookSeconds = 1.0;

std::atomic<int64_t> gBlockWaitMilliseconds{int64_t(kDefaultBlockWaitSeconds * 1000)};

// Seconds since 2001-01-01 of an entry's date, or false when the entry has none.
bool referenceSecondsOf(NDictionary* entry, const char* key, double* seconds) {
    NRef<NObject> value = entry->objectForKey(QDFileContractKey(key));
    NDate* date = ncast<NDate>(value.get());
    if (!date) return false;
    *seconds = date->timeIntervalSince1970() - kNTimeIntervalBetween1970AndReferenceDate;
    return true;
}

// The descriptor of one entry of the dictionary (see NFileGroupDescriptor.h).
NFileDescriptor descriptorOfEntry(NDictionary* entry) {
    NFileDescriptor descriptor;
    if (!entry || entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsSym))) return descriptor;
    descriptor.flags = kNFileDescriptorAttributes | kNFileDescriptorFileSize | kNFileDescriptorProgressUI;
    double seconds = 0;
    if (referenceSecondsOf(entry, "kNFileManagerFileCreationDate", &seconds)) {
        descriptor.flags |= kNFileDescriptorCreationTime;
        descriptor.creationTime = nfileTimeFromReferenceSeconds(seconds);
    }
    if (referenceSecondsOf(entry, "kNFileManagerFileModificationDate", &seconds)) {
        descriptor.flags |= kNFileDescriptorWriteTime;
        descriptor.writeTime = nfileTimeFromReferenceSeconds(seconds);
    }
    bool folder = entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsDir));
    descriptor.attributes = folder ? kNFileAttributeDirectory : kNFileAttributeNormal;
    NRef<NNumber> size = entry->numberForKey(QDFileContractKey(kQDFileContractKeySize));
    int64_t bytes = size ? size->longLongValue() : 0;
    descriptor.size = bytes > 0 ? uint64_t(bytes) : 0;
    NRef<NString> path = entry->stringForKey(QDFileContractKey(kQDFileContractKeyPath));
    if (path && path->characters()) descriptor.name.assign(path->characters(), size_t(path->length()));
    return descriptor;
}

NOleGlobal* globalWithBytes(const void* bytes, size_t length) {
    auto* global = new NOleGlobal;
    const auto* begin = static_cast<const uint8_t*>(bytes);
    global->bytes.assign(begin, begin + length);
    return global;
}

// The list of formats a contract offers (IEnumFORMATETC).
class ContractFormatList : public NComObject<MEnumFormatEtc> {
public:
    explicit ContractFormatList(std::vector<NFormatEtc> records) : records_(std::move(records)) {}

    NComResult next(uint32_t count, NFormatEtc* records, uint32_t* fetched) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (index_ >= records_.size()) {
            if (fetched) *fetched = 0;
            index_ = 0;
            return kNComFalse;
        }
        if (count == 0) {
            if (fetched) *fetched = 0;
            return kNComOK;
        }
        uint32_t copied = 0;
        while (copied < count && index_ < records_.size()) records[copied++] = records_[index_++];
        if (fetched) *fetched = copied;
        return copied == count ? kNComOK : kNComFalse;
    }
    NComResult skip(uint32_t count) override {
        std::lock_guard<std::mutex> guard(lock_);
        for (uint32_t i = 0; i < count; ++i) {
            if (index_ >= records_.size()) return kNComFalse;
            ++index_;
        }
        return index_ >= records_.size() && count > 0 ? kNComFalse : kNComOK;
    }
    NComResult reset() override {
        std::lock_guard<std::mutex> guard(lock_);
        index_ = 0;
        return kNComOK;
    }
    NComResult clone(MEnumFormatEtc**) override { return kNComNotImplemented; }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MEnumFormatEtc::kIID)
            return static_cast<MEnumFormatEtc*>(this);
        return nullptr;
    }

private:
    std::mutex lock_;
    std::vector<NFormatEtc> records_;
    size_t index_ = 0;
};

NFormatEtc formatRecord(uint32_t format, int32_t index, uint32_t medium) {
    NFormatEtc record;
    record.format = format;
    record.aspect = kNOleAspectContent;
    record.index = index;
    record.medium = medium;
    return record;
}

}  // namespace

// ---- QDFileContractPosix ----

QDFileContractPosix::QDFileContractPosix()
    : cfFileContents_(nclipboardRegisterFormat(kNClipboardFormatFileContents)),
      cfFileGroupDescriptor_(nclipboardRegisterFormat(kNClipboardFormatFileGroupDescriptor)),
      cfSkip_(nclipboardRegisterFormat(kNClipboardFormatSkip)),
      cfUUIDs_(nclipboardRegisterFormat(kNClipboardFormatUUIDs)) {
    nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "QDFileContractWin::QDFileContractWin");
}

QDFileContractPosix::~QDFileContractPosix() {
    nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "QDFileContractWin::~QDFileContractWin");
    (void)close();  // always 0
}

void* QDFileContractPosix::cast(const char* token) {
    N_CAST_AS(QDFileContractPosix)
    return QDFileContract::cast(token);
}

double QDFileContractPosix::blockWaitSeconds() {
    return double(gBlockWaitMilliseconds.load()) / 1000.0;
}

void QDFileContractPosix::setBlockWaitSecondsForTesting(double seconds) {
    gBlockWaitMilliseconds.store(int64_t(seconds * 1000.0));
}

void QDFileContractPosix::setDestinationFolder(NString* folder) {
    NLockGuard guard(lock_);
    destination_ = NRef<NString>(folder);
}

NRef<NString> QDFileContractPosix::destinationFolder() {
    NLockGuard guard(lock_);
    return destination_;
}

bool QDFileContractPosix::isClosed() {
    NLockGuard guard(lock_);
    return closed_;
}

void QDFileContractPosix::setStateEvent(NConditionEvent* event) {
    NLockGuard guard(lock_);
    stateEvent_ = event;
}

void QDFileContractPosix::signalState() {
    NLockGuard guard(lock_);
    if (stateEvent_) stateEvent_->signal();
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

NRef<NData> QDFileContractPosix::readBlock(int32_t, int64_t, int64_t length) {
    int64_t bounded = std::max<int64_t>(0, std::min<int64_t>(length, kBlockLength));
    return NRef<NData>(NMutableData::dataWithLength(uint64_t(bounded)).get());
}

size_t QDFileContractPosix::streamCount() {
    NLockGuard guard(lock_);
    return streams_.size();
}

NResult QDFileContractPosix::deliverBlock(bool finish, int32_t streamId, int64_t offset, NData* data) {
    NLockGuard guard(lock_);
    auto found = streams_.find(streamId);
    if (found == streams_.end()) return NResultNotFound;
    if (finish)
        found->second->finish();
    else
        found->second->pushBlock(data, offset);
    return NResultOK;
}

NResult QDFileContractPosix::close() {
    NRef<MQDClipboardFileContractDataSource> source;
    std::map<int32_t, NRef<QDFileContractStreamPosix>> streams;
    {
        NLockGuard guard(lock_);
        if (closed_ && !dataSource_ && streams_.empty()) return NResultOK;
        nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "QDFileContractWin::close");
        closed_ = true;
        for (auto& entry : streams_) {
            entry.second->setDataSource(nullptr);
            entry.second->finish();
        }
        streams.swap(streams_);
        source = std::move(dataSource_);
        dataSource_ = nullptr;
        if (stateEvent_) stateEvent_->signal();
    }
    // The channel is told with the contract's lock left: it takes its own lock, under which it also
    // calls this contract.
    if (source) (void)source->sendFileContractClose(contractID());  // the channel may be gone already
    return NResultOK;
}

NRef<NArray> QDFileContractPosix::pathsLocked(const char* logWhenMissing) {
    NRef<NObject> list =
        dictionary_ ? dictionary_->objectForKey(QDFileContractKey(kQDFileContractKeyPaths)) : nullptr;
    if (!list) {
        nlog(kQDFileContractPosixTag, this, kNLogLevelWarn, "fileArrayObject is null: return E_ABORT");
        return nullptr;
    }
    NArray* paths = ncast<NArray>(list.get());
    if (!paths) nlog(kQDFileContractPosixTag, this, kNLogLevelWarn, "%s", logWhenMissing);
    return NRef<NArray>(paths);
}

NComResult QDFileContractPosix::descriptorListLocked(NArray* paths, std::string* bytes) {
    std::vector<NFileDescriptor> descriptors;
    descriptors.reserve(size_t(paths->count()));
    for (uint64_t i = 0; i < paths->count(); ++i)
        descriptors.push_back(descriptorOfEntry(ncast<NDictionary>(paths->objectAtIndexNoRetain(i))));
    if (!nfileGroupDescriptorBytes(descriptors, bytes)) {
        nlog(kQDFileContractPosixTag, this, kNLogLevelWarn, "an entry path does not fit a descriptor.");
        return kNComAbort;
    }
    return kNComOK;
}

void QDFileContractPosix::dropFinishedStreamsLocked() {
    for (auto entry = streams_.begin(); entry != streams_.end();) {
        if (entry->second->retainCount() == 1) {  // only the table holds it: nobody reads it any more
            entry->second->setDataSource(nullptr);
            entry->second->finish();
            entry = streams_.erase(entry);
        } else {
            ++entry;
        }
    }
}

NComResult QDFileContractPosix::getData(const NFormatEtc* format, NStgMedium* medium) {
    nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "Query GetData: %d", contractID());
    if (!format || !medium) return kNComInvalidArgument;
    *medium = NStgMedium();
    NLockGuard guard(lock_);
    if (closed_) return kNComAbort;
    dropFinishedStreamsLocked();
    if (format->format == cfUUIDs_) {
        NRef<NString> text = uuids();
        nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "Request uuids: %N", text.get());
        size_t units = text && text->characters() ? size_t(text->length()) : 0;
        medium->medium = kNOleMediumGlobal;
        medium->global = new NOleGlobal;
        medium->global->bytes.reserve(units * 2);
        for (size_t i = 0; i < units; ++i) {
            char16_t unit = text->characters()[i];
            medium->global->bytes.push_back(uint8_t(unit & 0xFF));
            medium->global->bytes.push_back(uint8_t(unit >> 8));
        }
        return kNComOK;
    }
    if (format->format == cfSkip_) {
        const uint8_t one[4] = {1, 0, 0, 0};
        medium->medium = kNOleMediumGlobal;
        medium->global = globalWithBytes(one, sizeof one);
        return kNComOK;
    }
    if (format->format == cfFileGroupDescriptor_) {
        NRef<NArray> paths = pathsLocked("fileArray is null: return E_ABORT");
        if (!paths) return kNComAbort;
        std::string bytes;
        NComResult built = descriptorListLocked(paths.get(), &bytes);
        if (ncomFailed(built)) return built;
        medium->medium = kNOleMediumGlobal;
        medium->global = globalWithBytes(bytes.data(), bytes.size());
        return kNComOK;
    }
    if (format->format == cfFileContents_) {
        NRef<NArray> paths = pathsLocked("fileArray is null: return E_ABORT");
        if (!paths) return kNComAbort;
        if (format->index < 0 || uint64_t(format->index) >= paths->count()) return kNOleInvalidFormatEtc;
        nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "Request OLE file stream: %d", format->index);
        NDictionary* entry = ncast<NDictionary>(paths->objectAtIndexNoRetain(uint64_t(format->index)));
        if (!entry || entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsDir))) {
            nlog(kQDFileContractPosixTag, this, kNLogLevelDebug,
                 "requested dir: it's fail, yes: return E_ABORT");
            return kNComAbort;
        }
        if (entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsSym)))
            return kNComAbort;  // no bytes to fetch
        NRef<NNumber> size = entry->numberForKey(QDFileContractKey(kQDFileContractKeySize));
        int64_t bytes = size ? std::max<int64_t>(0, size->longLongValue()) : 0;
        NRef<QDFileContractStreamPosix> stream = nnew<QDFileContractStreamPosix>(
            entry->stringForKey(QDFileContractKey(kQDFileContractKeyPath)).get(), format->index, bytes,
            nextStreamID_++, contractID(), dataSource_.get());
        streams_[stream->streamID()] = stream;
        medium->medium = kNOleMediumStream;
        medium->stream = stream->stream();
        medium->stream->addRef();  // the receiver's reference
        return kNComOK;
    }
    return kNOleInvalidFormatEtc;
}

NComResult QDFileContractPosix::queryGetData(const NFormatEtc* format) {
    NLockGuard guard(lock_);
    if (closed_) return kNComAbort;
    if (!format) return kNComInvalidArgument;
    uint32_t id = format->format;
    return id == cfFileContents_ || id == cfFileGroupDescriptor_ || id == cfSkip_ || id == cfUUIDs_
               ? kNComOK
               : kNComFalse;
}

NComResult QDFileContractPosix::enumFormatEtc(uint32_t /*direction*/, MEnumFormatEtc** formats) {
    nlog(kQDFileContractPosixTag, this, kNLogLevelDebug, "Query EnumFormatEtc: %d", contractID());
    NLockGuard guard(lock_);
    if (closed_) return kNComAbort;
    if (!formats) return kNComOK;
    std::vector<NFormatEtc> records = {formatRecord(cfUUIDs_, -1, kNOleMediumGlobal),
                                       formatRecord(cfSkip_, -1, kNOleMediumGlobal),
                                       formatRecord(cfFileGroupDescriptor_, -1, kNOleMediumGlobal)};
    NRef<NArray> paths = pathsLocked("fileArray is null: return E_ABORT");
    for (uint64_t i = 0; paths && i < paths->count() && i <= uint64_t(INT32_MAX); ++i) {
        NDictionary* entry = ncast<NDictionary>(paths->objectAtIndexNoRetain(i));
        if (!entry || entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsDir)) ||
            entry->boolForKey(QDFileContractKey(kQDFileContractKeyIsSym)))
            continue;
        records.push_back(formatRecord(cfFileContents_, int32_t(i), kNOleMediumStream));
    }
    *formats = new ContractFormatList(std::move(records));
    return paths ? kNComOK : kNComAbort;
}

NComResult QDFileContractPosix::Face::queryInterface(const NComGUID& iid, void** out) {
    if (!out) return kNComInvalidArgument;
    *out = nullptr;
    if (iid != MComUnknown::kIID && iid != MDataObject::kIID) return kNComNoInterface;
    *out = static_cast<MDataObject*>(this);
    addRef();
    return kNComOK;
}

uint32_t QDFileContractPosix::Face::addRef() {
    uint32_t before = owner_->retainCount();
    owner_->comCount_.fetch_add(1);
    owner_->retain();
    return before;
}

uint32_t QDFileContractPosix::Face::release() {
    uint32_t before = owner_->retainCount();
    if (owner_->comCount_.fetch_sub(1) == 1) owner_->signalState();  // the last holder let go
    owner_->release();                                               // may be the last reference
    return before;
}

// ---- QDFileContractStreamPosix ----

QDFileContractStreamPosix::QDFileContractStreamPosix(NString* path, int32_t fileID, int64_t size,
                                                     int32_t streamID, int32_t contractID,
                                                     MQDClipboardFileContractDataSource* source)
    : path_(path),
      fileID_(fileID),
      size_(size),
      streamID_(streamID),
      contractID_(contractID),
      dataSource_(source) {}

QDFileContractStreamPosix::~QDFileContractStreamPosix() = default;

void* QDFileContractStreamPosix::cast(const char* token) {
    N_CAST_AS(QDFileContractStreamPosix)
    return NObject::cast(token);
}

void QDFileContractStreamPosix::setDataSource(MQDClipboardFileContractDataSource* source) {
    NLockGuard guard(lock_);
    dataSource_ = NRef<MQDClipboardFileContractDataSource>(source);
}

void QDFileContractStreamPosix::pushBlock(NData* data, int64_t offset) {
    NLockGuard guard(lock_);
    if (finished_) return;
    auto asked = asked_.find(offset);
    if (asked == asked_.end()) return;  // not asked for, or asked for before a seek
    // Bytes beyond the length asked for are not the file's to take.
    uint64_t length = data ? std::min<uint64_t>(data->length(), uint64_t(asked->second)) : 0;
    asked_.erase(asked);
    held_[offset] = Held{NRef<NData>(data), 0, length};
    arrival_.signal();
}

void QDFileContractStreamPosix::finish() {
    NLockGuard guard(lock_);
    dropAheadLocked();
    finished_ = true;
    dataSource_ = nullptr;
    arrival_.signal();
}

bool QDFileContractStreamPosix::isFinished() {
    NLockGuard guard(lock_);
    return finished_;
}

void QDFileContractStreamPosix::dropAheadLocked() {
    held_.clear();
    asked_.clear();
    nextAsk_ = int64_t(position_);
    window_ = 1;
}

NComResult QDFileContractStreamPosix::read(void* buffer, uint32_t count, uint32_t* read) {
    NLockGuard guard(lock_);
    if (read) *read = 0;
    if (position_ >= uint64_t(size_) || finished_) return kNComFalse;
    if (count == 0) return kNComOK;
    // A read that finds its block held or on its way continues the reads before it.
    const bool continues =
        held_.find(int64_t(position_)) != held_.end() || asked_.find(int64_t(position_)) != asked_.end();
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t wanted = count;
    while (wanted > 0) {
        auto held = held_.find(int64_t(position_));
        if (held != held_.end()) {
            Held block = std::move(held->second);
            held_.erase(held);
            if (block.begin >= block.end) return kNComFalse;  // the sender's end of the file
            uint32_t copied = uint32_t(std::min<uint64_t>(wanted, block.end - block.begin));
            std::memcpy(out, block.data->bytes() + block.begin, copied);
            out += copied;
            wanted -= copied;
            position_ += copied;
            if (read) *read += copied;
            block.begin += copied;
            if (block.begin < block.end) held_[int64_t(position_)] = std::move(block);  // the rest
            continue;
        }
        if (!dataSource_) {
            finished_ = true;
            return kNComFalse;
        }
        // Nothing is on its way for the position (the first read, or a short answer left a gap): what
        // is held or asked for further on is out of line with the reads and goes.
        if (asked_.find(int64_t(position_)) == asked_.end()) {
            dropAheadLocked();
            int64_t length = std::min<int64_t>(wanted, QDFileContractPosix::kBlockLength);
            nextAsk_ = int64_t(position_) + length;
            if (!requestBlock(int64_t(position_), length)) return kNComFalse;
        }
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(QDFileContractPosix::blockWaitSeconds());
        while (!finished_ && held_.find(int64_t(position_)) == held_.end() &&
               asked_.find(int64_t(position_)) != asked_.end()) {
            double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                nlog(kQDFileContractPosixTag, this, kNLogLevelWarn,
                     "no block of file %d at %lld came: the stream ends.", fileID_, (long long)position_);
                dropAheadLocked();
                finished_ = true;
                break;
            }
            (void)arrival_.waitWithTimeout(lock_, left);  // the loop looks at the state again
        }
        if (finished_) return kNComFalse;
    }
    // The next blocks are asked for now, so that they travel while the program handles this one; a
    // program that keeps reading on gets a wider window.
    if (position_ < uint64_t(size_) && dataSource_) {
        if (continues) window_ = std::min(window_ * 2, kMaxBlocksAhead);
        fillWindowLocked(std::min<int64_t>(int64_t(count), QDFileContractPosix::kBlockLength));
    }
    return kNComOK;
}

void QDFileContractStreamPosix::fillWindowLocked(int64_t length) {
    nextAsk_ = std::max(nextAsk_, int64_t(position_));
    while (!finished_ && dataSource_ && nextAsk_ < size_ && asked_.size() + held_.size() < size_t(window_)) {
        int64_t offset = nextAsk_;
        int64_t asking = std::min(length, size_ - offset);
        nextAsk_ = offset + asking;
        if (!requestBlock(offset, asking)) return;  // a failure shows at the next read
    }
}

// Asks the other side for a block (called with the lock held, which the channel's call must not hold:
// the channel delivers blocks to this stream under its own lock). False, the stream finished, when the
// request could not be sent.
bool QDFileContractStreamPosix::requestBlock(int64_t offset, int64_t length) {
    NRef<MQDClipboardFileContractDataSource> source = dataSource_;
    asked_[offset] = length;
    lock_.unlock();
    NResult sent = source->sendFileContractBlockRequest(contractID_, streamID_, fileID_, offset, length);
    lock_.lock();
    if (sent.isOK()) return true;
    nlog(kQDFileContractPosixTag, this, kNLogLevelWarn, "block request for file %d failed [%d].", fileID_,
         sent.code());
    dropAheadLocked();
    finished_ = true;
    return false;
}

NComResult QDFileContractStreamPosix::seek(int64_t move, uint32_t origin, uint64_t* position) {
    NLockGuard guard(lock_);
    uint64_t before = position_;
    if (origin == kNStreamSeekSet)
        position_ = uint64_t(move);
    else if (origin == kNStreamSeekCurrent)
        position_ = uint64_t(int64_t(position_) + move);
    else if (origin == kNStreamSeekEnd)
        position_ = uint64_t(size_ + move);
    if (position) *position = position_;
    if (position_ != before) dropAheadLocked();
    return kNComOK;
}

NComResult QDFileContractStreamPosix::stat(NStatStg* stat) {
    if (!stat) return kNComInvalidArgument;
    *stat = NStatStg();
    stat->size = uint64_t(size_);
    return kNComOK;
}

NComResult QDFileContractStreamPosix::Face::queryInterface(const NComGUID& iid, void** out) {
    if (!out) return kNComInvalidArgument;
    *out = nullptr;
    if (iid != MComUnknown::kIID && iid != MStream::kIID) return kNComNoInterface;
    *out = static_cast<MStream*>(this);
    addRef();
    return kNComOK;
}

uint32_t QDFileContractStreamPosix::Face::addRef() {
    uint32_t before = owner_->retainCount();
    owner_->comCount_.fetch_add(1);
    owner_->retain();
    return before;
}

uint32_t QDFileContractStreamPosix::Face::release() {
    uint32_t before = owner_->retainCount();
    owner_->comCount_.fetch_sub(1);
    owner_->release();
    return before;
}

// ---- QDFileContractRunnerPosix ----

QDFileContractRunnerPosix::~QDFileContractRunnerPosix() {
    NRef<NThread> thread;
    {
        NLockGuard guard(lock_);
        thread = thread_;
        if (thread && !thread->isFinished()) {
            thread->cancel();
            signal_.signal();  // the thread's wait returns
        }
    }
    if (thread) thread->join();
}

void* QDFileContractRunnerPosix::cast(const char* token) {
    N_CAST_AS(QDFileContractRunnerPosix)
    return QDFileContractRunner::cast(token);
}

bool QDFileContractRunnerPosix::isStopped() {
    NLockGuard guard(lock_);
    return !thread_ || thread_->isFinished() || thread_->isCancelled();
}

NResult QDFileContractRunnerPosix::run(QDFileContract* contract) {
    QDFileContractPosix* receiving = ncast<QDFileContractPosix>(contract);
    if (!receiving) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (thread_) return NResultFail;  // a runner runs one contract
    result_ = NResultFail;
    started_ = false;
    contract_ = NRef<QDFileContractPosix>(receiving);
    thread_ = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(this, &QDFileContractRunnerPosix::threadBody).get(),
        "OleClipboardThread", false);
    if (!thread_) {
        contract_ = nullptr;
        return NResultFail;
    }
    thread_->start();
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kQDFileContractRunnerWaitSeconds);
    while (!started_ && !thread_->isFinished()) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            nlog(kRunnerTag, this, kNLogLevelWarn, "the clipboard thread did not answer in time.");
            break;
        }
        (void)signal_.waitWithTimeout(lock_, left);  // the loop looks at the state again
    }
    contract_ = nullptr;
    nlog(kRunnerTag, this, kNLogLevelDebug, "File contract in CB: run");
    return started_ ? result_ : NResultFail;
}

void QDFileContractRunnerPosix::threadBody(QDFileContractRunnerPosix* runner) {
    nlog(kRunnerTag, runner, kNLogLevelDebug, "starting OLE thread");
    NRef<QDFileContractPosix> contract;
    {
        NLockGuard guard(runner->lock_);
        contract = runner->contract_;
    }
    if (!contract) return;
    contract->setStateEvent(&runner->signal_);
    NRef<NOleClipboard> clipboard = NOleClipboard::create();
    NComResult placed = kNOleClipboardCannotOpen;
    if (clipboard) {
        clipboard->setFileFolderParent(contract->destinationFolder().get());
        NRef<NDictionary> dictionary = contract->fileContract();
        NRef<NObject> list =
            dictionary ? dictionary->objectForKey(QDFileContractKey(kQDFileContractKeyPaths)) : nullptr;
        NArray* paths = contract->isClosed() ? nullptr : ncast<NArray>(list.get());
        if (paths) {
            nlog(kRunnerTag, runner, kNLogLevelDebug, "OleSetClipboard");
            placed = clipboard->setClipboard(contract->dataObject());
            nlog(kRunnerTag, runner, kNLogLevelDebug, "OLE Set clipboard: %d, %s. num files: %d", placed,
                 placed == kNComOK ? "S_OK" : "FAIL", int32_t(paths->count()));
        }
    }
    NLockGuard guard(runner->lock_);
    runner->started_ = true;
    runner->result_ = placed == kNComOK ? NResultOK : NResultFail;
    runner->clipboard_ = clipboard;
    runner->signal_.signal();
    if (placed == kNComOK) {
        while (!contract->isClosed() && !NThread::isCurrentThreadCancelled() && contract->comCount() >= 1)
            (void)runner->signal_.waitWithTimeout(runner->lock_, kRunnerLookSeconds);  // looks again
        bool kicked = !contract->isClosed() && contract->comCount() < 1;
        guard.unlock();
        if (kicked) nlog(kRunnerTag, runner, kNLogLevelDebug, "File contract kicked from OLE rpc server.");
        // Off the clipboard (when it is still there) and closed: nobody can paste it any more.
        if (!kicked) clipboard->releaseClipboard(contract->dataObject());
        (void)contract->close();  // always 0; tells the other side once
        guard.relock();
    }
    contract->setStateEvent(nullptr);
    runner->signal_.signal();
}
