#include "net/NSocketNUDP.h"

#include <algorithm>

#include "foundation/NLogger.h"
#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NClock.h"
#include "net/NSocketEndpoint.h"

namespace {

constexpr char kNSocketNUDPTag[] = "NSocketNUDP";

// The output stream of one channel of a reliable-UDP connection: writes queue into the connection's
// send buffer and wait while it is full (up to the stream's time-out).
class NUDPChannelOutputStream : public NOutputStream, public MOutputStreamBufferInfo, public MStreamPriority {
    N_OBJECT(NUDPChannelOutputStream)
public:
    NUDPChannelOutputStream(NUDP* engine, NUDPConnection* connection, uint64_t channel)
        : engine_(engine), connection_(connection), channel_(channel) {}

    void* cast(const char* token) override {
        N_CAST_AS(NUDPChannelOutputStream)
        if (void* p = NOutputStream::cast(token)) return p;
        N_CAST_AS(MOutputStreamBufferInfo)
        N_CAST_AS(MStreamPriority)
        return nullptr;
    }

    NResult write(const void* bytes, uint64_t length) override {
        const uint8_t* next = static_cast<const uint8_t*>(bytes);
        const int64_t deadline = NClock::monotonicMicroseconds() + static_cast<int64_t>(timeout() * 1.0e6);
        auto stop = [this] { return isCancelled(); };
        while (length > 0) {
            if (isCancelled()) return NResultCancelled;
            uint64_t count = 0;
            NResult result = connection_->writeChannel(channel_, next, length, &count);
            if (result == NResultOK) {
                next += count;
                length -= count;
                addBytesWritten(count);
                continue;
            }
            if (result != NResultSocketInProgress) return result;
            int64_t left = deadline - NClock::monotonicMicroseconds();
            if (left <= 0) return NResultTimeout;
            result = connection_->waitWritable(left / 1.0e6, stop);
            if (result == NResultCancelled) return result;
        }
        return NResultOK;
    }

    void cancel() override {
        NOutputStream::cancel();
        connection_->wakeWaiters();
    }

    uint64_t bufferedBytes() override { return connection_->bufferedBytes(int64_t(channel_)); }
    NResult waitForBuffered(uint64_t limit, int64_t timeoutMicroseconds) override {
        if (isCancelled()) return NResultCancelled;
        return connection_->waitForBuffered(int64_t(channel_), limit, timeoutMicroseconds,
                                            [this] { return isCancelled(); });
    }
    void setPriority(int32_t priority) override { connection_->setPriority(channel_, priority); }
    int32_t priority() override { return connection_->priority(channel_); }

protected:
    ~NUDPChannelOutputStream() override = default;

private:
    NRef<NUDP> engine_;  // keeps the connection's engine
    NRef<NUDPConnection> connection_;
    const uint64_t channel_;
};

}  // namespace

// ---- creation ----

NSocketNUDP::NSocketNUDP(NUDP* engine, NUDPConnection* connection)
    : engine_(engine), connection_(connection) {
    nlog(kNSocketNUDPTag, this, kNLogLevelDebug, "ctor.");
}

NSocketNUDP::~NSocketNUDP() {
    if (connection_) connection_->close();
    if (listening_) engine_->stopListening(this);
    engine_->detach();
    nlog(kNSocketNUDPTag, this, kNLogLevelDebug, "dtor.");
}

void* NSocketNUDP::cast(const char* token) {
    N_CAST_AS(NSocketNUDP)
    N_CAST_AS(NSocket)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MMultichannelSource)
    N_CAST_AS(MMultichannelDest)
    N_CAST_AS(MNetworkRateInfo)
    N_CAST_AS(MRunLoopSourcePoll)
    N_CAST_AS(MNUDPSocketEvents)
    N_CAST_AS(MRunLoopSource)
    return nullptr;
}

NRef<NSocketNUDP> NSocketNUDP::socketWithUDPSocket(NSocket* udpSocket) {
    NRef<NUDP> engine = NUDP::engineForSocket(udpSocket, false);
    if (!engine) return nullptr;
    return NRef<NSocketNUDP>::adoptNew(new NSocketNUDP(engine.get(), nullptr));
}

NRef<NSocketNUDP> NSocketNUDP::socketBoundToEndpoint(NSocketEndpoint* endpoint) {
    NRef<NSocket> udp = NSocket::udpSocketBoundToEndpoint(endpoint);
    if (!udp) return nullptr;
    NRef<NUDP> engine = NUDP::engineForSocket(udp.get(), true);
    if (!engine) {
        udp->close();
        return nullptr;
    }
    return NRef<NSocketNUDP>::adoptNew(new NSocketNUDP(engine.get(), nullptr));
}

