#include "QDPTestFileChannel.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/containers/NNumber.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NFileManager.h"
#include "foundation/time/NDate.h"

namespace {

constexpr int64_t kWireOK = 0;
constexpr int64_t kWireFail = -1;
constexpr int64_t kWireEOF = -2;
constexpr int64_t kWireExists = -8;
constexpr int64_t kWireNoSuchFile = -9;
constexpr int64_t kWireCancelled = -14;  // the wire value of a cancel (the result -3)
constexpr uint32_t kBadHandle = 0;

int64_t wireForErrno(int error) {
    if (error == EEXIST) return kWireExists;
    if (error == ENOENT) return kWireNoSuchFile;
    return kWireFail;
}

NRef<NString> text(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

std::string utf8(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string();
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

NRef<NDictionary> attributesOf(const struct stat& info) {
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    attributes->setObjectForKey(NNumber::numberWithUnsignedInt(info.st_mode & 07777).get(),
                                kNFilePosixPermissions);
    attributes->setObjectForKey(NDate::dateWithTimeIntervalSince1970(double(info.st_mtim.tv_sec)).get(),
                                kNFileManagerFileModificationDate);
    return NRef<NDictionary>(attributes.get());
}

// Removes a tree without following its links: what a deletion of a folder does on a computer's side.
int removeTreeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path) == 0 ? 0 : errno;
}

int removeTree(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return unlink(path.c_str()) == 0 ? 0 : errno;
    return nftw(path.c_str(), &removeTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

uint8_t typeCode(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return 1;
    if (S_ISREG(info.st_mode)) return 2;
    if (S_ISLNK(info.st_mode)) return 3;
    return 0;
}

}  // namespace

QDPTestFileChannel::QDPTestFileChannel(std::string root) : root_(std::move(root)) {}

void QDPTestFileChannel::channelOpened(int64_t channel, const std::string& name, const void* connection) {
    if (name != "FILE") return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (holder_ != connection) {  // a new connection's bytes start afresh
        buffered_.clear();
        bufferedStart_ = 0;
    }
    channel_ = channel;
    holder_ = connection;
    open_ = true;
}

void QDPTestFileChannel::connectionEnded(const void* connection) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (connection != holder_) return;
    // As a computer's side: what was being written is dropped, what was being sent stops.
    discardIncoming();
    incoming_.failed = true;
    stopReceive();
    holder_ = nullptr;
    channel_ = -1;
    buffered_.clear();
    bufferedStart_ = 0;
}

bool QDPTestFileChannel::onDisk(NString* path, std::string* out) {
    std::string wire = utf8(path);
    if (wire.empty() || wire[0] != '/') return false;
    size_t start = 0;
    while (start < wire.size()) {
        size_t end = wire.find('/', start);
        if (end == std::string::npos) end = wire.size();
        if (wire.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    *out = root_ + (wire == "/" ? "" : wire);
    return true;
}

void QDPTestFileChannel::frame(const NWriteByteBuffer* message, QDPTestBytes* out) {
    NWriteByteBuffer* buffer = const_cast<NWriteByteBuffer*>(message);
    uint8_t prefix[kNVarintMaxLength];
    uint32_t used = nvarintEncode(int64_t(buffer->length()), prefix);
    out->insert(out->end(), prefix, prefix + used);
    out->insert(out->end(), buffer->bytes(), buffer->bytes() + buffer->length());
}

void QDPTestFileChannel::append(QDPFileMessage* message, QDPTestBytes* out) {
    NRef<NWriteByteBuffer> buffer = nnew<NWriteByteBuffer>();
    if (qdpEncodeFileMessage(message, buffer.get()) == NResultOK) frame(buffer.get(), out);
}

void QDPTestFileChannel::appendStatus(int64_t id, int64_t status, QDPTestBytes* out,
                                      const std::string& reason) {
    QDPFileMessageStatus message;
    message.jobId = id;
    message.status = status;
    if (!reason.empty()) message.secondText = text(reason);
    append(&message, out);
}

void QDPTestFileChannel::channelData(int64_t channel, const uint8_t* bytes, uint64_t length,
                                     QDPTestBytes* reply, const void* connection) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (channel != channel_ || connection != holder_) return;
    QDPTestBytes& buffered = buffered_;
    // The bytes handled leave the front once they are most of the buffer, so that handling a
    // message costs no move of the bytes behind it.
    if (bufferedStart_ > 0 && bufferedStart_ >= buffered.size() / 2) {
        buffered.erase(buffered.begin(), buffered.begin() + int64_t(bufferedStart_));
        bufferedStart_ = 0;
    }
    buffered.insert(buffered.end(), bytes, bytes + length);
    NByteReader reader{buffered.data() + bufferedStart_, buffered.size() - bufferedStart_, 0};
    for (;;) {
        uint64_t start = reader.position;
        int64_t size = 0;
        if (reader.readVarint(&size) != NResultOK || reader.remaining() < uint64_t(size)) {
            reader.position = start;
            break;
        }
        handle(reader.bytes + reader.position, uint64_t(size), reply);
        reader.position += uint64_t(size);
    }
    bufferedStart_ += reader.position;
    if (bufferedStart_ == buffered.size()) {
        buffered.clear();
        bufferedStart_ = 0;
    }
    if (sendHold_ == 0 || bytesTaken_ < sendHold_) return;
    sendHeld_ = true;
    released_.wait(guard, [this] { return sendHold_ == 0; });
    sendHeld_ = false;
}

void QDPTestFileChannel::handle(const uint8_t* bytes, uint64_t length, QDPTestBytes* reply) {
    uint8_t type = 0;
    NRef<QDPFileMessage> message;
    if (qdpDecodeFileMessage(bytes, length, &type, &message) != NResultOK) return;
    if (type == kQDPFileHello) {
        QDPFileMessageServerCaps caps;
        caps.version = 1;
        caps.capabilities = {1, 2};
        caps.value = kSeparator;
        return append(&caps, reply);
    }
    if (type == kQDPFileStatus) {
        const int64_t status = ncast<QDPFileMessageStatus>(message.get())->status;
        statuses_[message->jobId] = status;
        if (message->jobId == receiveId_) stopReceive();  // the client ended or acknowledged it
        // The sender of a send session gave up (a failure, or its cancel): its partial file goes.
        if (message->jobId == incoming_.id && status != kWireOK && !incoming_.failed) {
            discardIncoming();
            incoming_.failed = true;
        }
        return;
    }
    handleRequest(type, message.get(), reply);
}

void QDPTestFileChannel::handleRequest(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply) {
    switch (type) {
        case kQDPFileOpen:
        case kQDPFileRead:
        case kQDPFileWrite:
        case kQDPFileClose:
            return handleFiles(type, message, reply);
        case kQDPFileOpenDir:
        case kQDPFileReadDir:
        case kQDPFileCloseDir:
        case kQDPFileCreateDir:
        case kQDPFileDelete:
        case kQDPFileMove:
        case kQDPFilePathStats:
        case kQDPFileShares:
        case kQDPFileGetIcon:
            return handleFolders(type, message, reply);
        case kQDPFileSessionReceiveStart:
            return startReceive(message->jobId, ncast<QDPFileMessageReceiveStart>(message)->paths.get());
        case kQDPFileSessionCancel:
            ++sessionCancels_;
            if (message->jobId == receiveId_) {
                stopReceive();
                appendStatus(message->jobId, kWireCancelled, reply);
            } else if (message->jobId == incoming_.id && !incoming_.failed) {
                discardIncoming();
                incoming_.failed = true;
                sendCancelled_[message->jobId] = true;
                appendStatus(message->jobId, kWireCancelled, reply);
            }
            return;
        default:
            return handleIncoming(type, message, reply);
    }
}

void QDPTestFileChannel::handleFiles(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply) {
    if (type == kQDPFileOpen) {
        auto* open = ncast<QDPFileMessageOpen>(message);
        QDPFileMessageOpenReply answer;
        answer.jobId = message->jobId;
        std::string path;
        int fd = onDisk(open->path.get(), &path)
                     ? ::open(path.c_str(),
                              open->accessMode == kQDPFileAccessWrite ? O_RDWR | O_CREAT : O_RDONLY, 0644)
                     : -1;
        answer.status = int32_t(fd < 0 ? wireForErrno(errno) : kWireOK);
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0) answer.fileSize = uint64_t(info.st_size);
        answer.handle = fd < 0 ? kBadHandle : nextHandle_++;
        if (fd >= 0) files_[answer.handle] = fd;
        return append(&answer, reply);
    }
    if (type == kQDPFileRead) {
        auto* read = ncast<QDPFileMessageRead>(message);
        QDPFileMessageReadReply answer;
        answer.jobId = message->jobId;
        auto found = files_.find(read->handle);
        std::vector<uint8_t> data(std::min<uint64_t>(read->length, 1 << 24));
        ssize_t got =
            found == files_.end() ? -1 : pread(found->second, data.data(), data.size(), off_t(read->offset));
        answer.status = int32_t(got < 0 ? kWireFail : got == 0 && !data.empty() ? kWireEOF : kWireOK);
        answer.data = NData::dataWithBytes(data.data(), got > 0 ? uint64_t(got) : 0);
        return append(&answer, reply);
    }
    if (type == kQDPFileWrite) {
        auto* write = ncast<QDPFileMessageWrite>(message);
        QDPFileMessageWriteReply answer;
        answer.jobId = message->jobId;
        auto found = files_.find(write->handle);
        NData* data = write->data.get();
        ssize_t put = found == files_.end() || !data
                          ? -1
                          : pwrite(found->second, data->bytes(), data->length(), off_t(write->offset));
        answer.status = int32_t(put < 0 ? kWireFail : kWireOK);
        answer.bytesWritten = put > 0 ? uint64_t(put) : 0;
        return append(&answer, reply);
    }
    auto* close = ncast<QDPFileMessageHandle>(message);
    auto found = files_.find(close->handle);
    bool known = found != files_.end();
    if (known) {
        ::close(found->second);
        files_.erase(found);
    }
    appendStatus(message->jobId, known ? kWireOK : kWireFail, reply);
}

namespace {

std::vector<std::string> namesIn(const std::string& folder, bool* ok) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    *ok = dir != nullptr;
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// [varint length][33][varint job][u32 status][u32 count][entries]: the client never encodes listings.
NRef<NWriteByteBuffer> listingMessage(int64_t id, int32_t status, const std::string& folder,
                                      const std::vector<std::string>& names) {
    NRef<NWriteByteBuffer> message = nnew<NWriteByteBuffer>();
    uint8_t type = kQDPFileDirEntries;
    (void)message->writeBytes(&type, 1);
    (void)message->writeVarint(id);
    (void)qdpWriteFixedUInt32(message.get(), uint32_t(status));
    if (names.empty()) return message;
    (void)qdpWriteFixedUInt32(message.get(), uint32_t(names.size()));
    for (const std::string& name : names) {
        struct stat info {};
        (void)lstat((folder + "/" + name).c_str(), &info);
        NRef<QDPFileDirEntry> entry = nnew<QDPFileDirEntry>();
        entry->type = typeCode(info);
        entry->name = text(name);
        entry->size = S_ISREG(info.st_mode) ? int64_t(info.st_size) : -1;
        entry->hidden = name[0] == '.';
        entry->modificationDate = NDate::dateWithTimeIntervalSince1970(double(info.st_mtim.tv_sec));
        (void)entry->encodeRecord(message.get());
    }
    return message;
}

}  // namespace

void QDPTestFileChannel::handleFolders(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply) {
    int64_t id = message->jobId;
    std::string path;
    if (type == kQDPFileOpenDir) {
        bool ok = onDisk(ncast<QDPFileMessagePath>(message)->path.get(), &path);
        std::vector<std::string> names = ok ? namesIn(path, &ok) : std::vector<std::string>();
        NRef<NWriteByteBuffer> answer = nnew<NWriteByteBuffer>();
        uint8_t code = kQDPFileOpenDirReply;
        (void)answer->writeBytes(&code, 1);
        (void)answer->writeVarint(id);
        (void)qdpWriteFixedUInt32(answer.get(), uint32_t(ok ? kWireOK : kWireNoSuchFile));
        (void)qdpWriteFixedUInt32(answer.get(), ok ? nextHandle_ : kBadHandle);
        if (ok) {
            names.insert(names.begin(), path);  // the folder first, then the names not yet listed
            listings_[nextHandle_++] = names;
        }
        return frame(answer.get(), reply);
    }
    if (type == kQDPFileReadDir) {
        auto* read = ncast<QDPFileMessageReadDir>(message);
        auto found = listings_.find(read->handle);
        if (found == listings_.end()) return appendStatus(id, kWireFail, reply);
        std::vector<std::string>& left = found->second;
        uint64_t count = std::min<uint64_t>(read->count, left.size() - 1);
        std::vector<std::string> batch(left.begin() + 1, left.begin() + 1 + int64_t(count));
        left.erase(left.begin() + 1, left.begin() + 1 + int64_t(count));
        return frame(listingMessage(id, int32_t(batch.empty() ? kWireEOF : kWireOK), left[0], batch).get(),
                     reply);
    }
    if (type == kQDPFileCloseDir) {
        bool known = listings_.erase(ncast<QDPFileMessageHandle>(message)->handle) > 0;
        return appendStatus(id, known ? kWireOK : kWireFail, reply);
    }
    if (type == kQDPFileCreateDir) {
        bool ok = onDisk(ncast<QDPFileMessageCreateDir>(message)->path.get(), &path);
        return appendStatus(id,
                            !ok                              ? kWireFail
                            : mkdir(path.c_str(), 0755) == 0 ? kWireOK
                                                             : wireForErrno(errno),
                            reply);
    }
    if (type == kQDPFileDelete) {
        bool ok = onDisk(ncast<QDPFileMessagePath>(message)->path.get(), &path) && path != root_;
        int done = ok ? removeTree(path) : EINVAL;
        return appendStatus(id, done == 0 ? kWireOK : wireForErrno(done), reply,
                            done == 0 ? std::string() : std::string(strerror(done)));
    }
    if (type == kQDPFileMove) {
        auto* move = ncast<QDPFileMessageMove>(message);
        std::string to;
        bool ok = onDisk(move->source.get(), &path) && onDisk(move->destination.get(), &to);
        return appendStatus(id, ok && rename(path.c_str(), to.c_str()) == 0 ? kWireOK : kWireFail, reply);
    }
    if (type == kQDPFilePathStats) {
        QDPFileMessageStatistics stats(kQDPFilePathStatsReply);
        stats.jobId = id;
        std::deque<Step> ignored;
        if (!onDisk(ncast<QDPFileMessagePath>(message)->path.get(), &path))
            return appendStatus(id, kWireFail, reply);
        planItem(path, &ignored, &stats.statistics);
        append(&stats, reply);  // a progress reply, then the final one
        stats.final = 1;
        return append(&stats, reply);
    }
    if (type == kQDPFileShares) {
        QDPFileMessageSharesReply shares;
        shares.jobId = id;
        NRef<QDPFileClientShare> share = nnew<QDPFileClientShare>();
        share->name = text("Test root");
        share->path = text("/");
        share->nativePath = text(root_);
        share->flags = kQDPFileShareReadable | kQDPFileShareWritable;
        shares.shares = NArray::arrayWithObject(share.get());
        return append(&shares, reply);
    }
    QDPFileMessageIcon icon;  // kQDPFileGetIcon
    icon.jobId = id;
    icon.flags = kQDPFileIconHasId;
    icon.iconId = 7;
    append(&icon, reply);
}

// ---- sessions ----

void QDPTestFileChannel::planItem(const std::string& path, std::deque<Step>* steps,
                                  QDPFileStatistics* stats) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return;
    std::string name = path.substr(path.rfind('/') + 1);
    if (S_ISLNK(info.st_mode)) {
        ++stats->symbolicLinks;
        steps->push_back({kQDPFileSessionCreateItem, path, name, kQDPFileItemLink, 0});
    } else if (S_ISDIR(info.st_mode)) {
        steps->push_back({kQDPFileSessionCreateItem, path, name, kQDPFileItemFolder, 0});
        bool ok = false;
        for (const std::string& child : namesIn(path, &ok)) planItem(path + "/" + child, steps, stats);
        ++stats->folders;
        steps->push_back({kQDPFileSessionLevelUp, path, name, 0, 0});
    } else if (S_ISREG(info.st_mode)) {
        ++stats->files;
        stats->totalBytes += uint64_t(info.st_size);
        steps->push_back({kQDPFileSessionCreateItem, path, name, kQDPFileItemFile, uint64_t(info.st_size)});
    }
}

