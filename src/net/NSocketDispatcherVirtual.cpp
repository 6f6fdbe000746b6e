#include "net/NSocketDispatcherVirtual.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "foundation/NLogger.h"
#include "foundation/NStream.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketLoopHandler.h"
#include "net/NUDPBuffers.h"
#include "net/NUDPWire.h"
#include "net/NWaitCancellation.h"

namespace {

constexpr char kNSocketDispatcherVirtualTag[] = "NSocketDispatcherVirtual";
constexpr uint8_t kVirtualVersion = 1;
constexpr size_t kVirtualFrameHeader = 9;
constexpr uint32_t kOpenedByReceiver = 0x80000000u;
constexpr uint32_t kMaxCredit = 0x40000000u;

enum : uint8_t {
    kVirtualFrameHello = 0,
    kVirtualFrameOpen = 1,
    kVirtualFrameOpened = 2,
    kVirtualFrameRefused = 3,
    kVirtualFrameData = 4,
    kVirtualFrameCredit = 5,
    kVirtualFrameClose = 6,
};

}  // namespace

// One virtual connection's state, guarded by its dispatcher's lock. Kept by the dispatcher's table
// while it is open and by its socket.
class NVirtualChannel : public NObject {
    N_OBJECT(NVirtualChannel)
public:
    enum State { kConnecting, kOpen, kDone };

    NVirtualChannel(NSocketDispatcherVirtual* dispatcher, bool openedHere, uint32_t id, int32_t port)
        : dispatcher_(dispatcher), openedHere_(openedHere), id_(id), port_(port) {}

    NSocketDispatcherVirtual* dispatcher_;  // not retained: the socket keeps it
    const bool openedHere_;
    const uint32_t id_;
    const int32_t port_;
    State state_ = kConnecting;
    NResult result_ = NResultOK;
    bool peerClosed_ = false;
    bool localClosed_ = false;
    nudp::ByteQueue received;
    uint64_t credit_ = 0;     // bytes this side may still send
    uint64_t allowance_ = 0;  // bytes the peer may still send
    uint64_t consumed_ = 0;   // read since the last credit went out
    NConditionEvent changed_;
    NRef<NSocketVirtual> connectWatcher_;
    uint64_t totalRead_ = 0;
    uint64_t totalWritten_ = 0;

    void fail(NResult result) {
        if (state_ == kDone) return;
        state_ = kDone;
        result_ = result;
        changed_.signal();
    }
};

