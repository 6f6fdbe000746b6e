// The multi-viewer of the real program on a private X display: two VNC computers stored before the
// start, both selected in the computer list with Ctrl+A and opened with Return (the first action of
// a selection of several is to watch them side by side), come up in one window titled for the two,
// each tile showing its Xtigervnc server's pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/VNCPeers.h"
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
    // A VNC computer of its own for each server, as the editor stores one.
    void store(int index) {
        const std::string writer = R"PY(
import os, plistlib, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], "wb") as f:
    f.write(plistlib.dumps({"serverUid": sys.argv[2], "connectionType": "connectionTypeVNC",
        "name": sys.argv[3], "address": "127.0.0.1", "port": int(sys.argv[4])}, fmt=plistlib.FMT_BINARY))
)PY";
        const std::string uid = "F4444444-0000-0000-0000-00000000000" + std::to_string(index + 1);
        std::string output;
        ASSERT_EQ(runTool({"python3", "-c", writer,
                           world_.path("home/.config/Quendal/servers/") + uid + ".qdserver", uid,
                           "Desk " + std::to_string(index + 1), std::to_string(servers_[index].port())},
                          &output),
                  0)
            << output;
    }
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

}  // namespace
