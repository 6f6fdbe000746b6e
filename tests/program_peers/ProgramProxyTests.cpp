// A proxy set in the real program's settings window carries its next VNC session at once. Two network
// namespaces of the test's own, joined by a veth pair (tests/netpath/VethLab.h): the program runs in
// the "client" one, which has no route to the computers' network; tinyproxy (with Basic
// authentication), Xtigervnc and a stand-in for the maker's web host (the proxy check's target) run in
// the "peer" one, so the only way from the program to the computer is through the proxy. The program
// shows its windows on the test's Xvfb, through the display's socket file. Driven by the keyboard
// (xdotool): Edit > Preferences..., the Network page's proxy "Configure", a custom HTTPS proxy typed in
// and checked with Return, OK in the editor and in the window; then a link opens a VNC session and
// tinyproxy's log shows the CONNECT to the computer. Skipped where namespaces cannot be made (not root,
// or a container that refuses them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "net/QDProxyChecker.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"
#include "peers/ProxyPeers.h"
#include "peers/XvfbDisplay.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::kLongWait;

// Ports in the peer namespace, where nothing else listens.
constexpr int kProxyPort = 8888;
constexpr int kComputerPort = 5900;

class ProgramProxy : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        lab_ = netpath::VethLab::create(2, &reason);
        if (!lab_) GTEST_SKIP() << "cannot make network namespaces here, so no proxy end to end: " << reason;
        computer_ = netpath::VethLab::hostAddress(1);
        const std::string webHost = netpath::VethLab::hostAddress(2);
        // The client namespace loses its route to the hosts: the peer's own address (the proxy's) is
        // all it reaches.
        const std::string hosts = std::string(netpath::VethLab::kHostNetwork) + "/" +
                                  std::to_string(netpath::VethLab::kHostPrefixLength);
        ASSERT_TRUE(peers::runCommand({"ip", "-n", lab_->clientName(), "route", "del", hosts}).ok());
        // The proxy check's target by its name, as the proxy resolves it in the peer namespace.
        ASSERT_TRUE(lab_->addPeerHostName(webHost, kQDProxyCheckerHost));

        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(computerServer_.start(
            lab_->peerXServerCommand({"Xtigervnc", "-geometry", "640x480", "-depth", "24", "-nolisten", "tcp",
                                      "-noreset", "-interface", computer_, "-rfbport",
                                      std::to_string(kComputerPort), "-SecurityTypes", "None", "-desktop",
                                      "proxied"}),
            world_.path("xvfb"), "computer"))
            << computerServer_.log();
        ASSERT_EQ(mkdir(world_.path("webhost").c_str(), 0755), 0);
        ASSERT_TRUE(peers::writeFile(world_.path("webhost/index.html"), "the maker's web host\n"));
        ASSERT_TRUE(webHost_.start(
            lab_->peerCommand({"/usr/bin/python3", "-m", "http.server", std::to_string(kQDProxyCheckerPort),
                               "--bind", webHost, "--directory", world_.path("webhost")}),
            world_.path("webhost.log")));
        ASSERT_TRUE(peers::startTinyproxyAt(proxy_, world_.path("."), true, netpath::VethLab::kPeerAddress,
                                            kProxyPort, netpath::VethLab::kClientAddress,
                                            lab_->peerCommand({})));
        const auto peerReady = [&](const std::string& address, int port, peers::PeerProcess& process) {
            return peers::pollUntil(
                peers::pollDeadlineAfter(kLongWait), [&] { return lab_->peerConnects(address, port); },
                [&] { return process.running(); });
        };
        ASSERT_TRUE(peerReady(computer_, kComputerPort, computerServer_.process())) << computerServer_.log();
        ASSERT_TRUE(peerReady(webHost, kQDProxyCheckerPort, webHost_)) << webHost_.log();
        ASSERT_TRUE(peerReady(netpath::VethLab::kPeerAddress, kProxyPort, proxy_)) << proxy_.log();
        // The proxy is reachable from the client, the computer is not.
        ASSERT_TRUE(lab_->clientConnects(netpath::VethLab::kPeerAddress, kProxyPort));
        ASSERT_FALSE(lab_->clientConnects(computer_, kComputerPort));
        world_.setLauncher(lab_->clientCommand({}));
    }

    std::string proxyLog() const { return readFile(peers::tinyproxyLogPath(world_.path("."), true)); }

    // Presses keys in the window that has the keyboard focus.
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> command = {"xdotool", "key", "--delay", "100"};
        command.insert(command.end(), names.begin(), names.end());
        peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
        ASSERT_TRUE(result.ok()) << result.errors;
    }
    void type(const std::string& text) {
        peers::CommandResult result =
            peers::runOnDisplay(world_.display(), {"xdotool", "type", "--delay", "20", text});
        ASSERT_TRUE(result.ok()) << result.errors;
    }
    void focus(const std::string& window) {
        peers::CommandResult result =
            peers::runOnDisplay(world_.display(), {"xdotool", "windowfocus", "--sync", window});
        ASSERT_TRUE(result.ok()) << result.errors;
    }

    std::unique_ptr<netpath::VethLab> lab_;  // goes last: the processes in it end first
    std::string computer_;
    peers::XServerProcess computerServer_;
    peers::PeerProcess webHost_;
    peers::PeerProcess proxy_;
    DisplayWorld world_;
};

