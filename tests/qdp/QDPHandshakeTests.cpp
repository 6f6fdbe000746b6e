// The handshake client against the control side of the test server over loopback TCP: each server
// version and auth type through to packet mode, refused logins, the session choice, and every fault
// knob of the server, each with its error and without a crash.
#include <gtest/gtest.h>

#include "QDPHandshakeClient.h"
#include "QDPTestControlServer.h"
#include "QDPTestSupport.h"
#include "foundation/containers/NData.h"
#include "qdp/QDPClientAsyncImpl.h"
#include "qdp/QDPTransportSrc.h"
#include "security/NCryptStream.h"
#include "security/NDeviceInfo.h"

namespace {

using Config = QDPTestControlServer::Config;
using Fault = QDPTestControlServer::Fault;

// The server and a client connected to it with the script running.
struct HandshakeRun {
    QDPTestControlServer server;
    NRef<HandshakeClient> client = nnew<HandshakeClient>();

    explicit HandshakeRun(const Config& config, NRef<QDPClientAuthCredentials> credentials = nullptr,
                          QDPTestServer::Transport transport = QDPTestServer::Transport::TCP)
        : server(config, transport) {
        client->credentials = credentials;
    }
    ~HandshakeRun() { client->stop(); }
    bool start() {
        NRef<NSocket> socket = server.connectAndStart();
        return socket && client->start(socket.get()) == NResultOK;
    }
};

QDPBytes token64() {
    QDPBytes token(kQDPSessionTokenLength);
    for (size_t i = 0; i < token.size(); ++i) token[i] = uint8_t(0xA0 ^ i);
    return token;
}

struct LoginCase {
    const char* name;
    int32_t version[3];
    uint8_t authType;
    const char* user;
    const char* secret;
};

TEST(QDPHandshake, EachVersionAndAuthTypeReachesPacketModeEncrypted) {
    const LoginCase cases[] = {
        {"1.2.9, no authentication", {1, 2, 9}, kQDPAuthNone, nullptr, nullptr},
        {"1.2.9, access code", {1, 2, 9}, kQDPAuthAccessCode, nullptr, "428 113"},
        {"1.2.9, system account", {1, 2, 9}, kQDPAuthSystemLogon, "alice", "Wonderland-7"},
        {"1.2.9, session token", {1, 2, 9}, kQDPAuthSessionToken, nullptr, nullptr},
        {"1.4.0, no authentication", {1, 4, 0}, kQDPAuthNone, nullptr, nullptr},
        {"1.4.0, access code", {1, 4, 0}, kQDPAuthAccessCode, nullptr, "428 113"},
        {"1.4.0, system account", {1, 4, 0}, kQDPAuthSystemLogon, "alice", "Wonderland-7"},
        {"1.4.0, session token", {1, 4, 0}, kQDPAuthSessionToken, nullptr, nullptr},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        std::copy(c.version, c.version + 3, config.version);
        config.authTypes = {kQDPAuthNone, kQDPAuthAccessCode, kQDPAuthSystemLogon, kQDPAuthSessionToken};
        config.acceptedToken = token64();
        HandshakeRun run(config,
                         makeCredentials(c.authType, c.user, c.secret,
                                         c.authType == kQDPAuthSessionToken ? token64() : QDPBytes()));
        ASSERT_TRUE(run.start());
        QDPClientAsync* client = run.client->client();
        ASSERT_TRUE(run.client->driveUntil([&] {
            return client->lastRoundTripTime() == config.roundTripTime;
        })) << run.client->lastRead.code();
        QDPTestControlServer::Outcome outcome = run.server.finish();
        EXPECT_EQ(outcome.status, NResultOK);
        EXPECT_EQ(run.client->events, (std::vector<std::string>{"types 0,5,6,9", "ready"}));
        EXPECT_EQ(run.client->state(), QDPClientAsyncImpl::kStateRunning);
        EXPECT_EQ(client->serverVersion(), std::vector<int32_t>(c.version, c.version + 3));
        // The server decrypted what the user gave, under the key both sides derived.
        EXPECT_EQ(outcome.authType, c.authType);
        EXPECT_EQ(outcome.name, c.user ? c.user : "");
        QDPBytes secret =
            c.authType == kQDPAuthSessionToken ? token64() : textBytes(c.secret ? c.secret : "");
        EXPECT_EQ(textBytes(outcome.secret), secret);
        NRef<NData> key = ncast<QDPClientAsyncImpl>(client)->streamKey();
        ASSERT_TRUE(key);
        EXPECT_EQ(QDPBytes(key->bytes(), key->bytes() + key->length()), outcome.key);
        NRef<NData> issued = client->sessionToken();
        ASSERT_TRUE(issued);
        EXPECT_EQ(QDPBytes(issued->bytes(), issued->bytes() + issued->length()), outcome.issuedToken);
        EXPECT_TRUE(outcome.packetMode);
        EXPECT_TRUE(outcome.sessionSelected);
        EXPECT_EQ(outcome.selectedSession, "session-1");
    }
}

TEST(QDPHandshake, ClientAndServerInformationCrossEncrypted) {
    Config config;
    config.capabilities = {0, 7};
    HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7"));
    ASSERT_TRUE(run.start());
    QDPClientAsync* client = run.client->client();
    client->setClientCapabilities({0});
    ASSERT_TRUE(run.client->driveUntil([&] { return client->lastRoundTripTime() == config.roundTripTime; }));
    QDPTestControlServer::Outcome outcome = run.server.finish();
    NRef<NDeviceInfo> device = NDeviceInfo::sharedInfo();
    ASSERT_TRUE(device);
    EXPECT_EQ(outcome.clientInfo.platform, text(device->platformTag().get()));
    EXPECT_EQ(outcome.clientInfo.osVersion, text(device->osVersionText().get()));
    EXPECT_EQ(outcome.clientInfo.capabilities, std::vector<int64_t>{0});
    EXPECT_EQ(outcome.clientInfo.configURL, "qdp://config");
    EXPECT_EQ(outcome.clientInfo.handledMessages, std::vector<int64_t>{kQDPControlEchoRequest});
    EXPECT_EQ(text(client->serverPlatform().get()), "macOS");
    EXPECT_EQ(text(client->serverOSVersion().get()), "14.4.1");
    EXPECT_EQ(client->serverCapabilities(), (std::vector<int64_t>{0, 7}));
    EXPECT_EQ(client->serverControlMessages(), config.handledMessages);
}

TEST(QDPHandshake, WrongPasswordReachesTheAuthErrorCallbacks) {
    Config config;
    HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "not-the-password"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.client->driveToEnd());
    EXPECT_EQ(run.client->events,
              (std::vector<std::string>{"types 6", "auth-error -2 Wrong user name or password. 1"}));
    EXPECT_EQ(run.client->state(), QDPClientAsyncImpl::kStateError);
    QDPTestControlServer::Outcome outcome = run.server.finish();
    EXPECT_EQ(outcome.secret, "not-the-password");
    EXPECT_FALSE(outcome.loginAccepted);
}

