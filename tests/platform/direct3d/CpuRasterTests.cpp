// The processor device's rasteriser on memory, without a device: its 8-bit row loops (a pixel stage
// that declares a simple form) against its float path (the same stage without the form), over a table
// of texture and target byte orders, combinations, alphas, blends, filters and scales; a picture
// scaled on an axis-aligned quad (the bilinear rows) over texture sizes, scales, edges and clipping;
// and the SSE2 row copy and bilinear row against their plain forms on edge sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/direct3d/ND3D11CpuRaster.h"

namespace {

constexpr int kCpuRasterSize = 40;

// A quad over the target's rectangle (x0, y0)-(x1, y1) in pixels, with the texture's coordinates
// (u0, v0)-(u1, v1): two triangles of clip positions and (u, v) varyings.
std::vector<ND3D11CpuVertexOut> cpuRasterQuad(float x0, float y0, float x1, float y1, float u0, float v0,
                                              float u1, float v1) {
    auto vertex = [](float x, float y, float u, float v) {
        ND3D11CpuVertexOut out{};
        out.position[0] = x / kCpuRasterSize * 2.0f - 1.0f;
        out.position[1] = 1.0f - y / kCpuRasterSize * 2.0f;
        out.position[2] = 0.5f;
        out.position[3] = 1.0f;
        out.varyings[0] = u;
        out.varyings[1] = v;
        return out;
    };
    const ND3D11CpuVertexOut a = vertex(x0, y0, u0, v0), b = vertex(x1, y0, u1, v0),
                             c = vertex(x1, y1, u1, v1), d = vertex(x0, y1, u0, v1);
    return {a, b, c, a, c, d};
}

// The stages the forms stand for: texture 0 at (u, v) combined with the alpha at offset 0 of buffer 0.
void cpuRasterStraight(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    rgba[3] *= in.constants->f(0, 0);
}
void cpuRasterPremultiplied(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    for (int i = 0; i < 4; ++i) rgba[i] *= in.constants->f(0, 0);
}
void cpuRasterOpaque(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    rgba[3] = in.constants->f(0, 0);
}
void cpuRasterSolid(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.constants->vec(0, 0, rgba, 4);
}

struct CpuRasterBlend {
    const char* name;
    bool enabled;
    ND3D11Blend source, destination;
};

struct CpuRasterCase {
    std::string name;
    ND3D11CpuPixelForm::Kind kind;
    ND3D11CpuPixelForm::Combine combine;
    float alpha;
    CpuRasterBlend blend;
    bool linear;
    ND3D11CpuTexelFormat texture, target;
    float x0, y0, x1, y1;  // the quad on the target
    float u0, v0, u1, v1;  // its texture coordinates
};

// Draws the case into a target filled with a pattern, with or without the form; the target's bytes.
// A texture `textureWidth` × `textureHeight` (square when the height is 0); `scissor` cuts the draw.
std::vector<uint8_t> cpuRasterDraw(const CpuRasterCase& c, const std::vector<uint8_t>& texels,
                                   int textureWidth, bool withForm, int textureHeight = 0,
                                   const ND3D11Rect* scissor = nullptr) {
    std::vector<uint8_t> target(size_t(kCpuRasterSize) * kCpuRasterSize * 4);
    for (size_t i = 0; i < target.size(); ++i) target[i] = uint8_t(i * 7 + 3);
    ND3D11CpuProgram vertex;
    vertex.varyings = 2;
    ND3D11CpuProgram pixel;
    switch (c.kind) {
        case ND3D11CpuPixelForm::kConstantColour:
            pixel.pixel = cpuRasterSolid;
            break;
        default:
            pixel.pixel = c.combine == ND3D11CpuPixelForm::kStraight        ? cpuRasterStraight
                          : c.combine == ND3D11CpuPixelForm::kPremultiplied ? cpuRasterPremultiplied
                                                                            : cpuRasterOpaque;
            break;
    }
    if (withForm) {
        pixel.form.kind = c.kind;
        pixel.form.combine = c.combine;
        pixel.form.alphaOffset = 0;
        pixel.form.colourOffset = 0;
    }
    const float constants[4] = {c.kind == ND3D11CpuPixelForm::kConstantColour ? 0.8f : c.alpha, 0.3f, 0.55f,
                                0.6f};
    ND3D11CpuConstants pixelConstants;
    pixelConstants.data[0] = reinterpret_cast<const uint8_t*>(constants);
    pixelConstants.size[0] = sizeof constants;
    ND3D11CpuTexture texture;
    texture.format = c.texture;
    texture.texels = texels.data();
    texture.pitch = uint32_t(textureWidth * 4);
    texture.width = textureWidth;
    texture.height = textureHeight > 0 ? textureHeight : textureWidth;
    texture.linear = c.linear;
    ND3D11CpuDraw draw;
    draw.target.format = c.target;
    draw.target.texels = target.data();
    draw.target.pitch = kCpuRasterSize * 4;
    draw.target.width = draw.target.height = kCpuRasterSize;
    draw.viewport.width = draw.viewport.height = float(kCpuRasterSize);
    draw.rasterizer.cullMode = kND3D11CullNone;
    if (scissor) {
        draw.rasterizer.scissorEnable = true;
        draw.scissor = *scissor;
    }
    draw.blend.blendEnable = c.blend.enabled;
    draw.blend.srcBlend = draw.blend.srcBlendAlpha = c.blend.source;
    draw.blend.destBlend = draw.blend.destBlendAlpha = c.blend.destination;
    draw.depthStencil.depthEnable = false;
    draw.vertex = &vertex;
    draw.pixel = &pixel;
    draw.pixelConstants = &pixelConstants;
    draw.textures = &texture;
    draw.textureCount = 1;
    const std::vector<ND3D11CpuVertexOut> quad =
        cpuRasterQuad(c.x0, c.y0, c.x1, c.y1, c.u0, c.v0, c.u1, c.v1);
    EXPECT_GT(nd3d11CpuRasterize(draw, kND3D11TopologyTriangleList, quad.data(), uint32_t(quad.size())), 0u)
        << c.name;
    return target;
}

TEST(CpuRaster, RowLoopsOfTheSimpleFormsMatchTheFloatStages) {
    // A texture of varied texels, alpha included.
    const int size = 16;
    std::vector<uint8_t> texels(size_t(size) * size * 4);
    std::mt19937 random(7);
    for (uint8_t& byte : texels) byte = uint8_t(random());
    const CpuRasterBlend off{"off", false, kND3D11BlendOne, kND3D11BlendZero};
    const CpuRasterBlend alpha{"alpha", true, kND3D11BlendSrcAlpha, kND3D11BlendInvSrcAlpha};
    const CpuRasterBlend premultiplied{"premultiplied", true, kND3D11BlendOne, kND3D11BlendInvSrcAlpha};
    const CpuRasterBlend replace{"replace", true, kND3D11BlendOne, kND3D11BlendZero};
    std::vector<CpuRasterCase> cases;
    const ND3D11CpuTexelFormat orders[] = {ND3D11CpuTexelFormat::kRGBA8, ND3D11CpuTexelFormat::kBGRA8};
    for (ND3D11CpuPixelForm::Combine combine :
         {ND3D11CpuPixelForm::kStraight, ND3D11CpuPixelForm::kPremultiplied, ND3D11CpuPixelForm::kOpaque})
        for (float a : {1.0f, 0.6f})
            for (const CpuRasterBlend& blend : {off, alpha, premultiplied, replace})
                for (bool linear : {false, true})
                    for (ND3D11CpuTexelFormat texture : orders)
                        for (ND3D11CpuTexelFormat target : orders) {
                            // 1:1 on the texel grid (the copy), scaled up, scaled down and shifted by a
                            // fraction of a texel (the fixed-point samples). No pixel centre of a scaled
                            // quad falls exactly on a boundary between texels, where which of the two a
                            // point sample takes is left to the implementation.
                            struct Place {
                                const char* name;
                                float x0, y0, x1, y1, u0, v0, u1, v1;
                            } places[] = {{"1:1", 4, 4, 20, 20, 0, 0, 1, 1},
                                          {"up 1.75", 2.3f, 3.3f, 30.3f, 31.3f, 0, 0, 1, 1},
                                          {"down 0.6", 5, 5, 14.6f, 14.6f, 0, 0, 1, 1},
                                          {"shifted", 4.3f, 6.1f, 20.3f, 22.1f, 0.02f, 0.03f, 1, 1}};
                            for (const Place& p : places) {
                                CpuRasterCase c;
                                c.name = std::to_string(int(combine)) + " alpha " + std::to_string(a) + " " +
                                         blend.name + (linear ? " linear " : " point ") +
                                         (texture == ND3D11CpuTexelFormat::kRGBA8 ? "rgba>" : "bgra>") +
                                         (target == ND3D11CpuTexelFormat::kRGBA8 ? "rgba " : "bgra ") +
                                         p.name;
                                c.kind = ND3D11CpuPixelForm::kTexel;
                                c.combine = combine;
                                c.alpha = a;
                                c.blend = blend;
                                c.linear = linear;
                                c.texture = texture;
                                c.target = target;
                                c.x0 = p.x0, c.y0 = p.y0, c.x1 = p.x1, c.y1 = p.y1;
                                c.u0 = p.u0, c.v0 = p.v0, c.u1 = p.u1, c.v1 = p.v1;
                                cases.push_back(c);
                            }
                        }
    for (const CpuRasterBlend& blend : {off, alpha, premultiplied})
        for (ND3D11CpuTexelFormat target : orders) {
            CpuRasterCase c;
            c.name = std::string("constant colour ") + blend.name;
            c.kind = ND3D11CpuPixelForm::kConstantColour;
            c.combine = ND3D11CpuPixelForm::kStraight;
            c.alpha = 1;
            c.blend = blend;
            c.linear = true;
            c.texture = ND3D11CpuTexelFormat::kRGBA8;
            c.target = target;
            c.x0 = 3.5f, c.y0 = 2, c.x1 = 33, c.y1 = 25.5f;
            c.u0 = c.v0 = 0, c.u1 = c.v1 = 1;
            cases.push_back(c);
        }
    for (const CpuRasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rows = cpuRasterDraw(c, texels, size, true);
        const std::vector<uint8_t> floats = cpuRasterDraw(c, texels, size, false);
        // Within one step of 8-bit rounding; a bilinear sample's 8-bit weights err by up to two in
        // each channel, and when the sample's alpha then weighs the target (1 − alpha) one more.
        const bool bilinear = c.linear && c.kind == ND3D11CpuPixelForm::kTexel;
        const int tolerance = !bilinear                                                    ? 1
                              : c.blend.enabled && c.blend.destination != kND3D11BlendZero ? 3
                                                                                           : 2;
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int difference = std::abs(int(rows[i]) - int(floats[i]));
            if (difference > worst) worst = difference, worstAt = i;
        }
        EXPECT_LE(worst, tolerance) << "byte " << worstAt << " (pixel " << worstAt / 4 % kCpuRasterSize
                                    << ", " << worstAt / 4 / kCpuRasterSize << ")";
    }
}

