// What the stand-in draws, copies and maps, against exact arithmetic on 8-bit channels. Where
// llvmpipe may round differently from exact arithmetic, each case states its tolerance; everything
// else must match exactly. Targets are small so every pixel is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "D3D11Test.h"

using namespace d3dtest;

namespace {

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kBlack[4] = {0, 0, 0, 1};

// Channels within `tolerance` of each other.
bool near(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
}

uint32_t rgbaOf(const float color[4]) {
    return rgba(unorm(color[0]), unorm(color[1]), unorm(color[2]), unorm(color[3]));
}

// x and y of a pixel boundary of a target in clip space.
float clipX(uint32_t x, uint32_t width) {
    return -1.0f + 2.0f * float(x) / float(width);
}
float clipY(uint32_t y, uint32_t height) {
    return 1.0f - 2.0f * float(y) / float(height);
}

// Each case on the GL (the hardware driver type: llvmpipe in the tests) and on the processor (WARP).
class Conformance : public testing::TestWithParam<ND3DDriverType> {
protected:
    void SetUp() override { ASSERT_TRUE(device) << "no device: 0x" << std::hex << uint32_t(device.result); }
    bool onProcessor() const { return GetParam() == kND3DDriverTypeWarp; }
    Device device{GetParam()};
};

TEST_P(Conformance, ClearWritesTheColourInEachFormatsByteOrder) {
    // Tolerance 0: 0.2, 0.4, 0.6 and 0.8 are exact multiples of 1/255 x 51.
    const float color[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    struct Case {
        NDXGIFormat format;
        uint8_t bytes[4];
    } cases[] = {{kNDXGIFormatR8G8B8A8UNorm, {51, 102, 153, 204}},
                 {kNDXGIFormatB8G8R8A8UNorm, {153, 102, 51, 204}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Target target = makeTarget(device, 3, 2, c.format);
        device.context->clearRenderTargetView(target.view.get(), color);
        std::vector<uint8_t> pixels = readBack(device, target.texture.get());
        ASSERT_EQ(pixels.size(), 3u * 2u * 4u);
        for (size_t i = 0; i < pixels.size(); i += 4) EXPECT_EQ(std::memcmp(&pixels[i], c.bytes, 4), 0) << i;
    }
}

TEST_P(Conformance, ClearViewClearsOnlyItsRectanglesCutToTheTarget) {
    Target target = makeTarget(device, 8, 6);
    device.context->clearRenderTargetView(target.view.get(), kBlack);
    // Rows from the top; the second reaches past the right and bottom edges, the third is empty.
    const ND3D11Rect rects[3] = {{1, 0, 3, 2}, {6, 4, 20, 20}, {4, 3, 4, 5}};
    device.context->clearView(target.view.get(), kBlue, rects, 3);
    // Clears ignore the scissor: a scissor elsewhere changes nothing.
    const ND3D11Rect scissor{0, 0, 1, 1};
    device.context->rsSetScissorRects(1, &scissor);
    device.context->clearView(target.view.get(), kGreen, rects, 1);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool first = x >= 1 && x < 3 && y < 2, second = x >= 6 && y >= 4;
            const uint32_t expected = first ? rgbaOf(kGreen) : second ? rgbaOf(kBlue) : rgbaOf(kBlack);
            EXPECT_EQ(rgbaAt(pixels, 8, x, y), expected) << x << "," << y;
        }
}

TEST_P(Conformance, TrianglesFillEachPixelOnceWithRowZeroOnTop) {
    Target target = makeTarget(device, 8, 8);
    device.context->clearRenderTargetView(target.view.get(), kBlack);
    // Two triangles that share a diagonal, added onto black: every pixel of the rectangle is covered
    // exactly once (never twice along the diagonal, never missed). Its edges lie on pixel
    // boundaries (x 2 to 6, y 1 to 5 from the top), so the pixels are exactly those inside.
    const float quarter[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    ColorPipeline pipeline =
        bindColor(device, rectangle(clipX(2, 8), clipY(1, 8), clipX(6, 8), clipY(5, 8), 0.5f, quarter));
    ASSERT_TRUE(pipeline.ready);
    ND3D11BlendDesc add;
    add.renderTarget[0].blendEnable = true;
    add.renderTarget[0].srcBlend = add.renderTarget[0].srcBlendAlpha = kND3D11BlendOne;
    add.renderTarget[0].destBlend = add.renderTarget[0].destBlendAlpha = kND3D11BlendOne;
    NComPtr<MD3D11BlendState> blend;
    ASSERT_EQ(device.device->createBlendState(&add, blend.put()), kNComOK);
    device.context->omSetBlendState(blend.get(), nullptr, 0xFFFFFFFF);
    device.context->draw(6, 0);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    // 0.25 x 255 = 63.75: tolerance 1 for llvmpipe's rounding of the colour.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 1 && y < 5;
            uint32_t expected = inside ? rgba(64, 64, 64, 255) : rgba(0, 0, 0, 255);
            EXPECT_TRUE(near(rgbaAt(pixels, 8, x, y), expected, 1))
                << x << "," << y << " " << std::hex << rgbaAt(pixels, 8, x, y);
        }
}

TEST_P(Conformance, ViewportsCountFromTheTopLeftCorner) {
    // A viewport of 4 x 2 pixels at (2, 1): the whole clip space lands there.
    Target target = makeTarget(device, 8, 8);
    device.context->clearRenderTargetView(target.view.get(), kBlack);
    ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 1, -1, 0.5f, kRed));
    ND3D11Viewport viewport;
    viewport.topLeftX = 2;
    viewport.topLeftY = 1;
    viewport.width = 4;
    viewport.height = 2;
    device.context->rsSetViewports(1, &viewport);
    device.context->draw(6, 0);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
            EXPECT_EQ(rgbaAt(pixels, 8, x, y), inside ? rgbaOf(kRed) : rgbaOf(kBlack)) << x << "," << y;
        }
}

