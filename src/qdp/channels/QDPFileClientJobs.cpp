#include "qdp/channels/QDPFileClientJobs.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"

namespace {

NResult wireResult(int64_t wireStatus) {
    return QDPFTUtils::resultForWireStatus(wireStatus);
}

// Calls a copy of the list, so a record that changes the job's lists meanwhile changes nothing here.
template <class List, class... Args>
void callList(const List& list, Args&&... args) {
    List copy(list);
    copy.perform(std::forward<Args>(args)...);
}

}  // namespace

void QDPFileClientJobResult::deliverStatus(NResult status, NString* text) {
    callList(completionCallbacks, self_(), status.code(), NRef<NString>(text));
}

bool QDPFileClientJobOpen::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageOpenReply* open = ncast<QDPFileMessageOpenReply>(reply);
    callList(completionCallbacks, self_(), wireResult(open->status).code(), open->handle, open->fileSize);
    return true;
}

bool QDPFileClientJobRead::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageReadReply* read = ncast<QDPFileMessageReadReply>(reply);
    uint64_t length = read->data ? read->data->length() : 0;
    uint64_t copied = std::min<uint64_t>(length, length_);
    if (copied && destination_) std::memcpy(destination_, read->data->bytes(), copied);
    client_->addBytesReceived(int64_t(length));
    callList(completionCallbacks, self_(), wireResult(read->status).code(), copied);
    return true;
}

bool QDPFileClientJobWrite::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageWriteReply* write = ncast<QDPFileMessageWriteReply>(reply);
    callList(completionCallbacks, self_(), wireResult(write->status).code(), write->bytesWritten);
    client_->addBytesSent(int64_t(write->bytesWritten));
    return true;
}

bool QDPFileClientJobOpenDir::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageOpenDirReply* open = ncast<QDPFileMessageOpenDirReply>(reply);
    callList(completionCallbacks, self_(), wireResult(open->status).code(), open->handle);
    return true;
}

bool QDPFileClientJobReadDir::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageDirEntries* entries = ncast<QDPFileMessageDirEntries>(reply);
    NRef<NArray> list = entries->entries ? entries->entries : NArray::array();
    callList(completionCallbacks, self_(), wireResult(entries->status).code(), list);
    return true;
}

bool QDPFileClientJobPathStats::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageStatistics* stats = ncast<QDPFileMessageStatistics>(reply);
    if (stats->final == 0) {
        callList(progressCallbacks, self_(), stats->statistics);
        return false;
    }
    callList(completionCallbacks, self_(), 0, stats->statistics, NRef<NString>());
    return true;
}

void QDPFileClientJobPathStats::deliverStatus(NResult status, NString* text) {
    callList(completionCallbacks, self_(), status.code(), QDPFileStatistics{}, NRef<NString>(text));
}

bool QDPFileClientJobGetIcon::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageIcon* icon = ncast<QDPFileMessageIcon>(reply);
    int64_t iconId = (icon->flags & kQDPFileIconHasId) ? int64_t(icon->iconId) : -1;
    NRef<NData> image = (icon->flags & kQDPFileIconHasImage) ? icon->image : NRef<NData>();
    callList(completionCallbacks, self_(), 0, iconId, image, NRef<NString>());
    return true;
}

void QDPFileClientJobGetIcon::deliverStatus(NResult status, NString* text) {
    callList(completionCallbacks, self_(), status.code(), int64_t(0), NRef<NData>(), NRef<NString>(text));
}

// A status in place of the reply carries the failure and nothing else.
void QDPFileClientJobOpen::deliverStatus(NResult status, NString*) {
    callList(completionCallbacks, self_(), status.code(), uint32_t(0), uint64_t(0));
}

void QDPFileClientJobRead::deliverStatus(NResult status, NString*) {
    callList(completionCallbacks, self_(), status.code(), uint64_t(0));
}

void QDPFileClientJobWrite::deliverStatus(NResult status, NString*) {
    callList(completionCallbacks, self_(), status.code(), uint64_t(0));
}

void QDPFileClientJobOpenDir::deliverStatus(NResult status, NString*) {
    callList(completionCallbacks, self_(), status.code(), uint32_t(0));
}

void QDPFileClientJobReadDir::deliverStatus(NResult status, NString*) {
    callList(completionCallbacks, self_(), status.code(), NArray::array());
}

bool QDPFileClientJobShares::deliverReply(QDPFileMessage* reply) {
    QDPFileMessageSharesReply* shares = ncast<QDPFileMessageSharesReply>(reply);
    NRef<NArray> list = shares->shares ? shares->shares : NArray::array();
    callList(completionCallbacks, self_(), 0, list);
    return true;
}

