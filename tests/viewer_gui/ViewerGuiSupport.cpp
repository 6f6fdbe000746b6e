#include "ViewerGuiSupport.h"

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "foundation/NStartup.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/core/NLock.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "foundation/text/NString.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBStartup.h"
#include "support/SoftwareGLDisplay.h"
#include "support/SoftwareGLWidgetsEnvironment.h"
#include "support/TestFiles.h"
#include "viewer/QDViewerWindowState.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
    catalog.include(nstartupOfferMediaQt);
    catalog.include(nstartupOfferRFB);
}

namespace viewergui {

namespace {

// The display, llvmpipe and a QApplication with the run loop's bridge, for the whole program.
auto* const gEnvironment =
    static_cast<testgl::SoftwareGLWidgetsEnvironment*>(testing::AddGlobalTestEnvironment(
        new testgl::SoftwareGLWidgetsEnvironment("viewer_gui", kScreenWidth, kScreenHeight)));

}  // namespace

peers::XvfbDisplay* display() {
    return gEnvironment->display();
}

void paintQuadrants(RFBFramebuffer* frameBuffer, const Quadrants& colours) {
    NLockGuard hold(frameBuffer->lock());
    const NIntSize size = frameBuffer->size();
    const int width = int(size.width), height = int(size.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = colours[size_t((y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1))];
            uint8_t* p = frameBuffer->pixelData() + y * frameBuffer->bytesPerRow() + x * 4;
            p[0] = uint8_t(colour >> 16);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour);
            p[3] = 255;
        }
    frameBuffer->addDirtyRect(NIntRect{{0, 0}, {width, height}});
    frameBuffer->setUpdatePending(true);  // a whole update arrived, as a session marks it
}

NRef<RFBFramebuffer> quadrantFrameBuffer(int width, int height, const Quadrants& colours) {
    NRef<RFBFramebuffer> frameBuffer = nnew<RFBFramebuffer>();
    frameBuffer->setInternalFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(frameBuffer->setPhysicalSize(NIntSize{width, height}), NResultOK);
    paintQuadrants(frameBuffer.get(), colours);
    return frameBuffer;
}

void ScriptedViewer::reportError(NError* error) {
    NRef<NString> text = error ? error->localizedDescription() : nullptr;
    errors.push_back(text ? text->stdString(NStringEncodingUTF8) : std::string("(none)"));
}

bool ScriptedViewer::fitWindowsToActualSize() {
    bool all = true;
    for (QDQtViewerWindowController* controller : controllers)
        if (QDViewerWindow* window = controller->window())
            if (window->isVisible() && !window->fitToActualSize()) all = false;
    return all;
}

void ScriptedViewer::finishDragOut(NArray* items, NString* target) {
    std::string line;
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NString* item = ncast<NString>(items->objectAtIndexNoRetain(i));
        line += (i ? "," : "") + std::string(item ? item->UTF8String() : "?");
    }
    dragOuts.push_back(line + " -> " + (target ? target->UTF8String() : ""));
}

void ViewerWindow::close() {
    if (controller) controller->teardown();
    controller = nullptr;
    window = nullptr;
    view = nullptr;
}

std::unique_ptr<ViewerWindow> openWindow(ScriptedViewer& viewer, QDGLRenderer* renderer, NDictionary* stored,
                                         int preferredContextKind, bool show, MQDSizingClock* clock) {
    auto made = std::make_unique<ViewerWindow>();
    made->window = new QDViewerWindow(&viewer, clock);
    NRef<QDRendererView> view = QDRendererView::rendererView(&viewer, preferredContextKind, made->window);
    made->view = view.get();
    view->setClock(clock);
    made->controller = QDQtViewerWindowController::windowControllerWith(made->window, view.get(), nullptr);
    viewer.controllers.push_back(made->controller.get());
    view->setServerConnection(&viewer);
    made->window->setCentralWidget(view->widget());
    NRef<NError> error;
    made->initResult = view->initWithRenderer(renderer, &error);
    if (made->initResult != 0) {
        NRef<NString> text = error ? error->localizedDescription() : nullptr;
        made->error = text ? text->stdString(NStringEncodingUTF8) : std::string();
        return made;
    }
    view->applySettings(true);
    const NIntRect frameBuffer = renderer->frameBufferRect();
    const int width = int(frameBuffer.size.width), height = int(frameBuffer.size.height);
    made->window->setContentSize(width, height, false);
    made->window->setPhysicalMinimumSize(width, height);
    QDSavedWindowState state;
    if (stored && QDViewerWindowState::read(stored, &state)) {
        made->window->willRestoreGeometry();
        made->window->setGeometry(state.x, state.y, state.width, state.height);
    } else {
        made->window->setGeometry(made->window->initialGeometry(width, height));
    }
    if (show) {
        view->startRendering();
        view->showWindowOnce(false);
    }
    return made;
}

QRect screenRect(QDRendererView* view) {
    QWidget* widget = view->widget();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

bool nearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

bool waitForPixels(const std::vector<Probe>& probes, std::vector<uint32_t>* found, double seconds) {
    return waitForPixels([&] { return probes; }, found, seconds);
}

bool waitForPixels(const std::function<std::vector<Probe>()>& probesNow, std::vector<uint32_t>* found,
                   double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int failedAfterDeadline = 0;
    for (;;) {
        // Frames drawn since the last look reach the screen before the next one.
        const auto pumpUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < pumpUntil) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::vector<Probe> probes = probesNow();
        peers::XvfbDisplay::Screenshot shot;
        const bool taken = display() && display()->screenshot(&shot);
        bool all = taken;
        std::vector<uint32_t> colours;
        for (const Probe& probe : probes) {
            const uint32_t colour = taken ? shot.pixel(probe.x, probe.y) : 0;
            colours.push_back(colour);
            if (!nearColour(colour, probe.colour)) all = false;
        }
        if (found) *found = colours;
        if (all) return true;
        // The answer is a look at the screen: a shot that could not be taken ends the wait only when
        // shots keep failing.
        if (std::chrono::steady_clock::now() > deadline && (taken || ++failedAfterDeadline >= 3))
            return false;
    }
}

}  // namespace viewergui
