// One display in one viewer window on the private display: the order in which the render view tries
// its context kinds, what happens when none can be made, a device that is reset or lost while the
// window shows (drawn again), the window's close question, its window-state record, the toolbar's
// reveal at the top edge in full screen, the system cursor's count over the view, and the pointer
// buttons that reach the session.
#include <gtest/gtest.h>

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "OneDisplayTest.h"
#include "ViewerGuiSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/d3d9/NGLDirectX9Context.h"
#include "ngl/scene/NGLLinkLabel.h"
#include "peers/PeerProcess.h"
#include "peers/WindowManagerPeer.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "platform/direct3d/qt/ND3D9System.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/overlays/QDGLNotifier.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"
#include "viewer/QDViewCursorState.h"
#include "viewer/QDViewerWindowState.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

using namespace viewergui;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const Quadrants kColours = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xE6E6E6};

// A picture of one colour (0xRRGGBB).
NRef<NBitmap> solidPicture(int64_t w, int64_t h, uint32_t colour) {
    std::vector<uint8_t> pixels(size_t(w * h * 4));
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(colour >> 16);
        pixels[i + 1] = uint8_t(colour >> 8);
        pixels[i + 2] = uint8_t(colour);
        pixels[i + 3] = 0xFF;
    }
    return NRef<NBitmap>(
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, w * 4, false, pixels.data(), true)
            .get());
}

// The names of the kinds tried, in order, for a preference.
std::vector<std::string> contextOrder(int32_t preference) {
    std::vector<std::string> names;
    for (int32_t kind = QDRendererView::nextContextKind(preference, kQDContextNone); kind != kQDContextNone;
         kind = QDRendererView::nextContextKind(preference, kind)) {
        names.push_back(QDRendererView::contextKindName(kind));
        if (names.size() > 8) break;  // a loop in the table
    }
    return names;
}

TEST(RenderContextOrder, EachPreferenceTriesItsKindsOnce) {
    using Names = std::vector<std::string>;
    const struct {
        int32_t preference;
        Names order;
    } cases[] = {
        {kQDPreferAutomatic, Names{"DX11 Hardware", "DX9 Hardware", "DX11 Software", "DX9 Software"}},
        {kQDPreferDirect3D11, Names{"DX11 Hardware", "DX11 Software"}},
        {kQDPreferDirect3D9, Names{"DX9 Hardware", "DX9 Software"}},
        {kQDPreferOpenGL, Names{"OpenGL Hardware"}},
        {7, Names{"DX11 Hardware", "DX11 Software"}},
        {-1, Names{"DX11 Hardware", "DX11 Software"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contextOrder(c.preference), c.order) << "preference " << c.preference;
    EXPECT_EQ(QDRendererView::contextKindName(0), nullptr);
    EXPECT_EQ(QDRendererView::contextKindName(6), nullptr);
}

TEST(RenderViewButtons, QtButtonsBecomeRendererNumbersAndSessionBits) {
    const struct {
        Qt::MouseButton button;
        int32_t number;
        uint8_t bit;
    } cases[] = {
        {Qt::LeftButton, 1, 0x01}, {Qt::MiddleButton, 2, 0x02}, {Qt::RightButton, 3, 0x04},
        {Qt::XButton1, 4, 0x08},   {Qt::XButton2, 5, 0x10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QDRendererView::buttonNumber(c.button), c.number);
        EXPECT_EQ(QDRendererView::buttonMaskBit(c.number), c.bit);
    }
    for (int32_t other : {0, 6, -1, 255}) EXPECT_EQ(QDRendererView::buttonMaskBit(other), 0) << other;
}

class OneDisplay : public OneDisplayTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(display());
        newSession();
    }
    // A holder with one display; a renderer is bound to one view for its life.
    void newSession(int width = kWidth, int height = kHeight) { makeHolder(width, height, kColours); }
    void TearDown() override {
        QDViewerWindow::setCloseAlert(nullptr);
        OneDisplayTest::TearDown();
    }

    // The window at (x, y) at the remote screen's size, shown and drawn.
    void openShown(int x = 0, int y = 0, MQDSizingClock* clock = nullptr) {
        NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
        for (auto [key, value] : {std::pair<const char*, int>{"windowTopLeftX", x},
                                  {"windowTopLeftY", y},
                                  {"windowWidth", kWidth},
                                  {"windowHeight", kHeight}})
            record->setObjectForKey(NNumber::numberWithInt(value).get(),
                                    NString::stringWithUTF8String(key).get());
        window = openWindow(viewer, renderer.get(), record.get(), kQDPreferAutomatic, true, clock);
        ASSERT_EQ(window->initResult, 0) << window->error;
        ASSERT_TRUE(pumpUntil([&] { return surface()->isExposed(); }, 60.0));
        ASSERT_TRUE(showsPicture());
    }
    RenderSurface* surface() const { return window->view->renderWidget()->surface(); }
    // The view's quadrants where the view is at each look: under a window manager the window may
    // still be moved or resized after the state a test waited for.
    bool showsPicture(const Quadrants& colours = kColours) {
        QRect r;
        std::vector<uint32_t> found;
        const bool shown = waitForPixels(
            [&] {
                r = screenRect(window->view);
                return std::vector<Probe>{
                    {r.x() + r.width() / 4, r.y() + r.height() / 4, colours[0]},
                    {r.x() + 3 * r.width() / 4, r.y() + r.height() / 4, colours[1]},
                    {r.x() + r.width() / 4, r.y() + 3 * r.height() / 4, colours[2]},
                    {r.x() + 3 * r.width() / 4, r.y() + 3 * r.height() / 4, colours[3]}};
            },
            &found);
        EXPECT_TRUE(shown) << testing::PrintToString(found) << " in the view at " << r.x() << "," << r.y()
                           << " " << r.width() << "x" << r.height();
        return shown;
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, surface()->mapToGlobal(at.toPoint()), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(surface(), &event);
    }
    void sendEnter(QPointF at) {
        QEnterEvent event(at, at, surface()->mapToGlobal(at.toPoint()));
        QCoreApplication::sendEvent(surface(), &event);
    }
    void sendLeave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(surface(), &event);
    }
};

