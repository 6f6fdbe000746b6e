#include "ngl/video/NGLVideoSpriteDX11.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/NLog.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/d3d11/NGLDirectX11Access.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "platform/direct3d/ND3D11ShaderTable.h"

namespace {

constexpr char kNGLVideoSpriteDX11Tag[] = "DX11VideoSprite";
constexpr int32_t kNGLVideoSpriteDX11Triangles = 4;

// ---- the programs ----

// The vertex stage's constants of every effect: the matrix's four rows at 0, then the sizes the pixel
// stage needs (passed on unchanged) and, for the rows effect, the chroma rows' start.
constexpr char kNGLVideoVertexBlock[] = R"(
layout(std140) uniform VideoVS {
    vec4 u_mvpMatrix[4];
    float u_alpha;
    float u_time;
    float u_index;
    float u_shiftTransition;
    float u_hoffset;
    float u_hscale;
};
in vec3 position;
in vec2 texCoord;
out vec2 vTexCoord;
flat out vec4 vSizes;
flat out vec2 vRows;
vec4 transformed(vec3 p) {
    return u_mvpMatrix[0] * p.x + u_mvpMatrix[1] * p.y + u_mvpMatrix[2] * p.z + u_mvpMatrix[3];
}
)";

constexpr char kNGLVideoVertexMain[] = R"(
void main() {
    gl_Position = transformed(position);
    vTexCoord = texCoord;
    vSizes = vec4(u_alpha, u_time, u_index, u_shiftTransition);
    vRows = vec2(u_hoffset, u_hscale);
}
)";

// The rows effect draws the picture's part of a larger texture.
constexpr char kNGLVideoVertexRowsMain[] = R"(
void main() {
    gl_Position = transformed(position);
    vTexCoord = texCoord * vec2(u_alpha / u_index, u_time / u_shiftTransition);
    vSizes = vec4(u_alpha, u_time, u_index, u_shiftTransition);
    vRows = vec2(u_hoffset, u_hscale);
}
)";

// BT.601, limited range.
constexpr char kNGLVideoConvert[] = R"(
layout(location = 0) out vec4 target;
vec4 videoRGB(float y, float cb, float cr) {
    float l = 1.1643 * (y - 0.0625);
    float u = cb - 0.5;
    float v = cr - 0.5;
    return vec4(l + 1.5958 * v, l - 0.39173 * u - 0.8129 * v, l + 2.017 * u, 1.0);
}
)";

// Planar 4:2:0: Cb interpolated from four exact loads of the chroma texture's top half, Cr sampled
// from its bottom half.
constexpr char kNGLVideoPixelPlanar[] = R"(
layout(std140) uniform VideoPS {
    uint w;
    uint h;
};
uniform sampler2D u_map_0;
uniform sampler2D u_map_1;
in vec2 vTexCoord;
float chromaAt(ivec2 i) {
    return texelFetch(u_map_1, i, 0).r;
}
void main() {
    float y = texture(u_map_0, vTexCoord).r;
    vec2 position = vec2(vTexCoord.x * float(w) - 0.5, vTexCoord.y * 0.5 * float(h) - 0.5);
    ivec2 last = max(ivec2(int(w) - 1, (int(h) - 1) >> 1), ivec2(0));
    vec2 base = floor(position);
    vec2 f = position - base;
    ivec2 i0 = clamp(ivec2(base), ivec2(0), last);
    ivec2 i1 = clamp(ivec2(base) + 1, ivec2(0), last);
    float cb = mix(mix(chromaAt(i0), chromaAt(ivec2(i1.x, i0.y)), f.x),
                   mix(chromaAt(ivec2(i0.x, i1.y)), chromaAt(i1), f.x), f.y);
    // Not above the first Cr row's centre: the filter would take in the last Cb row.
    float cr = texture(u_map_1, vec2(vTexCoord.x, max(vTexCoord.y * 0.5 + 0.5, 0.5 + 0.5 / float(h)))).r;
    target = videoRGB(y, cb, cr);
}
)";

// NV12 from memory: the pair of the pixel's column, point sampled at texel centres.
constexpr char kNGLVideoPixelNV12[] = R"(
uniform sampler2D u_map_0;
uniform sampler2D u_map_1;
in vec2 vTexCoord;
flat in vec4 vSizes;
void main() {
    float width = vSizes.x;
    float y = texture(u_map_0, vTexCoord).r;
    float k = 2.0 * floor(vTexCoord.x * width / 2.0);
    float cb = texture(u_map_1, vec2((k + 0.5) / width, vTexCoord.y)).r;
    float cr = texture(u_map_1, vec2((k + 1.5) / width, vTexCoord.y)).r;
    target = videoRGB(y, cb, cr);
}
)";

