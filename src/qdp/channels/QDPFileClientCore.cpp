// The FILE channel client: its operations, the channel's start and stop, and the replies to jobs.
#include "qdp/channels/QDPFileClient.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/thread/NThread.h"
#include "net/MMultichannel.h"
#include "qdp/channels/QDPFileClientJobs.h"

namespace {

constexpr char kQDPFileClientCoreTag[] = "QDPFileClient";
constexpr int32_t kFileStreamPriority = 1;

template <class Job, class... Args>
NRef<Job> makeJob(Args&&... args) {
    return nnew<Job>(std::forward<Args>(args)...);
}

}  // namespace

// ---- jobs ----

void* QDPFileClientJob::cast(const char* token) {
    N_CAST_AS(QDPFileClientJob)
    N_CAST_AS(MQDPFileCancellator)
    return NObject::cast(token);
}

bool QDPFileClientJob::isCancelled() {
    NLockGuard guard(jobLock_);
    return done_;
}

bool QDPFileClientJob::markDone() {
    NLockGuard guard(jobLock_);
    bool was = done_;
    done_ = true;
    return !was;
}

void QDPFileClientJob::startJob() {
    client_->startJob(this);
}

// ---- the client ----

NObject* QDPFileClient::create() {
    return new QDPFileClient();
}

QDPFileClient::QDPFileClient()
    : files_(NFileManager::defaultManager()), transferBuffer_(kBlockHeadroom + kTransferBufferSize) {
    nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "ctor.");
}

QDPFileClient::~QDPFileClient() {
    nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "dtor.");
    ready_.removeAll();
}

void* QDPFileClient::cast(const char* token) {
    N_CAST_AS(QDPFileClient)
    N_CAST_AS(MQDPFileClient)
    N_CAST_AS(MQDPFileAsync)
    return QDPClientModule::cast(token);
}

int64_t QDPFileClient::takeJobId() {
    NLockGuard guard(lock_);
    return nextJobId_++;
}

NRef<NString> QDPFileClient::slashPath(NString* path) {
    if (!path) return NRef<NString>();
    NRef<NMutableString> slashed = path->pathWithForwardSlashes();
    return slashed ? NRef<NString>(slashed.get()) : NRef<NString>(path);
}

NRef<NString> QDPFileClient::joinPath(NString* base, NString* name) {
    std::string joined = base ? base->stdString(NStringEncodingUTF8) : std::string();
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name ? name->stdString(NStringEncodingUTF8) : std::string();
    return NString::stringWithStdString(joined, NStringEncodingUTF8);
}

NRef<NString> QDPFileClient::lastComponent(NString* path) {
    std::string text = path ? path->stdString(NStringEncodingUTF8) : std::string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    size_t slash = text.rfind('/');
    if (slash != std::string::npos && text.size() > 1) text = text.substr(slash + 1);
    return NString::stringWithStdString(text, NStringEncodingUTF8);
}

NRef<NString> QDPFileClient::parentPath(NString* path) {
    std::string text = path ? path->stdString(NStringEncodingUTF8) : std::string();
    size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0) return NRef<NString>();
    return NString::stringWithStdString(text.substr(0, slash), NStringEncodingUTF8);
}