TEST_P(Conformance, CullingFollowsTheWindingOnTheScreen) {
    // A triangle clockwise on the screen is a front face unless front faces are counter-clockwise.
    struct Case {
        ND3D11CullMode cull;
        bool frontCounterClockwise;
        bool clockwise;
        bool drawn;
    } cases[] = {
        {kND3D11CullBack, false, true, true},   {kND3D11CullBack, false, false, false},
        {kND3D11CullBack, true, true, false},   {kND3D11CullBack, true, false, true},
        {kND3D11CullFront, false, true, false}, {kND3D11CullNone, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cull << " " << c.frontCounterClockwise << " " << c.clockwise);
        Target target = makeTarget(device, 4, 4);
        device.context->clearRenderTargetView(target.view.get(), kBlack);
        std::vector<ColorVertex> vertices = rectangle(-1, 1, 1, -1, 0.5f, kRed);
        if (!c.clockwise) {
            std::swap(vertices[1], vertices[2]);
            std::swap(vertices[4], vertices[5]);
        }
        ColorPipeline pipeline = bindColor(device, vertices);
        ND3D11RasterizerDesc desc;
        desc.cullMode = c.cull;
        desc.frontCounterClockwise = c.frontCounterClockwise;
        NComPtr<MD3D11RasterizerState> raster;
        ASSERT_EQ(device.device->createRasterizerState(&desc, raster.put()), kNComOK);
        device.context->rsSetState(raster.get());
        device.context->draw(6, 0);
        std::vector<uint8_t> pixels = readBack(device, target.texture.get());
        EXPECT_EQ(rgbaAt(pixels, 4, 1, 1), c.drawn ? rgbaOf(kRed) : rgbaOf(kBlack));
        device.context->rsSetState(nullptr);
    }
}

