// A VNC session of the real program used as a person uses it, on a private Xvfb with openbox and
// Xtigervnc on 127.0.0.1: the toolbar's gear menu closed with Escape opens again on the next click
// (and the Escape stays local); with clipboard auto sync off neither clipboard moves until "Send
// clipboard" or "Get clipboard" of the gear menu; the "Clipboard received" notice leaves the screen
// after its time; and "Keyboard focus on mouse hover" makes the viewer the active window when the
// pointer comes over it, so that typed keys reach the remote computer.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::ToolbarPlace;

// A remote screen wide enough for every toolbar control, the gear among them.
constexpr int kViewerUseWidth = 1000;
constexpr int kViewerUseHeight = 560;
// The remote desktop's colour, and the notifier's background over it (#1e2328 at 85 %).
constexpr const char* kViewerUseDesktop = "#336699";
constexpr uint32_t kViewerUseNotifier = 0x212D38;

class ViewerUse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(openbox_.start(world_.display(), world_.path("xvfb"))) << openbox_.log();
        peers::TigerVNCOptions options;
        options.width = width_;
        options.height = height_;
        ASSERT_TRUE(server_.start(world_.path("xvfb"), options)) << server_.log();
        ASSERT_TRUE(peers::runOnDisplay(server_.display(), {"xsetroot", "-solid", kViewerUseDesktop}).ok());
    }

    // The application settings of the start, besides the verbose logs.
    void settings(const std::string& keys) {
        ASSERT_TRUE(writeFile(world_.path("home/.config/Quendal/appsettings.plist"),
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>verboseLogs</key><true/>" +
                                  keys + "</dict></plist>\n"));
    }
    // Starts the program with a link to the server and waits for its viewer and its toolbar.
    void startViewer() {
        world_.startProgram({QStringLiteral("vnc://127.0.0.1:%1").arg(server_.port())});
        viewer_ = world_.waitForWindow("(VNC)");
        ASSERT_FALSE(viewer_.empty()) << world_.logText();
        ASSERT_TRUE(world_.waitForLog("-> kQDServerConnectionFramebufferFetched")) << world_.logText();
        ToolbarPlace close;
        ASSERT_TRUE(programpeers::waitForLiveControl(world_, viewer_, "__close__", &close))
            << world_.logText();
    }
    // Clicks the gear and waits for its menu to open (the `opened`th time).
    void openGear(size_t opened) {
        ToolbarPlace gear;
        ASSERT_TRUE(programpeers::waitForLiveControl(world_, viewer_, "otherSelector", &gear))
            << world_.logText();
        ASSERT_TRUE(programpeers::clickAt(world_.display(), gear.centreX(), gear.centreY()));
        ASSERT_TRUE(world_.waitForLog("menu [otherSelector] opened.", opened)) << world_.logText();
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> command{"xdotool", "key", "--delay", "100"};
        command.insert(command.end(), names.begin(), names.end());
        ASSERT_TRUE(peers::runOnDisplay(world_.display(), command).ok());
    }
    // The gear menu's entry `index` (from 1, by the keyboard, which passes over disabled entries).
    void chooseFromGear(size_t opened, int index) {
        openGear(opened);
        if (HasFatalFailure()) return;
        std::vector<std::string> names(size_t(index), "Down");
        names.push_back("Return");
        keys(names);
    }
    // How many pixels of the view's top-left corner, where the clipboard notices show, have the
    // notifier's colour.
    int64_t noticePixels() {
        programpeers::WindowGeometry view;
        peers::Screenshot shot;
        if (!programpeers::windowGeometry(world_.display(), viewer_, &view) ||
            !peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot))
            return -1;
        int64_t count = 0;
        for (int y = view.y; y < std::min(view.y + 120, shot.height); ++y)
            for (int x = view.x; x < std::min(view.x + 200, shot.width); ++x) {
                const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
                const uint32_t want = kViewerUseNotifier;
                count += std::abs(int(p[0]) - int(want >> 16)) <= 12 &&
                         std::abs(int(p[1]) - int((want >> 8) & 0xFF)) <= 12 &&
                         std::abs(int(p[2]) - int(want & 0xFF)) <= 12;
            }
        return count;
    }

    int width_ = kViewerUseWidth, height_ = kViewerUseHeight;
    DisplayWorld world_;
    peers::WindowManagerPeer openbox_;
    peers::TigerVNCServer server_;
    std::string viewer_;
};

