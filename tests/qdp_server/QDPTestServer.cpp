#include "QDPTestServer.h"

#include <chrono>
#include <thread>

#include "net/MMultichannel.h"
#include "net/NSocketAddress.h"
#include "net/NSocketNUDP.h"
#include "net/NSocketStream.h"
#include "net/NUDP.h"
#include "security/NCryptStream.h"

namespace {

NRef<NSocketEndpoint> loopbackAnyPort() {
    return NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 0);
}

}  // namespace

QDPTestServer::QDPTestServer(Transport transport) : transport_(transport) {
    if (transport_ == Transport::TCP)
        listener_ = NSocket::tcpSocketBoundToEndpoint(loopbackAnyPort().get());
    else
        listener_ = NRef<NSocket>(NSocketNUDP::socketBoundToEndpoint(loopbackAnyPort().get()).get());
    if (listener_ && listener_->listen(16) != NResultOK) listener_ = nullptr;
}

QDPTestServer::QDPTestServer(Transport transport, NRef<NSocket> accepted)
    : transport_(transport), connection_(std::move(accepted)) {}

QDPTestServer::~QDPTestServer() {
    close();
}

void QDPTestServer::close() {
    if (cryptInput_) cryptInput_->cancel();
    if (cryptOutput_) cryptOutput_->cancel();
    cryptInput_ = nullptr;
    cryptOutput_ = nullptr;
    if (connection_) connection_->close();
    if (listener_) listener_->close();
    connection_ = nullptr;
    const bool listened = listener_ != nullptr;
    listener_ = nullptr;
    // The engines end with the listener's socket: a server of one accepted connection waits for none.
    if (transport_ != Transport::ReliableUDP || !listened) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTimeout);
    while (NUDP::runningEngines() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

NResult QDPTestServer::acceptClient(double seconds) {
    if (!listener_) return NResultFail;
    dropConnection();
    NResult r = listener_->waitReadable(seconds);
    if (r != NResultOK) return r;
    NRef<NSocket> accepted;
    r = listener_->accept(&accepted);
    if (r != NResultOK) return r;
    connection_ = accepted;
    return NResultOK;
}

NRef<NSocket> QDPTestServer::releaseConnection() {
    NRef<NSocket> accepted = connection_;
    connection_ = nullptr;
    dropConnection();
    return accepted;
}

bool QDPTestServer::hasWaitingClient() {
    return listener_ && listener_->waitReadable(0) == NResultOK;
}

void QDPTestServer::dropConnection() {
    if (cryptInput_) cryptInput_->cancel();
    if (cryptOutput_) cryptOutput_->cancel();
    cryptInput_ = nullptr;
    cryptOutput_ = nullptr;
    if (connection_) connection_->close();
    connection_ = nullptr;
    pending_.clear();
    pendingStart_ = 0;
    varintFraming_ = false;
    channelPayloadReceived_ = 0;
}

bool QDPTestServer::waitForData(double seconds) {
    if (pendingLength() > 0) return true;
    if (!connection_) return false;
    if (cryptInput_) return cryptInput_->waitForDataWithTimeout(seconds) == NResultOK;
    return connection_->waitReadable(seconds) == NResultOK;
}

NRef<NSocketEndpoint> QDPTestServer::endpoint() {
    return listener_ ? listener_->localEndpoint() : nullptr;
}

NRef<NSocket> QDPTestServer::connectClient() {
    if (!listener_) return nullptr;
    NRef<NSocket> client;
    if (transport_ == Transport::TCP)
        client = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    else
        client = NRef<NSocket>(NSocketNUDP::socketBoundToEndpoint(loopbackAnyPort().get()).get());
    if (!client) return nullptr;
    NRef<NSocketEndpoint> target = endpoint();
    NResult connected = NResultFail;
    std::thread connecting([&] { connected = client->connect(target.get(), kTimeout); });
    NRef<NSocket> accepted;
    if (listener_->waitReadable(kTimeout) == NResultOK) (void)listener_->accept(&accepted);  // checked below
    connecting.join();
    if (connected != NResultOK || !accepted) return nullptr;
    connection_ = accepted;
    return client;
}

NResult QDPTestServer::startEncryption(NData* key) {
    if (pendingLength() > 0 || !connection_) return NResultFail;
    if (NSocketNUDP* reliable = ncast<NSocketNUDP>(connection_.get())) {
        NResult r = reliable->enableWriteEncryption(key);
        return r == NResultOK ? reliable->enableReadEncryption(key) : r;
    }
    NRef<NCryptInputStream> input =
        nnew<NCryptInputStream>(NSocketInputStream::streamWithSocket(connection_.get()).get());
    NRef<NCryptOutputStream> output =
        nnew<NCryptOutputStream>(NSocketOutputStream::streamWithSocket(connection_.get()).get());
    NResult r = input->setKey(key);
    if (r == NResultOK) r = output->setKey(key);
    if (r != NResultOK) return r;
    cryptInput_ = NRef<NInputStream>(input.get());
    cryptOutput_ = NRef<NOutputStream>(output.get());
    return NResultOK;
}

NResult QDPTestServer::send(const std::vector<uint8_t>& bytes) {
    if (cryptOutput_) return cryptOutput_->write(bytes.data(), bytes.size());
    const uint8_t* next = bytes.data();
    uint64_t left = bytes.size();
    while (left > 0) {
        uint64_t written = 0;
        NResult r = connection_->write(next, left, &written);
        if (r == NResultSocketInProgress) {
            r = connection_->waitWritable(kTimeout);
            if (r != NResultOK) return r;
            continue;
        }
        if (r != NResultOK) return r;
        next += written;
        left -= written;
    }
    return NResultOK;
}

NResult QDPTestServer::fill(uint64_t count) {
    constexpr uint64_t kChunk = 65536;
    uint8_t chunk[kChunk];
    while (pendingLength() < count) {
        uint64_t got = 0;
        NResult r = readSome(chunk, sizeof(chunk), &got);
        if (r != NResultOK) return r;
        // The bytes taken leave the front once they are most of the buffer, so that taking a packet
        // costs no move of the bytes behind it.
        if (pendingStart_ > 0 && pendingStart_ >= pending_.size() / 2) {
            pending_.erase(pending_.begin(), pending_.begin() + int64_t(pendingStart_));
            pendingStart_ = 0;
        }
        pending_.insert(pending_.end(), chunk, chunk + got);
    }
    return NResultOK;
}

void QDPTestServer::takePending(uint64_t count) {
    pendingStart_ += count;
    if (pendingStart_ < pending_.size()) return;
    pending_.clear();
    pendingStart_ = 0;
}

// Reads what is there, waiting up to kTimeout for something. A client sends nothing between its
// encryption request and the reply, so no plaintext read can take bytes of the encrypted stream.
NResult QDPTestServer::readSome(uint8_t* buffer, uint64_t capacity, uint64_t* got) {
    for (;;) {
        NResult r =
            cryptInput_ ? cryptInput_->read(buffer, capacity, got) : connection_->read(buffer, capacity, got);
        if (r != NResultSocketEmpty) return r;
        r = cryptInput_ ? cryptInput_->waitForDataWithTimeout(kTimeout) : connection_->waitReadable(kTimeout);
        if (r != NResultOK) return r == NResultSocketEmpty ? NResultTimeout : r;
    }
}

NResult QDPTestServer::receive(uint64_t count, std::vector<uint8_t>* bytes) {
    NResult r = fill(count);
    if (r != NResultOK) return r;
    bytes->assign(pendingBytes(), pendingBytes() + count);
    takePending(count);
    return NResultOK;
}

bool QDPTestServer::receivesNothingWithin(double seconds) {
    if (pendingLength() > 0) return false;
    return connection_->waitReadable(seconds) != NResultOK;
}

NResult QDPTestServer::sendFramed(int32_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> frame;
    NResult r = qdpAppendFramedMessage(frame, varintFraming_, type, body.data(), body.size());
    return r == NResultOK ? send(frame) : r;
}

NResult QDPTestServer::receiveFramed(int32_t* type, std::vector<uint8_t>* body) {
    QDPFramedMessage message;
    for (uint64_t want = 1;; ++want) {
        NResult r = fill(want);
        if (r != NResultOK) return r;
        r = qdpDecodeFramedMessage(pendingBytes(), pendingLength(), varintFraming_, &message);
        if (r == NResultOK) break;
        if (r != NResultInsufficientData) return r;
    }
    *type = message.type;
    body->assign(pendingBytes() + message.bodyOffset,
                 pendingBytes() + message.bodyOffset + message.bodyLength);
    takePending(message.totalLength);
    return NResultOK;
}

NResult QDPTestServer::answerHello(int32_t major, int32_t minor, int32_t patch) {
    int32_t type = -1;
    std::vector<uint8_t> body;
    NResult r = receiveFramed(&type, &body);
    if (r != NResultOK) return r;
    if (type != kClientHello || body.size() != kQDPVersionTextLength) return NResultQDPMalformed;
    char version[kQDPVersionTextLength];
    qdpFormatVersionText(major, minor, patch, version);
    r = sendFramed(kServerHello, std::vector<uint8_t>(version, version + sizeof(version)));
    if (r == NResultOK && (major > 1 || (major == 1 && minor > 2))) varintFraming_ = true;
    return r;
}

NResult QDPTestServer::sendPacket(uint8_t type, int64_t channel, const std::vector<uint8_t>& payload,
                                  int64_t timestamp) {
    return sendPacket(type, channel, payload.data(), payload.size(), timestamp);
}

NResult QDPTestServer::sendPacket(uint8_t type, int64_t channel, const uint8_t* payload, uint64_t length,
                                  int64_t timestamp) {
    packet_.clear();
    qdpAppendPacket(packet_, type, channel, timestamp, payload, length);
    return send(packet_);
}

NResult QDPTestServer::receivePacket(QDPPacketHeader* header, std::vector<uint8_t>* payload) {
    // A packet is whole only with its payload: each try asks for one byte more than is there.
    for (uint64_t want = 1;; want = pendingLength() + 1) {
        NResult r = fill(want);
        if (r != NResultOK) return r;
        r = qdpDecodePacketHeader(pendingBytes(), pendingLength(), header);
        if (r == NResultOK) break;
        if (r != NResultInsufficientData) return r;
    }
    uint64_t start = header->headerLength;
    payload->assign(pendingBytes() + start, pendingBytes() + start + header->length);
    takePending(start + header->length);
    if ((header->type & ~kQDPPacketTimestampFlag) == kQDPPacketChannelData)
        channelPayloadReceived_ += header->length;
    return NResultOK;
}

NResult QDPTestServer::sendAckRequest(int64_t intervalMicroseconds) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, intervalMicroseconds);
    return sendPacket(kQDPPacketAckRequest, 0, payload);
}

