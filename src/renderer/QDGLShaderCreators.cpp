#include "renderer/QDGLShaderCreators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ngl/NGLContext.h"
#include "ngl/NGLProgram.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/scene/NGLEffect.h"
#include "platform/direct3d/ND3D11ShaderTable.h"

namespace {

// ---- the programs ----

// (x, y) the base point, (ox, oy) the offset in borders, (u, v) the coordinate, (du, dv) its shift.
constexpr char kQDGLOffsetVertex[] = R"(
layout(std140) uniform VSCB {
    vec4 u_mvpMatrix[4];
    vec4 u_pMatrix[4];
    vec4 u_color;
};
in vec4 position;
in vec4 texCoord;
out vec2 vTexCoord;
void main() {
    vec4 base = u_mvpMatrix[0] * position.x + u_mvpMatrix[1] * position.y + u_mvpMatrix[3];
    gl_Position = base + u_pMatrix[0] * (position.z * u_color.x) + u_pMatrix[1] * (position.w * u_color.y);
    vTexCoord = texCoord.xy + texCoord.zw * u_color.zw;
}
)";

constexpr char kQDGLOpaquePixel[] = R"(
layout(std140) uniform PSCB {
    float u_alpha;
};
uniform sampler2D u_map_0;
in vec2 vTexCoord;
layout(location = 0) out vec4 target;
void main() {
    target = vec4(texture(u_map_0, vTexCoord).rgb, u_alpha);
}
)";

constexpr char kQDGLRoundPixel[] = R"(
layout(std140) uniform PSCB {
    float u_alpha;
};
uniform sampler2D u_map_0;
in vec2 vTexCoord;
layout(location = 0) out vec4 target;
float smoothed(float t) {
    return t * t * (3.0 - 2.0 * t);
}
void main() {
    float d = distance(vTexCoord, vec2(0.5));
    float a = clamp((0.5 - d) * 33.3333, 0.0, 1.0);
    float b = clamp((d - 0.455) * 33.3333, 0.0, 1.0);
    float c = clamp((d - 0.485) * 66.6667, 0.0, 1.0);
    float disc = min(2.0 * smoothed(a), 1.0);
    float ring = clamp(2.0 * (smoothed(b) - smoothed(c)), 0.0, 1.0);
    vec4 texel = vec4(texture(u_map_0, vTexCoord).rgb, 1.0);
    target = (texel + ring * (vec4(0.498, 0.498, 0.498, 1.0) - texel)) * disc * u_alpha;
}
)";

// ---- the programs' twins for the processor device (ND3D11CpuStages.h): the same arithmetic ----

void qdglOffsetVertexTwin(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    float m[16], p[8], c[4];
    in.constants->vec(0, 0, m, 16);
    in.constants->vec(0, 64, p, 8);
    in.constants->vec(0, 128, c, 4);
    const float* position = in.inputs[0];
    const float* coordinate = in.inputs[1];
    for (int i = 0; i < 4; ++i)
        out->position[i] = m[i] * position[0] + m[4 + i] * position[1] + m[12 + i] +
                           p[i] * (position[2] * c[0]) + p[4 + i] * (position[3] * c[1]);
    out->varyings[0] = coordinate[0] + coordinate[2] * c[2];
    out->varyings[1] = coordinate[1] + coordinate[3] * c[3];
}

void qdglOpaquePixelTwin(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    rgba[3] = in.constants->f(0, 0);
}

float qdglTwinSmoothed(float t) {
    return t * t * (3.0f - 2.0f * t);
}

void qdglRoundPixelTwin(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const float dx = in.varyings[0] - 0.5f, dy = in.varyings[1] - 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float a = std::clamp((0.5f - d) * 33.3333f, 0.0f, 1.0f);
    const float b = std::clamp((d - 0.455f) * 33.3333f, 0.0f, 1.0f);
    const float c = std::clamp((d - 0.485f) * 66.6667f, 0.0f, 1.0f);
    const float disc = std::min(2.0f * qdglTwinSmoothed(a), 1.0f);
    const float ring = std::clamp(2.0f * (qdglTwinSmoothed(b) - qdglTwinSmoothed(c)), 0.0f, 1.0f);
    float texel[4];
    in.textures[0].sample(in.varyings[0], in.varyings[1], texel);
    texel[3] = 1.0f;
    const float alpha = in.constants->f(0, 0);
    for (int i = 0; i < 4; ++i) {
        const float grey = i < 3 ? 0.498f : 1.0f;
        rgba[i] = (texel[i] + ring * (grey - texel[i])) * disc * alpha;
    }
}

// Program names in the shader table.
constexpr char kQDGLOffsetName[] = "quendal.renderer.offset";
constexpr char kQDGLOpaqueName[] = "quendal.renderer.opaque";
constexpr char kQDGLRoundName[] = "quendal.renderer.round";

ND3D11ShaderProgram qdglVertexProgram(const char* name, const char* glsl, ND3D11CpuVertexStage twin) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStageVertex;
    program.glsl = glsl;
    program.inputs = {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "texCoord"}};
    program.constantBuffers = {{"VSCB", 0}};
    program.cpu.vertex = twin;
    program.cpu.varyings = 2;
    return program;
}

ND3D11ShaderProgram qdglPixelProgram(const char* name, const char* glsl, ND3D11CpuPixelStage twin,
                                     ND3D11CpuPixelForm form = ND3D11CpuPixelForm()) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStagePixel;
    program.glsl = glsl;
    program.constantBuffers = {{"PSCB", 0}};
    program.textures = {{"u_map_0", 0, 0}};
    program.cpu.pixel = twin;
    program.cpu.form = form;
    return program;
}