// The largest difference between two targets' bytes, and where it is.
std::string cpuRasterWorst(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int* worst) {
    *worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int difference = std::abs(int(a[i]) - int(b[i]));
        if (difference > *worst) *worst = difference, at = i;
    }
    return "byte " + std::to_string(at) + " (pixel " + std::to_string(at / 4 % kCpuRasterSize) + ", " +
           std::to_string(at / 4 / kCpuRasterSize) + ")";
}

// A picture scaled on an axis-aligned quad (the bilinear rows and their column table) against the float
// stage: texture sizes down to one texel and odd ones, scales up and down (the multi-viewer's 0.3
// too), mirrored, coordinates past the texture's edges (clamped), quads cut by the target's edges and
// by a scissor; opaque pictures written and pictures blended, in both byte orders of the target.
TEST(CpuRaster, BilinearRowsOfAScaledQuadMatchTheFloatStage) {
    const CpuRasterBlend premultiplied{"premultiplied", true, kND3D11BlendOne, kND3D11BlendInvSrcAlpha};
    const CpuRasterBlend alpha{"alpha", true, kND3D11BlendSrcAlpha, kND3D11BlendInvSrcAlpha};
    struct Texture {
        int width, height;
    } textures[] = {{1, 1}, {2, 3}, {7, 5}, {13, 9}, {128, 72}};
    struct Place {
        const char* name;
        float x0, y0, x1, y1, u0, v0, u1, v1;
        bool scissor;
    } places[] = {{"up", 1.3f, 2.6f, 37.2f, 31.9f, 0, 0, 1, 1, false},
                  {"0.3 of the largest", 1.1f, 2.3f, 39.5f, 23.9f, 0, 0, 1, 1, false},
                  {"0.1 of the largest", 3.2f, 4.4f, 16.0f, 11.6f, 0, 0, 1, 1, false},
                  {"odd width", 5.5f, 6.25f, 16.5f, 33.75f, 0.1f, 0.05f, 0.9f, 0.8f, false},
                  {"mirrored", 30.4f, 2.2f, 8.1f, 19.7f, 0, 0, 1, 1, false},
                  {"past the edges", 2.0f, 3.0f, 35.0f, 36.0f, -0.3f, -0.2f, 1.4f, 1.25f, false},
                  {"cut by the target", -9.7f, -6.3f, 27.9f, 52.1f, 0, 0, 1, 1, false},
                  {"scissor", 1.0f, 1.0f, 39.0f, 39.0f, 0, 0, 1, 1, true}};
    const ND3D11Rect scissor{7, 5, 30, 26};
    struct Kind {
        const char* name;
        ND3D11CpuPixelForm::Combine combine;
        float alpha;
        CpuRasterBlend blend;
    } kinds[] = {{"opaque", ND3D11CpuPixelForm::kOpaque, 1.0f, premultiplied},
                 {"opaque at 0.6", ND3D11CpuPixelForm::kOpaque, 0.6f, premultiplied},
                 {"straight", ND3D11CpuPixelForm::kStraight, 1.0f, alpha}};
    std::mt19937 random(5);
    for (const Texture& size : textures) {
        std::vector<uint8_t> texels(size_t(size.width) * size.height * 4);
        for (uint8_t& byte : texels) byte = uint8_t(random());
        for (const Place& p : places)
            for (const Kind& kind : kinds)
                for (ND3D11CpuTexelFormat target :
                     {ND3D11CpuTexelFormat::kRGBA8, ND3D11CpuTexelFormat::kBGRA8}) {
                    CpuRasterCase c;
                    c.name = std::to_string(size.width) + "x" + std::to_string(size.height) + " " + p.name +
                             " " + kind.name + (target == ND3D11CpuTexelFormat::kRGBA8 ? " >rgba" : " >bgra");
                    SCOPED_TRACE(c.name);
                    c.kind = ND3D11CpuPixelForm::kTexel;
                    c.combine = kind.combine;
                    c.alpha = kind.alpha;
                    c.blend = kind.blend;
                    c.linear = true;
                    c.texture = ND3D11CpuTexelFormat::kBGRA8;
                    c.target = target;
                    c.x0 = p.x0, c.y0 = p.y0, c.x1 = p.x1, c.y1 = p.y1;
                    c.u0 = p.u0, c.v0 = p.v0, c.u1 = p.u1, c.v1 = p.v1;
                    const ND3D11Rect* cut = p.scissor ? &scissor : nullptr;
                    const std::vector<uint8_t> rows =
                        cpuRasterDraw(c, texels, size.width, true, size.height, cut);
                    const std::vector<uint8_t> floats =
                        cpuRasterDraw(c, texels, size.width, false, size.height, cut);
                    // The 8-bit weights err by up to two in each channel; a sample blended by its alpha
                    // one more (as the table above).
                    const int tolerance =
                        kind.combine == ND3D11CpuPixelForm::kOpaque && kind.alpha == 1.0f ? 2 : 3;
                    int worst = 0;
                    const std::string where = cpuRasterWorst(rows, floats, &worst);
                    EXPECT_LE(worst, tolerance) << where;
                }
    }
}

