// The scroll renderer on Mesa's llvmpipe, in an Xvfb of its own. First the cost of its per-frame pass
// (layout request, edge-scroll check, glide, indicators, content transform and the layers' own
// prepare) with 1, 4 and 16 layers tiling a 1080p picture, as a share of a whole drawn frame (waited
// for with a one-pixel read-back). Then edge scrolling at 30, 60 and 144 frames per second: the
// pointer rests at the view's left edge and the frames of one second (the frame clock stepped by
// hand) move the content; the counter is the content's speed in points per second. docs/renderer.md
// keeps the figures.
#include <benchmark/benchmark.h>

#include <QWindow>
#include <chrono>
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
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLSprite.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/scroll/QDGLScrollRenderer.h"

namespace {

constexpr int kScrollRendererBenchWidth = 1920;
constexpr int kScrollRendererBenchHeight = 1080;

void offerScrollRendererBench(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
}

// A delegate that takes every call and does nothing: the owner's own work is not measured here.
class ScrollRendererBenchDelegate : public QDGLScrollRendererDelegate {
public:
    void pointerMoved(NPoint) override {}
    void mouseButton(NPoint, int32_t, bool, bool) override {}
    void verticalWheel(NPoint, float) override {}
    void horizontalWheel(NPoint, float) override {}
    void dragScrollChanged(bool) override {}
    void singleTap(NPoint) override {}
    void twoFingerTap(NPoint) override {}
    void doubleTap(NPoint) override {}
    void edgePulled(int32_t) override {}
    void zoomChanged(float) override {}
    void twoFingerPan(NGLPanEvent*) override {}
    void tabletPoint(NGLTabletPointEvent*) override {}
    void tabletProximity(NGLTabletProximityEvent*) override {}
    void setTextureFiltering(bool) override {}
    void layoutForFrame(NRect, uint32_t) override {}
};

class ScrollRendererBenchScene {
public:
    bool ready = false;

    ScrollRendererBenchScene() : window_(std::make_unique<QWindow>()) {
        pixels_.resize(size_t(kScrollRendererBenchWidth) * kScrollRendererBenchHeight * 4);
        for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = (i % 4 == 3) ? 255 : uint8_t((i * 7) % 251);
        if (!benchgl::openSoftwareGLView(window_.get(), kScrollRendererBenchWidth, kScrollRendererBenchHeight,
                                         &handle_, &context_, &manager_))
            return;
        const NRect view{{0, 0}, {double(kScrollRendererBenchWidth), double(kScrollRendererBenchHeight)}};
        manager_->rootRenderer()->setBounds(view);
        manager_->rootRenderer()->setPixelBounds(view);
        ready = true;
    }
    ~ScrollRendererBenchScene() {
        removeRenderer();
        benchgl::closeSoftwareGLView(handle_, &context_, &manager_);
    }

    // A renderer over the view whose content is the picture cut into a side × side grid of layers.
    void makeRenderer(int side) {
        removeRenderer();
        const NRect view{{0, 0}, {double(kScrollRendererBenchWidth), double(kScrollRendererBenchHeight)}};
        renderer_ = nnew<QDGLScrollRenderer>();
        renderer_->initWithRenderManager(manager_.get());
        renderer_->setDelegate(&delegate_);
        renderer_->setFrameImmediate(view);
        renderer_->setContentRect(view);
        renderer_->setZoomScaleCentredImmediate(1.0f);
        renderer_->setControlsDisabled(false);
        const int w = kScrollRendererBenchWidth / side, h = kScrollRendererBenchHeight / side;
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column) {
                uint8_t* corner =
                    pixels_.data() + (size_t(row) * h * kScrollRendererBenchWidth + size_t(column) * w) * 4;
                NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithData(
                    NBitmapFormatRGBA32, NIntSize{w, h}, int64_t(kScrollRendererBenchWidth) * 4, false,
                    corner, false);
                NRef<NGLSprite> layer = nnew<NGLSprite>();
                layer->initWithRenderManager(manager_.get());
                layer->setTextureOption(0);
                layer->setBitmap(bitmap.get());
                layer->setFrame(
                    NRect{{double(column * w), double((side - 1 - row) * h)}, {double(w), double(h)}});
                renderer_->addChild(layer.get());
            }
        manager_->addRenderer(renderer_.get());
    }
    void removeRenderer() {
        if (!renderer_) return;
        manager_->removeRenderer(renderer_.get());
        renderer_->setDelegate(nullptr);
        renderer_ = nullptr;
    }

