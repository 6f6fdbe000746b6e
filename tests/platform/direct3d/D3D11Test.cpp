#include "D3D11Test.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/NStartup.h"
#include "platform/direct3d/ND3D11Formats.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "support/SoftwareGLDisplay.h"
#include "support/TestFiles.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
}

namespace d3dtest {

namespace {

// The platform the no-GL child process runs on, named by its parent.
constexpr char kPlatformVariable[] = "QUENDAL_D3D11_TEST_PLATFORM";

bool gWithoutGL = false;
peers::XvfbDisplay* gDisplay = nullptr;

// One X display and one GUI application for the whole program, before the first test and gone
// after the last. The GL is Mesa's software rasteriser, chosen before the application.
class D3D11Display : public testing::Environment {
public:
    void SetUp() override {
        const char* platform = std::getenv(kPlatformVariable);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        if (platform && *platform) {
            gWithoutGL = true;
            setenv("QT_QPA_PLATFORM", platform, 1);
        } else {
            ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start (package xvfb)";
            gDisplay = &xvfb_;
            testgl::useSoftwareGLOn(xvfb_);
            ASSERT_TRUE(xvfb_.waitForOpenGL())
                << "no OpenGL on the display (packages mesa-utils, libgl1-mesa-dri)";
        }
        static int argc = 1;
        static char name[] = "platform_direct3d_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
        registerTestPrograms();
    }
    void TearDown() override {
        nd3d11ShutdownGL();
        application_.reset();
        gDisplay = nullptr;
        xvfb_.stop();
    }

private:
    TempFolder runtime_{"xdg-runtime"};
    peers::XvfbDisplay xvfb_;
    std::unique_ptr<QGuiApplication> application_;
};

testing::Environment* const kDisplay = testing::AddGlobalTestEnvironment(new D3D11Display);

const char kColorVertex[] = R"(
in vec4 position;
in vec4 color;
out vec4 vColor;
void main() {
    gl_Position = position;
    vColor = color;
}
)";

const char kOffsetVertex[] = R"(
layout(std140) uniform VertexConstants { vec4 offset; };
in vec4 position;
in vec4 color;
out vec4 vColor;
void main() {
    gl_Position = position + offset;
    vColor = color;
}
)";

const char kColorPixel[] = R"(
in vec4 vColor;
layout(location = 0) out vec4 target;
void main() {
    target = vColor;
}
)";

const char kUVVertex[] = R"(
in vec3 position;
in vec2 uv;
out vec2 vUV;
void main() {
    gl_Position = vec4(position, 1.0);
    vUV = uv;
}
)";

const char kSamplePixel[] = R"(
layout(std140) uniform PixelConstants { vec4 tint; };
uniform sampler2D map;
in vec2 vUV;
layout(location = 0) out vec4 target;
void main() {
    target = texture(map, vUV) * tint;
}
)";

const char kLoadPixel[] = R"(
uniform sampler2D map;
layout(location = 0) out vec4 target;
void main() {
    target = texelFetch(map, ivec2(gl_FragCoord.xy), 0);
}
)";

const char kNV12Pixel[] = R"(
uniform sampler2D luma;
uniform sampler2D chroma;
layout(location = 0) out vec4 target;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    target = vec4(texelFetch(luma, p, 0).r, texelFetch(chroma, p / 2, 0).rg, 1.0);
}
)";

const char kSumPixel[] = R"(
layout(std140) uniform SumConstants { vec4 tint; vec4 more; };
layout(location = 0) out vec4 target;
void main() {
    target = tint + more;
}
)";

// The programs' twins for the processor device, the same arithmetic as their GLSL.
void colorVertexTwin(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    std::memcpy(out->position, in.inputs[0], sizeof(float) * 4);
    std::memcpy(out->varyings, in.inputs[1], sizeof(float) * 4);
}

void offsetVertexTwin(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    float offset[4];
    in.constants->vec(1, 0, offset, 4);
    for (int i = 0; i < 4; ++i) out->position[i] = in.inputs[0][i] + offset[i];
    std::memcpy(out->varyings, in.inputs[1], sizeof(float) * 4);
}

void uvVertexTwin(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    std::memcpy(out->position, in.inputs[0], sizeof(float) * 3);
    out->position[3] = 1.0f;
    out->varyings[0] = in.inputs[1][0];
    out->varyings[1] = in.inputs[1][1];
}