void QDPTestFileChannel::stopReceive() {
    steps_.clear();
    script_.clear();
    if (dataFd_ >= 0) ::close(dataFd_);
    dataFd_ = -1;
    dataLeft_ = 0;
    receiveId_ = -1;
}

void QDPTestFileChannel::startReceive(int64_t id, NArray* paths) {
    std::vector<NRef<QDPFileMessage>> script = std::move(script_);
    stopReceive();  // nothing of an earlier session follows
    script_ = std::move(script);
    receiveId_ = id;
    receiveSent_ = 0;
    cancelRequested_ = false;
    if (!script_.empty()) return;
    QDPFileStatistics stats;
    std::deque<Step> items;
    for (uint64_t i = 0; paths && i < paths->count(); ++i) {
        std::string path;
        if (onDisk(ncast<NString>(paths->objectAtIndexNoRetain(i)), &path)) planItem(path, &items, &stats);
    }
    Step totals{kQDPFileSessionStatistics, "", "", 0, 0};
    totals.size = stats.files;
    steps_.push_back(totals);
    steps_.insert(steps_.end(), items.begin(), items.end());
    steps_.push_back({kQDPFileSessionFinish, "", "", 0, 0});
    statsPlanned_ = stats;
}

namespace {

NRef<QDPFileMessage> itemMessage(const std::string& path, const std::string& name, uint8_t kind,
                                 uint64_t size) {
    NRef<QDPFileMessageCreateItem> item = nnew<QDPFileMessageCreateItem>();
    struct stat info {};
    (void)lstat(path.c_str(), &info);
    item->kind = kind;
    item->name = text(name);
    item->size = size;
    item->attributes = attributesOf(info);
    if (kind == kQDPFileItemLink) {
        char target[4096];
        ssize_t got = readlink(path.c_str(), target, sizeof target);
        item->linkTarget = text(std::string(target, got > 0 ? size_t(got) : 0));
    }
    return NRef<QDPFileMessage>(item.get());
}

}  // namespace