TEST_F(OneDisplay, WithoutDirect3DEveryKindIsTriedInOrderAndTheViewFails) {
    LogCapture log;
    nd3d11Unregister();  // "d3d11.dll" and "dxgi.dll" are gone
    window = openWindow(viewer, renderer.get(), nullptr, kQDPreferAutomatic, false);
    nd3d11Register();
    EXPECT_EQ(window->initResult, -1);
    EXPECT_EQ(window->error,
              "Context creation failed. viewer_gui requires DirectX 9.0 or later. Please install the latest "
              "DirectX 9 redistributable package.");
    const std::string text = log.text();
    size_t at = 0;
    for (const char* line : {"creating [DX11 Hardware] context.", "failed to create context [2].",
                             "creating [DX9 Hardware] context.", "failed to create context [1].",
                             "creating [DX11 Software] context.", "failed to create context [2].",
                             "creating [DX9 Software] context.", "failed to create context [1]."}) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << text;
        at = found + 1;
    }
    EXPECT_FALSE(window->view->isInitialized());
    EXPECT_EQ(window->view->renderer(), nullptr);
    // With the libraries back the same preference finds its first kind.
    window->close();
    window = openWindow(viewer, renderer.get(), nullptr, kQDPreferAutomatic, false);
    EXPECT_EQ(window->initResult, 0) << window->error;
    EXPECT_EQ(window->view->contextKind(), kQDContextDX11Hardware);
}

TEST_F(OneDisplay, ADeviceResetOrLostWhileShowingIsDrawnAgain) {
    openShown();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        bool wholeShareGroup;  // the GL reports a context reset: every device of it is lost
        NComResult reason;
        Quadrants after;  // what the session paints once the device is gone
    } cases[] = {
        {"device reset", false, kNDXGIDeviceReset, {0x1E1EC8, 0xC81E1E, 0x1EC81E, 0x5A5A5A}},
        {"device removed", false, kNDXGIDeviceRemoved, {0xE6C81E, 0x1EC8C8, 0xC81EC8, 0x1E1EC8}},
        {"context lost", true, 0, {0x5A5A5A, 0xE6E6E6, 0xC81E1E, 0x1EC81E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto* context = ncast<NGLDirectX11Context>(window->view->context());
        ASSERT_TRUE(context && context->device());
        if (c.wholeShareGroup)
            nd3d11InjectContextLoss();
        else
            nd3d11InjectDeviceRemoval(context->device(), c.reason);
        paintQuadrants(frameBuffer.get(), c.after);
        window->view->requestRender(false);
        ASSERT_TRUE(pumpUntil([&] { return log.contains("[RendererView    ] context recreated."); }, 60.0))
            << log.text();
        EXPECT_TRUE(log.contains("[RendererView    ] device was removed or reset, recreating context."));
        const int64_t before = window->view->framesDrawn();
        window->view->requestRender(false);
        EXPECT_TRUE(pumpUntil([&] { return window->view->framesDrawn() > before; }, 60.0));
        EXPECT_TRUE(window->view->rendererReady());
        // The new device draws what the session painted since.
        EXPECT_TRUE(showsPicture(c.after));
    }
    EXPECT_TRUE(viewer.errors.empty()) << testing::PrintToString(viewer.errors);
}

// A machine whose Direct3D 11 cannot be made: the view falls back to Direct3D 9, draws the remote
// screen through it, and carries a lost device through the reset protocol (the resources let go of
// the device before the reset, or it would refuse) back to a drawn picture.
TEST_F(OneDisplay, WhenDirect3D11FailsTheViewDrawsThroughDirect3D9AndSurvivesALostDevice) {
    LogCapture log;
    nd3d11InjectCreationFailure(kNDXGIUnsupported);
    openShown();
    nd3d11InjectCreationFailure(0);
    if (HasFatalFailure()) return;
    EXPECT_EQ(window->view->contextKind(), kQDContextDX9Hardware);
    EXPECT_TRUE(ncast<NGLDirectX9Context>(window->view->context()));
    const std::string text = log.text();
    size_t at = 0;
    for (const char* line : {"creating [DX11 Hardware] context.", "failed to create context [2].",
                             "creating [DX9 Hardware] context."}) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
        at = found + 1;
    }

    auto* context = ncast<NGLDirectX9Context>(window->view->context());
    ASSERT_TRUE(context && context->device());
    const Quadrants after = {0x1E1EC8, 0xE6C81E, 0x5A5A5A, 0xC81EC8};
    nd3d9InjectDeviceLoss(context->device(), 2);
    paintQuadrants(frameBuffer.get(), after);
    window->view->requestRender(false);
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[RendererView    ] device is lost."); }, 60.0))
        << log.text();
    // Each frame polls the device; the third finds it ready, resets it and draws again.
    for (int i = 0; i < 10 && !log.contains("[RendererView    ] device restored after lost state."); ++i)
        window->view->requestRender(true);
    EXPECT_TRUE(log.contains("[RendererView    ] device restored after lost state.")) << log.text();
    const int64_t before = window->view->framesDrawn();
    window->view->requestRender(false);
    EXPECT_TRUE(pumpUntil([&] { return window->view->framesDrawn() > before; }, 60.0));
    EXPECT_TRUE(showsPicture(after));
    EXPECT_TRUE(viewer.errors.empty()) << testing::PrintToString(viewer.errors);
}

