// Whole RDP sessions of the session object and its viewer against xrdp on 127.0.0.1
// (tests/peers/RdpPeers.h): direct, and through an SSH tunnel of sshd on 127.0.0.1 whose local entry
// point the control connects to. The session's picture is read back from the X server's screen. A
// window of the autofit size gives its size to the running session over the display channel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QSize>

#include "foundation/containers/NData.h"

#include "RdpTestSupport.h"
#include "peers/RdpPeers.h"
#include "peers/SSHPeers.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpControlProperties.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"
#include "support/TestFiles.h"

using namespace rdptest;

namespace {

using XrdpSession = XrdpTest;

TEST_F(XrdpSession, ADirectSessionShowsTheRemoteDesktopInItsWindow) {
    ASSERT_TRUE(NRdpTrustStore().trust("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()));
    Session session(xrdpComputer().get());
    ASSERT_FALSE(session.connection->start().failed());
    EXPECT_FALSE(session.connection->entryEndpoint());
    ASSERT_TRUE(
        pumpUntil([&] { return session.heard->validated == 1 || !session.heard->errors.empty(); }, 60.0))
        << server_.log();
    ASSERT_TRUE(session.heard->errors.empty()) << session.heard->errors[0];
    MSRDPViewer* viewer = session.viewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->state(), kMSRDPViewerConnected);
    EXPECT_EQ(viewer->axWidget()->windowTitle(), QStringLiteral("Office (RDP)"));
    EXPECT_TRUE(pumpUntil([&] { return shownCentre(viewer) == kXrdpSessionColour; }, 60.0))
        << std::hex << shownCentre(viewer);

    // The server going away ends the session with an error, reported once.
    server_.killServer();
    ASSERT_TRUE(pumpUntil([&] { return !session.heard->errors.empty(); }, 60.0));
    EXPECT_LT(session.heard->errors[0], 0);
    EXPECT_TRUE(session.connection->isCancelled());
    EXPECT_TRUE(pumpUntil([&] { return !session.viewer(); }));
    EXPECT_EQ(session.heard->errors.size(), 1u);
}

TEST_F(XrdpSession, ASessionThroughAnSSHTunnelConnectsToItsLocalEntryPoint) {
    const std::string reason = peers::sshdUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    peers::SSHDPeer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.log();
    NRef<SSHServerSettings> tunnel = SSHServerSettings::itemWithKeychain(nullptr);
    tunnel->setSSHTunnelHost(NSTR("127.0.0.1"));
    tunnel->setSSHTunnelPort(NNumber::numberWithInt(sshd.port()).get());
    tunnel->setSSHTunnelUsername(NString::stringWithUTF8String(peers::kSSHTestUser).get());
    tunnel->setSSHTunnelAuthType(kRFBSSHAuthTypePasswordOrInteractive);
    tunnel->setSSHTunnelPassword(NString::stringWithUTF8String(peers::kSSHTestPassword).get());
    NRef<RDPSettings> settings = xrdpComputer();
    set(settings.get(), "ssh.tunnelUID", "tunnel-1");

    Session session(settings.get(), 0, nullptr, nullptr, tunnel.get());
    ASSERT_FALSE(session.connection->start().failed());
    ASSERT_TRUE(pumpUntil([&] { return session.viewer() || !session.heard->errors.empty(); }, 60.0))
        << sshd.log();
    ASSERT_TRUE(session.heard->errors.empty()) << session.heard->errors[0] << sshd.log();
    NRef<NHostEndpoint> entry = session.connection->entryEndpoint();
    ASSERT_TRUE(entry);
    EXPECT_EQ(text(entry->host().get()), "127.0.0.1");
    EXPECT_NE(entry->port(), server_.port());

    // The entry point is a server this program has not met: the control asks about its certificate.
    QAbstractButton* accept = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            QWidget* prompt = session.viewer() ? session.viewer()->axWidget()->certificatePrompt() : nullptr;
            accept = prompt ? prompt->findChild<QAbstractButton*>(QStringLiteral("accept")) : nullptr;
            return accept != nullptr || session.heard->validated > 0;
        },
        60.0));
    ASSERT_TRUE(accept);
    // Asked about the computer behind the SSH server, not about the entry point.
    const QString message = session.viewer()
                                ->axWidget()
                                ->certificatePrompt()
                                ->findChild<QLabel*>(QStringLiteral("message"))
                                ->text();
    EXPECT_TRUE(message.contains(QStringLiteral("ssh/tunnel-1/127.0.0.1:%1").arg(server_.port())))
        << message.toStdString();
    accept->click();
    EXPECT_EQ(session.heard->dialogs.front(), true);
    ASSERT_TRUE(
        pumpUntil([&] { return session.heard->validated == 1 || !session.heard->errors.empty(); }, 60.0))
        << server_.log();
    ASSERT_TRUE(session.heard->errors.empty()) << session.heard->errors[0];
    EXPECT_TRUE(pumpUntil([&] { return shownCentre(session.viewer()) == kXrdpSessionColour; }, 60.0))
        << std::hex << shownCentre(session.viewer());
}

