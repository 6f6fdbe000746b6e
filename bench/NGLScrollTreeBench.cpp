// The remote screen's zoom and pan on Mesa's llvmpipe, in an Xvfb of its own: a 1920 x 1080 picture
// in an updatable tiled sprite (256 x 256 tiles) inside a scroll render tree filling a 1080p view,
// a frame drawn for every change of zoom and offset along a fixed path (each frame waited for with a
// one-pixel read-back); beside QPainter drawing the same picture with the same transform into a
// 1080p QImage with smooth scaling, in the same run. docs/ngl.md keeps the figures.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <QWindow>
#include <memory>
#include <vector>

#include "SoftwareGLBench.h"
#include "SoftwareGLView.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLScrollRenderTree.h"
#include "ngl/scene/NGLTiledSprite.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace {

constexpr int kScrollBenchWidth = 1920;
constexpr int kScrollBenchHeight = 1080;

void offerScrollBench(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
}

std::vector<uint8_t> scrollBenchPicture() {
    std::vector<uint8_t> rgba(size_t(kScrollBenchWidth) * kScrollBenchHeight * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : uint8_t((i * 7) % 251);
    return rgba;
}

// Step n of the path: the zoom swings between 1 and 3, the offset circles around the centre.
struct ScrollBenchPose {
    float zoom;
    double x, y;
};
ScrollBenchPose scrollBenchPose(int64_t n) {
    const double t = double(n % 240) / 240.0;
    const double swing = t < 0.5 ? t * 2 : (1 - t) * 2;
    return ScrollBenchPose{float(1.0 + 2.0 * swing), kScrollBenchWidth / 2.0 + 300.0 * (swing - 0.5),
                           kScrollBenchHeight / 2.0 + 200.0 * (0.5 - swing)};
}

class ScrollBenchScene {
public:
    bool ready = false;

    ScrollBenchScene() : window_(std::make_unique<QWindow>()), pixels_(scrollBenchPicture()) {
        if (!benchgl::openSoftwareGLView(window_.get(), kScrollBenchWidth, kScrollBenchHeight, &handle_,
                                         &context_, &manager_))
            return;
        NRect view{{0, 0}, {double(kScrollBenchWidth), double(kScrollBenchHeight)}};
        manager_->rootRenderer()->setBounds(view);
        manager_->rootRenderer()->setPixelBounds(view);
        tree_ = nnew<NGLScrollRenderTree>();
        tree_->initWithRenderManager(manager_.get());
        tree_->setFrameImmediate(view);
        tree_->setMaximumZoomScale(4.0f);
        manager_->addRenderer(tree_.get());
        bitmap_ = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32,
                                                 NIntSize{kScrollBenchWidth, kScrollBenchHeight},
                                                 kScrollBenchWidth * 4, false, pixels_.data(), false);
        sprite_ = nnew<NGLUpdatableTiledSprite2>();
        sprite_->initWithRenderManager(manager_.get());
        sprite_->setTextureOption(0);
        sprite_->setBitmap(bitmap_.get());
        sprite_->setContentRect(NIntRect{{0, 0}, {kScrollBenchWidth, kScrollBenchHeight}});
        sprite_->setFrame(view);
        sprite_->updateTiles();
        tree_->addChild(sprite_.get());
        ready = sprite_->lastUploadedTiles().size() == size_t(8 * 5);
    }
    ~ScrollBenchScene() {
        sprite_ = nullptr;
        tree_ = nullptr;
        benchgl::closeSoftwareGLView(handle_, &context_, &manager_);
    }
    // One frame at the pose, waited for with a one-pixel read-back.
    void frame(const ScrollBenchPose& pose) {
        tree_->setValueForKey(NNumber::numberWithFloat(pose.zoom).get(), kNGLScrollTreeZoomScale);
        tree_->setContentOffsetImmediate(NPoint{pose.x, pose.y});
        manager_->setNeedsRedraw();
        (void)manager_->renderFrame();
        uint8_t pixel[4];
        (void)manager_->stateManager()->readPixels(0, 0, 1, 1, pixel, sizeof pixel, kNGLReadPixelsRGBA);
    }

private:
    std::unique_ptr<QWindow> window_;
    NDXGIWindow handle_ = nullptr;
    NRef<NGLDirectX11ContextWin32> context_;
    NRef<NGLRenderManager> manager_;
    NRef<NGLScrollRenderTree> tree_;
    std::vector<uint8_t> pixels_;
    NRef<NBitmapGeneric> bitmap_;
    NRef<NGLUpdatableTiledSprite2> sprite_;
};

ScrollBenchScene* gScrollBenchScene = nullptr;

void BM_ScrollTreeZoomPan(benchmark::State& state) {
    if (!gScrollBenchScene || !gScrollBenchScene->ready)
        return state.SkipWithError("no Direct3D 11 render context");
    int64_t n = 0;
    for (auto _ : state) gScrollBenchScene->frame(scrollBenchPose(n++));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_QPainterZoomPan(benchmark::State& state) {
    std::vector<uint8_t> pixels = scrollBenchPicture();
    QImage source(pixels.data(), kScrollBenchWidth, kScrollBenchHeight, kScrollBenchWidth * 4,
                  QImage::Format_RGBA8888);
    QImage target(kScrollBenchWidth, kScrollBenchHeight, QImage::Format_RGBA8888);
    int64_t n = 0;
    for (auto _ : state) {
        ScrollBenchPose pose = scrollBenchPose(n++);
        // The same transform: content point q at (q - offset) x zoom + the view's centre (y down here).
        QTransform transform;
        transform.translate(kScrollBenchWidth / 2.0, kScrollBenchHeight / 2.0);
        transform.scale(pose.zoom, pose.zoom);
        transform.translate(-pose.x, -(kScrollBenchHeight - pose.y));
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.fillRect(target.rect(), Qt::black);
        painter.setTransform(transform);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ScrollTreeZoomPan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QPainterZoomPan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return benchgl::runSoftwareGLBench(argc, argv, "bench_ngl_scroll_tree", &offerScrollBench,
                                       gScrollBenchScene);
}
