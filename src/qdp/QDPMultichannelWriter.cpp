#include "qdp/QDPMultichannelWriter.h"

#include <algorithm>

#include "foundation/core/NLog.h"
#include "foundation/thread/NThread.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPWire.h"

namespace {
const char* const kQDPMultichannelWriterTag = "QDPMultichnlWrt";
constexpr uint64_t kUnframedChunk = 65536;
constexpr int64_t kStatisticsInterval = 1000000;  // microseconds
constexpr int64_t kBytesPerKilobyte = 1024;
}  // namespace

// ---- the channel stream ----

QDPMultichannelDest::QDPMultichannelDest(QDPMultichannelWriter* writer, int64_t channel, QDPClock* clock)
    : unframed_(0), data_(kInitialQueueCapacity), writer_(writer), channel_(channel), clock_(clock) {}

void* QDPMultichannelDest::cast(const char* token) {
    N_CAST_AS(QDPMultichannelDest)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamBufferInfo)
    N_CAST_AS(MStreamPriority)
    return nullptr;
}

NResult QDPMultichannelDest::queue(NRingBuffer& ring, const void* bytes, uint64_t length) {
    QDPMultichannelWriter* writer = nullptr;
    {
        NLockGuard guard(queueLock_);
        if (isCancelled() || !writer_) return NResultCancelled;
        ring.write(bytes, length);
        lastWriteTime_ = clock_->now();
        writer = writer_;
        writer->wake();  // under the queue lock, so cancel cannot pull the writer away meanwhile
    }
    (void)writer;
    addBytesWritten(length);
    return NResultOK;
}

NResult QDPMultichannelDest::write(const void* bytes, uint64_t length) {
    if (length == 0) return isCancelled() ? NResultCancelled : NResultOK;
    return queue(data_, bytes, length);
}

NResult QDPMultichannelDest::writeUnframed(const void* bytes, uint64_t length) {
    if (length == 0) return isCancelled() ? NResultCancelled : NResultOK;
    return queue(unframed_, bytes, length);
}

void QDPMultichannelDest::cancel() {
    NOutputStream::cancel();
    {
        NLockGuard guard(queueLock_);
        writer_ = nullptr;
    }
    space_.signal();
}

uint64_t QDPMultichannelDest::bufferedBytes() {
    NLockGuard guard(queueLock_);
    return data_.length() + unframed_.length();
}

NResult QDPMultichannelDest::waitForBuffered(uint64_t limit, int64_t timeoutMicroseconds) {
    NLockGuard guard(queueLock_);
    if (data_.length() > limit && !isCancelled())
        (void)space_.waitWithTimeout(
            queueLock_,
            double(timeoutMicroseconds) / kQDPMicrosecondsPerSecond);  // checked below
    if (isCancelled()) return NResultCancelled;
    return data_.length() > limit ? NResultSocketInProgress : NResultOK;
}

void QDPMultichannelDest::setPriority(int32_t priority) {
    NLockGuard guard(queueLock_);
    priority_ = priority;
}

int32_t QDPMultichannelDest::priority() {
    NLockGuard guard(queueLock_);
    return priority_;
}

int64_t QDPMultichannelDest::lastWriteTime() {
    NLockGuard guard(queueLock_);
    return lastWriteTime_;
}

uint64_t QDPMultichannelDest::takeUnframed(void* out, uint64_t n) {
    NLockGuard guard(queueLock_);
    return unframed_.read(out, n);
}

uint64_t QDPMultichannelDest::takeData(void* out, uint64_t n) {
    uint64_t taken = 0;
    {
        NLockGuard guard(queueLock_);
        taken = data_.read(out, n);
    }
    if (taken) space_.signal();
    return taken;
}

// ---- the writer ----

QDPMultichannelWriter::QDPMultichannelWriter(NOutputStream* output, QDPClock* clock)
    : output_(output), clock_(clock ? NRef<QDPClock>(clock) : QDPClock::systemClock()) {}

QDPMultichannelWriter::~QDPMultichannelWriter() {
    cancel();
    if (thread_ && NThread::currentThreadNoRetain() != thread_.get()) thread_->join();
    nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "dtor");
}

void* QDPMultichannelWriter::cast(const char* token) {
    N_CAST_AS(QDPMultichannelWriter)
    N_CAST_AS(MMultichannelDest)
    N_CAST_AS(MNetworkRateInfo)
    return NObject::cast(token);
}

