// The program opening an RDP session from a link against xrdp on 127.0.0.1 (tests/peers/RdpPeers.h):
// the viewer window shows the remote desktop (compared with a screenshot taken inside the session),
// and keys typed with xdotool on the program's display reach an xev on the session's display.
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <sstream>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/RdpPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

std::string cut(int x, int y, int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

// A rectangle of the program's screen against one of the session's screen: ImageMagick's count of
// differing pixels (-1 when a tool failed).
int64_t rdpPictureError(DisplayWorld& world, const std::string& session, const std::string& localCut,
                        const std::string& remoteCut) {
    const std::string local = world.path("local.xwd"), remote = world.path("remote.xwd");
    if (!peers::runOnDisplay(world.display(), {"xwd", "-root", "-silent", "-out", local}).ok() ||
        !peers::runOnDisplay(session, {"xwd", "-root", "-silent", "-out", remote}).ok())
        return -1;
    if (runTool({"convert", "xwd:" + local, "-crop", localCut, "+repage", world.path("local.png")}) != 0 ||
        runTool({"convert", "xwd:" + remote, "-crop", remoteCut, "+repage", world.path("remote.png")}) != 0)
        return -1;
    std::string output;
    const int status = runTool(
        {"compare", "-metric", "AE", world.path("local.png"), world.path("remote.png"), "null:"}, &output);
    if (status != 0 && status != 1) return -1;
    return std::atoll(output.c_str());
}

}  // namespace

TEST(ProgramRdp, ALinkOpensTheRemoteDesktopAndTypedKeysReachTheSession) {
    const std::string reason = peers::XrdpPeer::unavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    for (const char* tool : {"xdotool", "xev", "xwd", "convert", "compare"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is missing";
    TempFolder serverFolder("program-rdp");
    peers::XrdpPeer server;
    ASSERT_TRUE(server.start(serverFolder.path(), "#3080c0")) << server.error();

    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay());
    // The server's certificate is trusted already: the control's question about it is its own.
    ASSERT_TRUE(writeFile(world.path("home/.config/Quendal/rdp-trusted-certificates"),
                          "quendal-rdp-trusted-certificates 1\n127.0.0.1 " + std::to_string(server.port()) +
                              " sha256 " + server.fingerprint() + "\n"));
    world.startProgram(
        {QStringLiteral("rdp://%1:%2@127.0.0.1:%3")
             .arg(QString::fromLatin1(peers::kRdpTestUser), QString::fromLatin1(peers::kRdpTestPassword))
             .arg(server.port())});
    ASSERT_TRUE(world.waitForLog("MSRDP viewer window created.")) << world.logText() << server.log();
    const std::string window = world.waitForWindow("\\(RDP\\)$");
    ASSERT_FALSE(window.empty()) << world.logText();
    const std::string session = server.waitForSessionDisplay();
    ASSERT_FALSE(session.empty()) << server.log();

    // The middle of the viewer window shows the middle of the session's screen.
    programpeers::WindowGeometry place;
    ASSERT_TRUE(programpeers::windowGeometry(world.display(), window, &place));
    int64_t error = -1;
    EXPECT_TRUE(pumpUntil(
        [&] {
            error = rdpPictureError(
                world, session,
                cut(place.x + place.width / 2 - 50, place.y + place.height / 2 - 50, 100, 100),
                cut(590, 350, 100, 100));
            return error == 0;
        },
        programpeers::kLongWait))
        << "pixels differing: " << error << " in " << place.x << "," << place.y << " " << place.width << "x"
        << place.height << "\n"
        << [&] {
               std::string local, remote;
               runTool({"convert", world.path("local.png"), "-format", "%c", "histogram:info:-"}, &local);
               runTool({"convert", world.path("remote.png"), "-format", "%c", "histogram:info:-"}, &remote);
               return local + "\n" + remote;
           }();

    peers::PeerProcess watcher;
    const std::string log = world.path("xev.log");
    ASSERT_TRUE(
        watcher.start({"stdbuf", "-oL", "xev", "-root", "-event", "keyboard", "-display", session}, log));
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowactivate", "--sync", window}).ok() ||
                peers::runOnDisplay(world.display(), {"xdotool", "windowfocus", "--sync", window}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "mousemove", "--sync", "300", "400"}).ok());
    // Typed again until the watcher, which starts on its own time, has seen it.
    EXPECT_TRUE(pumpUntil(
        [&] {
            (void)peers::runOnDisplay(world.display(), {"xdotool", "key", "q"});
            pumpFor(0.2);
            return readFile(log).find("keysym 0x71, q)") != std::string::npos;
        },
        programpeers::kLongWait))
        << readFile(log);
    watcher.stop();
    world.stopProgram();
}