// A virtual socket: an NSocket over one virtual connection, or a listener on a virtual port.
class NSocketVirtual : public NSocket, public MRunLoopSourcePoll {
    N_OBJECT(NSocketVirtual)
public:
    NSocketVirtual(NSocketDispatcherVirtual* dispatcher, NVirtualChannel* channel)
        : dispatcher_(dispatcher), channel_(channel) {
        if (channel) localPort_ = channel->openedHere_ ? 0 : channel->port_;
        nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelDebug, "ctor.");
    }

    void* cast(const char* token) override {
        N_CAST_AS(NSocketVirtual)
        N_CAST_AS(NSocket)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRunLoopSourcePoll)
        N_CAST_AS(MRunLoopSource)
        return nullptr;
    }

    int32_t family() override { return kNSocketAddressFamilyIPv4; }
    int32_t kind() override { return kNSocketKindTCP; }
    bool isClosed() override {
        NLockGuard guard(dispatcher_->lock_);
        return closed_;
    }
    NRef<NSocketEndpoint> localEndpoint() override {
        NLockGuard guard(dispatcher_->lock_);
        if (closed_ || localPort_ < 0) return nullptr;
        return NSocketEndpoint::endpointWithIPv4(0, localPort_);
    }
    NRef<NSocketEndpoint> remoteEndpoint() override {
        NLockGuard guard(dispatcher_->lock_);
        if (closed_ || !channel_ || channel_->state_ != NVirtualChannel::kOpen) return nullptr;
        return NSocketEndpoint::endpointWithIPv4(0, channel_->openedHere_ ? channel_->port_ : 0);
    }
    uint64_t totalBytesRead() override {
        NLockGuard guard(dispatcher_->lock_);
        return channel_ ? channel_->totalRead_ : 0;
    }
    uint64_t totalBytesWritten() override {
        NLockGuard guard(dispatcher_->lock_);
        return channel_ ? channel_->totalWritten_ : 0;
    }
    NResult bindToEndpoint(NSocketEndpoint* endpoint, uint32_t) override {
        if (!endpoint || !endpoint->hasValidPort()) return NResultInvalidArguments;
        NLockGuard guard(dispatcher_->lock_);
        if (closed_ || channel_ || listening_) return NResultFail;
        localPort_ = endpoint->port();
        return NResultOK;
    }
    NResult setKeepAlive(bool) override { return isClosed() ? NResultFail : NResultOK; }
    NResult setTTL(int32_t) override { return NResultFail; }
    int32_t ttl(NResult* error) override {
        if (error) *error = NResultFail;
        return -1;
    }
    NResult setBroadcast(bool) override { return NResultFail; }

    NResult connect(NSocketEndpoint* endpoint) override {
        if (!endpoint || !endpoint->hasValidPort()) return NResultInvalidArguments;
        NLockGuard guard(dispatcher_->lock_);
        if (closed_ || listening_ || channel_) return NResultFail;
        NResult result = NResultFail;
        channel_ = dispatcher_->open(endpoint->port(), &result);
        connectCancelled_ = false;
        return result;
    }
    NResult connect(NSocketEndpoint* endpoint, double timeout) override {
        NResult result = connect(endpoint);
        if (result != NResultSocketInProgress) return result;
        result = waitForConnection(timeout > 0 ? timeout : -1);
        if (result == NResultSocketInProgress) {
            abandonConnect(NResultTimeout);
            return NResultTimeout;
        }
        if (result == NResultCancelled) abandonConnect(NResultCancelled);
        return result;
    }
    NResult waitForConnection(double seconds) override {
        NRef<NSocketVirtual> self(this);
        NLockGuard guard(dispatcher_->lock_);
        NRef<NVirtualChannel> channel = channel_;
        if (!channel) return connectCancelled_ ? NResultCancelled : NResultFail;
        NResult result = nwaitUntil(
            channel->changed_, dispatcher_->lock_, seconds, NResultSocketInProgress,
            [&] { return channel->state_ != NVirtualChannel::kConnecting; },
            [channel] { channel->changed_.signal(); });
        if (result != NResultOK) return result;
        return channel->state_ == NVirtualChannel::kOpen ? NResultOK : channel->result_;
    }
    NResult connectAsync(NRunLoop* runLoop, NSocketEndpoint* endpoint, ConnectHandler* completion,
                         const char*) override {
        if (!runLoop || !completion || !endpoint || !endpoint->hasValidPort()) return NResultInvalidArguments;
        if (runLoop->isStopped()) return NResultFail;
        NLockGuard guard(dispatcher_->lock_);
        if (closed_ || listening_ || channel_) return NResultFail;
        NResult result = NResultFail;
        channel_ = dispatcher_->open(endpoint->port(), &result);
        connectCancelled_ = false;
        if (!channel_) return result;
        connect_.start(runLoop, completion);
        channel_->connectWatcher_ = NRef<NSocketVirtual>(this);
        return NResultSocketInProgress;
    }
    void cancelConnect() override {
        NLockGuard guard(dispatcher_->lock_);
        connect_.stop();
        if (channel_) channel_->connectWatcher_.reset();
        if (channel_ && channel_->state_ == NVirtualChannel::kConnecting) abandonConnect(NResultCancelled);
    }

    NResult waitReadable(double seconds) override {
        NRef<NSocketVirtual> self(this);
        NLockGuard guard(dispatcher_->lock_);
        if (closed_) return NResultFail;
        if (listening_) {
            guard.unlock();
            return dispatcher_->waitAcceptable(this, localPort_, seconds);
        }
        NRef<NVirtualChannel> channel = channel_;
        if (!channel) return NResultFail;
        return nwaitUntil(
            channel->changed_, dispatcher_->lock_, seconds, NResultSocketEmpty,
            [&] { return closed_ || readableLocked(); }, [channel] { channel->changed_.signal(); });
    }
    NResult waitWritable(double seconds) override {
        NRef<NSocketVirtual> self(this);
        NLockGuard guard(dispatcher_->lock_);
        NRef<NVirtualChannel> channel = channel_;
        if (closed_ || !channel) return NResultFail;
        return nwaitUntil(
            channel->changed_, dispatcher_->lock_, seconds, NResultSocketInProgress,
            [&] { return closed_ || writableLocked(); }, [channel] { channel->changed_.signal(); });
    }
    NResult read(void* buffer, uint64_t capacity, uint64_t* count) override {
        if (count) *count = 0;
        NLockGuard guard(dispatcher_->lock_);
        if (closed_ || !channel_) return NResultFail;
        NVirtualChannel* channel = channel_.get();
        if (!channel->received.empty()) {
            uint64_t n = std::min<uint64_t>(capacity, channel->received.size());
            channel->received.copyOut(0, static_cast<uint8_t*>(buffer), size_t(n));
            channel->received.drop(n);
            channel->totalRead_ += n;
            channel->consumed_ += n;
            if (channel->state_ == NVirtualChannel::kOpen && !channel->peerClosed_ &&
                channel->consumed_ >= NSocketDispatcherVirtual::kWindow / 4) {
                uint8_t payload[4];
                nudp::putU32(payload, uint32_t(channel->consumed_));
                channel->allowance_ += channel->consumed_;
                channel->consumed_ = 0;
                dispatcher_->queueFrame(kVirtualFrameCredit, channel->openedHere_, channel->id_, payload, 4);
            }
            if (count) *count = n;
            return NResultOK;
        }
        if (capacity == 0) return NResultOK;
        if (channel->state_ == NVirtualChannel::kDone) return channel->result_;
        if (channel->peerClosed_) return NResultEOF;
        return NResultSocketEmpty;
    }
    NResult write(const void* bytes, uint64_t length, uint64_t* count) override {
        if (count) *count = 0;
        NLockGuard guard(dispatcher_->lock_);
        if (closed_ || !channel_) return NResultFail;
        NVirtualChannel* channel = channel_.get();
        if (channel->state_ == NVirtualChannel::kDone) return channel->result_;
        if (channel->peerClosed_) return NResultSocketResetByPeer;
        if (channel->state_ != NVirtualChannel::kOpen) return NResultSocketInProgress;
        if (length == 0) return NResultOK;
        uint64_t n = std::min(length, channel->credit_);
        if (n == 0) return NResultSocketInProgress;
        const uint8_t* next = static_cast<const uint8_t*>(bytes);
        for (uint64_t done = 0; done < n;) {
            uint32_t piece = uint32_t(std::min<uint64_t>(n - done, NSocketDispatcherVirtual::kMaxPayload));
            dispatcher_->queueFrame(kVirtualFrameData, channel->openedHere_, channel->id_, next + done,
                                    piece);
            done += piece;
        }
        channel->credit_ -= n;
        channel->totalWritten_ += n;
        if (count) *count = n;
        return NResultOK;
    }
    NResult sendTo(const void*, uint64_t, int32_t, NSocketEndpoint*) override { return NResultFail; }
    NResult receiveFrom(void*, uint64_t, uint64_t* count, NRef<NSocketEndpoint>*) override {
        if (count) *count = 0;
        return NResultFail;
    }

    NResult listen(int32_t backlog, NResult* error) override {
        NResult result;
        {
            NLockGuard guard(dispatcher_->lock_);
            if (closed_ || channel_ || localPort_ < 0) {
                result = NResultFail;
            } else if (listening_) {
                result = NResultOK;
            } else {
                result = dispatcher_->listen(this, localPort_, backlog);
                if (result == NResultOK) listening_ = true;
            }
        }
        if (error) *error = result;
        return result;
    }
    NResult accept(NRef<NSocket>* accepted) override {
        if (accepted) *accepted = nullptr;
        int32_t port;
        {
            NLockGuard guard(dispatcher_->lock_);
            if (closed_ || !listening_) return NResultFail;
            port = localPort_;
        }
        NRef<NVirtualChannel> channel = dispatcher_->takeAccepted(this, port);
        if (!channel) return NResultSocketEmpty;
        NRef<NSocketVirtual> socket =
            NRef<NSocketVirtual>::adoptNew(new NSocketVirtual(dispatcher_.get(), channel.get()));
        if (accepted) *accepted = NRef<NSocket>(socket.get());
        return NResultOK;
    }
    NResult acceptAsync(NRunLoop* runLoop, AcceptHandler* handler, const char*) override {
        if (!runLoop || !handler) return NResultInvalidArguments;
        int32_t port;
        {
            NLockGuard guard(dispatcher_->lock_);
            if (closed_ || !listening_ || runLoop->isStopped()) return NResultFail;
            if (accept_.handler) return NResultOK;
            accept_.start(runLoop, handler);
            port = localPort_;
        }
        dispatcher_->setAcceptWatcher(this, port, this);
        return NResultOK;
    }
    void stopAccept() override {
        int32_t port;
        {
            NLockGuard guard(dispatcher_->lock_);
            accept_.stop();
            port = localPort_;
        }
        dispatcher_->setAcceptWatcher(this, port, nullptr);
    }
    bool isAccepting() override {
        NLockGuard guard(dispatcher_->lock_);
        return accept_.handler != nullptr;
    }

    void close() override {
        bool wasListening;
        int32_t port;
        {
            NLockGuard guard(dispatcher_->lock_);
            if (closed_) return;
            closed_ = true;
            wasListening = listening_;
            port = localPort_;
            connect_.stop();
            if (channel_) {
                channel_->connectWatcher_.reset();
                closeChannelLocked();
                channel_->changed_.signal();
            }
        }
        if (wasListening) {
            stopAccept();
            dispatcher_->stopListening(this, port);
        }
    }
    int nativeDescriptor() override { return -1; }

    int32_t poll(int32_t interest) override {
        NLockGuard guard(dispatcher_->lock_);
        if (closed_) return kNRunLoopSourceError;
        int32_t ready = 0;
        if (listening_) {
            guard.unlock();
            if ((interest & kNRunLoopSourceRead) && dispatcher_->hasAccepted(this, localPort_))
                ready |= kNRunLoopSourceRead;
            return ready;
        }
        if (!channel_) return kNRunLoopSourceError;
        if ((interest & kNRunLoopSourceRead) && readableLocked()) ready |= kNRunLoopSourceRead;
        if ((interest & kNRunLoopSourceWrite) && writableLocked()) ready |= kNRunLoopSourceWrite;
        return ready;
    }

    // From the dispatcher's reader, outside its lock.
    void connectFinished(NResult result) {
        NRef<NRunLoop> loop;
        uint64_t serial;
        {
            NLockGuard guard(dispatcher_->lock_);
            if (!connect_.handler) return;
            loop = connect_.loop;
            serial = connect_.serial;
        }
        NRef<NVoidSelector> selector = NSelectorWithTarget::initWithFunctionAndArguments(
            this, +[](NSocketVirtual* self, uint64_t s, int32_t r) { self->deliverConnect(s, r); }, serial,
            static_cast<int32_t>(result));
        loop->performSelector(selector.get(), false);
    }
    void acceptReady() {
        NRef<NRunLoop> loop;
        uint64_t serial;
        {
            NLockGuard guard(dispatcher_->lock_);
            if (!accept_.handler) return;
            loop = accept_.loop;
            serial = accept_.serial;
        }
        NRef<NVoidSelector> selector = NSelectorWithTarget::initWithFunctionAndArguments(
            this, +[](NSocketVirtual* self, uint64_t s) { self->drainAccepts(s); }, serial);
        loop->performSelector(selector.get(), false);
    }

