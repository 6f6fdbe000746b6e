// A remote screen of 1920 x 1080 changing every frame, shown in a viewer window on Mesa's llvmpipe in
// an Xvfb of its own: the whole frame buffer is repainted, marked updated as a session marks it, and
// the render view draws and presents one frame (the path from a frame-buffer change to the window).
// Beside it, in the same run, a plain QOpenGLWidget of the same size uploads the same frames into a
// texture and draws them; the counters are frames per second. docs/viewer.md keeps the figures.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ViewerBenchWindow.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "peers/XvfbDisplay.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBStartup.h"
#include "support/SoftwareGLDisplay.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

namespace {

constexpr int kBenchWidth = 1920;
constexpr int kBenchHeight = 1080;

// One frame's pixels: a value that changes every frame, so every frame is a new picture.
void paintFrame(uint8_t* pixels, int bytesPerRow, uint32_t frame) {
    const uint8_t shade = uint8_t(frame * 7);
    for (int y = 0; y < kBenchHeight; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(bytesPerRow));
        const uint32_t value = 0xFF000000u | uint32_t(shade) << 16 | uint32_t(uint8_t(y)) << 8 | 0x40u;
        for (int x = 0; x < kBenchWidth; ++x) row[x] = value;
    }
}

// The plain widget: one texture, uploaded whole and drawn over the widget each frame.
class PlainGLWidget : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kBenchWidth) * kBenchHeight * 4);
    bool ready = false;

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kBenchWidth, kBenchHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &readFramebuffer_);
        ready = glGetError() == GL_NO_ERROR;
    }
    void paintGL() override {
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBenchWidth, kBenchHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels.data());
        // The texture copied over the widget's frame buffer: the cheapest full-screen draw.
        QOpenGLExtraFunctions* extra = context()->extraFunctions();
        extra->glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
        extra->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        extra->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
        extra->glBlitFramebuffer(0, 0, kBenchWidth, kBenchHeight, 0, kBenchHeight, kBenchWidth, 0,
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
        extra->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        glFinish();  // the frame drawn, not only queued (the render view's present waits for its frame too)
    }

private:
    GLuint texture_ = 0;
    GLuint readFramebuffer_ = 0;
};

struct Scene {
    Scene() {
        frameBuffer = nnew<RFBFramebuffer>();
        frameBuffer->setInternalFormat(NBitmapFormatRGBA32);
        if (frameBuffer->setPhysicalSize(NIntSize{kBenchWidth, kBenchHeight}).failed()) return;
        if (!shown.open(frameBuffer.get())) return;
        plain.resize(kBenchWidth, kBenchHeight);
        plain.move(0, 0);
        plain.show();
        for (int i = 0; i < 200 && !(shown.exposed() && plain.isVisible()); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ready = shown.exposed() && plain.ready;
    }

    NRef<RFBFramebuffer> frameBuffer;
    viewerbench::ViewerWindowShowing shown{kBenchWidth, kBenchHeight};
    PlainGLWidget plain;
    bool ready = false;
};

Scene* gScene = nullptr;

void BM_ViewerWindowFrameBufferToWindow(benchmark::State& state) {
    if (!gScene || !gScene->ready) {
        state.SkipWithError("no window");
        return;
    }
    gScene->shown.window->raise();
    uint32_t frame = 0;
    const int64_t before = gScene->shown.view->framesDrawn();
    for (auto _ : state) {
        {
            NLockGuard hold(gScene->frameBuffer->lock());
            paintFrame(gScene->frameBuffer->pixelData(), int(gScene->frameBuffer->bytesPerRow()), ++frame);
        }
        gScene->shown.showFrame();
    }
    if (gScene->shown.view->framesDrawn() - before != int64_t(state.iterations()))
        state.SkipWithError("a frame was not presented");
    if (gScene->shown.viewer.failed) state.SkipWithError("the view reported an error");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ViewerWindowFrameBufferToWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_PlainGLWidgetUploadAndDraw(benchmark::State& state) {
    if (!gScene || !gScene->ready) {
        state.SkipWithError("no widget");
        return;
    }
    gScene->plain.raise();
    uint32_t frame = 0;
    for (auto _ : state) {
        paintFrame(gScene->plain.pixels.data(), kBenchWidth * 4, ++frame);
        gScene->plain.repaint();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainGLWidgetUploadAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    nstartup(&viewerbench::offerViewerWindow);
    peers::XvfbDisplay xvfb;
    static std::string folder = "/tmp/quendal-viewer-bench-XXXXXX";
    if (!mkdtemp(folder.data()) || !xvfb.start(folder, kBenchWidth, kBenchHeight)) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    testgl::useSoftwareGLOn(xvfb);
    const int status = viewerbench::runWithScene("bench_viewer_window", &argc, argv, gScene,
                                                 [] { return std::make_unique<Scene>(); });
    xvfb.stop();
    rmdir(folder.c_str());
    nshutdown();
    return status;
}
