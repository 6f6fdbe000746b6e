// The server connection with the program's real VNC session against Xtigervnc (VncAuth, 127.0.0.1
// only), directly and through Debian's sshd as an SSH tunnel: the connection reaches its running
// state, the renderer holder's frame buffer equals a screenshot of the server's display, keys and a
// shortcut relayed through the connection reach an X client there, and a drop at any point leaves no
// session thread and no late event.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestInputChannel.h"
#include "QDPTestVideoChannel.h"
#include "ServerConnectionTestDelegate.h"
#include "app/QDQApplication.h"
#include "app/QDServerConnection.h"
#include "connection/QDConnectorSSHImpl.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "keyboard/QDKeyMapper.h"
#include "keyboard/QDShortcutMapping.h"
#include "peers/SSHPeers.h"
#include "peers/VNCPeers.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBConnection.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

constexpr char kPassword[] = "secret12";
constexpr double kLongWait = 60.0;

NRef<NString> ns(const std::string& s) {
    return NString::stringWithUTF8String(s.c_str());
}

class ServerConnectionPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(peers::writeVNCPasswordFile(folder.file("vncpasswd"), kPassword));
        peers::TigerVNCOptions options;
        options.securityTypes = "VncAuth";
        options.passwordFile = folder.file("vncpasswd");
        ASSERT_TRUE(tiger.start(folder.path(), options)) << tiger.log();
        ASSERT_TRUE(peers::drawTestPattern(tiger.display(), folder.path()));
        app = nnew<NAppSettingsGeneric>();
        mapper = nnew<QDKeyMapper>(app.get());
    }
    void TearDown() override {
        if (connection) connection->drop();
        waitForSessionEnd();
        connection = nullptr;
        // The sessions leave objects for the factory to release later; other tests expect none.
        (void)qdWaitForFactoryIdle(0.05);
    }
    NRef<RFBSettings> settings(bool withPassword = true) {
        NRef<RFBSettings> s = nnew<RFBSettings>();
        s->setAddress(ns("127.0.0.1").get());
        s->setPort(tiger.port());
        s->setSecurityType(kRFBSecurityVNCPassword);
        if (withPassword) s->setVNCPassword(ns(kPassword).get());
        s->setPreferredBpp(NNumber::numberWithInt(32).get());
        return s;
    }
    void make(RFBServerSettings* s) {
        connection = nnew<QDServerConnection>();
        connection->initWithDelegates(delegate.get(), delegate.get(), s);
        QDServerConnection::Environment environment;
        environment.appSettings = app;
        environment.keyMapper = mapper;
        environment.makeRenderer = [this] {
            holder = nnew<RFBFrameBufferHolder>();
            return NRef<MQDPRenderer>(holder.get());
        };
        connection->setEnvironment(environment);
    }
    RFBConnection* rfb() { return ncast<RFBConnection>(connection->session().get()); }
    // After a drop: the session's thread ends, and nothing reaches the delegate afterwards.
    void waitForSessionEnd() {
        if (!dropped) return;
        EXPECT_TRUE(waitUntil([&] { return dropped->isThreadFinished(); }, kLongWait));
        size_t seen = delegate->events.size();
        pumpFor(0.2);
        EXPECT_EQ(delegate->events.size(), seen);
        dropped = nullptr;
    }
    void dropNow() {
        dropped = NRef<RFBConnection>(rfb());
        connection->drop();
        EXPECT_FALSE(connection->remoteConnection());
        waitForSessionEnd();
    }
    std::string compareWithDisplay() {
        peers::Screenshot shot;
        if (!peers::grabDisplay(tiger.display(), folder.path(), &shot)) return "no screenshot";
        NRef<RFBFramebuffer> fb = holder ? holder->shownFrameBuffer() : nullptr;
        if (!fb) return "no frame buffer shown";
        NLockGuard pixelGuard(fb->lock());
        NIntSize size = fb->physicalSize();
        return peers::differenceFromScreenshot(fb->pixelData(), fb->bytesPerRow(), int(size.width),
                                               int(size.height), shot);
    }
    bool waitConnected() {
        return pumpUntil(
                   [&] {
                       return connection->state() == kQDServerConnectionFramebufferFetched ||
                              connection->state() == kQDServerConnectionFailed;
                   },
                   kLongWait) &&
               connection->state() == kQDServerConnectionFramebufferFetched;
    }

    peers::TempDir folder;
    peers::TigerVNCServer tiger;
    NRef<NAppSettingsGeneric> app;
    NRef<QDKeyMapper> mapper;
    NRef<RecordingDelegate> delegate = nnew<RecordingDelegate>();
    NRef<QDServerConnection> connection;
    NRef<RFBFrameBufferHolder> holder;
    NRef<RFBConnection> dropped;
};

