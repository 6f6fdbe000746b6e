// The whole program with its tray icon, on a private Xvfb with openbox as the window manager and
// trayer as the desktop's tray: with the icon switched on in the settings, closing the main window
// (Alt+F4, the window manager's close) keeps the program in the tray, a click on the icon opens its
// menu, "Preferences" opens the settings window, "Show computer list" brings the window back and "Quit"
// ends the program. Without a tray host
// the program says so in its log and closing the main window ends it as before, after asking while
// a session is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/TrayHostPeer.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::kLongWait;

// The middle of the program's icon in trayer's panel: the largest window inside the panel (the icon
// docks in a socket of trayer's; the lines of `xwininfo -tree` give size and absolute place).
bool programTrayIconCentre(const std::string& display, int* x, int* y) {
    peers::CommandResult panel =
        peers::runOnDisplay(display, {"xdotool", "search", "--onlyvisible", "--name", "^panel$"});
    if (!panel.ok() || panel.output.empty()) return false;
    peers::CommandResult tree = peers::runOnDisplay(
        display, {"xwininfo", "-tree", "-id", panel.output.substr(0, panel.output.find('\n'))});
    if (!tree.ok()) return false;
    std::stringstream lines(tree.output);
    std::string line;
    int best = 0;
    while (std::getline(lines, line)) {
        if (line.find("0x") == std::string::npos || line.find("child") != std::string::npos) continue;
        int width = 0, height = 0, left = 0, top = 0, absoluteX = 0, absoluteY = 0;
        const size_t size = line.rfind("  ", line.rfind("  ") - 1);
        if (size == std::string::npos || std::sscanf(line.c_str() + size, " %dx%d%d%d %d%d", &width, &height,
                                                     &left, &top, &absoluteX, &absoluteY) != 6)
            continue;
        // The panel itself lies at the top of the list and is wider than any icon.
        if (width >= 16 && height >= 16 && width < 100 && width * height > best) {
            best = width * height;
            *x = absoluteX + width / 2;
            *y = absoluteY + height / 2;
        }
    }
    return best > 0;
}

class ProgramTray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(manager_.start(world_.display(), world_.path("."), kLongWait)) << manager_.log();
        writeFile(world_.path("home/.config/Quendal/appsettings.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>verboseLogs</key><true/><key>isShowingIconInMenubar</key><true/></dict></plist>\n");
    }

    bool onDisplay(const std::vector<std::string>& command) const {
        return peers::runOnDisplay(world_.display(), command).ok();
    }
    // Closes the window as the window manager's close does (WM_DELETE_WINDOW through Alt+F4). The
    // keys go only once the window holds the X input focus: the manager closes the window it has
    // focused, and on a busy machine the activation can still be on its way when xdotool returns.
    bool closeWindow(const std::string& window) const {
        if (!onDisplay({"xdotool", "windowactivate", "--sync", window})) return false;
        const bool focused = waitUntil(
            [&] {
                const peers::CommandResult focus =
                    peers::runOnDisplay(world_.display(), {"xdotool", "getwindowfocus"});
                return focus.ok() && focus.output.substr(0, focus.output.find('\n')) == window;
            },
            30.0);
        return focused && onDisplay({"xdotool", "key", "--clearmodifiers", "alt+F4"});
    }
    bool mainWindowVisible() const {
        return peers::runOnDisplay(world_.display(), {"xdotool", "search", "--onlyvisible", "--name",
                                                      "^Quendal - Computer list$"})
                   .output.size() > 0;
    }
    // How many windows of the program are on the screen.
    size_t programWindows() const {
        peers::CommandResult found = peers::runOnDisplay(
            world_.display(), {"xdotool", "search", "--onlyvisible", "--classname", "quendal"});
        return size_t(std::count(found.output.begin(), found.output.end(), '\n'));
    }
    // Clicks the tray icon until the program's menu is on the screen: one more window of the program.
    // On a loaded machine a menu was seen to close again a tenth of a second after it opened, right
    // after the main window had been closed: a menu that does not stay is asked for again, at most
    // three times, each click counted by the program's "icon activated" line.
    bool openTrayMenu() {
        int x = 0, y = 0;
        if (!pumpUntil([&] { return programTrayIconCentre(world_.display(), &x, &y); }, kLongWait))
            return false;
        const size_t before = programWindows();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (!onDisplay({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}) ||
                !world_.waitForLog("icon activated", ++activations_))
                return false;
            // The menu stays: on the screen, and still there a moment later.
            const bool opened = pumpUntil([&] { return programWindows() > before; }, 10.0);
            if (opened && !pumpUntil([&] { return programWindows() <= before; }, 1.0)) return true;
            std::cerr << "tray menu " << attempt << " did not stay open; clicking again\n";
        }
        return false;
    }
    size_t activations_ = 0;  // the program's "icon activated" lines so far

    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
    peers::TrayHostPeer trayHost_;
};