TEST(QDPHandshake, RefusedLoginWithoutAuthErrorListenersFailsWithAuthFailed) {
    Config config;
    config.authTypes = {kQDPAuthAccessCode};
    HandshakeRun run(config, makeCredentials(kQDPAuthAccessCode, nullptr, "000 000"));
    run.client->listenForAuthErrors = false;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.client->driveToEnd());
    EXPECT_EQ(run.client->errors, std::vector<int32_t>{NResultRFBAuthFailed.code()});
    EXPECT_EQ(run.client->state(), QDPClientAsyncImpl::kStateError);
}

struct SessionCase {
    const char* name;
    int32_t sessionCount;
    bool sendHandled;
    std::string choice;
    bool expectCallback;
    bool expectSelected;
    std::string expectedSession;
};

TEST(QDPHandshake, SessionChoiceWithNoneOneAndTwoSessions) {
    const SessionCase cases[] = {
        {"no sessions: no select", 0, true, "", false, false, ""},
        {"one session: chosen alone", 1, true, "", false, true, "session-1"},
        {"two sessions: the user chooses", 2, true, "session-2", true, true, "session-2"},
        {"no handled-types list: no session step", 2, false, "", false, false, ""},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.sessionCount = c.sessionCount;
        config.sendHandledMessages = c.sendHandled;
        HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7"));
        run.client->sessionChoice = c.choice;
        ASSERT_TRUE(run.start());
        QDPClientAsync* client = run.client->client();
        ASSERT_TRUE(
            run.client->driveUntil([&] { return client->lastRoundTripTime() == config.roundTripTime; }));
        QDPTestControlServer::Outcome outcome = run.server.finish();
        EXPECT_EQ(outcome.status, NResultOK);
        EXPECT_EQ(run.client->sessions != nullptr, c.expectCallback);
        if (c.expectCallback) {
            EXPECT_EQ(run.client->sessions->count(), uint64_t(c.sessionCount));
        }
        EXPECT_EQ(outcome.sessionSelected, c.expectSelected);
        EXPECT_EQ(outcome.selectedSession, c.expectedSession);
        EXPECT_TRUE(outcome.packetMode);
        EXPECT_FALSE(run.client->source()->isPaused());
    }
}

