// The program driven through its floating toolbar as a user drives it: started as a process on a
// private Xvfb (xcb, Mesa's llvmpipe) with a link to Xtigervnc on 127.0.0.1, its buttons clicked with
// xdotool where the program says they are (its debug log line "placed: [...]", written whenever the
// toolbar's controls moved on the screen), each checked by its effect: the window's picture against
// the server's (xwd, ImageMagick's compare), the window's place (xwininfo), and what an X client on
// the remote display hears (xev).
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;
using programpeers::latestToolbarPlaces;
using programpeers::ToolbarPlace;
using programpeers::ToolbarPlaces;

// The remote picture: 20 x 20 blocks of red or cyan, in no repeating order, so a picture shifted by
// any amount differs. Both colours survive a 16-bit session unchanged (each channel 0 or 255).
constexpr int kProgramToolbarBlock = 20;
constexpr int kProgramToolbarRemoteWidth = 640;
constexpr int kProgramToolbarRemoteHeight = 480;
// Rows of the window below its top that the pinned toolbar may cover.
constexpr int kProgramToolbarBand = 48;

bool programToolbarBlockOn(int bx, int by) {
    uint32_t h = uint32_t(bx) * 73856093u ^ uint32_t(by) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 1) != 0;
}

std::string programToolbarBlocksXBM() {
    std::string text =
        "#define blocks_width 640\n#define blocks_height 480\nstatic unsigned char blocks_bits[] = {\n";
    char hex[8];
    for (int y = 0; y < kProgramToolbarRemoteHeight; ++y)
        for (int byte = 0; byte < kProgramToolbarRemoteWidth / 8; ++byte) {
            unsigned value = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (programToolbarBlockOn((byte * 8 + bit) / kProgramToolbarBlock, y / kProgramToolbarBlock))
                    value |= 1u << bit;
            std::snprintf(hex, sizeof hex, "0x%02x,", value);
            text += hex;
        }
    return text + "};\n";
}

// The colour of a block as served.
uint32_t programToolbarBlockColour(int bx, int by) {
    return programToolbarBlockOn(bx, by) ? 0xFF0000u : 0x00FFFFu;
}

class ToolbarProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(server_.start(world_.path("xvfb"), peers::TigerVNCOptions{})) << server_.log();
        const std::string bitmap = world_.path("blocks.xbm");
        ASSERT_TRUE(writeFile(bitmap, programToolbarBlocksXBM()));
        ASSERT_TRUE(peers::runOnDisplay(server_.display(),
                                        {"xsetroot", "-bitmap", bitmap, "-fg", "#ff0000", "-bg", "#00ffff"})
                        .ok());
        link_ = QStringLiteral("vnc://127.0.0.1:%1").arg(server_.port());
    }

    // Starts the program and waits for its viewer window, its toolbar and the main window. A start
    // with a link shows the main window once the first picture is up: mapped on top, then stacked
    // under the viewer when first exposed. A click before that can land on the main window.
    void startViewer() {
        world_.startProgram({link_});
        window_ = world_.waitForWindow("(VNC)");
        ASSERT_FALSE(window_.empty()) << world_.programStacks() << world_.logText();
        ASSERT_TRUE(waitForPlaces([](const ToolbarPlaces& p) {
            return p.count("__close__") && p.at("__close__").live;
        })) << world_.logText();
        ASSERT_TRUE(world_.waitForLog("main window shown under the other windows.")) << world_.logText();
    }

    ToolbarPlaces places() const { return latestToolbarPlaces(world_.logText()); }
    bool waitForPlaces(const std::function<bool(const ToolbarPlaces&)>& condition) const {
        return pumpUntil([&] { return condition(places()); }, programpeers::kLongWait);
    }
    bool toolbarPlacesCurrent(const ToolbarPlaces& now) const {
        return programpeers::toolbarPlacesCurrent(world_, window_, now);
    }
    // Waits until the control can be clicked, at a place that is where the window is; its place then.
    bool waitForLive(const std::string& key, ToolbarPlace* place) const {
        return programpeers::waitForLiveControl(world_, window_, key, place);
    }
    ToolbarPlace view() const {
        ToolbarPlaces now = places();
        return now.count("view") ? now.at("view") : ToolbarPlace{};
    }
    bool pointerTo(int x, int y) const { return programpeers::pointerTo(world_.display(), x, y); }
    bool clickAt(int x, int y) const { return programpeers::clickAt(world_.display(), x, y); }
    // Clicks the control where the program says it is, once it can be clicked.
    void clickControl(const std::string& key) const {
        ToolbarPlace place;
        ASSERT_TRUE(waitForLive(key, &place)) << key << " never became clickable:\n" << world_.logText();
        ASSERT_TRUE(clickAt(place.centreX(), place.centreY()));
    }

    // The window's picture at 1:1 at (x, y) against the server's picture from (remoteX, remoteY), both
    // width x height: ImageMagick's absolute error count (-1 when a tool failed).
    int64_t pictureError(int x, int y, int remoteX, int remoteY, int width, int height) const {
        const std::string local = world_.path("local.xwd"), remote = world_.path("remote.xwd");
        if (!peers::runOnDisplay(world_.display(), {"xwd", "-root", "-silent", "-out", local}).ok() ||
            !peers::runOnDisplay(server_.display(), {"xwd", "-root", "-silent", "-out", remote}).ok())
            return -1;
        auto crop = [&](const std::string& from, int left, int top, const char* to) {
            const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                         std::to_string(left) + "+" + std::to_string(top);
            return runTool({"convert", "xwd:" + from, "-crop", geometry, "+repage", world_.path(to)}) == 0;
        };
        if (!crop(local, x, y, "local.png") || !crop(remote, remoteX, remoteY, "remote.png")) return -1;
        std::string output;
        const int status = runTool(
            {"compare", "-metric", "AE", world_.path("local.png"), world_.path("remote.png"), "null:"},
            &output);
        if (status != 0 && status != 1) return -1;
        return std::atoll(output.c_str());
    }
    bool waitForPictureAtOneToOne(int x, int y, int remoteX, int remoteY, int width, int height,
                                  int64_t* error) const {
        return pumpUntil(
            [&] {
                *error = pictureError(x, y, remoteX, remoteY, width, height);
                return *error == 0;
            },
            programpeers::kLongWait);
    }

    // Whether the screen shows the remote picture scaled by `scale` with its top left at (left, top):
    // the centre of every block (below `fromY`) has the block's colour. `wrong` counts those that do not.
    bool showsScaledPicture(double scale, double left, double top, int fromY, int* wrong) const {
        peers::Screenshot shot;
        if (!peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot)) return false;
        *wrong = 0;
        int checked = 0;
        for (int by = 0; by < kProgramToolbarRemoteHeight / kProgramToolbarBlock; ++by)
            for (int bx = 0; bx < kProgramToolbarRemoteWidth / kProgramToolbarBlock; ++bx) {
                const int x = int(left + (bx + 0.5) * kProgramToolbarBlock * scale);
                const int y = int(top + (by + 0.5) * kProgramToolbarBlock * scale);
                if (y < fromY || x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
                const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
                const uint32_t want = programToolbarBlockColour(bx, by);
                const int channels[3] = {int(want >> 16), int((want >> 8) & 0xFF), int(want & 0xFF)};
                bool near = true;
                for (int i = 0; i < 3; ++i) near = near && std::abs(int(p[i]) - channels[i]) <= 40;
                ++checked;
                *wrong += near ? 0 : 1;
            }
        return checked > 100 && *wrong == 0;
    }
    bool waitForScaledPicture(double scale, double left, double top, int fromY, int* wrong) const {
        return pumpUntil([&] { return showsScaledPicture(scale, left, top, fromY, wrong); },
                         programpeers::kLongWait);
    }

    DisplayWorld world_;
    peers::TigerVNCServer server_;
    QString link_;
    std::string window_;
};

// Without a window manager: the user makes the window larger (the picture is fitted to it); the 1:1
// button brings the window back to the remote screen's size with the picture exactly as served.
TEST_F(ToolbarProgram, OneToOneFromTheToolbarShowsThePictureAsServedAfterAFittedResize) {
    startViewer();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForPlaces([](const ToolbarPlaces& p) {
        return p.count("view") && p.at("view").width == 640 && p.at("view").height == 480;
    })) << world_.logText();

    ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "windowsize", window_, "960", "720"}).ok());
    ASSERT_TRUE(waitForPlaces([](const ToolbarPlaces& p) {
        return p.count("view") && p.at("view").width == 960 && p.at("view").height == 720;
    })) << world_.logText();
    ToolbarPlace shown = view();
    int wrong = 0;
    EXPECT_TRUE(waitForScaledPicture(1.5, shown.x, shown.y, shown.y + kProgramToolbarBand, &wrong))
        << wrong << " blocks not where the fitted picture has them";

    clickControl("zoomActual");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForPlaces([](const ToolbarPlaces& p) {
        return p.count("view") && p.at("view").width == 640 && p.at("view").height == 480;
    })) << world_.logText();
    shown = view();
    int64_t error = -1;
    EXPECT_TRUE(waitForPictureAtOneToOne(shown.x, shown.y + kProgramToolbarBand, 0, kProgramToolbarBand, 640,
                                         480 - kProgramToolbarBand, &error))
        << error << " pixels differ from the server's picture";
    EXPECT_TRUE(world_.programRunning());
}