void colorPixelTwin(const ND3D11CpuPixelIn& in, float rgba[4]) {
    std::memcpy(rgba, in.varyings, sizeof(float) * 4);
}

void samplePixelTwin(const ND3D11CpuPixelIn& in, float rgba[4]) {
    float tint[4];
    in.constants->vec(0, 0, tint, 4);
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    for (int i = 0; i < 4; ++i) rgba[i] *= tint[i];
}

void loadPixelTwin(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].load(int32_t(in.position[0]), int32_t(in.position[1]), rgba);
}

void nv12PixelTwin(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const int32_t x = int32_t(in.position[0]), y = int32_t(in.position[1]);
    float luma[4], chroma[4];
    in.textures[0].load(x, y, luma);
    in.textures[1].load(x / 2, y / 2, chroma);
    rgba[0] = luma[0];
    rgba[1] = chroma[0];
    rgba[2] = chroma[1];
    rgba[3] = 1.0f;
}

void sumPixelTwin(const ND3D11CpuPixelIn& in, float rgba[4]) {
    for (uint32_t i = 0; i < 4; ++i) rgba[i] = in.constants->f(0, 4 * i) + in.constants->f(0, 16 + 4 * i);
}

ND3D11ShaderProgram program(const char* name, ND3D11ShaderStage stage, const char* glsl) {
    ND3D11ShaderProgram made;
    made.name = name;
    made.stage = stage;
    made.glsl = glsl;
    return made;
}

}  // namespace

peers::XvfbDisplay* display() {
    return gDisplay;
}

bool withoutGL() {
    return gWithoutGL;
}

void registerTestPrograms() {
    const std::vector<ND3D11ShaderInput> colorInputs = {{"POSITION", 0, "position"}, {"COLOR", 0, "color"}};
    ND3D11ShaderProgram color = program("test.color", kND3D11ShaderStageVertex, kColorVertex);
    color.inputs = colorInputs;
    color.cpu.vertex = colorVertexTwin;
    color.cpu.varyings = 4;
    ND3D11ShaderProgram offset = program("test.offset", kND3D11ShaderStageVertex, kOffsetVertex);
    offset.inputs = colorInputs;
    offset.constantBuffers = {{"VertexConstants", 1}};
    offset.cpu.vertex = offsetVertexTwin;
    offset.cpu.varyings = 4;
    ND3D11ShaderProgram uv = program("test.uv", kND3D11ShaderStageVertex, kUVVertex);
    uv.inputs = {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "uv"}};
    uv.cpu.vertex = uvVertexTwin;
    uv.cpu.varyings = 2;
    ND3D11ShaderProgram colorPixel = program("test.color", kND3D11ShaderStagePixel, kColorPixel);
    colorPixel.cpu.pixel = colorPixelTwin;
    ND3D11ShaderProgram sample = program("test.sample", kND3D11ShaderStagePixel, kSamplePixel);
    sample.constantBuffers = {{"PixelConstants", 0}};
    sample.textures = {{"map", 0, 0}};
    sample.cpu.pixel = samplePixelTwin;
    ND3D11ShaderProgram load = program("test.load", kND3D11ShaderStagePixel, kLoadPixel);
    load.textures = {{"map", 0, -1}};
    load.cpu.pixel = loadPixelTwin;
    ND3D11ShaderProgram nv12 = program("test.nv12", kND3D11ShaderStagePixel, kNV12Pixel);
    nv12.textures = {{"luma", 0, -1}, {"chroma", 1, -1}};
    nv12.cpu.pixel = nv12PixelTwin;
    ND3D11ShaderProgram sum = program("test.sum", kND3D11ShaderStagePixel, kSumPixel);
    sum.constantBuffers = {{"SumConstants", 0}};
    sum.cpu.pixel = sumPixelTwin;
    for (const ND3D11ShaderProgram& entry : {color, offset, uv, colorPixel, sample, load, nv12, sum})
        EXPECT_TRUE(nd3d11ShaderTableRegister(entry)) << entry.name;
}

std::vector<uint8_t> byteCode(ND3D11ShaderStage stage, const char* name) {
    return nd3d11ShaderByteCode(stage, name);
}

