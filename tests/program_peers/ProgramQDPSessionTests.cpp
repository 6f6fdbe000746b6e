// The program against the project's QDP test server (in this test process, TCP on 127.0.0.1) that
// offers two sessions: the program asks for the password of the stored computer, lists the
// sessions, and the one the user picks with the keyboard is the one that connects.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestInputChannel.h"
#include "QDPTestVideoChannel.h"
#include "peers/VNCPeers.h"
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

// The QDP test server of these tests on 127.0.0.1 (TCP): two sessions, one display of the given size
// served as NVS, with input and clipboard channels.
struct QDPProgramServer {
    static QDPTestVideoChannel::Config videoConfig(int64_t width, int64_t height) {
        QDPTestVideoChannel::Config video;
        video.stream = QDPTestVideoChannel::Stream::NVS;
        video.displays = {
            QDPTestVideoChannel::Display{1, {{0, 0}, {width, height}}, {{0, 0}, {width, height}}}};
        return video;
    }
    static QDPTestControlServer::Config controlConfig() {
        QDPTestControlServer::Config control;
        control.sessionCount = 2;
        return control;
    }
    QDPProgramServer(int64_t width, int64_t height)
        : channel(videoConfig(width, height)), server(controlConfig(), QDPTestServer::Transport::TCP) {
        server.setVideoChannel(&channel);
        server.addChannel(std::make_shared<QDPTestInputChannel>());
        server.addChannel(std::make_shared<QDPTestClipboardChannel>());
        server.serve();
    }
    QDPTestVideoChannel channel;
    QDPTestControlServer server;
};

// Opens the stored computer "Office" by its link, signs in as alice through the credentials page (the
// page proposes only a name typed earlier in this window: the user name first, then Tab) and presses
// `pickKeys` in the session list (the first session has the keyboard). Fatal failures end the test.
void openOfficeAndPickASession(DisplayWorld& world, const std::vector<std::string>& pickKeys) {
    world.startProgram({QStringLiteral("quendal://stored?byName=Office")});
    std::string requester = world.waitForWindow("Authentication: ");
    ASSERT_FALSE(requester.empty()) << world.logText();
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", requester}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "type", "--delay", "20", "alice"}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "Tab"}).ok());
    ASSERT_TRUE(world.typeInto(requester, "Wonderland-7"));
    std::string list = world.waitForWindow("Select session: ");
    ASSERT_FALSE(list.empty()) << world.logText();
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", list}).ok());
    std::vector<std::string> keys = {"xdotool", "key"};
    keys.insert(keys.end(), pickKeys.begin(), pickKeys.end());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), keys).ok());
}

constexpr int kQDPPictureBand = 48;  // the rows the pinned toolbar may cover

// Waits until the program's viewer window shows the channel's last picture pixel for pixel below the
// pinned toolbar's band: the screen's rows at the view's place (from the program's "placed" log line)
// against the served picture (ImageMagick's compare, absolute error 0). `error` and `shown` say what
// was seen last.
bool waitForServedPicture(DisplayWorld& world, QDPTestVideoChannel& channel, int64_t* error,
                          std::string* shown) {
    return pumpUntil(
        [&] {
            int32_t width = 0, height = 0;
            const std::vector<uint8_t> picture = channel.lastPicture(&width, &height);
            const programpeers::ToolbarPlaces places = programpeers::latestToolbarPlaces(world.logText());
            if (picture.empty() || !places.count("view")) return false;
            const programpeers::ToolbarPlace view = places.at("view");
            *shown = std::to_string(view.width) + "x" + std::to_string(view.height);
            if (view.width != width || view.height != height || height <= kQDPPictureBand) return false;
            // The served picture as a PPM file, the screen as xwd dumps it; both cut below the band.
            std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
            ppm.append(picture.begin(), picture.end());
            const std::string cut = std::to_string(width) + "x" + std::to_string(height - kQDPPictureBand);
            // The renderer draws the session's cursor over the picture at the remote pointer, which this
            // server leaves at the screen's centre: that box (an arrow at most 32 points from its hot
            // spot) is left out of both pictures.
            const int cursorX = width / 2, cursorY = height / 2 - kQDPPictureBand;
            const std::string cursorBox = "rectangle " + std::to_string(cursorX - 4) + "," +
                                          std::to_string(cursorY - 4) + " " + std::to_string(cursorX + 32) +
                                          "," + std::to_string(cursorY + 32);
            if (!writeFile(world.path("served.ppm"), ppm) ||
                !peers::runOnDisplay(world.display(),
                                     {"xwd", "-root", "-silent", "-out", world.path("screen.xwd")})
                     .ok() ||
                runTool({"convert", "xwd:" + world.path("screen.xwd"), "-crop",
                         cut + "+" + std::to_string(view.x) + "+" + std::to_string(view.y + kQDPPictureBand),
                         "+repage", "-fill", "black", "-draw", cursorBox, world.path("window.png")}) != 0 ||
                runTool({"convert", world.path("served.ppm"), "-crop",
                         cut + "+0+" + std::to_string(kQDPPictureBand), "+repage", "-fill", "black", "-draw",
                         cursorBox, world.path("served.png")}) != 0)
                return false;
            std::string metric;
            const int status = runTool(
                {"compare", "-metric", "AE", world.path("window.png"), world.path("served.png"), "null:"},
                &metric);
            *error = status == 0 || status == 1 ? std::atoll(metric.c_str()) : -1;
            return *error == 0;
        },
        programpeers::kLongWait);
}