bool QDPTestFileChannel::nextStep(QDPTestBytes* out) {
    if (receiveId_ < 0 || (holdAfter_ && receiveSent_ >= holdAfter_)) return false;
    if (cancelRequested_) {
        cancelRequested_ = false;
        steps_.clear();
        script_.clear();
        // Nothing of the session follows its cancel: the rest of the file in progress stays unsent.
        if (dataFd_ >= 0) ::close(dataFd_);
        dataFd_ = -1;
        dataLeft_ = 0;
        QDPFileMessageEmpty cancel(kQDPFileSessionCancel);
        cancel.jobId = receiveId_;
        append(&cancel, out);
        return true;
    }
    ++receiveSent_;
    if (!script_.empty()) {
        NRef<QDPFileMessage> message = script_.front();
        script_.erase(script_.begin());
        message->jobId = receiveId_;
        append(message.get(), out);
        return true;
    }
    if (dataFd_ >= 0) {
        // [varint length][type][varint session][varint data length][data], the data read from the
        // file into the block buffer and copied once into the output.
        block_.resize(kBlockSize);
        ssize_t got = read(dataFd_, block_.data(), std::min<uint64_t>(kBlockSize, dataLeft_));
        uint64_t length = got > 0 ? uint64_t(got) : 0;
        uint8_t head[1 + 2 * kNVarintMaxLength];
        head[0] = kQDPFileSessionFileData;
        uint32_t used = 1 + nvarintEncode(receiveId_, head + 1);
        used += nvarintEncode(int64_t(length), head + used);
        uint8_t prefix[kNVarintMaxLength];
        uint32_t prefixLength = nvarintEncode(int64_t(used + length), prefix);
        out->reserve(out->size() + prefixLength + used + length);
        out->insert(out->end(), prefix, prefix + prefixLength);
        out->insert(out->end(), head, head + used);
        out->insert(out->end(), block_.data(), block_.data() + length);
        dataLeft_ -= got > 0 ? uint64_t(got) : dataLeft_;
        if (dataLeft_ == 0) {
            ::close(dataFd_);
            dataFd_ = -1;
        }
        return true;
    }
    if (steps_.empty()) return false;
    Step step = steps_.front();
    steps_.pop_front();
    if (step.type == kQDPFileSessionStatistics) {
        QDPFileMessageStatistics stats(kQDPFileSessionStatistics);
        stats.jobId = receiveId_;
        stats.statistics = statsPlanned_;
        append(&stats, out);
    } else if (step.type == kQDPFileSessionCreateItem) {
        NRef<QDPFileMessage> item = itemMessage(step.path, step.name, step.kind, step.size);
        item->jobId = receiveId_;
        append(item.get(), out);
        if (step.kind == kQDPFileItemFile && step.size > 0) {
            dataFd_ = ::open(step.path.c_str(), O_RDONLY);
            dataLeft_ = step.size;
        }
    } else {
        QDPFileMessageEmpty empty(step.type);  // LevelUp or Finish
        empty.jobId = receiveId_;
        append(&empty, out);
    }
    return true;
}