protected:
    ~NSocketVirtual() override {
        close();
        nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelDebug, "dtor.");
    }

private:
    bool readableLocked() {
        NVirtualChannel* channel = channel_.get();
        return !channel->received.empty() || channel->peerClosed_ ||
               channel->state_ == NVirtualChannel::kDone;
    }
    bool writableLocked() {
        NVirtualChannel* channel = channel_.get();
        if (channel->state_ == NVirtualChannel::kDone || channel->peerClosed_) return true;
        return channel->state_ == NVirtualChannel::kOpen && channel->credit_ > 0;
    }
    // Lock held: tells the peer and drops the channel from the table.
    void closeChannelLocked() {
        NVirtualChannel* channel = channel_.get();
        channel->localClosed_ = true;
        if (channel->state_ != NVirtualChannel::kDone) {
            dispatcher_->queueFrame(kVirtualFrameClose, channel->openedHere_, channel->id_, nullptr, 0);
            channel->fail(NResultFail);
        }
        dispatcher_->channels_.erase({channel->openedHere_, channel->id_});
    }
    void abandonConnect(NResult result) {
        NLockGuard guard(dispatcher_->lock_);
        if (!channel_) return;
        if (channel_->state_ == NVirtualChannel::kConnecting) {
            NRef<NVirtualChannel> channel = channel_;
            closeChannelLocked();
            channel->result_ = result;
            channel_.reset();  // the socket may connect again
            connectCancelled_ = result == NResultCancelled;
        }
    }
    void deliverConnect(uint64_t serial, int32_t result) {
        NRef<ConnectHandler> handler;
        {
            NLockGuard guard(dispatcher_->lock_);
            if (!connect_.isCurrent(serial)) return;
            handler = std::move(connect_.handler);
            connect_.loop.reset();
        }
        handler->perform(NRef<NSocket>(this), result);
    }
    void drainAccepts(uint64_t serial) {
        for (;;) {
            NRef<AcceptHandler> handler;
            {
                NLockGuard guard(dispatcher_->lock_);
                if (!accept_.isCurrent(serial)) return;
                handler = accept_.handler;
            }
            NRef<NSocket> accepted;
            if (accept(&accepted) != NResultOK) return;
            handler->perform(NRef<NSocket>(this), NResultOK, accepted);
        }
    }

    NRef<NSocketDispatcherVirtual> dispatcher_;
    NRef<NVirtualChannel> channel_;
    int32_t localPort_ = -1;
    bool listening_ = false;
    bool closed_ = false;
    bool connectCancelled_ = false;  // the last connect was given up with cancelConnect
    NSocketLoopHandler<ConnectHandler> connect_;
    NSocketLoopHandler<AcceptHandler> accept_;
};

