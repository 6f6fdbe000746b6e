#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ngl/NGLContext.h"
#include "ngl/NGLProgram.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLSpriteBatch.h"
#include "platform/direct3d/ND3D11ShaderTable.h"

namespace {

// ---- the programs ----

// The vertex stage's constants shared by every effect: u_mvpMatrix at 0 (its columns), and for the
// wide lines u_pixelSize at 64, u_polygonOffset at 80, u_width at 96 (std140 puts them there).
constexpr char kMatrixBlock[] = R"(
layout(std140) uniform VSCB {
    vec4 u_mvpMatrix[4];
};
vec4 transformed(vec3 p) {
    return u_mvpMatrix[0] * p.x + u_mvpMatrix[1] * p.y + u_mvpMatrix[2] * p.z + u_mvpMatrix[3];
}
)";

constexpr char kLineBlock[] = R"(
layout(std140) uniform VSCB {
    vec4 u_mvpMatrix[4];
    vec2 u_pixelSize;
    vec4 u_polygonOffset;
    vec4 u_width;
};
vec4 transformed(vec3 p) {
    return u_mvpMatrix[0] * p.x + u_mvpMatrix[1] * p.y + u_mvpMatrix[2] * p.z + u_mvpMatrix[3];
}
// The closest whole pixel of a clip position (halves go up), from the bottom left.
vec2 toPixel(vec4 v) {
    return floor((v.xy / v.w + 1.0) * u_pixelSize * 0.5 + 0.5);
}
// The half-width and the alpha factor of a side: x, y for s > 0, else z, w.
vec2 sideOf(float s) {
    return s > 0.0 ? u_width.xy : u_width.zw;
}
// Back to clip space at P's depth, moved by the polygon offset.
vec4 placed(vec2 moved, vec4 clipP) {
    return vec4((moved / u_pixelSize * 2.0 - 1.0) * clipP.w, clipP.z, clipP.w) + u_polygonOffset;
}
)";

constexpr char kTexturedVertex[] = R"(
in vec3 position;
in vec2 texCoord;
out vec2 vTexCoord;
void main() {
    gl_Position = transformed(position);
    vTexCoord = texCoord;
}
)";

constexpr char kPositionVertex[] = R"(
in vec3 position;
void main() {
    gl_Position = transformed(position);
}
)";

constexpr char kColoredVertex[] = R"(
in vec3 position;
in vec4 color;
out vec4 vColor;
void main() {
    gl_Position = transformed(position);
    vColor = color;
}
)";

// Type 6: P (xyz, w = s), its colour, the other end Q (xyz, w = t).
constexpr char kLineVertex[] = R"(
in vec4 point;
in vec4 color;
in vec4 other;
out vec4 vColor;
void main() {
    float s = point.w;
    float t = other.w;
    vec4 clipP = transformed(point.xyz);
    vec2 p = toPixel(clipP);
    vec2 q = toPixel(transformed(other.xyz));
    vec2 d = (q - p) * s * t;
    float extent = length(d);
    vec2 n = extent > 0.0 ? vec2(-d.y, d.x) / extent : vec2(0.0);
    vec2 side = sideOf(s);
    gl_Position = placed(p + n * side.x * s, clipP);
    vColor = vec4(color.rgb, color.a * side.y);
}
)";

// Type 7: the previous point A, P (xyz, w = s), its colour, the next point B.
constexpr char kPolylineVertex[] = R"(
in vec3 previous;
in vec4 point;
in vec4 color;
in vec3 next;
out vec4 vColor;
void main() {
    float s = point.w;
    vec4 clipP = transformed(point.xyz);
    vec2 a = toPixel(transformed(previous));
    vec2 p = toPixel(clipP);
    vec2 b = toPixel(transformed(next));
    vec2 e = b - p;
    float lengthB = length(e);
    vec2 nextNormal = vec2(-e.y, e.x) / (lengthB > 0.0 ? lengthB : 1.0);
    vec2 f = p - a;
    float lengthA = length(f);
    vec2 previousNormal = vec2(-f.y, f.x) / (lengthA > 0.0 ? lengthA : 1.0);
    // Turning back by more than 120 degrees: the join takes the next normal reversed.
    vec2 joinNormal = dot(previousNormal, nextNormal) < -0.5 ? -nextNormal : nextNormal;
    vec2 reference = lengthA > 0.0 ? previousNormal : nextNormal;
    vec2 sum = previousNormal + joinNormal;
    vec2 m = length(sum) > 0.0 ? normalize(sum) : reference;
    float along = dot(m, reference);
    vec2 side = sideOf(s);
    // Mitred: the ribbon keeps its width across the bend.
    vec2 moved = p + (along != 0.0 ? m * (side.x * s) / along : vec2(0.0));
    gl_Position = placed(moved, clipP);
    vColor = vec4(color.rgb, color.a * side.y);
}
)";

