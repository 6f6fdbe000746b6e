// A VNC session's screen through the renderer holder, drawn for real: the RFB client on a session thread
// talks to the test server (tests/peers/rfbserver, Debian's libvncserver) over 127.0.0.1, decodes into a
// renderer frame-buffer layer it handed to the holder, and the view the holder announced on the GUI
// thread draws the server's known picture on llvmpipe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RendererHolderTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketStream.h"
#include "peers/RFBTestPicture.h"
#include "peers/RFBTestServer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBNetworkDest.h"
#include "settings/RFBSettings.h"
#include "support/QtTestSupport.h"

using namespace rendertest;
using namespace holdertest;

namespace {

// The frame-buffer formats the VNC session asks the client for (RGB 565, and blue-green-red-x).
constexpr int32_t kSessionFormat16 = 3;
constexpr int32_t kSessionFormat32 = 2;
constexpr int32_t kRawEncoding = 0;
constexpr int kMaxUpdates = 50;

// The session's side, on its own thread: connect, handshake with security type None, make the layer and
// hand it to the holder as the session does once initialised, then read updates until the picture is
// complete. Answers what went wrong, or empty.
std::string runSession(int port, QDGLRendererHolder* holder, NRef<QDGLFrameBufferLayer>* made) {
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(nnew<RFBFramebuffer>().get());
    *made = layer;
    NRef<RFBSettings> settings = nnew<RFBSettings>();
    NRef<RFBClient> client =
        nnew<RFBClient>(kSessionFormat16, kSessionFormat32, layer.get(), holder, settings.get());
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    NRef<NSocketEndpoint> endpoint =
        NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), port);
    if (!socket || socket->connect(endpoint.get(), 20.0).failed()) return "no connection";
    client->setStreams(NSocketInputStream::streamWithSocket(socket.get()).get(),
                       NSocketOutputStream::streamWithSocket(socket.get()).get());
    std::string failure;
    auto step = [&](NResult r, const char* what) {
        if (r.failed() && failure.empty()) failure = std::string(what) + " " + std::to_string(r.code());
        return failure.empty();
    };
    NRef<NString> version;
    std::vector<int32_t> offered;
    bool ultra = false, tls = false, veNCrypt = false, select = false, refused = false;
    NResult authResult = NResultOK;
    NRef<NString> user;
    if (step(client->protocolVersionMessage(&version), "version") &&
        step(client->destination()->sendProtocolVersionMessage(3, 8), "version reply") &&
        step(client->securityMessage(&offered, &ultra, &tls, &veNCrypt), "security") &&
        step(client->destination()->sendSecurityMessage(uint8_t(kRFBSecurityNone)), "security reply") &&
        step(client->securityResultMessage(&authResult), "security result") && step(authResult, "auth") &&
        step(client->destination()->sendClientInitMessage(1), "client init") &&
        step(client->serverInitMessage(&select, &user, &refused), "server init")) {
        // What the session's display code does with the announced frame buffer, then the hand-over.
        const NIntSize size = layer->frameBuffer()->physicalSize();
        layer->setSourceRect(NIntRect{{0, 0}, size});
        layer->setDisplayRect(NIntRect{{0, 0}, size});
        holder->addLayer(layer.get());
        NRef<NMutableArray> encodings = NMutableArray::array();
        encodings->addObject(NNumber::numberWithInt(kRawEncoding).get());
        if (step(client->setFramebufferBpp(32), "bpp") && step(client->setPixelFormatForBpp(32), "format") &&
            step(client->destination()->sendSetEncodingsMessage(encodings.get()), "encodings") &&
            step(client->requestFramebufferUpdate(false, NIntRect{{0, 0}, {0, 0}}), "request")) {
            bool complete = false;
            for (int i = 0; i < kMaxUpdates && !complete && failure.empty(); ++i) {
                bool update = false, displayInfo = false;
                if (!step(client->readServerMessage(&update, &displayInfo), "read")) break;
                if (!update) continue;
                NRef<RFBFramebuffer> fb = layer->frameBuffer();
                NLockGuard hold(fb->lock());
                complete = fb->isUpdatePending();
            }
            if (!complete && failure.empty()) failure = "no complete update";
        }
    }
    socket->close();
    return failure;
}

class HolderSessionPixels : public HolderViewPixels {};

TEST_F(HolderSessionPixels, AVNCSessionOnItsThreadIsDrawnInTheHoldersView) {
    peers::RFBTestServer server;
    peers::RFBTestServerOptions options;
    options.width = kViewWidth;  // one remote pixel per view pixel
    options.height = kViewHeight;
    ASSERT_TRUE(server.start(options)) << server.log();

    NRef<TestFactory> factory = nnew<TestFactory>(manager.get());
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    NRef<EventLog> log = nnew<EventLog>();
    log->listenTo(holder.get());
    NRef<QDGLFrameBufferLayer> layer;
    std::string failure = "not run";
    SessionThread::run("VNC session", [&] { failure = runSession(server.port(), holder.get(), &layer); });
    ASSERT_EQ(failure, "") << server.log();
    // The server announced its size: the holder shows the whole frame buffer.
    EXPECT_EQ(box(holder->frameBufferRect()), box(NIntRect{{0, 0}, {kViewWidth, kViewHeight}}));

    // The viewer's side, on the GUI thread: the announced view goes into the scene and draws.
    ASSERT_TRUE(pumpUntil([&] { return log->count() == 2; }));
    EXPECT_EQ(log->events(), (std::vector<std::string>{"created", "layer"}));
    TestRenderer* view = testRenderer(log->renderers()[0]);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(box(view->contentRect()), box(NIntRect{{0, 0}, {kViewWidth, kViewHeight}}));
    std::vector<uint8_t> pixels = showAndDraw(view);
    EXPECT_TRUE(view->hasContent());
    int differing = 0;
    std::string first;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x) {
            const rfbtest::Rgb want = rfbtest::picturePixel(x, y);
            const RGBA got = at(pixels, x, kViewHeight - 1 - y);
            // The stand-in's texture path rounds nothing here: one step either way covers llvmpipe.
            if (std::abs(got[0] - want.r) > 1 || std::abs(got[1] - want.g) > 1 ||
                std::abs(got[2] - want.b) > 1) {
                if (first.empty())
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got[0]) +
                            " " + std::to_string(got[1]) + " " + std::to_string(got[2]);
                ++differing;
            }
        }
    EXPECT_EQ(differing, 0) << "first at " << first;
    tree->removeChild(view->layerHolder());
}

}  // namespace
