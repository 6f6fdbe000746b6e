// What the viewer-window benchmarks share: the classes the program offers for a render view, and a
// viewer window of a given size showing one frame buffer through the renderer (a holder with the
// frame buffer's layer, a render view presenting into the window), with a viewer that does nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBStartup.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

namespace viewerbench {

inline void offerViewerWindow(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
    catalog.include(nstartupOfferMediaQt);
    catalog.include(nstartupOfferRFB);
}

// The viewer as the window and the view see it, doing nothing.
class QuietViewer : public QDViewerWindowDelegate {
public:
    explicit QuietViewer(NIntSize size) : size_(size) {}
    void windowActivated(QDViewerWindow*) override {}
    void windowDeactivated(QDViewerWindow*) override {}
    void windowShown(QDViewerWindow*) override {}
    void windowHidden(QDViewerWindow*) override {}
    void windowClosed(QDViewerWindow*) override {}
    int32_t shouldConfirmClose() override { return 0; }
    void setFullscreen(bool) override {}
    void setAutoRendering(bool) override {}
    void renderOnPaint() override {}
    void sizeMoveStarted() override {}
    void sizeMoveEnded() override {}
    void sendMouseMoveAtCursor() override {}
    NIntSize frameBufferSize() override { return size_; }
    bool fullscreenByMaximization() override { return false; }
    bool isPlayback() override { return false; }
    void showObserveNotice() override {}
    void setZoomActionsState(bool, bool) override {}
    void reportError(NError*) override { failed = true; }
    bool fitWindowsToActualSize() override { return true; }
    bool failed = false;

private:
    NIntSize size_;
};

// A viewer window at the screen's top left showing the whole frame buffer at 1:1.
class ViewerWindowShowing {
public:
    ViewerWindowShowing(int width, int height)
        : viewer(NIntSize{width, height}), width_(width), height_(height) {}
    ~ViewerWindowShowing() {
        if (controller) controller->teardown();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (holder) holder->removeAllLayers();
    }
    ViewerWindowShowing(const ViewerWindowShowing&) = delete;
    ViewerWindowShowing& operator=(const ViewerWindowShowing&) = delete;

    // Builds the renderer over the frame buffer and shows the window: false when any step failed.
    bool open(RFBFramebuffer* frameBuffer) {
        frameBuffer_ = frameBuffer;
        const NIntRect whole{{0, 0}, {width_, height_}};
        holder = nnew<QDGLRendererHolder>();
        layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer);
        layer->setSourceRect(whole);
        layer->setPositionRect(whole);
        holder->setFrameBufferRect(whole);
        holder->addLayer(layer.get());
        NRef<NArray> renderers = holder->renderers();
        auto* renderer = renderers && renderers->count()
                             ? ncast<QDGLRenderer>(renderers->objectAtIndexNoRetain(0))
                             : nullptr;
        if (!renderer) return false;
        window = new QDViewerWindow(&viewer);
        view = QDRendererView::rendererView(&viewer, 0, window);
        controller = QDQtViewerWindowController::windowControllerWith(window, view.get(), nullptr);
        window->setCentralWidget(view->widget());
        if (view->initWithRenderer(renderer, nullptr) != 0) return false;
        window->setContentSize(width_, height_, false);
        window->setGeometry(0, 0, width_, height_);
        window->show();
        return true;
    }
    bool exposed() const { return view && view->renderWidget()->surface()->isExposed(); }

    // Marks the whole frame buffer changed, as a session does, and draws and presents one frame.
    void showFrame() {
        {
            NLockGuard hold(frameBuffer_->lock());
            frameBuffer_->addDirtyRect(NIntRect{{0, 0}, {width_, height_}});
            frameBuffer_->setUpdatePending(true);
        }
        view->renderFrame();
    }

    QuietViewer viewer;
    NRef<QDGLRendererHolder> holder;
    NRef<QDGLFrameBufferLayer> layer;
    QDViewerWindow* window = nullptr;
    NRef<QDRendererView> view;
    NRef<QDQtViewerWindowController> controller;

private:
    RFBFramebuffer* frameBuffer_ = nullptr;
    int width_;
    int height_;
};

// Runs the benchmarks in a Qt application on the display the caller prepared (software GL on it):
// `make` builds the scene, which `current` points at while they run. 0, or 1 when the scene was not
// ready (the benchmarks then skip with an error).
template <typename Scene, typename Make>
int runWithScene(const char* name, int* argc, char** argv, Scene*& current, Make make) {
    static char programName[64];
    std::snprintf(programName, sizeof programName, "%s", name);
    static int qtArgc = 1;
    static char* qtArgv[] = {programName, nullptr};
    int status = 0;
    {
        QApplication application(qtArgc, qtArgv);
        QtEventFilter filter;
        application.installEventFilter(&filter);
        {
            std::unique_ptr<Scene> scene = make();
            current = scene.get();
            std::fprintf(stderr, "renderer: %s\n", nd3d11RendererName().c_str());
            benchmark::Initialize(argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            current = nullptr;
            status = scene->ready ? 0 : 1;
        }
        application.removeEventFilter(&filter);
        nd3d11ShutdownGL();
    }
    return status;
}

}  // namespace viewerbench