// Under a window manager (openbox, on this display only): full screen from the toolbar covers the
// screen with the picture fitted; the toolbar, brought back over its handle, switches to 1:1 (the
// picture as served, centred) and back to fitted; full screen again leaves it.
TEST_F(ToolbarProgram, FullScreenFromTheToolbarCoversTheScreenAndFitAndOneToOneActInIt) {
    peers::WindowManagerPeer manager;
    ASSERT_TRUE(manager.start(world_.display(), world_.path("."), programpeers::kLongWait)) << manager.log();
    startViewer();
    if (HasFatalFailure()) return;

    clickControl("__fullscreen__");
    if (HasFatalFailure()) return;
    programpeers::WindowGeometry geometry;
    EXPECT_TRUE(pumpUntil(
        [&] {
            return programpeers::windowGeometry(world_.display(), window_, &geometry) && geometry.x == 0 &&
                   geometry.y == 0 && geometry.width == 1280 && geometry.height == 800;
        },
        programpeers::kLongWait))
        << "window at (" << geometry.x << ", " << geometry.y << ") " << geometry.width << "x"
        << geometry.height;
    // Fitted: 640 x 480 scaled to the screen's height, centred.
    const double fitted = 800.0 / 480.0;
    const double fittedLeft = (1280 - 640 * fitted) / 2;
    int wrong = 0;
    EXPECT_TRUE(waitForScaledPicture(fitted, fittedLeft, 0, kProgramToolbarBand, &wrong))
        << wrong << " blocks not where the fitted picture has them";

    // The toolbar hides in full screen; hovering its handle brings it back.
    ToolbarPlace handle;
    ASSERT_TRUE(waitForLive("handle", &handle)) << world_.logText();
    ASSERT_TRUE(pointerTo(handle.centreX(), handle.centreY()));
    clickControl("zoomActual");
    if (HasFatalFailure()) return;
    int64_t error = -1;
    EXPECT_TRUE(waitForPictureAtOneToOne(320, 160, 0, 0, 640, 480, &error))
        << error << " pixels differ from the server's picture";

    clickControl("zoomFit");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForScaledPicture(fitted, fittedLeft, 0, kProgramToolbarBand, &wrong))
        << wrong << " blocks not where the fitted picture has them";

    clickControl("__fullscreen__");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pumpUntil(
        [&] {
            return programpeers::windowGeometry(world_.display(), window_, &geometry) &&
                   geometry.width < 1280;
        },
        programpeers::kLongWait))
        << "window at (" << geometry.x << ", " << geometry.y << ") " << geometry.width << "x"
        << geometry.height;
    EXPECT_TRUE(world_.programRunning());
    world_.stopProgram();
}

// The colour the depth test serves: no channel of it is a whole step of a 16-bit or an 8-bit
// format, so only a 32-bit session shows it unchanged.
constexpr uint32_t kProgramToolbarDepthColour = 0xC03070u;