// ---- the dispatcher ----

NSocketDispatcherVirtual::NSocketDispatcherVirtual(NInputStream* input, NOutputStream* output)
    : input_(input), output_(output) {
    input_->retain();
    output_->retain();
    nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelDebug, "ctor.");
}

NSocketDispatcherVirtual::~NSocketDispatcherVirtual() {
    // Both threads let go of the dispatcher last thing, so they are done with it here.
    NThread* current = NThread::currentThreadNoRetain();
    if (reader_ && reader_.get() != current) reader_->join();
    if (writer_ && writer_.get() != current) writer_->join();
    input_->release();
    output_->release();
    nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelDebug, "dtor.");
}

void* NSocketDispatcherVirtual::cast(const char* token) {
    N_CAST_AS(NSocketDispatcherVirtual)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

NRef<NSocketDispatcherVirtual> NSocketDispatcherVirtual::dispatcherWithStreams(NInputStream* input,
                                                                               NOutputStream* output) {
    if (!input || !output) return nullptr;
    NRef<NSocketDispatcherVirtual> dispatcher =
        NRef<NSocketDispatcherVirtual>::adoptNew(new NSocketDispatcherVirtual(input, output));
    NRef<NThread> reader = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(dispatcher.get(), &NSocketDispatcherVirtual::readerBody).get(),
        "NSocketDispatcherVirtual", false);
    NRef<NThread> writer = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(dispatcher.get(), &NSocketDispatcherVirtual::writerBody).get(),
        "NSocketDispatcherVirtualWriter", false);
    if (!reader || !writer) return nullptr;
    {
        NLockGuard guard(dispatcher->lock_);
        uint8_t version = kVirtualVersion;
        dispatcher->queueFrame(kVirtualFrameHello, false, 0, &version, 1);
    }
    dispatcher->reader_ = reader;
    dispatcher->writer_ = writer;
    // Each thread keeps the dispatcher until it ends (after cancel or the end of a stream).
    dispatcher->retain();
    dispatcher->retain();
    reader->start();
    writer->start();
    return dispatcher;
}

