// The render manager's frames on Mesa's llvmpipe, in an Xvfb of its own: the cost of an idle
// renderFrame (nothing changed: the step only), and frames of a render tree holding 1k or 10k sprites
// (NGLSprite) of 32 x 32 pixels (one of eight shared textures each, premultiplied), with frustum
// culling on and off, the device multithread protected or not, and the tree's sprite batching on or
// off (off: one draw call per sprite), through the real prepare and draw passes and waited for with a
// one-pixel read-back; beside QPainter drawing the same images at the same places into a QImage, in
// the same run. Three quarters of the sprites lie outside the view, as on a scrolled page, so culling
// has something to skip (and QPainter clips them). docs/ngl.md keeps the figures.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "SoftwareGLBench.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLSprite.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
constexpr int kSpriteSide = 32;
constexpr int kSpriteImages = 8;

void offerRenderFrame(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
}

std::vector<uint8_t> spriteImage(int i) {
    std::vector<uint8_t> rgba(size_t(kSpriteSide) * kSpriteSide * 4);
    for (int y = 0; y < kSpriteSide; ++y)
        for (int x = 0; x < kSpriteSide; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kSpriteSide + x) * 4];
            const int alpha = 128 + (x + y) * 2;  // premultiplied, as the sprites' effect reads it
            p[0] = uint8_t((x * 8 + i * 30) % 256 * alpha / 255), p[1] = uint8_t(y * 8 * alpha / 255);
            p[2] = uint8_t(i * 50 % 256 * alpha / 255), p[3] = uint8_t(alpha);
        }
    return rgba;
}

// Bottom-left corners over twice the view in each direction, centred on it: about a quarter inside.
struct SpritePlace {
    int x, y, image;
};

std::vector<SpritePlace> spritePlaces(int count) {
    std::vector<SpritePlace> out;
    for (int k = 0; k < count; ++k)
        out.push_back(SpritePlace{(k * 37) % (2 * kFrameWidth) - kFrameWidth / 2,
                                  (k * 53) % (2 * kFrameHeight) - kFrameHeight / 2, k % kSpriteImages});
    return out;
}

class SpriteScene {
public:
    bool ready = false;

    SpriteScene() : window_(std::make_unique<QWindow>()) {
        window_->setGeometry(0, 0, kFrameWidth, kFrameHeight);
        handle_ = nd3d11RegisterWindow(window_.get());
        NGLContextOptions options;
        options.backend = kNGLBackendDirect3D11;
        context_ = NGLDirectX11ContextWin32::contextWithWindow(handle_, options);
        if (!context_ || !context_->isValid() || context_->setMultithreadProtected(true).failed()) return;
        context_->setupDefaultStates();
        manager_ = NGLRenderManager::managerWithContext(context_.get());
        NRef<NGLStateManager> stateManager = manager_->stateManager();
        if (!stateManager) return;
        for (int i = 0; i < kSpriteImages; ++i) {
            std::vector<uint8_t> rgba = spriteImage(i);
            NRef<NGLTexture> texture =
                NGLTexture::textureWithStateManager(stateManager.get(), kNGLFilterLinear);
            if (!texture || texture->setBytes(rgba.data(), NIntSize{kSpriteSide, kSpriteSide},
                                              NBitmapFormatRGBA32, kSpriteSide * 4, false) != NResultOK)
                return;
            textures_.push_back(texture);
        }
        NRect view{{0, 0}, {double(kFrameWidth), double(kFrameHeight)}};
        manager_->rootRenderer()->setBounds(view);
        manager_->rootRenderer()->setPixelBounds(view);
        ready = true;
    }
    ~SpriteScene() {
        tree_ = nullptr;
        textures_.clear();
        if (manager_) manager_->shutdown();
        manager_ = nullptr;
        context_ = nullptr;
        nd3d11UnregisterWindow(handle_);
    }