// The colour-depth slider dragged with the pointer as a user drags it (pressed on its knob, moved,
// let go) changes the session's pixel format, and the picture shows it: exact at the start (a link's
// computer has no depth chosen, so the session runs in full colour), close to it at 16 bits, degraded
// at 8, exact at 32 again. A knob let go between two steps lands on the nearer one.
TEST_F(ToolbarProgram, TheColourDepthSliderDraggedByThePointerSetsTheNearestDepth) {
    ASSERT_TRUE(peers::runOnDisplay(server_.display(), {"xsetroot", "-solid", "#c03070"}).ok());
    startViewer();
    if (HasFatalFailure()) return;
    // The row holds the slider only in a window wider than the remote screen.
    ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "windowsize", window_, "960", "720"}).ok());
    ASSERT_TRUE(waitForPlaces([](const ToolbarPlaces& p) {
        return p.count("view") && p.at("view").width == 960 && p.at("view").height == 720;
    })) << world_.logText();
    ToolbarPlace slider;
    ASSERT_TRUE(waitForLive("bppSlider", &slider)) << world_.logText();

    // The picture's colour where the toolbar is not, when every sampled point shows the same one.
    const ToolbarPlace shown = view();
    auto uniformColour = [&](uint32_t* colour) {
        peers::Screenshot shot;
        if (!peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot)) return false;
        bool first = true;
        for (int fx : {1, 2, 3})
            for (int fy : {1, 2}) {
                const int x = shown.x + shown.width * fx / 4, y = shown.y + kProgramToolbarBand + 150 * fy;
                if (x >= shot.width || y >= shot.height) return false;
                const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
                const uint32_t here = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                if (!first && here != *colour) return false;
                *colour = here;
                first = false;
            }
        return true;
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40) return false;
        return true;
    };

    // A link's computer has no depth chosen: the session runs in full colour, the picture exact.
    ASSERT_TRUE(world_.waitForLog("serverbpp changed to 32.")) << world_.logText();
    uint32_t full = 0;
    ASSERT_TRUE(pumpUntil([&] { return uniformColour(&full) && full == kProgramToolbarDepthColour; },
                          programpeers::kLongWait))
        << std::hex << full;

    // 16 bits first (the colour close to the exact one but not it), then 8 (neither) and 32 again.
    uint32_t sixteen = 0;
    const struct {
        double from, to;  // places on the track, 0 (8 bits) to 1 (32 bits)
        int bits;
    } drags[] = {{1.0, 0.4, 16}, {0.5, 0.0, 8}, {0.0, 0.8, 32}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.bits);
        const std::string changed = "serverbpp changed to " + std::to_string(drag.bits) + ".";
        const size_t before = world_.logCount(changed);
        ASSERT_TRUE(waitForLive("bppSlider", &slider)) << world_.logText();
        // The knob is round: as wide as the slider is high. Its centre runs along the track between
        // half a knob from either end.
        const int knob = slider.height, y = slider.centreY();
        auto xAt = [&](double at) {
            return slider.x + knob / 2 + int(std::lround((slider.width - knob) * at));
        };
        ASSERT_TRUE(pointerTo(xAt(drag.from), y));
        ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "mousedown", "1"}).ok());
        for (int step = 1; step <= 4; ++step)
            ASSERT_TRUE(pointerTo(xAt(drag.from + (drag.to - drag.from) * step / 4), y));
        ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "mouseup", "1"}).ok());
        ASSERT_TRUE(world_.waitForLog(changed, before + 1)) << world_.logText();

        uint32_t colour = 0;
        EXPECT_TRUE(pumpUntil(
            [&] {
                if (!uniformColour(&colour)) return false;
                if (drag.bits == 32) return colour == kProgramToolbarDepthColour;
                if (drag.bits == 16) {
                    sixteen = colour;
                    return colour != kProgramToolbarDepthColour && near(colour, kProgramToolbarDepthColour);
                }
                return colour != sixteen && colour != kProgramToolbarDepthColour;
            },
            programpeers::kLongWait))
            << std::hex << colour;
    }
    EXPECT_TRUE(world_.programRunning());
}