TEST_P(Conformance, BlendFactorsAndOperationsFollowExactArithmetic) {
    struct Case {
        ND3D11Blend source;
        ND3D11Blend destination;
        ND3D11BlendOp op;
    } cases[] = {
        {kND3D11BlendOne, kND3D11BlendZero, kND3D11BlendOpAdd},
        {kND3D11BlendSrcAlpha, kND3D11BlendInvSrcAlpha, kND3D11BlendOpAdd},
        {kND3D11BlendOne, kND3D11BlendInvSrcAlpha, kND3D11BlendOpAdd},
        {kND3D11BlendOne, kND3D11BlendOne, kND3D11BlendOpAdd},
        {kND3D11BlendDestColor, kND3D11BlendZero, kND3D11BlendOpAdd},
        {kND3D11BlendZero, kND3D11BlendInvSrcColor, kND3D11BlendOpAdd},
        {kND3D11BlendDestAlpha, kND3D11BlendInvDestAlpha, kND3D11BlendOpAdd},
        {kND3D11BlendOne, kND3D11BlendOne, kND3D11BlendOpSubtract},
        {kND3D11BlendOne, kND3D11BlendOne, kND3D11BlendOpRevSubtract},
        {kND3D11BlendOne, kND3D11BlendOne, kND3D11BlendOpMin},
        {kND3D11BlendOne, kND3D11BlendOne, kND3D11BlendOpMax},
    };
    const float source[4] = {0.8f, 0.4f, 0.2f, 0.25f};
    const float destination[4] = {0.2f, 0.6f, 1.0f, 0.6f};
    // The colours as the target holds them: 8-bit values.
    double s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = unorm(source[i]) / 255.0;
        d[i] = unorm(destination[i]) / 255.0;
    }
    auto factor = [&](ND3D11Blend blend, int channel) -> double {
        switch (blend) {
            case kND3D11BlendZero:
                return 0;
            case kND3D11BlendOne:
                return 1;
            case kND3D11BlendSrcColor:
                return s[channel];
            case kND3D11BlendInvSrcColor:
                return 1 - s[channel];
            case kND3D11BlendSrcAlpha:
                return s[3];
            case kND3D11BlendInvSrcAlpha:
                return 1 - s[3];
            case kND3D11BlendDestAlpha:
                return d[3];
            case kND3D11BlendInvDestAlpha:
                return 1 - d[3];
            case kND3D11BlendDestColor:
                return d[channel];
            case kND3D11BlendInvDestColor:
                return 1 - d[channel];
        }
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.destination << " " << c.op);
        Target target = makeTarget(device, 2, 2);
        device.context->clearRenderTargetView(target.view.get(), destination);
        ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 1, -1, 0.5f, source));
        ND3D11BlendDesc desc;
        desc.renderTarget[0].blendEnable = true;
        desc.renderTarget[0].srcBlend = desc.renderTarget[0].srcBlendAlpha = c.source;
        desc.renderTarget[0].destBlend = desc.renderTarget[0].destBlendAlpha = c.destination;
        desc.renderTarget[0].blendOp = desc.renderTarget[0].blendOpAlpha = c.op;
        NComPtr<MD3D11BlendState> blend;
        ASSERT_EQ(device.device->createBlendState(&desc, blend.put()), kNComOK);
        device.context->omSetBlendState(blend.get(), nullptr, 0xFFFFFFFF);
        device.context->draw(6, 0);
        std::vector<uint8_t> pixels = readBack(device, target.texture.get());
        uint8_t expected[4];
        for (int i = 0; i < 4; ++i) {
            double a = s[i] * factor(c.source, i);
            double b = d[i] * factor(c.destination, i);
            double value = c.op == kND3D11BlendOpAdd           ? a + b
                           : c.op == kND3D11BlendOpSubtract    ? a - b
                           : c.op == kND3D11BlendOpRevSubtract ? b - a
                           : c.op == kND3D11BlendOpMin         ? std::min(s[i], d[i])
                                                               : std::max(s[i], d[i]);
            expected[i] = unorm(value);
        }
        // Tolerance 1: llvmpipe blends in 8-bit fixed point.
        EXPECT_TRUE(
            near(rgbaAt(pixels, 2, 1, 1), rgba(expected[0], expected[1], expected[2], expected[3]), 1))
            << std::hex << rgbaAt(pixels, 2, 1, 1) << " expected "
            << rgba(expected[0], expected[1], expected[2], expected[3]);
        device.context->omSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    }
}

TEST_P(Conformance, ScissorKeepsDrawingInItsRectangleButNotClears) {
    Target target = makeTarget(device, 8, 8);
    device.context->clearRenderTargetView(target.view.get(), kBlack);
    ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 1, -1, 0.5f, kRed));
    ND3D11RasterizerDesc desc;
    desc.scissorEnable = true;
    NComPtr<MD3D11RasterizerState> raster;
    ASSERT_EQ(device.device->createRasterizerState(&desc, raster.put()), kNComOK);
    device.context->rsSetState(raster.get());
    ND3D11Rect rect;
    rect.left = 2;
    rect.top = 1;
    rect.right = 5;
    rect.bottom = 4;
    device.context->rsSetScissorRects(1, &rect);
    device.context->draw(6, 0);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
            EXPECT_EQ(rgbaAt(pixels, 8, x, y), inside ? rgbaOf(kRed) : rgbaOf(kBlack)) << x << "," << y;
        }
    // A clear is not cut by the scissor.
    device.context->clearRenderTargetView(target.view.get(), kGreen);
    pixels = readBack(device, target.texture.get());
    EXPECT_EQ(rgbaAt(pixels, 8, 0, 0), rgbaOf(kGreen));
    EXPECT_EQ(rgbaAt(pixels, 8, 7, 7), rgbaOf(kGreen));
}

// A 4 x 4 target cleared to black with a depth-stencil buffer of its size, both bound.
struct DepthTarget {
    Target target;
    NComPtr<MD3D11Texture2D> texture;
    NComPtr<MD3D11DepthStencilView> view;
};
DepthTarget bindDepthTarget(Device& device) {
    DepthTarget made{makeTarget(device, 4, 4),
                     makeTexture(device, 4, 4, kNDXGIFormatD24UNormS8UInt, kND3D11BindDepthStencil),
                     NComPtr<MD3D11DepthStencilView>()};
    EXPECT_EQ(device.device->createDepthStencilView(made.texture.get(), nullptr, made.view.put()), kNComOK);
    bindTarget(device, made.target, made.view.get());
    device.context->clearRenderTargetView(made.target.view.get(), kBlack);
    return made;
}