// The sprite batch: positions come in clip space (each sprite's matrix applied on the processor), the
// sprite's alpha and its texture's unit with every vertex; flat, so that they reach the pixel stage
// unchanged.
constexpr char kBatchVertex[] = R"(
in vec4 position;
in vec2 texCoord;
in vec2 alphaUnit;
out vec2 vTexCoord;
flat out float vAlpha;
flat out int vUnit;
void main() {
    gl_Position = position;
    vTexCoord = texCoord;
    vAlpha = alphaUnit.x;
    vUnit = int(alphaUnit.y);
}
)";

constexpr char kStraightPixel[] = R"(
layout(std140) uniform PSCB {
    float u_alpha;
};
uniform sampler2D u_map_0;
in vec2 vTexCoord;
layout(location = 0) out vec4 target;
void main() {
    vec4 t = texture(u_map_0, vTexCoord);
    target = vec4(t.rgb, t.a * u_alpha);
}
)";

constexpr char kPremultipliedPixel[] = R"(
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

constexpr char kBatchPixel[] = R"(
uniform sampler2D u_map_0;
in vec2 vTexCoord;
flat in float vAlpha;
layout(location = 0) out vec4 target;
void main() {
    target = texture(u_map_0, vTexCoord) * vAlpha;
}
)";

// The unit is the same over a whole quad, so each 2 x 2 block of pixels samples one texture.
constexpr char kBatchTexturesPixel[] = R"(
uniform sampler2D u_map_0;
uniform sampler2D u_map_1;
uniform sampler2D u_map_2;
uniform sampler2D u_map_3;
uniform sampler2D u_map_4;
uniform sampler2D u_map_5;
uniform sampler2D u_map_6;
uniform sampler2D u_map_7;
in vec2 vTexCoord;
flat in float vAlpha;
flat in int vUnit;
layout(location = 0) out vec4 target;
vec4 sampled() {
    switch (vUnit) {
    case 0: return texture(u_map_0, vTexCoord);
    case 1: return texture(u_map_1, vTexCoord);
    case 2: return texture(u_map_2, vTexCoord);
    case 3: return texture(u_map_3, vTexCoord);
    case 4: return texture(u_map_4, vTexCoord);
    case 5: return texture(u_map_5, vTexCoord);
    case 6: return texture(u_map_6, vTexCoord);
    default: return texture(u_map_7, vTexCoord);
    }
}
void main() {
    target = sampled() * vAlpha;
}
)";

constexpr char kSolidPixel[] = R"(
layout(std140) uniform PSCB {
    vec4 u_color;
};
layout(location = 0) out vec4 target;
void main() {
    target = u_color;
}
)";

constexpr char kColorPixel[] = R"(
in vec4 vColor;
layout(location = 0) out vec4 target;
void main() {
    target = vColor;
}
)";

// ---- the programs' twins for the processor device (ND3D11CpuStages.h): the same arithmetic ----

// transformed(p) with the matrix's columns at offset 0 of the vertex stage's buffer 0.
void nglTwinTransformed(const ND3D11CpuConstants& constants, float x, float y, float z, float out[4]) {
    float m[16];
    constants.vec(0, 0, m, 16);
    for (int i = 0; i < 4; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

void nglTwinTexturedVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    nglTwinTransformed(*in.constants, in.inputs[0][0], in.inputs[0][1], in.inputs[0][2], out->position);
    out->varyings[0] = in.inputs[1][0];
    out->varyings[1] = in.inputs[1][1];
}

void nglTwinPositionVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    nglTwinTransformed(*in.constants, in.inputs[0][0], in.inputs[0][1], in.inputs[0][2], out->position);
}

void nglTwinColoredVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    nglTwinTransformed(*in.constants, in.inputs[0][0], in.inputs[0][1], in.inputs[0][2], out->position);
    for (int i = 0; i < 4; ++i) out->varyings[i] = in.inputs[1][i];
}

// The wide lines' helpers: u_pixelSize at 64, u_polygonOffset at 80, u_width at 96.
struct NGLTwinLineConstants {
    float pixelSize[2];
    float polygonOffset[4];
    float width[4];
    explicit NGLTwinLineConstants(const ND3D11CpuConstants& c) {
        c.vec(0, 64, pixelSize, 2);
        c.vec(0, 80, polygonOffset, 4);
        c.vec(0, 96, width, 4);
    }
    void toPixel(const float v[4], float out[2]) const {
        for (int i = 0; i < 2; ++i) out[i] = std::floor((v[i] / v[3] + 1.0f) * pixelSize[i] * 0.5f + 0.5f);
    }
    void sideOf(float s, float out[2]) const {
        out[0] = s > 0.0f ? width[0] : width[2];
        out[1] = s > 0.0f ? width[1] : width[3];
    }
    void placed(const float moved[2], const float clip[4], float out[4]) const {
        out[0] = (moved[0] / pixelSize[0] * 2.0f - 1.0f) * clip[3] + polygonOffset[0];
        out[1] = (moved[1] / pixelSize[1] * 2.0f - 1.0f) * clip[3] + polygonOffset[1];
        out[2] = clip[2] + polygonOffset[2];
        out[3] = clip[3] + polygonOffset[3];
    }
};

void nglTwinLineVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    const NGLTwinLineConstants c(*in.constants);
    const float* point = in.inputs[0];
    const float* color = in.inputs[1];
    const float* other = in.inputs[2];
    const float s = point[3], t = other[3];
    float clipP[4], clipQ[4], p[2], q[2];
    nglTwinTransformed(*in.constants, point[0], point[1], point[2], clipP);
    nglTwinTransformed(*in.constants, other[0], other[1], other[2], clipQ);
    c.toPixel(clipP, p);
    c.toPixel(clipQ, q);
    const float d[2] = {(q[0] - p[0]) * s * t, (q[1] - p[1]) * s * t};
    const float extent = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    float n[2] = {0.0f, 0.0f};
    if (extent > 0.0f) n[0] = -d[1] / extent, n[1] = d[0] / extent;
    float side[2];
    c.sideOf(s, side);
    const float moved[2] = {p[0] + n[0] * side[0] * s, p[1] + n[1] * side[0] * s};
    c.placed(moved, clipP, out->position);
    out->varyings[0] = color[0];
    out->varyings[1] = color[1];
    out->varyings[2] = color[2];
    out->varyings[3] = color[3] * side[1];
}

void nglTwinPolylineVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    const NGLTwinLineConstants c(*in.constants);
    const float* previous = in.inputs[0];
    const float* point = in.inputs[1];
    const float* color = in.inputs[2];
    const float* next = in.inputs[3];
    const float s = point[3];
    float clipP[4], clipA[4], clipB[4], a[2], p[2], b[2];
    nglTwinTransformed(*in.constants, point[0], point[1], point[2], clipP);
    nglTwinTransformed(*in.constants, previous[0], previous[1], previous[2], clipA);
    nglTwinTransformed(*in.constants, next[0], next[1], next[2], clipB);
    c.toPixel(clipA, a);
    c.toPixel(clipP, p);
    c.toPixel(clipB, b);
    const float e[2] = {b[0] - p[0], b[1] - p[1]};
    const float lengthB = std::sqrt(e[0] * e[0] + e[1] * e[1]);
    const float divisorB = lengthB > 0.0f ? lengthB : 1.0f;
    const float nextNormal[2] = {-e[1] / divisorB, e[0] / divisorB};
    const float f[2] = {p[0] - a[0], p[1] - a[1]};
    const float lengthA = std::sqrt(f[0] * f[0] + f[1] * f[1]);
    const float divisorA = lengthA > 0.0f ? lengthA : 1.0f;
    const float previousNormal[2] = {-f[1] / divisorA, f[0] / divisorA};
    // Turning back by more than 120 degrees: the join takes the next normal reversed.
    const bool back = previousNormal[0] * nextNormal[0] + previousNormal[1] * nextNormal[1] < -0.5f;
    const float joinNormal[2] = {back ? -nextNormal[0] : nextNormal[0],
                                 back ? -nextNormal[1] : nextNormal[1]};
    const float* reference = lengthA > 0.0f ? previousNormal : nextNormal;
    const float sum[2] = {previousNormal[0] + joinNormal[0], previousNormal[1] + joinNormal[1]};
    const float sumLength = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1]);
    float m[2] = {reference[0], reference[1]};
    if (sumLength > 0.0f) m[0] = sum[0] / sumLength, m[1] = sum[1] / sumLength;
    const float along = m[0] * reference[0] + m[1] * reference[1];
    float side[2];
    c.sideOf(s, side);
    float moved[2] = {p[0], p[1]};
    if (along != 0.0f) {
        moved[0] += m[0] * (side[0] * s) / along;
        moved[1] += m[1] * (side[0] * s) / along;
    }
    c.placed(moved, clipP, out->position);
    out->varyings[0] = color[0];
    out->varyings[1] = color[1];
    out->varyings[2] = color[2];
    out->varyings[3] = color[3] * side[1];
}

