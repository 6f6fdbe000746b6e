// The computer list of the real program on a private X display: a VNC computer stored through the
// program's own "New connection" editor (File menu, typed into as a user types) appears in the list
// beside a computer stored before the start; a double click on its row opens its viewer window, which
// shows the Xtigervnc server's picture; and the filter field narrows the list to the computers whose
// names match. The list's rows are found on the screen by the colour of the selected row. File >
// "New group..." makes a group that is selected at once and can be renamed and removed right away,
// and a home without an account is offered no import of a "legacy" storage (its storage is the one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/VNCPeers.h"
#include "support/RunTool.h"

namespace {

using programpeers::DisplayWorld;

constexpr char kServerListStoredUid[] = "F3333333-0000-0000-0000-000000000001";
constexpr char kServerListMainTitle[] = "^Quendal - Computer list$";
// A selected row: of the list in an active and an inactive window, of the table in both.
constexpr uint32_t kServerListSelectedRows[] = {0xE0EBF4, 0xE0E3E5};
// The two colours of the server's test pattern, and how far a screen pixel may be from them.
constexpr uint32_t kServerListPatternColours[] = {0xFF8000, 0x336699};
constexpr int kServerListChannelTolerance = 8;
// The viewer's toolbar may cover the top of the picture.
constexpr int kServerListToolbarBand = 60;

struct ServerListRect {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    bool empty() const { return right < left || bottom < top; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

bool serverListWindowRect(const std::string& display, const std::string& window, ServerListRect* rect) {
    programpeers::WindowGeometry geometry;
    if (!programpeers::windowGeometry(display, window, &geometry)) return false;
    *rect = {geometry.x, geometry.y, geometry.x + geometry.width - 1, geometry.y + geometry.height - 1};
    return true;
}

uint32_t serverListPixel(const peers::Screenshot& shot, int x, int y) {
    const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool serverListNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// The box of the pixels inside `area` that are `colour` (within the tolerance).
ServerListRect serverListBox(const peers::Screenshot& shot, const ServerListRect& area, uint32_t colour,
                             int tolerance) {
    ServerListRect box{shot.width, shot.height, -1, -1};
    for (int y = std::max(area.top, 0); y <= std::min(area.bottom, shot.height - 1); ++y)
        for (int x = std::max(area.left, 0); x <= std::min(area.right, shot.width - 1); ++x)
            if (serverListNear(serverListPixel(shot, x, y), colour, tolerance)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// Which of the pattern's colours the pixel is (1 or 2), 0 for neither.
int serverListPatternClass(uint32_t pixel) {
    for (int c = 0; c < 2; ++c)
        if (serverListNear(pixel, kServerListPatternColours[c], kServerListChannelTolerance)) return c + 1;
    return 0;
}

class ServerListProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(server_.start(world_.path("xvfb"), peers::TigerVNCOptions{})) << server_.log();
        ASSERT_TRUE(peers::drawTestPattern(server_.display(), world_.path("xvfb")));
        // A computer stored before the start, which the filter leaves out.
        const std::string writer = R"PY(
import os, plistlib, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], "wb") as f:
    f.write(plistlib.dumps({"serverUid": sys.argv[2], "connectionType": "connectionTypeVNC",
        "name": "Other desk", "address": "127.0.0.1", "port": 9}, fmt=plistlib.FMT_BINARY))
)PY";
        std::string output;
        ASSERT_EQ(runTool({"python3", "-c", writer,
                           world_.path("home/.config/Quendal/servers/") + kServerListStoredUid + ".qdserver",
                           kServerListStoredUid},
                          &output),
                  0)
            << output;
    }

