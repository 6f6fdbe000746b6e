// A whole VNC session drawn by the remote-screen renderer, as the program runs it: the session
// (RFBConnection) on its own thread is given a renderer holder that makes real renderers, asks the
// holder for its frame-buffer layer, and the renderer the holder announces on the GUI thread builds its
// scene on a private Xvfb's llvmpipe context. Its snapshot is compared with what the server shows:
// the test server's known picture, and Xtigervnc's display after an X client drew on it (read with
// xwd). Everything runs over 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RendererHolderTestSupport.h"
#include "RendererSessionFixture.h"
#include "RendererTestSupport.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "peers/RFBTestPicture.h"
#include "peers/RFBTestServer.h"
#include "peers/VNCPeers.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBConnection.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBSettings.h"
#include "support/NGLPixelFixture.h"
#include "support/QtTestSupport.h"

namespace {

constexpr double kLongWait = 60.0;

// What the session told its owner.
class SessionEvents : public NObject {
    N_OBJECT(SessionEvents)
public:
    std::mutex mutex;
    std::vector<int32_t> errors;
    bool ready = false;

protected:
    ~SessionEvents() override = default;
};

// A session made as the server connection makes it, with the holder as its renderer.
struct VNCSession {
    NRef<SessionEvents> events = nnew<SessionEvents>();
    NRef<RFBConnection> connection;

    VNCSession(int port, MQDPRenderer* renderer) {
        NRef<RFBSettings> computer = nnew<RFBSettings>();
        computer->setAddress(NSTR("127.0.0.1"));
        computer->setPort(port);
        computer->setSecurityType(kRFBSecurityNone);
        computer->setPreferredBpp(NNumber::numberWithInt(32).get());
        // The pictures are compared pixel for pixel: a lossless encoding of the user's choosing (the
        // default list asks for Tight, whose JPEG a picture of many colours takes).
        NRef<NMutableArray> encodings = NMutableArray::array();
        encodings->addObject(
            NMutableArray::arrayWithObjects(NSTR("ZRLE"), NNumber::numberWithBool(true).get()).get());
        computer->setPreferredEncodings(encodings.get());
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = computer;
        args->options = kQDConnectionOptionNoConnectionReports;
        connection = nnew<RFBConnection>();
        EXPECT_FALSE(connection->initWithArgs(args.get()).failed());
        connection->setRenderer(renderer);
        NObject* target = events.get();
        auto& lists = connection->callbacks();
        lists.error.addFunction(
            target, +[](SessionEvents* e, QDRemoteConnection::Ref, int32_t code) {
                std::lock_guard<std::mutex> guard(e->mutex);
                e->errors.push_back(code);
            });
        lists.initFinished.addFunction(
            target, +[](SessionEvents*, QDRemoteConnection::Ref c, int32_t code) {
                if (code == 0) c->continueWithInit();
            });
        lists.validated.addFunction(
            target, +[](SessionEvents* e, QDRemoteConnection::Ref c) {
                {
                    std::lock_guard<std::mutex> guard(e->mutex);
                    e->ready = true;
                }
                c->continueWithInit();
            });
    }
    ~VNCSession() { stop(); }
    void stop() {
        if (!connection) return;
        connection->cancel();
        EXPECT_TRUE(pumpUntil([&] { return connection->isThreadFinished(); }, kLongWait));
        connection = nullptr;
    }
    std::vector<int32_t> errors() {
        std::lock_guard<std::mutex> guard(events->mutex);
        return events->errors;
    }
};

// The snapshot's pixel against the wanted colour: within one step (llvmpipe's texture path).
bool near(const uint8_t* got, uint8_t r, uint8_t g, uint8_t b) {
    return std::abs(got[0] - r) <= 1 && std::abs(got[1] - g) <= 1 && std::abs(got[2] - b) <= 1;
}

// The first pixel of the snapshot that differs from `want` (x, y → r, g, b), or empty.
std::string firstDifference(NBitmap* shot, int width, int height,
                            const std::function<void(int, int, uint8_t[3])>& want) {
    NBitmapGeneric* pixels = ncast<NBitmapGeneric>(shot);
    if (!pixels) return "no snapshot";
    if (pixels->size().width != width || pixels->size().height != height)
        return "size " + std::to_string(pixels->size().width) + "x" + std::to_string(pixels->size().height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p =
                pixels->pixelData() + y * pixels->bytesPerRow() + x * 4;  // RGBA, top row first
            uint8_t rgb[3];
            want(x, y, rgb);
            if (!near(p, rgb[0], rgb[1], rgb[2]))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) +
                       " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " for " +
                       std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
        }
    return "";
}

