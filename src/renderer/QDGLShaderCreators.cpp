#include "renderer/QDGLShaderCreators.h"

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

// x × row 0 + y × row 1 + z × row 2 + row 3: the rows of a matrix applied to a row vector.
constexpr char kQDGLMatrixVertex[] = R"(
layout(std140) uniform VSCB {
    vec4 u_mvpMatrix[4];
};
in vec3 position;
in vec2 texCoord;
out vec2 vTexCoord;
void main() {
    gl_Position = u_mvpMatrix[0] * position.x + u_mvpMatrix[1] * position.y + u_mvpMatrix[2] * position.z +
                  u_mvpMatrix[3];
    vTexCoord = texCoord;
}
)";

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

constexpr char kQDGLPremultipliedPixel[] = R"(
layout(std140) uniform PSCB {
    float u_alpha;
};
uniform sampler2D u_map_0;
in vec2 vTexCoord;
layout(location = 0) out vec4 target;
void main() {
    target = texture(u_map_0, vTexCoord) * u_alpha;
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

// Program names in the shader table.
constexpr char kQDGLMatrixName[] = "quendal.renderer.matrix";
constexpr char kQDGLOffsetName[] = "quendal.renderer.offset";
constexpr char kQDGLOpaqueName[] = "quendal.renderer.opaque";
constexpr char kQDGLPremultipliedName[] = "quendal.renderer.premultiplied";
constexpr char kQDGLRoundName[] = "quendal.renderer.round";

ND3D11ShaderProgram qdglVertexProgram(const char* name, const char* glsl) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStageVertex;
    program.glsl = glsl;
    program.inputs = {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "texCoord"}};
    program.constantBuffers = {{"VSCB", 0}};
    return program;
}

ND3D11ShaderProgram qdglPixelProgram(const char* name, const char* glsl) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStagePixel;
    program.glsl = glsl;
    program.constantBuffers = {{"PSCB", 0}};
    program.textures = {{"u_map_0", 0, 0}};
    return program;
}

bool qdglRegisterPrograms() {
    const ND3D11ShaderProgram programs[] = {
        qdglVertexProgram(kQDGLMatrixName, kQDGLMatrixVertex),
        qdglVertexProgram(kQDGLOffsetName, kQDGLOffsetVertex),
        qdglPixelProgram(kQDGLOpaqueName, kQDGLOpaquePixel),
        qdglPixelProgram(kQDGLPremultipliedName, kQDGLPremultipliedPixel),
        qdglPixelProgram(kQDGLRoundName, kQDGLRoundPixel),
    };
    bool all = true;
    for (const ND3D11ShaderProgram& program : programs) all = nd3d11ShaderTableRegister(program) && all;
    return all;
}

// ---- the effects ----

constexpr int32_t kQDGLVS = kNGLVertexStage;
constexpr int32_t kQDGLPS = kNGLPixelStage;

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
    if (!repository) return;
    (void)registerShaderPrograms();  // fixed texts: they register
    NRef<NGLEffect> effects[] = {
        NGLDirectX11ShadersCreator::effectWithPrograms(kQDGLEffectFrameBuffer, kQDGLMatrixName,
                                                       kQDGLOpaqueName,
                                                       {{"u_mvpMatrix", 0, kQDGLVS},
                                                        {"VS_CB0_TOTAL_BYTES", 64, kQDGLVS},
                                                        {"u_alpha", 0, kQDGLPS},
                                                        {"PS_CB0_TOTAL_BYTES", 4, kQDGLPS},
                                                        {"u_map_0", 0, kQDGLPS}}),
        NGLDirectX11ShadersCreator::effectWithPrograms(kQDGLEffectOffsetFrame, kQDGLOffsetName,
                                                       kQDGLPremultipliedName,
                                                       {{"u_mvpMatrix", 0, kQDGLVS},
                                                        {"u_pMatrix", 64, kQDGLVS},
                                                        {"u_color", 128, kQDGLVS},
                                                        {"VS_CB0_TOTAL_BYTES", 144, kQDGLVS},
                                                        {"u_alpha", 0, kQDGLPS},
                                                        {"PS_CB0_TOTAL_BYTES", 4, kQDGLPS},
                                                        {"u_map_0", 0, kQDGLPS}}),
        NGLDirectX11ShadersCreator::effectWithPrograms(kQDGLEffectRoundImage, kQDGLMatrixName, kQDGLRoundName,
                                                       {{"u_mvpMatrix", 0, kQDGLVS},
                                                        {"VS_CB0_TOTAL_BYTES", 64, kQDGLVS},
                                                        {"u_alpha", 0, kQDGLPS},
                                                        {"PS_CB0_TOTAL_BYTES", 4, kQDGLPS},
                                                        {"u_map_0", 0, kQDGLPS}}),
    };
    for (const NRef<NGLEffect>& effect : effects) repository->registerEffect(effect.get());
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
    if (!repository) return;
    (void)QDGLDirectX11ShaderCreator::registerShaderPrograms();
    // Constant registers and the sampler: the same programs read register n at byte 16n.
    NRef<NGLEffect> effects[] = {
        NGLDirectX11ShadersCreator::effectWithPrograms(
            kQDGLEffectFrameBuffer, kQDGLMatrixName, kQDGLOpaqueName,
            {{"u_mvpMatrix", 0, kQDGLVS}, {"u_alpha", 0, kQDGLPS}, {"u_map_0", 0, kQDGLPS}}),
        NGLDirectX11ShadersCreator::effectWithPrograms(kQDGLEffectOffsetFrame, kQDGLOffsetName,
                                                       kQDGLPremultipliedName,
                                                       {{"u_mvpMatrix", 0, kQDGLVS},
                                                        {"u_pMatrix", 4, kQDGLVS},
                                                        {"u_color", 8, kQDGLVS},
                                                        {"u_alpha", 0, kQDGLPS},
                                                        {"u_map_0", 0, kQDGLPS}}),
        NGLDirectX11ShadersCreator::effectWithPrograms(
            kQDGLEffectRoundImage, kQDGLMatrixName, kQDGLRoundName,
            {{"u_mvpMatrix", 0, kQDGLVS}, {"u_alpha", 0, kQDGLPS}, {"u_map_0", 0, kQDGLPS}}),
    };
    for (const NRef<NGLEffect>& effect : effects) repository->registerEffect(effect.get());
}
