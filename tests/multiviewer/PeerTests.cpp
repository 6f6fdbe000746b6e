// The multi-viewer against real servers at once: three Xtigervnc servers that ask for a VNC password
// (VncAuth, 127.0.0.1 only) and the project's QDP test server asking for a login. Every computer's
// request lands in the one queue; one answer for all reaches the three VNC computers, the QDP login is
// shown after them, and every item ends connected with a picture in its tile.
#include <memory>
#include <string>
#include <vector>

#include "MultiViewerTestSupport.h"
#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestInputChannel.h"
#include "QDPTestVideoChannel.h"
#include "peers/SSHPeers.h"
#include "peers/VNCPeers.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBConnection.h"
#include "settings/RFBSettings.h"
#include "support/Waiting.h"

namespace mvtest {
namespace {

constexpr char kPeerPassword[] = "multi-7x";
constexpr double kPeerWait = 90.0;
constexpr int kVNCServers = 3;

class MultiViewerPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(peers::writeVNCPasswordFile(folder.file("vncpasswd"), kPeerPassword));
        for (int i = 0; i < kVNCServers; ++i) {
            servers.push_back(std::make_unique<peers::TigerVNCServer>());
            peers::TigerVNCOptions options;
            options.securityTypes = "VncAuth";
            options.passwordFile = folder.file("vncpasswd");
            options.width = 320;
            options.height = 200;
            ASSERT_TRUE(servers.back()->start(folder.path(), options)) << servers.back()->log();
        }
        control.authTypes = {kQDPAuthSystemLogon};
        qdpServer = std::make_unique<QDPTestControlServer>(control, QDPTestServer::Transport::TCP);
        qdpServer->setVideoChannel(&video);
        qdpServer->addChannel(std::make_shared<QDPTestInputChannel>());
        qdpServer->addChannel(std::make_shared<QDPTestClipboardChannel>());
        qdpServer->serve();
        app = nnew<NAppSettingsGeneric>();
        app->setIntForKey(1, kQDMVSettingImageQuality);
    }
    void TearDown() override {
        std::vector<NRef<QDRemoteConnection>> sessions;
        for (uint64_t i = 0; controller && i < controller->connections()->count(); ++i)
            if (NRef<QDRemoteConnection> s = controller->connectionAtIndex(int32_t(i))->connection())
                sessions.push_back(s);
        controller = nullptr;  // drops every connection
        for (const NRef<QDRemoteConnection>& s : sessions) {
            if (RFBConnection* rfb = ncast<RFBConnection>(s.get())) {
                EXPECT_TRUE(waitUntil([&] { return rfb->isThreadFinished(); }, kPeerWait));
            }
            if (QDRemoteConnectionQDP* qdp = ncast<QDRemoteConnectionQDP>(s.get())) {
                EXPECT_TRUE(waitUntil([&] { return qdp->hasFinished(); }, kPeerWait));
            }
        }
    }
    NRef<RFBServerSettings> vncComputer(int i) {
        NRef<RFBServerSettings> s = computer(kQDConnectionTypeVNC, "vnc" + std::to_string(i));
        RFBSettings* vnc = ncast<RFBSettings>(s.get());
        vnc->setPort(servers[size_t(i)]->port());
        vnc->setSecurityType(kRFBSecurityVNCPassword);  // no password stored: the session asks
        return s;
    }
    NRef<RFBServerSettings> qdpComputer() {
        NRef<RFBServerSettings> s = computer(kQDConnectionTypeQDP, "tarn");
        QDPSettings* qdp = ncast<QDPSettings>(s.get());
        qdp->setPort(qdpServer->server().endpoint()->port());
        (void)qdp->setObjectForKey(kRFBAgentUseAgentNone, kRFBKeyAgentUseAgentKind);
        (void)qdp->setObjectForKey(kRFBQDPProtocolTCP, kQDPKeyProtocol);
        return s;
    }
    void start(const std::vector<NRef<RFBServerSettings>>& computers) {
        NRef<NMutableArray> list = NMutableArray::array();
        for (size_t i = 0; i < computers.size(); ++i) {
            list->addObject(computers[i].get());
            holders.push_back(nnew<RFBFrameBufferHolder>());
            window->renderers[int(i)] = NRef<MQDPRenderer>(holders.back().get());
        }
        QDMultiViewerController::Services services;
        services.host = host;
        services.appSettings = app;
        services.makeWindow = [this](QDMultiViewerController* c) {
            window->setController(c);
            return NRef<MQDMultiViewerWindow>(window.get());
        };
        controller = nnew<QDMultiViewerController>(list.get(), services);
        ASSERT_TRUE(controller->start());
    }
    bool allConnected(int count) {
        for (int i = 0; i < count; ++i)
            if (controller->itemAction(i) != kQDMVActionConnected) return false;
        return true;
    }
    std::string states() {
        std::string all;
        for (auto& [index, item] : window->items) all += std::to_string(index) + ": " + item.status + "; ";
        return all;
    }