TEST_F(OneDisplay, AFinishedUpdateIsShownWithoutTheRenderTimerAndABurstOfThemGivesOneFrame) {
    openShown();
    if (HasFatalFailure()) return;
    // A render timer that does not tick during the test: what reaches the window now comes from the
    // updates themselves.
    window->view->setRenderIntervals(3600 * 1000, 3600 * 1000);
    const Quadrants one = {0x1EC8C8, 0xC81EC8, 0xE6C81E, 0x5A5A5A};
    const Quadrants other = {0x5A5A5A, 0xE6C81E, 0xC81EC8, 0x1EC8C8};
    std::thread session([&] {
        paintQuadrants(frameBuffer.get(), one);
        layer->updateFinished();
    });
    session.join();
    EXPECT_TRUE(showsPicture(one));

    // Updates that finish while the GUI thread is busy (here: waiting for the session) are drawn
    // together, in one frame showing the last of them: small ones in the top left corner, then the
    // whole new picture.
    constexpr int kBurst = 40;
    const int64_t before = window->view->framesDrawn();
    std::thread burst([&] {
        const uint32_t corner = 0xFF000000u | (other[0] & 0xFFu) << 16 | (other[0] & 0xFF00u) |
                                (other[0] >> 16 & 0xFFu);  // the frame buffer's byte order: R, G, B, A
        for (int i = 1; i < kBurst; ++i) {
            const NIntRect square{{i * 4, i * 2}, {8, 8}};
            frameBuffer->fillRect32(&corner, square);
            frameBuffer->addDirtyRect(square);
            layer->updateFinished();
        }
        paintQuadrants(frameBuffer.get(), other);
        layer->updateFinished();
    });
    burst.join();
    EXPECT_TRUE(showsPicture(other));
    EXPECT_EQ(window->view->framesDrawn() - before, 1);
    EXPECT_TRUE(viewer.errors.empty()) << testing::PrintToString(viewer.errors);
}

class ScriptedAlert : public MQDViewerCloseAlert {
public:
    bool confirmClose(const QString& title, const QString& text, const QString& closeButton,
                      const QString& keepButton) override {
        asked.push_back(
            {title.toStdString(), text.toStdString(), closeButton.toStdString(), keepButton.toStdString()});
        return answer;
    }
    bool answer = true;
    std::vector<std::vector<std::string>> asked;
};