void nglTwinBatchVertex(const ND3D11CpuVertexIn& in, ND3D11CpuVertexOut* out) {
    for (int i = 0; i < 4; ++i) out->position[i] = in.inputs[0][i];
    out->varyings[0] = in.inputs[1][0];
    out->varyings[1] = in.inputs[1][1];
    out->varyings[2] = in.inputs[2][0];
    out->varyings[3] = float(int(in.inputs[2][1]));
}

void nglTwinStraightPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    rgba[3] *= in.constants->f(0, 0);
}

void nglTwinPremultipliedPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    const float alpha = in.constants->f(0, 0);
    for (int i = 0; i < 4; ++i) rgba[i] *= alpha;
}

void nglTwinSolidPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.constants->vec(0, 0, rgba, 4);
}

void nglTwinColorPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    for (int i = 0; i < 4; ++i) rgba[i] = in.varyings[i];
}

void nglTwinBatchPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    in.textures[0].sample(in.varyings[0], in.varyings[1], rgba);
    for (int i = 0; i < 4; ++i) rgba[i] *= in.varyings[2];
}

void nglTwinBatchTexturesPixel(const ND3D11CpuPixelIn& in, float rgba[4]) {
    const int unit = int(in.varyings[3]);
    const int chosen = unit >= 0 && unit < 7 ? unit : 7;  // the switch's default is the last texture
    in.textures[chosen].sample(in.varyings[0], in.varyings[1], rgba);
    for (int i = 0; i < 4; ++i) rgba[i] *= in.varyings[2];
}

// The texel forms the rasteriser shades whole rows of.
ND3D11CpuPixelForm nglTwinTexelForm(ND3D11CpuPixelForm::Combine combine, int32_t alphaOffset,
                                    int32_t alphaVarying, int32_t unitVarying) {
    ND3D11CpuPixelForm form;
    form.kind = ND3D11CpuPixelForm::kTexel;
    form.combine = combine;
    form.uv = 0;
    form.alphaOffset = alphaOffset;
    form.alphaVarying = alphaVarying;
    form.unitVarying = unitVarying;
    return form;
}

// Program names in the shader table.
constexpr const char* kTexturedName = kNGLDirectX11TexturedVertexProgram;
constexpr char kPositionName[] = "ngl.dx11.position";
constexpr char kColoredName[] = "ngl.dx11.colored";
constexpr char kLineName[] = "ngl.dx11.line";
constexpr char kPolylineName[] = "ngl.dx11.polyline";
constexpr char kStraightName[] = "ngl.dx11.straight";
constexpr const char* kPremultipliedName = kNGLDirectX11PremultipliedPixelProgram;
constexpr char kSolidName[] = "ngl.dx11.solid";
constexpr char kColorName[] = "ngl.dx11.color";
constexpr char kBatchVertexName[] = "ngl.dx11.batch";
constexpr char kBatchPixelName[] = "ngl.dx11.batch.premultiplied";
constexpr char kBatchTexturesPixelName[] = "ngl.dx11.batch.textures";

