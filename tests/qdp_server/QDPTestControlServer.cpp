#include "QDPTestControlServer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NByteReader.h"
#include "foundation/text/NString.h"
#include "qdp/channels/QDPClientModule.h"
#include "security/NAESCryptor.h"
#include "security/NDiffieHellman.h"
#include "security/NMD5.h"

namespace {

// RFC 2409's second Oakley group: a 1024-bit prime with the generator 2.
const char kGroup2Prime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
constexpr uint16_t kGroup2Generator = 2;
constexpr uint64_t kLoginBlockUnit = 128;
constexpr int32_t kAskUserDeclined = -5;
// Stops the script on purpose after a fault was sent.
constexpr NResult kStoppedAfterFault = NResultCancelled;

QDPBytes hexToBytes(const char* hex) {
    QDPBytes out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

QDPBytes leftPadded(const QDPBytes& bytes, size_t length) {
    QDPBytes out(length - std::min(length, bytes.size()), 0);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

NResult readBlockString(NByteReader& reader, std::string* out) {
    uint64_t length = 0;
    NResult r = reader.readUInt64(&length);
    if (r != NResultOK) return r;
    if (length > reader.remaining()) return NResultInsufficientData;
    out->assign(reinterpret_cast<const char*>(reader.bytes + reader.position), length);
    reader.position += length;
    return NResultOK;
}

}  // namespace

QDPTestControlServer::QDPTestControlServer(Config config, QDPTestServer::Transport transport)
    : config_(std::move(config)), server_(transport) {}

QDPTestControlServer::QDPTestControlServer(QDPTestControlServer* owner, NRef<NSocket> accepted)
    : config_(owner->configCopy()),
      video_(owner->video_),
      server_(owner->server_.transport(), std::move(accepted)),
      channels_(owner->channels_),
      sound_(owner->sound_),
      channelHandler_(owner->channelHandler_),
      owner_(owner) {}

// The script ends by itself once the client is gone (its reads meet the end of the connection, or
// their time-out): the owner stops the client first.
QDPTestControlServer::~QDPTestControlServer() {
    serving_ = false;
    if (thread_.joinable()) thread_.join();
    server_.close();
}

std::string QDPTestControlServer::sessionID(int32_t index) {
    return "session-" + std::to_string(index + 1);
}

NRef<NSocket> QDPTestControlServer::connectAndStart() {
    NRef<NSocket> client = server_.connectClient();
    if (client) thread_ = std::thread([this] { outcome_.status = run(); });
    return client;
}

QDPTestControlServer::Outcome QDPTestControlServer::finish() {
    if (thread_.joinable()) thread_.join();
    return outcome_;
}

NResult QDPTestControlServer::run() {
    NResult (QDPTestControlServer::*const steps[])() = {
        &QDPTestControlServer::hello,       &QDPTestControlServer::authTypes,
        &QDPTestControlServer::login,       &QDPTestControlServer::encryption,
        &QDPTestControlServer::information, &QDPTestControlServer::sessions,
        &QDPTestControlServer::packetMode,
    };
    for (auto step : steps) {
        NResult r = (this->*step)();
        if (r != NResultOK) return r;
    }
    return NResultOK;
}

NResult QDPTestControlServer::expect(int32_t type, QDPBytes* body) {
    int32_t got = -1;
    NResult r = server_.receiveFramed(&got, body);
    if (r != NResultOK) return r;
    return got == type ? NResultOK : NResultQDPUnexpectedMessage;
}

bool QDPTestControlServer::faultIn(int32_t clientState) {
    return config_.fault == Fault::UnexpectedMessage && config_.unexpectedInState == clientState;
}

// A message of a type the client does not expect in the state the knob names.
NResult QDPTestControlServer::sendUnexpected() {
    static const int32_t kTypeForState[] = {
        -1,
        kQDPControlAuthTypes,            // 1: instead of ServerHello
        kQDPControlDHParameters,         // 2: instead of AuthTypes
        kQDPControlEncryptionReply,      // 3: during the login
        kQDPControlServerInfo,           // 4: before EncryptionReply (to be ignored)
        kQDPControlSessions,             // 5: instead of ServerInfo
        kQDPControlSessionSelectResult,  // 6: instead of Sessions
        kQDPControlSessions,             // 7: instead of SessionSelectResult
    };
    QDPBytes body(kQDPEncryptionReplyMinLength, 0);
    return server_.sendFramed(kTypeForState[config_.unexpectedInState], body);
}

NResult QDPTestControlServer::hello() {
    QDPBytes body;
    NResult r = expect(kQDPControlClientHello, &body);
    if (r != NResultOK) return r;
    if (faultIn(1)) return r = sendUnexpected(), r == NResultOK ? kStoppedAfterFault : r;
    QDPBytes reply;
    QDPControlMessageServerHello hello;
    std::memcpy(hello.version, config_.version, sizeof(hello.version));
    hello.encode(reply);
    if (config_.fault == Fault::HelloShort) reply.pop_back();
    if (config_.fault == Fault::HelloLong) reply.push_back(0);
    if (config_.fault == Fault::HelloWrongPrefix) reply[2] = 'X';
    r = server_.sendFramed(kQDPControlServerHello, reply);
    if (r != NResultOK || config_.fault == Fault::HelloShort || config_.fault == Fault::HelloLong ||
        config_.fault == Fault::HelloWrongPrefix)
        return r == NResultOK ? kStoppedAfterFault : r;
    const int32_t* v = config_.version;
    server_.setVarintFraming(v[0] > 1 || (v[0] == 1 && v[1] > 2));
    return NResultOK;
}

NResult QDPTestControlServer::authTypes() {
    QDPBytes body;
    NResult r = expect(kQDPControlAuthTypesRequest, &body);
    QDPControlMessageAuthTypesRequest request;
    if (r == NResultOK) r = request.decode(body.data(), body.size());
    if (r != NResultOK) return r;
    if (faultIn(2)) return r = sendUnexpected(), r == NResultOK ? kStoppedAfterFault : r;
    QDPBytes reply;
    QDPControlMessageAuthTypes{config_.authTypes}.encode(reply);
    return server_.sendFramed(kQDPControlAuthTypes, reply);
}

NResult QDPTestControlServer::login() {
    QDPBytes body;
    NResult r = expect(kQDPControlAuthRequest, &body);
    QDPControlMessageAuthRequest request;
    if (r == NResultOK) r = request.decode(body.data(), body.size());
    if (r != NResultOK) return r;
    outcome_.authType = request.authType;
    if (faultIn(3)) return r = sendUnexpected(), r == NResultOK ? kStoppedAfterFault : r;
    QDPControlMessageDHParameters parameters;
    parameters.generator = kGroup2Generator;
    parameters.prime = hexToBytes(kGroup2Prime);
    QDPBytes exponent;
    QDPBytes publicValue;
    r = NDiffieHellman::randomExponent(parameters.prime, &exponent);
    if (r == NResultOK)
        r = NDiffieHellman::modExp(kGroup2Generator, exponent, parameters.prime, &publicValue);
    if (r != NResultOK) return r;
    parameters.publicValue = leftPadded(publicValue, parameters.prime.size());
    QDPBytes message;
    parameters.encode(message);
    if ((r = server_.sendFramed(kQDPControlDHParameters, message)) != NResultOK) return r;
    if ((r = expect(kQDPControlDHResponse, &body)) != NResultOK) return r;
    QDPControlMessageDHResponse response;
    if ((r = response.decode(body.data(), body.size())) != NResultOK) return r;
    if ((r = checkLogin(response.loginData, exponent, parameters.prime)) != NResultOK) return r;
    return answerLogin();
}

// Undoes the client's login data: B is the last L bytes, the credential block the rest; the key is
// MD5 of B^y mod p written at the start of L zero bytes.
NResult QDPTestControlServer::checkLogin(const QDPBytes& loginData, const QDPBytes& serverExponent,
                                         const QDPBytes& prime) {
    const size_t keyLength = prime.size();
    if (loginData.size() < keyLength + kLoginBlockUnit ||
        (loginData.size() - keyLength) % kLoginBlockUnit != 0)
        return NResultQDPMalformed;
    QDPBytes publicB(loginData.end() - int64_t(keyLength), loginData.end());
    QDPBytes agreed;
    NResult r = NDiffieHellman::modExp(publicB, serverExponent, prime, &agreed);
    if (r != NResultOK) return r;
    agreed.resize(keyLength, 0);
    outcome_.key.assign(16, 0);
    NMD5::digest(agreed.data(), agreed.size(), outcome_.key.data());
    NRef<NAESCryptorECB> cipher = NAESCryptorECB::cryptorWithKey(outcome_.key.data(), 128);
    QDPBytes block(loginData.begin(), loginData.end() - int64_t(keyLength));
    cipher->decryptBytes(block.data(), int64_t(block.size()), block.data());
    NByteReader reader{block.data(), block.size(), 0};
    r = readBlockString(reader, &outcome_.name);
    return r == NResultOK ? readBlockString(reader, &outcome_.secret) : r;
}

NResult QDPTestControlServer::answerLogin() {
    const std::string& secret = outcome_.secret;
    switch (outcome_.authType) {
        case kQDPAuthNone:
            outcome_.loginAccepted = true;
            break;
        case kQDPAuthAccessCode:
            outcome_.loginAccepted = secret == config_.accessCode;
            break;
        case kQDPAuthSystemLogon:
            outcome_.loginAccepted = outcome_.name == config_.user && secret == config_.password;
            break;
        case kQDPAuthSessionToken: {
            const QDPBytes accepted = acceptedToken();
            outcome_.loginAccepted = !accepted.empty() && QDPBytes(secret.begin(), secret.end()) == accepted;
            break;
        }
        default:
            outcome_.loginAccepted = false;
            break;
    }
    QDPControlMessageAuthResult result;
    if (outcome_.loginAccepted) {
        result.token.assign(kQDPSessionTokenLength, 0);
        if (nrandomBytes(result.token.data(), result.token.size()) != NResultOK) return NResultFail;
        outcome_.issuedToken = result.token;
        noteIssuedToken(result.token);
    } else {
        result.code = outcome_.authType == kQDPAuthNone ? kAskUserDeclined : config_.refusalCode;
        result.hasText = true;
        result.text = config_.refusalText;
    }
    QDPBytes body;
    result.encode(body);
    if (config_.fault == Fault::AuthResultShort) body.resize(4);
    NResult r = server_.sendFramed(kQDPControlAuthResult, body);
    if (r != NResultOK) return r;
    return outcome_.loginAccepted && config_.fault != Fault::AuthResultShort ? NResultOK : kStoppedAfterFault;
}

NResult QDPTestControlServer::encryption() {
    QDPBytes body;
    NResult r = expect(kQDPControlEncryptionRequest, &body);
    if (r != NResultOK) return r;
    if (faultIn(4) && (r = sendUnexpected()) != NResultOK) return r;
    QDPBytes reply;
    QDPControlMessageEncryptionReply().encode(reply);
    if (config_.fault == Fault::EncryptionReplyShort) {
        reply.resize(kQDPEncryptionReplyMinLength - 1);
        r = server_.sendFramed(kQDPControlEncryptionReply, reply);
        return r == NResultOK ? kStoppedAfterFault : r;
    }
    if ((r = server_.sendFramed(kQDPControlEncryptionReply, reply)) != NResultOK) return r;
    const QDPBytes& streamKey = config_.connectionKey.empty() ? outcome_.key : config_.connectionKey;
    NRef<NData> key = NData::dataWithBytes(streamKey.data(), streamKey.size());
    return server_.startEncryption(key.get());
}

NResult QDPTestControlServer::information() {
    QDPBytes body;
    NResult r = expect(kQDPControlClientInfo, &body);
    if (r == NResultOK) r = outcome_.clientInfo.decode(body.data(), body.size());
    if (r != NResultOK) return r;
    if (faultIn(5)) return r = sendUnexpected(), r == NResultOK ? kStoppedAfterFault : r;
    QDPControlMessageServerInfo info;
    info.platform = config_.platform;
    info.osVersion = config_.osVersion;
    info.capabilities = config_.capabilities;
    info.handledMessages = config_.handledMessages;
    info.hasCapabilities = info.hasHandledMessages = config_.sendHandledMessages;
    QDPBytes reply;
    info.encode(reply);
    if (config_.fault == Fault::ServerInfoBroken) reply = {0x14, 'm', 'a', 'c'};  // a 10-byte string of 3
    r = server_.sendFramed(kQDPControlServerInfo, reply);
    return r == NResultOK && config_.fault == Fault::ServerInfoBroken ? kStoppedAfterFault : r;
}

NResult QDPTestControlServer::sessions() {
    QDPControlMessageServerInfo handled;
    handled.handledMessages = config_.handledMessages;
    if (!config_.sendHandledMessages || !handled.handles(kQDPControlSessionsRequest) ||
        !handled.handles(kQDPControlSessionSelect))
        return NResultOK;
    QDPBytes body;
    NResult r = expect(kQDPControlSessionsRequest, &body);
    if (r != NResultOK) return r;
    if (faultIn(6)) return r = sendUnexpected(), r == NResultOK ? kStoppedAfterFault : r;
    QDPControlMessageSessions list;
    NRef<NMutableArray> entries = NMutableArray::array();
    for (int32_t i = 0; i < config_.sessionCount; ++i) {
        NRef<NString> id = NString::stringWithStdString(sessionID(i), NStringEncodingUTF8);
        NRef<NString> user =
            NString::stringWithStdString("user " + std::to_string(i + 1), NStringEncodingUTF8);
        entries->addObject(NDictionary::dictionaryWithObjectsAndKeys(id.get(), NSTR("sessionID"), user.get(),
                                                                     NSTR("userName"))
                               .get());
    }
    list.sessions = NRef<NArray>(entries.get());
    QDPBytes reply;
    list.encode(reply);
    if (config_.fault == Fault::SessionsBroken) reply = {0x08, 'a', 'b', 'c', 'd'};
    if ((r = server_.sendFramed(kQDPControlSessions, reply)) != NResultOK) return r;
    if (config_.fault == Fault::SessionsBroken) return kStoppedAfterFault;
    if (config_.sessionCount == 0) return NResultOK;
    QDPControlMessageSessionSelect select;
    if ((r = expect(kQDPControlSessionSelect, &body)) != NResultOK) return r;
    if ((r = select.decode(body.data(), body.size())) != NResultOK) return r;
    outcome_.sessionSelected = true;
    outcome_.selectedSession = select.sessionID;
    if (faultIn(7)) return r = sendUnexpected(), r == NResultOK ? kStoppedAfterFault : r;
    QDPBytes result;
    QDPControlMessageSessionSelectResult().encode(result);
    return server_.sendFramed(kQDPControlSessionSelectResult, result);
}

// After StartPackets the server speaks packets: a round-trip report and an echo request on channel 0,
// then waits for the client's echo reply in a channel-data packet.
NResult QDPTestControlServer::packetMode() {
    QDPBytes body;
    NResult r = expect(kQDPControlStartPackets, &body);
    if (r != NResultOK) return r;
    const int32_t* v = config_.version;
    bool varint = v[0] > 1 || (v[0] == 1 && v[1] > 2);
    QDPBytes report;
    QDPControlMessageRoundTripReport{config_.roundTripTime}.encode(report);
    QDPBytes channelZero;
    if ((r = qdpAppendFramedMessage(channelZero, varint, kQDPControlRoundTripReport, report.data(),
                                    report.size())) != NResultOK ||
        (r = qdpAppendFramedMessage(channelZero, varint, kQDPControlEchoRequest, nullptr, 0)) != NResultOK)
        return r;
    if (serving_) return sendControlStream(channelZero);  // the serving loop takes every answer
    if (server_.transport() == QDPTestServer::Transport::ReliableUDP) return echoOnChannelZero(channelZero);
    if ((r = server_.sendPacket(kQDPPacketChannelData, 0, channelZero)) != NResultOK) return r;
    QDPPacketHeader header;
    QDPBytes payload;
    while ((r = server_.receivePacket(&header, &payload)) == NResultOK) {
        QDPFramedMessage message;
        if (header.type != kQDPPacketChannelData || header.channel != 0) continue;
        if (qdpDecodeFramedMessage(payload.data(), payload.size(), varint, &message) != NResultOK) continue;
        if (message.type != kQDPControlEchoReply) continue;
        outcome_.packetMode = true;
        return NResultOK;
    }
    return r;
}

// The reliable-UDP socket carries channel 0 itself: no packets, the framed messages as they are.
NResult QDPTestControlServer::echoOnChannelZero(const QDPBytes& channelZero) {
    NResult r = server_.send(channelZero);
    QDPBytes body;
    if (r == NResultOK) r = expect(kQDPControlEchoReply, &body);
    outcome_.packetMode = r == NResultOK;
    return r;
}

// ---- session mode ----

void QDPTestControlServer::serve() {
    serving_ = true;
    thread_ = std::thread([this] { serveLoop(); });
}

void QDPTestControlServer::stopServing() {
    serving_ = false;
    if (thread_.joinable()) thread_.join();
}

void QDPTestControlServer::dropConnection() {
    std::lock_guard<std::mutex> guard(workersMutex_);
    for (const std::unique_ptr<QDPTestControlServer>& worker : workers_) worker->dropRequested_ = true;
}

void QDPTestControlServer::sendServerError(int32_t code) {
    std::lock_guard<std::mutex> guard(workersMutex_);
    for (const std::unique_ptr<QDPTestControlServer>& worker : workers_) worker->serverErrorRequested_ = code;
}

int32_t QDPTestControlServer::connectionsServing() {
    std::lock_guard<std::mutex> guard(workersMutex_);
    int32_t serving = 0;
    for (const std::unique_ptr<QDPTestControlServer>& worker : workers_) serving += !worker->finished_;
    return serving;
}

QDPTestControlServer::Config QDPTestControlServer::configCopy() {
    std::lock_guard<std::mutex> guard(seenMutex_);  // the accepted token changes under it
    return config_;
}

QDPBytes QDPTestControlServer::acceptedToken() {
    if (!owner_) return config_.acceptedToken;
    std::lock_guard<std::mutex> guard(owner_->seenMutex_);
    return owner_->config_.acceptedToken;
}

void QDPTestControlServer::noteIssuedToken(const QDPBytes& token) {
    if (!owner_ || !config_.acceptIssuedTokens) return;
    std::lock_guard<std::mutex> guard(owner_->seenMutex_);
    owner_->config_.acceptedToken = token;
}

std::vector<int32_t> QDPTestControlServer::loginTypes() {
    std::lock_guard<std::mutex> guard(seenMutex_);
    return loginTypes_;
}

std::vector<std::string> QDPTestControlServer::selectedSessions() {
    std::lock_guard<std::mutex> guard(seenMutex_);
    return selectedSessions_;
}

std::vector<int64_t> QDPTestControlServer::closeReasons() {
    std::lock_guard<std::mutex> guard(seenMutex_);
    return closeReasons_;
}

bool QDPTestControlServer::varintFraming() const {
    const int32_t* v = config_.version;
    return v[0] > 1 || (v[0] == 1 && v[1] > 2);
}

// Short accept waits, so that a stop is seen at once. Every accepted connection gets a thread of
// its own; those that ended are let go at the next turn.
void QDPTestControlServer::serveLoop() {
    constexpr double kAcceptStep = 0.02;
    while (serving_) {
        reapWorkers();
        if (server_.acceptClient(kAcceptStep) != NResultOK) continue;
        std::unique_ptr<QDPTestControlServer> worker(
            new QDPTestControlServer(this, server_.releaseConnection()));
        QDPTestControlServer* connection = worker.get();
        connection->serving_ = true;
        connection->thread_ = std::thread([connection] { connection->serveAccepted(); });
        std::lock_guard<std::mutex> guard(workersMutex_);
        workers_.push_back(std::move(worker));
    }
    std::vector<std::unique_ptr<QDPTestControlServer>> stopping;
    {
        std::lock_guard<std::mutex> guard(workersMutex_);
        stopping.swap(workers_);
    }
    for (const std::unique_ptr<QDPTestControlServer>& worker : stopping) worker->serving_ = false;
    stopping.clear();  // each joins its thread
    server_.dropConnection();
}

void QDPTestControlServer::reapWorkers() {
    std::vector<std::unique_ptr<QDPTestControlServer>> ended;
    {
        std::lock_guard<std::mutex> guard(workersMutex_);
        auto done = std::stable_partition(
            workers_.begin(), workers_.end(),
            [](const std::unique_ptr<QDPTestControlServer>& w) { return !w->finished_; });
        std::move(done, workers_.end(), std::back_inserter(ended));
        workers_.erase(done, workers_.end());
    }
    ended.clear();  // joined with the lock left
}

// A connection's thread: the handshake, then serving until the client or the owner ends it.
void QDPTestControlServer::serveAccepted() {
    outcome_ = Outcome();
    NResult r = run();
    {
        std::lock_guard<std::mutex> guard(owner_->seenMutex_);
        if (outcome_.authType >= 0) owner_->loginTypes_.push_back(outcome_.authType);
        if (outcome_.sessionSelected) owner_->selectedSessions_.push_back(outcome_.selectedSession);
    }
    if (r == NResultOK) {
        ++owner_->sessionsServed_;
        serveConnection();
    }
    if (channelHandler_) channelHandler_->connectionEnded(this);
    server_.dropConnection();
    finished_ = true;
}

void QDPTestControlServer::serveConnection() {
    constexpr double kPollStep = 0.02;
    QDPBytes control;
    while (serving_) {
        if (dropRequested_.exchange(false)) return server_.dropConnection();
        int32_t code = serverErrorRequested_.exchange(0);
        if (code != 0) {
            QDPControlMessageServerError error;
            error.code = code;
            error.hasText = true;
            error.text = "server error";
            QDPBytes body;
            error.encode(body);
            if (sendControl(kQDPControlServerError, body) != NResultOK) return;
        }
        if (sendChannelOutput() != NResultOK) return server_.dropConnection();
        if (pumpSound() != NResultOK) return server_.dropConnection();
        bool busy = false;
        if (pumpChannels(&busy) != NResultOK) return server_.dropConnection();
        if (!server_.waitForData(busy ? 0.0 : kPollStep)) continue;
        NResult r = serveIncoming(&control);
        if (r != NResultOK && r != NResultSocketEmpty) return server_.dropConnection();
    }
}

// One packet (TCP) or one unit (reliable UDP); the channel-0 bytes go to the control stream.
NResult QDPTestControlServer::serveIncoming(QDPBytes* control) {
    QDPBytes payload;
    if (server_.transport() == QDPTestServer::Transport::ReliableUDP) {
        int64_t channel = -1;
        NResult r = server_.pollChannel(&channel, &payload);
        if (r != NResultOK) return r;
        if (channel != 0) return routeChannel(channel, payload);
    } else {
        QDPPacketHeader header;
        NResult r = server_.receivePacket(&header, &payload);
        if (r != NResultOK) return r;
        if ((header.type & ~kQDPPacketTimestampFlag) != kQDPPacketChannelData) return NResultOK;
        if (header.channel != 0) return routeChannel(header.channel, payload);
    }
    control->insert(control->end(), payload.begin(), payload.end());
    return handleControl(control);
}

NResult QDPTestControlServer::handleControl(QDPBytes* control) {
    QDPFramedMessage message;
    while (qdpDecodeFramedMessage(control->data(), control->size(), varintFraming(), &message) == NResultOK) {
        const uint8_t* body = control->data() + message.bodyOffset;
        if (message.type == kQDPControlChannelOpen) {
            QDPControlMessageChannelOpen open;
            if (open.decode(body, message.bodyLength) != NResultOK) return NResultQDPMalformed;
            ++(owner_ ? owner_ : this)->channelsOpened_;
            const auto& refused = config_.refusedChannels;
            int64_t status = std::find(refused.begin(), refused.end(), open.name) != refused.end() ? -1 : 0;
            for (const std::shared_ptr<QDPTestChannel>& side : channels_)
                if (status == 0 && open.name == side->name()) {
                    side->opened(open.channel);
                    if (std::find(openedSides_.begin(), openedSides_.end(), side.get()) == openedSides_.end())
                        openedSides_.push_back(side.get());
                }
            if (sound_ && status == 0 && open.name == kQDPChannelNameSound) {
                sound_->setChannel(open.channel);
                soundOpened_ = true;
            }
            if (channelHandler_ && status == 0) channelHandler_->channelOpened(open.channel, open.name, this);
            if (video_ && status == 0 && open.name == "VIDEO") {
                video_->channelOpened(open.channel, channelSender());
                videoOpened_ = true;
            }
            QDPBytes reply;
            QDPControlMessageOpenConfirm{open.channel, status}.encode(reply);
            NResult r = sendControl(kQDPControlOpenConfirm, reply);
            if (r != NResultOK) return r;
        } else if (message.type == kQDPControlClose) {
            QDPControlMessageClose close;
            if (close.decode(body, message.bodyLength) == NResultOK) {
                QDPTestControlServer* seen = owner_ ? owner_ : this;
                std::lock_guard<std::mutex> guard(seen->seenMutex_);
                seen->closeReasons_.push_back(close.reason);
            }
            return NResultEOF;  // the client is gone: the server ends the connection
        }
        control->erase(control->begin(), control->begin() + int64_t(message.totalLength));
    }
    return NResultOK;
}

// A side this connection opened (another connection may have opened it since: it serves that one).
QDPTestChannel* QDPTestControlServer::channelSide(int64_t channel) {
    for (QDPTestChannel* side : openedSides_)
        if (side->channel() == channel) return side;
    return nullptr;
}

NResult QDPTestControlServer::toChannel(int64_t channel, const QDPBytes& payload) {
    QDPTestChannel* side = channelSide(channel);
    if (side && !side->receive(payload.data(), payload.size())) return NResultQDPMalformed;
    return NResultOK;
}

NResult QDPTestControlServer::sendChannelOutput() {
    for (QDPTestChannel* side : openedSides_) {
        QDPBytes bytes = side->takeOutgoing();
        if (bytes.empty()) continue;
        NResult r = sendChannelBytes(side->channel(), bytes);  // in packets, as the channel handler's
        if (r != NResultOK) return r;
    }
    return NResultOK;
}

// What the test queued for the SOUND channel, once the client has opened it.
NResult QDPTestControlServer::pumpSound() {
    if (!sound_ || !soundOpened_) return NResultOK;
    QDPBytes bytes = sound_->takeQueued();
    if (bytes.empty()) return NResultOK;
    if (server_.transport() == QDPTestServer::Transport::ReliableUDP)
        return server_.sendOnChannel(sound_->channel(), bytes);
    return server_.sendPacket(kQDPPacketChannelData, sound_->channel(), bytes);
}

NResult QDPTestControlServer::sendControl(int32_t type, const QDPBytes& body) {
    QDPBytes frame;
    NResult r = qdpAppendFramedMessage(frame, varintFraming(), type, body.data(), body.size());
    return r == NResultOK ? sendControlStream(frame) : r;
}

QDPTestVideoChannel::Send QDPTestControlServer::channelSender() {
    return [this](int64_t channel, const QDPBytes& bytes) {
        if (server_.transport() == QDPTestServer::Transport::ReliableUDP)
            return server_.sendOnChannel(channel, bytes);
        return server_.sendPacket(kQDPPacketChannelData, channel, bytes);
    };
}

NResult QDPTestControlServer::sendControlStream(const QDPBytes& frame) {
    if (server_.transport() == QDPTestServer::Transport::ReliableUDP) return server_.send(frame);
    return server_.sendPacket(kQDPPacketChannelData, 0, frame);
}

NResult QDPTestControlServer::routeChannel(int64_t channel, const QDPBytes& payload) {
    if (video_ && videoOpened_ && video_->handlesChannel(channel))
        return video_->receive(channel, payload.data(), payload.size(), channelSender());
    if (sound_ && soundOpened_ && channel == sound_->channel()) {
        sound_->receive(payload.data(), payload.size());
        return NResultOK;
    }
    if (channelSide(channel)) return toChannel(channel, payload);
    return serveChannel(channel, payload);
}

NResult QDPTestControlServer::serveChannel(int64_t channel, const QDPBytes& payload) {
    if (!channelHandler_) return NResultOK;
    QDPBytes reply;
    channelHandler_->channelData(channel, payload.data(), payload.size(), &reply, this);
    return reply.empty() ? NResultOK : sendChannelBytes(channel, reply);
}

NResult QDPTestControlServer::pumpChannels(bool* busy) {
    int64_t channel = -1;
    QDPBytes bytes;
    *busy = channelHandler_ && channelHandler_->pendingData(&channel, &bytes, this);
    return *busy ? sendChannelBytes(channel, bytes) : NResultOK;
}

NResult QDPTestControlServer::sendChannelBytes(int64_t channel, const QDPBytes& bytes) {
    if (server_.transport() == QDPTestServer::Transport::ReliableUDP)
        return server_.sendOnChannel(channel, bytes);
    constexpr size_t kPacketPayload = 65536;
    for (size_t at = 0; at < bytes.size(); at += kPacketPayload) {
        size_t end = std::min(bytes.size(), at + kPacketPayload);
        NResult r = server_.sendPacket(kQDPPacketChannelData, channel, bytes.data() + at, end - at);
        if (r != NResultOK) return r;
    }
    return NResultOK;
}