TEST_F(ServerConnectionPeerTest, DirectVncAuthReachesTheScreenAndTheHolderShowsIt) {
    make(settings().get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(rfb());
    ASSERT_TRUE(waitConnected()) << tiger.log();
    EXPECT_EQ(delegate->milestones(), (std::vector<std::string>{"init", "fetched 0"}));
    EXPECT_TRUE(connection->wasConnected());
    EXPECT_EQ(std::string(connection->keyboardProfile()->UTF8String()), "other");
    EXPECT_TRUE(pumpUntil([&] { return compareWithDisplay().empty(); }, kLongWait)) << compareWithDisplay();
    dropNow();
}

TEST_F(ServerConnectionPeerTest, KeysAndAShortcutReachAnXClient) {
    peers::PeerProcess xev;
    ASSERT_TRUE(
        xev.start({"env", "DISPLAY=" + tiger.display(), "stdbuf", "-oL", "xev", "-geometry", "300x200+0+0"},
                  folder.file("xev.log")));
    ASSERT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "search", "--name", "Event Tester"}).ok();
    }));
    // ctrl+'w' is sent for cmd+'w' in the profile of plain VNC servers.
    NRef<NMutableArray> shortcuts = NMutableArray::array();
    shortcuts->addObject(nnew<QDShortcutMapping>(0x08, 0x77, 0x04, 0x77, true).get());
    mapper->setShortcutsForProfile(kQDKeyProfileOther, shortcuts.get(), false);
    make(settings().get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(waitConnected()) << tiger.log();
    connection->setFocused(true);
    connection->sendPointerEvent(0, 150, 100, false);  // into xev's window, which then takes the keys
    ASSERT_TRUE(waitUntil([&] {
        return peers::runOnDisplay(tiger.display(), {"xdotool", "getmouselocation"})
                   .output.find("x:150 y:100") != std::string::npos;
    }));
    connection->sendXKeysym('q', 0, QDKeysymAction::press());
    connection->sendXKeysym('q', 0, QDKeysymAction::release());
    EXPECT_TRUE(waitUntil([&] {
        std::string log = xev.log();
        return log.find("keysym 0x71, q") != std::string::npos &&
               log.find("KeyRelease event") != std::string::npos;
    })) << xev.log();
    // The shortcut: cmd held locally, ctrl+w on the remote side, cmd restored afterwards.
    connection->changeKeyModifierState(NSTR("modifier_cmd"), true);
    EXPECT_TRUE(connection->sendKeyWithModifiers(0x77));
    connection->changeKeyModifierState(NSTR("modifier_cmd"), false);
    EXPECT_TRUE(waitUntil([&] {
        std::string log = xev.log();
        return log.find("Control_L") != std::string::npos && log.find("keysym 0x77, w") != std::string::npos;
    })) << xev.log();
    // Observe mode lets nothing through.
    connection->setObserveMode(true);
    connection->sendXKeysym('z', 0, QDKeysymAction::press());
    connection->sendXKeysym('z', 0, QDKeysymAction::release());
    connection->setObserveMode(false);
    connection->sendXKeysym('x', 0, QDKeysymAction::press());
    connection->sendXKeysym('x', 0, QDKeysymAction::release());
    EXPECT_TRUE(waitUntil([&] { return xev.log().find("keysym 0x78, x") != std::string::npos; }))
        << xev.log();
    EXPECT_EQ(xev.log().find("keysym 0x7a, z"), std::string::npos);
    (void)xev.stop();
    dropNow();
}

