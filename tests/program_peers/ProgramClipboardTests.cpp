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

TEST(ProgramClipboard, ATextCopiedLocallyReachesTheServerAndOneCopiedThereComesBack) {
    programpeers::DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb did not start (xvfb)";
    peers::TigerVNCServer server;
    ASSERT_TRUE(server.start(world.path("xvfb"), peers::TigerVNCOptions{})) << server.log();
    world.startProgram({QStringLiteral("vnc://127.0.0.1:%1").arg(server.port())});
    ASSERT_FALSE(world.waitForWindow("(VNC)").empty()) << world.logText();
    ASSERT_TRUE(world.waitForLog("-> kQDServerConnectionFramebufferFetched")) << world.logText();

    ASSERT_TRUE(programpeers::copyToClipboard(world.display(), "copied here \xC3\xA9"));
    EXPECT_TRUE(
        pumpUntil([&] { return programpeers::clipboardText(server.display()) == "copied here \xC3\xA9"; },
                  programpeers::kLongWait))
        << programpeers::clipboardText(server.display()) << "\n"
        << world.logText();

    ASSERT_TRUE(programpeers::copyToClipboard(server.display(), "copied there"));
    EXPECT_TRUE(pumpUntil([&] { return programpeers::clipboardText(world.display()) == "copied there"; },
                          programpeers::kLongWait))
        << programpeers::clipboardText(world.display()) << "\n"
        << world.logText();
    EXPECT_TRUE(world.programRunning());
}

}  // namespace
