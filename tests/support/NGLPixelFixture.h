// What the tests that draw a scene for real share (the render core's Direct3D 11 tests and the
// remote-screen renderer's): a frameless window at the top-left corner of the program's private
// display, registered with the Direct3D 11 stand-in, a context on it with the default states, a
// render manager on that context, a frame clock moved by hand, one render tree the sprites go into,
// applied at once (the test is the render pass), read-backs of the whole view, and an image made of
// coloured columns for the pieces drawn into it. Header only: each
// program brings its own display (testgl::SoftwareGLEnvironment) and start-up offer.
//
// Threading: everything on the test's main thread (the GUI thread). Lifetime: made by openView (or
// openContext) in the test's SetUp, gone in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <QWindow>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace testgl {

using PixelRGBA = std::array<int, 4>;

// The rasteriser option the drawing tests' contexts take: 0 (the hardware driver type, the GL), or 1
// (the software driver type, the stand-in's processor device) when the program runs with
// QUENDAL_TEST_DEVICE=processor, as its whole run on the processor does (the CTest entry
// <program>.WholeProgramOnTheProcessor): every picture the GL's tests check, drawn on the processor.
inline int32_t testRasterizer() {
    const char* device = std::getenv("QUENDAL_TEST_DEVICE");
    return device && std::string(device) == "processor" ? 1 : 0;
}
inline bool testsOnProcessor() {
    return testRasterizer() == 1;
}

// A frame clock that reads what the test set.
class HandFrameClock : public NGLFrameClock {
public:
    double now() override { return now_; }
    double now_ = 100.0;
};

// An opaque RGBA image whose columns take the colour `columnColour(x)` gives them (a PixelRGBA); the
// bitmap wraps the bytes.
struct ColumnImage {
    template <class Colour>
    ColumnImage(int64_t w, int64_t h, Colour columnColour) {
        bytes.resize(size_t(w * h * 4));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const PixelRGBA c = columnColour(x);
                for (int k = 0; k < 4; ++k) bytes[size_t((y * w + x) * 4 + k)] = uint8_t(c[size_t(k)]);
            }
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, w * 4, false,
                                                bytes.data(), false);
    }
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

// Base is ::testing::Test or a ::testing::TestWithParam<...>.
template <class Base = ::testing::Test>
class NGLPixelTest : public Base {
protected:
    void TearDown() override {
        tree = nullptr;
        if (manager) manager->shutdown();
        manager = nullptr;
        context = nullptr;
        if (window) nd3d11UnregisterWindow(handle);
        window.reset();
    }

    // The window of `width` × `height` pixels, the context on it with the default states and a
    // render manager on that. A test whose SetUp calls this checks HasFatalFailure() after it.
    void openContext(int width, int height) {
        viewWidth = width;
        viewHeight = height;
        window = std::make_unique<QWindow>();
        window->setFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setGeometry(0, 0, width, height);
        handle = nd3d11RegisterWindow(window.get());
        NGLContextOptions options;
        options.backend = kNGLBackendDirect3D11;
        options.rasterizer = testRasterizer();
        context = NGLDirectX11ContextWin32::contextWithWindow(handle, options);
        ASSERT_TRUE(context && context->isValid());
        context->setupDefaultStates();
        manager = NGLRenderManager::managerWithContext(context.get());
        ASSERT_TRUE(manager->stateManager());
    }

    // openContext, then the hand clock, changes applied at once, the root renderer's bounds (the
    // view in points at the screen scale, in pixels) and a render tree over the view cleared black.
    void openView(int width, int height, double screenScale = 1) {
        scale = screenScale;
        openContext(width, height);
        if (::testing::Test::HasFatalFailure()) return;
        clock = nadoptNew(new HandFrameClock);
        manager->setFrameClock(clock.get());
        manager->setTransactionsEnabled(false);  // applied at once: the test is the render pass
        const NRect view = points(0, 0, width, height);
        manager->rootRenderer()->setBounds(view);
        manager->rootRenderer()->setPixelBounds(NRect{{0, 0}, {double(width), double(height)}});
        tree = nnew<NGLRenderTree>();
        tree->initWithRenderManager(manager.get());
        tree->setFrameImmediate(view);
        tree->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
        manager->addRenderer(tree.get());
    }

    // A frame in pixels to the view's points.
    NRect points(double x, double y, double w, double h) const {
        return NRect{{x / scale, y / scale}, {w / scale, h / scale}};
    }

    // A sprite of the class, attached, point sampled, in the tree.
    template <class T>
    NRef<T> add() {
        NRef<T> made = nnew<T>();
        made->initWithRenderManager(manager.get());
        made->setTextureOption(0);
        tree->addChild(made.get());
        return made;
    }

    // Renders a frame; the view's pixels, the bottom row first.
    std::vector<uint8_t> frame() {
        manager->setNeedsRedraw();
        EXPECT_TRUE(manager->renderFrame());
        std::vector<uint8_t> pixels(size_t(viewWidth) * size_t(viewHeight) * 4, 0xCD);
        EXPECT_EQ(manager->stateManager()->readPixels(0, 0, viewWidth, viewHeight, pixels.data(),
                                                      pixels.size(), kNGLReadPixelsRGBA),
                  NResultOK);
        return pixels;
    }
    // The pixel at (x, y), y counted from the bottom of the view.
    PixelRGBA at(const std::vector<uint8_t>& pixels, int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * size_t(viewWidth) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // One frame, then the pixels of row y (counted from the bottom).
    std::vector<PixelRGBA> rowAt(int y) {
        const std::vector<uint8_t> pixels = frame();
        std::vector<PixelRGBA> row;
        for (int x = 0; x < viewWidth; ++x) row.push_back(at(pixels, x, y));
        return row;
    }
    static bool near(PixelRGBA a, PixelRGBA b, int tolerance) {
        for (size_t k = 0; k < 4; ++k)
            if (std::abs(a[k] - b[k]) > tolerance) return false;
        return true;
    }

    int viewWidth = 0;
    int viewHeight = 0;
    double scale = 1;  // the view's screen scale
    std::unique_ptr<QWindow> window;
    NDXGIWindow handle = nullptr;
    NRef<NGLDirectX11ContextWin32> context;
    NRef<NGLRenderManager> manager;
    NRef<HandFrameClock> clock;  // null after openContext alone
    NRef<NGLRenderTree> tree;    // null after openContext alone
};

}  // namespace testgl
