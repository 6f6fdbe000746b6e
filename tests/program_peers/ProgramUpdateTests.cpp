// Help > "Check for updates..." in the whole program against an update feed on 127.0.0.1: every check
// the user asks for ends in the updater's window, with an offered update and its release notes, with
// "up to date", or with the error when the feed cannot be fetched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ProgramPeerWorld.h"
#include "peers/UpdateFeedPeer.h"
#include "peers/WindowManagerPeer.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

// A feed of one item offering the given build (the program's own is 1).
std::string programUpdateFeed(const peers::UpdateFeedPeer& feed, int build, const char* version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Quendal</title><item><title>Version</title>"
           "<sparkle:releaseNotesLink>" +
           feed.url("/notes.html") + "</sparkle:releaseNotesLink><enclosure url=\"" +
           feed.url("/files/Setup.exe") + "\" length=\"4096\" sparkle:version=\"" + std::to_string(build) +
           "\" sparkle:shortVersionString=\"" + version +
           "\" type=\"application/octet-stream\"/></item></channel></rss>\n";
}

TEST(ProgramUpdateCheck, EveryCheckTheUserAsksForEndsInTheUpdatersWindow) {
    DisplayWorld world;
    peers::WindowManagerPeer manager;
    peers::UpdateFeedPeer feed;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    ASSERT_TRUE(manager.start(world.display(), world.path("."), programpeers::kLongWait)) << manager.log();
    ASSERT_TRUE(feed.start()) << feed.log();
    const std::string feedFile = feed.file("appcast/check.xml");
    world.startProgram({QString::fromStdString("--appcast=" + feed.url("/appcast/check.xml"))});
    const std::string main = world.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world.logText();

    struct Case {
        const char* name;
        std::string feed;  // empty: no feed file (404)
        std::string shown;
    };
    const Case cases[] = {
        {"newer", programUpdateFeed(feed, 200, "2.0.0"),
         "showing [A new version of Quendal is available: 2.0.0 (200)."},
        {"current", programUpdateFeed(feed, 1, "0.1.0"), "showing [Quendal is up to date]"},
        {"missing", "", "showing [Update failed]: [Error: 2000]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.feed.empty())
            ::unlink(feedFile.c_str());
        else
            ASSERT_TRUE(writeFile(feedFile, c.feed));
        const size_t before = world.logCount(c.shown);
        const size_t checks = world.logCount("checking for updates, silent: 0.");
        // Help is the menu bar's last menu; "Check for updates..." its fourth entry.
        ASSERT_TRUE(world.chooseMenuEntry(main, -1, 3));
        ASSERT_TRUE(world.waitForLog("checking for updates, silent: 0.", checks + 1)) << world.logText();
        ASSERT_TRUE(world.waitForLog(c.shown, before + 1)) << world.logText();
        const std::string window = world.waitForWindow("^Quendal Updater$");
        ASSERT_FALSE(window.empty()) << world.windowTree();
        if (c.feed.find("2.0.0") != std::string::npos) {
            EXPECT_TRUE(world.waitForLog("release notes: [What is new Faster.].")) << world.logText();
        }
        // Escape closes it ("Remind me later", "Close").
        EXPECT_TRUE(
            peers::runOnDisplay(world.display(), {"xdotool", "windowactivate", "--sync", window}).ok());
        EXPECT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "Escape"}).ok());
        EXPECT_TRUE(world.waitWaking([&] {
            return peers::runOnDisplay(world.display(),
                                       {"xdotool", "search", "--onlyvisible", "--name", "^Quendal Updater$"})
                .output.empty();
        })) << world.windowTree();
    }
}

}  // namespace
