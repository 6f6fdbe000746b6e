#include "QDPTestRelayAgent.h"

#include <arpa/inet.h>

#include <condition_variable>

#include "foundation/io/NByteReader.h"
#include "net/NSocketStream.h"
#include "qdp/QDPWire.h"
#include "security/NCryptStream.h"

namespace {

constexpr double kRelayAgentWait = QDPTestServer::kTimeout;

NRef<NSocketEndpoint> relayAgentVirtualEndpoint(int32_t port) {
    return NSocketEndpoint::endpointWithIPv4(0, port);
}

void relayAgentWrap(NData* key, NRef<NInputStream>* input, NRef<NOutputStream>* output) {
    NRef<NCryptInputStream> decrypting = nnew<NCryptInputStream>(input->get());
    NRef<NCryptOutputStream> encrypting = nnew<NCryptOutputStream>(output->get());
    (void)decrypting->setKey(key);
    (void)encrypting->setKey(key);
    *input = NRef<NInputStream>(decrypting.get());
    *output = NRef<NOutputStream>(encrypting.get());
}

// Holds back every read of its source until `open`: the agent's dispatcher reads the client's frames
// only once its listeners stand, so a connect to them is never refused for being early.
class RelayAgentGatedInput final : public NInputStream {
    N_OBJECT(RelayAgentGatedInput)
public:
    explicit RelayAgentGatedInput(NInputStream* source) : source_(source) {}
    void* cast(const char* token) override {
        N_CAST_AS(RelayAgentGatedInput)
        return NInputStream::cast(token);
    }
    void open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    NResult waitForDataWithTimeout(double seconds) override {
        if (!waitOpen(seconds)) return NResultTimeout;
        return source_->waitForDataWithTimeout(seconds);
    }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        if (!waitOpen(0.0)) return NResultSocketEmpty;
        return source_->read(buffer, length, count);
    }
    void cancel() override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            open_ = true;
            changed_.notify_all();
        }
        source_->cancel();
    }

private:
    bool waitOpen(double seconds) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (seconds > 0)
            changed_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return open_; });
        return open_;
    }

    NRef<NInputStream> source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace

QDPTestRelayAgent::QDPTestRelayAgent(QDPTestServer& server, const Options& options)
    : server_(&server), options_(options) {}

QDPTestRelayAgent::QDPTestRelayAgent(NInputStream* input, NOutputStream* output, const Options& options)
    : server_(nullptr), options_(options), input_(input), output_(output) {}

QDPTestRelayAgent::~QDPTestRelayAgent() {
    stop();
}

void QDPTestRelayAgent::start() {
    if (server_) {
        NSocket* connection = server_->connection();
        input_ = NRef<NInputStream>(NSocketInputStream::streamWithSocket(connection).get());
        output_ = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(connection).get());
    }
    loop_ = NRunLoop::newRunLoop();
    loopThread_ = std::thread([loop = loop_] { (void)loop->run(); });
    thread_ = std::thread([this] { serve(); });
}

void QDPTestRelayAgent::stop() {
    if (stopping_.exchange(true)) return;
    std::vector<NRef<NIORelay>> pipes;
    std::vector<NRef<NSocket>> sockets;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        pipes = pipes_;
        sockets = sockets_;
    }
    if (input_) input_->cancel();
    if (output_) output_->cancel();
    if (dispatcher_) dispatcher_->cancel();
    for (const NRef<NSocket>& socket : sockets) socket->close();
    if (thread_.joinable()) thread_.join();
    if (acceptor_.joinable()) acceptor_.join();
    for (const NRef<NIORelay>& relay : pipes) relay->stop();
    if (loop_) loop_->stop();
    if (loopThread_.joinable()) loopThread_.join();
}

std::vector<std::pair<int32_t, std::vector<uint8_t>>> QDPTestRelayAgent::received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
}