// The gear's menu closed with Escape: the Escape closes the menu (it does not go to the remote
// computer), and the next click on the gear opens the menu again, each time.
TEST_F(ViewerUse, TheGearOpensOnTheFirstClickAfterItsMenuWasClosedWithEscape) {
    startViewer();
    if (HasFatalFailure()) return;
    const size_t sent = world_.logCount("Sending plain key");
    for (size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        openGear(round);
        if (HasFatalFailure()) return;
        keys({"Escape"});
        ASSERT_TRUE(world_.waitForLog("menu [otherSelector] closed.", round)) << world_.logText();
    }
    EXPECT_EQ(world_.logCount("Sending plain key"), sent);
    EXPECT_TRUE(world_.programRunning());
}

// Clipboard auto sync off (the application setting the viewer starts with): a copy on either side
// stays there; the gear menu's "Send clipboard" takes the local one over, "Get clipboard" brings the
// remote one.
TEST_F(ViewerUse, WithClipboardAutoSyncOffNeitherClipboardMovesUntilSendOrGet) {
    settings("<key>isDefaultSyncClipboard</key><false/>");
    startViewer();
    if (HasFatalFailure()) return;

    // Here to there: the program hears the local change and offers nothing.
    const size_t changes = world_.logCount("notification: pasteboard modified.");
    ASSERT_TRUE(programpeers::copyToClipboard(world_.display(), "copied here"));
    ASSERT_TRUE(world_.waitForLog("notification: pasteboard modified.", changes + 1)) << world_.logText();
    EXPECT_EQ(world_.logCount("retrieving entire clipboard."), 0u) << world_.logText();
    EXPECT_EQ(world_.logCount("retrieving promises."), 0u) << world_.logText();
    // There to here: the server announces its clipboard and sends nothing unasked.
    ASSERT_TRUE(programpeers::copyToClipboard(server_.display(), "copied there"));
    ASSERT_TRUE(world_.waitForLog("Ultra: clipnotify")) << world_.logText();
    EXPECT_NE(programpeers::clipboardText(server_.display()), "copied here");
    EXPECT_EQ(programpeers::clipboardText(world_.display()), "copied here");
    EXPECT_EQ(world_.logCount("S->C: clipboard data received"), 0u) << world_.logText();

    // The gear menu: its first entry is "Clipboard auto sync", then "Send clipboard", "Get clipboard".
    // "Get clipboard" brings the server's text.
    chooseFromGear(1, 3);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pumpUntil([&] { return programpeers::clipboardText(world_.display()) == "copied there"; },
                          programpeers::kLongWait))
        << world_.logText();
    // A new local copy stays here too, until "Send clipboard" takes it over.
    const size_t later = world_.logCount("notification: pasteboard modified.");
    ASSERT_TRUE(programpeers::copyToClipboard(world_.display(), "sent from here"));
    ASSERT_TRUE(world_.waitForLog("notification: pasteboard modified.", later + 1)) << world_.logText();
    EXPECT_EQ(world_.logCount("retrieving entire clipboard."), 0u) << world_.logText();
    chooseFromGear(2, 2);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pumpUntil([&] { return programpeers::clipboardText(server_.display()) == "sent from here"; },
                          programpeers::kLongWait))
        << world_.logText();
    EXPECT_TRUE(world_.programRunning());
}

// The remote screen of the program's usual first window.
class ViewerUseSmall : public ViewerUse {
protected:
    void SetUp() override {
        width_ = 640;
        height_ = 480;
        ViewerUse::SetUp();
    }
};