    peers::TempDir folder;
    std::vector<std::unique_ptr<peers::TigerVNCServer>> servers;
    QDPTestVideoChannel video{QDPTestVideoChannel::Config()};
    QDPTestControlServer::Config control;
    std::unique_ptr<QDPTestControlServer> qdpServer;
    NRef<NAppSettingsGeneric> app;
    NRef<FakeWindow> window = nnew<FakeWindow>();
    NRef<FakeHost> host = nnew<FakeHost>();
    std::vector<NRef<RFBFrameBufferHolder>> holders;
    NRef<QDMultiViewerController> controller;
};

TEST_F(MultiViewerPeers, OneAnswerLogsIntoEveryVNCServerAndTheQDPLoginFollows) {
    start({vncComputer(0), qdpComputer(), vncComputer(1), vncComputer(2)});
    // Four requests wait in one queue, one of them shown.
    ASSERT_TRUE(pumpUntil([&] { return controller->pendingRequests()->count() == 4; }, kPeerWait))
        << states();
    EXPECT_TRUE(window->queueButtons);
    EXPECT_EQ(window->shown.size(), 1u);
    // Skip until a VNC request is shown (the order of arrival is the servers').
    while (window->lastShown()->intForKey(kQDMVRequestType) != kQDMVRequestSecurityType)
        controller->sheetSkip();
    EXPECT_EQ(window->recipientNames(window->lastShown()->arrayForKey(kQDMVRequestRecipients).get()).size(),
              3u);
    NRef<NMutableDictionary> answer = NMutableDictionary::dictionary();
    answer->setObjectForKey(num(kRFBSecurityVNCPassword).get(), kQDMVAnswerSelectedSecurityType);
    answer->setObjectForKey(ns(kPeerPassword).get(), kQDMVAnswerPassword);
    answer->setBoolForKey(true, kQDMVAnswerUseTheseCredentials);
    controller->securityDataReady(answer.get());
    // The QDP login is shown next, by itself.
    ASSERT_EQ(controller->pendingRequests()->count(), 1u);
    EXPECT_EQ(window->lastShown()->intForKey(kQDMVRequestType), kQDMVRequestQDPAuthType);
    EXPECT_EQ(window->shownIndex(), 1);
    EXPECT_FALSE(window->queueButtons);
    NRef<NMutableDictionary> login = NMutableDictionary::dictionary();
    login->setObjectForKey(num(kQDPAuthSystemLogon).get(), kQDMVAnswerQDPSelectedAuthType);
    login->setObjectForKey(ns(control.user).get(), kQDMVAnswerQDPUsername);
    login->setObjectForKey(ns(control.password).get(), kQDMVAnswerQDPPassword);
    login->setBoolForKey(true, kQDMVAnswerUseTheseCredentials);
    controller->qdpAuthDataReady(login.get());
    EXPECT_EQ(controller->pendingRequests()->count(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return allConnected(4); }, kPeerWait)) << states();
    // Each tile got its picture.
    for (int i : {0, 2, 3}) {
        NRef<RFBFramebuffer> fb = holders[size_t(i)]->shownFrameBuffer();
        ASSERT_TRUE(fb) << i;
        EXPECT_EQ(fb->physicalSize().width, 320) << i;
    }
    // Observe sessions: the QDP server was told so.
    EXPECT_EQ(controller->connectionAtIndex(1)->connection()->options(), 0x804008u);
}

TEST_F(MultiViewerPeers, CancelAllFinishesEveryWaitingComputerAndADoubleClickAsksAgain) {
    start({vncComputer(0), vncComputer(1)});
    ASSERT_TRUE(pumpUntil([&] { return controller->pendingRequests()->count() == 2; }, kPeerWait))
        << states();
    NRef<QDRemoteConnection> first = controller->connectionAtIndex(0)->connection();
    controller->sheetCancelAll();
    EXPECT_EQ(window->items[0].status, "Canceled");
    EXPECT_EQ(window->items[1].status, "Canceled");
    RFBConnection* rfb = ncast<RFBConnection>(first.get());
    EXPECT_TRUE(waitUntil([&] { return rfb->isThreadFinished(); }, kPeerWait));
    controller->itemDoubleClicked(0);
    ASSERT_TRUE(pumpUntil([&] { return controller->pendingRequests()->count() == 1; }, kPeerWait))
        << states();
    EXPECT_EQ(window->shownIndex(), 0);
}

