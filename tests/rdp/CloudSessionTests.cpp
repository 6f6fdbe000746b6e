// RDP sessions to a cloud computer, end to end on 127.0.0.1: the session's gateway connector asks the
// fake gateway, the data path meets the computer's side (the project's own data path, in this process)
// at the fake relay, either staying on the relay's tunnel or going over the direct TCP path to the
// computer's entry point, the session's relay client asks the computer's agent (the QDP test server's
// relay side) for separate relays to xrdp, and the control connects to the relay tunnel's local entry
// point. Two sessions in a row each get a new entry port; the certificate question comes once, for the
// computer, and names it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <string>

#include "QDPTestRelayAgent.h"
#include "RdpTestSupport.h"
#include "connection/QDConnectorInterfaces.h"
#include "foundation/containers/NBase64.h"
#include "gateway/QDGSConnection.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peers/GatewayPeer.h"
#include "peers/RdpPeers.h"
#include "peers/RelayPeer.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpControlProperties.h"
#include "settings/RFBServerSettingsKeys.h"
#include "support/TestFiles.h"

using namespace rdptest;

namespace {

using peertest::ns;

constexpr char kComputer[] = "cloud-rdp-computer";

std::string base64Of(NData* data) {
    NRef<NMutableData> text = NMutableData::dataWithLength(0);
    NBase64::appendEncodedBytes(data, text.get());
    return std::string(reinterpret_cast<const char*>(text->bytes()), size_t(text->length()));
}

class CloudRdp : public XrdpTest, public testing::WithParamInterface<peertest::CloudPathCase> {
protected:
    // The cloud computer: its address is never used (the gateway finds it by its machine uid), its
    // port is xrdp's on the computer's side.
    NRef<RDPSettings> cloudComputer() {
        NRef<RDPSettings> settings = xrdpComputer("never-resolved.invalid");
        (void)settings->setObjectForKey(kRFBAgentUseCloud, kRFBKeyAgentUseAgentKind);
        (void)settings->setObjectForKey(ns(kComputer).get(), kRFBKeyAgentMachineUID);
        return settings;
    }
};

TEST_P(CloudRdp, TwoSessionsShowTheDesktopAndTheCertificateIsAskedAboutOnce) {
    const peertest::CloudPathCase& path = GetParam();
    NRef<NData> key = peertest::testKey(41);
    peers::RelayPeer relay;
    ASSERT_TRUE(relay.start()) << relay.log();
    const std::string tokens[] = {"cloud-rdp-token-1", "cloud-rdp-token-2"};
    std::string answers;
    for (const std::string& token : tokens)
        answers += std::string(answers.empty() ? "" : ", ") + R"({"plist": {"status": 0, "token": ")" +
                   token + R"(", "crypt": "aes128_cbc", "cryptkey": {"$data": ")" + base64Of(key.get()) +
                   R"("}, "tunnels": [{"entries": [")" + relay.tcpEntry() + R"("]}]}})";
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start(R"({"clientconnect": [)" + answers + "]}")) << gateway.log();

    LoopThread sessionThread;
    NRef<QDGSConnection> gatewaySession =
        peertest::aimGatewaySession(sessionThread.loop(), gateway.url("/gs"), "dev-rdp");
    ASSERT_TRUE(gatewaySession);

    int entryPorts[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The computer's side of this session's data path; its agent starts once the path is up.
        peertest::HyperSide computer(tokens[round], peertest::tunnelsWithEntries({relay.tcpEntry()}).get(),
                                     kComputer, nullptr,
                                     peertest::hyperSettings(false, path.directTCP, key.get()).get(), 1.0);
        ASSERT_EQ(computer.start(), NResultOK);

        NRef<RDPSettings> settings = cloudComputer();
        Session session(settings.get(), kQDConnectionOptionNoPeerUDP);
        ASSERT_FALSE(session.connection->start().failed());
        ASSERT_TRUE(pumpUntil([&] { return computer.recorder->settled(); }, 60.0)) << relay.log();
        ASSERT_EQ(computer.recorder->establishedCount(), 1);
        int32_t mode = 0;
        computer.run([&] { mode = computer.connection->mode(); });
        EXPECT_EQ(mode, path.mode);
        QDPTestRelayAgent::Options options;
        options.key = key;
        QDPTestRelayAgent agent(computer.recorder->input().get(), computer.recorder->output().get(), options);
        agent.start();

        if (round == 0) {
            // Asked once, about the computer (not about the local entry point).
            QAbstractButton* accept = nullptr;
            ASSERT_TRUE(pumpUntil(
                [&] {
                    QWidget* prompt =
                        session.viewer() ? session.viewer()->axWidget()->certificatePrompt() : nullptr;
                    accept = prompt ? prompt->findChild<QAbstractButton*>(QStringLiteral("accept")) : nullptr;
                    return accept != nullptr || !session.heard->errors.empty();
                },
                60.0))
                << server_.log();
            ASSERT_TRUE(accept) << session.heard->errors[0];
            const QString message =
                session.viewer()->axWidget()->certificatePrompt()->findChild<QLabel*>("message")->text();
            EXPECT_TRUE(message.contains(QStringLiteral("cloud/%1:%2").arg(kComputer).arg(server_.port())))
                << message.toStdString();
            accept->click();
        }
        ASSERT_TRUE(pumpUntil(
            [&] {
                MSRDPViewer* viewer = session.viewer();
                return (viewer && viewer->axWidget()->certificatePrompt()) || session.heard->validated == 1 ||
                       !session.heard->errors.empty();
            },
            60.0))
            << server_.log();
        ASSERT_TRUE(session.heard->errors.empty()) << session.heard->errors[0] << server_.log();
        ASSERT_EQ(session.heard->validated, 1) << "the certificate was asked about again";
        NRef<NHostEndpoint> entry = session.connection->entryEndpoint();
        ASSERT_TRUE(entry);
        entryPorts[round] = int(entry->port());
        EXPECT_TRUE(pumpUntil([&] { return shownCentre(session.viewer()) == kXrdpSessionColour; }, 60.0))
            << std::hex << shownCentre(session.viewer());
        EXPECT_TRUE(agent.dispatcherStarted());  // the relays share the data path, in each mode
        session.connection->cancel();
        EXPECT_TRUE(pumpUntil([&] { return !session.viewer(); }));
        agent.stop();
    }
    EXPECT_NE(entryPorts[0], entryPorts[1]);
    EXPECT_EQ(NRdpTrustStore().check("cloud/" + std::string(kComputer), uint16_t(server_.port()),
                                     server_.fingerprint()),
              NRdpTrustStore::Verdict::kTrusted);
    peertest::onLoop(sessionThread.loop(), [&] { gatewaySession->reset(); });
}

INSTANTIATE_TEST_SUITE_P(Paths, CloudRdp, peertest::cloudPaths(), peertest::cloudPathName);

}  // namespace