TEST_F(ProgramTray, ClosingTheMainWindowKeepsTheProgramInTheTrayUntilItsMenuQuits) {
    ASSERT_TRUE(trayHost_.start(world_.display(), world_.path("."))) << trayHost_.log();
    world_.startProgram({});
    ASSERT_TRUE(world_.waitForLog("tray icon shown.")) << world_.logText();
    const std::string window = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(closeWindow(window));
    ASSERT_TRUE(world_.waitForLog("main window hidden, staying in the tray.")) << world_.logText();
    EXPECT_TRUE(pumpUntil([&] { return !mainWindowVisible(); }));
    EXPECT_TRUE(world_.programRunning());

    // The icon's menu: "Connect", "Preferences", "Show computer list", a separator, "Quit Quendal".
    ASSERT_TRUE(openTrayMenu()) << world_.logText();
    ASSERT_TRUE(onDisplay({"xdotool", "key", "Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(world_.waitForLog("action: show server list.")) << world_.logText();
    EXPECT_FALSE(world_.waitForWindow("^Quendal - Computer list$").empty());

    ASSERT_TRUE(openTrayMenu()) << world_.logText();
    ASSERT_TRUE(onDisplay({"xdotool", "key", "Up", "Return"}));
    ASSERT_TRUE(world_.waitForLog("action: terminate app.")) << world_.logText();
    EXPECT_TRUE(world_.waitForProgramEnd());
    EXPECT_TRUE(world_.waitForLog("******** FINISHED ********"));
}

TEST_F(ProgramTray, PreferencesOpensTheSettingsWindow) {
    ASSERT_TRUE(trayHost_.start(world_.display(), world_.path("."))) << trayHost_.log();
    world_.startProgram({});
    ASSERT_TRUE(world_.waitForLog("tray icon shown.")) << world_.logText();
    ASSERT_FALSE(world_.waitForWindow("^Quendal - Computer list$").empty());
    ASSERT_TRUE(openTrayMenu()) << world_.logText();
    ASSERT_TRUE(onDisplay({"xdotool", "key", "Down", "Down", "Return"}));
    ASSERT_TRUE(world_.waitForLog("action: show app settings.")) << world_.logText();
    const std::string settings = world_.waitForWindow("^Quendal preferences$");
    ASSERT_FALSE(settings.empty()) << world_.logText();
    // Escape is the window's Cancel: it closes and is forgotten.
    ASSERT_TRUE(onDisplay({"xdotool", "windowactivate", "--sync", settings}));
    ASSERT_TRUE(onDisplay({"xdotool", "key", "Escape"}));
    EXPECT_TRUE(world_.waitForLog("action: app settings finished.")) << world_.logText();
}

TEST_F(ProgramTray, WithoutATrayHostClosingTheMainWindowEndsTheProgram) {
    world_.startProgram({});
    ASSERT_TRUE(world_.waitForLog("no system tray: the icon is not shown, closing the last window quits."))
        << world_.logText();
    const std::string window = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(closeWindow(window));
    EXPECT_TRUE(world_.waitForProgramEnd()) << world_.logText();
    EXPECT_TRUE(world_.waitForLog("******** FINISHED ********"));
    EXPECT_EQ(world_.logCount("main window hidden"), 0u);
}

// Closing the computer list with a session open asks first (the alerts answered by script): "No"
// keeps the program and the session, "Yes" quits.
TEST_F(ProgramTray, WithASessionOpenClosingTheMainWindowAsksBeforeItQuits) {
    peers::TigerVNCServer server;
    ASSERT_TRUE(server.start(world_.path("xvfb"), peers::TigerVNCOptions{})) << server.log();
    world_.startProgram(
        {QStringLiteral("vnc://127.0.0.1:%1").arg(server.port())}, [](QProcessEnvironment& environment) {
            environment.insert(QStringLiteral("QUENDAL_ALERT_ANSWERS"), QStringLiteral("1,0"));
        });
    ASSERT_TRUE(world_.waitForLog("fetched framebuffer.")) << world_.logText();
    const std::string window = world_.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(window.empty()) << world_.logText();
    const std::string question =
        "[You have several connections in progress. Are you sure you want to quit Quendal?] answered ";
    ASSERT_TRUE(closeWindow(window));
    ASSERT_TRUE(world_.waitForLog(question + "1.")) << world_.logText();
    EXPECT_TRUE(world_.programRunning());
    EXPECT_FALSE(world_.waitForWindow("\\(VNC\\)").empty()) << "the session goes on";
    EXPECT_EQ(world_.logCount("dropping {"), 0u);
    ASSERT_TRUE(closeWindow(window));
    ASSERT_TRUE(world_.waitForLog(question + "0.")) << world_.logText();
    EXPECT_TRUE(world_.waitForProgramEnd()) << world_.logText();
}

}  // namespace