namespace {

// A user's world with openbox on its display and xrdp on 127.0.0.1.
class ProgramRdpWorld : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = peers::XrdpPeer::unavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        for (const char* tool : {"xdotool", "openbox"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is missing";
        ASSERT_TRUE(server_.start(serverFolder_.path(), "#3080c0")) << server_.error();
        ASSERT_TRUE(world_.startDisplay());
        ASSERT_TRUE(manager_.start(world_.display(), world_.path("xvfb"))) << manager_.log();
    }
    QString link(int port) const {
        return QStringLiteral("rdp://%1:%2@127.0.0.1:%3")
            .arg(QString::fromLatin1(peers::kRdpTestUser), QString::fromLatin1(peers::kRdpTestPassword))
            .arg(port);
    }
    std::string trustFile() const { return world_.path("home/.config/Quendal/rdp-trusted-certificates"); }
    bool trustOnly(const std::string& fingerprint) {
        return writeFile(trustFile(), "quendal-rdp-trusted-certificates 1\n127.0.0.1 " +
                                          std::to_string(server_.port()) + " sha256 " + fingerprint + "\n");
    }
    // The program's settings: verbose logs, and automatic reconnection as asked.
    bool writeAppSettings(bool autoReconnect) {
        return writeFile(
            world_.path("home/.config/Quendal/appsettings.plist"),
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>verboseLogs</key><true/><key>enableAutoreconnect</key>") +
                (autoReconnect ? "<true/>" : "<false/>") + "</dict></plist>\n");
    }
    // The viewers destroyed so far: their "dtor." lines.
    size_t viewerEnds() const {
        std::stringstream lines(world_.logText());
        std::string line;
        size_t found = 0;
        while (std::getline(lines, line))
            found += line.find("MSRDPViewer") != std::string::npos && line.find("dtor.") != std::string::npos;
        return found;
    }
    // The window manager's active window, as xdotool names it.
    std::string activeWindow() const {
        peers::CommandResult active = peers::runOnDisplay(world_.display(), {"xdotool", "getactivewindow"});
        return active.ok() ? active.output.substr(0, active.output.find('\n')) : std::string();
    }

    TempFolder serverFolder_{"program-rdp"};
    peers::XrdpPeer server_;
    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
};

// The certificate question comes up raised with the keyboard; Enter and Escape, for a certificate met
// the first time and for one that changed, refuse it: nothing is trusted, and the connection ends
// instead of waiting.
TEST_F(ProgramRdpWorld, EnterAndEscapeOnTheCertificateQuestionNeverTrust) {
    const std::string other = [] {
        std::string text;
        for (int i = 0; i < 32; ++i) text += std::string(i ? ":" : "") + "0f";
        return text;
    }();
    struct Row {
        const char* name;
        bool changed;
        const char* key;
    } rows[] = {{"new, Enter", false, "Return"}, {"changed, Escape", true, "Escape"}};
    size_t asked = 0;  // the rows' program runs share one log
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++asked;
        if (row.changed) {
            ASSERT_TRUE(trustOnly(other));
        } else {
            std::remove(trustFile().c_str());
        }
        world_.startProgram({link(server_.port())});
        const std::string question = world_.waitForWindow("Server certificate");
        ASSERT_FALSE(question.empty()) << world_.windowTree() << world_.logText();
        ASSERT_TRUE(world_.waitWaking([&] { return activeWindow() == question; })) << world_.windowTree();
        ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "key", row.key}).ok());
        EXPECT_TRUE(world_.waitForLog("certificate refused by the user.", asked)) << world_.logText();
        EXPECT_TRUE(world_.waitForLog("viewer disconnected: reason", asked)) << world_.logText();
        EXPECT_EQ(world_.logCount("certificate accepted by the user."), 0u);
        EXPECT_EQ(readFile(trustFile()).find(server_.fingerprint()), std::string::npos);
        if (row.changed) {
            EXPECT_NE(readFile(trustFile()).find(other), std::string::npos);
        }
        world_.stopProgram();
    }
}