NResult QDPTestRelayAgent::readMessage(int32_t* type, std::vector<uint8_t>* body) {
    if (varintFraming_) {
        uint8_t lengthBytes[kNVarintMaxLength];
        int64_t length = -1;
        for (uint32_t got = 0; length < 0;) {
            if (got == kNVarintMaxLength) return NResultOverflow;
            NResult r = input_->readFully(lengthBytes + got, 1);
            if (r != NResultOK) return r;
            ++got;
            NByteReader reader{lengthBytes, got, 0};
            if (reader.readVarint(&length) != NResultOK) length = -1;
        }
        body->assign(static_cast<size_t>(length), 0);
        NResult r = input_->readFully(body->data(), body->size());
        if (r != NResultOK) return r;
        NByteReader reader{body->data(), body->size(), 0};
        int64_t value = 0;
        if (reader.readVarint(&value) != NResultOK) return NResultFail;
        *type = static_cast<int32_t>(value);
        body->erase(body->begin(), body->begin() + static_cast<std::ptrdiff_t>(reader.position));
    } else {
        uint8_t header[4];
        NResult r = input_->readFully(header, 4);
        if (r != NResultOK) return r;
        *type = header[0] | (header[1] << 8);
        body->assign(static_cast<size_t>(header[2] | (header[3] << 8)), 0);
        if (!body->empty()) {
            r = input_->readFully(body->data(), body->size());
            if (r != NResultOK) return r;
        }
    }
    std::lock_guard<std::mutex> hold(mutex_);
    received_.emplace_back(*type, *body);
    return NResultOK;
}

NResult QDPTestRelayAgent::writeMessage(int32_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> frame;
    NResult r = qdpAppendFramedMessage(frame, varintFraming_, type, body.data(), body.size());
    return r == NResultOK ? output_->write(frame.data(), frame.size()) : r;
}

NResult QDPTestRelayAgent::pipe(NInputStream* input, NOutputStream* output, int32_t port) {
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    NRef<NSocketEndpoint> target = NSocketEndpoint::endpointWithIPv4(htonl(INADDR_LOOPBACK), port);
    NResult r = socket->connect(target.get(), kRelayAgentWait);
    if (r != NResultOK) return r;
    NRef<NInputStream> socketInput(NSocketInputStream::streamWithSocket(socket.get()).get());
    NRef<NOutputStream> socketOutput(NSocketOutputStream::streamWithSocket(socket.get()).get());
    NRef<NIORelay> relay = NIORelay::relayWithStreams(loop_.get(), input, output, socketInput.get(),
                                                      socketOutput.get(), "QDPTestRelayAgent");
    {
        std::lock_guard<std::mutex> hold(mutex_);
        pipes_.push_back(relay);
        sockets_.push_back(socket);
    }
    relays_ += 1;
    return relay->start();
}

void QDPTestRelayAgent::acceptSeparateRelays(NSocket* listener) {
    while (!stopping_) {
        if (listener->waitReadable(0.2) != NResultOK) continue;
        NRef<NSocket> accepted;
        if (listener->accept(&accepted) != NResultOK || !accepted) continue;
        int32_t port = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (separatePorts_.empty()) {
                accepted->close();
                continue;
            }
            port = separatePorts_.front();
            separatePorts_.erase(separatePorts_.begin());
            sockets_.push_back(accepted);
        }
        NRef<NInputStream> input(NSocketInputStream::streamWithSocket(accepted.get()).get());
        NRef<NOutputStream> output(NSocketOutputStream::streamWithSocket(accepted.get()).get());
        if (options_.encryptRelays && options_.key) relayAgentWrap(options_.key.get(), &input, &output);
        (void)pipe(input.get(), output.get(), port);
    }
}