void NSocketDispatcherVirtual::readerBody(NSocketDispatcherVirtual* dispatcher) {
    dispatcher->readLoop();
    dispatcher->release();
}

void NSocketDispatcherVirtual::writerBody(NSocketDispatcherVirtual* dispatcher) {
    dispatcher->writeLoop();
    dispatcher->release();
}

bool NSocketDispatcherVirtual::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

NResult NSocketDispatcherVirtual::result() {
    NLockGuard guard(lock_);
    return result_;
}

void NSocketDispatcherVirtual::cancel() {
    {
        NLockGuard guard(lock_);
        if (cancelled_) return;
        nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelDebug, "cancelling");
        failLocked(NResultCancelled);
        cancelled_ = true;
    }
    cancelStreams();
    runNotices();
}

void NSocketDispatcherVirtual::failLocked(NResult result) {
    if (result_ != NResultOK) return;
    result_ = result;
    if (result != NResultCancelled)
        nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelInfo, "ending with [%d].",
             static_cast<int>(result));
    for (auto& entry : channels_) {
        NVirtualChannel* channel = entry.second.get();
        if (channel->connectWatcher_)
            connectNotices_.emplace_back(std::move(channel->connectWatcher_), result);
        channel->fail(result);
    }
    channels_.clear();
    for (auto& entry : listeners_) {
        for (auto& channel : entry.second.ready) channel->fail(result);
        entry.second.ready.clear();
    }
    queue_.clear();
    changed_.signal();
}

void NSocketDispatcherVirtual::cancelStreams() {
    {
        NLockGuard guard(lock_);
        if (streamsCancelled_) return;
        streamsCancelled_ = true;
    }
    input_->cancel();
    output_->cancel();
}

