// Frames of a live VNC session, from an X client's drawing to the viewer's window: Xtigervnc
// (tests/peers) serves a 1920 x 1080 display; in each iteration this program, as an X client of that
// display, paints a new full-screen picture (a background and moving bars), reads the server's updates
// through the RFB client (ZRLE, 32 bits, the session's BGRA frame buffer) until the frame buffer holds
// that picture, and shows it. One row shows it through the renderer (the frame-buffer layer, tiled
// sprite, Direct3D 11 stand-in and a render view presenting into a viewer window on Mesa's llvmpipe,
// in an Xvfb of its own); the other blits the same frame buffer into a plain widget with
// QPainter::drawImage. Both rows pay the same X drawing, encoding and decoding; the counters are
// frames per second. docs/viewer.md keeps the figures.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ViewerBenchWindow.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketStream.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClientFixtures.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBStartup.h"
#include "settings/RFBSettings.h"
#include "support/SoftwareGLDisplay.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

namespace {

constexpr int kLiveWidth = 1920;
constexpr int kLiveHeight = 1080;
constexpr int32_t kEncodingZRLE = 16;
constexpr double kServerWait = 10.0;  // seconds the server may stay silent before the run gives up
constexpr int kBars = 12;
constexpr int kBarWidth = 48;

// The colours of frame n: the background and the bars (0xRRGGBB, never equal).
uint32_t backgroundOf(uint32_t frame) {
    return 0x204000u | (frame * 37u) % 200u;
}
uint32_t barsOf(uint32_t frame) {
    return 0xE0E0E0u - ((frame * 53u) % 200u);
}
int barLeft(uint32_t frame, int bar) {
    return int((frame * 29u + uint32_t(bar) * 160u) % uint32_t(kLiveWidth - kBarWidth));
}

// This program as an X client of the server's display: paints frame n over the whole root window.
class Animator {
public:
    bool open(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (!connection_ || xcb_connection_has_error(connection_)) return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        if (!screen) return false;
        root_ = screen->root;
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, root_, 0, nullptr);
        return true;
    }
    ~Animator() {
        if (connection_) xcb_disconnect(connection_);
    }
    void paint(uint32_t frame) {
        fill(backgroundOf(frame), {xcb_rectangle_t{0, 0, kLiveWidth, kLiveHeight}});
        std::vector<xcb_rectangle_t> bars;
        for (int bar = 0; bar < kBars; ++bar)
            bars.push_back(xcb_rectangle_t{int16_t(barLeft(frame, bar)), 0, kBarWidth, kLiveHeight / 2});
        fill(barsOf(frame), bars);
        // A round trip: the server has drawn everything when it answers.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    void fill(uint32_t colour, const std::vector<xcb_rectangle_t>& rects) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
        xcb_poly_fill_rectangle(connection_, root_, gc_, uint32_t(rects.size()), rects.data());
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
};

// The session's RFB client over 127.0.0.1, frame buffer in the session's format (BGRA bytes).
struct LiveSession {
    rfbfixtures::ClientRig rig{rfbfixtures::kFormatRGB565, rfbfixtures::kFormatBGRA32};
    NRef<NSocket> socket;

    bool connect(int port) {
        socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        NRef<NSocketEndpoint> endpoint =
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), port);
        if (!socket || socket->connect(endpoint.get(), 20.0).failed()) return false;
        rig.client->setStreams(NSocketInputStream::streamWithSocket(socket.get()).get(),
                               NSocketOutputStream::streamWithSocket(socket.get()).get());
        return handshake() && startUpdates();
    }
    ~LiveSession() {
        if (socket) socket->close();
    }
    // Version, security type None, ClientInit, ServerInit.
    bool handshake() {
        NRef<NString> version;
        if (rig.client->protocolVersionMessage(&version).failed()) return false;
        const int32_t minor = rig.client->protocolMinor() < 8 ? rig.client->protocolMinor() : 8;
        if (rig.client->destination()->sendProtocolVersionMessage(3, minor).failed()) return false;
        std::vector<int32_t> offered;
        bool ultra, tls, veNCrypt;
        if (rig.client->securityMessage(&offered, &ultra, &tls, &veNCrypt).failed()) return false;
        if (!rig.client->isProtocolVersion33() &&
            rig.client->destination()->sendSecurityMessage(uint8_t(kRFBSecurityNone)).failed())
            return false;
        if (minor >= 8) {
            NResult authResult = NResultOK;
            if (rig.client->securityResultMessage(&authResult).failed() || authResult.failed()) return false;
        }
        if (rig.client->destination()->sendClientInitMessage(1).failed()) return false;
        bool select, refused;
        NRef<NString> user;
        return !rig.client->serverInitMessage(&select, &user, &refused).failed();
    }
    bool startUpdates() {
        if (rig.client->setFramebufferBpp(32).failed() || rig.client->setPixelFormatForBpp(32).failed())
            return false;
        NRef<NMutableArray> list = NMutableArray::array();
        list->addObject(NNumber::numberWithInt(kEncodingZRLE).get());
        return !rig.client->destination()->sendSetEncodingsMessage(list.get()).failed();
    }
    RFBFramebuffer* frameBuffer() { return rig.frameBuffer(); }

    uint32_t pixel(int x, int y) {
        RFBFramebuffer* fb = frameBuffer();
        const uint8_t* p = fb->pixelData() + int64_t(y) * fb->bytesPerRow() + int64_t(x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;  // blue, green, red
    }
    bool holds(uint32_t frame) {
        return pixel(kLiveWidth - 1, kLiveHeight - 1) == backgroundOf(frame) &&
               pixel(barLeft(frame, 0) + kBarWidth / 2, 0) == barsOf(frame) &&
               pixel(barLeft(frame, kBars - 1) + kBarWidth / 2, kLiveHeight / 2 - 1) == barsOf(frame);
    }
    // Asks for updates and reads them until the frame buffer holds frame n; false when the server
    // stays silent or the stream breaks.
    bool receive(uint32_t frame, bool incremental) {
        if (rig.client->requestFramebufferUpdate(incremental, NIntRect{{0, 0}, {0, 0}}).failed())
            return false;
        for (;;) {
            NResult r = rig.client->waitForServerData(kServerWait);
            if (r == NResultSocketEmpty || r.failed()) return false;
            bool update = false, displayInfo = false;
            if (rig.client->readServerMessage(&update, &displayInfo).failed()) return false;
            if (!update) continue;
            if (holds(frame)) return true;
            if (rig.client->requestFramebufferUpdate(true, NIntRect{{0, 0}, {0, 0}}).failed()) return false;
        }
    }
};