TEST_P(Conformance, DepthLessKeepsTheNearestOfDepthsZeroToOne) {
    DepthTarget bound = bindDepthTarget(device);
    ASSERT_TRUE(bound.view);
    Target& target = bound.target;
    MD3D11DepthStencilView* depth = bound.view.get();
    device.context->clearDepthStencilView(depth, kND3D11ClearDepth | kND3D11ClearStencil, 1.0f, 0);
    // The default depth state: test on, less, writes on. Depths 0.5, then 0.75 (behind), then 0.25
    // (in front), then 0.999 (behind, yet in front of the cleared 1.0 where nothing was drawn).
    struct Step {
        float z;
        const float* color;
        const float* expected;
    } steps[] = {{0.5f, kRed, kRed}, {0.75f, kGreen, kRed}, {0.25f, kBlue, kBlue}, {0.999f, kGreen, kBlue}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.z);
        ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 1, -1, step.z, step.color));
        device.context->draw(6, 0);
        std::vector<uint8_t> pixels = readBack(device, target.texture.get());
        EXPECT_EQ(rgbaAt(pixels, 4, 2, 2), rgbaOf(step.expected));
    }
    // Clearing the depth to 0 hides everything after.
    device.context->clearDepthStencilView(depth, kND3D11ClearDepth, 0.0f, 0);
    ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 1, -1, 0.0f, kGreen));
    device.context->draw(6, 0);
    EXPECT_EQ(rgbaAt(readBack(device, target.texture.get()), 4, 2, 2), rgbaOf(kBlue));
}

// A depth-stencil clear reaches the GL when a draw first tests depth or stencil, with the values of
// the last clears of each part; draws that test neither leave it waiting.
TEST_P(Conformance, DepthStencilClearsWaitForTheFirstDrawThatTestsThem) {
    DepthTarget bound = bindDepthTarget(device);
    ASSERT_TRUE(bound.view);
    Target& target = bound.target;
    MD3D11DepthStencilView* depth = bound.view.get();
    auto depthState = [&](bool depthTest, ND3D11ComparisonFunc stencilFunc) {
        ND3D11DepthStencilDesc desc;
        desc.depthEnable = depthTest;
        desc.stencilEnable = stencilFunc != kND3D11ComparisonAlways;
        desc.frontFace.stencilFunc = desc.backFace.stencilFunc = stencilFunc;
        NComPtr<MD3D11DepthStencilState> state;
        EXPECT_EQ(device.device->createDepthStencilState(&desc, state.put()), kNComOK);
        return state;
    };
    NComPtr<MD3D11DepthStencilState> noTests = depthState(false, kND3D11ComparisonAlways);
    NComPtr<MD3D11DepthStencilState> depthLess = depthState(true, kND3D11ComparisonAlways);
    NComPtr<MD3D11DepthStencilState> stencilEqual = depthState(false, kND3D11ComparisonEqual);
    auto drawAt = [&](float z, const float* color) {
        ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 1, -1, z, color));
        device.context->draw(6, 0);
        return rgbaAt(readBack(device, target.texture.get()), 4, 2, 2);
    };
    const uint64_t clears = nd3d11DepthStencilClearCount();
    device.context->clearDepthStencilView(depth, kND3D11ClearDepth | kND3D11ClearStencil, 0.25f, 0);
    device.context->omSetDepthStencilState(noTests.get(), 0);
    EXPECT_EQ(drawAt(0.5f, kRed), rgbaOf(kRed));
    EXPECT_EQ(nd3d11DepthStencilClearCount(), clears);
    // Cleared again before any test: the GL sees one clear, with depth 0.75 and stencil 5.
    device.context->clearDepthStencilView(depth, kND3D11ClearDepth, 0.75f, 9);
    device.context->clearDepthStencilView(depth, kND3D11ClearStencil, 0.0f, 5);
    device.context->omSetDepthStencilState(depthLess.get(), 0);
    EXPECT_EQ(drawAt(0.8f, kGreen), rgbaOf(kRed));  // behind the cleared 0.75
    EXPECT_EQ(nd3d11DepthStencilClearCount(), clears + 1);
    EXPECT_EQ(drawAt(0.5f, kBlue), rgbaOf(kBlue));
    device.context->omSetDepthStencilState(stencilEqual.get(), 9);
    EXPECT_EQ(drawAt(0.5f, kGreen), rgbaOf(kBlue));
    device.context->omSetDepthStencilState(stencilEqual.get(), 5);
    EXPECT_EQ(drawAt(0.5f, kGreen), rgbaOf(kGreen));
    EXPECT_EQ(nd3d11DepthStencilClearCount(), clears + 1);
    device.context->omSetDepthStencilState(nullptr, 0);
}

// A 2 x 2 texture: red, green on the first (top) row; blue, white below.
const uint8_t kQuadTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

