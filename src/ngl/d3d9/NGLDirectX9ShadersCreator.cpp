#include "ngl/d3d9/NGLDirectX9ShadersCreator.h"

#include <string>
#include <utility>

#include "ngl/NGLContext.h"
#include "ngl/NGLProgram.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "platform/direct3d/ND3D11ShaderTable.h"

const char kNGLDirectX9VertexRegisters[] = R"(
layout(std140) uniform D3D9VertexFloats {
    vec4 c[256];
};
)";

const char kNGLDirectX9PixelRegisters[] = R"(
layout(std140) uniform D3D9PixelFloats {
    vec4 pc[224];
};
)";

namespace {

constexpr char kDX9TexturedVertex[] = R"(
in vec3 position;
in vec2 texCoord;
out vec2 vTexCoord;
void main() {
    gl_Position = c[0] * position.x + c[1] * position.y + c[2] * position.z + c[3];
    vTexCoord = texCoord;
}
)";

constexpr char kDX9PositionVertex[] = R"(
in vec3 position;
void main() {
    gl_Position = c[0] * position.x + c[1] * position.y + c[2] * position.z + c[3];
}
)";

constexpr char kDX9StraightPixel[] = R"(
uniform sampler2D u_map_0;
in vec2 vTexCoord;
layout(location = 0) out vec4 target;
void main() {
    vec4 t = texture(u_map_0, vTexCoord);
    target = vec4(t.rgb, t.a * pc[0].x);
}
)";

constexpr char kDX9PremultipliedPixel[] = R"(
uniform sampler2D u_map_0;
in vec2 vTexCoord;
layout(location = 0) out vec4 target;
void main() {
    target = texture(u_map_0, vTexCoord) * pc[0].x;
}
)";

constexpr char kDX9SolidPixel[] = R"(
layout(location = 0) out vec4 target;
void main() {
    target = pc[0];
}
)";

// ---- the twins for the processor device: the same arithmetic ----

void dx9TwinTransformed(const ND3D11CpuConstants& constants, float x, float y, float z, float out[4]) {
    float m[16];
    constants.vec(0, 0, m, 16);
    for (int i = 0; i < 4; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

void dx9TwinTexturedVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    dx9TwinTransformed(*in.constants, in.inputs[0][0], in.inputs[0][1], in.inputs[0][2], out->position);
    out->varyings[0] = in.inputs[1][0];
    out->varyings[1] = in.inputs[1][1];
}

void dx9TwinPositionVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    dx9TwinTransformed(*in.constants, in.inputs[0][0], in.inputs[0][1], in.inputs[0][2], out->position);
}

void dx9TwinStraightPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    rgba[3] *= in.constants->f(0, 0);
}

void dx9TwinPremultipliedPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    const float alpha = in.constants->f(0, 0);
    for (int i = 0; i < 4; ++i) rgba[i] *= alpha;
}

void dx9TwinSolidPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.constants->vec(0, 0, rgba, 4);
}

ND3D11CpuPixelForm dx9TexelForm(ND3D11CpuPixelForm::Combine combine) {
    ND3D11CpuPixelForm form;
    form.kind = ND3D11CpuPixelForm::kTexel;
    form.combine = combine;
    form.uv = 0;
    form.alphaOffset = 0;
    return form;
}

constexpr char kDX9TexturedName[] = "ngl.dx9.textured";
constexpr char kDX9PositionName[] = "ngl.dx9.position";
constexpr char kDX9StraightName[] = "ngl.dx9.straight";
constexpr char kDX9PremultipliedName[] = "ngl.dx9.premultiplied";
constexpr char kDX9SolidName[] = "ngl.dx9.solid";

ND3D11ShaderProgram dx9VertexProgram(const char* name, const char* body,
                                     std::vector<ND3D11ShaderInput> inputs, ND3D11CpuVertexStage twin,
                                     uint32_t varyings) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStageVertex;
    program.glsl = std::string(kNGLDirectX9VertexRegisters) + body;
    program.inputs = std::move(inputs);
    program.constantBuffers = {{kNGLDirectX9VertexBlock, 0}};
    program.cpu.vertex = twin;
    program.cpu.varyings = varyings;
    return program;
}