// Settings the control cannot serve fail the start at once with a message of their own, and nothing
// is connected: a RemoteApp program (this control has no RemoteApp), a port that is not one (the
// control would keep its default, another server's).
TEST(RdpSessionStart, SettingsTheControlCannotServeFailWithTheirReason) {
    struct Row {
        const char* name;
        int64_t port;
        bool remoteApp;
        const char* says;
    } rows[] = {
        {"RemoteApp", 3389, true, "RemoteApp"},
        {"port 99999", 99999, false, "ports are 1 to 65535"},
        {"port 0", 0, false, "ports are 1 to 65535"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NRef<RDPSettings> settings = computer("127.0.0.1", row.port);
        set(settings.get(), "rdp.username", "alice");
        set(settings.get(), "rdp.password", "pw");
        if (row.remoteApp) {
            setBool(settings.get(), "rdp.remoteAppMode", true);
            set(settings.get(), "rdp.remoteAppProgram", "||notepad");
        }
        Session session(settings.get());
        ASSERT_FALSE(session.connection->start().failed());
        ASSERT_TRUE(pumpUntil([&] { return !session.heard->errors.empty(); }, 30.0));
        EXPECT_EQ(session.heard->errors, std::vector<int32_t>{-1});
        const std::string said = text(session.connection->failureDescription().get());
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_EQ(session.heard->validated, 0);
        EXPECT_FALSE(session.viewer());
    }
}

// Autofit: the session starts in full screen with the monitor's size; back in a window, a new window
// size goes to the running session over the display channel and xorgxrdp resizes it. The thumbnail
// shows the session's picture.
TEST_F(XrdpSession, AnAutofitWindowResizesTheRunningSession) {
    ASSERT_TRUE(NRdpTrustStore().trust("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()));
    NRef<RDPSettings> settings = xrdpComputer();
    set(settings.get(), "rdp.desktopSizeProfile", "rdp.desktopSizeProfileAutofit");
    set(settings.get(), "rdp.desktopScaleProfile", "rdp.desktopScaleProfile100");
    Session session(settings.get());
    ASSERT_FALSE(session.connection->start().failed());
    ASSERT_TRUE(
        pumpUntil([&] { return session.heard->validated == 1 || !session.heard->errors.empty(); }, 60.0))
        << server_.log();
    ASSERT_TRUE(session.heard->errors.empty()) << session.heard->errors[0];
    MSRDPViewer* viewer = session.viewer();
    ASSERT_TRUE(viewer->autofit());
    EXPECT_TRUE(viewer->isFullScreen());
    QSize remote;
    QObject::connect(viewer->axWidget(), &NRdpControlWidget::OnRemoteDesktopSizeChange,
                     [&](int width, int height) { remote = QSize(width, height); });
    ASSERT_TRUE(pumpUntil([&] { return viewer->isLoggedIn(); }, 60.0));

    // The connection bar's restore button, then the user makes the window smaller.
    QAbstractButton* restore = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        QWidget* bar = viewer->axWidget()->connectionBar();
        restore = bar ? bar->findChild<QAbstractButton*>(QStringLiteral("restore")) : nullptr;
        return restore != nullptr;
    }));
    restore->click();
    EXPECT_FALSE(viewer->isFullScreen());
    viewer->axWidget()->resize(1024, 768);
    // Until the server has opened the display channel the updates are refused; a run of attempts that
    // gave up is started again.
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (remote == QSize(1024, 768)) return true;
            if (!viewer->displayUpdatePending()) viewer->scheduleSessionDisplayUpdate();
            return false;
        },
        60.0))
        << remote.width() << "x" << remote.height();
    EXPECT_TRUE(pumpUntil([&] { return shownCentre(viewer) == kXrdpSessionColour; }, 60.0))
        << std::hex << shownCentre(viewer);

    viewer->takeThumbnail();
    NRef<NData> png = viewer->captureScreenshot(290, 290);
    ASSERT_TRUE(png);
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(
        QByteArray(reinterpret_cast<const char*>(png->bytes()), int(png->length())), "PNG"));
    EXPECT_EQ(thumbnail.size(), QSize(290, 217));
    EXPECT_EQ(thumbnail.pixel(145, 108) & 0xffffff, kXrdpSessionColour);
}

}  // namespace