TEST_P(Conformance, PointAndLinearSamplingAndExactLoads) {
    NComPtr<MD3D11Texture2D> texture =
        makeTexture(device, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, kQuadTexels, 8);
    NComPtr<MD3D11ShaderResourceView> view;
    ASSERT_EQ(device.device->createShaderResourceView(texture.get(), nullptr, view.put()), kNComOK);
    const float tint[4] = {1, 1, 1, 1};
    NComPtr<MD3D11Buffer> constants = makeBuffer(device, kND3D11BindConstantBuffer, tint, 16);
    MD3D11ShaderResourceView* views[] = {view.get()};
    MD3D11Buffer* buffers[] = {constants.get()};
    auto texel = [](uint32_t x, uint32_t y, int channel) {
        return double(kQuadTexels[(y * 2 + x) * 4 + channel]);
    };
    for (ND3D11Filter filter : {kND3D11FilterMinMagMipPoint, kND3D11FilterMinMagMipLinear}) {
        SCOPED_TRACE(filter);
        Target target = makeTarget(device, 4, 4);
        QuadPipeline quad = bindQuad(device, "test.sample");
        ASSERT_TRUE(quad.ready);
        ND3D11SamplerDesc desc;
        desc.filter = filter;
        NComPtr<MD3D11SamplerState> sampler;
        ASSERT_EQ(device.device->createSamplerState(&desc, sampler.put()), kNComOK);
        MD3D11SamplerState* samplers[] = {sampler.get()};
        device.context->psSetShaderResources(0, 1, views);
        device.context->psSetSamplers(0, 1, samplers);
        device.context->psSetConstantBuffers(0, 1, buffers);
        device.context->draw(4, 0);
        std::vector<uint8_t> pixels = readBack(device, target.texture.get());
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                uint8_t expected[4];
                for (int c = 0; c < 4; ++c) {
                    if (filter == kND3D11FilterMinMagMipPoint) {
                        expected[c] = uint8_t(texel(x / 2, y / 2, c));
                        continue;
                    }
                    // Bilinear between texel centres, clamped at the edges.
                    double u = std::clamp((x + 0.5) / 4.0 * 2.0 - 0.5, 0.0, 1.0);
                    double v = std::clamp((y + 0.5) / 4.0 * 2.0 - 0.5, 0.0, 1.0);
                    double value = texel(0, 0, c) * (1 - u) * (1 - v) + texel(1, 0, c) * u * (1 - v) +
                                   texel(0, 1, c) * (1 - u) * v + texel(1, 1, c) * u * v;
                    expected[c] = uint8_t(std::lround(value));
                }
                // Point sampling is exact; llvmpipe's filter weights are 8-bit fixed point: tolerance 2.
                int tolerance = filter == kND3D11FilterMinMagMipPoint ? 0 : 2;
                EXPECT_TRUE(near(rgbaAt(pixels, 4, x, y),
                                 rgba(expected[0], expected[1], expected[2], expected[3]), tolerance))
                    << x << "," << y << " " << std::hex << rgbaAt(pixels, 4, x, y);
            }
    }
    // Load reads texel (x, y) exactly, row 0 at the top.
    Target target = makeTarget(device, 2, 2);
    QuadPipeline load = bindQuad(device, "test.load");
    device.context->psSetShaderResources(0, 1, views);
    device.context->draw(4, 0);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    EXPECT_EQ(std::vector<uint8_t>(kQuadTexels, kQuadTexels + 16), pixels);
}

TEST_P(Conformance, BoxedUpdateAndRegionCopyMoveExactlyTheirRectangles) {
    std::vector<uint8_t> zeros(4 * 4 * 4, 0);
    NComPtr<MD3D11Texture2D> texture =
        makeTexture(device, 4, 4, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, zeros.data(), 16);
    // A 2 x 2 box at (1, 1) from rows 24 bytes apart (more than the box's 8).
    uint8_t rows[48] = {};
    for (int i = 0; i < 8; ++i) rows[i] = uint8_t(10 + i), rows[24 + i] = uint8_t(20 + i);
    ND3D11Box box;
    box.left = 1;
    box.top = 1;
    box.right = 3;
    box.bottom = 3;
    device.context->updateSubresource(texture.get(), 0, &box, rows, 24, 0);
    std::vector<uint8_t> expected = zeros;
    for (int i = 0; i < 8; ++i)
        expected[(1 * 4 + 1) * 4 + i] = uint8_t(10 + i), expected[(2 * 4 + 1) * 4 + i] = uint8_t(20 + i);
    EXPECT_EQ(readBack(device, texture.get()), expected);

    // The box (1, 1)-(3, 3) of that texture to (2, 0) of another.
    NComPtr<MD3D11Texture2D> other =
        makeTexture(device, 4, 4, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, zeros.data(), 16);
    device.context->copySubresourceRegion(other.get(), 0, 2, 0, 0, texture.get(), 0, &box);
    std::vector<uint8_t> copied = zeros;
    for (int i = 0; i < 8; ++i)
        copied[(0 * 4 + 2) * 4 + i] = uint8_t(10 + i), copied[(1 * 4 + 2) * 4 + i] = uint8_t(20 + i);
    EXPECT_EQ(readBack(device, other.get()), copied);
    // A box past the source's edge, or a copy past the destination's, changes nothing.
    ND3D11Box outside = box;
    outside.right = 5;
    device.context->copySubresourceRegion(other.get(), 0, 0, 0, 0, texture.get(), 0, &outside);
    device.context->copySubresourceRegion(other.get(), 0, 3, 3, 0, texture.get(), 0, &box);
    EXPECT_EQ(readBack(device, other.get()), copied);
}

