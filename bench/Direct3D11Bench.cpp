// The Direct3D 11 stand-in on Mesa's llvmpipe, in an Xvfb of its own: 1080p frames (the whole frame
// uploaded as a texture, drawn over the target, and four alpha-blended 128 x 128 sprites on top)
// beside the same frame drawn with QPainter::drawImage into a QImage, in the same run; and the
// upload of a 64 x 64 box beside the upload of the whole frame. Each Direct3D iteration ends with a
// one-pixel read-back that waits for the GPU, so a figure is the work done, not the work queued.
// docs/direct3d.md keeps the figures.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <vector>

#include "SoftwareGLBench.h"
#include "foundation/NStartup.h"
#include "platform/direct3d/ND3D11ShaderTable.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kSprite = 128;
constexpr int kSprites = 4;

struct Vertex {
    float x, y, z;
    float u, v;
};

void registerPrograms() {
    ND3D11ShaderProgram vertex;
    vertex.name = "bench.quad";
    vertex.stage = kND3D11ShaderStageVertex;
    vertex.glsl = R"(
layout(std140) uniform Placement { vec4 rect; };
in vec3 position;
in vec2 uv;
out vec2 vUV;
void main() {
    gl_Position = vec4(rect.xy + position.xy * rect.zw, position.z, 1.0);
    vUV = uv;
}
)";
    vertex.inputs = {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "uv"}};
    vertex.constantBuffers = {{"Placement", 0}};
    ND3D11ShaderProgram pixel;
    pixel.name = "bench.quad";
    pixel.stage = kND3D11ShaderStagePixel;
    pixel.glsl = R"(
uniform sampler2D map;
in vec2 vUV;
layout(location = 0) out vec4 target;
void main() {
    target = texture(map, vUV);
}
)";
    pixel.textures = {{"map", 0, 0}};
    (void)nd3d11ShaderTableRegister(vertex);  // the names and texts are fixed: they register
    (void)nd3d11ShaderTableRegister(pixel);
}

// The frame's pixels, a little different each time, for both ways of drawing.
void changeFrame(std::vector<uint8_t>& frame, uint8_t step) {
    for (size_t i = 0; i < frame.size(); i += 4096) frame[i] = uint8_t(frame[i] + step);
}

class Renderer {
public:
    bool ready = false;

    Renderer() {
        if (nd3d11CreateDevice(nullptr, kND3DDriverTypeHardware, nullptr, 0, nullptr, 0, kND3D11SDKVersion,
                               device_.put(), nullptr, context_.put()) != kNComOK)
            return;
        NComPtr<MD3D10Multithread> multithread = device_.query<MD3D10Multithread>();
        if (multithread) (void)multithread->setMultithreadProtected(true);  // as the render view does
        target_ = texture(kWidth, kHeight, kND3D11BindRenderTarget | kND3D11BindShaderResource, nullptr);
        frame_ = texture(kWidth, kHeight, kND3D11BindShaderResource, nullptr);
        std::vector<uint8_t> sprite(size_t(kSprite) * kSprite * 4);
        for (size_t i = 0; i < sprite.size(); i += 4) {
            sprite[i] = 200, sprite[i + 1] = uint8_t(i), sprite[i + 2] = 40, sprite[i + 3] = 160;
        }
        sprite_ = texture(kSprite, kSprite, kND3D11BindShaderResource, sprite.data());
        ND3D11Texture2DDesc staging;
        staging.width = staging.height = 1;
        staging.format = kNDXGIFormatR8G8B8A8UNorm;
        staging.usage = kND3D11UsageStaging;
        staging.cpuAccessFlags = kND3D11CPUAccessRead;
        if (!target_ || !frame_ || !sprite_ ||
            device_->createTexture2D(&staging, nullptr, staging_.put()) != kNComOK ||
            device_->createRenderTargetView(target_.get(), nullptr, view_.put()) != kNComOK ||
            device_->createShaderResourceView(frame_.get(), nullptr, frameView_.put()) != kNComOK ||
            device_->createShaderResourceView(sprite_.get(), nullptr, spriteView_.put()) != kNComOK)
            return;
        std::vector<uint8_t> vertexCode = nd3d11ShaderByteCode(kND3D11ShaderStageVertex, "bench.quad");
        std::vector<uint8_t> pixelCode = nd3d11ShaderByteCode(kND3D11ShaderStagePixel, "bench.quad");
        ND3D11InputElementDesc elements[2];
        elements[0].semanticName = "POSITION";
        elements[0].format = kNDXGIFormatR32G32B32Float;
        elements[1].semanticName = "TEXCOORD";
        elements[1].format = kNDXGIFormatR32G32Float;
        elements[1].alignedByteOffset = 12;
        const Vertex quad[] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
        ND3D11BufferDesc vertexDesc;
        vertexDesc.byteWidth = sizeof quad;
        vertexDesc.bindFlags = kND3D11BindVertexBuffer;
        ND3D11SubresourceData initial;
        initial.bytes = quad;
        ND3D11BufferDesc constantDesc;
        constantDesc.byteWidth = 16;
        constantDesc.bindFlags = kND3D11BindConstantBuffer;
        ND3D11BlendDesc blend;
        blend.renderTarget[0].blendEnable = true;
        blend.renderTarget[0].srcBlend = kND3D11BlendSrcAlpha;
        blend.renderTarget[0].destBlend = kND3D11BlendInvSrcAlpha;
        ND3D11SamplerDesc sampler;
        if (device_->createVertexShader(vertexCode.data(), vertexCode.size(), nullptr, vertex_.put()) !=
                kNComOK ||
            device_->createPixelShader(pixelCode.data(), pixelCode.size(), nullptr, pixel_.put()) !=
                kNComOK ||
            device_->createInputLayout(elements, 2, vertexCode.data(), vertexCode.size(), layout_.put()) !=
                kNComOK ||
            device_->createBuffer(&vertexDesc, &initial, vertices_.put()) != kNComOK ||
            device_->createBuffer(&constantDesc, nullptr, placement_.put()) != kNComOK ||
            device_->createBlendState(&blend, blend_.put()) != kNComOK ||
            device_->createSamplerState(&sampler, sampler_.put()) != kNComOK)
            return;
        MD3D11RenderTargetView* views[] = {view_.get()};
        context_->omSetRenderTargets(1, views, nullptr);
        ND3D11Viewport viewport;
        viewport.width = kWidth;
        viewport.height = kHeight;
        context_->rsSetViewports(1, &viewport);
        MD3D11Buffer* buffers[] = {vertices_.get()};
        uint32_t stride = sizeof(Vertex), offset = 0;
        context_->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
        context_->iaSetInputLayout(layout_.get());
        context_->iaSetPrimitiveTopology(kND3D11TopologyTriangleStrip);
        context_->vsSetShader(vertex_.get(), nullptr, 0);
        context_->psSetShader(pixel_.get(), nullptr, 0);
        MD3D11Buffer* constants[] = {placement_.get()};
        context_->vsSetConstantBuffers(0, 1, constants);
        MD3D11SamplerState* samplers[] = {sampler_.get()};
        context_->psSetSamplers(0, 1, samplers);
        ready = true;
    }

