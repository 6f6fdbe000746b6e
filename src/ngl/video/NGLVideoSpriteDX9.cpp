#include "ngl/video/NGLVideoSpriteDX9.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/NLog.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/d3d9/NGLDirectX9ShadersCreator.h"
#include "ngl/d3d9/NGLDirectX9Texture.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "platform/direct3d/ND3D11ShaderTable.h"

namespace {

constexpr char kVideoSpriteDX9Tag[] = "VideoSpriteDX9";
constexpr int32_t kVideoSpriteDX9Triangles = 4;

// Vertex: clip = c0 x + c1 y + c3 (the z row is not used); the chroma size (c4.x, c5.x) goes along.
constexpr char kDX9VideoVertexPlanar[] = R"(
in vec2 position;
in vec2 texCoord;
out vec2 vTexCoord;
out vec2 vSize;
void main() {
    gl_Position = c[0] * position.x + c[1] * position.y + c[3];
    vTexCoord = texCoord;
    vSize = vec2(c[4].x, c[5].x);
}
)";

constexpr char kDX9VideoVertexNV12[] = R"(
in vec2 position;
in vec2 texCoord;
out vec2 vTexCoord;
out vec2 vSize;
out vec2 vPixel;
void main() {
    gl_Position = c[0] * position.x + c[1] * position.y + c[3];
    vTexCoord = texCoord;
    vSize = vec2(c[4].x, c[5].x);
    vPixel = vec2(1.0 / c[4].x, 1.0 / c[5].x);
}
)";

constexpr char kDX9VideoConvert[] = R"(
vec4 convert(float y, float cb, float cr) {
    float l = 1.1643 * (y - 0.0625);
    float u = cb - 0.5;
    float v = cr - 0.5;
    return vec4(l + 1.5958 * v, l - 0.39173 * u - 0.8129 * v, l + 2.017 * u, 1.0);
}
)";

constexpr char kDX9VideoPixelPlanar[] = R"(
uniform sampler2D u_map_0;
uniform sampler2D u_map_1;
uniform sampler2D u_map_2;
in vec2 vTexCoord;
in vec2 vSize;
layout(location = 0) out vec4 target;
float chromaTexel(float x, float y, vec2 last) {
    return texture(u_map_2, vec2(x / max(last.x, 1.0), y / max(vSize.y - 1.0, 1.0))).a;
}
void main() {
    vec2 size = floor(vSize);
    vec2 at = vec2(vTexCoord.x * vSize.x - 0.5, vTexCoord.y * 0.5 * vSize.y - 0.5);
    vec2 base = floor(at);
    vec2 f = at - base;
    float x1 = min(base.x + 1.0, size.x - 1.0);
    float y1 = min(base.y + 1.0, floor((size.y - 1.0) / 2.0));
    vec2 last = vec2(vSize.x - 1.0, vSize.y - 1.0);
    float top = mix(chromaTexel(base.x, base.y, last), chromaTexel(x1, base.y, last), f.x);
    float bottom = mix(chromaTexel(base.x, y1, last), chromaTexel(x1, y1, last), f.x);
    float cb = mix(top, bottom, f.y);
    float y = texture(u_map_0, vTexCoord).a;
    // Never above the first Cr row's centre, so that no Cb row bleeds into the top rows' Cr.
    float cr = texture(u_map_1, vec2(vTexCoord.x, max(vTexCoord.y * 0.5 + 0.5, 0.5 + 0.5 / vSize.y))).a;
    target = convert(y, cb, cr);
}
)";

constexpr char kDX9VideoPixelNV12[] = R"(
uniform sampler2D u_map_0;
uniform sampler2D u_map_1;
in vec2 vTexCoord;
in vec2 vSize;
in vec2 vPixel;
layout(location = 0) out vec4 target;
void main() {
    float k = trunc(vTexCoord.x * vSize.x / 2.0);
    float y = texture(u_map_0, vTexCoord).a;
    float cb = texture(u_map_1, vec2((2.0 * k + 0.5) / vSize.x, vTexCoord.y)).a;
    float cr = texture(u_map_1, vec2((2.0 * k + 1.5) / vSize.x, vTexCoord.y)).a;
    target = convert(y, cb, cr);
}
)";

// ---- the twins for the processor device ----

void dx9VideoConvert(float y, float cb, float cr, float rgba[4]) {
    const float l = 1.1643f * (y - 0.0625f), u = cb - 0.5f, v = cr - 0.5f;
    rgba[0] = l + 1.5958f * v;
    rgba[1] = l - 0.39173f * u - 0.8129f * v;
    rgba[2] = l + 2.017f * u;
    rgba[3] = 1.0f;
}