NResult QDPTestServer::sendAck(uint32_t lastDataTime, uint32_t sendTime) {
    std::vector<uint8_t> payload;
    qdpAppendUInt32LE(payload, uint32_t(channelPayloadReceived_));
    qdpAppendUInt32LE(payload, lastDataTime);
    qdpAppendUInt32LE(payload, sendTime);
    return sendPacket(kQDPPacketAck, 0, payload);
}

NResult QDPTestServer::sendOnChannel(int64_t channel, const std::vector<uint8_t>& bytes) {
    MMultichannelDest* dest = ncast<MMultichannelDest>(connection_.get());
    if (!dest) return NResultNotImplemented;
    NRef<NOutputStream> stream = dest->streamForChannel(channel);
    return stream ? stream->write(bytes.data(), bytes.size()) : NResultFail;
}

NResult QDPTestServer::pollChannel(int64_t* channel, std::vector<uint8_t>* bytes) {
    constexpr uint64_t kUnit = 65536;
    MMultichannelSource* source = connection_ ? ncast<MMultichannelSource>(connection_.get()) : nullptr;
    if (!source) return NResultNotImplemented;
    if (pendingLength() > 0) {  // channel-0 bytes a raw read took in already
        *channel = 0;
        bytes->assign(pendingBytes(), pendingBytes() + pendingLength());
        takePending(pendingLength());
        return NResultOK;
    }
    bytes->resize(kUnit);
    uint64_t length = 0;
    NResult r = source->read(channel, bytes->data(), bytes->size(), &length);
    bytes->resize(r == NResultOK ? length : 0);
    return r;
}

NResult QDPTestServer::receiveOnChannel(int64_t* channel, std::vector<uint8_t>* bytes) {
    constexpr uint64_t kUnit = 65536;
    MMultichannelSource* source = ncast<MMultichannelSource>(connection_.get());
    if (!source) return NResultNotImplemented;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTimeout);
    bytes->resize(kUnit);
    for (;;) {
        uint64_t length = 0;
        NResult r = source->read(channel, bytes->data(), bytes->size(), &length);
        if (r == NResultOK) {
            bytes->resize(length);
            return r;
        }
        if (r != NResultSocketEmpty) return r;
        if (std::chrono::steady_clock::now() > deadline) return NResultTimeout;
        (void)connection_->waitReadable(0.05);  // the loop checks the source again either way
    }
}