    // Brings the window forward (the window manager may answer the request late; the keys that
    // follow wait for the focus themselves).
    void activate(const std::string& window) {
        peers::runOnDisplay(world_.display(), {"xdotool", "windowactivate", "--sync", window});
        peers::runOnDisplay(world_.display(), {"xdotool", "windowfocus", "--sync", window});
    }
    // The box of the screen lines in the area that are mostly a selected row's colour (text elsewhere
    // may hold a few such pixels), empty when there are none.
    static ServerListRect selectedRow(const peers::Screenshot& shot, const ServerListRect& area) {
        for (uint32_t colour : kServerListSelectedRows) {
            ServerListRect box{shot.width, shot.height, -1, -1};
            for (int y = std::max(area.top, 0); y <= std::min(area.bottom, shot.height - 1); ++y) {
                int count = 0, first = -1, last = -1;
                for (int x = std::max(area.left, 0); x <= std::min(area.right, shot.width - 1); ++x)
                    if (serverListNear(serverListPixel(shot, x, y), colour, 2)) {
                        ++count;
                        if (first < 0) first = x;
                        last = x;
                    }
                if (count < 200) continue;
                box = {std::min(box.left, first), std::min(box.top, y), std::max(box.right, last),
                       std::max(box.bottom, y)};
            }
            if (!box.empty() && box.height() >= 20) return box;
        }
        return ServerListRect{};
    }
    void run(std::vector<std::string> command) {
        command.insert(command.begin(), "xdotool");
        peers::CommandResult result = peers::runOnDisplay(world_.display(), command);
        ASSERT_TRUE(result.ok()) << result.output;
    }
    bool waitForNewLog(const std::string& text, size_t before) { return world_.waitForLog(text, before + 1); }

    DisplayWorld world_;
    peers::TigerVNCServer server_;
};

TEST_F(ServerListProgram, AComputerStoredInTheEditorOpensOnDoubleClickAndTheFilterNarrowsTheList) {
    world_.startProgram({});
    const std::string main = world_.waitForWindow(kServerListMainTitle);
    ASSERT_FALSE(main.empty()) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("status label [1 computer, 0 selected].")) << world_.logText();

    // File > New connection > VNC...: the menu opened with the mouse, its entries chosen with keys.
    activate(main);
    run({"mousemove", "--window", main, "20", "10", "click", "1"});
    run({"key", "--delay", "150", "Down", "Right", "Return"});
    const std::string editor = world_.waitForWindow("^New connection$");
    ASSERT_FALSE(editor.empty()) << world_.logText();
    activate(editor);
    // The new computer's connection page: two Tabs reach the name, four more the host, then the port.
    const std::string port = std::to_string(server_.port());
    for (int i = 0; i < 2; ++i) run({"key", "--delay", "100", "Tab"});
    run({"key", "--delay", "100", "ctrl+a"});
    run({"type", "--delay", "20", "Pictured desk"});
    for (int i = 0; i < 4; ++i) run({"key", "--delay", "100", "Tab"});
    run({"key", "--delay", "100", "ctrl+a"});
    run({"type", "--delay", "20", "127.0.0.1"});
    run({"key", "--delay", "100", "Tab", "ctrl+a"});
    run({"type", "--delay", "20", port});
    run({"key", "--delay", "100", "Return"});
    ASSERT_TRUE(world_.waitForLog("saving settings:")) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("status label [2 computers, 0 selected].")) << world_.logText();

    // The editor's computer is shown selected in the list; a double click on its row connects.
    activate(main);
    ServerListRect window, row;
    ASSERT_TRUE(serverListWindowRect(world_.display(), main, &window));
    ASSERT_TRUE(pumpUntil(
        [&] {
            peers::Screenshot shot;
            if (!peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot)) return false;
            row = selectedRow(shot, window);
            return !row.empty();
        },
        programpeers::kLongWait))
        << "no selected row in the main window";
    const size_t frames = world_.logCount("fetched framebuffer.");
    run({"mousemove", std::to_string(row.left + row.width() / 2),
         std::to_string(row.top + row.height() / 2)});
    run({"click", "--repeat", "2", "--delay", "80", "1"});
    const std::string viewer = world_.waitForWindow("\\(VNC\\)");
    ASSERT_FALSE(viewer.empty()) << world_.logText();
    ASSERT_TRUE(waitForNewLog("fetched framebuffer.", frames)) << world_.logText();

    // The viewer window shows the server's 640 x 480 pattern, pixel for pixel below the toolbar.
    ServerListRect picture;
    int64_t matching = 0;
    EXPECT_TRUE(pumpUntil(
        [&] {
            ServerListRect client;
            peers::Screenshot shot;
            if (!serverListWindowRect(world_.display(), viewer, &client) ||
                !peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot))
                return false;
            picture = serverListBox(shot, client, kServerListPatternColours[0], kServerListChannelTolerance);
            const ServerListRect blue =
                serverListBox(shot, client, kServerListPatternColours[1], kServerListChannelTolerance);
            if (picture.empty() || blue.empty()) return false;
            picture = {std::min(picture.left, blue.left), std::min(picture.top, blue.top),
                       std::max(picture.right, blue.right), std::max(picture.bottom, blue.bottom)};
            if (picture.width() != 640 || picture.height() != 480) return false;
            matching = 0;
            for (int y = kServerListToolbarBand; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    uint8_t want[3];
                    peers::testPatternPixel(x, y, want);
                    const uint32_t wanted = uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2];
                    matching +=
                        serverListPatternClass(serverListPixel(shot, picture.left + x, picture.top + y)) ==
                        serverListPatternClass(wanted);
                }
            return matching == int64_t(640) * (480 - kServerListToolbarBand);
        },
        programpeers::kLongWait))
        << "picture " << picture.width() << "x" << picture.height() << ", " << matching << " pixels match";

    // The filter field (Ctrl+F) narrows the list to the other computer: one computer, and the selected
    // row is gone from the window.
    const size_t narrowed = world_.logCount("status label [1 computer, 0 selected].");
    activate(main);
    run({"key", "--delay", "100", "ctrl+f"});
    run({"type", "--delay", "40", "Other"});
    ASSERT_TRUE(waitForNewLog("status label [1 computer, 0 selected].", narrowed)) << world_.logText();
    EXPECT_TRUE(pumpUntil(
        [&] {
            peers::Screenshot shot;
            if (!peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot)) return false;
            return selectedRow(shot, window).empty();
        },
        programpeers::kLongWait));
    EXPECT_TRUE(world_.programRunning());
}

