// A start with a link, on a private Xvfb against an Xtigervnc on 127.0.0.1: the session's window comes
// up first, shows its picture, and the main window comes after it, under it; the session's window
// keeps the X input focus and lies above the main window, with openbox taking the windows in and with
// no window manager at all.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/QtTestSupport.h"

namespace {

using programpeers::DisplayWorld;

// A window id as xdotool and xwininfo print it, as a number (0 when it does not read).
unsigned long linkStartWindowNumber(const std::string& text) {
    return std::strtoul(text.c_str(), nullptr, 0);
}

// The window's parent, or 0 when it is the root window or cannot be read (xwininfo).
unsigned long linkStartParent(const std::string& display, unsigned long window) {
    peers::CommandResult info =
        peers::runOnDisplay(display, {"xwininfo", "-children", "-id", std::to_string(window)});
    const size_t at = info.output.find("Parent window id:");
    if (!info.ok() || at == std::string::npos) return 0;
    const size_t end = info.output.find('\n', at);
    if (info.output.substr(at, end - at).find("(the root window)") != std::string::npos) return 0;
    return linkStartWindowNumber(info.output.substr(at + std::strlen("Parent window id:")));
}

// The window and its ancestors below the root window, itself first.
std::vector<unsigned long> linkStartAncestry(const std::string& display, unsigned long window) {
    std::vector<unsigned long> line;
    for (unsigned long at = window; at != 0 && line.size() < 32; at = linkStartParent(display, at))
        line.push_back(at);
    return line;
}

// The root window's children, bottom first (xwininfo lists them top first).
std::vector<unsigned long> linkStartStacking(const std::string& display) {
    peers::CommandResult tree = peers::runOnDisplay(display, {"xwininfo", "-root", "-children"});
    std::vector<unsigned long> children;
    std::stringstream lines(tree.output);
    std::string line;
    bool listing = false;
    while (std::getline(lines, line)) {
        if (line.find("child") != std::string::npos && line.find(':') != std::string::npos) {
            listing = true;
            continue;
        }
        const size_t begin = line.find_first_not_of(' ');
        if (listing && begin != std::string::npos && line.compare(begin, 2, "0x") == 0)
            children.push_back(linkStartWindowNumber(line.substr(begin)));
    }
    std::reverse(children.begin(), children.end());
    return children;
}

// Where the window's top-level ancestor (its frame under a window manager) lies in the root window's
// stacking order, bottom first; -1 when it is not found.
int linkStartStackPlace(const std::string& display, unsigned long window) {
    const std::vector<unsigned long> ancestry = linkStartAncestry(display, window);
    if (ancestry.empty()) return -1;
    const std::vector<unsigned long> stacking = linkStartStacking(display);
    const auto at = std::find(stacking.begin(), stacking.end(), ancestry.back());
    return at == stacking.end() ? -1 : int(at - stacking.begin());
}

struct LinkStartDesktop {
    const char* name;
    bool windowManager;
};

const LinkStartDesktop kLinkStartDesktops[] = {{"Openbox", true}, {"NoWindowManager", false}};

class ProgramLinkStart : public ::testing::TestWithParam<LinkStartDesktop> {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        if (GetParam().windowManager) {
            ASSERT_TRUE(manager_.start(world_.display(), world_.path("xvfb"), programpeers::kLongWait))
                << manager_.log();
        }
        peers::TigerVNCOptions options;
        options.width = 640;
        options.height = 480;
        ASSERT_TRUE(server_.start(world_.path("xvfb"), options)) << server_.log();
    }

    // The id of a shown top-level window (a child of openbox's frame, or of the root) named exactly
    // `name`; waits for it.
    std::string shownWindowNamed(const std::string& name) const {
        return programpeers::shownWindowNamed(world_.display(), name);
    }

    // Whether the X input focus is on the window or on a window inside it.
    bool focusIsIn(unsigned long window) const {
        peers::CommandResult focus =
            peers::runOnDisplay(world_.display(), {"xdotool", "getwindowfocus", "-f"});
        if (!focus.ok()) return false;
        const std::vector<unsigned long> ancestry =
            linkStartAncestry(world_.display(), linkStartWindowNumber(focus.output));
        return std::find(ancestry.begin(), ancestry.end(), window) != ancestry.end();
    }

    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
    peers::TigerVNCServer server_;
};

TEST_P(ProgramLinkStart, TheMainWindowComesUpUnderTheSessionWindowWhichKeepsTheFocus) {
    world_.startProgram({QStringLiteral("vnc://127.0.0.1:%1").arg(server_.port())});
    const std::string viewerId = world_.waitForWindow("(VNC)");
    ASSERT_FALSE(viewerId.empty()) << world_.windowTree() << world_.logText();
    const unsigned long viewer = linkStartWindowNumber(viewerId);

    // The main window appears, made after the session's window was on the screen.
    const std::string mainId = shownWindowNamed("Quendal - Computer list");
    ASSERT_FALSE(mainId.empty()) << world_.windowTree() << world_.logText();
    const unsigned long mainWindow = linkStartWindowNumber(mainId);
    ASSERT_TRUE(world_.waitForLog("main window shown under the other windows.")) << world_.logText();
    const std::string log = world_.logText();
    const size_t shown = log.find("first window shown.");
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_LT(log.find("main window waits for the session's first window."), shown) << log;
    // The session's window is on the screen before its picture is; the main window is made after the
    // picture, so that the picture does not wait for it.
    const size_t picture = log.find("first picture shown.");
    ASSERT_NE(picture, std::string::npos) << log;
    EXPECT_LT(picture, shown) << log;
    EXPECT_GT(log.find("showing main window without activating it."), shown) << log;

    // The session's window lies above the main window once the lowering is through, and has kept the
    // focus all along (a window manager decides a new window's focus when it takes it in).
    int viewerPlace = -1, mainPlace = -1;
    EXPECT_TRUE(pumpUntil(
        [&] {
            viewerPlace = linkStartStackPlace(world_.display(), viewer);
            mainPlace = linkStartStackPlace(world_.display(), mainWindow);
            return viewerPlace >= 0 && mainPlace >= 0 && viewerPlace > mainPlace;
        },
        programpeers::kLongWait))
        << "session window at " << viewerPlace << ", main window at " << mainPlace << "\n"
        << world_.windowTree();
    EXPECT_TRUE(focusIsIn(viewer)) << world_.windowTree();
    if (GetParam().windowManager) {
        peers::CommandResult active = peers::runOnDisplay(world_.display(), {"xdotool", "getactivewindow"});
        EXPECT_EQ(linkStartWindowNumber(active.output), viewer) << active.output << world_.windowTree();
    }
    EXPECT_TRUE(world_.programRunning());
}

INSTANTIATE_TEST_SUITE_P(Desktops, ProgramLinkStart, ::testing::ValuesIn(kLinkStartDesktops),
                         [](const ::testing::TestParamInfo<LinkStartDesktop>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