TEST(QDPSessionListProgram, TheSessionPickedFromTheListConnects) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    QDPProgramServer served(320, 240);
    QDPTestControlServer& server = served.server;
    std::string output;
    ASSERT_TRUE(storeComputer(world, server.server().endpoint()->port(), &output)) << output;
    // Tab moves to the second session, Space picks it.
    openOfficeAndPickASession(world, {"Tab", "space"});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    EXPECT_EQ(server.selectedSessions(), std::vector<std::string>{QDPTestControlServer::sessionID(1)});
    EXPECT_EQ(world.logText().find("Wonderland-7"), std::string::npos);  // never in the log
    world.stopProgram();
    server.stopServing();
}

// The same start, and then the window shows the served picture pixel for pixel: below the pinned
// toolbar, the screen's rows at the view's place (from the program's "placed" log line) equal the
// server's last picture (ImageMagick's compare, absolute error 0).
TEST(QDPSessionListProgram, TheWindowShowsTheServedPictureAtOneToOne) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    // Large enough that the window is not held wider than the picture by its minimum size.
    QDPProgramServer served(640, 480);
    QDPTestVideoChannel& channel = served.channel;
    QDPTestControlServer& server = served.server;
    std::string output;
    ASSERT_TRUE(storeComputer(world, server.server().endpoint()->port(), &output)) << output;
    openOfficeAndPickASession(world, {"space"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();

    int64_t error = -1;
    std::string shown;
    const bool same = waitForServedPicture(world, channel, &error, &shown);
    EXPECT_TRUE(same) << error << " pixels differ from the served picture; the view is " << shown;
    world.stopProgram();
    server.stopServing();
}

// The number of windows shown on the display (a menu that pops up adds one).
size_t shownWindowCount(const DisplayWorld& world) {
    peers::CommandResult found =
        peers::runOnDisplay(world.display(), {"xdotool", "search", "--onlyvisible", "--name", ""});
    size_t lines = 0;
    for (char c : found.output) lines += c == '\n' ? 1 : 0;
    return lines;
}

// A session recorded as a user records it (the toolbar's "Other" menu, "Start recording...", a file
// chosen in the save dialog) and ended with the program; the recording given to the program on its
// command line plays back in a viewer window to the picture the server served last.
TEST(QDPRecordingProgram, ARecordingMadeFromTheToolbarPlaysFromTheCommandLineToTheSamePicture) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    // Wide enough that the toolbar shows the "Other" menu's button itself.
    QDPProgramServer served(1024, 640);
    std::string output;
    ASSERT_TRUE(storeComputer(world, served.server.server().endpoint()->port(), &output)) << output;
    openOfficeAndPickASession(world, {"space"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(world.waitForLog("fetched framebuffer.")) << world.logText();
    int64_t error = -1;
    std::string shown;
    ASSERT_TRUE(waitForServedPicture(world, served.channel, &error, &shown))
        << error << " pixels differ from the served picture; the view is " << shown;

    programpeers::ToolbarPlace other;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const programpeers::ToolbarPlaces places = programpeers::latestToolbarPlaces(world.logText());
            if (!places.count("otherSelector") || !places.at("otherSelector").live) return false;
            other = places.at("otherSelector");
            return true;
        },
        programpeers::kLongWait))
        << world.logText();
    const size_t windows = shownWindowCount(world);
    ASSERT_TRUE(peers::runOnDisplay(world.display(),
                                    {"xdotool", "mousemove", "--sync", std::to_string(other.centreX()),
                                     std::to_string(other.centreY())})
                    .ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "click", "1"}).ok());
    ASSERT_TRUE(pumpUntil([&] { return shownWindowCount(world) > windows; }, programpeers::kLongWait));
    const int32_t framesBefore = served.channel.framesSent();
    // The menu opens below the button; its first item is "Start recording...".
    ASSERT_TRUE(
        peers::runOnDisplay(world.display(), {"xdotool", "mousemove", "--sync", std::to_string(other.x + 40),
                                              std::to_string(other.y + other.height + 12)})
            .ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "click", "1"}).ok());
    const std::string dialog = world.waitForWindow("Save recording");
    ASSERT_FALSE(dialog.empty()) << world.logText();
    const std::string chosen = world.path("session");
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", dialog}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "ctrl+a"}).ok());
    ASSERT_TRUE(world.typeInto(dialog, chosen));
    ASSERT_TRUE(world.waitForLog("recording: cookedPath")) << world.logText();
    // The pointer back at the view's centre, where the compared pictures leave the cursor out.
    const programpeers::ToolbarPlace view = programpeers::latestToolbarPlaces(world.logText()).at("view");
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "mousemove", "--sync",
                                                      std::to_string(view.x + view.width / 2),
                                                      std::to_string(view.y + view.height / 2)})
                    .ok());
    // Starting the recording restarts the video: its frames go into the file.
    ASSERT_TRUE(
        pumpUntil([&] { return served.channel.framesSent() >= framesBefore + 3; }, programpeers::kLongWait));
    ASSERT_TRUE(waitForServedPicture(world, served.channel, &error, &shown)) << error;
    world.stopProgram();
    served.server.stopServing();
    ASSERT_FALSE(readFile(chosen + ".trec").empty()) << world.logText();

    world.startProgram({QString::fromStdString(chosen + ".trec")});
    ASSERT_TRUE(world.waitForLog("PLAY RECORDING")) << world.logText();
    EXPECT_TRUE(waitForServedPicture(world, served.channel, &error, &shown))
        << error << " pixels differ from the served picture; the view is " << shown << "\n"
        << world.logText();
    EXPECT_TRUE(world.programRunning());
    world.stopProgram();
}

}  // namespace