TEST_F(OneDisplay, ClosingAsksForEachReasonAndKeepsTheWindowOnRefusal) {
    const std::string close = "Close", keep = "Do not close";
    const struct {
        int32_t reason;
        bool answer;
        std::string title, text;  // empty: no question
        bool closes;
    } cases[] = {
        {0, false, "", "", true},
        {1, false, "A file transfer is in progress",
         "Are you sure you want to close this session? If you close the session now, current transfers will "
         "be "
         "cancelled.",
         false},
        {1, true, "A file transfer is in progress",
         "Are you sure you want to close this session? If you close the session now, current transfers will "
         "be "
         "cancelled.",
         true},
        {2, false, "Remote connection is in progress", "Are you sure you want to disconnect?", false},
        {2, true, "Remote connection is in progress", "Are you sure you want to disconnect?", true},
        {3, false, "Multi-window mode", "Are you sure you want to disconnect?", false},
        {3, true, "Multi-window mode", "Are you sure you want to disconnect?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason << " answer " << c.answer);
        ScriptedAlert alert;
        alert.answer = c.answer;
        QDViewerWindow::setCloseAlert(&alert);
        viewer.closeReason = c.reason;
        viewer.closed = 0;
        newSession();
        window = openWindow(viewer, renderer.get(), nullptr, kQDPreferAutomatic, true);
        ASSERT_EQ(window->initResult, 0);
        ASSERT_TRUE(pumpUntil([&] { return window->window->isVisible(); }));
        EXPECT_EQ(window->window->needsCloseConfirmation(), c.reason != 0);
        window->window->close();
        if (c.title.empty()) {
            EXPECT_TRUE(alert.asked.empty());
        } else {
            ASSERT_EQ(alert.asked.size(), 1u);
            EXPECT_EQ(alert.asked[0], (std::vector<std::string>{c.title, c.text, close, keep}));
        }
        EXPECT_EQ(viewer.closed, c.closes ? 1 : 0);
        EXPECT_EQ(window->window->isVisible(), !c.closes);
        // A window the viewer closes itself does not ask.
        if (!c.closes) {
            window->window->setConfirmClose(false);
            window->window->close();
            EXPECT_EQ(alert.asked.size(), 1u);
            EXPECT_EQ(viewer.closed, 1);
        }
        window->close();
        window.reset();
        QDViewerWindow::setCloseAlert(nullptr);
    }
}

TEST_F(OneDisplay, TheWindowStateRecordRestoresTheWindow) {
    openShown(200, 150);
    if (HasFatalFailure()) return;
    NRef<NMutableDictionary> record = window->window->windowStateRecord();
    QDSavedWindowState state;
    ASSERT_TRUE(QDViewerWindowState::read(record.get(), &state));
    EXPECT_EQ(state.x, 200);
    EXPECT_EQ(state.y, 150);
    EXPECT_EQ(state.width, kWidth);
    EXPECT_EQ(state.height, kHeight);
    EXPECT_TRUE(state.hasContentSize);
    EXPECT_EQ(state.contentWidth, kWidth);
    EXPECT_EQ(state.contentHeight, kHeight);
    EXPECT_EQ(state.windowCondition, 0);

    // Through the per-computer set, keyed by the display, into a new window.
    NRef<NMutableDictionary> states = NMutableDictionary::dictionary();
    QDViewerWindowState::setRecordForDisplay(states.get(), 1, record.get());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    newSession();
    NRef<NDictionary> stored =
        QDViewerWindowState::recordForDisplay(states.get(), renderer->primaryDisplayId());
    ASSERT_TRUE(stored);
    window = openWindow(viewer, renderer.get(), stored.get());
    ASSERT_EQ(window->initResult, 0);
    ASSERT_TRUE(pumpUntil([&] { return surface()->isExposed(); }, 60.0));
    EXPECT_EQ(window->window->geometry(), QRect(200, 150, kWidth, kHeight));
    EXPECT_TRUE(showsPicture());
}

TEST_F(OneDisplay, InFullScreenTheTwelfthMoveAlongTheTopEdgeRevealsTheToolbar) {
    openShown();
    if (HasFatalFailure()) return;
    NRef<QDGLToolbar> toolbar = nnew<QDGLToolbar>();
    toolbar->initWithRenderManager(renderer->renderManager());
    window->view->setToolbar(toolbar.get());
    window->view->setToolbarPinnedDefaults(true, false);
    window->view->setFullscreen(true);
    EXPECT_FALSE(window->view->isToolbarPinned());
    EXPECT_FALSE(toolbar->isToolbarShown());
    for (int move = 1; move <= 11; ++move) {
        send(QEvent::MouseMove, QPointF(100 + move, 0), Qt::NoButton, Qt::NoButton);
        EXPECT_FALSE(toolbar->isToolbarShown()) << "move " << move;
    }
    send(QEvent::MouseMove, QPointF(200, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(toolbar->isToolbarShown());

    // A move away from the edge starts the count again.
    window->view->setFullscreen(false);
    window->view->setFullscreen(true);
    EXPECT_FALSE(toolbar->isToolbarShown());
    send(QEvent::MouseMove, QPointF(100, 40), Qt::NoButton, Qt::NoButton);
    for (int move = 1; move <= 11; ++move)
        send(QEvent::MouseMove, QPointF(100 + move, move == 6 ? 5 : 0), Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseMove, QPointF(200, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(toolbar->isToolbarShown());
}

TEST_F(OneDisplay, HoveringThePullHandleShowsTheToolbarOnTheViewsClock) {
    HandClock clock;
    openShown(0, 0, &clock);
    if (HasFatalFailure()) return;
    NRef<QDGLToolbar> toolbar = nnew<QDGLToolbar>();
    toolbar->initWithRenderManager(renderer->renderManager());
    window->view->setToolbar(toolbar.get());
    window->view->setToolbarPinnedDefaults(false, false);
    window->view->setFullscreen(true);
    ASSERT_FALSE(toolbar->isToolbarShown());
    toolbar->hoverBeganListeners.perform();
    clock.now += 1499999;
    window->view->runToolbarTimers();
    EXPECT_FALSE(toolbar->isToolbarShown());
    clock.now += 1;
    window->view->runToolbarTimers();
    EXPECT_TRUE(toolbar->isToolbarShown());
    // Leaving the handle before the time cancels the show.
    window->view->setFullscreen(false);
    window->view->setFullscreen(true);
    ASSERT_FALSE(toolbar->isToolbarShown());
    toolbar->hoverBeganListeners.perform();
    toolbar->hoverEndedListeners.perform();
    clock.now += 2000000;
    window->view->runToolbarTimers();
    EXPECT_FALSE(toolbar->isToolbarShown());
    // A click shows it at once.
    toolbar->clickedListeners.perform();
    EXPECT_TRUE(toolbar->isToolbarShown());
}

TEST_F(OneDisplay, AUserResizeStopsContinuousRenderingUntilTheBurstEndsAndKeepsTheRatio) {
    HandClock clock;
    openShown(0, 0, &clock);
    if (HasFatalFailure()) return;
    window->view->setAutoRendering(true);
    viewer.autoRendering.clear();
    // The window manager resizes the window: nothing the sizing rules asked for.
    window->window->resize(820, 500);
    ASSERT_TRUE(pumpUntil([&] { return !viewer.autoRendering.empty(); }));
    EXPECT_EQ(viewer.autoRendering, std::vector<bool>{false});
    EXPECT_TRUE(window->window->isUserResizing());
    window->window->sizingDriver().checkBurst();  // no time has passed: the burst goes on
    EXPECT_EQ(viewer.autoRendering, std::vector<bool>{false});
    clock.now += 1000000;
    window->window->sizingDriver().checkBurst();
    EXPECT_EQ(viewer.autoRendering, (std::vector<bool>{false, true}));
    // The end of the burst brings the client area back to the remote screen's ratio (4:3).
    ASSERT_TRUE(pumpUntil([&] {
        const QSize size = window->window->geometry().size();
        return size != QSize(820, 500) && std::abs(size.width() * 3 - size.height() * 4) <= 4;
    })) << window->window->geometry().width()
        << "x" << window->window->geometry().height();
    EXPECT_TRUE(showsPicture());
}

TEST_F(OneDisplay, ZoomOneToOneSizesTheWindowToTheRemoteScreen) {
    openShown();
    if (HasFatalFailure()) return;
    window->window->resize(kWidth * 3 / 4, kHeight * 3 / 4);
    ASSERT_TRUE(pumpUntil([&] { return std::fabs(renderer->zoomScale() - 0.75f) < 0.001f; }));
    ASSERT_TRUE(showsPicture());
    // The resize was the window manager's: the size/move burst ends on its own.
    ASSERT_TRUE(pumpUntil([&] { return !window->window->isUserResizing(); }));
    EXPECT_TRUE(window->view->canZoomActualSize());
    EXPECT_FALSE(window->view->canZoomToFit());

    window->view->zoomActualSize();
    ASSERT_TRUE(pumpUntil([&] { return window->view->widget()->size() == QSize(kWidth, kHeight); }));
    EXPECT_TRUE(window->view->fitMode());  // the window could take the whole remote screen
    EXPECT_NEAR(renderer->zoomScale(), 1.0f, 0.001f);
    const QRect r = screenRect(window->view);
    std::vector<uint32_t> found;
    EXPECT_TRUE(waitForPixels({{r.x() + kWidth / 2 - 1, r.y() + kHeight / 2 - 1, kColours[0]},
                               {r.x() + kWidth / 2, r.y() + kHeight / 2 - 1, kColours[1]},
                               {r.x() + kWidth / 2 - 1, r.y() + kHeight / 2, kColours[2]},
                               {r.x() + kWidth / 2, r.y() + kHeight / 2, kColours[3]}},
                              &found))
        << testing::PrintToString(found);
    EXPECT_FALSE(window->view->canZoomActualSize());
    EXPECT_FALSE(viewer.actualSizeEnabled);
}

TEST_F(OneDisplay, AResizeSetsTheZoomLimitsFromTheOptimalScale) {
    // A 640 x 480 view over remote screens of other sizes, in fit mode.
    const struct {
        int width, height;
        float optimal;
        bool larger;  // the view is larger than the remote screen at 1:1
        float minimum, maximum, zoom;
    } cases[] = {
        {1280, 960, 0.5f, false, 0.5f, 1.0f, 0.5f},
        {1280, 480, 0.5f, false, 0.5f, 1.0f, 0.5f},
        {640, 480, 1.0f, false, 1.0f, 1.0f, 1.0f},
        {320, 240, 2.0f, true, 0, 0, 0},  // no zoom changes: the renderer's own fit holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        if (window) window->close();
        newSession(c.width, c.height);
        window = openWindow(viewer, renderer.get(), nullptr, kQDPreferAutomatic, false);
        ASSERT_EQ(window->initResult, 0);
        window->window->setGeometry(0, 0, kWidth, kHeight);
        window->window->show();
        ASSERT_TRUE(pumpUntil([&] { return window->view->widget()->size() == QSize(kWidth, kHeight); }));
        const float zoomBefore = renderer->zoomScale();
        const float minimumBefore = renderer->minimumZoomScale(),
                    maximumBefore = renderer->maximumZoomScale();
        window->view->resizeView(kWidth, kHeight);
        EXPECT_NEAR(window->view->optimalScaleForView(), c.optimal, 0.001f);
        EXPECT_EQ(window->view->viewLargerThanScreen(), c.larger);
        if (c.larger) {
            EXPECT_EQ(renderer->zoomScale(), zoomBefore);
            EXPECT_EQ(renderer->minimumZoomScale(), minimumBefore);
            EXPECT_EQ(renderer->maximumZoomScale(), maximumBefore);
            continue;
        }
        EXPECT_NEAR(renderer->minimumZoomScale(), c.minimum, 0.001f);
        EXPECT_NEAR(renderer->maximumZoomScale(), c.maximum, 0.001f);
        EXPECT_NEAR(renderer->zoomScale(), c.zoom, 0.001f);
    }
}

TEST_F(OneDisplay, AResizeWithoutAFrameBufferChangesNothing) {
    newSession(0, 0);
    window = openWindow(viewer, renderer.get(), nullptr, kQDPreferAutomatic, false);
    ASSERT_EQ(window->initResult, 0);
    const float zoom = renderer->zoomScale(), minimum = renderer->minimumZoomScale();
    LogCapture log;
    window->view->resizeView(800, 600);
    EXPECT_FALSE(log.mentions("resize: "));
    EXPECT_EQ(renderer->zoomScale(), zoom);
    EXPECT_EQ(renderer->minimumZoomScale(), minimum);
    EXPECT_FALSE(window->view->viewLargerThanScreen());
}

TEST_F(OneDisplay, TheSystemCursorCountIsBalancedAfterEnterLeaveAndHide) {
    openShown();
    if (HasFatalFailure()) return;
    const int baseline = QDSystemCursor::displayCount();
    RenderSurface* s = surface();
    window->view->setShowLocalCursor(false);  // hide the local cursor while the view has focus
    window->view->setFocused(true);
    sendEnter(QPointF(50, 60));
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline - 1);
    EXPECT_EQ(s->cursor().shape(), Qt::BlankCursor);
    sendEnter(QPointF(50, 60));  // twice: one step only
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline - 1);
    sendLeave();
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline);
    EXPECT_NE(s->cursor().shape(), Qt::BlankCursor);
    sendLeave();
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline);
    sendEnter(QPointF(50, 60));
    window->view->setFocused(false);
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline);
    window->view->setFocused(true);
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline - 1);
    window->view->setShowLocalCursor(true);
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline);
    window->view->setShowLocalCursor(false);
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline - 1);
    // A view that goes while it hides the cursor gives its step back.
    window->close();
    EXPECT_EQ(QDSystemCursor::displayCount(), baseline);
}