class SessionIntoRenderer : public rendersession::SessionRendererTest {
protected:
    // Draws the view until its snapshot of the whole remote screen matches `want`; the last difference.
    std::string drawUntilSnapshotMatches(int width, int height,
                                         const std::function<void(int, int, uint8_t[3])>& want) {
        std::string difference = "no view";
        (void)pumpUntil(
            [&] {
                if (!view()) return false;
                (void)view()->draw();
                NRef<NBitmap> shot = view()->snapshotBitmap(NIntSize{width, height});
                difference = shot ? firstDifference(shot.get(), width, height, want) : "no snapshot";
                return difference.empty();
            },
            kLongWait);
        return difference;
    }
};

TEST_F(SessionIntoRenderer, TheSessionDrawsIntoTheLayerTheHolderMade) {
    peers::RFBTestServer server;
    peers::RFBTestServerOptions options;
    ASSERT_TRUE(server.start(options)) << server.log();

    VNCSession session(server.port(), holder.get());
    ASSERT_FALSE(session.connection->start().failed());
    ASSERT_TRUE(pumpUntil([&] { return view() && view()->hasContent(); }, kLongWait)) << server.log();

    // The layer the session draws into is the renderer's own, and it is what the holder shows.
    NRef<MQDPFrameBufferLayer> layer = session.connection->frameBufferLayer();
    ASSERT_TRUE(layer);
    EXPECT_NE(ncast<QDGLFrameBufferLayer>(layer->self()), nullptr);
    EXPECT_EQ(ncast<RFBFrameBufferLayer>(layer->self()), nullptr);
    NRef<NArray> shown = holder->layers();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->count(), 1u);
    EXPECT_EQ(shown->objectAtIndexNoRetain(0), layer->self());
    EXPECT_EQ(views->made.size(), 1u);

    EXPECT_EQ(drawUntilSnapshotMatches(options.width, options.height,
                                       [](int x, int y, uint8_t rgb[3]) {
                                           const rfbtest::Rgb p = rfbtest::picturePixel(x, y);
                                           rgb[0] = p.r, rgb[1] = p.g, rgb[2] = p.b;
                                       }),
              "");
    EXPECT_TRUE(session.errors().empty());

    // The session's end takes its layer out of the holder; the view stays (the holder keeps its last).
    session.stop();
    shown = holder->layers();
    EXPECT_EQ(shown ? shown->count() : 0u, 0u);
    EXPECT_EQ(views->removed, 0);
}

// The test pattern an X client set on Xtigervnc's root window, then a plain colour set over it: each
// time the snapshot of the whole remote screen is what `xwd` reads of the server's display (the first
// from the whole-screen update, the second from the incremental ones the session asks for later).
TEST_F(SessionIntoRenderer, XtigervncsDisplayAfterAnXClientDrewIsWhatTheRendererShows) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    peers::TigerVNCServer tiger;
    peers::TigerVNCOptions options;
    ASSERT_TRUE(tiger.start(folder.path(), options)) << tiger.log();
    ASSERT_TRUE(peers::drawTestPattern(tiger.display(), folder.path()));

    VNCSession session(tiger.port(), holder.get());
    ASSERT_FALSE(session.connection->start().failed());
    ASSERT_TRUE(pumpUntil([&] { return view() && view()->hasContent(); }, kLongWait)) << tiger.log();

    // What the server's display shows; `drawn` names what the X client drew at (5, 7), so the
    // comparison is never against a screen the client did not draw on.
    auto expectSnapshotIsTheDisplay = [&](const uint8_t drawn[3]) {
        peers::Screenshot shot;
        ASSERT_TRUE(peers::grabDisplay(tiger.display(), folder.path(), &shot));
        ASSERT_EQ(shot.width, options.width);
        ASSERT_EQ(shot.height, options.height);
        const uint8_t* q = shot.rgb.data() + (7 * shot.width + 5) * 3;
        ASSERT_TRUE(q[0] == drawn[0] && q[1] == drawn[1] && q[2] == drawn[2])
            << int(q[0]) << " " << int(q[1]) << " " << int(q[2]);
        EXPECT_EQ(drawUntilSnapshotMatches(shot.width, shot.height,
                                           [&](int x, int y, uint8_t rgb[3]) {
                                               const uint8_t* s = shot.rgb.data() + (y * shot.width + x) * 3;
                                               rgb[0] = s[0], rgb[1] = s[1], rgb[2] = s[2];
                                           }),
                  "");
    };
    uint8_t pattern[3];
    peers::testPatternPixel(5, 7, pattern);
    expectSnapshotIsTheDisplay(pattern);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(peers::runOnDisplay(tiger.display(), {"xsetroot", "-solid", "#204060"}).ok());
    const uint8_t solid[3] = {0x20, 0x40, 0x60};
    expectSnapshotIsTheDisplay(solid);
    EXPECT_TRUE(session.errors().empty());
}

}  // namespace