// An NV12 texture through its two views, read with exact loads bounded by the picture's size (a
// texture taller or wider than the picture is cropped).
constexpr char kNGLVideoPixelNV12Texture[] = R"(
uniform sampler2D u_map_0;
uniform sampler2D u_map_1;
in vec2 vTexCoord;
flat in vec4 vSizes;
float lumaAt(ivec2 i) {
    return texelFetch(u_map_0, i, 0).r;
}
vec2 chromaAt(ivec2 i) {
    return texelFetch(u_map_1, i, 0).rg;
}
void main() {
    ivec2 size = ivec2(vSizes.xy);
    vec2 position = vTexCoord * vec2(size) - 0.5;
    vec2 base = floor(position);
    vec2 f = position - base;
    ivec2 last = max(size - 1, ivec2(0));
    ivec2 i0 = clamp(ivec2(base), ivec2(0), last);
    ivec2 i1 = clamp(ivec2(base) + 1, ivec2(0), last);
    float y = mix(mix(lumaAt(i0), lumaAt(ivec2(i1.x, i0.y)), f.x),
                  mix(lumaAt(ivec2(i0.x, i1.y)), lumaAt(i1), f.x), f.y);
    ivec2 chromaSize = (size + 1) >> 1;
    position = vTexCoord * vec2(chromaSize) - 0.5;
    base = floor(position);
    f = position - base;
    last = max(chromaSize - 1, ivec2(0));
    i0 = clamp(ivec2(base), ivec2(0), last);
    i1 = clamp(ivec2(base) + 1, ivec2(0), last);
    vec2 c = mix(mix(chromaAt(i0), chromaAt(ivec2(i1.x, i0.y)), f.x),
                 mix(chromaAt(ivec2(i0.x, i1.y)), chromaAt(i1), f.x), f.y);
    target = videoRGB(y, c.r, c.g);
}
)";

// Luma rows, then chroma rows from the fraction u_hoffset of the texture's height on.
constexpr char kNGLVideoPixelRows[] = R"(
uniform sampler2D u_map_0;
in vec2 vTexCoord;
flat in vec4 vSizes;
flat in vec2 vRows;
void main() {
    float textureWidth = vSizes.z;
    float y = texture(u_map_0, vTexCoord).r;
    float k = 2.0 * floor(vTexCoord.x * textureWidth / 2.0);
    float row = vTexCoord.y * 0.5 + vRows.x;
    float cb = texture(u_map_0, vec2((k + 0.5) / textureWidth, row)).r;
    float cr = texture(u_map_0, vec2((k + 1.5) / textureWidth, row)).r;
    target = videoRGB(y, cb, cr);
}
)";

// One single-channel texture read as a row-major byte array by the layout; four pixels converted and
// their colours interpolated.
constexpr char kNGLVideoPixelLayout[] = R"(
layout(std140) uniform VideoPS {
    uint w;
    uint h;
    uint tW;
    uint tH;
    uint yOffset;
    uint uOffset;
    uint yPitch;
    uint uPitch;
};
uniform sampler2D u_map_0;
in vec2 vTexCoord;
float byteAt(uint i) {
    return texelFetch(u_map_0, ivec2(int(i % tW), int(i / tW)), 0).r;
}
vec4 pixelAt(ivec2 p) {
    uint x = uint(p.x);
    uint y = uint(p.y);
    uint c = (y >> 1u) * uPitch + (x & ~1u) + uOffset;
    return videoRGB(byteAt(y * yPitch + x + yOffset), byteAt(c), byteAt(c + 1u));
}
void main() {
    vec2 position = vTexCoord * vec2(float(w), float(h)) - 0.5;
    vec2 base = floor(position);
    vec2 f = position - base;
    ivec2 last = max(ivec2(int(w) - 1, int(h) - 1), ivec2(0));
    ivec2 i0 = clamp(ivec2(base), ivec2(0), last);
    ivec2 i1 = clamp(ivec2(base) + 1, ivec2(0), last);
    target = mix(mix(pixelAt(i0), pixelAt(ivec2(i1.x, i0.y)), f.x),
                 mix(pixelAt(ivec2(i0.x, i1.y)), pixelAt(i1), f.x), f.y);
}
)";

constexpr char kNGLVideoVertexName[] = "ngl.video.vertex";
constexpr char kNGLVideoVertexRowsName[] = "ngl.video.vertex.rows";
constexpr const char* kNGLVideoPixelNames[] = {"ngl.video.planar", "ngl.video.nv12", "ngl.video.nv12texture",
                                               "ngl.video.rows", "ngl.video.layout"};