TEST_P(Conformance, StagingMapsWaitOrAnswerStillDrawing) {
    const uint8_t texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    NComPtr<MD3D11Texture2D> texture =
        makeTexture(device, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, texels, 8);
    ND3D11Texture2DDesc desc;
    texture->getDesc(&desc);
    desc.usage = kND3D11UsageStaging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = kND3D11CPUAccessRead | kND3D11CPUAccessWrite;
    NComPtr<MD3D11Texture2D> staging;
    ASSERT_EQ(device.device->createTexture2D(&desc, nullptr, staging.put()), kNComOK);
    device.context->copySubresourceRegion(staging.get(), 0, 0, 0, 0, texture.get(), 0, nullptr);
    // While the copy's fence has not signalled, a map that must not wait answers "still drawing"
    // and maps nothing; one that may wait maps the copied texels. The processor's copy is done when
    // the call returns: nothing is still drawing there.
    ND3D11MappedSubresource mapped;
    if (!onProcessor()) {
        nd3d11HoldFences(true);
        EXPECT_EQ(device.context->map(staging.get(), 0, kND3D11MapRead, kND3D11MapFlagDoNotWait, &mapped),
                  kNDXGIWasStillDrawing);
        EXPECT_EQ(mapped.data, nullptr);
        nd3d11HoldFences(false);
    }
    NComResult result;
    do {
        result = device.context->map(staging.get(), 0, kND3D11MapRead, kND3D11MapFlagDoNotWait, &mapped);
    } while (result == kNDXGIWasStillDrawing);
    ASSERT_EQ(result, kNComOK);
    ASSERT_EQ(mapped.rowPitch, 8u);
    EXPECT_EQ(std::memcmp(mapped.data, texels, 16), 0);
    // Mapped once only; and only as its access allows.
    ND3D11MappedSubresource again;
    EXPECT_EQ(device.context->map(staging.get(), 0, kND3D11MapRead, 0, &again), kNComInvalidArgument);
    static_cast<uint8_t*>(mapped.data)[0] = 99;  // written while mapped: goes up with the next copy
    device.context->unmap(staging.get(), 0);
    device.context->copySubresourceRegion(texture.get(), 0, 0, 0, 0, staging.get(), 0, nullptr);
    std::vector<uint8_t> expected(texels, texels + 16);
    expected[0] = 99;
    EXPECT_EQ(readBack(device, texture.get()), expected);

    desc.cpuAccessFlags = kND3D11CPUAccessWrite;
    NComPtr<MD3D11Texture2D> writeOnly;
    ASSERT_EQ(device.device->createTexture2D(&desc, nullptr, writeOnly.put()), kNComOK);
    EXPECT_EQ(device.context->map(writeOnly.get(), 0, kND3D11MapRead, 0, &mapped), kNComInvalidArgument);
    EXPECT_EQ(device.context->map(texture.get(), 0, kND3D11MapRead, 0, &mapped), kNComInvalidArgument);
}