NRef<NUDPConnection> NSocketNUDP::currentConnection() {
    NLockGuard guard(lock_);
    return connection_;
}

// ---- encryption and statistics ----

NResult NSocketNUDP::enableReadEncryption(NData* key) {
    NRef<NUDPConnection> connection = currentConnection();
    if (!key) return NResultInvalidArguments;
    if (!connection) return NResultFail;
    return connection->enableReadEncryption(key->bytes(), key->length());
}

NResult NSocketNUDP::enableWriteEncryption(NData* key) {
    NRef<NUDPConnection> connection = currentConnection();
    if (!key) return NResultInvalidArguments;
    if (!connection) return NResultFail;
    return connection->enableWriteEncryption(key->bytes(), key->length());
}

NUDPStatistics NSocketNUDP::statistics() {
    return engine_->statistics();
}

uint64_t NSocketNUDP::datagramSize() {
    NRef<NUDPConnection> connection = currentConnection();
    return connection ? connection->datagramSize() : nudp::kBaseDatagram;
}

// ---- what the socket is ----

int32_t NSocketNUDP::family() {
    return engine_->udpSocket()->family();
}

bool NSocketNUDP::isClosed() {
    return closed_.load();
}

NRef<NSocketEndpoint> NSocketNUDP::localEndpoint() {
    if (isClosed()) return nullptr;
    return engine_->udpSocket()->localEndpoint();
}

NRef<NSocketEndpoint> NSocketNUDP::remoteEndpoint() {
    NRef<NUDPConnection> connection = currentConnection();
    if (!connection || isClosed()) return nullptr;
    int32_t state = connection->state();
    if (state != NUDPConnection::kEstablished && state != NUDPConnection::kClosing) return nullptr;
    return connection->peer();
}

uint64_t NSocketNUDP::totalBytesRead() {
    NRef<NUDPConnection> connection = currentConnection();
    return connection ? connection->totalRead() : 0;
}

uint64_t NSocketNUDP::totalBytesWritten() {
    NRef<NUDPConnection> connection = currentConnection();
    return connection ? connection->totalWritten() : 0;
}

NResult NSocketNUDP::bindToEndpoint(NSocketEndpoint*, uint32_t) {
    return NResultFail;
}

NResult NSocketNUDP::setKeepAlive(bool) {
    return isClosed() ? NResultFail : NResultOK;
}

NResult NSocketNUDP::setTTL(int32_t ttl) {
    return engine_->udpSocket()->setTTL(ttl);
}

int32_t NSocketNUDP::ttl(NResult* error) {
    return engine_->udpSocket()->ttl(error);
}

NResult NSocketNUDP::setBroadcast(bool) {
    return NResultFail;
}

// ---- connecting ----

NResult NSocketNUDP::connect(NSocketEndpoint* endpoint) {
    NLockGuard guard(lock_);
    if (closed_ || listening_) return NResultFail;
    if (connection_)
        return connection_->state() == NUDPConnection::kConnecting ? NResultSocketInProgress : NResultFail;
    NResult result = NResultFail;
    connection_ = engine_->connect(endpoint, &result);
    connectCancelled_ = false;
    return result;
}

NResult NSocketNUDP::connect(NSocketEndpoint* endpoint, double timeout) {
    NResult result = connect(endpoint);
    if (result != NResultSocketInProgress) return result;
    NRef<NUDPConnection> connection = currentConnection();
    result = connection->waitConnected(timeout > 0 ? timeout : -1);
    if (result == NResultSocketInProgress) {
        connection->abort(NResultTimeout);
        return NResultTimeout;
    }
    if (result == NResultCancelled) connection->abort(NResultCancelled);
    return result;
}

NResult NSocketNUDP::waitForConnection(double seconds) {
    NRef<NUDPConnection> connection;
    {
        NLockGuard guard(lock_);
        // A connect given up with cancelConnect answers as a wait on it would have.
        if (!connection_) return connectCancelled_ ? NResultCancelled : NResultFail;
        connection = connection_;
    }
    return connection->waitConnected(seconds);
}

