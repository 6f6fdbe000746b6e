// The session clipboard of the real program under a private Xvfb against Xtigervnc: a text copied by
// another program on the local display reaches the server's clipboard, and one copied on the server
// reaches the local clipboard.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/VNCPeers.h"
#include "support/QtTestSupport.h"

namespace {

// Copies the text on the display's clipboard with xclip (which stays as the selection's owner).
bool programClipboardCopy(const std::string& display, const std::string& text) {
    return peers::runOnDisplay(
               display,
               {"sh", "-c", "printf '%s' \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1", text})
        .ok();
}

std::string programClipboardRead(const std::string& display) {
    peers::CommandResult read =
        peers::runOnDisplay(display, {"xclip", "-selection", "clipboard", "-o"}, 10.0);
    return read.ok() ? read.output : "";
}

TEST(ProgramClipboard, ATextCopiedLocallyReachesTheServerAndOneCopiedThereComesBack) {
    programpeers::DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb did not start (xvfb)";
    peers::TigerVNCServer server;
    ASSERT_TRUE(server.start(world.path("xvfb"), peers::TigerVNCOptions{})) << server.log();
    world.startProgram({QStringLiteral("vnc://127.0.0.1:%1").arg(server.port())});
    ASSERT_FALSE(world.waitForWindow("(VNC)").empty()) << world.logText();
    ASSERT_TRUE(world.waitForLog("-> kQDServerConnectionFramebufferFetched")) << world.logText();

    ASSERT_TRUE(programClipboardCopy(world.display(), "copied here \xC3\xA9"));
    EXPECT_TRUE(pumpUntil([&] { return programClipboardRead(server.display()) == "copied here \xC3\xA9"; },
                          programpeers::kLongWait))
        << programClipboardRead(server.display()) << "\n"
        << world.logText();

    ASSERT_TRUE(programClipboardCopy(server.display(), "copied there"));
    EXPECT_TRUE(pumpUntil([&] { return programClipboardRead(world.display()) == "copied there"; },
                          programpeers::kLongWait))
        << programClipboardRead(world.display()) << "\n"
        << world.logText();
    EXPECT_TRUE(world.programRunning());
}

}  // namespace