TEST_P(Conformance, NV12ViewsPickTheirPlane) {
    // A 4 x 4 NV12 picture: 16 luma bytes, then 2 x 2 pairs of chroma bytes, filled through a staging
    // texture as a decoder's allocator does.
    ND3D11Texture2DDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = kNDXGIFormatNV12;
    desc.usage = kND3D11UsageStaging;
    desc.cpuAccessFlags = kND3D11CPUAccessRead | kND3D11CPUAccessWrite;
    NComPtr<MD3D11Texture2D> staging;
    ASSERT_EQ(device.device->createTexture2D(&desc, nullptr, staging.put()), kNComOK);
    ND3D11MappedSubresource mapped;
    ASSERT_EQ(device.context->map(staging.get(), 0, kND3D11MapWrite, 0, &mapped), kNComOK);
    auto* bytes = static_cast<uint8_t*>(mapped.data);
    std::vector<uint8_t> expected;
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t column = 0; column < 4; ++column) {
            uint8_t value =
                uint8_t(row < 4 ? 16 + row * 40 + column * 10 : 100 + (row - 4) * 50 + column * 7);
            bytes[row * mapped.rowPitch + column] = value;
            expected.push_back(value);
        }
    device.context->unmap(staging.get(), 0);
    NComPtr<MD3D11Texture2D> picture = makeTexture(device, 4, 4, kNDXGIFormatNV12, kND3D11BindShaderResource);
    device.context->copySubresourceRegion(picture.get(), 0, 0, 0, 0, staging.get(), 0, nullptr);
    // Both planes come back as they went in.
    EXPECT_EQ(readBack(device, picture.get()), expected);

    ND3D11ShaderResourceViewDesc lumaDesc;
    lumaDesc.format = kNDXGIFormatR8UNorm;
    ND3D11ShaderResourceViewDesc chromaDesc;
    chromaDesc.format = kNDXGIFormatR8G8UNorm;
    NComPtr<MD3D11ShaderResourceView> luma, chroma, refused;
    ASSERT_EQ(device.device->createShaderResourceView(picture.get(), &lumaDesc, luma.put()), kNComOK);
    ASSERT_EQ(device.device->createShaderResourceView(picture.get(), &chromaDesc, chroma.put()), kNComOK);
    ND3D11ShaderResourceViewDesc wrong;
    wrong.format = kNDXGIFormatR8G8B8A8UNorm;
    EXPECT_EQ(device.device->createShaderResourceView(picture.get(), &wrong, refused.put()),
              kNComInvalidArgument);
    EXPECT_EQ(device.device->createShaderResourceView(picture.get(), nullptr, refused.put()),
              kNComInvalidArgument);

    Target target = makeTarget(device, 4, 4);
    QuadPipeline quad = bindQuad(device, "test.nv12");
    MD3D11ShaderResourceView* views[] = {luma.get(), chroma.get()};
    device.context->psSetShaderResources(0, 2, views);
    device.context->draw(4, 0);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t Y = expected[y * 4 + x];
            uint8_t cb = expected[16 + (y / 2) * 4 + (x / 2) * 2];
            uint8_t cr = expected[16 + (y / 2) * 4 + (x / 2) * 2 + 1];
            EXPECT_EQ(rgbaAt(pixels, 4, x, y), rgba(Y, cb, cr, 255)) << x << "," << y;
        }
}

TEST_P(Conformance, ConstantBuffersAreWholeRegistersPerStageAndSlot) {
    NComPtr<MD3D11Buffer> refused;
    ND3D11BufferDesc desc;
    desc.bindFlags = kND3D11BindConstantBuffer;
    desc.byteWidth = 20;  // not a whole number of 16-byte registers
    EXPECT_EQ(device.device->createBuffer(&desc, nullptr, refused.put()), kNComInvalidArgument);

    // The vertex stage's buffer at slot 1 moves the rectangle one pixel right and one down.
    Target target = makeTarget(device, 4, 4);
    device.context->clearRenderTargetView(target.view.get(), kBlack);
    ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 0, 0, 0.5f, kRed), "test.offset");
    ASSERT_TRUE(pipeline.ready);
    const float offset[4] = {0.5f, -0.5f, 0, 0};
    NComPtr<MD3D11Buffer> constants = makeBuffer(device, kND3D11BindConstantBuffer, offset, 16);
    MD3D11Buffer* buffers[] = {constants.get()};
    device.context->vsSetConstantBuffers(1, 1, buffers);
    device.context->draw(6, 0);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(rgbaAt(pixels, 4, x, y), inside ? rgbaOf(kRed) : rgbaOf(kBlack)) << x << "," << y;
        }

    // A pixel block of 32 bytes fed by a 16-byte buffer reads zeros past the buffer's end; after an
    // update of the whole buffer the new values count.
    QuadPipeline sum = bindQuad(device, "test.sum");
    const float tint[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    NComPtr<MD3D11Buffer> small = makeBuffer(device, kND3D11BindConstantBuffer, tint, 16);
    MD3D11Buffer* pixelBuffers[] = {small.get()};
    device.context->psSetConstantBuffers(0, 1, pixelBuffers);
    device.context->draw(4, 0);
    EXPECT_EQ(rgbaAt(readBack(device, target.texture.get()), 4, 0, 0), rgbaOf(tint));
    const float both[8] = {0.2f, 0.2f, 0.2f, 0.5f, 0.4f, 0.0f, 0.2f, 0.5f};
    NComPtr<MD3D11Buffer> whole = makeBuffer(device, kND3D11BindConstantBuffer, nullptr, 32);
    device.context->updateSubresource(whole.get(), 0, nullptr, both, 0, 0);
    pixelBuffers[0] = whole.get();
    device.context->psSetConstantBuffers(0, 1, pixelBuffers);
    device.context->draw(4, 0);
    EXPECT_EQ(rgbaAt(readBack(device, target.texture.get()), 4, 3, 3), rgba(153, 51, 102, 255));
}