// With auto sync on, a copy on the server reaches the local clipboard and "Clipboard received" shows
// at the view's top left; it leaves the screen after its time (1.5 s and a fade of 0.5 s).
TEST_F(ViewerUseSmall, TheClipboardReceivedNoticeLeavesAfterItsTime) {
    startViewer();
    if (HasFatalFailure()) return;
    ASSERT_EQ(noticePixels(), 0);
    // The user works in the session: the pointer is over the picture, away from the notice.
    programpeers::WindowGeometry view;
    ASSERT_TRUE(programpeers::windowGeometry(world_.display(), viewer_, &view));
    ASSERT_TRUE(programpeers::pointerTo(world_.display(), view.x + view.width / 2, view.y + view.height / 2));
    ASSERT_TRUE(
        programpeers::pointerTo(world_.display(), view.x + view.width / 2 + 5, view.y + view.height / 2));
    // Copies one after the other, each waited for: every notice shows and goes.
    for (const char* text : {"noticed once", "noticed twice", "noticed thrice"}) {
        SCOPED_TRACE(text);
        const size_t shown = world_.logCount("show ClipboardReceived notifier.");
        ASSERT_TRUE(programpeers::copyToClipboard(server_.display(), text));
        ASSERT_TRUE(world_.waitForLog("show ClipboardReceived notifier.", shown + 1)) << world_.logText();
        ASSERT_TRUE(pumpUntil([&] { return noticePixels() > 1000; }, programpeers::kLongWait))
            << noticePixels();
        // Gone well within the safety margin of 20 s.
        ASSERT_TRUE(pumpUntil([&] { return noticePixels() == 0; }, 20.0)) << noticePixels() << " pixels";
        EXPECT_EQ(programpeers::clipboardText(world_.display()), text);
    }
    EXPECT_TRUE(world_.programRunning());
}

// "Keyboard focus on mouse hover": with the computer list active, the pointer brought over the
// picture makes the viewer the active window, and a key typed then reaches the remote computer.
TEST_F(ViewerUse, HoverFocusActivatesTheViewerWindowAndKeysReachTheRemoteComputer) {
    peers::PeerProcess xev;
    ASSERT_TRUE(programpeers::startEventTester(xev, server_.display(), "400x300+300+150", {"keyboard"},
                                               world_.path("xev.log")))
        << "xev did not start or show its window (package x11-utils): " << xev.log();
    settings("<key>isViewerAutofocusEnabled</key><true/>");
    startViewer();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(world_.waitForLog("main window shown under the other windows.")) << world_.logText();
    const std::string main = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world_.logText();

    // The computer list is made the active window; the pointer waits outside both windows.
    programpeers::WindowGeometry list, shown;
    ASSERT_TRUE(programpeers::windowGeometry(world_.display(), main, &list));
    ASSERT_TRUE(programpeers::windowGeometry(world_.display(), viewer_, &shown));
    ASSERT_TRUE(programpeers::pointerTo(world_.display(), 1279, 799));
    peers::runOnDisplay(world_.display(), {"xdotool", "windowactivate", "--sync", main});
    const unsigned long long listId = std::stoull(main), viewerId = std::stoull(viewer_);
    auto activeIs = [&](unsigned long long window) {
        return world_.waitWaking(
            [&] { return peers::WindowManagerPeer::activeWindow(world_.display()) == window; });
    };
    ASSERT_TRUE(activeIs(listId)) << world_.windowTree();
    ASSERT_TRUE(programpeers::windowGeometry(world_.display(), main, &list));

    // A point of the picture the computer list does not cover, inside xev's window there.
    int x = -1, y = -1;
    for (int py = shown.y + 150; py < shown.y + shown.height - 20 && x < 0; py += 10)
        for (int px = shown.x + 300; px < shown.x + 700 && x < 0; px += 10) {
            const bool covered =
                px >= list.x && px < list.x + list.width && py >= list.y && py < list.y + list.height;
            if (!covered) x = px, y = py;
        }
    ASSERT_GE(x, 0) << "the computer list covers the picture";
    ASSERT_TRUE(programpeers::pointerTo(world_.display(), x, y));
    ASSERT_TRUE(programpeers::pointerTo(world_.display(), x + 5, y + 5));
    EXPECT_TRUE(activeIs(viewerId)) << world_.logText();
    ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "type", "--delay", "20", "h"}).ok());
    EXPECT_TRUE(
        pumpUntil([&] { return programpeers::xevCount(xev.log(), "KeyPress", "keysym 0x68, h") == 1; },
                  programpeers::kLongWait))
        << xev.log() << world_.logText();
    EXPECT_TRUE(world_.programRunning());
}

}  // namespace