// ---- the programs' twins for the processor device (ND3D11CpuStages.h): the same arithmetic ----
// Varyings: the coordinate at 0 and 1, vSizes (flat) at 2 to 5, vRows (flat) at 6 and 7.

void nglVideoTwinTransformed(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    float m[16];
    in.constants->vec(0, 0, m, 16);
    const float* p = in.inputs[0];
    for (int i = 0; i < 4; ++i)
        out->position[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    in.constants->vec(0, 64, out->varyings + 2, 4);
    in.constants->vec(0, 80, out->varyings + 6, 2);
}

void nglVideoTwinVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    nglVideoTwinTransformed(in, out);
    out->varyings[0] = in.inputs[1][0];
    out->varyings[1] = in.inputs[1][1];
}

void nglVideoTwinRowsVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    nglVideoTwinTransformed(in, out);
    out->varyings[0] = in.inputs[1][0] * (out->varyings[2] / out->varyings[4]);
    out->varyings[1] = in.inputs[1][1] * (out->varyings[3] / out->varyings[5]);
}

// BT.601, limited range.
void nglVideoTwinRGB(float y, float cb, float cr, float rgba[4]) {
    const float l = 1.1643f * (y - 0.0625f);
    const float u = cb - 0.5f;
    const float v = cr - 0.5f;
    rgba[0] = l + 1.5958f * v;
    rgba[1] = l - 0.39173f * u - 0.8129f * v;
    rgba[2] = l + 2.017f * u;
    rgba[3] = 1.0f;
}

float nglVideoTwinMix(float a, float b, float t) {
    return a + (b - a) * t;
}

float nglVideoTwinRed(const ND3D11CpuTexture& texture, float u, float v) {
    float texel[4];
    texture.sample(u, v, texel);
    return texel[0];
}

void nglVideoTwinPlanarPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const int32_t w = int32_t(in.constants->u(0, 0)), h = int32_t(in.constants->u(0, 4));
    const float u = in.varyings[0], v = in.varyings[1];
    const float y = nglVideoTwinRed(in.textures[0], u, v);
    const float px = u * float(w) - 0.5f, py = v * 0.5f * float(h) - 0.5f;
    const int32_t lastX = std::max(w - 1, 0), lastY = std::max((h - 1) >> 1, 0);
    const float bx = std::floor(px), by = std::floor(py);
    const float fx = px - bx, fy = py - by;
    const int32_t x0 = std::clamp(int32_t(bx), 0, lastX), x1 = std::clamp(int32_t(bx) + 1, 0, lastX);
    const int32_t y0 = std::clamp(int32_t(by), 0, lastY), y1 = std::clamp(int32_t(by) + 1, 0, lastY);
    auto chromaAt = [&](int32_t x, int32_t yy) {
        float texel[4];
        in.textures[1].load(x, yy, texel);
        return texel[0];
    };
    const float cb = nglVideoTwinMix(nglVideoTwinMix(chromaAt(x0, y0), chromaAt(x1, y0), fx),
                                     nglVideoTwinMix(chromaAt(x0, y1), chromaAt(x1, y1), fx), fy);
    const float cr = nglVideoTwinRed(in.textures[1], u, std::max(v * 0.5f + 0.5f, 0.5f + 0.5f / float(h)));
    nglVideoTwinRGB(y, cb, cr, rgba);
}

void nglVideoTwinNV12Pixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const float width = in.varyings[2];
    const float u = in.varyings[0], v = in.varyings[1];
    const float y = nglVideoTwinRed(in.textures[0], u, v);
    const float k = 2.0f * std::floor(u * width / 2.0f);
    const float cb = nglVideoTwinRed(in.textures[1], (k + 0.5f) / width, v);
    const float cr = nglVideoTwinRed(in.textures[1], (k + 1.5f) / width, v);
    nglVideoTwinRGB(y, cb, cr, rgba);
}