NRef<MQDPFileJobOpen> QDPFileClient::open(NString* path, int32_t accessMode, int32_t disposition) {
    NRef<QDPFileMessageOpen> request = nnew<QDPFileMessageOpen>();
    request->path = slashPath(path);
    request->accessMode = uint8_t(accessMode);
    request->disposition = uint8_t(disposition);
    return makeJob<QDPFileClientJobOpen>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobRead> QDPFileClient::read(uint32_t handle, uint64_t offset, void* destination,
                                          uint32_t length) {
    NRef<QDPFileMessageRead> request = nnew<QDPFileMessageRead>();
    request->handle = handle;
    request->offset = offset;
    request->length = length;
    return makeJob<QDPFileClientJobRead>(this, takeJobId(), request.get(), destination, length)->self_();
}

NRef<MQDPFileJobWrite> QDPFileClient::write(uint32_t handle, uint64_t offset, const void* data,
                                            uint64_t length) {
    NRef<QDPFileMessageWrite> request = nnew<QDPFileMessageWrite>();
    request->handle = handle;
    request->offset = offset;
    request->data = NData::dataWithBytes(data, length);
    return makeJob<QDPFileClientJobWrite>(this, takeJobId(), request.get())->self_();
}

namespace {

NRef<QDPFileMessage> handleRequest(uint8_t type, uint32_t handle) {
    NRef<QDPFileMessageHandle> request = nnew<QDPFileMessageHandle>(type);
    request->handle = handle;
    return NRef<QDPFileMessage>(request.get());
}

NRef<QDPFileMessage> pathRequest(uint8_t type, NString* path) {
    NRef<QDPFileMessagePath> request = nnew<QDPFileMessagePath>(type);
    request->path = NRef<NString>(path);
    return NRef<QDPFileMessage>(request.get());
}

}  // namespace

NRef<MQDPFileJobWithResult> QDPFileClient::close(uint32_t handle) {
    NRef<QDPFileMessage> request = handleRequest(kQDPFileClose, handle);
    return makeJob<QDPFileClientJobResult>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobOpenDir> QDPFileClient::openDir(NString* path) {
    NRef<QDPFileMessage> request = pathRequest(kQDPFileOpenDir, slashPath(path).get());
    return makeJob<QDPFileClientJobOpenDir>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobReadDir> QDPFileClient::readDir(uint32_t handle, uint32_t count) {
    NRef<QDPFileMessageReadDir> request = nnew<QDPFileMessageReadDir>();
    request->handle = handle;
    request->count = count;
    return makeJob<QDPFileClientJobReadDir>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobWithResult> QDPFileClient::closeDir(uint32_t handle) {
    NRef<QDPFileMessage> request = handleRequest(kQDPFileCloseDir, handle);
    return makeJob<QDPFileClientJobResult>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobWithResult> QDPFileClient::createDir(NString* path, bool createParents) {
    NRef<QDPFileMessageCreateDir> request = nnew<QDPFileMessageCreateDir>();
    request->path = slashPath(path);
    request->createParents = createParents;
    return makeJob<QDPFileClientJobResult>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobWithResult> QDPFileClient::deleteItem(NString* path) {
    NRef<QDPFileMessage> request = pathRequest(kQDPFileDelete, path);
    return makeJob<QDPFileClientJobResult>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobWithResult> QDPFileClient::moveItem(NString* source, NString* destination) {
    NRef<QDPFileMessageMove> request = nnew<QDPFileMessageMove>();
    request->source = slashPath(source);
    request->destination = slashPath(destination);
    return makeJob<QDPFileClientJobResult>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobPathStats> QDPFileClient::pathStats(NString* path) {
    NRef<QDPFileMessage> request = pathRequest(kQDPFilePathStats, slashPath(path).get());
    return makeJob<QDPFileClientJobPathStats>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobGetIcon> QDPFileClient::getIcon(NString* path) {
    NRef<QDPFileMessage> request = pathRequest(kQDPFileGetIcon, slashPath(path).get());
    return makeJob<QDPFileClientJobGetIcon>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobShares> QDPFileClient::shares() {
    NRef<QDPFileMessage> request = nnew<QDPFileMessageEmpty>(kQDPFileShares);
    return makeJob<QDPFileClientJobShares>(this, takeJobId(), request.get())->self_();
}

NRef<MQDPFileJobSession> QDPFileClient::sendSession(NArray* localPaths, NString* remoteFolder) {
    NRef<NArray> remote = NArray::arrayWithObject(remoteFolder);
    return makeJob<QDPFileClientSessionJob>(this, takeJobId(), false, localPaths, remote.get())->self_();
}

NRef<MQDPFileJobSession> QDPFileClient::receiveSession(NArray* remotePaths, NString* localFolder) {
    nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "Start receive session %N -> %N", remotePaths,
         localFolder);
    NRef<NMutableArray> remote = NMutableArray::array();
    for (uint64_t i = 0; remotePaths && i < remotePaths->count(); ++i) {
        NString* path = ncast<NString>(remotePaths->objectAtIndexNoRetain(i));
        if (path) remote->addObject(slashPath(path).get());
    }
    NRef<NArray> local = NArray::arrayWithObject(slashPath(localFolder).get());
    return makeJob<QDPFileClientSessionJob>(this, takeJobId(), true, local.get(), remote.get())->self_();
}

NResult QDPFileClient::sessionProgress(MQDPFileJob* job, QDPFileSessionProgress* progress) {
    QDPFileClientSessionJob* session = job ? ncast<QDPFileClientSessionJob>(job) : nullptr;
    if (!session || !progress) return NResultNotFound;
    *progress = session->progress();
    return NResultOK;
}

bool QDPFileClient::hasActiveJobs() {
    NLockGuard guard(lock_);
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [](const NRef<QDPFileClientJob>& job) { return !job->isCancelled(); });
}

int64_t QDPFileClient::bytesSent() {
    NLockGuard guard(lock_);
    return bytesSent_;
}

int64_t QDPFileClient::bytesReceived() {
    NLockGuard guard(lock_);
    return bytesReceived_;
}

void QDPFileClient::addBytesReceived(int64_t count) {
    NLockGuard guard(lock_);
    bytesReceived_ += count;
}

void QDPFileClient::addBytesSent(int64_t count) {
    NLockGuard guard(lock_);
    bytesSent_ += count;
}

uint16_t QDPFileClient::serverCapsValue() {
    NLockGuard guard(lock_);
    return caps_ ? caps_->value : 0;
}

void QDPFileClient::startJob(QDPFileClientJob* job) {
    NRef<QDPFileClientJob> held(job);
    {
        NLockGuard guard(lock_);
        jobs_.push_back(held);
        NRef<QDPFileMessage> request = job->request();
        if (!request) return;
        request->jobId = job->jobId();
        // A channel that cannot send fails the whole client through the transport's error listeners;
        // a channel not open yet (or any more) would never answer, so the job ends here.
        if (sendMessage(request.get()) != NResultNotReady) return;
        finishJob(job);
    }
    job->deliverStatus(NResultNotReady, nullptr);
}

NResult QDPFileClient::sendMessage(QDPFileMessage* message) {
    NRef<NWriteByteBuffer> buffer = nnew<NWriteByteBuffer>();
    NLockGuard guard(lock_);
    NResult r = qdpEncodeFileMessage(message, buffer.get());
    if (r != NResultOK) return r;
    return sendMessageData(buffer->bytes(), buffer->length());
}

void QDPFileClient::cancel(MQDPFileJob* job) {
    QDPFileClientJob* mine = job ? ncast<QDPFileClientJob>(job) : nullptr;
    if (!mine) return;
    NLockGuard guard(lock_);
    if (!mine->markDone()) return;
    QDPFileClientSessionJob* session = ncast<QDPFileClientSessionJob>(mine);
    if (!session) return;
    if (session->isReceive()) {
        session->discardFileInProgress();
    } else if (std::none_of(jobs_.begin(), jobs_.end(),
                            [mine](const NRef<QDPFileClientJob>& listed) { return listed.get() == mine; })) {
        return;  // a send session never started: the server knows nothing of it
    }
    // A send session is told at once too: the server stops taking its data and drops the file it was
    // writing, whatever the send thread is doing (it ends the session with a status -14 at its next
    // look).
    nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "notifying server we want to cancel job %lld",
         (long long)session->jobId());
    QDPFileMessageEmpty message(kQDPFileSessionCancel);
    message.jobId = session->jobId();
    (void)sendMessage(&message);  // a broken channel is reported by the transport
}

// ---- channel ----

NResult QDPFileClient::start(QDPTransportSrc* source, QDPTransportDest* destination) {
    nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "starting file");
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameFile, std::strlen(kQDPChannelNameFile));
    return openChannel(source, destination, name.get(), nullptr);
}

void QDPFileClient::channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) {
    NLockGuard guard(lock_);
    if (status >= 0) (void)takeOutputStream(destination, channel);  // checked through the stream below
    NRef<NOutputStream> stream = outputStream();
    MStreamPriority* priority = stream ? ncast<MStreamPriority>(stream.get()) : nullptr;
    if (priority) priority->setPriority(kFileStreamPriority);
    if (status < 0 || !stream) {
        nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "file open failed");
        errorCallbacks.perform(this, int32_t(status < 0 ? status : NResultNotReady.code()),
                               NString::stringWithUTF8String("open channel fail"));
        return;
    }
    nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "file opened");
    waitingForCaps_ = true;
    QDPFileMessageHello hello;
    (void)sendMessage(&hello);  // a broken channel is reported by the transport
}

void QDPFileClient::channelDidClose() {
    NLockGuard guard(lock_);
    errorCallbacks.perform(this, NResultEOF.code(), NRef<NString>());
}

void QDPFileClient::stop() {
    NLockGuard guard(lock_);
    for (const NRef<QDPFileClientJob>& job : jobs_) {
        QDPFileClientSessionJob* session = ncast<QDPFileClientSessionJob>(job.get());
        if (session && session->isReceive()) session->discardFileInProgress();
        if (job->markDone())
            nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "NON CANCELLED JOB %p", job.get());
    }
    jobs_.clear();
    sendQueue_.clear();
    NRef<NOutputStream> stream = outputStream();
    if (stream) stream->cancel();
    if (sendThread_) {
        NRef<NThread> thread = sendThread_;
        thread->cancel();
        wake_.signal();
        if (NThread::currentThreadNoRetain() != thread.get()) {
            lock_.unlock();
            thread->join();
            lock_.lock();
        }
        sendThread_ = nullptr;
    }
    int64_t channel = channelId();
    if (channel >= 0) (void)closeChannel(channel);  // always 0
}

// ---- incoming ----

NResult QDPFileClient::handleMessage(const uint8_t* bytes, uint64_t length) {
    if (length == 0) return NResultInsufficientData;
    uint8_t type = 0;
    NRef<QDPFileMessage> message;
    NResult r = NResultOK;
    if (bytes[0] == kQDPFileOpenDirReply) {
        NByteReader reader{bytes, length, 0};
        NRef<QDPFileMessageOpenDirReply> reply = nnew<QDPFileMessageOpenDirReply>();
        type = kQDPFileOpenDirReply;
        r = reader.readUInt8(&type);
        if (r == NResultOK) r = reader.readVarint(&reply->jobId);
        if (r == NResultOK) r = qdpDecodeFileOpenDirReply(&reader, &reply->status, &reply->handle);
        message = NRef<QDPFileMessage>(reply.get());
    } else {
        r = qdpDecodeFileMessage(bytes, length, &type, &message);
    }
    if (r == NResultNotFound) r = NResultFail;  // a type the channel does not know
    if (r != NResultOK) return r;
    if (waitingForCaps_) return handleServerCaps(type, message.get());
    switch (type) {
        case kQDPFileStatus:
            return handleStatus(ncast<QDPFileMessageStatus>(message.get()));
        case kQDPFileOpenReply:
        case kQDPFileReadReply:
        case kQDPFileWriteReply:
        case kQDPFileIcon:
        case kQDPFileOpenDirReply:
        case kQDPFileDirEntries:
        case kQDPFilePathStatsReply:
        case kQDPFileSharesReply:
            return handleJobReply(type, message.get());
        case kQDPFileSessionFinish:
        case kQDPFileSessionCancel:
        case kQDPFileSessionStatistics:
        case kQDPFileSessionCreateItem:
        case kQDPFileSessionFileData:
        case kQDPFileSessionLevelUp:
            return handleSessionMessage(type, message.get());
        default:
            return NResultFail;
    }
}

NResult QDPFileClient::handleServerCaps(uint8_t type, QDPFileMessage* message) {
    if (type != kQDPFileServerCaps) {
        nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "Unexpected message %d, failing", int(type));
        errorCallbacks.perform(this, NResultFail.code(), NString::stringWithUTF8String("Unexpected message"));
        return NResultOK;
    }
    caps_ = NRef<QDPFileMessageServerCaps>(ncast<QDPFileMessageServerCaps>(message));
    nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "got server caps");
    waitingForCaps_ = false;
    ReadyCallbacks ready(ready_);
    ready.perform(NRef<MQDPFileClient>(static_cast<MQDPFileClient*>(this)));
    return NResultOK;
}