TEST_F(MultiViewerPeers, AWrongPasswordForAllAsksEveryComputerAgainOnANewConnection) {
    start({vncComputer(0), vncComputer(1)});
    ASSERT_TRUE(pumpUntil([&] { return controller->pendingRequests()->count() == 2; }, kPeerWait))
        << states();
    std::vector<NRef<QDMultiViewerConnection>> first = {controller->connectionAtIndex(0),
                                                        controller->connectionAtIndex(1)};
    NRef<NMutableDictionary> answer = NMutableDictionary::dictionary();
    answer->setObjectForKey(num(kRFBSecurityVNCPassword).get(), kQDMVAnswerSelectedSecurityType);
    answer->setObjectForKey(ns("wrong-pw").get(), kQDMVAnswerPassword);
    answer->setBoolForKey(true, kQDMVAnswerUseTheseCredentials);
    controller->securityDataReady(answer.get());
    // Each refusal starts a new connection for the item, which asks again; nothing ends in an error.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return controller->pendingRequests()->count() == 2 &&
                   controller->connectionAtIndex(0) != first[0] &&
                   controller->connectionAtIndex(1) != first[1];
        },
        kPeerWait))
        << states();
    EXPECT_TRUE(first[0]->isCanceled());
    EXPECT_FALSE(window->items[0].error);
    EXPECT_FALSE(window->items[1].error);
    answer->setObjectForKey(ns(kPeerPassword).get(), kQDMVAnswerPassword);
    controller->securityDataReady(answer.get());
    ASSERT_TRUE(pumpUntil([&] { return allConnected(2); }, kPeerWait)) << states();
}

// A QDP server with two sessions asks which one to observe: the choice is shown after the login and
// reaches the server.
class MultiViewerQDPSessions : public MultiViewerPeers {
protected:
    void SetUp() override {
        control.sessionCount = 2;
        MultiViewerPeers::SetUp();
    }
};

TEST_F(MultiViewerQDPSessions, TheChosenSessionReachesTheServer) {
    start({qdpComputer()});
    ASSERT_TRUE(pumpUntil([&] { return window->shown.size() == 1; }, kPeerWait)) << states();
    NRef<NMutableDictionary> login = NMutableDictionary::dictionary();
    login->setObjectForKey(num(kQDPAuthSystemLogon).get(), kQDMVAnswerQDPSelectedAuthType);
    login->setObjectForKey(ns(control.user).get(), kQDMVAnswerQDPUsername);
    login->setObjectForKey(ns(control.password).get(), kQDMVAnswerQDPPassword);
    controller->qdpAuthDataReady(login.get());
    ASSERT_TRUE(pumpUntil([&] { return window->shown.size() == 2; }, kPeerWait)) << states();
    NRef<NDictionary> request = window->lastShown();
    EXPECT_EQ(request->intForKey(kQDMVRequestType), kQDMVRequestQDPSessionSelect);
    EXPECT_EQ(window->items[0].status, "Waiting for session selection");
    NRef<NArray> sessions = request->arrayForKey(kQDMVRequestSessions);
    ASSERT_EQ(sessions->count(), 2u);
    NRef<NString> second =
        ncast<NDictionary>(sessions->objectAtIndexNoRetain(1))->stringForKey(NSTR("sessionID"));
    controller->qdpSessionSelected(
        NDictionary::dictionaryWithObjectForKey(second.get(), kQDMVAnswerSelectedSessionID).get());
    ASSERT_TRUE(pumpUntil([&] { return allConnected(1); }, kPeerWait)) << states();
    EXPECT_EQ(qdpServer->selectedSessions(), (std::vector<std::string>{text(second.get())}));
}

TEST_F(MultiViewerPeers, OneSSHPasswordOpensTheTunnelsOfEveryWaitingComputer) {
    std::string reason = peers::sshdUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    peers::SSHDPeer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.log();
    std::vector<NRef<RFBServerSettings>> computers;
    for (int i = 0; i < 2; ++i) {
        NRef<RFBServerSettings> s = vncComputer(i);
        ncast<RFBSettings>(s.get())->setVNCPassword(ns(kPeerPassword).get());
        (void)s->setObjectForKey(NNumber::numberWithBool(true).get(), kRFBKeySSHUseTunnel);
        (void)s->setObjectForKey(ns("127.0.0.1").get(), kRFBKeySSHTunnelHost);
        (void)s->setObjectForKey(NNumber::numberWithInt(sshd.port()).get(), kRFBKeySSHTunnelPort);
        (void)s->setObjectForKey(ns(peers::kSSHTestUser).get(), kRFBKeySSHTunnelUsername);
        (void)s->setObjectForKey(kRFBSSHAuthTypePasswordOrInteractive, kRFBKeySSHTunnelAuthType);
        computers.push_back(s);  // no SSH password stored: the tunnel asks
    }
    start(computers);
    ASSERT_TRUE(pumpUntil([&] { return controller->pendingRequests()->count() == 2; }, kPeerWait))
        << states() << sshd.log();
    EXPECT_EQ(window->lastShown()->intForKey(kQDMVRequestType), kQDMVRequestSSHPassword);
    NRef<NMutableDictionary> answer = NMutableDictionary::dictionary();
    answer->setObjectForKey(ns(peers::kSSHTestPassword).get(), kQDMVAnswerSSHPassword);
    answer->setBoolForKey(true, kQDMVAnswerUseTheseCredentials);
    controller->sshPasswordReady(answer.get());
    EXPECT_EQ(window->items[0].status, "Proceeding with SSH password...");
    EXPECT_EQ(window->items[1].status, "Proceeding with SSH password...");
    ASSERT_TRUE(pumpUntil([&] { return allConnected(2); }, kPeerWait)) << states() << sshd.log();
}

}  // namespace
}  // namespace mvtest