TEST_P(Conformance, InputLayoutsMatchBySemanticWhateverTheOrder) {
    // The colour first in the vertex, the position after it: the layout says where each is.
    struct Vertex {
        float r, g, b, a;
        float x, y, z;
    };
    const Vertex vertices[] = {{0, 1, 0, 1, -1, 1, 0}, {0, 1, 0, 1, 1, 1, 0}, {0, 1, 0, 1, -1, -1, 0}};
    std::vector<uint8_t> code = byteCode(kND3D11ShaderStageVertex, "test.color");
    ND3D11InputElementDesc elements[2];
    elements[0].semanticName = "color";  // semantics compare without case
    elements[0].format = kNDXGIFormatR32G32B32A32Float;
    elements[1].semanticName = "POSITION";
    elements[1].format = kNDXGIFormatR32G32B32Float;
    elements[1].alignedByteOffset = 16;
    NComPtr<MD3D11InputLayout> layout;
    ASSERT_EQ(device.device->createInputLayout(elements, 2, code.data(), code.size(), layout.put()), kNComOK);
    // A layout that leaves an input of the shader unfed is refused.
    EXPECT_EQ(device.device->createInputLayout(elements + 1, 1, code.data(), code.size(), layout.put()),
              kNComInvalidArgument);
    ASSERT_EQ(device.device->createInputLayout(elements, 2, code.data(), code.size(), layout.put()), kNComOK);

    Target target = makeTarget(device, 4, 4);
    device.context->clearRenderTargetView(target.view.get(), kBlack);
    ColorPipeline pipeline = bindColor(device, rectangle(-1, 1, 1, -1, 0.5f, kRed));  // its shaders
    NComPtr<MD3D11Buffer> buffer = makeBuffer(device, kND3D11BindVertexBuffer, vertices, sizeof vertices);
    MD3D11Buffer* buffers[] = {buffer.get()};
    uint32_t stride = sizeof(Vertex);
    uint32_t offset = 0;
    device.context->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
    device.context->iaSetInputLayout(layout.get());
    device.context->draw(3, 0);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    EXPECT_EQ(rgbaAt(pixels, 4, 0, 0), rgbaOf(kGreen));
    EXPECT_EQ(rgbaAt(pixels, 4, 3, 3), rgbaOf(kBlack));
}

TEST_P(Conformance, IndexedDrawsPastTheBoundVerticesAreRefused) {
    Target target = makeTarget(device, 4, 4);
    const float* colors[] = {kRed, kRed, kRed, kRed};
    std::vector<ColorVertex> corners;
    const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
        corners.push_back(
            {xy[i][0], xy[i][1], 0.5f, 1, colors[i][0], colors[i][1], colors[i][2], colors[i][3]});
    ColorPipeline pipeline = bindColor(device, corners);
    struct Case {
        std::vector<uint32_t> indices;
        uint32_t count;
        uint32_t start;
        int32_t base;
        bool drawn;
    } cases[] = {
        {{0, 1, 2, 1, 3, 2}, 6, 0, 0, true},
        {{0, 1, 2, 1, 4, 2}, 6, 0, 0, false},            // index 4 of 4 vertices
        {{0, 1, 2, 1, 3, 2}, 6, 1, 0, false},            // one index past the index buffer
        {{1, 2, 3, 2, 4, 3}, 6, 0, -1, true},            // moved back into range by the base vertex
        {{0, 1, 2, 1, 3, 2}, 6, 0, -1, false},           // moved below vertex 0
        {{0, 1, 2, 1, 3, 2}, 3, 3, 1, false},            // 3 + 1 past the end
        {{0, 1, 2, 1, 0xFFFFFFFFu, 2}, 6, 0, 0, false},  // a huge index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " from " << c.start << " base " << c.base);
        device.context->clearRenderTargetView(target.view.get(), kBlack);
        NComPtr<MD3D11Buffer> indices =
            makeBuffer(device, kND3D11BindIndexBuffer, c.indices.data(), uint32_t(c.indices.size() * 4));
        device.context->iaSetIndexBuffer(indices.get(), kNDXGIFormatR32UInt, 0);
        device.context->drawIndexed(c.count, c.start, c.base);
        std::vector<uint8_t> pixels = readBack(device, target.texture.get());
        EXPECT_EQ(rgbaAt(pixels, 4, 3, 3), c.drawn ? rgbaOf(kRed) : rgbaOf(kBlack));
    }
    // The same for a plain draw: 5 vertices of 4 bound draw nothing.
    device.context->clearRenderTargetView(target.view.get(), kBlack);
    device.context->iaSetPrimitiveTopology(kND3D11TopologyTriangleStrip);
    device.context->draw(5, 0);
    EXPECT_EQ(rgbaAt(readBack(device, target.texture.get()), 4, 3, 3), rgbaOf(kBlack));
    device.context->draw(4, 0);
    EXPECT_EQ(rgbaAt(readBack(device, target.texture.get()), 4, 3, 3), rgbaOf(kRed));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Devices, Conformance, testing::Values(kND3DDriverTypeHardware, kND3DDriverTypeWarp),
                         [](const testing::TestParamInfo<ND3DDriverType>& driver) {
                             return std::string(driver.param == kND3DDriverTypeWarp ? "Processor" : "GL");
                         });