NResult NSocketNUDP::connectAsync(NRunLoop* runLoop, NSocketEndpoint* endpoint, ConnectHandler* completion,
                                  const char* sourceName) {
    (void)sourceName;
    if (!runLoop || !endpoint || !completion || !endpoint->hasValidPort()) return NResultInvalidArguments;
    if (runLoop->isStopped()) return NResultFail;
    NRef<NUDPConnection> connection;
    {
        NLockGuard guard(lock_);
        if (closed_ || listening_ || connection_ || connect_.handler) return NResultFail;
        NResult result = NResultFail;
        connection_ = engine_->connect(endpoint, &result);
        connectCancelled_ = false;
        if (!connection_) return result;
        connect_.start(runLoop, completion);
        connection = connection_;
    }
    connection->setConnectWatcher(this);
    return NResultSocketInProgress;
}

void NSocketNUDP::connectFinished(NResult result) {
    NRef<NRunLoop> loop;
    uint64_t serial;
    {
        NLockGuard guard(lock_);
        if (!connect_.handler) return;
        loop = connect_.loop;
        serial = connect_.serial;
    }
    NRef<NVoidSelector> selector = NSelectorWithTarget::initWithFunctionAndArguments(
        this, +[](NSocketNUDP* self, uint64_t s, int32_t r) { self->deliverConnect(s, r); }, serial,
        static_cast<int32_t>(result));
    loop->performSelector(selector.get(), false);
}

void NSocketNUDP::deliverConnect(uint64_t serial, int32_t result) {
    NRef<ConnectHandler> handler;
    {
        NLockGuard guard(lock_);
        if (!connect_.isCurrent(serial)) return;
        handler = std::move(connect_.handler);
        connect_.loop.reset();
    }
    handler->perform(NRef<NSocket>(this), result);
}

void NSocketNUDP::cancelConnect() {
    NRef<NUDPConnection> connection;
    {
        NLockGuard guard(lock_);
        connect_.stop();
        connection = connection_;
    }
    if (!connection) return;
    connection->setConnectWatcher(nullptr);
    if (connection->state() == NUDPConnection::kConnecting) {
        connection->abort(NResultCancelled);
        NLockGuard guard(lock_);
        // The socket may connect again.
        if (connection_ == connection) {
            connection_.reset();
            connectCancelled_ = true;
        }
    }
}

// ---- data ----

NResult NSocketNUDP::waitReadable(double seconds) {
    NRef<NUDPConnection> connection;
    bool listening;
    {
        NLockGuard guard(lock_);
        if (closed_) return NResultFail;
        connection = connection_;
        listening = listening_;
    }
    if (listening) return engine_->waitAcceptable(this, seconds);
    if (!connection) return NResultFail;
    return connection->waitReadable(seconds, [this] { return closed_.load(); });
}

NResult NSocketNUDP::waitWritable(double seconds) {
    NRef<NUDPConnection> connection = currentConnection();
    if (!connection || isClosed()) return NResultFail;
    return connection->waitWritable(seconds, [this] { return closed_.load(); });
}

NResult NSocketNUDP::read(void* buffer, uint64_t capacity, uint64_t* count) {
    if (count) *count = 0;
    NRef<NUDPConnection> connection = currentConnection();
    if (!connection || isClosed()) return NResultFail;
    return connection->readChannel(0, buffer, capacity, count);
}

NResult NSocketNUDP::write(const void* bytes, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    NRef<NUDPConnection> connection = currentConnection();
    if (!connection || isClosed()) return NResultFail;
    return connection->writeChannel(0, bytes, length, count);
}

NResult NSocketNUDP::sendTo(const void*, uint64_t, int32_t, NSocketEndpoint*) {
    return NResultFail;
}

NResult NSocketNUDP::receiveFrom(void*, uint64_t, uint64_t* count, NRef<NSocketEndpoint>*) {
    if (count) *count = 0;
    return NResultFail;
}

NResult NSocketNUDP::read(int64_t* channel, void* buffer, uint64_t capacity, uint64_t* length) {
    if (length) *length = 0;
    NRef<NUDPConnection> connection = currentConnection();
    if (!connection || isClosed()) return NResultFail;
    return connection->readAny(channel, buffer, capacity, length);
}

NRef<NOutputStream> NSocketNUDP::streamForChannel(int64_t channel) {
    if (channel < 0 || uint64_t(channel) > nudp::kMaxChannel) return nullptr;
    NLockGuard guard(lock_);
    if (!connection_ || closed_) return nullptr;
    auto found = channelStreams_.find(channel);
    if (found != channelStreams_.end()) return found->second;
    NRef<NOutputStream> stream = NRef<NOutputStream>::adoptNew(
        new NUDPChannelOutputStream(engine_.get(), connection_.get(), uint64_t(channel)));
    channelStreams_[channel] = stream;
    return stream;
}

