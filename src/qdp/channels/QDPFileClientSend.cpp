// The sending side of the FILE channel's sessions: the client's thread "QDPFileClient" takes the
// queued send sessions one after the other and turns each local tree into the session's stream of
// statistics, items, file data and level-ups, waiting while the channel holds too much.
#include <algorithm>

#include "foundation/core/NLog.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/thread/NThread.h"
#include "net/MMultichannel.h"
#include "qdp/channels/QDPFileClientJobs.h"

namespace {

constexpr char kQDPFileClientSendTag[] = "QDPFileClient";

}  // namespace

void QDPFileClient::queueSendSession(QDPFileClientSessionJob* session) {
    NLockGuard guard(lock_);
    jobs_.push_back(NRef<QDPFileClientJob>(session));
    QDPFileMessagePath start(kQDPFileSessionSendStart);
    start.jobId = session->jobId();
    NArray* remote = session->remotePaths().get();
    start.path = NRef<NString>(ncast<NString>(remote->count() ? remote->objectAtIndexNoRetain(0) : nullptr));
    (void)sendMessage(&start);  // a broken channel is reported by the transport
    sendQueue_.push_back(NRef<QDPFileClientSessionJob>(session));
    if (!sendThread_) {
        NRef<NVoidSelector> body = NSelectorBase::selectorWithFunction(this, &QDPFileClient::sendThreadMain);
        sendThread_ = NThread::threadWithSelector(body.get(), "QDPFileClient", false);
        if (!sendThread_) {
            sendQueue_.pop_back();
            session->complete(NResultFail, nullptr);
            return;
        }
        retain();  // the thread's reference, given back when it ends
        sendThread_->start();
    }
    wake_.signal();
}

void QDPFileClient::sendThreadMain(QDPFileClient* self) {
    NRef<QDPFileClient> held(self);
    self->release();  // queueSendSession's reference, now held here
    self->runSendThread();
}

void QDPFileClient::runSendThread() {
    NLockGuard guard(lock_);
    for (;;) {
        if (NThread::isCurrentThreadCancelled()) return;
        while (!sendQueue_.empty()) {
            NRef<QDPFileClientSessionJob> session = sendQueue_.front();
            // A session cancelled while it waited is dropped without a word to the server.
            if (!session->isCancelled()) runSendSession(session.get());
            if (!sendQueue_.empty() && sendQueue_.front() == session) sendQueue_.pop_front();
            if (NThread::isCurrentThreadCancelled()) return;
        }
        (void)wake_.waitWithTimeout(lock_, -1);  // woken by a new session or by stop
    }
}

void QDPFileClient::runSendSession(QDPFileClientSessionJob* session) {
    QDPFileStatistics stats;
    NRef<NString> last;
    lock_.unlock();
    NResult r = QDPFTUtils::statsForPaths(session->localPaths().get(), &stats, &last, session);
    lock_.lock();
    if (session->isCancelled()) return;
    if (r.failed()) {
        nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "stats accumulation failed");
        session->complete(r, last.get());
        return;
    }
    QDPFileMessageStatistics totals(kQDPFileSessionStatistics);
    totals.jobId = session->jobId();
    totals.statistics = stats;
    (void)sendMessage(&totals);  // a broken channel is reported by the transport
    session->setTotals(stats);
    NRef<NArray> paths = session->localPaths();
    for (uint64_t i = 0; i < paths->count() && r == NResultOK; ++i) {
        NString* path = ncast<NString>(paths->objectAtIndexNoRetain(i));
        if (path) r = sendItem(session, path, nullptr);
    }
    if (session->isCancelled()) r = NResultCancelled;
    if (r.failed()) {
        nlog(kQDPFileClientSendTag, this, kNLogLevelDebug,
             "notifying server that send session %lld has error or cancelled by user %d",
             (long long)session->jobId(), r.code());
        QDPFileMessageStatus status;
        status.jobId = session->jobId();
        status.status = QDPFTUtils::wireStatusForResult(r);
        (void)sendMessage(&status);  // a broken channel is reported by the transport
        if (!session->isCancelled()) {
            nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "error during send items %d", r.code());
            session->complete(r, session->progress().currentItem.get());
        }
        return;
    }
    nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "sending session finish %d", 0);
    QDPFileMessageEmpty finish(kQDPFileSessionFinish);
    finish.jobId = session->jobId();
    (void)sendMessage(&finish);  // a broken channel is reported by the transport
}

NResult QDPFileClient::sendItem(QDPFileClientSessionJob* session, NString* base, NString* relative) {
    NRef<NString> path = relative ? joinPath(base, relative) : NRef<NString>(base);
    NRef<NString> display = lastComponent(base);
    if (relative) display = joinPath(display.get(), relative);
    session->setCurrentItem(display.get());
    bool folder = false;
    if (!files_->fileExistsAtPath(path.get(), &folder)) return NResultFail;
    NRef<QDPFileMessageCreateItem> item = nnew<QDPFileMessageCreateItem>();
    item->jobId = session->jobId();
    item->name = lastComponent(path.get());
    item->attributes = files_->attributesOfItemAtPath(path.get());
    if (NThread::isCurrentThreadCancelled()) return NResultCancelled;
    if (files_->isSymbolicLink(path.get())) {
        session->notifyItem(MQDPFileJobSession::kItemLink, display.get());
        if (session->isCancelled()) return NResultCancelled;  // cancelled by the item's listener
        nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "sending symlink %N", path.get());
        NResult r = files_->destinationOfSymbolicLinkAtPath(path.get(), &item->linkTarget);
        if (r.failed()) {
            nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "failed to obtain symlink dest");
            return r;
        }
        item->kind = kQDPFileItemLink;
        (void)sendMessage(item.get());  // a broken channel is reported by the transport
        session->countItem(MQDPFileJobSession::kItemLink);
        return NResultOK;
    }
    if (folder) return sendFolder(session, path.get(), display.get(), relative, base, item.get());
    return sendFileData(session, path.get(), display.get(), item.get());
}