Device::Device(ND3DDriverType type) {
    result = nd3d11CreateDevice(nullptr, type, nullptr, 0, nullptr, 0, kND3D11SDKVersion, device.put(),
                                &level, context.put());
    if (!device) return;
    // As the render context does right after making its device.
    NComPtr<MD3D10Multithread> multithread = device.query<MD3D10Multithread>();
    if (multithread) (void)multithread->setMultithreadProtected(true);  // the earlier setting does not matter
}

NComPtr<MD3D11Texture2D> makeTexture(Device& device, uint32_t width, uint32_t height, NDXGIFormat format,
                                     uint32_t bind, const void* data, uint32_t pitch, uint32_t misc) {
    ND3D11Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.bindFlags = bind;
    desc.miscFlags = misc;
    ND3D11SubresourceData initial;
    initial.bytes = data;
    initial.rowPitch = pitch;
    NComPtr<MD3D11Texture2D> texture;
    EXPECT_EQ(device.device->createTexture2D(&desc, data ? &initial : nullptr, texture.put()), kNComOK);
    return texture;
}

Target makeTarget(Device& device, uint32_t width, uint32_t height, NDXGIFormat format) {
    Target target;
    target.width = width;
    target.height = height;
    target.texture =
        makeTexture(device, width, height, format, kND3D11BindRenderTarget | kND3D11BindShaderResource);
    if (target.texture) {
        EXPECT_EQ(device.device->createRenderTargetView(target.texture.get(), nullptr, target.view.put()),
                  kNComOK);
    }
    bindTarget(device, target);
    return target;
}

void bindTarget(Device& device, Target& target, MD3D11DepthStencilView* depth) {
    MD3D11RenderTargetView* views[] = {target.view.get()};
    device.context->omSetRenderTargets(1, views, depth);
    ND3D11Viewport viewport;
    viewport.width = float(target.width);
    viewport.height = float(target.height);
    device.context->rsSetViewports(1, &viewport);
}

NComPtr<MD3D11Buffer> makeBuffer(Device& device, uint32_t bind, const void* data, uint32_t bytes) {
    ND3D11BufferDesc desc;
    desc.byteWidth = bytes;
    desc.bindFlags = bind;
    ND3D11SubresourceData initial;
    initial.bytes = data;
    NComPtr<MD3D11Buffer> buffer;
    EXPECT_EQ(device.device->createBuffer(&desc, data ? &initial : nullptr, buffer.put()), kNComOK);
    return buffer;
}

ColorPipeline bindColor(Device& device, const std::vector<ColorVertex>& vertices, const char* vertexProgram) {
    ColorPipeline pipeline;
    std::vector<uint8_t> vertexCode = byteCode(kND3D11ShaderStageVertex, vertexProgram);
    std::vector<uint8_t> pixelCode = byteCode(kND3D11ShaderStagePixel, "test.color");
    EXPECT_EQ(device.device->createVertexShader(vertexCode.data(), vertexCode.size(), nullptr,
                                                pipeline.vertex.put()),
              kNComOK);
    EXPECT_EQ(
        device.device->createPixelShader(pixelCode.data(), pixelCode.size(), nullptr, pipeline.pixel.put()),
        kNComOK);
    ND3D11InputElementDesc elements[2];
    elements[0].semanticName = "POSITION";
    elements[0].format = kNDXGIFormatR32G32B32A32Float;
    elements[1].semanticName = "COLOR";
    elements[1].format = kNDXGIFormatR32G32B32A32Float;
    elements[1].alignedByteOffset = 16;
    EXPECT_EQ(device.device->createInputLayout(elements, 2, vertexCode.data(), vertexCode.size(),
                                               pipeline.layout.put()),
              kNComOK);
    pipeline.vertices = makeBuffer(device, kND3D11BindVertexBuffer, vertices.data(),
                                   uint32_t(vertices.size() * sizeof(ColorVertex)));
    if (!pipeline.vertex || !pipeline.pixel || !pipeline.layout || !pipeline.vertices) return pipeline;
    MD3D11Buffer* buffers[] = {pipeline.vertices.get()};
    uint32_t stride = sizeof(ColorVertex);
    uint32_t offset = 0;
    device.context->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
    device.context->iaSetInputLayout(pipeline.layout.get());
    device.context->iaSetPrimitiveTopology(kND3D11TopologyTriangleList);
    device.context->vsSetShader(pipeline.vertex.get(), nullptr, 0);
    device.context->psSetShader(pipeline.pixel.get(), nullptr, 0);
    pipeline.ready = true;
    return pipeline;
}

