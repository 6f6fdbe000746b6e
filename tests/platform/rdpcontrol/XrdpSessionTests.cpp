// The control against xrdp on 127.0.0.1 (tests/peers/RdpPeers.h): an Xorg session of the test account
// over TLS, its certificate trusted on first use; the picture, the events of a session's life, input,
// the clipboard, the display channel and the endings (a local stop, the user logging off, the server
// killed, and back again with reconnection).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "RdpControlTestSupport.h"
#include "foundation/NStartup.h"
#include "peers/PeerProcess.h"
#include "peers/RdpPeers.h"
#include "peers/XvfbDisplay.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpKeyboard.h"
#include "platform/rdpcontrol/RdpControlStartup.h"
#include "platform/rdpcontrol/XrdpWorld.h"
#include "support/TestFiles.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRdpControl);
}

namespace {

using rdptest::Control;

constexpr uint32_t kSessionColour = 0xff8000;

class XrdpSession : public XrdpWorld {
protected:
    XrdpSession() : XrdpWorld("rdpcontrol-xrdp") {}

    // The server's address and port, the test account and its password, 800 x 600.
    void configure(Control& control, const peers::XrdpPeer& server) {
        control.setText(&IMsRdpClient::put_Server, "127.0.0.1");
        control.setText(&IMsRdpClient::put_UserName, peers::kRdpTestUser);
        EXPECT_EQ(control.client->put_DesktopWidth(800), kNComOK);
        EXPECT_EQ(control.client->put_DesktopHeight(600), kNComOK);
        NComPtr<IMsRdpClientAdvancedSettings> advanced;
        ASSERT_EQ(control.client->get_ClientAdvancedSettings(advanced.put()), kNComOK);
        EXPECT_EQ(advanced->put_RDPPort(server.port()), kNComOK);
        EXPECT_EQ(advanced->put_ClearTextPassword(rdptest::u16(peers::kRdpTestPassword).c_str()), kNComOK);
    }
    // Connects, accepting the certificate: true once the session's picture shows its root colour.
    bool connectAndShow(Control& control) { return connectAndShow(control, server_); }
    bool connectAndShow(Control& control, const peers::XrdpPeer& server) {
        control.answer = [](const NRdpCertificateQuestion&) { return true; };
        configure(control, server);
        if (control.client->Connect() != kNComOK) return false;
        auto frames = control.hosting->frameBuffer();
        return control.pumpUntil([&] { return frames->pixel(400, 300) == kSessionColour; }, 60.0);
    }
};

TEST_F(XrdpSession, ConnectsOverTLSPinsTheCertificateAndShowsTheSession) {
    Control control;
    ASSERT_TRUE(connectAndShow(control)) << control.trace() << server_.log();
    ASSERT_EQ(control.questions.size(), 1u);
    const NRdpCertificateQuestion& question = control.questions[0];
    EXPECT_EQ(question.fingerprint, server_.fingerprint());
    EXPECT_TRUE(question.keptFingerprint.empty());
    EXPECT_EQ(question.port, server_.port());
    EXPECT_EQ(control.events.front().kind, NRdpEvent::kConnecting);
    EXPECT_TRUE(control.has(NRdpEvent::kConnected));
    EXPECT_EQ(control.hosting->connectionState(), 2);
    EXPECT_EQ(NRdpTrustStore().check("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()),
              NRdpTrustStore::Verdict::kTrusted);

    EXPECT_EQ(control.client->Disconnect(), kNComOK);
    ASSERT_TRUE(control.waitFor(NRdpEvent::kDisconnected)) << control.trace();
    EXPECT_EQ(control.first(NRdpEvent::kDisconnected)->values[0], kNRdpDisconnectLocal);
    EXPECT_EQ(control.hosting->connectionState(), 0);

    // Again: the pinned certificate is not asked about.
    Control again;
    ASSERT_TRUE(connectAndShow(again)) << again.trace();
    EXPECT_TRUE(again.questions.empty());
}

// A connection's picture starts black: FreeRDP's drawing surface is made from memory that may still
// hold the last picture of an earlier connection (the same size), which must not show before the new
// server paints. The second server is freerdp-shadow on a black Xvfb, whose picture is never the xrdp
// session's colour.
TEST_F(XrdpSession, ANewConnectionShowsNothingOfTheLastOne) {
    const std::string missing = peers::ShadowPeer::unavailableReason();
    if (!missing.empty()) GTEST_SKIP() << missing;
    // Twice: the allocator hands out a freed surface's memory again only once a freed surface has
    // raised its threshold for memory of its own mapping.
    for (int round = 0; round < 2; ++round) {
        Control earlier;
        ASSERT_TRUE(connectAndShow(earlier)) << earlier.trace();
        EXPECT_EQ(earlier.client->Disconnect(), kNComOK);
        ASSERT_TRUE(earlier.waitFor(NRdpEvent::kDisconnected)) << earlier.trace();
    }

    peers::XvfbDisplay display;
    ASSERT_TRUE(display.start(folder_.path(), 800, 600)) << display.log();
    peers::ShadowPeer shadow;
    ASSERT_TRUE(shadow.start(folder_.path(), display.display(), true, "rdpuser", "Rdp-pass-1"))
        << shadow.error();
    Control second;
    second.answer = [](const NRdpCertificateQuestion&) { return true; };
    second.setText(&IMsRdpClient::put_Server, "127.0.0.1");
    second.setText(&IMsRdpClient::put_UserName, "rdpuser");
    NComPtr<IMsRdpClientAdvancedSettings> advanced = second.as<IMsRdpClientAdvancedSettings>();
    EXPECT_EQ(advanced->put_RDPPort(shadow.port()), kNComOK);
    EXPECT_EQ(advanced->put_ClearTextPassword(u"Rdp-pass-1"), kNComOK);
    ASSERT_EQ(second.client->Connect(), kNComOK);
    // Connected: the surface is made and copied to the frame buffer.
    ASSERT_TRUE(second.waitFor(NRdpEvent::kConnected, 60.0)) << second.trace() << shadow.log();
    auto frames = second.hosting->frameBuffer();
    ASSERT_GT(frames->width(), 0);
    for (const auto& at : {std::make_pair(400, 300), std::make_pair(100, 100), std::make_pair(700, 500)})
        EXPECT_NE(frames->pixel(at.first, at.second), kSessionColour) << at.first << "," << at.second;
    EXPECT_EQ(second.client->Disconnect(), kNComOK);
    ASSERT_TRUE(second.waitFor(NRdpEvent::kDisconnected)) << second.trace();
}

}  // namespace

namespace {

// How a running session ends when the other side goes: the reason the control reports.
TEST_F(XrdpSession, EndsWithTheReasonOfWhatHappened) {
    struct Row {
        const char* name;
        std::function<void(peers::XrdpPeer&)> end;
        int32_t reason;
        int32_t extended;
    } rows[] = {
        // Not graceful: the connection was lost.
        {"the server is killed", [](peers::XrdpPeer& server) { server.killServer(); },
         kNRdpDisconnectSocketClosed, kNRdpExtendedNoInfo},
        // xrdp tells why: the user logged off.
        {"the user logs off", [](peers::XrdpPeer& server) { server.endSession(); },
         kNRdpDisconnectRemoteByUser, kNRdpExtendedLogoffByUser},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A server of the row's own: the first row's is the fixture's.
        TempFolder folder("rdpcontrol-xrdp-end");
        peers::XrdpPeer own;
        peers::XrdpPeer* server = &server_;
        if (index++ > 0) {
            ASSERT_TRUE(own.start(folder.path())) << own.error();
            server = &own;
        }
        Control control;
        NComPtr<IMsRdpClientAdvancedSettings2> advanced = control.as<IMsRdpClientAdvancedSettings2>();
        ASSERT_EQ(advanced->put_EnableAutoReconnect(kNVariantFalse), kNComOK);
        ASSERT_TRUE(connectAndShow(control, *server)) << control.trace() << server->log();
        ASSERT_TRUE(control.waitFor(NRdpEvent::kLoginComplete)) << control.trace();
        row.end(*server);
        ASSERT_TRUE(control.waitFor(NRdpEvent::kDisconnected, 60.0)) << control.trace();
        EXPECT_EQ(control.first(NRdpEvent::kDisconnected)->values[0], row.reason);
        int32_t extended = -1;
        EXPECT_EQ(control.client->get_ExtendedDisconnectReason(&extended), kNComOK);
        EXPECT_EQ(extended, row.extended);
        EXPECT_EQ(control.hosting->connectionState(), 0);
    }
}

// A new size for the running session goes over the display channel; xorgxrdp resizes the session and
// the picture follows.
TEST_F(XrdpSession, ResizesTheRunningSessionThroughTheDisplayChannel) {
    Control control;
    ASSERT_TRUE(connectAndShow(control)) << control.trace() << server_.log();
    NComPtr<IMsRdpClient9> client9 = control.as<IMsRdpClient9>();
    // Refused until the server has opened the display channel.
    ASSERT_TRUE(control.pumpUntil(
        [&] { return client9->UpdateSessionDisplaySettings(1024, 768, 0, 0, 0, 100, 100) == kNComOK; }, 60.0))
        << control.trace();
    ASSERT_TRUE(control.waitFor(NRdpEvent::kRemoteDesktopSizeChange, 60.0)) << control.trace();
    const NRdpEvent* change = control.first(NRdpEvent::kRemoteDesktopSizeChange);
    EXPECT_EQ(change->values[0], 1024);
    EXPECT_EQ(change->values[1], 768);
    auto frames = control.hosting->frameBuffer();
    EXPECT_EQ(frames->width(), 1024);
    EXPECT_EQ(frames->height(), 768);
    EXPECT_TRUE(control.pumpUntil([&] { return frames->pixel(1000, 750) == kSessionColour; }, 60.0))
        << std::hex << frames->pixel(1000, 750);
}

// A port that refuses the connection ends it with "could not be made" (0x204) and its own text, not
// with the text of a lost connection; the description says the same.
TEST(RdpRefusedPort, EndsWithTheConnectionNotMade) {
    peers::RefusingLoopbackPort refusing;
    Control control;
    control.setText(&IMsRdpClient::put_Server, "127.0.0.1");
    NComPtr<IMsRdpClientAdvancedSettings> advanced;
    ASSERT_EQ(control.client->get_ClientAdvancedSettings(advanced.put()), kNComOK);
    ASSERT_EQ(advanced->put_RDPPort(refusing.port()), kNComOK);
    ASSERT_EQ(control.client->Connect(), kNComOK);
    ASSERT_TRUE(control.waitFor(NRdpEvent::kDisconnected, 60.0)) << control.trace();
    EXPECT_FALSE(control.has(NRdpEvent::kConnected));
    EXPECT_TRUE(control.questions.empty());
    const NRdpEvent* ended = control.first(NRdpEvent::kDisconnected);
    EXPECT_EQ(ended->values[0], kNRdpDisconnectSocketConnectFailed) << control.trace();
    char16_t* text = nullptr;
    ASSERT_EQ(control.as<IMsRdpClient5>()->GetErrorDescription(uint32_t(ended->values[0]), 0, &text),
              kNComOK);
    ASSERT_TRUE(text);
    EXPECT_EQ(nrdpUTF8(text), "The connection to the computer could not be made.");
    ncomTaskMemFree(text);
}

// Through a local entry point (a tunnel's, whose port changes with every connection) the certificate
// is asked about, and kept, under the name and port of the computer behind it: the question names the
// computer, the entry point's address and port keep nothing, and the next connection goes ahead
// without asking. (The RDP client's cloud tests go through real tunnels of changing ports.)
TEST_F(XrdpSession, ACertificateMetThroughAnEntryPointIsKeptForTheComputerBehindIt) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Control control;
        control.answer = [](const NRdpCertificateQuestion&) { return true; };
        configure(control, server_);
        NComPtr<IMsRdpExtendedSettings> extended = control.as<IMsRdpExtendedSettings>();
        NRdpVariant name = NRdpVariant::ofString(u"cloud/office-pc");
        NRdpVariant port = NRdpVariant::ofUInt32(3389);
        ASSERT_EQ(extended->put_Property(u"CertificateHost", &name), kNComOK);
        ASSERT_EQ(extended->put_Property(u"CertificatePort", &port), kNComOK);
        ASSERT_EQ(control.client->Connect(), kNComOK);
        ASSERT_TRUE(control.waitFor(NRdpEvent::kConnected, 60.0)) << control.trace() << server_.log();
        if (round == 0) {
            ASSERT_EQ(control.questions.size(), 1u);
            EXPECT_EQ(control.questions[0].host, "cloud/office-pc");
            EXPECT_EQ(control.questions[0].port, 3389);
        } else {
            EXPECT_TRUE(control.questions.empty()) << "asked again through another entry port";
        }
        EXPECT_EQ(control.client->Disconnect(), kNComOK);
        ASSERT_TRUE(control.waitFor(NRdpEvent::kDisconnected)) << control.trace();
    }
    EXPECT_EQ(NRdpTrustStore().check("cloud/office-pc", 3389, server_.fingerprint()),
              NRdpTrustStore::Verdict::kTrusted);
    EXPECT_EQ(NRdpTrustStore().check("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()),
              NRdpTrustStore::Verdict::kUnknown);
    // Names the trusted certificates file could not hold are refused.
    Control control;
    NComPtr<IMsRdpExtendedSettings> extended = control.as<IMsRdpExtendedSettings>();
    for (const std::u16string& bad :
         {std::u16string(u"two words"), std::u16string(u"line\nbreak"), std::u16string(300, u'a')}) {
        NRdpVariant value = NRdpVariant::ofString(bad);
        EXPECT_EQ(extended->put_Property(u"CertificateHost", &value), kNComInvalidArgument);
    }
}

// With automatic reconnection, a connection lost to a server that comes back is made again: the
// reconnecting events, then the reconnected one, and the picture again.
TEST_F(XrdpSession, ReconnectsWhenTheServerComesBack) {
    Control control;
    ASSERT_TRUE(connectAndShow(control)) << control.trace() << server_.log();
    ASSERT_TRUE(control.waitFor(NRdpEvent::kLoginComplete)) << control.trace();
    server_.killServer();
    ASSERT_TRUE(control.waitFor(NRdpEvent::kAutoReconnecting, 60.0)) << control.trace();
    const NRdpEvent* attempt = control.first(NRdpEvent::kAutoReconnecting);
    EXPECT_EQ(attempt->values[0], kNRdpDisconnectSocketClosed);
    EXPECT_EQ(attempt->values[1], 1);
    ASSERT_TRUE(server_.startAgain()) << server_.error();
    ASSERT_TRUE(control.waitFor(NRdpEvent::kAutoReconnected, 120.0)) << control.trace() << server_.log();
    EXPECT_FALSE(control.has(NRdpEvent::kDisconnected)) << control.trace();
    EXPECT_EQ(control.hosting->connectionState(), 2);
    auto frames = control.hosting->frameBuffer();
    EXPECT_TRUE(control.pumpUntil([&] { return frames->pixel(400, 300) == kSessionColour; }, 60.0));
    EXPECT_EQ(control.client->Disconnect(), kNComOK);
    ASSERT_TRUE(control.waitFor(NRdpEvent::kDisconnected)) << control.trace();
    EXPECT_EQ(control.first(NRdpEvent::kDisconnected)->values[0], kNRdpDisconnectLocal);
}

}  // namespace
