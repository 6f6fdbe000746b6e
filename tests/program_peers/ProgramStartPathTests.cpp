// The program's start as a user sees it, on a private Xvfb: the network calls of the start (the cloud
// gateway's registration, the update feed's check, both on local servers) come only once the first
// window is on the screen, and a program idling with its window up has not loaded the web engine or
// the GL driver.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/GatewayPeer.h"
#include "peers/UpdateFeedPeer.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

bool programStartRequestFor(const std::vector<std::string>& requests, const std::string& name) {
    for (const std::string& request : requests)
        if (request.find(name) != std::string::npos) return true;
    return false;
}

// The position of `text` in the log, or npos.
size_t programStartLogAt(const std::string& log, const std::string& text) {
    return log.find(text);
}

TEST(ProgramStartPath, TheGatewayAndUpdateCallsComeAfterTheFirstWindowIsShown) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    peers::GatewayPeer gateway;
    ASSERT_TRUE(gateway.start("{}")) << gateway.log();
    peers::UpdateFeedPeer feed;
    ASSERT_TRUE(feed.start()) << feed.log();

    world.startProgram({QString::fromStdString("--appcast=" + feed.url("/appcast/uptodate.xml"))},
                       [&](QProcessEnvironment& variables) {
                           variables.insert(QStringLiteral("QUENDAL_GATEWAY_URL"),
                                            QString::fromStdString(gateway.url("/gs")));
                       });
    ASSERT_FALSE(world.waitForWindow("Quendal").empty()) << world.logText();
    // The registration reaches the gateway; the update feed is asked by the updater's first check,
    // which comes half a minute after the updater started.
    EXPECT_TRUE(pumpUntil([&] { return programStartRequestFor(gateway.requests(), "register"); },
                          programpeers::kLongWait))
        << gateway.log() << world.logText();
    EXPECT_TRUE(pumpUntil([&] { return !feed.requests().empty(); }, programpeers::kLongWait))
        << feed.log() << world.logText();

    const std::string log = world.logText();
    const size_t shown = programStartLogAt(log, "first window shown.");
    ASSERT_NE(shown, std::string::npos) << log;
    // Everything of the start's network work is logged after the window came up.
    for (const char* line : {"sending client register message", "initializing updater.",
                             "scheduling first check in", "checking for updates, silent: 1."}) {
        const size_t at = programStartLogAt(log, line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << log;
        EXPECT_GT(at, shown) << line << "\n" << log;
    }
    EXPECT_TRUE(world.programRunning());
}

// Nor FreeRDP (and the codec libraries it pulls in): the first RDP connection loads it. Nor the
// libraries of features an idle program does not use, each loaded by its feature's first use: the
// sound server's client (and the dozen libraries it pulls in), the Opus and H.264 codecs, DNS-SD and
// SSH.
TEST(ProgramStartPath, AnIdleProgramHasLoadedNeitherTheWebEngineNorTheGLDriver) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    world.startProgram({});
    ASSERT_FALSE(world.waitForWindow("Quendal").empty()) << world.logText();
    // The deferred work has run: the program is idle with its window up.
    ASSERT_TRUE(world.waitForLog("starting the gateway session and the scanners.")) << world.logText();
    ASSERT_TRUE(world.waitForLog("initializing updater.")) << world.logText();
    const std::string maps = readFile("/proc/" + std::to_string(world.programPid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_NE(maps.find("libQt5Widgets"), std::string::npos);  // the file is this program's map
    for (const char* library : {"libQt5WebEngineCore", "libQt5Quick", "libLLVM", "swrast_dri", "libGLX_mesa",
                                "libfreerdp", "libwinpr", "libavcodec", "libpulse", "libsndfile", "libopus",
                                "libopenh264", "libavahi-client", "libssh2"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    EXPECT_TRUE(world.programRunning());
}

}  // namespace
