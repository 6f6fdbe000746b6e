// The remote screen's tile path on Mesa's llvmpipe, in an Xvfb of its own: an updatable tiled sprite
// over a 1920 x 1080 bitmap (256 x 256 tiles) re-uploading the tiles of a full change, of one 64 x 64
// change, and of two small changes at opposite corners (merged into one bounding rectangle before the
// upload, as the sprite does); beside QPainter drawing the whole 1080p frame into a QImage, in the
// same run. Each row reports the tiles uploaded per operation and per changed pixel. docs/ngl.md keeps
// the figures.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWindow>
#include <memory>
#include <vector>

#include "SoftwareGLBench.h"
#include "SoftwareGLView.h"
#include "foundation/NStartup.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/scene/NGLTiledSprite.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace {

constexpr int kTilesWidth = 1920;
constexpr int kTilesHeight = 1080;

void offerSpriteTiles(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
}

std::vector<uint8_t> tilesFrame() {
    std::vector<uint8_t> rgba(size_t(kTilesWidth) * kTilesHeight * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t((i * 7) % 251);
    return rgba;
}

class TilesScene {
public:
    bool ready = false;

    TilesScene() : window_(std::make_unique<QWindow>()), pixels_(tilesFrame()) {
        if (!benchgl::openSoftwareGLView(window_.get(), 64, 64, &handle_, &context_, &manager_)) return;
        bitmap_ = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{kTilesWidth, kTilesHeight},
                                                 kTilesWidth * 4, false, pixels_.data(), false);
        sprite_ = nnew<NGLUpdatableTiledSprite2>();
        sprite_->initWithRenderManager(manager_.get());
        sprite_->setBitmap(bitmap_.get());
        sprite_->setContentRect(NIntRect{{0, 0}, {kTilesWidth, kTilesHeight}});
        sprite_->updateTiles();  // the grid
        ready = sprite_->lastUploadedTiles().size() == size_t(8 * 5);
    }
    ~TilesScene() {
        sprite_ = nullptr;
        benchgl::closeSoftwareGLView(handle_, &context_, &manager_);
    }
    // Reports the rectangles, uploads and waits until the GL has taken the pixels; answers the tiles.
    size_t update(const std::vector<NIntRect>& rects) {
        for (const NIntRect& rect : rects) sprite_->addDirtyRect(rect);
        sprite_->updateTiles();
        uint8_t pixel[4];
        (void)manager_->stateManager()->readPixels(0, 0, 1, 1, pixel, sizeof pixel, kNGLReadPixelsRGBA);
        return sprite_->lastUploadedTiles().size();
    }
    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    std::unique_ptr<QWindow> window_;
    NDXGIWindow handle_ = nullptr;
    NRef<NGLDirectX11ContextWin32> context_;
    NRef<NGLRenderManager> manager_;
    std::vector<uint8_t> pixels_;
    NRef<NBitmapGeneric> bitmap_;
    NRef<NGLUpdatableTiledSprite2> sprite_;
};

TilesScene* gTilesScene = nullptr;

void runTiles(benchmark::State& state, const std::vector<NIntRect>& rects) {
    if (!gTilesScene || !gTilesScene->ready) return state.SkipWithError("no Direct3D 11 render context");
    double changed = 0;
    for (const NIntRect& rect : rects) changed += double(rect.size.width) * double(rect.size.height);
    size_t tiles = 0;
    for (auto _ : state) tiles = gTilesScene->update(rects);
    state.counters["tiles"] = double(tiles);
    state.counters["tiles/pixel"] = double(tiles) / changed;
    state.counters["updates/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_UpdateTilesFull(benchmark::State& state) {
    runTiles(state, {NIntRect{{0, 0}, {kTilesWidth, kTilesHeight}}});
}

void BM_UpdateTiles64(benchmark::State& state) {
    runTiles(state, {NIntRect{{512, 512}, {64, 64}}});
}

void BM_UpdateTilesTwoFarApart(benchmark::State& state) {
    runTiles(state, {NIntRect{{8, 8}, {16, 16}}, NIntRect{{kTilesWidth - 24, kTilesHeight - 24}, {16, 16}}});
}

void BM_QPainterFullFrame(benchmark::State& state) {
    std::vector<uint8_t> pixels = tilesFrame();
    QImage source(pixels.data(), kTilesWidth, kTilesHeight, kTilesWidth * 4, QImage::Format_RGBA8888);
    QImage target(kTilesWidth, kTilesHeight, QImage::Format_RGBA8888);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["updates/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_UpdateTilesFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateTiles64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateTilesTwoFarApart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QPainterFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return benchgl::runSoftwareGLBench(argc, argv, "bench_ngl_sprite_tiles", &offerSpriteTiles, gTilesScene);
}
