// A VNC session to a cloud computer, end to end on 127.0.0.1: the session's gateway connector asks
// the fake gateway, the data path meets the computer's side through the fake relay, the relay client
// switches the tunnel to stream encryption (the direct TCP path needs none) and asks the computer's agent
// (the QDP test server's relay side) for a relay in place to Xtigervnc, and the session's frame buffer shows
// Xtigervnc's display.
#include <gtest/gtest.h>

#include <mutex>

#include "QDPTestRelayAgent.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorInterfaces.h"
#include "foundation/containers/NBase64.h"
#include "gateway/QDGSConnection.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peers/GatewayPeer.h"
#include "peers/VNCPeers.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBConnection.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace vncagenttest {
namespace {

using peertest::ns;

constexpr char kToken[] = "vnc-through-agent-token";
constexpr char kComputer[] = "cloud-vnc-computer";

std::string base64Of(NData* data) {
    NRef<NMutableData> text = NMutableData::dataWithLength(0);
    NBase64::appendEncodedBytes(data, text.get());
    return std::string(reinterpret_cast<const char*>(text->bytes()), size_t(text->length()));
}

class SessionEvents : public NObject {
    N_OBJECT(SessionEvents)
public:
    void* cast(const char* token) override {
        N_CAST_AS(SessionEvents)
        return NObject::cast(token);
    }
    static void error(SessionEvents* self, QDRemoteConnection::Ref, int32_t code) {
        std::lock_guard<std::mutex> hold(self->mutex);
        self->errors.push_back(code);
    }
    static void initFinished(SessionEvents*, QDRemoteConnection::Ref connection, int32_t code) {
        if (code == 0) connection->continueWithInit();
    }
    static void validated(SessionEvents* self, QDRemoteConnection::Ref connection) {
        {
            std::lock_guard<std::mutex> hold(self->mutex);
            ++self->ready;
        }
        connection->continueWithInit();
    }
    std::mutex mutex;
    std::vector<int32_t> errors;
    int ready = 0;
};

// The frame buffer against a screenshot of the display: the first difference, or empty.
std::string differenceFromDisplay(RFBConnection* connection, const std::string& display,
                                  const std::string& folder) {
    peers::Screenshot shot;
    if (!peers::grabDisplay(display, folder, &shot)) return "no screenshot";
    NRef<MQDPFrameBufferLayer> layer = connection->frameBufferLayer();
    if (!layer) return "no layer";
    NRef<RFBFramebuffer> fb = layer->frameBuffer();
    NLockGuard pixelGuard(fb->lock());
    NIntSize size = fb->physicalSize();
    return peers::differenceFromScreenshot(fb->pixelData(), fb->bytesPerRow(), int(size.width),
                                           int(size.height), shot);
}

class VNCThroughAgentPaths : public testing::TestWithParam<peertest::CloudPathCase> {};

TEST_P(VNCThroughAgentPaths, CloudComputerShowsXtigervncThroughGatewayRelayAndAgent) {
    peers::TempDir folder;
    peers::TigerVNCServer tiger;
    ASSERT_TRUE(tiger.start(folder.path(), peers::TigerVNCOptions{})) << tiger.log();
    ASSERT_TRUE(peers::drawTestPattern(tiger.display(), folder.path()));

    peers::RelayPeer relay;
    ASSERT_TRUE(relay.start()) << relay.log();
    NRef<NData> key = peertest::testKey(11);
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(R"({"clientconnect": [{"plist": {"status": 0, "token": ")" +
                              std::string(kToken) + R"(", "crypt": "aes128_cbc", "cryptkey": {"$data": ")" +
                              base64Of(key.get()) + R"("}, "tunnels": [{"entries": [")" + relay.tcpEntry() +
                              R"("]}]}}]})"))
        << gateway.log();

    // The process's gateway session, on a loop thread of its own, aimed at the fake gateway.
    LoopThread sessionThread;
    NRef<QDGSConnection> session =
        peertest::aimGatewaySession(sessionThread.loop(), gateway.url("/gs"), "dev-vnc");
    ASSERT_TRUE(session);

    // The computer's side of the data path; its agent starts once the path is up.
    peertest::HyperSide computer(kToken, peertest::tunnelsWithEntries({relay.tcpEntry()}).get(), kComputer,
                                 nullptr,
                                 peertest::hyperSettings(false, GetParam().directTCP, key.get()).get(), 1.0);
    ASSERT_EQ(computer.start(), NResultOK);

    NRef<RFBSettings> settings = nnew<RFBSettings>();
    settings->setAddress(NSTR("never-resolved.invalid"));
    settings->setPort(tiger.port());
    settings->setSecurityType(kRFBSecurityNone);
    settings->setPreferredBpp(NNumber::numberWithInt(32).get());
    settings->setAgentUseAgentKind(kRFBAgentUseCloud);
    (void)settings->setObjectForKey(ns(kComputer).get(), kRFBKeyAgentMachineUID);
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = settings;
    args->options = kQDConnectionOptionNoConnectionReports;
    NRef<RFBConnection> connection = nnew<RFBConnection>();
    ASSERT_FALSE(connection->initWithArgs(args.get()).failed());
    NRef<RFBFrameBufferHolder> holder = nnew<RFBFrameBufferHolder>();
    connection->setRenderer(holder.get());
    NRef<SessionEvents> events = nnew<SessionEvents>();
    connection->callbacks().error.addFunction(events.get(), &SessionEvents::error);
    connection->callbacks().initFinished.addFunction(events.get(), &SessionEvents::initFinished);
    connection->callbacks().validated.addFunction(events.get(), &SessionEvents::validated);
    ASSERT_FALSE(connection->start().failed());

    ASSERT_TRUE(computer.waitSettled(60.0)) << relay.log();
    ASSERT_EQ(computer.recorder->establishedCount(), 1);
    int32_t mode = 0;
    computer.run([&] { mode = computer.connection->mode(); });
    EXPECT_EQ(mode, GetParam().mode);
    QDPTestRelayAgent::Options options;
    options.key = key;
    QDPTestRelayAgent agent(computer.recorder->input().get(), computer.recorder->output().get(), options);
    agent.start();

    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> hold(events->mutex);
            return events->ready > 0 || !events->errors.empty();
        },
        60.0));
    {
        std::lock_guard<std::mutex> hold(events->mutex);
        ASSERT_TRUE(events->errors.empty()) << events->errors[0];
    }
    EXPECT_TRUE(waitUntil(
        [&] { return differenceFromDisplay(connection.get(), tiger.display(), folder.path()).empty(); },
        60.0))
        << differenceFromDisplay(connection.get(), tiger.display(), folder.path());

    // The agent was asked for encryption (not over the direct path, sealed by its own hello), then for
    // a relay in place to Xtigervnc's port.
    std::vector<int32_t> types;
    std::vector<uint8_t> relayBody;
    for (const auto& message : agent.received()) {
        types.push_back(message.first);
        if (message.first == 2) relayBody = message.second;
    }
    EXPECT_EQ(types, GetParam().directTCP ? (std::vector<int32_t>{0, 2}) : (std::vector<int32_t>{0, 6, 2}));
    EXPECT_EQ(relayBody,
              (std::vector<uint8_t>{0, 1, uint8_t(tiger.port() & 0xff), uint8_t(tiger.port() >> 8)}));

    connection->cancel();
    EXPECT_TRUE(waitUntil([&] { return connection->isThreadFinished(); }, 60.0));
    agent.stop();
    peertest::onLoop(sessionThread.loop(), [&] { session->reset(); });
}

INSTANTIATE_TEST_SUITE_P(Paths, VNCThroughAgentPaths, peertest::cloudPaths(), peertest::cloudPathName);

}  // namespace
}  // namespace vncagenttest
