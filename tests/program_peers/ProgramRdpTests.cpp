// The program opening an RDP session from a link against xrdp on 127.0.0.1 (tests/peers/RdpPeers.h):
// the viewer window shows the remote desktop (compared with a screenshot taken inside the session),
// and keys typed with xdotool on the program's display reach an xev on the session's display.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/RdpPeers.h"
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
