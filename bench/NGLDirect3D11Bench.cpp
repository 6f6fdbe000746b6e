// The NGL Direct3D 11 back end on Mesa's llvmpipe, in an Xvfb of its own: a 1080p frame of 200 quads
// of 128 x 128 pixels, the effect switching from quad to quad between a straight-alpha texture
// (type 2, alpha blending), a premultiplied texture (type 3, premultiplied blending) and one colour
// (type 4), drawn the way the scene graph draws (program, uniforms, texture, buffers, input layout,
// draw per quad) and waited for with a one-pixel read-back; beside QPainter drawing the same images
// and colours with the same compositions into a QImage, in the same run. docs/ngl-d3d11.md keeps the
// figures.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <vector>

#include "SoftwareGLBench.h"
#include "foundation/NStartup.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/d3d11/NGLDirectX11VertexBuffer.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSide = 128;
constexpr int kQuads = 200;
constexpr int kImages = 8;
constexpr float kAlpha = 0.8f;

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
}

// Image i: a gradient with alpha, straight (for type 2) and premultiplied (for type 3).
std::vector<uint8_t> image(int i, bool premultiplied) {
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
            int a = 96 + (x + y + i * 20) % 160;
            int r = (x * 2 + i * 30) % 256, g = (y * 2) % 256, b = (i * 50) % 256;
            if (premultiplied) r = r * a / 255, g = g * a / 255, b = b * a / 255;
            p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = uint8_t(a);
        }
    return rgba;
}

// Where quad q goes (its bottom-left corner, origin at the bottom left) and what it shows.
struct Placement {
    int x, y;
    int type;   // 2, 3 or 4
    int image;  // for types 2 and 3
    float color[4];
};

std::vector<Placement> placements() {
    std::vector<Placement> out;
    for (int q = 0; q < kQuads; ++q) {
        Placement p;
        p.x = (q * 97) % (kWidth - kSide);
        p.y = (q * 61) % (kHeight - kSide);
        p.type = 2 + q % 3;
        p.image = q % kImages;
        p.color[0] = float(q % 5) / 4, p.color[1] = 0.5f, p.color[2] = float(q % 7) / 6, p.color[3] = kAlpha;
        out.push_back(p);
    }
    return out;
}

class Renderer {
public:
    bool ready = false;

    Renderer() : window_(std::make_unique<QWindow>()) {
        window_->setGeometry(0, 0, kWidth, kHeight);
        handle_ = nd3d11RegisterWindow(window_.get());
        NGLContextOptions options;
        options.backend = kNGLBackendDirect3D11;
        context_ = NGLDirectX11ContextWin32::contextWithWindow(handle_, options);
        if (!context_ || !context_->isValid() || context_->setMultithreadProtected(true).failed()) return;
        manager_ = NGLStateManager::stateManagerForContext(context_.get());
        repository_ = NGLShaderRepo::repository();
        if (!manager_ || repository_->registerEffectsOfCreators(kNGLBackendDirect3D11) != 1) return;
        for (int t = 2; t <= 4; ++t) {
            effects_[t - 2] = repository_->effectForType(t);
            if (!effects_[t - 2] || !effects_[t - 2]->prepareWithStateManager(manager_.get())) return;
        }
        for (int i = 0; i < kImages; ++i)
            for (int premultiplied = 0; premultiplied < 2; ++premultiplied) {
                std::vector<uint8_t> rgba = image(i, premultiplied != 0);
                NRef<NGLTexture> texture =
                    NGLTexture::textureWithStateManager(manager_.get(), kNGLFilterLinear);
                if (!texture || texture->setBytes(rgba.data(), NIntSize{kSide, kSide}, NBitmapFormatRGBA32,
                                                  kSide * 4, false) != NResultOK)
                    return;
                textures_[premultiplied].push_back(texture);
            }
        // One unit quad (texture coordinate (0, 0) at the top left), placed by the matrix.
        NGLVertexFormat format;
        format.stride = 5;
        format.position = 3;
        format.texCoord = 2;
        const float vertices[] = {0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1};
        const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
        quad_ = NGLModel::modelWithData(format, vertices, 20, indices, 6, false);
        if (!quad_->prepareWithStateManager(manager_.get())) return;
        projection_ = manager_->projectionForRect(NRect{{0, 0}, {double(kWidth), double(kHeight)}});
        ready = true;
    }
    ~Renderer() {
        for (auto& list : textures_) list.clear();
        for (auto& effect : effects_) effect = nullptr;
        quad_ = nullptr;
        repository_ = nullptr;
        if (manager_) manager_->releaseResources();
        manager_ = nullptr;
        context_ = nullptr;
        nd3d11UnregisterWindow(handle_);
    }