void QDPTestRelayAgent::serve() {
    int32_t type = -1;
    std::vector<uint8_t> body;
    if (readMessage(&type, &body) != NResultOK || type != QDPTestServer::kClientHello) return;
    char hello[16];
    std::snprintf(hello, sizeof hello, "QDP%03d.%03d.%03d", options_.version[0], options_.version[1],
                  options_.version[2]);
    if (writeMessage(QDPTestServer::kServerHello, std::vector<uint8_t>(hello, hello + 15)) != NResultOK)
        return;
    varintFraming_ = options_.version[0] > 1 || (options_.version[0] == 1 && options_.version[1] > 2);
    while (!stopping_) {
        if (readMessage(&type, &body) != NResultOK) return;
        if (type == 6) {  // stream encryption
            if (!options_.key) {
                std::vector<uint8_t> error;
                qdpAppendVarint(error, -10128);
                qdpAppendVarint(error, 7);
                error.insert(error.end(), {'n', 'o', ' ', 'k', 'e', 'y', 's'});
                if (writeMessage(101, error) != NResultOK) return;
                continue;
            }
            if (writeMessage(7, {0, 0, 0, 0, 1}) != NResultOK) return;
            relayAgentWrap(options_.key.get(), &input_, &output_);
        } else if (type == 8) {  // virtual dispatcher
            // The reply goes out before the dispatcher's first frame; the dispatcher reads the client's
            // frames only once its listeners stand, as a connect to a port nobody listens on yet would
            // be refused.
            if (writeMessage(9, {0, 0, 0, 0}) != NResultOK) return;
            NRef<RelayAgentGatedInput> gate = nnew<RelayAgentGatedInput>(input_.get());
            input_ = NRef<NInputStream>(gate.get());
            dispatcher_ = NSocketDispatcherVirtual::dispatcherWithStreams(input_.get(), output_.get());
            NRef<NSocket> zeroListener = dispatcher_->createSocket();
            NRef<NSocket> relayListener = dispatcher_->createSocket();
            if (zeroListener->bindToEndpoint(relayAgentVirtualEndpoint(0).get(), 0) != NResultOK ||
                zeroListener->listen(1) != NResultOK ||
                relayListener->bindToEndpoint(relayAgentVirtualEndpoint(1).get(), 0) != NResultOK ||
                relayListener->listen(10) != NResultOK)
                return;
            gate->open();
            if (zeroListener->waitReadable(kRelayAgentWait) != NResultOK) return;
            NRef<NSocket> zero;
            if (zeroListener->accept(&zero) != NResultOK) return;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                sockets_.push_back(zero);
            }
            input_ = NRef<NInputStream>(NSocketInputStream::streamWithSocket(zero.get()).get());
            output_ = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(zero.get()).get());
            dispatcherStarted_ = true;
            acceptor_ = std::thread([this, relayListener] { acceptSeparateRelays(relayListener.get()); });
        } else if (type == 2 && body.size() == 4) {  // relay request
            const bool inPlace = body[1] == 1;
            const int32_t port = body[2] | (body[3] << 8);
            if (options_.relayErrorCode != 0) {
                std::vector<uint8_t> error;
                qdpAppendVarint(error, options_.relayErrorCode);
                qdpAppendVarint(error, static_cast<int64_t>(options_.relayErrorText.size()));
                error.insert(error.end(), options_.relayErrorText.begin(), options_.relayErrorText.end());
                if (writeMessage(101, error) != NResultOK) return;
                continue;
            }
            std::vector<uint8_t> reply;
            qdpAppendUInt32LE(reply, options_.relayStatus);
            reply.push_back(options_.encryptRelays ? 1 : 0);
            if (!inPlace) {
                std::lock_guard<std::mutex> hold(mutex_);
                separatePorts_.push_back(port);
            }
            if (writeMessage(3, reply) != NResultOK) return;
            if (options_.relayStatus != 0 || !inPlace) continue;
            NRef<NInputStream> input = input_;
            NRef<NOutputStream> output = output_;
            if (options_.encryptRelays && options_.key) relayAgentWrap(options_.key.get(), &input, &output);
            (void)pipe(input.get(), output.get(), port);
            return;  // the connection is the relay's now
        } else {
            return;
        }
    }
}
