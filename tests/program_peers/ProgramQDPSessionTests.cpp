// The program against the project's QDP test server (in this test process, TCP on 127.0.0.1) that
// offers two sessions: the program asks for the password of the stored computer, lists the
// sessions, and the one the user picks with the keyboard is the one that connects.
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestInputChannel.h"
#include "QDPTestVideoChannel.h"
#include "peers/XvfbDisplay.h"
#include "support/RunTool.h"

namespace {

using programpeers::DisplayWorld;

constexpr char kComputerUid[] = "Q2222222-0000-0000-0000-000000000001";

// A stored own-protocol computer "Office" at the server's port: TCP, no agent, system logon (no
// password is stored, so the program asks for the credentials).
bool storeComputer(DisplayWorld& world, int64_t port, std::string* output) {
    const std::string writer = R"PY(
import os, plistlib, sys
path = os.path.join(sys.argv[1], sys.argv[2] + ".qdserver")
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "wb") as f:
    f.write(plistlib.dumps({"serverUid": sys.argv[2], "connectionType": "connectionTypeQDP",
        "name": "Office", "address": "127.0.0.1", "qdp.port": int(sys.argv[3]),
        "qdp.protocol": "qdp.protocol.tcp", "agent.useAgentKind": "agent.useAgentNone",
        "qdp.authType": 6, "qdp.username": "alice", "qdp.enableSound": False}, fmt=plistlib.FMT_BINARY))
)PY";
    return runTool({"python3", "-c", writer, world.path("home/.config/Quendal/servers"), kComputerUid,
                    std::to_string(port)},
                   output) == 0;
}

TEST(QDPSessionListProgram, TheSessionPickedFromTheListConnects) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    QDPTestVideoChannel::Config video;
    video.stream = QDPTestVideoChannel::Stream::NVS;
    video.displays = {QDPTestVideoChannel::Display{1, {{0, 0}, {320, 240}}, {{0, 0}, {320, 240}}}};
    QDPTestVideoChannel channel(std::move(video));
    QDPTestControlServer::Config control;
    control.sessionCount = 2;
    QDPTestControlServer server(control, QDPTestServer::Transport::TCP);
    server.setVideoChannel(&channel);
    server.addChannel(std::make_shared<QDPTestInputChannel>());
    server.addChannel(std::make_shared<QDPTestClipboardChannel>());
    server.serve();
    std::string output;
    ASSERT_TRUE(storeComputer(world, server.server().endpoint()->port(), &output)) << output;

    world.startProgram({QStringLiteral("quendal://stored?byName=Office")});
    std::string requester = world.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world.logText();
    // The page proposes only a name typed earlier in this window: the user name first, then Tab.
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", requester}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "type", "--delay", "20", "alice"}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "Tab"}).ok());
    ASSERT_TRUE(world.typeInto(requester, "Wonderland-7"));
    std::string list = world.waitForWindow("Select session: ");
    ASSERT_FALSE(list.empty()) << world.logText();
    // The first session has the keyboard; Tab moves to the second, Space picks it.
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", list}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "Tab", "space"}).ok());
    EXPECT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    EXPECT_EQ(server.selectedSessions(), std::vector<std::string>{QDPTestControlServer::sessionID(1)});
    EXPECT_EQ(world.logText().find("Wonderland-7"), std::string::npos);  // never in the log
    world.stopProgram();
    server.stopServing();
}

}  // namespace