// The plain blit: the frame buffer's pixels drawn over the widget with QPainter::drawImage.
class PainterWidget : public QWidget {
public:
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
    }
};

struct Scene {
    explicit Scene(const std::string& serverDisplay, int port) {
        if (!animator.open(serverDisplay) || !session.connect(port)) return;
        RFBFramebuffer* frameBuffer = session.frameBuffer();
        if (frameBuffer->size().width != kLiveWidth || frameBuffer->size().height != kLiveHeight) return;
        if (!shown.open(frameBuffer)) return;
        painter.image = QImage(frameBuffer->pixelData(), kLiveWidth, kLiveHeight,
                               int(frameBuffer->bytesPerRow()), QImage::Format_RGB32);
        painter.setAttribute(Qt::WA_OpaquePaintEvent);
        painter.resize(kLiveWidth, kLiveHeight);
        painter.move(0, 0);
        painter.show();
        for (int i = 0; i < 200 && !(shown.exposed() && painter.isVisible()); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The first frame comes whole.
        animator.paint(0);
        ready = shown.exposed() && session.receive(0, false);
    }

    Animator animator;
    LiveSession session;
    viewerbench::ViewerWindowShowing shown{kLiveWidth, kLiveHeight};
    PainterWidget painter;
    uint32_t frame = 0;
    bool ready = false;
};

Scene* gScene = nullptr;

// The next picture painted on the server's display and received into the frame buffer.
bool nextFrame(Scene& scene) {
    scene.animator.paint(++scene.frame);
    return scene.session.receive(scene.frame, true);
}

void BM_LiveSessionThroughTheRenderer(benchmark::State& state) {
    if (!gScene || !gScene->ready) return state.SkipWithError("no session or no window");
    gScene->shown.window->raise();
    const int64_t before = gScene->shown.view->framesDrawn();
    for (auto _ : state) {
        if (!nextFrame(*gScene)) return state.SkipWithError("the server sent no frame");
        gScene->shown.showFrame();
    }
    if (gScene->shown.view->framesDrawn() - before != int64_t(state.iterations()))
        state.SkipWithError("a frame was not presented");
    if (gScene->shown.viewer.failed) state.SkipWithError("the view reported an error");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveSessionThroughTheRenderer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_LiveSessionQPainterBlit(benchmark::State& state) {
    if (!gScene || !gScene->ready) return state.SkipWithError("no session or no window");
    gScene->painter.raise();
    for (auto _ : state) {
        if (!nextFrame(*gScene)) return state.SkipWithError("the server sent no frame");
        gScene->painter.repaint();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveSessionQPainterBlit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    nstartup(&viewerbench::offerViewerWindow);
    peers::TempDir folder;
    peers::XvfbDisplay xvfb;
    if (!folder.valid() || !xvfb.start(folder.path(), kLiveWidth, kLiveHeight)) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    peers::TigerVNCServer tiger;
    peers::TigerVNCOptions options;
    options.width = kLiveWidth;
    options.height = kLiveHeight;
    if (!tiger.start(folder.path(), options)) {
        fprintf(stderr, "Xtigervnc did not start: %s\n", tiger.log().c_str());
        return 1;
    }
    testgl::useSoftwareGLOn(xvfb);
    const int status = viewerbench::runWithScene("bench_vnc_live_frames", &argc, argv, gScene, [&] {
        return std::make_unique<Scene>(tiger.display(), tiger.port());
    });
    tiger.stop();
    xvfb.stop();
    nshutdown();
    return status;
}