void nglVideoTwinNV12TexturePixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const int32_t width = int32_t(in.varyings[2]), height = int32_t(in.varyings[3]);
    const float u = in.varyings[0], v = in.varyings[1];
    // Bilinear over exact loads of `plane`'s channel `channel`, within a picture of the size.
    auto filtered = [&](const ND3D11CpuTexture& plane, int32_t sizeX, int32_t sizeY, int channel) {
        const float px = u * float(sizeX) - 0.5f, py = v * float(sizeY) - 0.5f;
        const float bx = std::floor(px), by = std::floor(py);
        const float fx = px - bx, fy = py - by;
        const int32_t lastX = std::max(sizeX - 1, 0), lastY = std::max(sizeY - 1, 0);
        const int32_t x0 = std::clamp(int32_t(bx), 0, lastX), x1 = std::clamp(int32_t(bx) + 1, 0, lastX);
        const int32_t y0 = std::clamp(int32_t(by), 0, lastY), y1 = std::clamp(int32_t(by) + 1, 0, lastY);
        float t00[4], t10[4], t01[4], t11[4];
        plane.load(x0, y0, t00);
        plane.load(x1, y0, t10);
        plane.load(x0, y1, t01);
        plane.load(x1, y1, t11);
        return nglVideoTwinMix(nglVideoTwinMix(t00[channel], t10[channel], fx),
                               nglVideoTwinMix(t01[channel], t11[channel], fx), fy);
    };
    const float y = filtered(in.textures[0], width, height, 0);
    const int32_t chromaWidth = (width + 1) >> 1, chromaHeight = (height + 1) >> 1;
    const float cb = filtered(in.textures[1], chromaWidth, chromaHeight, 0);
    const float cr = filtered(in.textures[1], chromaWidth, chromaHeight, 1);
    nglVideoTwinRGB(y, cb, cr, rgba);
}

void nglVideoTwinRowsPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const float textureWidth = in.varyings[4];
    const float u = in.varyings[0], v = in.varyings[1];
    const float y = nglVideoTwinRed(in.textures[0], u, v);
    const float k = 2.0f * std::floor(u * textureWidth / 2.0f);
    const float row = v * 0.5f + in.varyings[6];
    const float cb = nglVideoTwinRed(in.textures[0], (k + 0.5f) / textureWidth, row);
    const float cr = nglVideoTwinRed(in.textures[0], (k + 1.5f) / textureWidth, row);
    nglVideoTwinRGB(y, cb, cr, rgba);
}

void nglVideoTwinLayoutPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const ND3D11CpuConstants& c = *in.constants;
    const uint32_t w = c.u(0, 0), h = c.u(0, 4), tW = c.u(0, 8);
    const uint32_t yOffset = c.u(0, 16), uOffset = c.u(0, 20), yPitch = c.u(0, 24), uPitch = c.u(0, 28);
    auto byteAt = [&](uint32_t i) {
        float texel[4];
        if (tW == 0) return 0.0f;
        in.textures[0].load(int32_t(i % tW), int32_t(i / tW), texel);
        return texel[0];
    };
    auto pixelAt = [&](int32_t px, int32_t py, float out[4]) {
        const uint32_t x = uint32_t(px), y = uint32_t(py);
        const uint32_t chroma = (y >> 1u) * uPitch + (x & ~1u) + uOffset;
        nglVideoTwinRGB(byteAt(y * yPitch + x + yOffset), byteAt(chroma), byteAt(chroma + 1u), out);
    };
    const float px = in.varyings[0] * float(w) - 0.5f, py = in.varyings[1] * float(h) - 0.5f;
    const float bx = std::floor(px), by = std::floor(py);
    const float fx = px - bx, fy = py - by;
    const int32_t lastX = std::max(int32_t(w) - 1, 0), lastY = std::max(int32_t(h) - 1, 0);
    const int32_t x0 = std::clamp(int32_t(bx), 0, lastX), x1 = std::clamp(int32_t(bx) + 1, 0, lastX);
    const int32_t y0 = std::clamp(int32_t(by), 0, lastY), y1 = std::clamp(int32_t(by) + 1, 0, lastY);
    float p00[4], p10[4], p01[4], p11[4];
    pixelAt(x0, y0, p00);
    pixelAt(x1, y0, p10);
    pixelAt(x0, y1, p01);
    pixelAt(x1, y1, p11);
    for (int i = 0; i < 4; ++i)
        rgba[i] =
            nglVideoTwinMix(nglVideoTwinMix(p00[i], p10[i], fx), nglVideoTwinMix(p01[i], p11[i], fx), fy);
}

ND3D11ShaderProgram videoVertexProgram(const char* name, const char* main, ND3D11CpuVertexStage twin) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStageVertex;
    program.glsl = std::string(kNGLVideoVertexBlock) + main;
    program.inputs = {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "texCoord"}};
    program.constantBuffers = {{"VideoVS", 0}};
    program.cpu.vertex = twin;
    program.cpu.varyings = 8;
    program.cpu.flat = 0xFCu;  // vSizes and vRows
    return program;
}