ND3D11ShaderProgram vertexProgram(const char* name, std::string glsl, std::vector<ND3D11ShaderInput> inputs,
                                  ND3D11CpuVertexStage twin, uint32_t varyings) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStageVertex;
    program.glsl = std::move(glsl);
    program.inputs = std::move(inputs);
    program.constantBuffers = {{"VSCB", 0}};
    program.cpu.vertex = twin;
    program.cpu.varyings = varyings;
    return program;
}

ND3D11ShaderProgram pixelProgram(const char* name, const char* glsl, bool constants, bool texture,
                                 ND3D11CpuPixelStage twin, ND3D11CpuPixelForm form = ND3D11CpuPixelForm()) {
    ND3D11ShaderProgram program;
    program.name = name;
    program.stage = kND3D11ShaderStagePixel;
    program.glsl = glsl;
    if (constants) program.constantBuffers = {{"PSCB", 0}};
    if (texture) program.textures = {{"u_map_0", 0, 0}};
    program.cpu.pixel = twin;
    program.cpu.form = form;
    return program;
}

// No constants: the positions are final. The alpha and the texture's number are flat.
ND3D11ShaderProgram batchVertexProgram() {
    ND3D11ShaderProgram program =
        vertexProgram(kBatchVertexName, kBatchVertex,
                      {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "texCoord"}, {"COLOR", 0, "alphaUnit"}},
                      nglTwinBatchVertex, 4);
    program.constantBuffers.clear();
    program.cpu.flat = 1u << 2 | 1u << 3;
    return program;
}

// Eight textures, unit k at resource and sampler slot k.
ND3D11ShaderProgram batchTexturesPixelProgram() {
    ND3D11ShaderProgram program =
        pixelProgram(kBatchTexturesPixelName, kBatchTexturesPixel, false, false, nglTwinBatchTexturesPixel,
                     nglTwinTexelForm(ND3D11CpuPixelForm::kPremultiplied, -1, 2, 3));
    for (uint32_t unit = 0; unit < NGLSpriteBatch::kTextureUnits; ++unit)
        program.textures.push_back({"u_map_" + std::to_string(unit), unit, int32_t(unit)});
    return program;
}

bool registerPrograms() {
    std::string matrix = kMatrixBlock;
    std::string line = kLineBlock;
    ND3D11CpuPixelForm solid;
    solid.kind = ND3D11CpuPixelForm::kConstantColour;
    solid.colourOffset = 0;
    const ND3D11ShaderProgram programs[] = {
        vertexProgram(kTexturedName, matrix + kTexturedVertex,
                      {{"POSITION", 0, "position"}, {"TEXCOORD", 0, "texCoord"}}, nglTwinTexturedVertex, 2),
        vertexProgram(kPositionName, matrix + kPositionVertex, {{"POSITION", 0, "position"}},
                      nglTwinPositionVertex, 0),
        vertexProgram(kColoredName, matrix + kColoredVertex,
                      {{"POSITION", 0, "position"}, {"COLOR", 0, "color"}}, nglTwinColoredVertex, 4),
        vertexProgram(kLineName, line + kLineVertex,
                      {{"POSITION", 0, "point"}, {"COLOR", 0, "color"}, {"POSITION", 2, "other"}},
                      nglTwinLineVertex, 4),
        vertexProgram(kPolylineName, line + kPolylineVertex,
                      {{"POSITION", 0, "previous"},
                       {"POSITION", 2, "point"},
                       {"COLOR", 6, "color"},
                       {"POSITION", 4, "next"}},
                      nglTwinPolylineVertex, 4),
        batchVertexProgram(),
        pixelProgram(kStraightName, kStraightPixel, true, true, nglTwinStraightPixel,
                     nglTwinTexelForm(ND3D11CpuPixelForm::kStraight, 0, -1, -1)),
        pixelProgram(kPremultipliedName, kPremultipliedPixel, true, true, nglTwinPremultipliedPixel,
                     nglTwinTexelForm(ND3D11CpuPixelForm::kPremultiplied, 0, -1, -1)),
        pixelProgram(kSolidName, kSolidPixel, true, false, nglTwinSolidPixel, solid),
        pixelProgram(kColorName, kColorPixel, false, false, nglTwinColorPixel),
        pixelProgram(kBatchPixelName, kBatchPixel, false, true, nglTwinBatchPixel,
                     nglTwinTexelForm(ND3D11CpuPixelForm::kPremultiplied, -1, 2, -1)),
        batchTexturesPixelProgram(),
    };
    bool all = true;
    for (const ND3D11ShaderProgram& program : programs) all = nd3d11ShaderTableRegister(program) && all;
    return all;
}