TEST_F(OneDisplay, PressedButtonsReachTheSessionAsMaskBits) {
    openShown();
    if (HasFatalFailure()) return;
    const struct {
        Qt::MouseButton button;
        uint8_t mask;
    } cases[] = {{Qt::LeftButton, 0x01}, {Qt::MiddleButton, 0x02}, {Qt::RightButton, 0x04}};
    // The view has settled at 1:1 (the scene's layout animations have ended).
    ASSERT_TRUE(pumpUntil(
        [&] {
            const NIntPoint r = renderer->remotePointFromWindow(NPoint{100, 120});
            return r.x == 100 && r.y == 120;
        },
        60.0));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << int(c.mask));
        viewer.pointer.clear();
        send(QEvent::MouseButtonPress, QPointF(100, 120), c.button, c.button);
        send(QEvent::MouseButtonRelease, QPointF(100, 120), c.button, Qt::NoButton);
        std::vector<std::pair<int, bool>> sent;
        for (const PointerEvent& e : viewer.pointer)
            if (!e.move) sent.push_back({e.buttons, e.move});
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].first, c.mask);
        EXPECT_EQ(sent[1].first, 0);
        // At 1:1 the widget's point is the remote point.
        for (const PointerEvent& e : viewer.pointer)
            if (!e.move) {
                EXPECT_EQ(e.x, 100);
                EXPECT_EQ(e.y, 120);
            }
    }
    // In view-only mode nothing is sent and the press shows the observe notice.
    window->view->setViewOnly(true);
    viewer.pointer.clear();
    send(QEvent::MouseButtonPress, QPointF(100, 120), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(100, 120), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(viewer.pointer.empty());
    EXPECT_EQ(viewer.observeNotices, 1);
}

