#include "peerlink/QDPClientImpl.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "connection/QDConnectorInterfaces.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NByteReader.h"
#include "net/NSocketAddress.h"
#include "net/NSocketStream.h"
#include "security/NCryptStream.h"

namespace {

constexpr char kQDPClientTag[] = "QDPClient";
constexpr uint8_t kQDPRelayHelloText[15] = {'Q', 'D', 'P', '0', '0', '1', '.', '0',
                                            '0', '4', '.', '0', '0', '0', 0};

uint32_t readU32LE(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Wraps both streams in the stream encryption with the key: 0 or the failure (nothing changed then).
NResult wrapInEncryption(NData* key, NRef<NInputStream>* input, NRef<NOutputStream>* output) {
    NRef<NCryptInputStream> decrypting = nnew<NCryptInputStream>(input->get());
    NRef<NCryptOutputStream> encrypting = nnew<NCryptOutputStream>(output->get());
    NResult r = decrypting->setKey(key);
    if (r == NResultOK) r = encrypting->setKey(key);
    if (r != NResultOK) return r;
    *input = NRef<NInputStream>(decrypting.get());
    *output = NRef<NOutputStream>(encrypting.get());
    return NResultOK;
}

}  // namespace

QDPClientImpl::QDPClientImpl() = default;

QDPClientImpl::~QDPClientImpl() {
    {
        NLockGuard guard(lock_);
        cancelInternal();
    }
    nlog(kQDPClientTag, this, kNLogLevelDebug, "dtor %p", static_cast<void*>(this));
}

void* QDPClientImpl::cast(const char* token) {
    N_CAST_AS(QDPClientImpl)
    N_CAST_AS(QDPClient)
    N_CAST_AS(QDPClientBase)
    N_CAST_AS(MCancellable)
    return NObject::cast(token);
}

void QDPClientImpl::setStreams(NInputStream* input, NOutputStream* output, NObject* connectionInfo) {
    NLockGuard guard(lock_);
    input_ = NRef<NInputStream>(input);
    output_ = NRef<NOutputStream>(output);
    connectionInfo_ = NRef<NObject>(connectionInfo);
    MQDHyperConnectionInfo* path = ncast<MQDHyperConnectionInfo>(connectionInfo);
    NRef<NData> key = path ? path->streamKey() : nullptr;
    if (key) streamKey_ = key;
}

NRef<NObject> QDPClientImpl::connectionInfo() {
    NLockGuard guard(lock_);
    return connectionInfo_;
}

bool QDPClientImpl::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

std::vector<int32_t> QDPClientImpl::serverVersion() {
    NLockGuard guard(lock_);
    return serverVersion_;
}

NRef<NString> QDPClientImpl::lastServerError() {
    NLockGuard guard(lock_);
    return serverErrorText_;
}

bool QDPClientImpl::usesVarintFraming() {
    NLockGuard guard(lock_);
    return varintFraming_;
}

bool QDPClientImpl::hasVirtualDispatcher() {
    NLockGuard guard(lock_);
    return static_cast<bool>(dispatcher_);
}

void QDPClientImpl::cancel() {
    NLockGuard guard(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    cancelInternal();
}

void QDPClientImpl::cancelInternal() {
    if (dispatcher_) {
        dispatcher_->cancel();
        dispatcher_ = nullptr;
    }
    nlog(kQDPClientTag, this, kNLogLevelDebug, "cancelInternal");
    if (input_) input_->cancel();
    if (output_) output_->cancel();
}

int32_t QDPClientImpl::pathMode() {
    MQDHyperConnectionInfo* path = ncast<MQDHyperConnectionInfo>(connectionInfo_.get());
    return path ? path->mode() : 0;
}

// ---- framing ----

NResult QDPClientImpl::writeControlMessage(NLockGuard& guard, int32_t type,
                                           const std::vector<uint8_t>& body) {
    NRef<NOutputStream> output = output_;
    if (!output) return NResultFail;
    NResult r;
    if (varintFraming_) {
        uint8_t typeBytes[kNVarintMaxLength];
        const uint32_t typeLength = nvarintEncode(type, typeBytes);
        uint8_t lengthBytes[kNVarintMaxLength];
        const uint32_t lengthLength =
            nvarintEncode(static_cast<int64_t>(typeLength + body.size()), lengthBytes);
        std::vector<uint8_t> frame(lengthBytes, lengthBytes + lengthLength);
        frame.insert(frame.end(), typeBytes, typeBytes + typeLength);
        frame.insert(frame.end(), body.begin(), body.end());
        guard.unlock();
        r = output->write(frame.data(), frame.size());
        guard.relock();
    } else {
        const uint8_t header[4] = {
            static_cast<uint8_t>(type & 0xff), static_cast<uint8_t>((type >> 8) & 0xff),
            static_cast<uint8_t>(body.size() & 0xff), static_cast<uint8_t>((body.size() >> 8) & 0xff)};
        guard.unlock();
        r = output->write(header, sizeof header);
        if (r == NResultOK && !body.empty()) r = output->write(body.data(), body.size());
        guard.relock();
    }
    return r;
}

NResult QDPClientImpl::readExactly(NLockGuard& guard, uint8_t* bytes, uint64_t count) {
    if (count == 0) return NResultOK;
    NRef<NInputStream> input = input_;
    if (!input) return NResultFail;
    guard.unlock();
    NResult r = input->readFully(bytes, count);
    guard.relock();
    if (cancelled_) return NResultCancelled;
    return r;
}

NResult QDPClientImpl::readControlMessage(NLockGuard& guard, int32_t* type) {
    body_.clear();
    if (varintFraming_) {
        uint8_t lengthBytes[kNVarintMaxLength];
        uint32_t got = 0;
        int64_t length = -1;
        while (length < 0) {
            if (got == kNVarintMaxLength) {
                nlog(kQDPClientTag, this, kNLogLevelDebug, "bad varint");
                return NResultFail;
            }
            NResult r = readExactly(guard, lengthBytes + got, 1);
            if (r != NResultOK) return r;
            got += 1;
            NByteReader reader{lengthBytes, got, 0};
            int64_t value = 0;
            if (reader.readVarint(&value) == NResultOK) {
                if (value < 1 || value > kQDPRelayMaxMessage) {
                    nlog(kQDPClientTag, this, kNLogLevelDebug, "control message length %lld refused",
                         static_cast<long long>(value));
                    return NResultFail;
                }
                length = value;
            }
        }
        body_.resize(static_cast<size_t>(length));
        NResult r = readExactly(guard, body_.data(), body_.size());
        if (r != NResultOK) return r;
        NByteReader reader{body_.data(), body_.size(), 0};
        int64_t value = 0;
        if (reader.readVarint(&value) != NResultOK || value < 0 || value > 0xffff) return NResultFail;
        *type = static_cast<int32_t>(value);
        body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(reader.position));
        return NResultOK;
    }
    uint8_t header[4];
    NResult r = readExactly(guard, header, sizeof header);
    if (r != NResultOK) return r;
    *type = header[0] | (header[1] << 8);
    body_.resize(static_cast<size_t>(header[2] | (header[3] << 8)));
    return readExactly(guard, body_.data(), body_.size());
}

NResult QDPClientImpl::readServerError(int64_t* code, NRef<NString>* text) {
    NByteReader reader{body_.data(), body_.size(), 0};
    int64_t length = 0;
    NResult r = reader.readVarint(code);
    if (r == NResultOK) r = reader.readVarint(&length);
    if (r != NResultOK) return r;
    *text = nullptr;
    if (length < 1) return NResultOK;
    if (static_cast<uint64_t>(length) > reader.remaining()) return NResultInsufficientData;
    *text = NString::stringWithBytes(body_.data() + reader.position, static_cast<uint64_t>(length),
                                     NStringEncodingUTF8);
    return NResultOK;
}

NResult QDPClientImpl::exchangeControlMessages(NLockGuard& guard, int32_t type,
                                               const std::vector<uint8_t>& body, int32_t* replyType) {
    NResult r = writeControlMessage(guard, type, body);
    if (cancelled_) return NResultCancelled;
    if (r != NResultOK) return r;
    r = readControlMessage(guard, replyType);
    if (cancelled_) return NResultCancelled;
    return r;
}

NResult QDPClientImpl::serverErrorCode(bool keepText) {
    int64_t code = 0;
    NRef<NString> text;
    NResult r = readServerError(&code, &text);
    if (r != NResultOK) return r;
    if (keepText) {
        serverErrorText_ = text;
        nlog(kQDPClientTag, this, kNLogLevelDebug, "server reporting error %d", static_cast<int32_t>(code));
    } else {
        nlog(kQDPClientTag, this, kNLogLevelDebug, "server reporting error: %N", text.get());
    }
    return NResult(static_cast<int32_t>(code));
}

// ---- the operations ----

NResult QDPClientImpl::sendClientHello(bool encrypt) {
    NLockGuard guard(lock_);
    nlog(kQDPClientTag, this, kNLogLevelDebug, "sending client hello");
    int32_t type = -1;
    NResult r =
        exchangeControlMessages(guard, kQDPRelayClientHello,
                                std::vector<uint8_t>(kQDPRelayHelloText, kQDPRelayHelloText + 15), &type);
    if (r != NResultOK) return r;
    if (type != kQDPRelayServerHello) return NResultFail;
    if (body_.size() < 15) return NResultInsufficientData;
    if (body_.size() != 15 || std::memcmp(body_.data(), "QDP", 3) != 0) return NResultFail;
    char digits[12];
    std::memcpy(digits, body_.data() + 3, 11);
    digits[11] = 0;
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(digits, "%03d.%03d.%03d", &major, &minor, &patch) != 3) return NResultFail;
    serverVersion_ = {major, minor, patch};
    nlog(kQDPClientTag, this, kNLogLevelDebug, "Got server hello %d.%d.%d", major, minor, patch);
    if (major > 1 || (major == 1 && minor > 2)) {
        nlog(kQDPClientTag, this, kNLogLevelDebug, "Switching to QDP1.3 mode");
        varintFraming_ = true;
    }
    if (cancelled_) return NResultCancelled;
    if (connectionInfo_ && pathMode() != kQDHyperModeTCP && encrypt && streamKey_)
        return enableStreamEncryption(guard);
    return NResultOK;
}

