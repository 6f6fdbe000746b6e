// The program's other windows over an open viewer, on a private Xvfb with openbox: the main window
// and a connection's error page raised over a viewer that fills most of the screen read back from the
// screen (xwd of the root window, as a user's screenshot tool reads it) as their own pictures (xwd of
// the window itself), pixel for pixel. Both ways the viewer presents under Mesa's llvmpipe are
// taken: by default the processor draws and no GL driver is loaded; "--gl:desktop" keeps the GL.
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramPeerWorld.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/WindowManagerPeer.h"
#include "support/QtTestSupport.h"

namespace {

using programpeers::DisplayWorld;

// The remote screen: nearly as large as the local one (1280 x 800), in one colour.
constexpr int kOverViewerRemoteWidth = 1280;
constexpr int kOverViewerRemoteHeight = 720;
constexpr char kOverViewerRemoteColour[] = "#ff00ff";  // exact at 16 bits a pixel too
constexpr uint32_t kOverViewerRemoteRGB = 0xff00ff;

using programpeers::WindowGeometry;

bool overViewerOverlap(const WindowGeometry& a, const WindowGeometry& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// How the viewer presents: the switches the program starts with and whether it draws with the GL
// (the GL driver loaded) or on the processor (logged, no GL driver loaded).
struct OverViewerPresentation {
    const char* name;
    std::vector<const char*> switches;
    bool drawsWithGL;
};

const OverViewerPresentation kOverViewerPresentations[] = {
    {"Processor", {}, false},
    {"DesktopGL", {"--gl:desktop"}, true},
};

class WindowsOverViewer : public ::testing::TestWithParam<OverViewerPresentation> {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
        ASSERT_TRUE(manager_.start(world_.display(), world_.path("xvfb"))) << manager_.log();
        peers::TigerVNCOptions options;
        options.width = kOverViewerRemoteWidth;
        options.height = kOverViewerRemoteHeight;
        ASSERT_TRUE(server_.start(world_.path("xvfb"), options)) << server_.log();
        ASSERT_TRUE(
            peers::runOnDisplay(server_.display(), {"xsetroot", "-solid", kOverViewerRemoteColour}).ok());
    }

    // The top-level client window (a child of openbox's frame) whose whole name is `name`.
    std::string topLevelNamed(const std::string& name) const {
        return programpeers::shownWindowNamed(world_.display(), name);
    }

    // Whether the centre of the window shows the remote colour on the screen.
    bool showsRemoteColour(const std::string& window) const {
        WindowGeometry rect;
        peers::Screenshot shot;
        if (!programpeers::windowGeometry(world_.display(), window, &rect) ||
            !peers::grabDisplay(world_.display(), world_.path("xvfb"), &shot))
            return false;
        const int x = rect.x + rect.width / 2, y = rect.y + rect.height / 2;
        if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return false;
        const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
        return (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == kOverViewerRemoteRGB;
    }

    // Pixels of the window's own picture that the screen shows otherwise where the window lies (the
    // window's part on the screen only); -1 when a picture could not be had. `blank` tells whether the
    // window's own picture is all one colour (then the comparison would prove nothing).
    int64_t differingPixels(const std::string& window, bool* blank) const {
        WindowGeometry rect;
        peers::Screenshot screen, own;
        if (!programpeers::windowGeometry(world_.display(), window, &rect) ||
            !peers::grabWindow(world_.display(), window, world_.path("xvfb"), &own) ||
            !peers::grabDisplay(world_.display(), world_.path("xvfb"), &screen) || own.width != rect.width ||
            own.height != rect.height)
            return -1;
        *blank = true;
        int64_t differing = 0;
        for (int y = 0; y < own.height; ++y)
            for (int x = 0; x < own.width; ++x) {
                const uint8_t* mine = &own.rgb[(size_t(y) * size_t(own.width) + size_t(x)) * 3];
                if (std::memcmp(mine, own.rgb.data(), 3) != 0) *blank = false;
                const int sx = rect.x + x, sy = rect.y + y;
                if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) continue;
                if (std::memcmp(mine, &screen.rgb[(size_t(sy) * size_t(screen.width) + size_t(sx)) * 3], 3) !=
                    0)
                    ++differing;
            }
        return differing;
    }

    // Raises the window over the viewer and waits until the screen shows its own picture (a line
    // edit's blinking cursor may differ between the two reads: the next pair is read then).
    void expectReadsBackAsItself(const std::string& window, const std::string& viewer, const char* what) {
        WindowGeometry windowRect, viewerRect;
        ASSERT_TRUE(programpeers::windowGeometry(world_.display(), window, &windowRect));
        ASSERT_TRUE(programpeers::windowGeometry(world_.display(), viewer, &viewerRect));
        ASSERT_TRUE(overViewerOverlap(windowRect, viewerRect)) << what << " does not lie over the viewer";
        ASSERT_TRUE(
            peers::runOnDisplay(world_.display(), {"xdotool", "windowactivate", "--sync", window}).ok());
        int64_t differing = -1;
        bool blank = true;
        const bool same = pumpUntil(
            [&] {
                differing = differingPixels(window, &blank);
                return differing == 0 && !blank;
            },
            programpeers::kLongWait);
        EXPECT_TRUE(same) << what << ": " << differing << " pixels of its " << windowRect.width << " x "
                          << windowRect.height << " read otherwise from the screen"
                          << (blank ? " (its own picture is blank)" : "") << "\n"
                          << world_.logText();
    }

    DisplayWorld world_;
    peers::WindowManagerPeer manager_;
    peers::TigerVNCServer server_;
};

TEST_P(WindowsOverViewer, TheMainWindowAndAConnectionErrorReadBackAsTheirOwnPictures) {
    const OverViewerPresentation& presentation = GetParam();
    QStringList arguments;
    for (const char* word : presentation.switches) arguments << QString::fromUtf8(word);
    arguments << QStringLiteral("vnc://127.0.0.1:%1").arg(server_.port());
    world_.startProgram(arguments);
    const std::string viewer = world_.waitForWindow("(VNC)");
    ASSERT_FALSE(viewer.empty()) << world_.logText();
    ASSERT_TRUE(pumpUntil([&] { return showsRemoteColour(viewer); }, programpeers::kLongWait))
        << world_.logText();
    EXPECT_EQ(world_.logText().find("the processor draws.") == std::string::npos, presentation.drawsWithGL)
        << world_.logText();
    const std::string maps = readFile("/proc/" + std::to_string(world_.programPid()) + "/maps");
    ASSERT_NE(maps.find("libQt5Widgets"), std::string::npos);  // the file is the program's map
    for (const char* library : {"libLLVM", "swrast_dri"})
        EXPECT_EQ(maps.find(library) != std::string::npos, presentation.drawsWithGL) << library;

    const std::string mainWindow = topLevelNamed("Quendal - Computer list");
    ASSERT_FALSE(mainWindow.empty()) << world_.logText();
    expectReadsBackAsItself(mainWindow, viewer, "the main window");

    // A second connection to a port nobody listens on, handed to the running program by a second
    // start: its error page comes up over the viewer.
    const std::string closedPort = std::to_string(peers::freeLoopbackPort());
    ASSERT_TRUE(world_.runSecondStart(
        {QStringLiteral("vnc://127.0.0.1:%1").arg(QString::fromStdString(closedPort))}));
    ASSERT_TRUE(world_.waitForLog("connecting to [127.0.0.1]:[" + closedPort + "] failed"))
        << world_.logText();
    const std::string errorPage = topLevelNamed("127.0.0.1");
    ASSERT_FALSE(errorPage.empty()) << world_.logText();
    expectReadsBackAsItself(errorPage, viewer, "the connection's error page");
}

INSTANTIATE_TEST_SUITE_P(Presentations, WindowsOverViewer, ::testing::ValuesIn(kOverViewerPresentations),
                         [](const ::testing::TestParamInfo<OverViewerPresentation>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
