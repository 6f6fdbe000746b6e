// The processor device's rasteriser on memory, without a device: its 8-bit row loops (a pixel stage
// that declares a simple form) against its float path (the same stage without the form), over a table
// of texture and target byte orders, combinations, alphas, blends, filters and scales; and the SSE2
// row copy against its plain form on edge sizes.
#include <gtest/gtest.h>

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
std::vector<uint8_t> cpuRasterDraw(const CpuRasterCase& c, const std::vector<uint8_t>& texels,
                                   int textureSize, bool withForm) {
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
    texture.pitch = uint32_t(textureSize * 4);
    texture.width = texture.height = textureSize;
    texture.linear = c.linear;
    ND3D11CpuDraw draw;
    draw.target.format = c.target;
    draw.target.texels = target.data();
    draw.target.pitch = kCpuRasterSize * 4;
    draw.target.width = draw.target.height = kCpuRasterSize;
    draw.viewport.width = draw.viewport.height = float(kCpuRasterSize);
    draw.rasterizer.cullMode = kND3D11CullNone;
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