NResult QDPMultichannelWriter::startThread() {
    NLockGuard guard(lock_);
    if (thread_) return NResultOK;
    NRef<NVoidSelector> body = NSelectorBase::selectorWithFunction(this, &QDPMultichannelWriter::threadMain);
    thread_ = NThread::threadWithSelector(body.get(), "QDPMultichannelWriter", false);
    if (!thread_) return NResultFail;
    retain();  // the thread's reference, given back when it ends
    thread_->start();
    return NResultOK;
}

void QDPMultichannelWriter::threadMain(QDPMultichannelWriter* self) {
    NRef<QDPMultichannelWriter> held(self);
    self->release();  // startThread's reference, now held here
    self->run();
}

void QDPMultichannelWriter::cancel() {
    std::vector<NRef<QDPMultichannelDest>> streams;
    {
        NLockGuard guard(lock_);
        if (cancelled_) return;
        nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "cancelling");
        cancelled_ = true;
        streams = streams_;
        if (thread_) thread_->cancel();
    }
    for (auto& stream : streams) stream->cancel();
    wake();
    // A write blocked on a peer that stopped reading ends with the raw stream's cancel; then the
    // thread is over at once and is joined (unless it cancels its own writer).
    NRef<NThread> thread;
    NRef<NOutputStream> output;
    {
        NLockGuard guard(lock_);
        thread = thread_;
        output = output_;
    }
    if (thread && output) output->cancel();
    if (thread && NThread::currentThreadNoRetain() != thread.get()) thread->join();
}

bool QDPMultichannelWriter::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

void QDPMultichannelWriter::wake() {
    woken_ = true;
    wakeEvent_.signal();
}

void QDPMultichannelWriter::addErrorListener(ErrorSelector* selector) {
    NLockGuard guard(lock_);
    errorListeners_.addSelector(selector);
}

NRef<NOutputStream> QDPMultichannelWriter::streamForChannel(int64_t channel) {
    NLockGuard guard(lock_);
    for (size_t i = 0; i < channelIds_.size(); ++i)
        if (channelIds_[i] == channel) return NRef<NOutputStream>(streams_[i].get());
    NRef<QDPMultichannelDest> stream = nnew<QDPMultichannelDest>(this, channel, clock_.get());
    if (cancelled_) stream->cancel();
    channelIds_.push_back(channel);
    streams_.push_back(stream);
    return NRef<NOutputStream>(stream.get());
}

uint64_t QDPMultichannelWriter::bufferedInStreams() {
    uint64_t total = 0;
    for (auto& stream : streams_) total += stream->bufferedBytes();
    return total;
}

NNetworkRateInfo QDPMultichannelWriter::rateInfo() {
    NLockGuard guard(lock_);
    NNetworkRateInfo info;
    info.roundTripTime = estimator_.roundTripTime();
    info.rate = estimator_.rate();
    info.bufferedBytes = int64_t(bufferedInStreams());
    info.time = clock_->now();
    return info;
}

NResult QDPMultichannelWriter::appendRaw(const void* bytes, uint64_t length) {
    {
        NLockGuard guard(lock_);
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        raw_.insert(raw_.end(), p, p + length);
    }
    wake();
    return NResultOK;
}

void QDPMultichannelWriter::setAcking(bool acking) {
    NLockGuard guard(lock_);
    estimator_.setAcking(acking);
}

void QDPMultichannelWriter::processAck(const uint8_t* ack) {
    NLockGuard guard(lock_);
    if (!estimator_.processAck(QDPAck::fromBytes(ack), clock_->now()))
        nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "misflight");
}

QDPAckEstimator QDPMultichannelWriter::estimatorSnapshot() {
    NLockGuard guard(lock_);
    return estimator_;
}

void QDPMultichannelWriter::logStatistics() {
    NLockGuard guard(lock_);
    int64_t now = clock_->now();
    int64_t writeRate = 0;
    if (now - statisticsTime_ > kStatisticsInterval) {
        double seconds = double(now - statisticsTime_) / kQDPMicrosecondsPerSecond;
        writeRate = int64_t(double(estimator_.totalWritten() - statisticsTotal_) / seconds);
        statisticsTotal_ = estimator_.totalWritten();
        statisticsTime_ = now;
    }
    uint32_t inFlight = uint32_t(estimator_.totalWritten()) - estimator_.lastAck().receivedBytes;
    nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "rate %d KB/s, write %d KB/s, rtt %d bp %d bf %d",
         int32_t(estimator_.rate() / kBytesPerKilobyte), int32_t(writeRate / kBytesPerKilobyte),
         int32_t(estimator_.roundTripTime() / kQDPMicrosecondsPerMillisecond), int32_t(bufferedInStreams()),
         int32_t(inFlight));
}