TEST(CpuRaster, TheVectorBilinearRowMatchesThePlainOne) {
    std::mt19937 random(13);
    const int width = 37;
    std::vector<uint8_t> top(size_t(width) * 4), bottom(top.size());
    for (uint8_t& byte : top) byte = uint8_t(random());
    for (uint8_t& byte : bottom) byte = uint8_t(random());
    // Columns stepping down (0.3), up (3.7), backwards, and starting and ending past the row's edges.
    struct Walk {
        double first, step;
    } walks[] = {{0.0, 1 / 0.3}, {-1.5, 0.27}, {width - 0.5, -1.9}, {-3.25, 1.0}, {12.4, 0.0}};
    for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33})
        for (const Walk& walk : walks)
            for (uint32_t rowWeight : {0u, 1u, 77u, 128u, 255u})
                for (int flags = 0; flags < 4; ++flags) {
                    const bool exchange = flags & 1, opaque = flags & 2;
                    SCOPED_TRACE(testing::Message()
                                 << count << " from " << walk.first << " by " << walk.step << " row weight "
                                 << rowWeight << (exchange ? " exchanged" : "") << (opaque ? " opaque" : ""));
                    std::vector<ND3D11CpuBilinearColumn> columns(static_cast<size_t>(count));
                    nd3d11CpuBilinearColumns(std::llround(walk.first * 65536),
                                             std::llround(walk.step * 65536), count, width, columns.data());
                    for (const ND3D11CpuBilinearColumn& column : columns) {
                        ASSERT_GE(column.first, 0);
                        ASSERT_LT(column.second, width);
                        ASSERT_EQ((column.weights & 0xFFFF) + (column.weights >> 16), 256u);
                    }
                    std::vector<uint8_t> plain(size_t(count) * 4 + 4, 0xA5), vector(plain.size(), 0xA5);
                    nd3d11CpuBilinearRowPlain(plain.data(), top.data(), bottom.data(), rowWeight,
                                              columns.data(), count, exchange, opaque);
                    nd3d11CpuBilinearRow(vector.data(), top.data(), bottom.data(), rowWeight, columns.data(),
                                         count, exchange, opaque);
                    EXPECT_EQ(plain, vector);  // the byte past the row untouched in both
                    EXPECT_EQ(plain.back(), 0xA5);
                }
    // A texel weighed whole comes out as it is.
    const ND3D11CpuBilinearColumn whole{3, 4, 256};
    uint8_t out[4];
    nd3d11CpuBilinearRow(out, top.data(), bottom.data(), 0, &whole, 1, false, false);
    EXPECT_EQ(0, std::memcmp(out, top.data() + 12, 4));
}

TEST(CpuRaster, TheVectorRowCopyMatchesThePlainOne) {
    std::mt19937 random(11);
    for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 1280, 1283})
        for (bool exchange : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << (exchange ? " exchanged" : ""));
            // Rows at every alignment of their start.
            for (int32_t offset = 0; offset < 4; ++offset) {
                std::vector<uint32_t> from(size_t(count + offset)), plain(from.size(), 0xDEADBEEF),
                    vector(from.size(), 0xDEADBEEF);
                for (uint32_t& texel : from) texel = uint32_t(random());
                nd3d11CpuCopyOpaqueRowPlain(plain.data() + offset, from.data() + offset, count, exchange);
                nd3d11CpuCopyOpaqueRow(vector.data() + offset, from.data() + offset, count, exchange);
                EXPECT_EQ(plain, vector);
                if (count > 0) {
                    const uint32_t v = from[size_t(offset)];
                    const uint32_t expected =
                        exchange ? 0xFF000000u | (v & 0xFF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu)
                                 : v | 0xFF000000u;
                    EXPECT_EQ(vector[size_t(offset)], expected);
                }
            }
        }
}

}  // namespace