    void setProtected(bool on) {
        NComPtr<MD3D10Multithread> multithread = device_.query<MD3D10Multithread>();
        if (multithread)
            (void)multithread->setMultithreadProtected(on);  // the earlier setting does not matter
    }
    // Filtered (the renderer's default) or point sampling of the frame and the sprites.
    bool setFiltered(bool filtered) {
        ND3D11SamplerDesc desc;
        desc.filter = filtered ? kND3D11FilterMinMagMipLinear : kND3D11FilterMinMagMipPoint;
        NComPtr<MD3D11SamplerState> sampler;
        if (device_->createSamplerState(&desc, sampler.put()) != kNComOK) return false;
        MD3D11SamplerState* samplers[] = {sampler.get()};
        context_->psSetSamplers(0, 1, samplers);
        sampler_ = sampler;
        return true;
    }
    void upload(const std::vector<uint8_t>& frame) {
        context_->updateSubresource(frame_.get(), 0, nullptr, frame.data(), kWidth * 4, 0);
    }
    void uploadBox(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
        ND3D11Box box;
        box.left = x;
        box.top = y;
        box.right = x + 64;
        box.bottom = y + 64;
        context_->updateSubresource(frame_.get(), 0, &box, frame.data() + (size_t(y) * kWidth + x) * 4,
                                    kWidth * 4, 0);
    }
    void drawFrame() {
        place(0, 0, 1, 1);
        MD3D11ShaderResourceView* frame[] = {frameView_.get()};
        context_->psSetShaderResources(0, 1, frame);
        context_->omSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        context_->draw(4, 0);
        MD3D11ShaderResourceView* sprite[] = {spriteView_.get()};
        context_->psSetShaderResources(0, 1, sprite);
        context_->omSetBlendState(blend_.get(), nullptr, 0xFFFFFFFF);
        float width = 2.0f * kSprite / kWidth, height = 2.0f * kSprite / kHeight;
        for (int i = 0; i < kSprites; ++i) {
            place(-0.9f + 0.45f * i, 0.8f - 0.3f * i, width / 2, height / 2);
            context_->draw(4, 0);
        }
    }
    // Waits until the GPU has done everything so far: a read-back of one pixel of the target.
    bool finish() {
        ND3D11Box box;
        box.right = box.bottom = 1;
        context_->copySubresourceRegion(staging_.get(), 0, 0, 0, 0, target_.get(), 0, &box);
        ND3D11MappedSubresource mapped;
        if (context_->map(staging_.get(), 0, kND3D11MapRead, 0, &mapped) != kNComOK) return false;
        context_->unmap(staging_.get(), 0);
        return true;
    }
    bool finishUpload() {
        ND3D11Box box;
        box.right = box.bottom = 1;
        context_->copySubresourceRegion(staging_.get(), 0, 0, 0, 0, frame_.get(), 0, &box);
        ND3D11MappedSubresource mapped;
        if (context_->map(staging_.get(), 0, kND3D11MapRead, 0, &mapped) != kNComOK) return false;
        context_->unmap(staging_.get(), 0);
        return true;
    }

private:
    NComPtr<MD3D11Texture2D> texture(uint32_t width, uint32_t height, uint32_t bind, const void* data) {
        ND3D11Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = kNDXGIFormatR8G8B8A8UNorm;
        desc.bindFlags = bind;
        ND3D11SubresourceData initial;
        initial.bytes = data;
        initial.rowPitch = width * 4;
        NComPtr<MD3D11Texture2D> made;
        (void)device_->createTexture2D(&desc, data ? &initial : nullptr, made.put());  // null when refused
        return made;
    }
    // The quad's centre and half size in clip space.
    void place(float x, float y, float halfWidth, float halfHeight) {
        const float rect[4] = {x, y, halfWidth, halfHeight};
        context_->updateSubresource(placement_.get(), 0, nullptr, rect, 0, 0);
    }