struct FaultCase {
    const char* name;
    Fault fault;
    int32_t state;  // for Fault::UnexpectedMessage
    int32_t error;
    int32_t finalState;
};

TEST(QDPHandshake, EachFaultKnobGivesItsError) {
    const int32_t malformed = NResultQDPMalformed.code();
    const int32_t unexpected = NResultQDPUnexpectedMessage.code();
    using S = QDPClientAsyncImpl::State;
    const FaultCase cases[] = {
        {"14-byte hello", Fault::HelloShort, 0, NResultInsufficientData.code(), S::kStateHello},
        {"16-byte hello", Fault::HelloLong, 0, NResultFail.code(), S::kStateHello},
        {"wrong prefix", Fault::HelloWrongPrefix, 0, NResultFail.code(), S::kStateHello},
        {"unexpected while waiting for the hello", Fault::UnexpectedMessage, 1, unexpected, S::kStateError},
        {"unexpected while waiting for auth types", Fault::UnexpectedMessage, 2, unexpected, S::kStateError},
        {"unexpected during the login", Fault::UnexpectedMessage, 3, unexpected, S::kStateError},
        {"unexpected while waiting for server info", Fault::UnexpectedMessage, 5, unexpected,
         S::kStateServerInfo},
        {"unexpected while waiting for sessions", Fault::UnexpectedMessage, 6, unexpected, S::kStateSessions},
        {"unexpected while waiting for the select result", Fault::UnexpectedMessage, 7, unexpected,
         S::kStateSessionSelect},
        {"4-byte auth result", Fault::AuthResultShort, 0, malformed, S::kStateLogin},
        {"4-byte encryption reply", Fault::EncryptionReplyShort, 0, malformed, S::kStateEncryption},
        {"undecodable server info", Fault::ServerInfoBroken, 0, malformed, S::kStateServerInfo},
        {"undecodable sessions", Fault::SessionsBroken, 0, malformed, S::kStateSessions},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.fault = c.fault;
        config.unexpectedInState = c.state;
        HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7"));
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.client->driveToEnd());
        EXPECT_EQ(run.client->errors, std::vector<int32_t>{c.error});
        EXPECT_FALSE(run.client->ready);
        EXPECT_EQ(run.client->state(), c.finalState);
        EXPECT_TRUE(run.client->client()->isCancelled());
        EXPECT_EQ(run.server.finish().status, NResultCancelled);  // the script stopped after its fault
    }
}

// A channel client's stand-in: records the open confirmations of its channel.
class ChannelOpenRecorder : public NObject, public MQDPTransportCallback, public MQDPChannelCallback {
    N_OBJECT(ChannelOpenRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MQDPTransportCallback)
        N_CAST_AS(MQDPChannelCallback)
        return NObject::cast(token);
    }
    NResult didReceiveChannelData(int64_t, const uint8_t*, uint64_t) override { return NResultOK; }
    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override {
        opened.push_back({destination != nullptr, channel, status});
    }
    void channelDidClose() override {}
    struct Open {
        bool withDestination;
        int64_t channel;
        int64_t status;
    };
    std::vector<Open> opened;
};

