// A QDP session to a cloud computer on 127.0.0.1: the session's gateway connector asks the fake
// gateway, the data path meets the computer's side through the fake relay, and the computer's side
// carries the tunnel to the QDP test server, which logs the session in and encrypts with the key the
// gateway handed both sides.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorInterfaces.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NBase64.h"
#include "gateway/QDGSConnection.h"
#include "net/NIORelay.h"
#include "net/NSocketStream.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peers/GatewayPeer.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPFileClient.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettingsKeys.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

using Session = QDRemoteConnectionQDP;
using peertest::ns;

constexpr char kCloudToken[] = "qdp-cloud-token";
constexpr char kCloudComputer[] = "cloud-qdp-computer";

std::string cloudBase64(NData* data) {
    NRef<NMutableData> text = NMutableData::dataWithLength(0);
    NBase64::appendEncodedBytes(data, text.get());
    return std::string(reinterpret_cast<const char*>(text->bytes()), size_t(text->length()));
}

class CloudOwner : public QDPSessionOwner {
    N_OBJECT(CloudOwner)
};

class QDPSessionCloudPaths : public testing::TestWithParam<peertest::CloudPathCase> {};

TEST_P(QDPSessionCloudPaths, ThroughGatewayAndRelayToTheTestServer) {
    NRef<NData> key = peertest::testKey(21);
    TempFolder remote{"qdp-cloud-session"};
    QDPTestFileChannel files{remote.path()};
    QDPTestControlServer server{[&] {
        QDPTestControlServer::Config config;
        config.authTypes = {kQDPAuthSystemLogon};
        const uint8_t* bytes = static_cast<const uint8_t*>(key->bytes());
        config.connectionKey.assign(bytes, bytes + key->length());
        return config;
    }()};
    server.setChannelHandler(&files);
    server.serve();

    peers::RelayPeer relay;
    ASSERT_TRUE(relay.start()) << relay.log();
    peers::GatewayPeer gateway;
    ASSERT_TRUE(
        gateway.start(R"({"clientconnect": [{"plist": {"status": 0, "token": ")" + std::string(kCloudToken) +
                      R"(", "crypt": "aes128_cbc", "cryptkey": {"$data": ")" + cloudBase64(key.get()) +
                      R"("}, "tunnels": [{"entries": [")" + relay.tcpEntry() + R"("]}]}}]})"))
        << gateway.log();
    LoopThread sessionThread;
    NRef<QDGSConnection> gatewaySession =
        peertest::aimGatewaySession(sessionThread.loop(), gateway.url("/gs"), "dev-qdp");
    ASSERT_TRUE(gatewaySession);

    // The computer's side: once its data path is up, its bytes go to the test server and back.
    peertest::HyperSide computer(kCloudToken, peertest::tunnelsWithEntries({relay.tcpEntry()}).get(),
                                 kCloudComputer, nullptr,
                                 peertest::hyperSettings(false, GetParam().directTCP, key.get()).get(), 1.0);
    ASSERT_EQ(computer.start(), NResultOK);

    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = sessionTestComputer(server.server().endpoint()->port(), true, true, "Wonderland-7");
    (void)args->settings->setObjectForKey(kRFBAgentUseCloud, kRFBKeyAgentUseAgentKind);
    (void)args->settings->setObjectForKey(ns(kCloudComputer).get(), kRFBKeyAgentMachineUID);
    args->options = kQDConnectionOptionFileTransferOnly | kQDConnectionOptionNoPeerUDP;
    NRef<Session> session(ncast<Session>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
    ASSERT_TRUE(session);
    NRef<NClassFactory> channels = NClassFactory::create();
    channels->registerImplementation(QDPFileClient::kClass, MQDPFileClient::kClass, &QDPFileClient::create,
                                     1);
    session->setChannelFactory(channels.get());
    NRef<CloudOwner> owner = nnew<CloudOwner>();
    owner->listenTo(session->callbacks());
    session->callbacks().fileChannelReady.addFunction(owner.get(), &CloudOwner::onFileReady);
    ASSERT_EQ(session->start().code(), NResultOK.code());

    ASSERT_TRUE(computer.waitSettled(60.0)) << relay.log();
    ASSERT_EQ(computer.recorder->establishedCount(), 1);
    int32_t mode = 0;
    computer.run([&] { mode = computer.connection->mode(); });
    EXPECT_EQ(mode, GetParam().mode);
    LoopThread bridgeThread;
    NRef<NSocket> toServer = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    ASSERT_EQ(toServer->connect(server.server().endpoint().get(), 20.0), NResultOK);
    NRef<NInputStream> serverInput(NSocketInputStream::streamWithSocket(toServer.get()).get());
    NRef<NOutputStream> serverOutput(NSocketOutputStream::streamWithSocket(toServer.get()).get());
    NRef<NIORelay> bridge = NIORelay::relayWithStreams(bridgeThread.loop(), computer.recorder->input().get(),
                                                       computer.recorder->output().get(), serverInput.get(),
                                                       serverOutput.get(), "cloud bridge");
    ASSERT_EQ(bridge->start(), NResultOK);

    ASSERT_TRUE(waitUntil([&] { return owner->saw("file ready") || session->hasFinished(); }, 60.0));
    EXPECT_TRUE(owner->saw("file ready")) << testing::PrintToString(owner->events());
    EXPECT_EQ(session->state(), Session::kStateRunning);
    EXPECT_EQ(server.loginTypes(), std::vector<int32_t>{kQDPAuthSystemLogon});

    qdpEndSession(session.get());
    bridge->stop();
    server.stopServing();
    peertest::onLoop(sessionThread.loop(), [&] { gatewaySession->reset(); });
}

INSTANTIATE_TEST_SUITE_P(Paths, QDPSessionCloudPaths, peertest::cloudPaths(), peertest::cloudPathName);

}  // namespace