NNetworkRateInfo NSocketNUDP::rateInfo() {
    NRef<NUDPConnection> connection = currentConnection();
    if (!connection) {
        NNetworkRateInfo info;
        info.time = NClock::monotonicMicroseconds();
        return info;
    }
    return connection->rateInfo();
}

int32_t NSocketNUDP::poll(int32_t interest) {
    NRef<NUDPConnection> connection;
    bool listening;
    {
        NLockGuard guard(lock_);
        if (closed_) return kNRunLoopSourceError;
        connection = connection_;
        listening = listening_;
    }
    int32_t ready = 0;
    if (listening) {
        if ((interest & kNRunLoopSourceRead) && engine_->hasAccepted(this)) ready |= kNRunLoopSourceRead;
        return ready;
    }
    if (!connection) return kNRunLoopSourceError;
    if ((interest & kNRunLoopSourceRead) && connection->isReadable(-1)) ready |= kNRunLoopSourceRead;
    if ((interest & kNRunLoopSourceWrite) && connection->isWritable()) ready |= kNRunLoopSourceWrite;
    return ready;
}

// ---- listening ----

NResult NSocketNUDP::listen(int32_t backlog, NResult* error) {
    NResult result;
    {
        NLockGuard guard(lock_);
        if (closed_ || connection_) {
            result = NResultFail;
        } else {
            result = engine_->listen(this, backlog);
            if (result == NResultOK) listening_ = true;
        }
    }
    if (error) *error = result;
    if (result == NResultOK)
        nlog(kNSocketNUDPTag, this, kNLogLevelDebug, "listening on %N.",
             engine_->udpSocket()->localEndpoint().get());
    return result;
}

NResult NSocketNUDP::accept(NRef<NSocket>* accepted) {
    if (accepted) *accepted = nullptr;
    {
        NLockGuard guard(lock_);
        if (closed_ || !listening_) return NResultFail;
    }
    NRef<NUDPConnection> connection = engine_->takeAccepted(this);
    if (!connection) return NResultSocketEmpty;
    // takeAccepted attached the engine for this socket.
    NRef<NSocketNUDP> socket = NRef<NSocketNUDP>::adoptNew(new NSocketNUDP(engine_.get(), connection.get()));
    if (accepted) *accepted = NRef<NSocket>(socket.get());
    return NResultOK;
}

NResult NSocketNUDP::acceptAsync(NRunLoop* runLoop, AcceptHandler* handler, const char* sourceName) {
    (void)sourceName;
    if (!runLoop || !handler) return NResultInvalidArguments;
    {
        NLockGuard guard(lock_);
        if (closed_ || !listening_ || runLoop->isStopped()) return NResultFail;
        if (accept_.handler) return NResultOK;
        accept_.start(runLoop, handler);
    }
    engine_->setAcceptWatcher(this, this);
    return NResultOK;
}

void NSocketNUDP::acceptReady() {
    NRef<NRunLoop> loop;
    uint64_t serial;
    {
        NLockGuard guard(lock_);
        if (!accept_.handler) return;
        loop = accept_.loop;
        serial = accept_.serial;
    }
    NRef<NVoidSelector> selector = NSelectorWithTarget::initWithFunctionAndArguments(
        this, +[](NSocketNUDP* self, uint64_t s) { self->drainAccepts(s); }, serial);
    loop->performSelector(selector.get(), false);
}

void NSocketNUDP::drainAccepts(uint64_t serial) {
    for (;;) {
        NRef<AcceptHandler> handler;
        {
            NLockGuard guard(lock_);
            if (!accept_.isCurrent(serial)) return;
            handler = accept_.handler;
        }
        NRef<NSocket> accepted;
        if (accept(&accepted) != NResultOK) return;
        handler->perform(NRef<NSocket>(this), NResultOK, accepted);
    }
}

void NSocketNUDP::stopAccept() {
    {
        NLockGuard guard(lock_);
        accept_.stop();
    }
    engine_->setAcceptWatcher(this, nullptr);
}

bool NSocketNUDP::isAccepting() {
    NLockGuard guard(lock_);
    return accept_.handler != nullptr;
}

// ---- the end ----

void NSocketNUDP::close() {
    NRef<NUDPConnection> connection;
    bool wasListening;
    {
        NLockGuard guard(lock_);
        if (closed_) return;
        closed_ = true;
        connection = connection_;
        wasListening = listening_;
        connect_.stop();
    }
    if (wasListening) {
        stopAccept();
        engine_->stopListening(this);
    }
    if (connection) {
        connection->setConnectWatcher(nullptr);
        connection->close();
    }
    nlog(kNSocketNUDPTag, this, kNLogLevelDebug, "closed.");
}