void NSocketDispatcherVirtual::runNotices() {
    std::vector<std::pair<NRef<NSocketVirtual>, NResult>> connects;
    std::vector<NRef<NSocketVirtual>> accepts;
    {
        NLockGuard guard(lock_);
        connects.swap(connectNotices_);
        accepts.swap(acceptNotices_);
    }
    for (auto& notice : connects) notice.first->connectFinished(notice.second);
    for (auto& socket : accepts) socket->acceptReady();
}

NRef<NSocket> NSocketDispatcherVirtual::createSocket() {
    NLockGuard guard(lock_);
    if (result_ != NResultOK) return nullptr;
    return NRef<NSocket>::adoptNew(new NSocketVirtual(this, nullptr));
}

void NSocketDispatcherVirtual::queueFrame(uint8_t type, bool openedHere, uint32_t id, const uint8_t* payload,
                                          uint32_t length) {
    if (result_ != NResultOK) return;
    std::vector<uint8_t> frame(kVirtualFrameHeader + length);
    frame[0] = type;
    // The receiver learns whose id it is: bit 31 says the receiver opened that socket.
    nudp::putU32(frame.data() + 1, openedHere ? id : (id | kOpenedByReceiver));
    if (type == kVirtualFrameHello) nudp::putU32(frame.data() + 1, 0);
    nudp::putU32(frame.data() + 5, length);
    if (length) std::memcpy(frame.data() + kVirtualFrameHeader, payload, length);
    queue_.push_back(std::move(frame));
    changed_.signal();
}

NRef<NVirtualChannel> NSocketDispatcherVirtual::open(int32_t port, NResult* result) {
    NLockGuard guard(lock_);
    if (result_ != NResultOK) {
        *result = result_;
        return nullptr;
    }
    if (port < 0 || port > 65535) {
        *result = NResultInvalidArguments;
        return nullptr;
    }
    if (channels_.size() >= kMaxSockets || nextId_ >= kOpenedByReceiver) {
        *result = NResultFail;
        return nullptr;
    }
    uint32_t id = nextId_++;
    NRef<NVirtualChannel> channel =
        NRef<NVirtualChannel>::adoptNew(new NVirtualChannel(this, true, id, port));
    channel->allowance_ = kWindow;
    channels_[{true, id}] = channel;
    uint8_t payload[6];
    nudp::putU16(payload, uint16_t(port));
    nudp::putU32(payload + 2, kWindow);
    queueFrame(kVirtualFrameOpen, true, id, payload, 6);
    *result = NResultSocketInProgress;
    return channel;
}

NResult NSocketDispatcherVirtual::listen(NSocketVirtual* owner, int32_t port, int32_t backlog) {
    NLockGuard guard(lock_);
    if (result_ != NResultOK) return result_;
    auto found = listeners_.find(port);
    if (found != listeners_.end() && found->second.owner != owner) return NResultSocketAddressInUse;
    Listener& listener = listeners_[port];
    listener.owner = owner;
    listener.backlog = std::max(1, std::min(backlog, 128));
    return NResultOK;
}

void NSocketDispatcherVirtual::stopListening(NSocketVirtual* owner, int32_t port) {
    std::deque<NRef<NVirtualChannel>> dropped;
    NRef<NSocketVirtual> watcher;
    {
        NLockGuard guard(lock_);
        auto found = listeners_.find(port);
        if (found == listeners_.end() || found->second.owner != owner) return;
        dropped.swap(found->second.ready);
        watcher = std::move(found->second.watcher);
        listeners_.erase(found);
        for (auto& channel : dropped) {
            if (channel->state_ != NVirtualChannel::kDone) {
                queueFrame(kVirtualFrameClose, channel->openedHere_, channel->id_, nullptr, 0);
                channel->fail(NResultFail);
            }
            channels_.erase({channel->openedHere_, channel->id_});
        }
    }
}

NRef<NVirtualChannel> NSocketDispatcherVirtual::takeAccepted(NSocketVirtual* owner, int32_t port) {
    NLockGuard guard(lock_);
    auto found = listeners_.find(port);
    if (found == listeners_.end() || found->second.owner != owner || found->second.ready.empty())
        return nullptr;
    NRef<NVirtualChannel> channel = found->second.ready.front();
    found->second.ready.pop_front();
    return channel;
}