// What a user meets when things go wrong, in one run of the program: a ".rdp" file naming a port that
// is not one is refused with an alert and connects nothing; a port that refuses the connection says
// that the connection could not be made; a session that fails after it was up leaves the window list
// and its viewer goes.
TEST_F(ProgramRdpWorld, ABadFileARefusedPortAndAFailedSessionEachSayWhatHappened) {
    ASSERT_TRUE(writeAppSettings(false));
    const std::string file = world_.path("port-99999.rdp");
    ASSERT_TRUE(writeFile(file, "full address:s:127.0.0.1:99999\nusername:s:rdtest\n"));
    world_.startProgram({QString::fromStdString(file)});
    // The program's alerts are answered by its environment here, and logged with their texts.
    EXPECT_TRUE(
        world_.waitForLog("alert [The file cannot be opened]: [The file \u201cport-99999.rdp\u201d names a "
                          "port that does not exist (ports are 1 to 65535). Nothing was connected.]"))
        << world_.logText();
    EXPECT_EQ(world_.logCount("file not imported [-2101]."), 1u) << world_.logText();

    peers::RefusingLoopbackPort refusing;
    ASSERT_TRUE(world_.runSecondStart({link(refusing.port())}));
    EXPECT_TRUE(world_.waitForLog("error description: The connection to the computer could not be made."))
        << world_.logText();
    EXPECT_EQ(world_.logCount("MSRDP connecting to 127.0.0.1:99999"), 0u);

    ASSERT_TRUE(trustOnly(server_.fingerprint()));
    ASSERT_TRUE(world_.runSecondStart({link(server_.port())}));
    ASSERT_TRUE(world_.waitForLog("MSRDP viewer window created.")) << world_.logText() << server_.log();
    server_.killServer();
    EXPECT_TRUE(world_.waitForLog("MSRDP viewer window closed.")) << world_.logText();
    EXPECT_TRUE(world_.waitWaking([&] { return viewerEnds() == 1; })) << world_.logText();
    world_.stopProgram();
}

// "Restore" on the connection bar of a full-screen session brings the window back fitted inside the
// screen with the frame the window manager puts around it again.
TEST_F(ProgramRdpWorld, RestoredFromFullScreenTheWindowFitsTheScreenWithItsFrame) {
    ASSERT_TRUE(trustOnly(server_.fingerprint()));
    world_.startProgram({link(server_.port())});
    ASSERT_TRUE(world_.waitForLog("successfully logged on RD host.")) << world_.logText() << server_.log();
    const std::string window = world_.waitForWindow("\\(RDP\\)$");
    ASSERT_FALSE(window.empty()) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("connection bar shown, restore at ")) << world_.logText();
    programpeers::WindowGeometry place;
    ASSERT_TRUE(world_.waitWaking([&] {
        return programpeers::windowGeometry(world_.display(), window, &place) && place.x == 0 &&
               place.y == 0 && place.width == 1280 && place.height == 800;
    })) << "not full screen: "
        << place.x << "," << place.y << " " << place.width << "x" << place.height;
    // Pressed where the bar last said its button is (the bar is placed again while the window takes
    // the screen), again while the press has not arrived.
    ASSERT_TRUE(world_.waitWaking([&] {
        if (world_.logCount("fullscreen leaving requested.") > 0) return true;
        const std::string log = world_.logText();
        const size_t at = log.rfind("connection bar shown, restore at ") + 33;
        const std::string x = log.substr(at, log.find(',', at) - at);
        const std::string y = log.substr(log.find(',', at) + 1, log.find(' ', at) - log.find(',', at) - 1);
        (void)peers::runOnDisplay(world_.display(), {"xdotool", "mousemove", "--sync", x, y, "click", "1"});
        pumpFor(0.5);
        return world_.logCount("fullscreen leaving requested.") > 0;
    })) << world_.logText();
    // The window (xwininfo leaves the frame out) with openbox's frame around it (_NET_FRAME_EXTENTS:
    // left, right, top, bottom) within the screen.
    int left = 0, right = 0, top = 0, bottom = 0;
    auto frameExtents = [&] {
        peers::CommandResult extents =
            peers::runOnDisplay(world_.display(), {"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
        const size_t equals = extents.output.find('=');
        return equals != std::string::npos &&
               std::sscanf(extents.output.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top,
                           &bottom) == 4 &&
               top > 0;
    };
    EXPECT_TRUE(world_.waitWaking([&] {
        return frameExtents() && programpeers::windowGeometry(world_.display(), window, &place) &&
               place.x - left >= 0 && place.y - top >= 0 && place.x + place.width + right <= 1280 &&
               place.y + place.height + bottom <= 800;
    })) << place.x
        << "," << place.y << " " << place.width << "x" << place.height << " in a frame of " << left << ","
        << right << "," << top << "," << bottom;
    world_.stopProgram();
}

// A lost session that the program reconnects says so over its picture until it is back.
TEST_F(ProgramRdpWorld, AReconnectIsShownUntilTheSessionIsBack) {
    ASSERT_TRUE(writeAppSettings(true));
    ASSERT_TRUE(trustOnly(server_.fingerprint()));
    world_.startProgram({link(server_.port())});
    ASSERT_TRUE(world_.waitForLog("successfully logged on RD host.")) << world_.logText() << server_.log();
    server_.killServer();
    EXPECT_TRUE(world_.waitForLog("reconnecting, attempt 1 of 20 shown.")) << world_.logText();
    ASSERT_TRUE(server_.startAgain()) << server_.error();
    EXPECT_TRUE(world_.waitForLog("auto reconnected.")) << world_.logText();
    world_.stopProgram();
}

}  // namespace
