// The decoder's pictures on a real window: a render manager of the Direct3D 11 back end on a window of
// the program's Xvfb (llvmpipe), a video sprite handed the decoder's samples, and the window's pixels
// read back and compared with the fake driver's picture converted as BT.601 limited range. The
// sprite opens the decoder's shared texture on the render device and finds the chroma rows by the
// sample's surface height.
#include <gtest/gtest.h>

#include <QWindow>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "NvidiaTestSupport.h"
#include "foundation/containers/NGeometry.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/hardware/NVidiaCUvidManager.h"
#include "media/hardware/NVidiaH264Decoder.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/video/NGLVideoSprite.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/NGLPixelFixture.h"

namespace nvtest {
namespace {

using ScreenRGB = std::array<int, 3>;

ScreenRGB screenBt601(double y, double cb, double cr) {
    double l = 1.1643 * (y / 255.0 - 0.0625), u = cb / 255.0 - 0.5, v = cr / 255.0 - 0.5;
    double rgb[3] = {l + 1.5958 * v, l - 0.39173 * u - 0.8129 * v, l + 2.017 * u};
    ScreenRGB out{};
    for (size_t k = 0; k < 3; ++k) {
        double c = rgb[k] < 0 ? 0 : rgb[k] > 1 ? 1 : rgb[k];
        out[k] = int(std::lround(c * 255.0));
    }
    return out;
}

void screenIgnorePost(NVoidSelector*, void*) {}  // deferred updates run when the test draws

// A render manager drawing a render tree into a frameless window at the display's top left.
class ScreenScene {
public:
    ScreenScene(int w, int h) : width(w), height(h) {
        window = std::make_unique<QWindow>();
        window->setFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setGeometry(0, 0, w, h);
        handle = nd3d11RegisterWindow(window.get());
        NGLContextOptions options;
        options.backend = kNGLBackendDirect3D11;
        context = NGLDirectX11ContextWin32::contextWithWindow(handle, options);
        if (!context || !context->isValid()) return;
        EXPECT_EQ(context->setMultithreadProtected(true), NResultOK);
        context->setupDefaultStates();
        manager = NGLRenderManager::managerWithContext(context.get());
        if (!manager->stateManager()) return;
        manager->setFrameClock(nadoptNew(new testgl::HandFrameClock).get());
        manager->setDeferredUpdatePoster(&screenIgnorePost, nullptr);
        manager->setTransactionsEnabled(false);
        NRect view{{0, 0}, {double(w), double(h)}};
        manager->rootRenderer()->setBounds(view);
        manager->rootRenderer()->setPixelBounds(view);
        tree = nnew<NGLRenderTree>();
        tree->initWithRenderManager(manager.get());
        tree->setFrameImmediate(view);
        tree->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
        manager->addRenderer(tree.get());
        manager->performDeferredUpdates();
    }
    ~ScreenScene() {
        tree = nullptr;
        if (manager) manager->shutdown();
        manager = nullptr;
        context = nullptr;
        nd3d11UnregisterWindow(handle);
        window.reset();
    }
    bool ready() const { return manager && manager->stateManager(); }
    // The window's pixels after a frame, RGBA, the bottom row first.
    std::vector<uint8_t> frame() {
        manager->performDeferredUpdates();
        manager->setNeedsRedraw();
        EXPECT_TRUE(manager->renderFrame());
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xCD);
        EXPECT_EQ(manager->stateManager()->readPixels(0, 0, width, height, pixels.data(), pixels.size(),
                                                      kNGLReadPixelsRGBA),
                  NResultOK);
        return pixels;
    }
    // The pixel at x and `row` from the top of a picture of `pictureHeight` rows at the bottom left.
    ScreenRGB at(const std::vector<uint8_t>& pixels, int x, int row, int pictureHeight) const {
        const uint8_t* p = &pixels[(size_t(pictureHeight - 1 - row) * width + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    int width, height;
    std::unique_ptr<QWindow> window;
    void* handle = nullptr;
    NRef<NGLDirectX11ContextWin32> context;
    NRef<NGLRenderManager> manager;
    NRef<NGLRenderTree> tree;
};

using DecoderOnScreenTest = NvidiaTest;

// Two pictures decoded one after the other: the window shows each, from its own texture of the ring.
TEST_F(DecoderOnScreenTest, TheDecodedPicturesAreDrawnInTheWindow) {
    constexpr int kWidth = 64, kHeight = 36, kCodedHeight = 48;
    ScreenScene scene(80, 48);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite =
        NGLVideoSprite::videoSpriteForContext(scene.manager.get(), scene.context.get());
    ASSERT_TRUE(sprite);
    sprite->setFrame(NRect{{0, 0}, {double(kWidth), double(kHeight)}});
    scene.tree->addChild(sprite.get());

    NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
    NRef<NVidiaH264Decoder> decoder = nnew<NVidiaH264Decoder>(manager.get());
    NRef<NVideoAdapterContextDX11> adapter =
        NVideoAdapterContextDX11::contextWithDevice(scene.context->device(), nullptr);
    ASSERT_EQ(decoder->setVideoAdapterContext(adapter.get()).code(), 0);
    ASSERT_EQ(decoder->setSourceType(avccType(kWidth, kHeight).get()).code(), 0) << log.text();
    for (int picture = 0; picture < 2; ++picture) {
        SCOPED_TRACE(picture);
        NRef<NMediaSample> input = sampleWith(lengthPrefixed({24}), picture * 0.04);
        ASSERT_EQ(decoder->writeSample(input.get(), 0).code(), 0);
        NRef<NMediaSample> output = decoder->readSample();
        ASSERT_TRUE(output);
        sprite->setSample(output.get());
        std::vector<uint8_t> pixels = scene.frame();
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t pair = uint32_t(x / 2 * 2), chromaRow = uint32_t(row / 2);
                ScreenRGB want = screenBt601(nvfake::lumaAt(picture, uint32_t(x), uint32_t(row)),
                                             nvfake::chromaAt(picture, pair, chromaRow),
                                             nvfake::chromaAt(picture, pair + 1, chromaRow));
                ScreenRGB got = scene.at(pixels, x, row, kHeight);
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_LE(std::abs(got[k] - want[k]), 1)
                        << "pixel (" << x << ", row " << row << ") channel " << k << ", coded height "
                        << kCodedHeight;
            }
        // Right of the picture the window keeps its clear colour.
        EXPECT_EQ(scene.at(pixels, kWidth + 4, 0, kHeight), (ScreenRGB{0, 0, 0}));
    }
    sprite->setSample(nullptr);
    (void)scene.frame();  // the sprite lets go of the last texture
    sprite = nullptr;
    decoder = nullptr;
    manager = nullptr;
}

}  // namespace
}  // namespace nvtest