void dx9VideoTwinVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out, bool pixel) {
    float m[24];
    in.constants->vec(0, 0, m, 24);
    const float x = in.inputs[0][0], y = in.inputs[0][1];
    for (int i = 0; i < 4; ++i) out->position[i] = m[i] * x + m[4 + i] * y + m[12 + i];
    out->varyings[0] = in.inputs[1][0];
    out->varyings[1] = in.inputs[1][1];
    out->varyings[2] = m[16];
    out->varyings[3] = m[20];
    if (pixel) {
        out->varyings[4] = 1.0f / m[16];
        out->varyings[5] = 1.0f / m[20];
    }
}

void dx9VideoTwinVertexPlanar(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    dx9VideoTwinVertex(in, out, false);
}

void dx9VideoTwinVertexNV12(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    dx9VideoTwinVertex(in, out, true);
}

float dx9Alpha(const ND3D11CpuTexture& texture, float u, float v) {
    float rgba[4];
    texture.sample(u, v, rgba);
    return rgba[3];
}

void dx9VideoTwinPixelPlanar(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const float u = in.varyings[0], v = in.varyings[1], w = in.varyings[2], h = in.varyings[3];
    const float sizeX = std::floor(w), sizeY = std::floor(h);
    const float atX = u * w - 0.5f, atY = v * 0.5f * h - 0.5f;
    const float baseX = std::floor(atX), baseY = std::floor(atY);
    const float fx = atX - baseX, fy = atY - baseY;
    const float x1 = std::min(baseX + 1.0f, sizeX - 1.0f);
    const float y1 = std::min(baseY + 1.0f, std::floor((sizeY - 1.0f) / 2.0f));
    const float lastX = std::max(w - 1.0f, 1.0f), lastY = std::max(h - 1.0f, 1.0f);
    auto texel = [&](float x, float y) { return dx9Alpha(in.textures[2], x / lastX, y / lastY); };
    const float top = texel(baseX, baseY) + (texel(x1, baseY) - texel(baseX, baseY)) * fx;
    const float bottom = texel(baseX, y1) + (texel(x1, y1) - texel(baseX, y1)) * fx;
    const float cb = top + (bottom - top) * fy;
    const float crRow = std::max(v * 0.5f + 0.5f, 0.5f + 0.5f / h);
    dx9VideoConvert(dx9Alpha(in.textures[0], u, v), cb, dx9Alpha(in.textures[1], u, crRow), rgba);
}

void dx9VideoTwinPixelNV12(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const float u = in.varyings[0], v = in.varyings[1], w = in.varyings[2];
    const float k = std::trunc(u * w / 2.0f);
    dx9VideoConvert(dx9Alpha(in.textures[0], u, v), dx9Alpha(in.textures[1], (2.0f * k + 0.5f) / w, v),
                    dx9Alpha(in.textures[1], (2.0f * k + 1.5f) / w, v), rgba);
}

constexpr char kDX9VideoVertexPlanarName[] = "ngl.dx9.video.planar.vertex";
constexpr char kDX9VideoVertexNV12Name[] = "ngl.dx9.video.nv12.vertex";
constexpr char kDX9VideoPixelPlanarName[] = "ngl.dx9.video.planar";
constexpr char kDX9VideoPixelNV12Name[] = "ngl.dx9.video.nv12";

bool dx9VideoRegisterPrograms() {
    auto vertex = [](const char* name, const char* body, ND3D11CpuVertexStage twin, uint32_t varyings) {
        ND3D11ShaderProgram program;
        program.name = name;
        program.stage = kND3D11ShaderStageVertex;
        program.glsl = std::string(kNGLDirectX9VertexRegisters) + body;
        program.inputs = {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "texCoord"}};
        program.constantBuffers = {{kNGLDirectX9VertexBlock, 0}};
        program.cpu.vertex = twin;
        program.cpu.varyings = varyings;
        return program;
    };
    auto pixel = [](const char* name, const char* body, uint32_t samplers, ND3D11CpuPixelStage twin) {
        ND3D11ShaderProgram program;
        program.name = name;
        program.stage = kND3D11ShaderStagePixel;
        program.glsl = std::string(kNGLDirectX9PixelRegisters) + kDX9VideoConvert + body;
        program.constantBuffers = {{kNGLDirectX9PixelBlock, 0}};
        for (uint32_t stage = 0; stage < samplers; ++stage)
            program.textures.push_back({"u_map_" + std::to_string(stage), stage, int32_t(stage)});
        program.cpu.pixel = twin;
        return program;
    };
    const ND3D11ShaderProgram programs[] = {
        vertex(kDX9VideoVertexPlanarName, kDX9VideoVertexPlanar, dx9VideoTwinVertexPlanar, 4),
        vertex(kDX9VideoVertexNV12Name, kDX9VideoVertexNV12, dx9VideoTwinVertexNV12, 6),
        pixel(kDX9VideoPixelPlanarName, kDX9VideoPixelPlanar, 3, dx9VideoTwinPixelPlanar),
        pixel(kDX9VideoPixelNV12Name, kDX9VideoPixelNV12, 2, dx9VideoTwinPixelNV12),
    };
    bool all = true;
    for (const ND3D11ShaderProgram& program : programs) all = nd3d11ShaderTableRegister(program) && all;
    return all;
}