TEST_F(ServerListProgram, ANewGroupIsSelectedAndCanBeRenamedAndRemovedAtOnce) {
    world_.startProgram({});
    const std::string main = world_.waitForWindow(kServerListMainTitle);
    ASSERT_FALSE(main.empty()) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("status label [1 computer, 0 selected].")) << world_.logText();

    // File > "New group...", the name offered accepted.
    ASSERT_TRUE(world_.chooseMenuEntry(main, 0, 1));
    const std::string requester = world_.waitForWindow("^New Group$");
    ASSERT_FALSE(requester.empty()) << world_.logText();
    activate(requester);
    run({"key", "--delay", "100", "Return"});
    ASSERT_TRUE(world_.waitForLog("adding group [New Group].")) << world_.logText();
    ASSERT_TRUE(world_.waitForLog("status label [No computers].")) << world_.logText();

    // Edit > "Rename group..." renames the group the list shows.
    ASSERT_TRUE(world_.chooseMenuEntry(main, 1, 0));
    const std::string rename = world_.waitForWindow("^Rename group$");
    ASSERT_FALSE(rename.empty()) << world_.logText();
    activate(rename);
    run({"key", "--delay", "100", "ctrl+a"});
    run({"type", "--delay", "20", "Lab"});
    run({"key", "--delay", "100", "Return"});
    ASSERT_TRUE(world_.waitForLog("renaming group [Lab].")) << world_.logText();

    // The group list has the keyboard: Delete asks (answered Yes by script) and removes it.
    activate(main);
    run({"key", "--delay", "100", "Delete"});
    ASSERT_TRUE(world_.waitForLog("alert [Remove group]: [Do you really want to remove Lab?] answered 0."))
        << world_.logText();
    ASSERT_TRUE(world_.waitForLog("status label [1 computer, 0 selected].", 2)) << world_.logText();
    EXPECT_EQ(world_.logCount("showing new nag dialog."), 0u) << "an import offered without an account";
    EXPECT_TRUE(world_.programRunning());
}

}  // namespace