    NComPtr<MD3D11Device> device_;
    NComPtr<MD3D11DeviceContext> context_;
    NComPtr<MD3D11Texture2D> target_, frame_, sprite_, staging_;
    NComPtr<MD3D11RenderTargetView> view_;
    NComPtr<MD3D11ShaderResourceView> frameView_, spriteView_;
    NComPtr<MD3D11VertexShader> vertex_;
    NComPtr<MD3D11PixelShader> pixel_;
    NComPtr<MD3D11InputLayout> layout_;
    NComPtr<MD3D11Buffer> vertices_, placement_;
    NComPtr<MD3D11BlendState> blend_;
    NComPtr<MD3D11SamplerState> sampler_;
};

Renderer* gRenderer = nullptr;

// First argument 1: the device multithread protected, as the render view has it (every call's work is
// fenced and flushed for the next thread); 0: without. Second argument 1: filtered sampling, as the
// renderer's textures have it; 0: point sampling.
void BM_Direct3D11Frame(benchmark::State& state) {
    if (!gRenderer || !gRenderer->ready) return state.SkipWithError("no Direct3D 11 device");
    gRenderer->setProtected(state.range(0) != 0);
    if (!gRenderer->setFiltered(state.range(1) != 0)) return state.SkipWithError("no sampler");
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4, 90);
    uint8_t step = 0;
    for (auto _ : state) {
        changeFrame(frame, ++step);
        gRenderer->upload(frame);
        gRenderer->drawFrame();
        if (!gRenderer->finish()) return state.SkipWithError("read-back failed");
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    gRenderer->setProtected(true);
    (void)gRenderer->setFiltered(true);  // back to the default; made once already, it is made again
}

void BM_QPainterFrame(benchmark::State& state) {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4, 90);
    QImage target(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_RGBA8888_Premultiplied);
    QImage sprite(static_cast<int>(kSprite), static_cast<int>(kSprite),
                  QImage::Format_RGBA8888_Premultiplied);
    sprite.fill(QColor(200, 100, 40, 160));
    uint8_t step = 0;
    for (auto _ : state) {
        changeFrame(frame, ++step);
        // The frame as an image over the same pixels: no copy on the way in, as the texture upload.
        QImage image(frame.data(), int(kWidth), int(kHeight), int(kWidth * 4), QImage::Format_RGBA8888);
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (int i = 0; i < kSprites; ++i)
            painter.drawImage(int(kWidth * (0.05 + 0.225 * i)), int(kHeight * (0.1 + 0.15 * i)), sprite);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Direct3D11FullUpload(benchmark::State& state) {
    if (!gRenderer || !gRenderer->ready) return state.SkipWithError("no Direct3D 11 device");
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4, 60);
    uint8_t step = 0;
    for (auto _ : state) {
        changeFrame(frame, ++step);
        gRenderer->upload(frame);
        if (!gRenderer->finishUpload()) return state.SkipWithError("read-back failed");
    }
}

void BM_Direct3D11BoxUpload(benchmark::State& state) {
    if (!gRenderer || !gRenderer->ready) return state.SkipWithError("no Direct3D 11 device");
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4, 60);
    uint32_t box = 0;
    for (auto _ : state) {
        ++box;
        frame[(size_t(box % 16) * 64 * kWidth + (box % 29) * 64) * 4] += 1;
        gRenderer->uploadBox(frame, (box % 29) * 64, (box % 16) * 64);
        if (!gRenderer->finishUpload()) return state.SkipWithError("read-back failed");
    }
}

BENCHMARK(BM_Direct3D11Frame)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QPainterFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Direct3D11FullUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Direct3D11BoxUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return benchgl::runSoftwareGLBench(argc, argv, "bench_direct3d11", &nstartupOfferPlatformDirect3D11Qt,
                                       gRenderer, &registerPrograms);
}