TEST_F(ProgramProxy, AProxySetAndCheckedInTheSettingsWindowCarriesTheNextVNCSession) {
    world_.startProgram({});
    const std::string main = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world_.windowTree() << world_.logText();

    // Edit > Preferences... from the menu bar.
    focus(main);
    keys({"alt"});
    keys({"Right", "Down", "Up", "Return"});
    const std::string settings = world_.waitForWindow("^Quendal preferences$");
    ASSERT_FALSE(settings.empty()) << world_.logText();

    // Wide enough for every tab, so the tab bar shows no scroll buttons. The focus starts on "About":
    // OK, Cancel, the tab bar, its last page (Network), and that page's first control: the proxy's
    // "Configure".
    ASSERT_TRUE(
        peers::runOnDisplay(world_.display(), {"xdotool", "windowmove", "--sync", settings, "0", "0"}).ok());
    ASSERT_TRUE(
        peers::runOnDisplay(world_.display(), {"xdotool", "windowsize", "--sync", settings, "1150", "600"})
            .ok());
    focus(settings);
    keys({"Tab", "Tab", "Tab"});
    keys(std::vector<std::string>(12, "Right"));
    keys({"Tab", "space"});
    ASSERT_TRUE(world_.waitForLog("action: edit proxy.")) << world_.logText();
    const std::string editor = world_.waitForWindow("^Proxy settings$");
    ASSERT_FALSE(editor.empty()) << world_.logText();

    // "Custom HTTPS Proxy" (the third choice), then address, port, user name and password; Return in a
    // field checks the proxy.
    focus(editor);
    keys({"Down", "Down"});
    ASSERT_TRUE(world_.waitForLog("action: proxy type [3].")) << world_.logText();
    keys({"Tab"});
    type(netpath::VethLab::kPeerAddress);
    keys({"Tab"});
    type(std::to_string(kProxyPort));
    keys({"Tab"});
    type(peers::kTinyproxyUser);
    keys({"Tab"});
    type(peers::kTinyproxyPassword);
    keys({"Return"});
    ASSERT_TRUE(world_.waitForLog("action: proxy check.")) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("proxy check result [")) << world_.logText();
    EXPECT_EQ(world_.logCount("proxy check result [0]."), 1u) << world_.logText() << proxyLog();
    EXPECT_NE(proxyLog().find(std::string("CONNECT ") + kQDProxyCheckerHost + ":" +
                              std::to_string(kQDProxyCheckerPort)),
              std::string::npos)
        << proxyLog();

    // The check disabled the fields, and the focus went on to OK; OK applies the proxy. Back in the
    // window the focus is on "Configure" again: back over the tab bar and Cancel to OK.
    keys({"space"});
    ASSERT_TRUE(world_.waitForLog("action: proxy apply.")) << world_.logText();
    // The modal editor has gone before the window is given keys.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return peers::runOnDisplay(world_.display(),
                                       {"xdotool", "search", "--onlyvisible", "--name", "^Proxy settings$"})
                .output.empty();
        },
        kLongWait));
    focus(settings);
    keys({"shift+Tab", "shift+Tab", "shift+Tab", "space"});
    ASSERT_TRUE(world_.waitForLog("action: ok.")) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("action: app settings finished.")) << world_.logText();

    // The next session goes through the proxy at once, no restart.
    ASSERT_TRUE(world_.runSecondStart(
        {QStringLiteral("vnc://%1:%2").arg(QString::fromStdString(computer_)).arg(kComputerPort)}));
    EXPECT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText() << proxyLog();
    EXPECT_NE(proxyLog().find("CONNECT " + computer_ + ":" + std::to_string(kComputerPort)),
              std::string::npos)
        << proxyLog();
}

}  // namespace