ND3D11ShaderProgram videoPixelProgram(int32_t type, const char* body, bool constants,
                                      std::vector<ND3D11ShaderTexture> textures, ND3D11CpuPixelStage twin) {
    ND3D11ShaderProgram program;
    program.name = kNGLVideoPixelNames[type];
    program.stage = kND3D11ShaderStagePixel;
    program.glsl = std::string(kNGLVideoConvert) + body;
    if (constants) program.constantBuffers = {{"VideoPS", 0}};
    program.textures = std::move(textures);
    program.cpu.pixel = twin;
    return program;
}

bool registerVideoPrograms() {
    const ND3D11ShaderProgram programs[] = {
        videoVertexProgram(kNGLVideoVertexName, kNGLVideoVertexMain, nglVideoTwinVertex),
        videoVertexProgram(kNGLVideoVertexRowsName, kNGLVideoVertexRowsMain, nglVideoTwinRowsVertex),
        videoPixelProgram(kNGLVideoEffectPlanar, kNGLVideoPixelPlanar, true,
                          {{"u_map_0", 0, 0}, {"u_map_1", 1, 1}}, nglVideoTwinPlanarPixel),
        videoPixelProgram(kNGLVideoEffectNV12, kNGLVideoPixelNV12, false,
                          {{"u_map_0", 0, 0}, {"u_map_1", 1, 1}}, nglVideoTwinNV12Pixel),
        videoPixelProgram(kNGLVideoEffectNV12Texture, kNGLVideoPixelNV12Texture, false,
                          {{"u_map_0", 0, -1}, {"u_map_1", 1, -1}}, nglVideoTwinNV12TexturePixel),
        videoPixelProgram(kNGLVideoEffectRows, kNGLVideoPixelRows, false, {{"u_map_0", 0, 0}},
                          nglVideoTwinRowsPixel),
        videoPixelProgram(kNGLVideoEffectLayout, kNGLVideoPixelLayout, true, {{"u_map_0", 0, -1}},
                          nglVideoTwinLayoutPixel),
    };
    bool all = true;
    for (const ND3D11ShaderProgram& program : programs) all = nd3d11ShaderTableRegister(program) && all;
    return all;
}

// ---- the effects ----

// Every effect is of the video sprite's kind; the byte code names the programs above.
NRef<NGLEffect> makeVideoEffect(const char* vertex, const char* pixel,
                                std::initializer_list<NGLDirectX11Uniform> table) {
    return NGLDirectX11ShadersCreator::effectWithPrograms(static_cast<int32_t>(kNGLVideoEffectKind), vertex,
                                                          pixel, table);
}

NRef<NGLEffect> videoEffectOfType(int32_t type) {
    constexpr int32_t kVS = kNGLVertexStage;
    constexpr int32_t kPS = kNGLPixelStage;
    switch (type) {
        case kNGLVideoEffectPlanar:
            return makeVideoEffect(kNGLVideoVertexName, kNGLVideoPixelNames[type],
                                   {{"u_mvpMatrix", 0, kVS},
                                    {"VS_CB0_TOTAL_BYTES", 64, kVS},
                                    {"w", 0, kPS},
                                    {"h", 4, kPS},
                                    {"PS_CB0_TOTAL_BYTES", 8, kPS},
                                    {"u_map_0", 0, kPS},
                                    {"u_map_1", 1, kPS}});
        case kNGLVideoEffectNV12:
            return makeVideoEffect(kNGLVideoVertexName, kNGLVideoPixelNames[type],
                                   {{"u_mvpMatrix", 0, kVS},
                                    {"u_alpha", 64, kVS},
                                    {"u_time", 68, kVS},
                                    {"VS_CB0_TOTAL_BYTES", 72, kVS},
                                    {"u_map_0", 0, kPS},
                                    {"u_map_1", 1, kPS}});
        case kNGLVideoEffectNV12Texture:
            return makeVideoEffect(kNGLVideoVertexName, kNGLVideoPixelNames[type],
                                   {{"u_mvpMatrix", 0, kVS},
                                    {"u_alpha", 64, kVS},
                                    {"u_time", 68, kVS},
                                    {"u_index", 72, kVS},
                                    {"u_shiftTransition", 76, kVS},
                                    {"VS_CB0_TOTAL_BYTES", 80, kVS},
                                    {"u_map_0", 0, kPS},
                                    {"u_map_1", 1, kPS}});
        case kNGLVideoEffectRows:
            return makeVideoEffect(kNGLVideoVertexRowsName, kNGLVideoPixelNames[type],
                                   {{"u_mvpMatrix", 0, kVS},
                                    {"u_alpha", 64, kVS},
                                    {"u_time", 68, kVS},
                                    {"u_index", 72, kVS},
                                    {"u_shiftTransition", 76, kVS},
                                    {"u_hoffset", 80, kVS},
                                    {"u_hscale", 84, kVS},
                                    {"VS_CB0_TOTAL_BYTES", 88, kVS},
                                    {"u_map_0", 0, kPS}});
        case kNGLVideoEffectLayout:
            return makeVideoEffect(kNGLVideoVertexName, kNGLVideoPixelNames[type],
                                   {{"u_mvpMatrix", 0, kVS},
                                    {"VS_CB0_TOTAL_BYTES", 64, kVS},
                                    {"w", 0, kPS},
                                    {"h", 4, kPS},
                                    {"tW", 8, kPS},
                                    {"tH", 12, kPS},
                                    {"yOffset", 16, kPS},
                                    {"uOffset", 20, kPS},
                                    {"yPitch", 24, kPS},
                                    {"uPitch", 28, kPS},
                                    {"PS_CB0_TOTAL_BYTES", 32, kPS},
                                    {"u_map_0", 0, kPS}});
        default:
            return NGLEffect::effectWithCode(kNGLVideoEffectKind, nullptr);
    }
}