NResult QDPFileClient::sendFolder(QDPFileClientSessionJob* session, NString* path, NString* display,
                                  NString* relative, NString* base, QDPFileMessageCreateItem* item) {
    session->notifyItem(MQDPFileJobSession::kItemFolder, display);
    if (session->isCancelled()) return NResultCancelled;  // cancelled by the item's listener
    nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "sending dir %N", path);
    item->kind = kQDPFileItemFolder;
    (void)sendMessage(item);  // a broken channel is reported by the transport
    session->countItem(MQDPFileJobSession::kItemFolder);
    NResult r = NResultOK;
    std::vector<NRef<NString>> names;
    lock_.unlock();
    NRef<NDirectoryEnumerator> entries = files_->enumeratorAtPath(path, &r);
    for (NRef<NObject> next = entries ? entries->nextObject() : NRef<NObject>();
         NString* name = ncast<NString>(next.get()); next = entries->nextObject())
        names.emplace_back(name);
    lock_.lock();
    if (session->isCancelled()) return NResultCancelled;
    if (!entries) return r.failed() ? r : NResultFail;
    for (const NRef<NString>& name : names) {
        NRef<NString> child = relative ? joinPath(relative, name.get()) : name;
        r = sendItem(session, base, child.get());
        if (r.failed()) return r;
    }
    nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "levelup");
    QDPFileMessageEmpty up(kQDPFileSessionLevelUp);
    up.jobId = session->jobId();
    (void)sendMessage(&up);  // a broken channel is reported by the transport
    return NResultOK;
}

NResult QDPFileClient::sendFileData(QDPFileClientSessionJob* session, NString* path, NString* display,
                                    QDPFileMessageCreateItem* item) {
    session->notifyItem(MQDPFileJobSession::kItemFile, display);
    if (session->isCancelled()) return NResultCancelled;  // cancelled by the item's listener
    nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "sending file %N", path);
    NRef<NFileHandle> file;
    NResult r = files_->fileHandleForReadingAtPath(path, &file);
    if (r.failed() || !file) {
        nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "Fail on create read handle, stopping");
        return r.failed() ? r : NResultFail;
    }
    int64_t size = file->seekToEndOfFile();
    if (size < 0 || file->seekToFileOffset(0).failed()) return NResultFail;
    item->kind = kQDPFileItemFile;
    item->size = uint64_t(size);
    (void)sendMessage(item);  // a broken channel is reported by the transport
    session->countItem(MQDPFileJobSession::kItemFile);
    for (int64_t position = 0; position < size;) {
        uint64_t want = std::min<uint64_t>(uint64_t(size - position), kTransferBufferSize);
        uint64_t count = 0;
        lock_.unlock();
        r = file->readData(transferBuffer_.data() + kBlockHeadroom, want, &count);
        lock_.lock();
        if (session->isCancelled()) return NResultCancelled;
        if (r.failed()) {
            nlog(kQDPFileClientSendTag, this, kNLogLevelDebug, "Fail on read, stopping");
            return r;
        }
        r = sendBlock(session, count);
        if (r.failed()) return r;
        bytesSent_ += int64_t(count);
        position += int64_t(count);
        session->addBytes(int64_t(count));
    }
    return NResultOK;
}

NResult QDPFileClient::sendBlock(QDPFileClientSessionJob* session, uint64_t length) {
    NResult r = waitForRoom(session);
    if (r.failed()) return r;
    // [type][varint session id][varint length] right in front of the data, which stay where the
    // file was read into; the message's length goes in front of that.
    uint8_t head[1 + 2 * kNVarintMaxLength];
    head[0] = kQDPFileSessionFileData;
    uint32_t used = 1 + nvarintEncode(session->jobId(), head + 1);
    used += nvarintEncode(int64_t(length), head + used);
    uint8_t* message = transferBuffer_.data() + kBlockHeadroom - used;
    std::copy(head, head + used, message);
    (void)sendMessageInPlace(message - kMessageHeadroom,
                             used + length);  // the transport reports a broken channel
    return NResultOK;
}

NResult QDPFileClient::waitForRoom(QDPFileClientSessionJob* session) {
    NRef<NOutputStream> stream = outputStream();
    MOutputStreamBufferInfo* info = stream ? ncast<MOutputStreamBufferInfo>(stream.get()) : nullptr;
    while (!session->isCancelled()) {
        if (NThread::isCurrentThreadCancelled()) return NResultCancelled;
        if (!info || info->bufferedBytes() < kSendQueueLimit) return NResultOK;
        lock_.unlock();
        (void)info->waitForBuffered(kSendQueueLimit, kSendWaitMicroseconds);  // room or 10 ms: asked again
        lock_.lock();
    }
    return NResultCancelled;
}