bool NSocketDispatcherVirtual::hasAccepted(NSocketVirtual* owner, int32_t port) {
    NLockGuard guard(lock_);
    auto found = listeners_.find(port);
    return found != listeners_.end() && found->second.owner == owner && !found->second.ready.empty();
}

NResult NSocketDispatcherVirtual::waitAcceptable(NSocketVirtual* owner, int32_t port, double seconds) {
    NRef<NSocketDispatcherVirtual> self(this);
    NLockGuard guard(lock_);
    return nwaitUntil(
        changed_, lock_, seconds, NResultSocketEmpty,
        [&] {
            if (result_ != NResultOK) return true;
            auto found = listeners_.find(port);
            return found == listeners_.end() || found->second.owner != owner || !found->second.ready.empty();
        },
        [self] { self->changed_.signal(); });
}

void NSocketDispatcherVirtual::setAcceptWatcher(NSocketVirtual* owner, int32_t port,
                                                NSocketVirtual* watcher) {
    NRef<NSocketVirtual> old;
    bool pending = false;
    {
        NLockGuard guard(lock_);
        auto found = listeners_.find(port);
        if (found == listeners_.end() || found->second.owner != owner) return;
        old = std::move(found->second.watcher);
        found->second.watcher = NRef<NSocketVirtual>(watcher);
        pending = watcher && !found->second.ready.empty();
    }
    if (pending) watcher->acceptReady();
}

// ---- the threads ----

NResult NSocketDispatcherVirtual::readExactly(uint8_t* buffer, uint64_t length, bool* ended) {
    uint64_t done = 0;
    while (done < length) {
        uint64_t count = 0;
        NResult result = input_->read(buffer + done, length - done, &count);
        if (result == NResultOK) {
            done += count;
            continue;
        }
        if (result == NResultSocketEmpty || result == NResultTimeout) {
            result = input_->waitForDataWithTimeout(5.0);
            if (result == NResultOK || result == NResultSocketEmpty || result == NResultTimeout) continue;
        }
        if (result == NResultEOF && done == 0) *ended = true;
        return result;
    }
    return NResultOK;
}

void NSocketDispatcherVirtual::readLoop() {
    std::vector<uint8_t> payload;
    bool helloSeen = false;
    for (;;) {
        uint8_t header[kVirtualFrameHeader];
        bool ended = false;
        NResult result = readExactly(header, kVirtualFrameHeader, &ended);
        uint8_t type = header[0];
        uint32_t id = nudp::getU32(header + 1);
        uint32_t length = nudp::getU32(header + 5);
        if (result == NResultOK && length > kMaxPayload) result = NResultFail;
        if (result == NResultOK) {
            payload.resize(length);
            result = readExactly(payload.data(), length, &ended);
            if (result == NResultEOF) result = NResultFail;  // a frame cut short
        }
        {
            NLockGuard guard(lock_);
            if (result == NResultOK) {
                if (!helloSeen && type != kVirtualFrameHello) {
                    result = NResultFail;
                } else if (type == kVirtualFrameHello) {
                    if (helloSeen || length != 1 || payload[0] != kVirtualVersion) {
                        nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelWarn,
                             "peer speaks another version.");
                        result = NResultFail;
                    }
                    helloSeen = true;
                } else {
                    result = handleFrame(type, id, payload);
                }
            }
            if (result != NResultOK) {
                if (result_ == NResultOK) {
                    if (result != NResultCancelled && result != NResultEOF)
                        nlog(kNSocketDispatcherVirtualTag, this, kNLogLevelInfo, "reading failed with [%d].",
                             static_cast<int>(result));
                    failLocked(result);
                }
            }
        }
        if (result != NResultOK) {
            cancelStreams();
            runNotices();
            break;
        }
        runNotices();
    }
}

void NSocketDispatcherVirtual::writeLoop() {
    for (;;) {
        std::vector<uint8_t> frame;
        {
            NLockGuard guard(lock_);
            // Without a time limit the wait only ends when signalled; the loop looks at the state.
            while (queue_.empty() && result_ == NResultOK) (void)changed_.waitWithTimeout(lock_, -1);
            if (queue_.empty()) break;
            // Several small frames go out in one write.
            frame = std::move(queue_.front());
            queue_.pop_front();
            while (!queue_.empty() && frame.size() + queue_.front().size() <= 65536) {
                frame.insert(frame.end(), queue_.front().begin(), queue_.front().end());
                queue_.pop_front();
            }
        }
        NResult result = output_->write(frame.data(), frame.size());
        if (result != NResultOK) {
            {
                NLockGuard guard(lock_);
                failLocked(result);
            }
            cancelStreams();
            runNotices();
            break;
        }
    }
}