bool QDPTestFileChannel::pendingData(int64_t* channel, QDPTestBytes* out, const void* connection) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!open_ || connection != holder_) return false;
    *channel = channel_;
    if (unknownRequested_) {
        unknownRequested_ = false;
        const uint8_t unknown[] = {0x04, 0xff, 0x00};  // [varint 2][type 255][job 0]
        out->insert(out->end(), unknown, unknown + sizeof unknown);
    }
    while (out->size() < kBlockSize && nextStep(out)) {
    }
    return !out->empty();
}

void QDPTestFileChannel::handleIncoming(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply) {
    int64_t id = message->jobId;
    if (type == kQDPFileSessionSendStart) {
        discardIncoming();  // an earlier session that never ended
        std::string path;
        incoming_ = Incoming();
        incoming_.id = id;
        if (onDisk(ncast<QDPFileMessagePath>(message)->path.get(), &path)) incoming_.folders.push_back(path);
        incoming_.failed = incoming_.folders.empty();
        return;
    }
    if (id != incoming_.id || incoming_.failed) return;
    bool ok = true;
    int64_t failure = kWireFail;
    std::string reason;
    if (type == kQDPFileSessionCreateItem) {
        auto* item = ncast<QDPFileMessageCreateItem>(message);
        std::string name = utf8(item->name.get());
        std::string path = incoming_.folders.back() + "/" + name;
        struct stat existing {};
        errno = 0;
        // A new item while a file still waits for bytes: the sender broke off.
        ok = plainName(name) && incoming_.fd < 0;
        if (ok && lstat(path.c_str(), &existing) == 0) {
            ok = false;
            failure = kWireExists;
            reason = name + " exists";
        } else if (ok && item->kind == kQDPFileItemFolder) {
            ok = mkdir(path.c_str(), 0755) == 0;
            incoming_.folders.push_back(path);
        } else if (ok && item->kind == kQDPFileItemLink) {
            ok = symlink(utf8(item->linkTarget.get()).c_str(), path.c_str()) == 0;
        } else if (ok) {
            ok = createIncomingFile(item, path);
        }
        if (!ok && reason.empty()) reason = errno ? strerror(errno) : "refused";
    } else if (type == kQDPFileSessionFileData) {
        NData* data = ncast<QDPFileMessageFileData>(message)->data.get();
        uint64_t length = data ? data->length() : 0;
        ok = incoming_.fd >= 0 && length <= incoming_.left &&
             write(incoming_.fd, data->bytes(), length) == ssize_t(length);
        bytesTaken_ += length;
        incoming_.left -= ok ? length : 0;
        if (ok && incoming_.left == 0) ok = completeIncomingFile();
    } else if (type == kQDPFileSessionLevelUp) {
        ok = incoming_.folders.size() > 1 && incoming_.fd < 0;
        if (ok) incoming_.folders.pop_back();
    } else if (type == kQDPFileSessionFinish) {
        // A session that ends short of a file's bytes keeps none of that file.
        ok = incoming_.fd < 0;
        if (ok) {
            sendFinished_[id] = true;
            incoming_.failed = true;  // ended: nothing more is taken
            appendStatus(id, kWireOK, reply);
        } else {
            reason = "the session ended before the file's last bytes";
        }
    }
    if (!ok) {
        discardIncoming();
        incoming_.failed = true;
        appendStatus(id, failure, reply, reason);
    }
}