TEST_F(OneDisplay, AWheelNotchReachesTheSceneAsOftenAsTheSensitivitySays) {
    openShown();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const NIntPoint r = renderer->remotePointFromWindow(NPoint{100, 120});
            return r.x == 100 && r.y == 120;
        },
        60.0));
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    window->view->setAppSettings(settings.get());
    const struct {
        const char* name;
        NRef<NObject> sensitivity;  // null: no such key
        bool raw;
        int scrolls;
    } cases[] = {
        {"the registered default", nullptr, false, 1},
        {"one", NRef<NObject>(NNumber::numberWithInt(1).get()), false, 1},
        {"three", NRef<NObject>(NNumber::numberWithInt(3).get()), false, 3},
        {"zero", NRef<NObject>(NNumber::numberWithInt(0).get()), false, 0},
        {"below zero", NRef<NObject>(NNumber::numberWithInt(-2).get()), false, 0},
        {"beyond reason", NRef<NObject>(NNumber::numberWithLongLong(1000000000000LL).get()), false,
         QDRendererView::kMaxWheelRepeats},
        {"three, raw deltas", NRef<NObject>(NNumber::numberWithInt(3).get()), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setObjectForKey(c.sensitivity.get(),
                                  NString::stringWithUTF8String("win.mouseWheelSensitivity").get());
        viewer.rawWheel = c.raw;
        viewer.scrolls = 0;
        const QPointF at(100, 120);
        QWheelEvent wheel(at, surface()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(surface(), &wheel);
        EXPECT_EQ(viewer.scrolls, c.scrolls);
    }
    // Without a session link every wheel event reaches the scene once, and the scene sends nothing.
    settings->setObjectForKey(NNumber::numberWithInt(3).get(),
                              NString::stringWithUTF8String("win.mouseWheelSensitivity").get());
    window->view->setServerConnection(nullptr);
    viewer.scrolls = 0;
    const QPointF at(100, 120);
    QWheelEvent wheel(at, surface()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(surface(), &wheel);
    EXPECT_EQ(viewer.scrolls, 0);
}

TEST_F(OneDisplay, TheBackgroundBehindTheRemoteScreenFollowsItsSetting) {
    openShown();
    if (HasFatalFailure()) return;
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    window->view->setAppSettings(settings.get());
    // A view wider than the remote screen: the screen at 1:1 in the middle, the background beside it.
    window->view->setViewResizeable(true);
    window->window->resize(kWidth + 200, kHeight);
    NRef<NBitmap> picture = solidPicture(64, 64, 0xC08040);
    const struct {
        const char* name;
        bool black;
        NBitmap* picture;
        uint32_t colour;
    } cases[] = {
        {"black", true, nullptr, 0x000000},
        {"the render tree's own colour", false, nullptr, 0x334C7F},
        {"the picture", false, picture.get(), 0xC08040},
        {"black over the picture", true, picture.get(), 0x000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setBoolForKey(c.black, NString::stringWithUTF8String("viewer.blackBackground").get());
        window->view->setBackgroundPicture(c.picture);
        window->view->applySettings(false);
        EXPECT_EQ(window->view->blackBackground(), c.black);
        const QRect r = screenRect(window->view);
        std::vector<uint32_t> found;
        EXPECT_TRUE(waitForPixels({{r.x() + 20, r.y() + r.height() / 2, c.colour},
                                   {r.right() - 20, r.y() + r.height() / 2, c.colour},
                                   {r.x() + r.width() / 2 - 100, r.y() + r.height() / 4, kColours[0]}},
                                  &found))
            << testing::PrintToString(found);
    }
}

TEST_F(OneDisplay, ClipboardNoticesShowOnlyWhileTheirSettingIsOn) {
    openShown();
    if (HasFatalFailure()) return;
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    window->view->setAppSettings(settings.get());
    const NRef<NString> key = NString::stringWithUTF8String("isClipboardNotifierEnabled");
    auto shownText = [&]() -> std::string {
        NRef<NString> text = renderer->centreNotifier()->label()->linkText();
        return text ? text->UTF8String() : "";
    };
    const struct {
        int32_t notice;
        const char* text;
    } notices[] = {
        {kQDClipboardNoticeSending, "Sending Clipboard..."},
        {kQDClipboardNoticeSendFailed, "Error while sending clipboard"},
        {kQDClipboardNoticeSent, "Clipboard sent"},
        {kQDClipboardNoticeReceiving, "Receiving Clipboard..."},
        {kQDClipboardNoticeReceiveFailed, "Error while receiving clipboard"},
        {kQDClipboardNoticeReceived, "Clipboard received"},
    };
    for (bool on : {false, true}) {
        settings->setBoolForKey(on, key.get());
        window->view->applySettings(false);
        EXPECT_EQ(window->view->clipboardNotifiersEnabled(), on);
        for (const auto& n : notices) {
            SCOPED_TRACE(n.text);
            renderer->showNotificationWithImage(nullptr, NString::stringWithUTF8String("-").get(), nullptr, 0,
                                                1, 0);
            LogCapture log;
            window->view->showClipboardNotifier(n.notice);
            // "Receiving" shows once it has waited (a clipboard that comes sooner shows only its end).
            if (n.notice == kQDClipboardNoticeReceiving) {
                ASSERT_TRUE(pumpUntil([&] { return !window->view->isReceivingNoticePending(); }));
            }
            EXPECT_EQ(shownText(), on ? n.text : "-");
            EXPECT_EQ(log.text().find("show Clipboard") != std::string::npos, on);
        }
    }
    // A notice number outside the table shows nothing.
    renderer->showNotificationWithImage(nullptr, NString::stringWithUTF8String("-").get(), nullptr, 0, 1, 0);
    window->view->showClipboardNotifier(17);
    window->view->showClipboardNotifier(-1);
    EXPECT_EQ(shownText(), "-");
}

// Under a window manager (Debian's openbox on the private display, for this test only) the window's
// minimise and restore reach the viewer, and full screen covers the screen with the remote screen
// fitted, the window-state record keeps the geometry from before, and leaving it brings the picture
// back. Each step waits until the window manager has recorded it on the window (WM_STATE,
// _NET_WM_STATE), so that the next request never meets a change still under way; the picture is
// looked for where the view is at each look, as the window manager may still move the window.
TEST_F(OneDisplay, MinimiseRestoreAndFullScreenUnderAWindowManager) {
    peers::TempDir folder;
    peers::WindowManagerPeer manager;
    ASSERT_TRUE(manager.start(display()->display(), folder.path())) << manager.log();
    openShown(100, 100);
    if (HasFatalFailure()) return;
    QDViewerWindow* shown = window->window;
    const int hiddenBefore = viewer.hidden;
    const int shownBefore = viewer.shown;
    // What the window manager keeps on the window: "window state: Iconic" or "Normal", and the
    // _NET_WM_STATE atoms.
    std::string managed;
    auto managerSays = [&](const char* part) {
        peers::WindowManagerPeer::wake(display()->display());
        managed =
            peers::runCommand({"xprop", "-id", std::to_string(shown->winId()), "WM_STATE", "_NET_WM_STATE"})
                .output;
        return managed.find(part) != std::string::npos;
    };

    shown->showMinimized();
    // The window manager has iconified it (not only Qt's state): the window is unmapped.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return shown->isMinimized() && viewer.hidden > hiddenBefore && !surface()->isExposed() &&
                   managerSays("window state: Iconic");
        },
        60.0))
        << managed;
    EXPECT_FALSE(shown->notMinimized());
    shown->showNormal();
    ASSERT_TRUE(pumpUntil([&] { return !shown->isMinimized() && viewer.shown > shownBefore; }, 60.0));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !shown->isMinimized() && surface()->isExposed() && managerSays("window state: Normal");
        },
        60.0))
        << "surface visible " << surface()->isVisible() << ", minimised " << shown->isMinimized() << "\n"
        << managed;
    EXPECT_TRUE(shown->notMinimized());
    ASSERT_TRUE(showsPicture()) << "surface visible " << surface()->isVisible() << ", exposed "
                                << surface()->isExposed() << ", minimised " << shown->isMinimized();

    const QRect before = shown->geometry();
    window->view->setFullscreen(true);
    shown->enterFullScreen();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return shown->isFullScreen() && shown->geometry() == QRect(0, 0, kScreenWidth, kScreenHeight) &&
                   managerSays("_NET_WM_STATE_FULLSCREEN");
        },
        60.0))
        << "geometry " << shown->geometry().x() << "," << shown->geometry().y() << " "
        << shown->geometry().width() << "x" << shown->geometry().height() << "\n"
        << managed;
    NRef<NMutableDictionary> record = shown->windowStateRecord();
    ASSERT_TRUE(record);
    auto number = [&](const char* key) -> int64_t {
        NRef<NObject> value = record->objectForKey(NString::stringWithUTF8String(key).get());
        NNumber* n = ncast<NNumber>(value.get());
        return n ? n->longLongValue() : -1;
    };
    EXPECT_EQ(number("windowWidth"), before.width());
    EXPECT_EQ(number("windowHeight"), before.height());
    // 640 x 480 fitted into 1920 x 1080: 1440 x 1080 in the middle.
    std::vector<uint32_t> found;
    EXPECT_TRUE(waitForPixels({{240 + 360, 270, kColours[0]},
                               {240 + 1080, 270, kColours[1]},
                               {240 + 360, 810, kColours[2]},
                               {240 + 1080, 810, kColours[3]}},
                              &found))
        << testing::PrintToString(found);

    // Where the window goes when it leaves full screen is the window manager's choice (openbox puts
    // it back, though under load not always at the same size or place): the viewer's part is the
    // picture in whatever the window became.
    window->view->setFullscreen(false);
    shown->showNormal();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !shown->isFullScreen() && shown->geometry().width() < kScreenWidth &&
                   !managerSays("_NET_WM_STATE_FULLSCREEN") && managerSays("window state: Normal");
        },
        60.0))
        << managed;
    ASSERT_TRUE(showsPicture());
    window->close();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_GE(manager.stop(), -1);
}

}  // namespace