    // One drawn frame, waited for.
    void frame() {
        manager_->setNeedsRedraw();
        (void)manager_->renderFrame();
        uint8_t pixel[4];
        (void)manager_->stateManager()->readPixels(0, 0, 1, 1, pixel, sizeof pixel, kNGLReadPixelsRGBA);
    }
    // The renderer's own pass alone.
    void prepare(float dt) { (void)renderer_->prepare(dt); }
    QDGLScrollRenderer* renderer() const { return renderer_.get(); }

private:
    std::unique_ptr<QWindow> window_;
    NDXGIWindow handle_ = nullptr;
    NRef<NGLDirectX11ContextWin32> context_;
    NRef<NGLRenderManager> manager_;
    std::vector<uint8_t> pixels_;
    ScrollRendererBenchDelegate delegate_;
    NRef<QDGLScrollRenderer> renderer_;
};

ScrollRendererBenchScene* gScrollRendererBenchScene = nullptr;

double scrollRendererBenchSeconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_ScrollRendererPassShare(benchmark::State& state) {
    ScrollRendererBenchScene* scene = gScrollRendererBenchScene;
    if (!scene || !scene->ready) return state.SkipWithError("no Direct3D 11 render context");
    const int side = int(state.range(0));
    scene->makeRenderer(side);
    scene->frame();  // textures uploaded before timing
    double passSeconds = 0, frameSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        scene->prepare(1.0f / 60);
        passSeconds += scrollRendererBenchSeconds(start);
        start = std::chrono::steady_clock::now();
        scene->frame();
        frameSeconds += scrollRendererBenchSeconds(start);
    }
    const double n = double(state.iterations());
    state.counters["layers"] = double(side * side);
    state.counters["pass_us"] = passSeconds / n * 1e6;
    state.counters["frame_us"] = frameSeconds / n * 1e6;
    state.counters["pass_share_%"] = frameSeconds > 0 ? 100.0 * passSeconds / frameSeconds : 0.0;
    scene->removeRenderer();
}

void BM_ScrollRendererEdgeSpeed(benchmark::State& state) {
    ScrollRendererBenchScene* scene = gScrollRendererBenchScene;
    if (!scene || !scene->ready) return state.SkipWithError("no Direct3D 11 render context");
    const int framesPerSecond = int(state.range(0));
    scene->makeRenderer(1);
    QDGLScrollRenderer* renderer = scene->renderer();
    // Content wide enough that one second of edge scrolling never reaches its end.
    renderer->setContentRect(NRect{{0, 0}, {1.0e6, double(kScrollRendererBenchHeight)}});
    renderer->setZoomScaleCentredImmediate(1.0f);
    renderer->setEdgeScrollEnabled(true);
    double moved = 0;
    for (auto _ : state) {
        renderer->setContentOffsetImmediate(NPoint{5.0e5, kScrollRendererBenchHeight / 2.0});
        renderer->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, kNGLPhaseEnded).get());
        renderer->mouseEvent(NGLMouseEvent::eventAtLocation(NPoint{600, 540}).get());
        scene->prepare(1.0f / float(framesPerSecond));
        renderer->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, kNGLPhaseBegan).get());
        renderer->mouseEvent(NGLMouseEvent::eventAtLocation(NPoint{0, 540}).get());
        const double start = renderer->appliedContentOffset().x;
        for (int i = 0; i < framesPerSecond; ++i) scene->prepare(1.0f / float(framesPerSecond));
        moved = start - renderer->appliedContentOffset().x;
    }
    state.counters["frames/s"] = double(framesPerSecond);
    state.counters["content_points/s"] = moved;
    scene->removeRenderer();
}

BENCHMARK(BM_ScrollRendererPassShare)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrollRendererEdgeSpeed)
    ->Arg(30)
    ->Arg(60)
    ->Arg(144)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchgl::runSoftwareGLBench(argc, argv, "bench_scroll_renderer", &offerScrollRendererBench,
                                       gScrollRendererBenchScene);
}