QuadPipeline bindQuad(Device& device, const char* pixelProgram) {
    QuadPipeline pipeline;
    std::vector<uint8_t> vertexCode = byteCode(kND3D11ShaderStageVertex, "test.uv");
    std::vector<uint8_t> pixelCode = byteCode(kND3D11ShaderStagePixel, pixelProgram);
    EXPECT_EQ(device.device->createVertexShader(vertexCode.data(), vertexCode.size(), nullptr,
                                                pipeline.vertex.put()),
              kNComOK);
    EXPECT_EQ(
        device.device->createPixelShader(pixelCode.data(), pixelCode.size(), nullptr, pipeline.pixel.put()),
        kNComOK);
    ND3D11InputElementDesc elements[2];
    elements[0].semanticName = "POSITION";
    elements[0].format = kNDXGIFormatR32G32B32Float;
    elements[1].semanticName = "TEXCOORD";
    elements[1].format = kNDXGIFormatR32G32Float;
    elements[1].alignedByteOffset = 12;
    EXPECT_EQ(device.device->createInputLayout(elements, 2, vertexCode.data(), vertexCode.size(),
                                               pipeline.layout.put()),
              kNComOK);
    // Texture coordinate (0, 0) at the top left of the target, as Direct3D has it.
    const UVVertex quad[] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    pipeline.vertices = makeBuffer(device, kND3D11BindVertexBuffer, quad, sizeof quad);
    if (!pipeline.vertex || !pipeline.pixel || !pipeline.layout || !pipeline.vertices) return pipeline;
    MD3D11Buffer* buffers[] = {pipeline.vertices.get()};
    uint32_t stride = sizeof(UVVertex);
    uint32_t offset = 0;
    device.context->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
    device.context->iaSetInputLayout(pipeline.layout.get());
    device.context->iaSetPrimitiveTopology(kND3D11TopologyTriangleStrip);
    device.context->vsSetShader(pipeline.vertex.get(), nullptr, 0);
    device.context->psSetShader(pipeline.pixel.get(), nullptr, 0);
    pipeline.ready = true;
    return pipeline;
}

std::vector<ColorVertex> rectangle(float left, float top, float right, float bottom, float z,
                                   const float color[4]) {
    // Both triangles clockwise on the screen: front faces under the default culling.
    auto vertex = [&](float x, float y) {
        return ColorVertex{x, y, z, 1, color[0], color[1], color[2], color[3]};
    };
    return {vertex(left, top),  vertex(right, top),    vertex(left, bottom),
            vertex(right, top), vertex(right, bottom), vertex(left, bottom)};
}

std::vector<uint8_t> readBack(Device& device, MD3D11Texture2D* texture) {
    ND3D11Texture2DDesc desc;
    texture->getDesc(&desc);
    ND3D11Texture2DDesc stagingDesc = desc;
    stagingDesc.usage = kND3D11UsageStaging;
    stagingDesc.bindFlags = 0;
    stagingDesc.cpuAccessFlags = kND3D11CPUAccessRead;
    stagingDesc.miscFlags = 0;
    NComPtr<MD3D11Texture2D> staging;
    if (device.device->createTexture2D(&stagingDesc, nullptr, staging.put()) != kNComOK) return {};
    device.context->copySubresourceRegion(staging.get(), 0, 0, 0, 0, texture, 0, nullptr);
    ND3D11MappedSubresource mapped;
    if (device.context->map(staging.get(), 0, kND3D11MapRead, 0, &mapped) != kNComOK) return {};
    uint32_t rowBytes = desc.width * nd3d11TexelBytes(desc.format);
    uint32_t rows = desc.format == kNDXGIFormatNV12 ? desc.height + desc.height / 2 : desc.height;
    std::vector<uint8_t> pixels(size_t(rowBytes) * rows);
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(pixels.data() + size_t(row) * rowBytes,
                    static_cast<uint8_t*>(mapped.data) + size_t(row) * mapped.rowPitch, rowBytes);
    device.context->unmap(staging.get(), 0);
    return pixels;
}

uint32_t rgbaAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
    size_t at = (size_t(y) * width + x) * 4;
    if (at + 4 > pixels.size()) return 0;
    return uint32_t(pixels[at]) << 24 | uint32_t(pixels[at + 1]) << 16 | uint32_t(pixels[at + 2]) << 8 |
           pixels[at + 3];
}

}  // namespace d3dtest