NResult NSocketDispatcherVirtual::handleFrame(uint8_t type, uint32_t wireId,
                                              const std::vector<uint8_t>& payload) {
    const bool openedHere = (wireId & kOpenedByReceiver) != 0;
    const uint32_t id = wireId & ~kOpenedByReceiver;
    if (id == 0) return NResultFail;
    const size_t length = payload.size();
    auto found = channels_.find({openedHere, id});
    NVirtualChannel* channel = found == channels_.end() ? nullptr : found->second.get();
    switch (type) {
        case kVirtualFrameOpen: {
            if (openedHere || length != 6 || channel) return NResultFail;
            int32_t port = nudp::getU16(payload.data());
            uint32_t window = nudp::getU32(payload.data() + 2);
            if (window == 0 || window > kMaxCredit) return NResultFail;
            auto listener = listeners_.find(port);
            if (listener == listeners_.end() ||
                listener->second.ready.size() >= size_t(listener->second.backlog) ||
                channels_.size() >= kMaxSockets) {
                queueFrame(kVirtualFrameRefused, false, id, nullptr, 0);
                return NResultOK;
            }
            NRef<NVirtualChannel> accepted =
                NRef<NVirtualChannel>::adoptNew(new NVirtualChannel(this, false, id, port));
            accepted->state_ = NVirtualChannel::kOpen;
            accepted->credit_ = window;
            accepted->allowance_ = kWindow;
            channels_[{false, id}] = accepted;
            listener->second.ready.push_back(accepted);
            uint8_t reply[4];
            nudp::putU32(reply, kWindow);
            queueFrame(kVirtualFrameOpened, false, id, reply, 4);
            if (listener->second.watcher) acceptNotices_.push_back(listener->second.watcher);
            changed_.signal();
            return NResultOK;
        }
        case kVirtualFrameOpened: {
            if (!openedHere || length != 4) return NResultFail;
            if (!channel) {
                // Given up here meanwhile: close it on the other side too.
                queueFrame(kVirtualFrameClose, true, id, nullptr, 0);
                return NResultOK;
            }
            if (channel->state_ != NVirtualChannel::kConnecting) return NResultFail;
            uint32_t window = nudp::getU32(payload.data());
            if (window == 0 || window > kMaxCredit) return NResultFail;
            channel->state_ = NVirtualChannel::kOpen;
            channel->credit_ = window;
            if (channel->connectWatcher_)
                connectNotices_.emplace_back(std::move(channel->connectWatcher_), NResultOK);
            channel->changed_.signal();
            return NResultOK;
        }
        case kVirtualFrameRefused:
            if (!openedHere || length != 0) return NResultFail;
            if (channel && channel->state_ == NVirtualChannel::kConnecting) {
                if (channel->connectWatcher_)
                    connectNotices_.emplace_back(std::move(channel->connectWatcher_),
                                                 NResultSocketConnectionRefused);
                channel->fail(NResultSocketConnectionRefused);
                channels_.erase(found);
            }
            return NResultOK;
        case kVirtualFrameData:
            if (length == 0) return NResultFail;
            if (!channel) return NResultOK;  // closed here; the data was on its way
            if (channel->state_ != NVirtualChannel::kOpen || channel->peerClosed_) return NResultFail;
            if (length > channel->allowance_) return NResultFail;
            channel->allowance_ -= length;
            channel->received.append(payload.data(), length);
            channel->changed_.signal();
            return NResultOK;
        case kVirtualFrameCredit: {
            if (length != 4) return NResultFail;
            if (!channel) return NResultOK;
            uint32_t more = nudp::getU32(payload.data());
            if (more == 0 || channel->credit_ + more > kMaxCredit) return NResultFail;
            channel->credit_ += more;
            channel->changed_.signal();
            return NResultOK;
        }
        case kVirtualFrameClose:
            if (length != 0) return NResultFail;
            if (!channel) return NResultOK;
            if (channel->state_ == NVirtualChannel::kConnecting) {
                if (channel->connectWatcher_)
                    connectNotices_.emplace_back(std::move(channel->connectWatcher_),
                                                 NResultSocketConnectionRefused);
                channel->fail(NResultSocketConnectionRefused);
                channels_.erase(found);
                return NResultOK;
            }
            channel->peerClosed_ = true;
            channel->changed_.signal();
            return NResultOK;
        default:
            return NResultFail;
    }
}