NRef<NGLEffect> dx9VideoEffectOfType(int32_t type) {
    constexpr int32_t kVS = kNGLVertexStage;
    constexpr int32_t kPS = kNGLPixelStage;
    const int32_t kind = static_cast<int32_t>(kNGLVideoEffectKind);
    switch (type) {
        case kNGLVideoEffectPlanar:
            return NGLDirectX9ShadersCreator::effectWithPrograms(kind, kDX9VideoVertexPlanarName,
                                                                 kDX9VideoPixelPlanarName,
                                                                 {{"u_mvpMatrix", 0, kVS},
                                                                  {"u_alpha", 4, kVS},
                                                                  {"u_time", 5, kVS},
                                                                  {"VS_CB0_TOTAL_BYTES", 64, kVS},
                                                                  {"u_map_0", 0, kPS},
                                                                  {"u_map_1", 1, kPS},
                                                                  {"u_map_2", 2, kPS}});
        case kNGLVideoEffectNV12:
            return NGLDirectX9ShadersCreator::effectWithPrograms(kind, kDX9VideoVertexNV12Name,
                                                                 kDX9VideoPixelNV12Name,
                                                                 {{"u_mvpMatrix", 0, kVS},
                                                                  {"u_alpha", 4, kVS},
                                                                  {"u_time", 5, kVS},
                                                                  {"u_map_0", 0, kPS},
                                                                  {"u_map_1", 1, kPS}});
        default:
            return NGLEffect::effectWithCode(kNGLVideoEffectKind, nullptr);
    }
}

}  // namespace

void* NGLVideoSpriteDX9::cast(const char* token) {
    N_CAST_AS(NGLVideoSpriteDX9)
    return NGLVideoSpriteDX::cast(token);
}

bool NGLVideoSpriteDX9::registerShaderPrograms() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] { registered = dx9VideoRegisterPrograms(); });
    return registered;
}

bool NGLVideoSpriteDX9::supportsContext(NGLContext* context) {
    return context && context->backendType() == kNGLBackendDirect3D9;
}

void NGLVideoSpriteDX9::createEffect(int32_t type) {
    if (hasVideoEffect()) return;
    (void)registerShaderPrograms();  // fixed texts: they register
    effectType_ = type;
    NRef<NGLEffect> effect = dx9VideoEffectOfType(type);
    setEffectImmediate(effect.get());
}

void NGLVideoSpriteDX9::draw(NGLRenderInfo* info) {
    NGLEffect* effect = appliedEffect();
    NGLModel* model = appliedModel();
    if (!planesReady() || !model || !effect) return;
    auto* chroma = ncast<NGLDirectX9Texture>(chromaTexture());
    if (!chroma) {
        nlog(kVideoSpriteDX9Tag, this, kNLogLevelDebug, "Invalid UV texture context.");
        return;
    }
    if (effectType_ != kNGLVideoEffectPlanar) {
        NGLVideoSpriteDX::draw(info);
        return;
    }
    NGLProgram* program = effect->program();
    NGLVertexBuffer* buffer = model->vertexBuffer();
    if (!program || !buffer) return;
    if (NRef<NGLStateManager> stateManager = stateManagerOfManager())
        (void)stateManager->setBlendMode(kNGLBlendPremultiplied);
    if (program->begin() != NResultOK) return;
    (void)effect->setMVPMatrix(quadMatrix());
    (void)effect->setTexture(lumaTexture(), 0);
    (void)effect->setTexture(chroma, 1);
    (void)chroma->bindToStage(2, true);  // a failure is the texture's to log; the draw goes on
    (void)effect->setAlpha(static_cast<float>(chroma->width()));
    (void)effect->setFloatUniform(static_cast<float>(chroma->height()));
    if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK) {
        (void)program->beginPass();
        (void)buffer->drawAll(kVideoSpriteDX9Triangles);
        (void)program->endPass();
    }
    (void)chroma->bindToStage(2, false);
    (void)program->end();
}