TEST_F(ServerConnectionPeerTest, DropDuringConnectAndWhenConnectedLeavesNoThreadOrLateEvent) {
    // Right after establish: the session thread is still connecting.
    make(settings().get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(rfb());
    dropNow();
    EXPECT_FALSE(delegate->hasPrefix("fetched "));
    // When connected.
    delegate = nnew<RecordingDelegate>();
    make(settings().get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(waitConnected());
    dropNow();
    EXPECT_EQ(connection->state(), kQDServerConnectionFramebufferFetched);
    // A reconnect with the same object starts again from a new session.
    connection->establish(nullptr, false, false, false);
    EXPECT_EQ(connection->state(), kQDServerConnectionEstablishing);
    ASSERT_TRUE(waitConnected());
    dropNow();
}

TEST_F(ServerConnectionPeerTest, TheCredentialRequestWaitsForTheAnswerAndADropEndsIt) {
    // Without a stored password the session asks; a drop while it waits ends its thread.
    make(settings(false).get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(pumpUntil([&] { return delegate->hasPrefix("security "); }, kLongWait)) << tiger.log();
    EXPECT_EQ(connection->state(), kQDServerConnectionRequestingSecurityType);
    EXPECT_TRUE(connection->settings()->objectForKey(NSTR("supportedSecurityTypes")));
    dropNow();
    EXPECT_FALSE(delegate->has("init"));
    // The same request answered (as the Dispatcher does) goes on to the screen.
    delegate = nnew<RecordingDelegate>();
    make(settings(false).get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(pumpUntil([&] { return delegate->hasPrefix("security "); }, kLongWait));
    rfb()->setCredentials(kRFBSecurityVNCPassword, nullptr, ns(kPassword).get(), false);
    ASSERT_TRUE(waitConnected()) << tiger.log();
    dropNow();
}

TEST_F(ServerConnectionPeerTest, ThroughAnSSHTunnel) {
    std::string reason = peers::sshdUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    peers::SSHDPeer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.log();
    NRef<RFBSettings> s = settings();
    (void)s->setObjectForKey(NNumber::numberWithBool(true).get(), kRFBKeySSHUseTunnel);
    (void)s->setObjectForKey(ns("127.0.0.1").get(), kRFBKeySSHTunnelHost);
    (void)s->setObjectForKey(NNumber::numberWithInt(sshd.port()).get(), kRFBKeySSHTunnelPort);
    (void)s->setObjectForKey(ns(peers::kSSHTestUser).get(), kRFBKeySSHTunnelUsername);
    (void)s->setObjectForKey(kRFBSSHAuthTypePasswordOrInteractive, kRFBKeySSHTunnelAuthType);
    (void)s->setObjectForKey(ns(peers::kSSHTestPassword).get(), kRFBKeySSHTunnelPassword);
    make(s.get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(connection->sshServerSettings());
    ASSERT_TRUE(waitConnected()) << sshd.log();
    EXPECT_TRUE(pumpUntil([&] { return compareWithDisplay().empty(); }, kLongWait)) << compareWithDisplay();
    dropNow();
}

// The own protocol over TCP against the project's test server: the connection reaches its running
// state and the holder shows exactly the picture the server sent (NVS is lossless).
TEST(ServerConnectionQDPTest, TCPReachesTheScreenWithTheServedPicture) {
    QDPTestVideoChannel video{QDPTestVideoChannel::Config()};
    QDPTestControlServer::Config control;
    QDPTestControlServer server(control, QDPTestServer::Transport::TCP);
    server.setVideoChannel(&video);
    server.addChannel(std::make_shared<QDPTestInputChannel>());
    server.addChannel(std::make_shared<QDPTestClipboardChannel>());
    server.serve();

    NRef<RFBServerSettings> computer = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeQDP, NSTR("Office"), NSTR("127.0.0.1"), nullptr);
    QDPSettings* qdp = ncast<QDPSettings>(computer.get());
    ASSERT_TRUE(qdp);
    qdp->setPort(server.server().endpoint()->port());
    (void)qdp->setObjectForKey(kRFBAgentUseAgentNone, kRFBKeyAgentUseAgentKind);
    (void)qdp->setObjectForKey(kRFBQDPProtocolTCP, kQDPKeyProtocol);
    (void)qdp->setBoolForKey(false, kQDPKeyEnableSound);
    (void)qdp->setObjectForKey(NNumber::numberWithInt(kQDPAuthSystemLogon).get(), kQDPKeyAuthType);
    (void)qdp->setObjectForKey(NSTR("alice"), kQDPKeyUsername);
    (void)qdp->setObjectForKey(ns(control.password).get(), kQDPKeyPassword);

    NRef<RecordingDelegate> delegate = nnew<RecordingDelegate>();
    delegate->onQDPAuth = [&](QDServerConnection* c) {
        NRef<QDPClientAuthCredentials> answer = nnew<QDPClientAuthCredentials>(kQDPAuthSystemLogon);
        answer->setUsernameAndPassword(NSTR("alice"), ns(control.password).get());
        ncast<MQDRemoteConnectionQDP>(c->remoteConnection().get())->setCredentials(answer.get());
    };
    NRef<NAppSettingsGeneric> app = nnew<NAppSettingsGeneric>();
    NRef<RFBFrameBufferHolder> holder;
    NRef<QDServerConnection> connection = nnew<QDServerConnection>();
    connection->initWithDelegates(delegate.get(), delegate.get(), computer.get());
    QDServerConnection::Environment environment;
    environment.appSettings = app;
    environment.keyMapper = nnew<QDKeyMapper>(app.get());
    environment.makeRenderer = [&] {
        holder = nnew<RFBFrameBufferHolder>();
        return NRef<MQDPRenderer>(holder.get());
    };
    connection->setEnvironment(environment);
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(ncast<QDRemoteConnectionQDP>(connection->remoteConnection().get()));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return connection->state() == kQDServerConnectionFramebufferFetched ||
                   connection->state() == kQDServerConnectionFailed;
        },
        kLongWait));
    ASSERT_EQ(connection->state(), kQDServerConnectionFramebufferFetched);
    // The test server reports a macOS computer.
    EXPECT_EQ(std::string(connection->keyboardProfile()->UTF8String()), "macTARN");
    // The session holds its transport after the first frame until the viewer, once registered on it,
    // lets it go on; no viewer here, so the test does that part.
    connection->session()->continueWithInit();
    auto difference = [&]() -> std::string {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> source = video.lastPicture(&width, &height);
        NRef<RFBFramebuffer> fb = holder ? holder->shownFrameBuffer() : nullptr;
        if (!fb || source.empty()) return "no picture";
        NLockGuard guard(fb->lock());
        if (fb->size().width != width || fb->size().height != height) return "size differs";
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* got = fb->pixelData() + y * fb->bytesPerRow() + x * 4;
                const uint8_t* want = &source[(size_t(y) * width + x) * 3];
                if (got[0] != want[2] || got[1] != want[1] || got[2] != want[0])
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        return "";
    };
    EXPECT_TRUE(pumpUntil([&] { return video.framesSent() >= 3 && difference().empty(); }, kLongWait))
        << difference();

    // Recorded into a chosen file without the extension: ".trec" is added; frames go in.
    TempFolder recordings("qdp recording");
    const size_t startsBefore = video.startVideos().size();
    ASSERT_TRUE(connection->recordingPanelDidEnd(ns(recordings.file("session")).get()));
    EXPECT_GT(connection->recordingStartTime(), 0);
    // The recording restarts the session's video; a frame sent after that start is in the file once
    // the client has acknowledged it (it records a frame as it arrives, and acknowledges it once drawn;
    // frames that arrive while the pipeline is full are recorded but dropped unacknowledged).
    EXPECT_TRUE(pumpUntil(
        [&] {
            std::vector<QDPTestVideoChannel::StartVideo> starts = video.startVideos();
            return starts.size() > startsBefore && video.acks().size() > starts.back().acksBefore;
        },
        kLongWait))
        << "video starts " << video.startVideos().size() << ", acknowledged frames " << video.acks().size();
    connection->stopRecording();

    NRef<QDRemoteConnectionQDP> session(ncast<QDRemoteConnectionQDP>(connection->remoteConnection().get()));
    connection->drop();
    EXPECT_TRUE(waitUntil([&] { return session->hasFinished(); }, kLongWait));
    size_t seen = delegate->events.size();
    pumpFor(0.2);
    EXPECT_EQ(delegate->events.size(), seen);
    server.stopServing();
    connection = nullptr;
    session = nullptr;

    // The recording plays back in a session of its own; with no viewer to show it, its end is reported
    // as an empty recording.
    struct stat recorded {};
    ASSERT_EQ(stat(recordings.file("session.trec").c_str(), &recorded), 0);
    EXPECT_GT(recorded.st_size, 0);
    NRef<RFBServerSettings> player = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeQDP, NSTR("session.trec"), nullptr, nullptr);
    NRef<RecordingDelegate> playerDelegate = nnew<RecordingDelegate>();
    NRef<QDServerConnection> playback = nnew<QDServerConnection>();
    playback->initWithDelegates(playerDelegate.get(), playerDelegate.get(), player.get());
    playback->setEnvironment(environment);
    holder = nullptr;
    playback->playRecording(ns(recordings.file("session.trec")).get());
    EXPECT_TRUE(playback->isPlayingRecording());
    EXPECT_NE(playback->state(), kQDServerConnectionFailed);
    // The played session holds after its first frame until a viewer lets it go on, as a live one does.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return playback->state() == kQDServerConnectionFramebufferFetched ||
                   playback->state() == kQDServerConnectionFailed;
        },
        kLongWait));
    ASSERT_EQ(playback->state(), kQDServerConnectionFramebufferFetched);
    // Speeds reach the open file's session; it plays on to the end of the file.
    playback->decreasePlaybackSpeed();
    playback->decreasePlaybackSpeed();
    EXPECT_STREQ(playback->playbackSpeedName()->UTF8String(), "1/4x");
    playback->continueWithInit();
    ASSERT_TRUE(pumpUntil([&] { return playerDelegate->has("fail -10144"); }, kLongWait));
    // Pause and resume move between the running and paused states; in any other state they do nothing.
    const int32_t before = playback->state();
    playback->pause();
    EXPECT_EQ(playback->state(),
              before == kQDServerConnectionFramebufferFetched ? kQDServerConnectionPaused : before);
    playback->resume();
    EXPECT_EQ(playback->state(), before);
    NRef<QDRemoteConnectionQDP> played(ncast<QDRemoteConnectionQDP>(playback->remoteConnection().get()));
    playback->drop();
    if (played) {
        EXPECT_TRUE(waitUntil([&] { return played->hasFinished(); }, kLongWait));
    }
    playback = nullptr;
    (void)qdWaitForFactoryIdle(0.05);

    // A file that is not there fails the playback with the open's status.
    NRef<RecordingDelegate> missingDelegate = nnew<RecordingDelegate>();
    NRef<QDServerConnection> missing = nnew<QDServerConnection>();
    missing->initWithDelegates(missingDelegate.get(), missingDelegate.get(), player.get());
    missing->setEnvironment(environment);
    missing->playRecording(ns(recordings.file("absent.trec")).get());
    EXPECT_EQ(missing->state(), kQDServerConnectionFailed);
    missing->drop();
    missing = nullptr;
    (void)qdWaitForFactoryIdle(0.05);
}

}  // namespace