// ---- the effects ----

constexpr int32_t kVS = kNGLVertexStage;
constexpr int32_t kPS = kNGLPixelStage;

}  // namespace

void* NGLDirectX11ShadersCreator::cast(const char* token) {
    N_CAST_AS(NGLDirectX11ShadersCreator)
    return NGLShaderCreator::cast(token);
}

bool NGLDirectX11ShadersCreator::registerShaderPrograms() {
    return registerOnce<registerPrograms>();
}

NRef<NGLEffect> NGLDirectX11ShadersCreator::effectWithPrograms(
    int32_t type, const char* vertexProgram, const char* pixelProgram,
    const std::vector<NGLDirectX11Uniform>& uniforms) {
    NRef<NGLEffectTypedByteCode> code = NGLEffectTypedByteCode::effectCodeWithShaders(
        nd3d11ShaderByteCode(kND3D11ShaderStageVertex, vertexProgram),
        nd3d11ShaderByteCode(kND3D11ShaderStagePixel, pixelProgram), uniforms);
    return NGLEffect::effectWithCode(static_cast<uint32_t>(type), code.get());
}

int32_t NGLDirectX11ShadersCreator::backend() {
    return kNGLBackendDirect3D11;
}

void NGLDirectX11ShadersCreator::registerEffects(NGLShaderRepo* repository) {
    if (!repository) return;
    (void)registerShaderPrograms();  // the texts are fixed: they register
    const std::initializer_list<NGLDirectX11Uniform> texture = {{"u_mvpMatrix", 0, kVS},
                                                                {"VS_CB0_TOTAL_BYTES", 64, kVS},
                                                                {"u_map_0", 0, kPS},
                                                                {"u_alpha", 0, kPS},
                                                                {"PS_CB0_TOTAL_BYTES", 4, kPS}};
    const std::initializer_list<NGLDirectX11Uniform> lines = {{"u_mvpMatrix", 0, kVS},
                                                              {"u_pixelSize", 64, kVS},
                                                              {"u_polygonOffset", 80, kVS},
                                                              {"u_width", 96, kVS},
                                                              {"VS_CB0_TOTAL_BYTES", 112, kVS}};
    NRef<NGLEffect> effects[] = {
        effectWithPrograms(kNGLEffectTexture, kTexturedName, kStraightName, texture),
        effectWithPrograms(kNGLEffectPremultipliedTexture, kTexturedName, kPremultipliedName, texture),
        effectWithPrograms(kNGLEffectSolidColor, kPositionName, kSolidName,
                           {{"u_mvpMatrix", 0, kVS},
                            {"VS_CB0_TOTAL_BYTES", 64, kVS},
                            {"u_color", 0, kPS},
                            {"PS_CB0_TOTAL_BYTES", 16, kPS}}),
        effectWithPrograms(kNGLEffectVertexColor, kColoredName, kColorName,
                           {{"u_mvpMatrix", 0, kVS}, {"VS_CB0_TOTAL_BYTES", 64, kVS}}),
        effectWithPrograms(kNGLEffectWideLines, kLineName, kColorName, lines),
        effectWithPrograms(kNGLEffectWidePolyline, kPolylineName, kColorName, lines),
        effectWithPrograms(kNGLEffectSpriteBatch, kBatchVertexName, kBatchPixelName, {{"u_map_0", 0, kPS}}),
        effectWithPrograms(kNGLEffectSpriteBatchTextures, kBatchVertexName, kBatchTexturesPixelName,
                           {{"u_map_0", 0, kPS},
                            {"u_map_1", 1, kPS},
                            {"u_map_2", 2, kPS},
                            {"u_map_3", 3, kPS},
                            {"u_map_4", 4, kPS},
                            {"u_map_5", 5, kPS},
                            {"u_map_6", 6, kPS},
                            {"u_map_7", 7, kPS}}),
    };
    for (const NRef<NGLEffect>& effect : effects) repository->registerEffect(effect.get());
}
