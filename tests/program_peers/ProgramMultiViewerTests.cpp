// The multi-viewer of the real program on a private X display: two VNC computers stored before the
// start, both selected in the computer list with Ctrl+A and opened with Return (the first action of
// a selection of several is to watch them side by side), come up in one window titled for the two,
// each tile showing its Xtigervnc server's pattern. Nine computers asking for a VNC password, opened
// the same way under openbox, ask once, all show on the first page of the window at the size it opens
// at, and the next opening asks no more: the password was kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/RunTool.h"

namespace {

using programpeers::DisplayWorld;

constexpr char kMultiViewerMainTitle[] = "^Quendal - Computer list$";
constexpr char kMultiViewerWindowTitle[] = "^Quendal - Observing \\(2\\)$";
// The two colours of the servers' test pattern, and how far a screen pixel may be from them.
constexpr uint32_t kMultiViewerPatternColours[] = {0xFF8000, 0x336699};
constexpr int kMultiViewerChannelTolerance = 12;

bool multiViewerIsPatternColour(const peers::Screenshot& shot, int x, int y) {
    const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
    for (uint32_t colour : kMultiViewerPatternColours) {
        bool near = true;
        for (int c = 0; c < 3; ++c)
            near = near &&
                   std::abs(int(p[c]) - int((colour >> (16 - 8 * c)) & 0xFF)) <= kMultiViewerChannelTolerance;
        if (near) return true;
    }
    return false;
}

// A VNC computer of its own for the server on `port`, as the editor stores one.
void multiViewerStoreComputer(const DisplayWorld& world, int index, int port) {
    const std::string writer = R"PY(
import os, plistlib, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], "wb") as f:
    f.write(plistlib.dumps({"serverUid": sys.argv[2], "connectionType": "connectionTypeVNC",
        "name": sys.argv[3], "address": "127.0.0.1", "port": int(sys.argv[4])}, fmt=plistlib.FMT_BINARY))
)PY";
    char uid[64];
    snprintf(uid, sizeof uid, "F4444444-0000-0000-0000-%012d", index + 1);
    std::string output;
    ASSERT_EQ(
        runTool({"python3", "-c", writer, world.path("home/.config/Quendal/servers/") + uid + ".qdserver",
                 uid, "Desk " + std::to_string(index + 1), std::to_string(port)},
                &output),
        0)
        << output;
}

class MultiViewerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(servers_[i].start(world_.path("xvfb"), peers::TigerVNCOptions{}))
                << servers_[i].log();
            ASSERT_TRUE(peers::drawTestPattern(servers_[i].display(), world_.path("xvfb")));
            store(i);
        }
    }
    void store(int index) { multiViewerStoreComputer(world_, index, servers_[index].port()); }
    void run(std::vector<std::string> command) {
        command.insert(command.begin(), "xdotool");
        peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
        ASSERT_TRUE(result.ok()) << result.output;
    }

    DisplayWorld world_;
    peers::TigerVNCServer servers_[2];
};

TEST_F(MultiViewerProgram, TwoSelectedComputersOpenSideBySideInOneWindow) {
    world_.startProgram({});
    const std::string main = world_.waitForWindow(kMultiViewerMainTitle);
    ASSERT_FALSE(main.empty()) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("status label [2 computers, 0 selected].")) << world_.logText();

    peers::runOnDisplay(world_.display(), {"xdotool", "windowactivate", "--sync", main});
    peers::runOnDisplay(world_.display(), {"xdotool", "windowfocus", "--sync", main});
    run({"key", "--delay", "150", "ctrl+a"});
    ASSERT_TRUE(world_.waitForLog("status label [2 computers, 2 selected].")) << world_.logText();
    run({"key", "--delay", "150", "Return"});
    const std::string window = world_.waitForWindow(kMultiViewerWindowTitle);
    ASSERT_FALSE(window.empty()) << world_.logText();

    // Each half of the window holds a tile showing a server's pattern.
    programpeers::WindowGeometry box;
    int64_t halves[2] = {0, 0};
    EXPECT_TRUE(pumpUntil(
        [&] {
            peers::Screenshot shot;
            if (!programpeers::windowGeometry(world_.display(), window, &box) ||
                !peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot))
                return false;
            halves[0] = halves[1] = 0;
            for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, shot.height); ++y)
                for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, shot.width); ++x)
                    if (multiViewerIsPatternColour(shot, x, y)) ++halves[x < box.x + box.width / 2 ? 0 : 1];
            // A tile is at least a tenth of its half.
            const int64_t enough = int64_t(box.width / 2) * box.height / 10;
            return halves[0] >= enough && halves[1] >= enough;
        },
        programpeers::kLongWait))
        << "pattern pixels in the halves: " << halves[0] << ", " << halves[1] << " of a " << box.width << "x"
        << box.height << " window";
    EXPECT_TRUE(world_.programRunning());
}

// ---- nine computers asking for a password ----

constexpr int kNineComputers = 9;
constexpr char kNinePassword[] = "nine-9x";
constexpr char kNineWindowTitle[] = "^Quendal - Observing \\(9\\)$";
// Desktop colours, one per computer (0xRRGGBB): far apart, so no blend of two is taken for a third.
constexpr uint32_t kNineColours[kNineComputers] = {0xE02020, 0x20B020, 0x2040E0, 0xE0C020, 0xC020C0,
                                                   0x20C0C0, 0x804000, 0x8080FF, 0xFF8080};

class NineComputersProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(manager_.start(world_.display(), world_.path("."), programpeers::kLongWait))
            << manager_.log();
        ASSERT_TRUE(peers::writeVNCPasswordFile(world_.path("vncpasswd"), kNinePassword));
        for (int i = 0; i < kNineComputers; ++i) {
            peers::TigerVNCOptions options;
            options.securityTypes = "VncAuth";
            options.passwordFile = world_.path("vncpasswd");
            options.width = 320;
            options.height = 240;
            ASSERT_TRUE(servers_[i].start(world_.path("xvfb"), options)) << servers_[i].log();
            char colour[16];
            snprintf(colour, sizeof colour, "#%06X", kNineColours[i]);
            ASSERT_TRUE(peers::runOnDisplay(servers_[i].display(), {"xsetroot", "-solid", colour}).ok());
            multiViewerStoreComputer(world_, i, servers_[i].port());
        }
    }
    void run(std::vector<std::string> command) {
        command.insert(command.begin(), "xdotool");
        peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
        ASSERT_TRUE(result.ok()) << result.output;
    }
    // Selects every computer of the list and opens them with Return; the multi-viewer's window.
    std::string openAll(const std::string& main) {
        run({"windowactivate", "--sync", main});
        run({"key", "--delay", "150", "ctrl+a"});
        EXPECT_TRUE(world_.waitForLog("status label [9 computers, 9 selected].")) << world_.logText();
        run({"key", "--delay", "150", "Return"});
        return world_.waitForWindow(kNineWindowTitle);
    }
    struct Patch {
        int64_t pixels = 0;
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    };
    // Each computer's colour as the screen shows it inside the window; true when all nine show as
    // tiles of at least a quarter of the window's width in three rows of three, in their order.
    bool showsNineOnOnePage(const std::string& window, std::string* why) {
        programpeers::WindowGeometry box;
        peers::Screenshot shot;
        if (!programpeers::windowGeometry(world_.display(), window, &box) ||
            !peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot)) {
            *why = "no window or screenshot";
            return false;
        }
        Patch found[kNineComputers];
        for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, shot.height); ++y)
            for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, shot.width); ++x) {
                const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
                const uint32_t pixel = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                for (int i = 0; i < kNineComputers; ++i)
                    if (pixel == kNineColours[i]) {
                        Patch& patch = found[i];
                        ++patch.pixels;
                        patch.left = std::min(patch.left, x), patch.right = std::max(patch.right, x);
                        patch.top = std::min(patch.top, y), patch.bottom = std::max(patch.bottom, y);
                    }
            }
        for (int i = 0; i < kNineComputers; ++i) {
            const Patch& p = found[i];
            const int width = p.right - p.left + 1;
            // No tile is narrower than the grid's smallest (180 points).
            if (p.pixels == 0 || width < 180) {
                *why = "computer " + std::to_string(i + 1) + " shows " + std::to_string(p.pixels) +
                       " pixels, " + std::to_string(std::max(width, 0)) + " wide, in a window of " +
                       std::to_string(box.width) + "x" + std::to_string(box.height);
                return false;
            }
            const Patch& first = found[i - i % 3];
            const Patch& above = found[i >= 3 ? i - 3 : i];
            if ((i % 3 && (p.left <= found[i - 1].right || std::abs(p.top - first.top) > 2)) ||
                (i >= 3 && p.top <= above.bottom)) {
                *why = "computer " + std::to_string(i + 1) + " is not in its place of three rows of three";
                return false;
            }
        }
        // The grid takes the whole window: its columns reach across most of its width, its rows down
        // most of its height.
        if (found[0].left > box.x + box.width / 5 || found[2].right < box.x + box.width * 4 / 5 ||
            found[0].top > box.y + box.height / 4 || found[8].bottom < box.y + box.height * 3 / 4) {
            *why = "the tiles keep to a part of the window";
            return false;
        }
        return true;
    }

    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
    peers::TigerVNCServer servers_[kNineComputers];
};

TEST_F(NineComputersProgram, NineOpenOnOnePageAtTheDefaultSizeAndThePasswordIsAskedOnce) {
    world_.startProgram({});
    const std::string main = world_.waitForWindow(kMultiViewerMainTitle);
    ASSERT_FALSE(main.empty()) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("status label [9 computers, 0 selected].")) << world_.logText();

    // The first opening asks once: the password, saved (the default) and used on the other computers.
    std::string window = openAll(main);
    ASSERT_FALSE(window.empty()) << world_.logText();
    const std::string dialog = world_.waitForWindow("^Authentication: Desk");
    ASSERT_FALSE(dialog.empty()) << world_.windowTree();
    run({"windowactivate", "--sync", dialog});
    run({"type", "--delay", "30", kNinePassword});
    run({"key", "Return"});
    std::string why;
    EXPECT_TRUE(world_.waitWaking([&] { return showsNineOnOnePage(window, &why); })) << why;
    // The dialog's password pages shown (the controller's own line reads "connection: requesting ...").
    const size_t asked = world_.logCount("] requesting security type.");
    EXPECT_GE(asked, 1u);
    EXPECT_LT(asked, size_t(kNineComputers)) << "one answer reaches every computer that waits";

    // Closed and opened again: all nine connect with the kept password, nothing is asked.
    run({"windowactivate", "--sync", window});
    run({"key", "alt+F4"});
    ASSERT_TRUE(world_.waitWaking([&] {
        return peers::runOnDisplay(world_.display(),
                                   {"xdotool", "search", "--onlyvisible", "--name", kNineWindowTitle})
            .output.empty();
    }));
    window = openAll(main);
    ASSERT_FALSE(window.empty()) << world_.logText();
    EXPECT_TRUE(world_.waitWaking([&] { return showsNineOnOnePage(window, &why); })) << why;
    EXPECT_EQ(world_.logCount("] requesting security type."), asked) << "the password was asked again";
    EXPECT_TRUE(world_.programRunning());
}

}  // namespace