NResult QDPClientImpl::enableStreamEncryption(NLockGuard& guard) {
    nlog(kQDPClientTag, this, kNLogLevelDebug, "enabling client stream encryption");
    int32_t type = -1;
    NResult r = exchangeControlMessages(guard, kQDPRelayStreamEncryptionRequest, {1}, &type);
    if (r != NResultOK) return r;
    if (type == kQDPRelayServerError) return serverErrorCode(true);
    if (type != kQDPRelayStreamEncryptionReply) {
        nlog(kQDPClientTag, this, kNLogLevelDebug, "server wrong message type %d, failing", type);
        return NResultFail;
    }
    if (body_.size() < 5) return NResultInsufficientData;
    const int32_t status = static_cast<int32_t>(readU32LE(body_));
    if (status != 0) return NResult(status);
    nlog(kQDPClientTag, this, kNLogLevelDebug, "encryption enabled");
    return wrapInEncryption(streamKey_.get(), &input_, &output_);
}

NResult QDPClientImpl::startVirtualDispatcher(NLockGuard& guard) {
    if (dispatcher_) return NResultOK;
    nlog(kQDPClientTag, this, kNLogLevelDebug, "starting virtual dispatcher");
    int32_t type = -1;
    NResult r = exchangeControlMessages(guard, kQDPRelayVirtualDispatcherRequest, {}, &type);
    if (r != NResultOK) return r;
    if (type == kQDPRelayServerError) return serverErrorCode(true);
    if (type != kQDPRelayVirtualDispatcherReply) return NResultFail;
    if (body_.size() < 4) return NResultInsufficientData;
    const int32_t status = static_cast<int32_t>(readU32LE(body_));
    if (status != 0) return NResult(status);
    NRef<NSocketDispatcherVirtual> dispatcher =
        NSocketDispatcherVirtual::dispatcherWithStreams(input_.get(), output_.get());
    if (!dispatcher) return NResultFail;
    dispatcher_ = dispatcher;
    NRef<NSocket> channelZero = dispatcher->createSocket();
    if (!channelZero) return NResultFail;
    nlog(kQDPClientTag, this, kNLogLevelDebug, "Connecting channel zero");
    NRef<NSocketEndpoint> zero = NSocketEndpoint::endpointWithIPv4(0, 0);
    guard.unlock();
    r = channelZero->connect(zero.get(), kQDPRelayConnectTimeout);
    guard.relock();
    if (cancelled_) return NResultCancelled;
    if (r != NResultOK) return r;
    nlog(kQDPClientTag, this, kNLogLevelDebug, "Channel zero connected");
    input_ = NRef<NInputStream>(NSocketInputStream::streamWithSocket(channelZero.get()).get());
    output_ = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(channelZero.get()).get());
    return NResultOK;
}