// The textured-quad vertex stage and the premultiplied pixel stage are the back end's own.
bool qdglRegisterPrograms() {
    if (!NGLDirectX11ShadersCreator::registerShaderPrograms()) return false;
    // The frame buffer's pixels with the alpha of the constant: the rows the rasteriser copies.
    ND3D11CpuPixelForm opaque;
    opaque.kind = ND3D11CpuPixelForm::kTexel;
    opaque.combine = ND3D11CpuPixelForm::kOpaque;
    opaque.alphaOffset = 0;
    const ND3D11ShaderProgram programs[] = {
        qdglVertexProgram(kQDGLOffsetName, kQDGLOffsetVertex, qdglOffsetVertexTwin),
        qdglPixelProgram(kQDGLOpaqueName, kQDGLOpaquePixel, qdglOpaquePixelTwin, opaque),
        qdglPixelProgram(kQDGLRoundName, kQDGLRoundPixel, qdglRoundPixelTwin),
    };
    bool all = true;
    for (const ND3D11ShaderProgram& program : programs) all = nd3d11ShaderTableRegister(program) && all;
    return all;
}

// ---- the effects ----

constexpr int32_t kQDGLVS = kNGLVertexStage;
constexpr int32_t kQDGLPS = kNGLPixelStage;

// Each effect's programs and uniform table as Direct3D 11 takes it: byte offsets in the stage's one
// constant buffer, with the buffers' sizes.
struct QDGLEffectSpec {
    int32_t type;
    const char* vertex;
    const char* pixel;
    std::vector<NGLDirectX11Uniform> uniforms;
};

const std::vector<QDGLEffectSpec>& qdglEffectSpecs() {
    static const std::vector<QDGLEffectSpec> specs = {
        {kQDGLEffectFrameBuffer,
         kNGLDirectX11TexturedVertexProgram,
         kQDGLOpaqueName,
         {{"u_mvpMatrix", 0, kQDGLVS},
          {"VS_CB0_TOTAL_BYTES", 64, kQDGLVS},
          {"u_alpha", 0, kQDGLPS},
          {"PS_CB0_TOTAL_BYTES", 4, kQDGLPS},
          {"u_map_0", 0, kQDGLPS}}},
        {kQDGLEffectOffsetFrame,
         kQDGLOffsetName,
         kNGLDirectX11PremultipliedPixelProgram,
         {{"u_mvpMatrix", 0, kQDGLVS},
          {"u_pMatrix", 64, kQDGLVS},
          {"u_color", 128, kQDGLVS},
          {"VS_CB0_TOTAL_BYTES", 144, kQDGLVS},
          {"u_alpha", 0, kQDGLPS},
          {"PS_CB0_TOTAL_BYTES", 4, kQDGLPS},
          {"u_map_0", 0, kQDGLPS}}},
        {kQDGLEffectRoundImage,
         kNGLDirectX11TexturedVertexProgram,
         kQDGLRoundName,
         {{"u_mvpMatrix", 0, kQDGLVS},
          {"VS_CB0_TOTAL_BYTES", 64, kQDGLVS},
          {"u_alpha", 0, kQDGLPS},
          {"PS_CB0_TOTAL_BYTES", 4, kQDGLPS},
          {"u_map_0", 0, kQDGLPS}}},
    };
    return specs;
}

// Registers the effects; with `registers` the table names Direct3D 9's constant registers instead:
// register n is byte 16n of the same programs, and registers have no buffer sizes.
void qdglRegisterEffects(NGLShaderRepo* repository, bool registers) {
    (void)QDGLDirectX11ShaderCreator::registerShaderPrograms();  // fixed texts: they register
    for (const QDGLEffectSpec& spec : qdglEffectSpecs()) {
        std::vector<NGLDirectX11Uniform> uniforms;
        for (const NGLDirectX11Uniform& uniform : spec.uniforms) {
            const bool size = std::strstr(uniform.name, "_TOTAL_BYTES") != nullptr;
            const bool sampler = std::strcmp(uniform.name, "u_map_0") == 0;
            if (registers && size) continue;
            uniforms.push_back(
                {uniform.name, registers && !sampler ? uniform.value / 16 : uniform.value, uniform.stage});
        }
        NRef<NGLEffect> effect =
            NGLDirectX11ShadersCreator::effectWithPrograms(spec.type, spec.vertex, spec.pixel, uniforms);
        repository->registerEffect(effect.get());
    }
}

}  // namespace

// ---- Direct3D 11 ----

void* QDGLDirectX11ShaderCreator::cast(const char* token) {
    N_CAST_AS(QDGLDirectX11ShaderCreator)
    return NGLShaderCreator::cast(token);
}

bool QDGLDirectX11ShaderCreator::registerShaderPrograms() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] { registered = qdglRegisterPrograms(); });
    return registered;
}

int32_t QDGLDirectX11ShaderCreator::backend() {
    return kNGLBackendDirect3D11;
}

void QDGLDirectX11ShaderCreator::registerEffects(NGLShaderRepo* repository) {
    if (repository) qdglRegisterEffects(repository, false);
}

// ---- Direct3D 9 ----

void* QDGLDirectX9ShaderCreator::cast(const char* token) {
    N_CAST_AS(QDGLDirectX9ShaderCreator)
    return NGLShaderCreator::cast(token);
}

int32_t QDGLDirectX9ShaderCreator::backend() {
    return kNGLBackendDirect3D9;
}

void QDGLDirectX9ShaderCreator::registerEffects(NGLShaderRepo* repository) {
    if (repository) qdglRegisterEffects(repository, true);
}