bool QDPTestFileChannel::createIncomingFile(QDPFileMessageCreateItem* item, const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    // A name too long for the usual partial name gets one of its own.
    const std::string part = name.size() + 6 <= NAME_MAX
                                 ? "." + name + ".part"
                                 : ".partial-" + std::to_string(++partials_) + ".part";
    incoming_.partPath = path.substr(0, slash + 1) + part;
    incoming_.finalPath = path;
    incoming_.attributes = item->attributes;
    incoming_.left = item->size;
    incoming_.fd = ::open(incoming_.partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (incoming_.fd < 0) {
        incoming_.partPath.clear();
        return false;
    }
    return incoming_.left > 0 || completeIncomingFile();
}

// All of the file's bytes are in: its permissions and modification time as sent, then its name, which
// never replaces an item that appeared meanwhile.
bool QDPTestFileChannel::completeIncomingFile() {
    NDictionary* attributes = incoming_.attributes.get();
    NNumber* permissions =
        attributes ? ncast<NNumber>(attributes->objectForKeyNoRetain(kNFilePosixPermissions)) : nullptr;
    bool ok = fchmod(incoming_.fd, permissions ? mode_t(permissions->unsignedIntValue() & 07777) : 0644) == 0;
    NDate* modified = attributes
                          ? ncast<NDate>(attributes->objectForKeyNoRetain(kNFileManagerFileModificationDate))
                          : nullptr;
    if (ok && modified) {
        const double seconds = modified->timeIntervalSince1970();
        const double whole = std::floor(seconds);
        struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(whole), long((seconds - whole) * 1e9)}};
        ok = futimens(incoming_.fd, times) == 0;
    }
    ok = ::close(incoming_.fd) == 0 && ok;
    incoming_.fd = -1;
    ok = ok && link(incoming_.partPath.c_str(), incoming_.finalPath.c_str()) == 0;
    unlink(incoming_.partPath.c_str());
    incoming_.partPath.clear();
    return ok;
}

