// The whole chain against a real VNC server: the program itself is started on a private Xvfb (xcb,
// Mesa's llvmpipe) with a "vnc://" link to Xtigervnc on 127.0.0.1; the Dispatcher connects, the viewer
// is made, its window appears, and a screenshot of the display shows the server's test pattern in it,
// pixel for pixel below the pinned toolbar; SIGTERM then ends it in order, with 0. The program gets a
// fresh home whose settings point the cloud gateway at loopback, so nothing leaves the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/text/NString.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "support/ProgramEnvironment.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace {

// Where on the screenshot the remote picture lies: the bounding box of the pattern's two colours,
// and how many pixels inside it follow the pattern from the box's corner.
struct PictureMatch {
    int left = 0, top = 0, width = 0, height = 0;
    int64_t matching = 0;  // below the toolbar's band
};

// The window's floating toolbar is pinned over the top of the remote screen (centred, at most this
// high): the rows under it are not compared.
constexpr int kToolbarBand = 48;

// The session may run at 16 bits a pixel: each channel of the picture is then the server's value
// with its low bits dropped and refilled, a few steps off. 0: not a pattern colour; 1: foreground
// (#ff8000); 2: background (#336699).
constexpr int kChannelTolerance = 10;

int patternClass(const uint8_t* p) {
    static const uint8_t colours[2][3] = {{0xff, 0x80, 0x00}, {0x33, 0x66, 0x99}};
    for (int c = 0; c < 2; ++c) {
        bool near = true;
        for (int i = 0; i < 3; ++i)
            near = near && std::abs(int(p[i]) - int(colours[c][i])) <= kChannelTolerance;
        if (near) return c + 1;
    }
    return 0;
}

PictureMatch findPicture(const peers::Screenshot& shot) {
    PictureMatch m;
    int right = -1, bottom = -1;
    m.left = shot.width;
    m.top = shot.height;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (patternClass(&shot.rgb[size_t(y * shot.width + x) * 3]) != 0) {
                m.left = std::min(m.left, x);
                m.top = std::min(m.top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return PictureMatch{};
    m.width = right - m.left + 1;
    m.height = bottom - m.top + 1;
    for (int y = kToolbarBand; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            uint8_t want[3];
            peers::testPatternPixel(x, y, want);
            const uint8_t* got = &shot.rgb[size_t((m.top + y) * shot.width + m.left + x) * 3];
            m.matching += patternClass(got) == patternClass(want);
        }
    return m;
}

TEST(ProgramScreenPeerTest, AVNCLinkOpensTheRemoteScreenInAWindow) {
    TempFolder folder("viewer-program");
    peers::XvfbDisplay local;
    ASSERT_TRUE(local.start(folder.path(), 1280, 1024)) << "Xvfb did not start (package xvfb)";
    ASSERT_TRUE(local.waitForOpenGL()) << "no OpenGL on the private display (Mesa's llvmpipe)";
    peers::TigerVNCServer server;
    ASSERT_TRUE(server.start(folder.path(), peers::TigerVNCOptions{})) << server.log();
    ASSERT_TRUE(peers::drawTestPattern(server.display(), folder.path()));

    // The user's world: a fresh home, nothing beyond this machine.
    ASSERT_TRUE(makeProgramWorld(folder));
    // Its exit status is checked below (its own leak check is off, see programEnvironmentOnDisplay).
    QProcessEnvironment environment = programEnvironmentOnDisplay(folder, local.display());
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::MergedChannels);
    program->setStandardOutputFile(QString::fromStdString(folder.file("program.log")));
    const QString link = QStringLiteral("vnc://127.0.0.1:%1").arg(server.port());
    program->start(QStringLiteral(QUENDAL_PROGRAM_PATH), {link});
    ASSERT_TRUE(program->waitForStarted(60000));

    // The picture arrives when the session, the viewer and its window are up: wait for it.
    PictureMatch match;
    const bool shown = pumpUntil(
        [&] {
            peers::Screenshot shot;
            if (program->state() != QProcess::Running ||
                !peers::grabDisplay(local.display(), folder.path(), &shot))
                return program->state() != QProcess::Running;
            match = findPicture(shot);
            return match.width == 640 && match.height == 480 &&
                   match.matching == int64_t(640) * (480 - kToolbarBand);
        },
        240.0);
    const bool running = program->state() == QProcess::Running;
    // SIGTERM during the session ends the program in order and with 0: the session ends on its own
    // thread on the way out and lets its renderer's GL objects go before Qt's platform does.
    program->terminate();
    const bool ended = program->waitForFinished(120000);
    if (!ended) {
        program->kill();
        program->waitForFinished(30000);
    }
    ASSERT_TRUE(running) << "the program ended; its log is " << folder.file("program.log");
    EXPECT_TRUE(ended) << "the program did not end on SIGTERM";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "its log is " << folder.file("program.log");
    EXPECT_EQ(program->exitCode(), 0) << "its log is " << folder.file("program.log");
    EXPECT_TRUE(shown) << "picture at (" << match.left << ", " << match.top << ") " << match.width << "x"
                       << match.height << ", " << match.matching << " pixels as drawn";
    EXPECT_EQ(match.width, 640);
    EXPECT_EQ(match.height, 480);
    EXPECT_EQ(match.matching, int64_t(640) * (480 - kToolbarBand));
}

}  // namespace