// A raw 32-bit value at a byte offset of a stage's constants.
void writeVideoConstant(NGLProgram* program, int32_t stage, int32_t offset, uint32_t value) {
    NGLUniformLocation location;
    location.index = offset;
    location.stage = stage;
    (void)program->setInt(location, static_cast<int32_t>(value));  // checked against the block by the program
}

void writeVideoFloat(NGLProgram* program, int32_t stage, int32_t offset, float value) {
    NGLUniformLocation location;
    location.index = offset;
    location.stage = stage;
    (void)program->setFloat(location, value);
}

bool fitsVideoConstant(int64_t value) {
    return value >= 0 && value <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

NGLVideoSpriteDX11::~NGLVideoSpriteDX11() {
    releaseResources();
}

void* NGLVideoSpriteDX11::cast(const char* token) {
    N_CAST_AS(NGLVideoSpriteDX11)
    return NGLVideoSpriteDX::cast(token);
}

bool NGLVideoSpriteDX11::registerShaderPrograms() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] { registered = registerVideoPrograms(); });
    return registered;
}

bool NGLVideoSpriteDX11::supportsContext(NGLContext* context) {
    return context && context->backendType() == kNGLBackendDirect3D11;
}

void NGLVideoSpriteDX11::createEffect(int32_t type) {
    if (hasVideoEffect()) return;
    (void)registerShaderPrograms();  // fixed texts: they register
    NRef<NGLEffect> effect = videoEffectOfType(type);
    effectType_ = type;
    setEffectImmediate(effect.get());
}

void NGLVideoSpriteDX11::releaseViews() {
    sampler_.reset();
    lumaView_.reset();
    chromaView_.reset();
}

void NGLVideoSpriteDX11::releaseResources() {
    if (lumaView_) {
        // The device context holds the views it has bound: unbind them, so that nothing keeps the
        // decoder's texture once the sprite lets it go.
        NRef<NGLStateManager> stateManager = stateManagerOfManager();
        NGLDirectX11Access access(stateManager.get());
        MD3D11ShaderResourceView* none[] = {nullptr, nullptr};
        if (access.ready()) access.deviceContext()->psSetShaderResources(0, 2, none);
    }
    releaseViews();
    frameTexture_.reset();
    frameBuffer_ = nullptr;
}

void NGLVideoSpriteDX11::applySample(NMediaSample* sample) {
    if (!sample) return;
    lumaFraction_ = 2.0f / 3.0f;
    hasSurfaceHeight_ = false;
    NMediaSampleBuffer* buffer = sample->buffer();
    if (!buffer) return;
    NMediaSampleBufferD3D11* gpu = ncast<NMediaSampleBufferD3D11>(buffer);
    // The memory path takes the frame's size once its planes were found inside the buffer.
    if (!gpu) {
        applyMemorySample(sample);
        return;
    }
    applyTextureSample(sample, gpu);
}