void QDPTestFileChannel::discardIncoming() {
    if (incoming_.fd >= 0) ::close(incoming_.fd);
    incoming_.fd = -1;
    if (!incoming_.partPath.empty()) unlink(incoming_.partPath.c_str());
    incoming_.partPath.clear();
    incoming_.left = 0;
}

void QDPTestFileChannel::setReceiveScript(std::vector<NRef<QDPFileMessage>> script) {
    std::lock_guard<std::mutex> guard(mutex_);
    script_ = std::move(script);
}

void QDPTestFileChannel::cancelReceive() {
    std::lock_guard<std::mutex> guard(mutex_);
    cancelRequested_ = true;
    holdAfter_ = 0;
}

void QDPTestFileChannel::holdReceiveAfter(uint64_t messages) {
    std::lock_guard<std::mutex> guard(mutex_);
    holdAfter_ = messages;
}

void QDPTestFileChannel::release() {
    std::lock_guard<std::mutex> guard(mutex_);
    holdAfter_ = 0;
    sendHold_ = 0;
    released_.notify_all();
}

void QDPTestFileChannel::holdSendAfter(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    sendHold_ = bytes;
}

bool QDPTestFileChannel::sendHeld() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sendHeld_;
}

int64_t QDPTestFileChannel::statusFor(int64_t jobId, bool* seen) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = statuses_.find(jobId);
    *seen = found != statuses_.end();
    return *seen ? found->second : 0;
}

uint64_t QDPTestFileChannel::receiveMessagesSent() {
    std::lock_guard<std::mutex> guard(mutex_);
    return receiveSent_;
}

bool QDPTestFileChannel::sendSessionFinished(int64_t jobId) {
    std::lock_guard<std::mutex> guard(mutex_);
    return sendFinished_.count(jobId) > 0;
}

uint64_t QDPTestFileChannel::bytesTaken() {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytesTaken_;
}

bool QDPTestFileChannel::channelOpen() {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
}

uint64_t QDPTestFileChannel::sessionCancels() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sessionCancels_;
}

bool QDPTestFileChannel::sendSessionCancelled(int64_t jobId) {
    std::lock_guard<std::mutex> guard(mutex_);
    return sendCancelled_.count(jobId) > 0;
}

void QDPTestFileChannel::sendUnknownMessage() {
    std::lock_guard<std::mutex> guard(mutex_);
    unknownRequested_ = true;
}