ND3D11ShaderProgram dx9PixelProgram(const char* name, const char* body, bool texture,
                                    ND3D11CpuPixelStage twin, ND3D11CpuPixelForm form) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStagePixel;
    program.glsl = std::string(kNGLDirectX9PixelRegisters) + body;
    program.constantBuffers = {{kNGLDirectX9PixelBlock, 0}};
    if (texture) program.textures = {{"u_map_0", 0, 0}};
    program.cpu.pixel = twin;
    program.cpu.form = form;
    return program;
}

bool dx9RegisterPrograms() {
    ND3D11CpuPixelForm solid;
    solid.kind = ND3D11CpuPixelForm::kConstantColour;
    solid.colourOffset = 0;
    const ND3D11ShaderProgram programs[] = {
        dx9VertexProgram(kDX9TexturedName, kDX9TexturedVertex,
                         {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "texCoord"}}, dx9TwinTexturedVertex,
                         2),
        dx9VertexProgram(kDX9PositionName, kDX9PositionVertex, {{"POSITION", 0, "position"}},
                         dx9TwinPositionVertex, 0),
        dx9PixelProgram(kDX9StraightName, kDX9StraightPixel, true, dx9TwinStraightPixel,
                        dx9TexelForm(ND3D11CpuPixelForm::kStraight)),
        dx9PixelProgram(kDX9PremultipliedName, kDX9PremultipliedPixel, true, dx9TwinPremultipliedPixel,
                        dx9TexelForm(ND3D11CpuPixelForm::kPremultiplied)),
        dx9PixelProgram(kDX9SolidName, kDX9SolidPixel, false, dx9TwinSolidPixel, solid),
    };
    bool all = true;
    for (const ND3D11ShaderProgram& program : programs) all = nd3d11ShaderTableRegister(program) && all;
    return all;
}

constexpr int32_t kDX9VS = kNGLVertexStage;
constexpr int32_t kDX9PS = kNGLPixelStage;

}  // namespace

void* NGLDirectX9ShadersCreator::cast(const char* token) {
    N_CAST_AS(NGLDirectX9ShadersCreator)
    return NGLShaderCreator::cast(token);
}

bool NGLDirectX9ShadersCreator::registerShaderPrograms() {
    return registerOnce<dx9RegisterPrograms>();
}

NRef<NGLEffect> NGLDirectX9ShadersCreator::effectWithPrograms(
    int32_t type, const char* vertexProgram, const char* pixelProgram,
    const std::vector<NGLDirectX9Uniform>& uniforms) {
    NRef<NGLEffectTypedByteCode> code = NGLEffectTypedByteCode::effectCodeWithShaders(
        nd3d11ShaderByteCode(kND3D11ShaderStageVertex, vertexProgram),
        nd3d11ShaderByteCode(kND3D11ShaderStagePixel, pixelProgram), uniforms);
    return NGLEffect::effectWithCode(static_cast<uint32_t>(type), code.get());
}

int32_t NGLDirectX9ShadersCreator::backend() {
    return kNGLBackendDirect3D9;
}

void NGLDirectX9ShadersCreator::registerEffects(NGLShaderRepo* repository) {
    if (!repository) return;
    (void)registerShaderPrograms();  // the texts are fixed: they register
    const std::vector<NGLDirectX9Uniform> texture = {
        {"u_mvpMatrix", 0, kDX9VS}, {"u_alpha", 0, kDX9PS}, {"u_map_0", 0, kDX9PS}};
    NRef<NGLEffect> effects[] = {
        effectWithPrograms(2, kDX9TexturedName, kDX9StraightName, texture),
        effectWithPrograms(3, kDX9TexturedName, kDX9PremultipliedName, texture),
        effectWithPrograms(4, kDX9PositionName, kDX9SolidName,
                           {{"u_mvpMatrix", 0, kDX9VS}, {"u_color", 0, kDX9PS}}),
    };
    for (const NRef<NGLEffect>& effect : effects) repository->registerEffect(effect.get());
}