    // A new tree of `count` sprites, the only renderer.
    void build(int count, bool culls, bool batches = true) {
        if (tree_) manager_->removeRenderer(tree_.get());
        tree_ = nnew<NGLRenderTree>();
        tree_->initWithRenderManager(manager_.get());
        tree_->setFrameImmediate(NRect{{0, 0}, {double(kFrameWidth), double(kFrameHeight)}});
        tree_->setCullsToFrustum(culls);
        tree_->setBatchesSprites(batches);
        NRef<NMutableArray> children = NMutableArray::array();
        for (const SpritePlace& place : spritePlaces(count)) {
            NRef<NGLSprite> sprite = nnew<NGLSprite>();
            sprite->initWithRenderManager(manager_.get());
            sprite->setTextureImmediate(textures_[size_t(place.image)].get());
            sprite->setFrameImmediate(NRect{{double(place.x), double(place.y)}, {kSpriteSide, kSpriteSide}});
            children->addObject(sprite.get());
        }
        tree_->addChildren(children.get());
        manager_->addRenderer(tree_.get());
        manager_->performDeferredUpdates();
        manager_->setRendersContinuously(true);
    }
    bool frame() {
        if (!manager_->renderFrame()) return false;
        uint8_t pixel[4];  // waits until the GPU has drawn the frame
        return manager_->stateManager()
            ->readPixels(0, 0, 1, 1, pixel, sizeof pixel, kNGLReadPixelsRGBA)
            .isOK();
    }
    NGLRenderManager* manager() { return manager_.get(); }
    void setProtected(bool on) { (void)context_->setMultithreadProtected(on); }  // answers 0 with a device

private:
    std::unique_ptr<QWindow> window_;
    NDXGIWindow handle_ = nullptr;
    NRef<NGLDirectX11ContextWin32> context_;
    NRef<NGLRenderManager> manager_;
    std::vector<NRef<NGLTexture>> textures_;
    NRef<NGLRenderTree> tree_;
};

SpriteScene* gSpriteScene = nullptr;

void BM_RenderFrameIdle(benchmark::State& state) {
    if (!gSpriteScene || !gSpriteScene->ready) return state.SkipWithError("no Direct3D 11 render context");
    gSpriteScene->build(1000, true);
    NGLRenderManager* manager = gSpriteScene->manager();
    manager->setRendersContinuously(false);
    (void)manager->renderFrame();  // the drawn frame; from here on nothing changes
    for (auto _ : state)
        if (manager->renderFrame()) return state.SkipWithError("an idle frame drew");
}

// Arguments: sprites, culling (1 on, 0 off), the device multithread protected as the render view has
// it (1) or not (0), sprite batching (1 on, 0 off).
void BM_RenderTreeSprites(benchmark::State& state) {
    if (!gSpriteScene || !gSpriteScene->ready) return state.SkipWithError("no Direct3D 11 render context");
    gSpriteScene->setProtected(state.range(2) != 0);
    gSpriteScene->build(int(state.range(0)), state.range(1) != 0, state.range(3) != 0);
    const uint64_t drawsBefore = nd3d11DrawCallCount();
    for (auto _ : state)
        if (!gSpriteScene->frame()) return state.SkipWithError("drawing failed");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draws/frame"] =
        double(nd3d11DrawCallCount() - drawsBefore) / double(std::max<int64_t>(state.iterations(), 1));
    gSpriteScene->setProtected(true);
}

void BM_QPainterSprites(benchmark::State& state) {
    QImage target(kFrameWidth, kFrameHeight, QImage::Format_RGBA8888_Premultiplied);
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<QImage> images;
    for (int i = 0; i < kSpriteImages; ++i) {
        pixels.push_back(spriteImage(i));
        images.push_back(QImage(pixels.back().data(), kSpriteSide, kSpriteSide, kSpriteSide * 4,
                                QImage::Format_RGBA8888_Premultiplied)
                             .copy());
    }
    std::vector<SpritePlace> places = spritePlaces(int(state.range(0)));
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, kFrameWidth, kFrameHeight, QColor::fromRgbF(0.2, 0.3, 0.5, 1));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const SpritePlace& p : places)  // rows from the top
            painter.drawImage(p.x, kFrameHeight - p.y - kSpriteSide, images[size_t(p.image)]);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RenderFrameIdle)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RenderTreeSprites)
    ->ArgsProduct({{1000, 10000}, {1, 0}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The floor: a frame of the empty tree (the clear and the read-back), protected and not.
BENCHMARK(BM_RenderTreeSprites)
    ->Args({0, 1, 1, 1})
    ->Args({0, 1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QPainterSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return benchgl::runSoftwareGLBench(argc, argv, "bench_ngl_render_frame", &offerRenderFrame, gSpriteScene);
}