void NGLVideoSpriteDX11::applyTextureSample(NMediaSample* sample, NMediaSampleBufferD3D11* buffer) {
    setFrameLayout(kNGLVideoFrameNV12);
    NMediaType* type = sample->type();
    MD3D11Texture2D* texture = buffer->texture();
    if (!texture) {  // nothing to draw from
        setNaturalSize(NIntSize{type ? type->integerForKey(kNMediaTypeWidth) : 0,
                                type ? type->integerForKey(kNMediaTypeHeight) : 0});
        return;
    }
    ND3D11Texture2DDesc desc;
    texture->getDesc(&desc);
    auto attribute = [type](int32_t key, int64_t fallback) {
        return type && type->hasKey(key) ? type->integerForKey(key) : fallback;
    };
    int64_t width = attribute(kNMediaTypeWidth, 0);
    int64_t height = attribute(kNMediaTypeHeight, 0);
    int64_t textureWidth = desc.width, textureHeight = desc.height;
    int64_t yOffset = attribute(kNMediaTypeYOffset, 0);
    int64_t uvOffset = attribute(kNMediaTypeUVOffset, textureWidth * height);
    int64_t yPitch = attribute(kNMediaTypeYPitch, textureWidth);
    int64_t uvPitch = attribute(kNMediaTypeUVPitch, textureWidth);
    bool surfaceHeight = type && type->hasKey(kNMediaTypeSurfaceHeight);
    float fraction = 2.0f / 3.0f;
    if (surfaceHeight) {
        int64_t rows = type->integerForKey(kNMediaTypeSurfaceHeight);
        uvOffset = rows * textureWidth;
        fraction = textureHeight > 0 ? static_cast<float>(double(rows) / double(textureHeight)) : 0.0f;
    }

    // The picture must lie inside the texture: the whole luma and chroma planes for NV12, both planes
    // of the byte layout for a single-channel texture (the pixel stage reads exactly those bytes).
    bool nv12 = desc.format == kNDXGIFormatNV12;
    bool fits = width > 0 && height > 0;
    if (fits && nv12) {
        fits = width <= textureWidth && height <= textureHeight;
    } else if (fits) {
        uint64_t bytes = uint64_t(textureWidth) * uint64_t(textureHeight);
        fits = nglVideoPlaneFits(yOffset, yPitch, width, height, bytes) &&
               nglVideoPlaneFits(uvOffset, uvPitch, ((width - 1) & ~int64_t(1)) + 2, ((height - 1) >> 1) + 1,
                                 bytes);
        for (int64_t value : {yOffset, uvOffset, yPitch, uvPitch}) fits = fits && fitsVideoConstant(value);
    }
    if (!fits) {
        nlog(kNGLVideoSpriteDX11Tag, this, kNLogLevelDebug,
             "frame %lldx%lld does not lie inside its %lldx%lld texture, refused.",
             static_cast<long long>(width), static_cast<long long>(height),
             static_cast<long long>(textureWidth), static_cast<long long>(textureHeight));
        return;
    }
    setNaturalSize(NIntSize{width, height});
    hasSurfaceHeight_ = surfaceHeight;
    lumaFraction_ = fraction;
    uint32_t values[8] = {uint32_t(width),         uint32_t(height),  uint32_t(textureWidth),
                          uint32_t(textureHeight), uint32_t(yOffset), uint32_t(uvOffset),
                          uint32_t(yPitch),        uint32_t(uvPitch)};
    std::copy(std::begin(values), std::end(values), layout_.values);

    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    NGLDirectX11Access access(stateManager.get());
    if (!access.ready()) return;
    MD3D11Device* device = access.device();

    NComPtr<MD3D11Texture2D> opened;
    if (desc.miscFlags & kND3D11ResourceMiscShared) {
        NComPtr<MDXGIResource> resource;
        NComResult result = texture->queryInterface(MDXGIResource::kIID, resource.putVoid());
        if (ncomFailed(result)) {
            nlog(kNGLVideoSpriteDX11Tag, this, kNLogLevelDebug,
                 "failed to query dxgi resource with error [0x%x].", static_cast<uint32_t>(result));
            return;
        }
        NDXGISharedHandle handle = nullptr;
        result = resource->getSharedHandle(&handle);
        resource.reset();
        if (ncomFailed(result)) {
            nlog(kNGLVideoSpriteDX11Tag, this, kNLogLevelDebug,
                 "failed to get shared handle with error [0x%x].", static_cast<uint32_t>(result));
            return;
        }
        result = device->openSharedResource(handle, MD3D11Texture2D::kIID, opened.putVoid());
        if (ncomFailed(result)) {
            nlog(kNGLVideoSpriteDX11Tag, this, kNLogLevelDebug,
                 "failed to open shared resource with error [0x%x].", static_cast<uint32_t>(result));
            return;
        }
    } else {
        opened = NComPtr<MD3D11Texture2D>::retain(texture);
    }

    releaseViews();
    ND3D11SamplerDesc samplerDesc;
    samplerDesc.filter = kND3D11FilterMinMagMipLinear;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = kND3D11AddressClamp;
    NComResult result = device->createSamplerState(&samplerDesc, sampler_.put());
    if (ncomFailed(result)) {
        nlog(kNGLVideoSpriteDX11Tag, this, kNLogLevelDebug, "failed to create sampler with error [0x%x].",
             static_cast<uint32_t>(result));
        return;
    }
    ND3D11ShaderResourceViewDesc viewDesc;
    viewDesc.format = kNDXGIFormatR8UNorm;
    viewDesc.viewDimension = kND3D11SRVDimensionTexture2D;
    viewDesc.mostDetailedMip = desc.mipLevels > 0 ? desc.mipLevels - 1 : 0;
    viewDesc.mipLevels = desc.mipLevels;
    result = device->createShaderResourceView(opened.get(), &viewDesc, lumaView_.put());
    if (ncomFailed(result)) {
        nlog(kNGLVideoSpriteDX11Tag, this, kNLogLevelDebug,
             "failed to create shader resource view (Y) with error [0x%x].", static_cast<uint32_t>(result));
        releaseViews();
        return;
    }
    if (nv12) {
        viewDesc.format = kNDXGIFormatR8G8UNorm;
        result = device->createShaderResourceView(opened.get(), &viewDesc, chromaView_.put());
        if (ncomFailed(result)) {
            nlog(kNGLVideoSpriteDX11Tag, this, kNLogLevelDebug,
                 "failed to create shader resource view (UV) with error [0x%x].",
                 static_cast<uint32_t>(result));
            releaseViews();
            return;
        }
    }
    frameTexture_ = std::move(opened);
    frameBuffer_ = NRef<NMediaSampleBufferD3D11>(buffer);
    textureWidth_ = textureWidth;
    textureHeight_ = textureHeight;
    createEffect(nv12 ? kNGLVideoEffectNV12Texture : kNGLVideoEffectLayout);
}