// ---- the writer thread ----

NResult QDPMultichannelWriter::writeUnlocked(const void* bytes, uint64_t length) {
    NRef<NOutputStream> output = output_;
    lock_.unlock();
    NResult r = output->write(bytes, length);
    lock_.lock();
    return r;
}

void QDPMultichannelWriter::reportFailure(NResult status) {
    if (cancelled_) return;
    NSelectorList<int32_t> listeners = errorListeners_;
    lock_.unlock();
    listeners.perform(status.code());
    lock_.lock();
}

void QDPMultichannelWriter::run() {
    NLockGuard guard(lock_);
    while (!cancelled_) {
        woken_ = false;
        NResult r = NResultOK;
        do {
            r = flushRaw();
            if (r != NResultOK) {
                nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "fail write1 %d", r.code());
                break;
            }
            r = flushChannels();
            if (r != NResultOK) {
                nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "fail write2 %d", r.code());
                break;
            }
        } while (!cancelled_ && bufferedInStreams() != 0);
        if (r != NResultOK) {
            reportFailure(r);
            return;
        }
        if (!cancelled_ && !woken_ && raw_.empty())
            (void)wakeEvent_.waitWithTimeout(lock_, -1.0);  // we look again either way
    }
}

NResult QDPMultichannelWriter::flushRaw() {
    while (!cancelled_) {
        uint64_t prefix = qdpWholePacketsPrefix(raw_.data(), raw_.size(), kQDPMaxRawWrite);
        if (prefix == 0) return NResultOK;
        std::vector<uint8_t> chunk(raw_.begin(), raw_.begin() + int64_t(prefix));
        raw_.erase(raw_.begin(), raw_.begin() + int64_t(prefix));
        NResult r = writeUnlocked(chunk.data(), chunk.size());
        if (r != NResultOK) {
            nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "write fail %d", r.code());
            return r;
        }
    }
    return NResultOK;
}

NResult QDPMultichannelWriter::flushUnframed(QDPMultichannelDest* stream) {
    chunk_.resize(kUnframedChunk);
    while (uint64_t n = stream->takeUnframed(chunk_.data(), chunk_.size())) {
        nlog(kQDPMultichannelWriterTag, this, kNLogLevelDebug, "writing pre raw");
        NResult r = writeUnlocked(chunk_.data(), n);
        if (r != NResultOK) return r;
        if (cancelled_) return NResultCancelled;
    }
    return NResultOK;
}

NResult QDPMultichannelWriter::sendPacket(QDPMultichannelDest* stream, bool* sent) {
    *sent = false;
    // Both buffers belong to the writer thread alone, so they stay in use while the lock is left.
    chunk_.resize(kQDPMaxChannelDataPayload);
    uint64_t n = stream->takeData(chunk_.data(), chunk_.size());
    if (n == 0) return NResultOK;
    packet_.clear();
    qdpAppendPacket(packet_, kQDPPacketChannelData, stream->channel(), 0, chunk_.data(), n);
    NResult r = writeUnlocked(packet_.data(), packet_.size());
    if (cancelled_) return NResultCancelled;
    *sent = true;
    estimator_.noteWritten(n, stream->channel(), clock_->now());
    if (r == NResultOK) r = flushRaw();
    return r;
}

NResult QDPMultichannelWriter::flushChannels() {
    std::vector<NRef<QDPMultichannelDest>> streams = streams_;
    for (auto& stream : streams) {
        NResult r = flushUnframed(stream.get());
        if (r != NResultOK) return r;
    }
    for (;;) {
        // Priority pass: streams of priority 9 and above, again while the last of them sent.
        bool again = true;
        while (again && !cancelled_) {
            again = false;
            for (auto& stream : streams) {
                if (stream->priority() < QDPMultichannelDest::kHighPriority) continue;
                NResult r = sendPacket(stream.get(), &again);
                if (r != NResultOK) return r;
            }
        }
        // Ordinary step: the first stream with data sends one packet, then the priority pass again.
        bool sent = false;
        for (auto& stream : streams) {
            NResult r = sendPacket(stream.get(), &sent);
            if (r != NResultOK) return r;
            if (sent) break;
        }
        if (!sent || cancelled_) return cancelled_ ? NResultCancelled : NResultOK;
        streams = streams_;
    }
}