// Keys typed and buttons clicked in the program's window reach an X client on the remote display
// (xev) at the remote coordinates; in observe mode (from the toolbar) nothing reaches it, and in
// control mode again.
TEST_F(ToolbarProgram, KeysAndClicksReachTheRemoteClientExceptWhileObserving) {
    peers::PeerProcess xev;
    ASSERT_TRUE(programpeers::startEventTester(xev, server_.display(), "320x240+100+80",
                                               {"keyboard", "button"}, world_.path("xev.log")))
        << "xev did not start or show its window (package x11-utils): " << xev.log();
    startViewer();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForPlaces([](const ToolbarPlaces& p) {
        return p.count("view") && p.at("view").width == 640 && p.at("view").height == 480;
    })) << world_.logText();
    const ToolbarPlace shown = view();
    // Clicks go through the picture as it is shown: wait until it shows at 1:1 (the start's fit may
    // still be moving it), so that a local point is the remote point the test expects.
    int64_t shownError = -1;
    ASSERT_TRUE(waitForPictureAtOneToOne(shown.x, shown.y + kProgramToolbarBand, 0, kProgramToolbarBand, 640,
                                         480 - kProgramToolbarBand, &shownError))
        << shownError << " pixels differ from the server's picture";
    auto typeKeys = [&](const char* keys) {
        return peers::runOnDisplay(world_.display(), {"xdotool", "windowfocus", "--sync", window_}).ok() &&
               peers::runOnDisplay(world_.display(), {"xdotool", "type", "--delay", "20", keys}).ok();
    };

    // Control: the click lands at the remote point under the pointer, the keys in xev's window.
    ASSERT_TRUE(clickAt(shown.x + 200, shown.y + 150));
    ASSERT_TRUE(typeKeys("qz"));
    EXPECT_TRUE(
        pumpUntil([&] { return programpeers::xevCount(xev.log(), "KeyPress", "keysym 0x7a, z") == 1; },
                  programpeers::kLongWait))
        << xev.log();
    EXPECT_EQ(programpeers::xevCount(xev.log(), "ButtonPress", "root:(200,150)"), 1u)
        << xev.log() << world_.logText();
    EXPECT_EQ(programpeers::xevCount(xev.log(), "KeyPress", "keysym 0x71, q"), 1u) << xev.log();

    // Observe: neither keys nor clicks; back in control, the next key arrives after them.
    clickControl("observeMode");
    if (HasFatalFailure()) return;
    ToolbarPlace control;
    ASSERT_TRUE(waitForLive("controlMode", &control)) << world_.logText();
    ASSERT_TRUE(clickAt(shown.x + 250, shown.y + 170));
    ASSERT_TRUE(typeKeys("w"));
    clickControl("controlMode");
    if (HasFatalFailure()) return;
    ToolbarPlace observe;
    ASSERT_TRUE(waitForLive("observeMode", &observe)) << world_.logText();
    ASSERT_TRUE(pointerTo(shown.x + 200, shown.y + 150));
    ASSERT_TRUE(typeKeys("k"));
    EXPECT_TRUE(
        pumpUntil([&] { return programpeers::xevCount(xev.log(), "KeyPress", "keysym 0x6b, k") == 1; },
                  programpeers::kLongWait))
        << xev.log();
    EXPECT_EQ(programpeers::xevCount(xev.log(), "KeyPress", "keysym 0x77, w"), 0u) << xev.log();
    EXPECT_EQ(programpeers::xevCount(xev.log(), "ButtonPress", "root:(250,170)"), 0u) << xev.log();
    EXPECT_TRUE(world_.programRunning());
}

// The toolbar's screenshot button asks where to save (the desktop's save dialog, answered by typing a
// path as a user does); the PNG written there holds the remote screen at its full size, pixel for
// pixel as the server has it (xwd of its display).
TEST_F(ToolbarProgram, AScreenshotFromTheToolbarIsThePictureTheServerHas) {
    startViewer();
    if (HasFatalFailure()) return;
    const ToolbarPlace shown = view();
    int64_t shownError = -1;
    ASSERT_TRUE(waitForPictureAtOneToOne(shown.x, shown.y + kProgramToolbarBand, 0, kProgramToolbarBand, 640,
                                         480 - kProgramToolbarBand, &shownError))
        << shownError << " pixels differ from the server's picture";

    clickControl("screenshotButton");
    if (HasFatalFailure()) return;
    const std::string dialog = world_.waitForWindow("Save screenshot");
    ASSERT_FALSE(dialog.empty()) << world_.logText();
    // The proposed name is selected in the dialog's name field: the typed path replaces it; ".png" is
    // added by the program.
    const std::string chosen = world_.path("shot");
    ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "windowfocus", "--sync", dialog}).ok());
    ASSERT_TRUE(peers::runOnDisplay(world_.display(), {"xdotool", "key", "ctrl+a"}).ok());
    ASSERT_TRUE(world_.typeInto(dialog, chosen));
    ASSERT_TRUE(world_.waitForLog("screenshot: done.")) << world_.logText();

    const std::string remote = world_.path("remote.xwd");
    ASSERT_TRUE(peers::runOnDisplay(server_.display(), {"xwd", "-root", "-silent", "-out", remote}).ok());
    ASSERT_EQ(runTool({"convert", "xwd:" + remote, "-alpha", "off", world_.path("remote.png")}), 0);
    ASSERT_EQ(runTool({"convert", chosen + ".png", "-alpha", "off", world_.path("saved.png")}), 0);
    std::string size;
    ASSERT_EQ(runTool({"identify", "-format", "%wx%h", world_.path("saved.png")}, &size), 0);
    EXPECT_EQ(size, "640x480");
    std::string output;
    const int status = runTool(
        {"compare", "-metric", "AE", world_.path("saved.png"), world_.path("remote.png"), "null:"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(std::atoll(output.c_str()), 0) << output << " pixels differ from the server's picture";
    EXPECT_TRUE(world_.programRunning());
}

}  // namespace
