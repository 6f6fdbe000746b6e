// 1080p video frames on Mesa's llvmpipe, in an Xvfb of its own: a planar 4:2:0 frame handed to the
// Direct3D 11 video sprite (both planes uploaded as single-channel textures, converted by the effect
// while drawn, the frame waited for with a one-pixel read-back), beside libswscale converting the same
// frame to RGBA and QPainter::drawImage drawing it into a QImage, in the same run. docs/video-sprites.md
// keeps the figures.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QPainter>
#include <QWindow>
#include <memory>
#include <vector>

#include "SoftwareGLBench.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NGeometry.h"
#include "media/imaging/NColor.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/video/NGLVideoSprite.h"
#include "ngl/video/NGLVideoStartup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace {

constexpr int kVideoWidth = 1920;
constexpr int kVideoHeight = 1080;

void videoOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLVideo);
}

// One 1080p frame: Y, then the Cb rows and the Cr rows under one pitch (as OpenH264's output).
struct VideoFrame {
    std::vector<uint8_t> bytes;
    NRef<NMediaSample> sample;
    VideoFrame() {
        size_t luma = size_t(kVideoWidth) * kVideoHeight, chroma = luma / 4;
        bytes.resize(luma + 2 * chroma);
        for (int y = 0; y < kVideoHeight; ++y)
            for (int x = 0; x < kVideoWidth; ++x)
                bytes[size_t(y) * kVideoWidth + x] = uint8_t(16 + (x + y) % 220);
        for (size_t i = 0; i < 2 * chroma; ++i) bytes[luma + i] = uint8_t(64 + (i * 7) % 128);
        NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatYV12);
        type->setIntForKey(kNMediaTypeWidth, kVideoWidth);
        type->setIntForKey(kNMediaTypeHeight, kVideoHeight);
        type->setIntForKey(kNMediaTypeYOffset, 0);
        type->setIntForKey(kNMediaTypeYPitch, kVideoWidth);
        type->setIntegerForKey(kNMediaTypeUOffset, int64_t(luma));
        type->setIntForKey(kNMediaTypeUPitch, kVideoWidth / 2);
        sample = NMediaSample::sampleWithBytes(type.get(), bytes.data(), bytes.size(), 0, -1.0, nullptr);
    }
    const uint8_t* plane(int i) const {
        size_t luma = size_t(kVideoWidth) * kVideoHeight;
        return bytes.data() + (i == 0 ? 0 : luma + (i - 1) * luma / 4);
    }
};

class VideoRenderer {
public:
    VideoRenderer() {
        window_.setFlags(Qt::Window | Qt::FramelessWindowHint);
        window_.setGeometry(0, 0, kVideoWidth, kVideoHeight);
        handle_ = nd3d11RegisterWindow(&window_);
        NGLContextOptions options;
        options.backend = kNGLBackendDirect3D11;
        context_ = NGLDirectX11ContextWin32::contextWithWindow(handle_, options);
        if (!context_ || !context_->isValid()) return;
        (void)context_->setMultithreadProtected(true);  // as the render view does
        context_->setupDefaultStates();
        manager_ = NGLRenderManager::managerWithContext(context_.get());
        if (!manager_->stateManager()) return;
        manager_->setTransactionsEnabled(false);  // each frame applied at once: the bench is the pass
        NRect view{{0, 0}, {double(kVideoWidth), double(kVideoHeight)}};
        manager_->rootRenderer()->setBounds(view);
        manager_->rootRenderer()->setPixelBounds(view);
        tree_ = nnew<NGLRenderTree>();
        tree_->initWithRenderManager(manager_.get());
        tree_->setFrameImmediate(view);
        tree_->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
        manager_->addRenderer(tree_.get());
        sprite_ = NGLVideoSprite::videoSpriteForContext(manager_.get(), context_.get());
        if (!sprite_) return;
        sprite_->setFrame(view);
        tree_->addChild(sprite_.get());
        ready = true;
    }
    ~VideoRenderer() {
        sprite_ = nullptr;
        tree_ = nullptr;
        if (manager_) manager_->shutdown();
        manager_ = nullptr;
        context_ = nullptr;
        nd3d11UnregisterWindow(handle_);
    }
    // Uploads and draws the frame, then waits for it.
    bool frame(NMediaSample* sample) {
        sprite_->setSample(sample);
        manager_->setNeedsRedraw();
        if (!manager_->renderFrame()) return false;
        uint8_t pixel[4];
        return manager_->stateManager()
            ->readPixels(0, 0, 1, 1, pixel, sizeof pixel, kNGLReadPixelsRGBA)
            .isOK();
    }
    bool ready = false;

private:
    QWindow window_;
    void* handle_ = nullptr;
    NRef<NGLDirectX11ContextWin32> context_;
    NRef<NGLRenderManager> manager_;
    NRef<NGLRenderTree> tree_;
    NRef<NGLVideoSprite> sprite_;
};

VideoRenderer* gVideoRenderer = nullptr;

void BM_VideoSpriteFrame(benchmark::State& state) {
    VideoFrame frame;
    if (!gVideoRenderer || !gVideoRenderer->ready) {
        state.SkipWithError("no Direct3D 11 video sprite on this display");
        return;
    }
    for (auto _ : state)
        if (!gVideoRenderer->frame(frame.sample.get())) state.SkipWithError("frame failed");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SwscaleQPainterFrame(benchmark::State& state) {
    VideoFrame frame;
    QImage converted(kVideoWidth, kVideoHeight, QImage::Format_RGBA8888);
    QImage target(kVideoWidth, kVideoHeight, QImage::Format_RGBA8888);
    SwsContext* scale =
        sws_getContext(kVideoWidth, kVideoHeight, AV_PIX_FMT_YUV420P, kVideoWidth, kVideoHeight,
                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* planes[3] = {frame.plane(0), frame.plane(1), frame.plane(2)};
    const int pitches[3] = {kVideoWidth, kVideoWidth / 2, kVideoWidth / 2};
    uint8_t* out[1] = {converted.bits()};
    const int outPitch[1] = {int(converted.bytesPerLine())};
    for (auto _ : state) {
        sws_scale(scale, planes, pitches, 0, kVideoHeight, out, outPitch);
        QPainter painter(&target);
        painter.drawImage(0, 0, converted);
    }
    sws_freeContext(scale);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_VideoSpriteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SwscaleQPainterFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return benchgl::runSoftwareGLBench(argc, argv, "bench_video_sprite", &videoOffer, gVideoRenderer);
}