    void setProtected(bool on) { (void)context_->setMultithreadProtected(on); }  // answers 0 with a device

    bool drawFrame(const std::vector<Placement>& quads) {
        if (manager_->beginFrame().failed()) return false;
        (void)manager_->setViewport(0, 0, kWidth, kHeight, false);  // answers 0 with a device
        (void)manager_->setCullFaceEnabled(false);
        manager_->setClearColor(0.1f, 0.1f, 0.1f, 1);
        (void)manager_->clear(kNGLClearColor | kNGLClearDepth);
        NGLVertexBuffer* buffer = quad_->vertexBuffer();
        for (const Placement& p : quads) {
            NGLEffect* effect = effects_[p.type - 2].get();
            (void)manager_->setBlendMode(p.type == 3 ? kNGLBlendPremultiplied : kNGLBlendAlpha);
            NGLProgram* program = effect->program();
            (void)program->begin();
            NGLMatrix4 place;
            place.setIdentity();
            place.translate(float(p.x), float(p.y), 0);
            place.scale(float(kSide), float(kSide), 1);
            NGLMatrix4 mvp;
            projection_.multiply(place, &mvp);
            (void)effect->setMVPMatrix(mvp);
            if (p.type == 4) {
                (void)effect->setColor(NGLVector4(p.color[0], p.color[1], p.color[2], p.color[3]));
            } else {
                (void)effect->setAlpha(kAlpha);
                (void)effect->setTexture(textures_[p.type == 3][size_t(p.image)].get(), 0);
            }
            (void)buffer->bindBuffers();
            if (buffer->setProgram(effect, 0).failed() || buffer->drawAll(kNGLPrimitiveTriangles).failed())
                return false;
            (void)program->end();
        }
        (void)manager_->endFrame(false);
        // Waits until the GPU has drawn the frame.
        uint8_t pixel[4];
        return manager_->readPixels(0, 0, 1, 1, pixel, sizeof pixel, kNGLReadPixelsRGBA).isOK();
    }

private:
    std::unique_ptr<QWindow> window_;
    NDXGIWindow handle_ = nullptr;
    NRef<NGLDirectX11ContextWin32> context_;
    NRef<NGLStateManager> manager_;
    NRef<NGLShaderRepo> repository_;
    NRef<NGLEffect> effects_[3];
    std::vector<NRef<NGLTexture>> textures_[2];
    NRef<NGLModel> quad_;
    NGLMatrix4 projection_;
};

Renderer* gRenderer = nullptr;

// Argument 1: the device multithread protected, as the render view has it; 0: without.
void BM_NGLDirect3D11Frame(benchmark::State& state) {
    if (!gRenderer || !gRenderer->ready) return state.SkipWithError("no Direct3D 11 render context");
    gRenderer->setProtected(state.range(0) != 0);
    std::vector<Placement> quads = placements();
    for (auto _ : state)
        if (!gRenderer->drawFrame(quads)) return state.SkipWithError("drawing failed");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    gRenderer->setProtected(true);
}

void BM_QPainterFrame(benchmark::State& state) {
    QImage target(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    std::vector<QImage> straight, premultiplied;
    for (int i = 0; i < kImages; ++i) {
        std::vector<uint8_t> s = image(i, false), p = image(i, true);
        straight.push_back(QImage(s.data(), kSide, kSide, kSide * 4, QImage::Format_RGBA8888).copy());
        premultiplied.push_back(
            QImage(p.data(), kSide, kSide, kSide * 4, QImage::Format_RGBA8888_Premultiplied).copy());
    }
    std::vector<Placement> quads = placements();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, kWidth, kHeight, QColor::fromRgbF(0.1, 0.1, 0.1, 1));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const Placement& p : quads) {
            // The same rectangle, rows from the top.
            int top = kHeight - p.y - kSide;
            if (p.type == 4) {
                painter.setOpacity(1);
                painter.fillRect(p.x, top, kSide, kSide,
                                 QColor::fromRgbF(p.color[0], p.color[1], p.color[2], p.color[3]));
            } else {
                painter.setOpacity(kAlpha);
                painter.drawImage(p.x, top,
                                  p.type == 2 ? straight[size_t(p.image)] : premultiplied[size_t(p.image)]);
            }
        }
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_NGLDirect3D11Frame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QPainterFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return benchgl::runSoftwareGLBench(argc, argv, "bench_ngl_d3d11", &offer, gRenderer);
}