TEST(QDPHandshake, RunningStateRoutesOpenConfirmsAndFailsOnUnknownMessages) {
    Config config;
    HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7"));
    ASSERT_TRUE(run.start());
    QDPClientAsync* client = run.client->client();
    ASSERT_TRUE(run.client->driveUntil([&] { return client->lastRoundTripTime() == config.roundTripTime; }));
    ASSERT_EQ(run.server.finish().status, NResultOK);
    NRef<ChannelOpenRecorder> channel = nnew<ChannelOpenRecorder>();
    run.client->source()->addChannelHandler(1, channel.get(), nullptr);
    // OpenConfirm for channel 1 (status -4), one for an unknown channel, then a type the client does
    // not handle once running; all in channel-0 packets of the encrypted stream, in 1.3 framing.
    Bytes control;
    for (const auto& [type, body] : std::vector<std::pair<int32_t, Bytes>>{
             {kQDPControlOpenConfirm, hexBytes("02 07")},
             {kQDPControlOpenConfirm, hexBytes("0e 00")},
             {kQDPControlSessionsRequest, {}},
         })
        ASSERT_EQ(qdpAppendFramedMessage(control, true, type, body.data(), body.size()), NResultOK);
    ASSERT_EQ(run.server.server().sendPacket(kQDPPacketChannelData, 0, control), NResultOK);
    ASSERT_TRUE(run.client->driveUntil([&] { return !run.client->errors.empty(); }));
    ASSERT_EQ(channel->opened.size(), 1u);
    EXPECT_TRUE(channel->opened[0].withDestination);
    EXPECT_EQ(channel->opened[0].channel, 1);
    EXPECT_EQ(channel->opened[0].status, -4);
    EXPECT_EQ(run.client->errors, std::vector<int32_t>{NResultFail.code()});
}

TEST(QDPHandshake, ReliableUDPSocketEncryptsItself) {
    Config config;
    HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7"),
                     QDPTestServer::Transport::ReliableUDP);
    ASSERT_TRUE(run.start());
    QDPClientAsync* client = run.client->client();
    ASSERT_TRUE(run.client->driveUntil([&] { return client->lastRoundTripTime() == config.roundTripTime; }))
        << run.client->lastRead.code();
    QDPTestControlServer::Outcome outcome = run.server.finish();
    EXPECT_EQ(outcome.status, NResultOK);
    EXPECT_EQ(outcome.secret, "Wonderland-7");
    EXPECT_EQ(outcome.clientInfo.handledMessages, std::vector<int64_t>{kQDPControlEchoRequest});
    EXPECT_TRUE(outcome.packetMode);
    // The socket encrypts its packets: the streams stay the socket's own.
    EXPECT_EQ(ncast<NCryptOutputStream>(client->outputStream().get()), nullptr);
}

// A connection that brought its own key (the cloud's peer path).
class KeyedConnection : public NObject, public MQDPConnectionKey {
    N_OBJECT(KeyedConnection)
public:
    explicit KeyedConnection(const QDPBytes& key) : key_(key) {}
    void* cast(const char* token) override {
        N_CAST_AS(MQDPConnectionKey)
        return NObject::cast(token);
    }
    NRef<NData> streamKey() override { return NData::dataWithBytes(key_.data(), key_.size()); }

private:
    QDPBytes key_;
};

TEST(QDPHandshake, AKeyTheConnectionBroughtEncryptsInsteadOfTheLogins) {
    Config config;
    config.connectionKey = hexBytes("000102030405060708090a0b0c0d0e0f");
    HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7"));
    run.client->connectionInfo = NRef<NObject>(nnew<KeyedConnection>(config.connectionKey).get());
    ASSERT_TRUE(run.start());
    QDPClientAsync* client = run.client->client();
    ASSERT_TRUE(run.client->driveUntil([&] { return client->lastRoundTripTime() == config.roundTripTime; }));
    QDPTestControlServer::Outcome outcome = run.server.finish();
    EXPECT_EQ(outcome.status, NResultOK);
    EXPECT_TRUE(outcome.packetMode);
    NRef<NData> key = ncast<QDPClientAsyncImpl>(client)->streamKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(QDPBytes(key->bytes(), key->bytes() + key->length()), config.connectionKey);
    EXPECT_NE(outcome.key, config.connectionKey);
}

TEST(QDPHandshake, AMessageBeforeTheEncryptionReplyIsIgnored) {
    Config config;
    config.fault = Fault::UnexpectedMessage;
    config.unexpectedInState = QDPClientAsyncImpl::kStateEncryption;
    HandshakeRun run(config, makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7"));
    ASSERT_TRUE(run.start());
    QDPClientAsync* client = run.client->client();
    ASSERT_TRUE(run.client->driveUntil([&] { return client->lastRoundTripTime() == config.roundTripTime; }));
    EXPECT_TRUE(run.client->errors.empty());
    EXPECT_EQ(run.server.finish().status, NResultOK);
}

}  // namespace