void NGLVideoSpriteDX11::draw(NGLRenderInfo* /*info*/) {
    NGLEffect* effect = appliedEffect();
    NGLModel* model = appliedModel();
    bool gpuFrame = hasFrameViews();
    if (!(planesReady() || gpuFrame) || !model || !effect) return;
    NGLProgram* program = effect->program();
    NGLVertexBuffer* buffer = model->vertexBuffer();
    if (!program || !buffer) return;
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    if (stateManager) (void)stateManager->setBlendMode(kNGLBlendPremultiplied);
    if (program->begin() != NResultOK) return;
    (void)effect->setMVPMatrix(quadMatrix());
    NGLDirectX11Access access(stateManager.get());
    auto bindFrameViews = [&](bool chroma) {
        if (!access.ready()) return;
        MD3D11SamplerState* samplers[] = {sampler_.get()};
        MD3D11ShaderResourceView* views[] = {lumaView_.get(), chromaView_.get()};
        access.deviceContext()->psSetSamplers(0, 1, samplers);
        access.deviceContext()->psSetShaderResources(0, chroma && chromaView_ ? 2 : 1, views);
    };
    if (effectType_ == kNGLVideoEffectLayout) {
        if (!gpuFrame) {
            (void)program->end();
            return;
        }
        bindFrameViews(false);
        for (int32_t i = 0; i < 8; ++i) writeVideoConstant(program, kNGLPixelStage, i * 4, layout_.values[i]);
    } else {
        float first = 0, second = 0;
        if (gpuFrame) {
            bindFrameViews(true);
            first = static_cast<float>(naturalSize().width);
            second = static_cast<float>(naturalSize().height);
        } else {
            first = static_cast<float>(chromaTexture()->width());
            second = static_cast<float>(chromaTexture()->height());
            if (effectType_ == kNGLVideoEffectPlanar) {
                writeVideoConstant(program, kNGLPixelStage, 0, uint32_t(chromaTexture()->width()));
                writeVideoConstant(program, kNGLPixelStage, 4, uint32_t(chromaTexture()->height()));
            }
            (void)effect->setTexture(lumaTexture(), 0);
            (void)effect->setTexture(chromaTexture(), 1);
        }
        if (frameLayout() == kNGLVideoFrameNV12) {
            (void)effect->setAlpha(first);
            (void)effect->setFloatUniform(second);
            if (gpuFrame) {
                (void)effect->setFloatUniform3(static_cast<float>(textureWidth_));
                (void)effect->setFloatUniform2(static_cast<float>(textureHeight_));
            }
        }
        if (hasSurfaceHeight_ && effectType_ == kNGLVideoEffectRows)
            writeVideoFloat(program, kNGLVertexStage, 80, lumaFraction_);
    }
    if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK) {
        (void)program->beginPass();
        (void)buffer->drawAll(kNGLVideoSpriteDX11Triangles);
        (void)program->endPass();
    }
    (void)program->end();
}