NRef<QDPFileClientJob> QDPFileClient::jobForId(int64_t id) {
    for (const NRef<QDPFileClientJob>& job : jobs_)
        if (job->jobId() == id) return job;
    return NRef<QDPFileClientJob>();
}

void QDPFileClient::finishJob(QDPFileClientJob* job) {
    NRef<QDPFileClientJob> held(job);
    (void)job->markDone();
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                               [job](const NRef<QDPFileClientJob>& listed) { return listed.get() == job; }),
                jobs_.end());
}

NResult QDPFileClient::handleJobReply(uint8_t type, QDPFileMessage* message) {
    NRef<QDPFileClientJob> job = jobForId(message->jobId);
    if (!job) return NResultFail;
    if (job->replyType() != type) {
        if (!ncast<QDPFileClientJobPathStats>(job.get())) finishJob(job.get());
        return NResultFail;
    }
    if (job->isCancelled()) {
        // A cancelled statistics job may still get progress replies: it stays until the final one.
        QDPFileMessageStatistics* stats = ncast<QDPFileMessageStatistics>(message);
        if (!stats || stats->final != 0) finishJob(job.get());
        return NResultOK;
    }
    if (job->deliverReply(message)) finishJob(job.get());
    return NResultOK;
}

NResult QDPFileClient::handleStatus(QDPFileMessageStatus* status) {
    NResult result = QDPFTUtils::resultForWireStatus(status->status);
    NRef<QDPFileClientJob> job = jobForId(status->jobId);
    if (!job) {
        nlog(kQDPFileClientCoreTag, this, kNLogLevelDebug, "Got status %d for job %lld, job not found",
             result.code(), (long long)status->jobId);
        return NResultOK;
    }
    if (!job->isCancelled()) job->deliverStatus(result, status->secondText.get());
    finishJob(job.get());
    return NResultOK;
}