void QDPFileClientJobShares::deliverStatus(NResult status, NString*) {
    callList(completionCallbacks, self_(), status.code(), NRef<NArray>());
}

// ---- sessions: bookkeeping ----

QDPFileClientSessionJob::QDPFileClientSessionJob(QDPFileClient* client, int64_t id, bool receive,
                                                 NArray* localPaths, NArray* remotePaths)
    : QDPFileClientJobOf(client, id),
      receive_(receive),
      localPaths_(localPaths ? NRef<NArray>(localPaths) : NArray::array()),
      remotePaths_(remotePaths ? NRef<NArray>(remotePaths) : NArray::array()) {}

void QDPFileClientSessionJob::deliverStatus(NResult status, NString* text) {
    complete(status, text);
}

QDPFileSessionProgress QDPFileClientSessionJob::progress() {
    NLockGuard guard(jobLock_);
    return progress_;
}

void QDPFileClientSessionJob::setTotals(const QDPFileStatistics& totals) {
    NLockGuard guard(jobLock_);
    progress_.filesTotal = int64_t(totals.files);
    progress_.foldersTotal = int64_t(totals.folders);
    progress_.linksTotal = int64_t(totals.symbolicLinks);
    progress_.bytesTotal = int64_t(totals.totalBytes);
    progress_.totalsKnown = 1;
}

void QDPFileClientSessionJob::setCurrentItem(NString* item) {
    NLockGuard guard(jobLock_);
    progress_.currentItem = NRef<NString>(item);
}

void QDPFileClientSessionJob::countItem(int32_t kind) {
    NLockGuard guard(jobLock_);
    if (kind == kItemFile) ++progress_.filesDone;
    if (kind == kItemFolder) ++progress_.foldersDone;
    if (kind == kItemLink) ++progress_.linksDone;
}

void QDPFileClientSessionJob::addBytes(int64_t count) {
    addBytesAt(count, NClock::monotonicMicroseconds());
}

void QDPFileClientSessionJob::addBytesAt(int64_t count, int64_t now) {
    NLockGuard guard(jobLock_);
    progress_.bytesDone += count;
    if (sampleTime_ < 0) {
        sampleTime_ = now;
        sampleBytes_ = progress_.bytesDone;
        return;
    }
    int64_t elapsed = now - sampleTime_;
    if (elapsed < kSpeedSampleMicroseconds) {
        // The first seconds of a transfer show its mean speed so far, not 0 B/s.
        if (!speedSampled_ && elapsed >= kFirstSpeedMicroseconds)
            progress_.speed = int64_t(double(progress_.bytesDone - sampleBytes_) / (double(elapsed) / 1e6));
        return;
    }
    progress_.speed = int64_t(double(progress_.bytesDone - sampleBytes_) / (double(elapsed) / 1e6));
    speedSampled_ = true;
    sampleTime_ = now;
    sampleBytes_ = progress_.bytesDone;
}

void QDPFileClientSessionJob::complete(NResult status, NString* text) {
    NSelectorList<NRef<MQDPFileJobWithResult>, int32_t, NRef<NString>> copy;
    {
        NLockGuard guard(jobLock_);
        if (done_) return;
        done_ = true;
        copy = completionCallbacks;
    }
    copy.perform(NRef<MQDPFileJobWithResult>(static_cast<MQDPFileJobWithResult*>(this)), status.code(),
                 NRef<NString>(text));
}

void QDPFileClientSessionJob::notifyItem(int32_t kind, NString* name) {
    NSelectorList<NRef<MQDPFileJobSession>, int32_t, NRef<NString>> copy;
    {
        NLockGuard guard(jobLock_);
        if (done_) return;  // a cancelled session reports nothing more
        copy = itemCallbacks;
    }
    copy.perform(self_(), kind, NRef<NString>(name));
}

void QDPFileClientSessionJob::removeCallbacksForTarget(MObject* target) {
    NLockGuard guard(jobLock_);
    completionCallbacks.removeSelectorsForTarget(target);
    itemCallbacks.removeSelectorsForTarget(target);
}

void QDPFileClientSessionJob::start() {
    if (receive_) {
        NLockGuard guard(client_->clientLock());
        NResult r = openDestination();
        if (r != NResultOK) {
            // Nothing was asked of the server: the session ends here.
            complete(r, nullptr);
            return;
        }
        startJob();
        NRef<QDPFileMessageReceiveStart> message = nnew<QDPFileMessageReceiveStart>();
        message->jobId = id_;
        message->paths = remotePaths_;
        (void)client_->sendMessage(message.get());  // a broken channel is reported by the transport
        return;
    }
    client_->queueSendSession(this);
}
