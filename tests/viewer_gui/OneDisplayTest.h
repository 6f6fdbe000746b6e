// The fixture the render-view tests share: a holder with one display showing a picture of four
// coloured quadrants (its frame buffer, layer and renderer) on the private display, and the window
// the tests open over it, closed with everything it holds at the end.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QRect>
#include <memory>

#include "ViewerGuiSupport.h"
#include "foundation/containers/NArray.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/QtTestSupport.h"
#include "viewer/qt/QDRendererView.h"

namespace viewergui {

class OneDisplayTest : public testing::Test {
protected:
    // A fresh holder with one display of `colours` at the given size and its one renderer.
    void makeHolder(int width, int height, const Quadrants& colours) {
        if (holder) holder->removeAllLayers();
        holder = nnew<QDGLRendererHolder>();
        frameBuffer = quadrantFrameBuffer(width, height, colours);
        layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
        layer->setDisplayId(1);
        layer->setSourceRect(NIntRect{{0, 0}, {width, height}});
        layer->setPositionRect(NIntRect{{0, 0}, {width, height}});
        holder->setFrameBufferRect(NIntRect{{0, 0}, {width, height}});
        holder->addLayer(layer.get());
        NRef<NArray> made = holder->renderers();
        ASSERT_TRUE(made && made->count() == 1u);
        renderer = NRef<QDGLRenderer>(ncast<QDGLRenderer>(made->objectAtIndexNoRetain(0)));
        ASSERT_TRUE(renderer);
    }
    // Opens the window over the renderer (placed by the system), waits until it is exposed and shows
    // the bottom-left quadrant's colour.
    void openPlaced(const Quadrants& colours) {
        window = openWindow(viewer, renderer.get(), nullptr, kQDPreferAutomatic, true);
        ASSERT_EQ(window->initResult, 0) << window->error;
        ASSERT_TRUE(pumpUntil([&] { return window->view->renderWidget()->surface()->isExposed(); }, 60.0));
        const QRect r = screenRect(window->view);
        ASSERT_TRUE(waitForPixels({{r.x() + r.width() / 4, r.y() + 3 * r.height() / 4, colours[2]}}));
    }
    void TearDown() override {
        if (window && window->view) window->view->setOverlayHost(nullptr);
        if (window) window->close();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (holder) holder->removeAllLayers();
    }

    ScriptedViewer viewer;
    NRef<QDGLRendererHolder> holder;
    NRef<RFBFramebuffer> frameBuffer;
    NRef<QDGLFrameBufferLayer> layer;
    NRef<QDGLRenderer> renderer;
    std::unique_ptr<ViewerWindow> window;
};

}  // namespace viewergui