NResult QDPClientImpl::startRelay(int32_t port, bool inPlace, NRef<NInputStream>* input,
                                  NRef<NOutputStream>* output) {
    NLockGuard guard(lock_);
    if (cancelled_) return NResultCancelled;
    if (port < 0 || port > 0xffff) return NResultInvalidArguments;
    // A separate relay over a cloud data path goes over the path itself, multiplexed by the virtual
    // dispatcher, in every mode: a second connection to the peer's direct TCP entry point would find
    // it closed once the path was up, and would not have passed the path's sealed hello.
    if (!inPlace && connectionInfo_) {
        nlog(kQDPClientTag, this, kNLogLevelDebug,
             "separate relay requested on the data path, starting VD if needed");
        NResult r = startVirtualDispatcher(guard);
        if (r != NResultOK) return r;
    }
    nlog(kQDPClientTag, this, kNLogLevelDebug, "starting non-encrypted relay :%d in place %d", port,
         inPlace ? 1 : 0);
    const std::vector<uint8_t> request = {0, static_cast<uint8_t>(inPlace ? 1 : 0),
                                          static_cast<uint8_t>(port & 0xff), static_cast<uint8_t>(port >> 8)};
    NResult r = writeControlMessage(guard, kQDPRelayRequest, request);
    if (r != NResultOK) return cancelled_ ? NResultCancelled : r;
    if (cancelled_) return NResultCancelled;
    int32_t type = -1;
    r = readControlMessage(guard, &type);
    if (cancelled_) return NResultCancelled;
    if (r != NResultOK) return NResultQDPRelayFailed;
    if (type == kQDPRelayServerError) return serverErrorCode(false);
    if (type != kQDPRelayReply) return NResultFail;
    if (body_.size() < 5) return NResultInsufficientData;
    const int32_t status = static_cast<int32_t>(readU32LE(body_));
    if (status != 0) return NResult(status);
    const bool encrypted = body_[4] == 1;
    // An encrypted relay needs the key: without one the agent's bytes could not be read, and plain
    // bytes must never go where the agent expects encrypted ones.
    if (encrypted && !streamKey_) {
        nlog(kQDPClientTag, this, kNLogLevelDebug, "relay is encrypted but there is no stream key, failing");
        return NResultQDPRelayFailed;
    }
    NRef<NInputStream> relayInput;
    NRef<NOutputStream> relayOutput;
    if (inPlace) {
        relayInput = input_;
        relayOutput = output_;
    } else {
        NRef<NSocket> socket = newSocketLocked();
        NRef<NSocketEndpoint> address = relayAddressLocked();
        if (!socket || !address) return NResultFail;
        nlog(kQDPClientTag, this, kNLogLevelDebug, "connecting to %N", address->description().get());
        guard.unlock();
        r = socket->connect(address.get(), kQDPRelayConnectTimeout);
        guard.relock();
        if (cancelled_) {
            socket->close();
            return NResultCancelled;
        }
        if (r != NResultOK) return r;
        nlog(kQDPClientTag, this, kNLogLevelDebug, "connected to %N", address->description().get());
        relayInput = NRef<NInputStream>(NSocketInputStream::streamWithSocket(socket.get()).get());
        relayOutput = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(socket.get()).get());
    }
    if (encrypted) {
        r = wrapInEncryption(streamKey_.get(), &relayInput, &relayOutput);
        if (r != NResultOK) return r;
    }
    *input = relayInput;
    *output = relayOutput;
    return NResultOK;
}

NRef<NSocket> QDPClientImpl::newSocket() {
    NLockGuard guard(lock_);
    return newSocketLocked();
}

NRef<NSocketEndpoint> QDPClientImpl::relayAddress() {
    NLockGuard guard(lock_);
    return relayAddressLocked();
}

NRef<NSocket> QDPClientImpl::newSocketLocked() {
    if (dispatcher_) return dispatcher_->createSocket();
    if (MQDHyperConnectionInfo* path = ncast<MQDHyperConnectionInfo>(connectionInfo_.get()))
        return path->newDirectSocket();
    return NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
}

NRef<NSocketEndpoint> QDPClientImpl::relayAddressLocked() {
    if (dispatcher_) return NSocketEndpoint::endpointWithIPv4(0, 1);
    if (MQDHyperConnectionInfo* path = ncast<MQDHyperConnectionInfo>(connectionInfo_.get()))
        return path->remoteEndpoint();
    return NSocketEndpoint::endpointWithIPv4(htonl(INADDR_LOOPBACK), kQDPRelayDirectPort);
}
