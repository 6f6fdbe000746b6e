// Direct3D 11 programs: constant buffers sized from the uniform table in whole registers, uniforms
// written into the memory copy with their layout and checked against it, uploads only of what
// changed, programs of the other kinds, and byte code the device refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "NGLD3D11Test.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d11/NGLDirectX11Program.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/scene/NGLEffectCode.h"
#include "platform/direct3d/ND3D11ShaderTable.h"

using namespace ngldx;

namespace {

NRef<NData> byteCode(ND3D11ShaderStage stage, const char* name) {
    std::vector<uint8_t> record = nd3d11ShaderByteCode(stage, name);
    return NData::dataWithBytes(record.data(), record.size());
}

struct Entry {
    const char* name;
    int64_t value;
    int32_t stage;
};

NRef<NDictionary> table(const std::vector<Entry>& entries) {
    NRef<NMutableDictionary> uniforms = NMutableDictionary::dictionary();
    for (const Entry& e : entries) {
        NRef<NString> key = NString::stringWithUTF8String(e.name);
        NRef<NGLUniformValue> value = NGLUniformValue::valueWith(e.value, 0, e.stage);
        uniforms->setObjectForKey(value.get(), key.get());
    }
    return uniforms;
}

// A program of the state manager loaded with the textured vertex and straight pixel programs and
// the table.
NRef<NGLDirectX11Program> program(Scene& scene, const std::vector<Entry>& entries,
                                  NResult* result = nullptr) {
    NRef<NGLProgram> made = scene.manager->createProgram();
    made->setStateManager(scene.manager.get());
    NRef<NData> vertex = byteCode(kND3D11ShaderStageVertex, "ngl.dx11.textured");
    NRef<NData> pixel = byteCode(kND3D11ShaderStagePixel, "ngl.dx11.straight");
    NRef<NDictionary> uniforms = table(entries);
    NResult loaded = made->initWithByteCode(vertex.get(), pixel.get(), uniforms.get());
    if (result) *result = loaded;
    return NRef<NGLDirectX11Program>(ncast<NGLDirectX11Program>(made.get()));
}

std::vector<float> floatsOf(const NGLConstantMirror& mirror, int32_t stage) {
    std::vector<float> out(mirror.stageSize(stage) / 4);
    if (!out.empty()) std::memcpy(out.data(), mirror.stageBytes(stage), out.size() * 4);
    return out;
}

}  // namespace

TEST(DX11Program, ConstantBuffersAreWholeRegistersSizedFromTheTable) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    ASSERT_TRUE(NGLDirectX11ShadersCreator::registerShaderPrograms());
    struct Case {
        int64_t pixelBytes;  // 0: no entry
        uint64_t mirror;
    };
    for (const Case& c : {Case{4, 16}, Case{16, 16}, Case{17, 32}, Case{0, 0}, Case{-4, 0}}) {
        SCOPED_TRACE(c.pixelBytes);
        std::vector<Entry> entries = {{"VS_CB0_TOTAL_BYTES", 64, 0}, {"u_alpha", 0, 1}};
        if (c.pixelBytes != 0) entries.push_back({"PS_CB0_TOTAL_BYTES", c.pixelBytes, 1});
        NResult loaded = NResultFail;
        NRef<NGLDirectX11Program> made = program(scene, entries, &loaded);
        ASSERT_EQ(loaded, NResultOK);
        EXPECT_EQ(made->kind(), kNGLProgramByteCode);
        EXPECT_EQ(made->mirror().stageSize(kNGLPixelStage), c.mirror);
        EXPECT_EQ(bool(made->constantBuffer(kNGLPixelStage)), c.mirror > 0);
        EXPECT_EQ(made->mirror().stageSize(kNGLVertexStage), 64u);
        EXPECT_TRUE(made->constantBuffer(kNGLVertexStage));
        // Without a buffer the stage's uniforms cannot be written.
        NGLUniformLocation alpha = made->uniformLocation("u_alpha");
        EXPECT_EQ(made->setFloat(alpha, 0.5f).isOK(), c.mirror > 0);
    }
}

TEST(DX11Program, UniformsLandAtTheirOffsetsAndWritesOutsideTheBufferAreRefused) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    ASSERT_TRUE(NGLDirectX11ShadersCreator::registerShaderPrograms());
    NRef<NGLDirectX11Program> made = program(scene, {{"VS_CB0_TOTAL_BYTES", 64, 0},
                                                     {"PS_CB0_TOTAL_BYTES", 4, 1},
                                                     {"m4", 0, 0},
                                                     {"m3", 16, 0},
                                                     {"v2", 8, 0},
                                                     {"late", 60, 0},
                                                     {"u_alpha", 0, 1},
                                                     {"pixelLate", 12, 1},
                                                     {"odd", 0, 5}});
    ASSERT_EQ(made->kind(), kNGLProgramByteCode);
    NGLUniformLocation m4 = made->uniformLocation("m4");
    EXPECT_EQ(m4.index, 0);
    EXPECT_EQ(m4.stage, kNGLVertexStage);
    EXPECT_FALSE(made->uniformLocation("missing").isPresent());
    EXPECT_FALSE(made->uniformLocation(nullptr).isPresent());

    float matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = float(i + 1);
    ASSERT_EQ(made->setMatrix4(m4, matrix), NResultOK);
    EXPECT_EQ(floatsOf(made->mirror(), 0), std::vector<float>(matrix, matrix + 16));
    // A 3 x 3 matrix as three rows of four, the fourth of the first two 0, the twelfth float untouched.
    const float three[9] = {-1, -2, -3, -4, -5, -6, -7, -8, -9};
    ASSERT_EQ(made->setMatrix3(made->uniformLocation("m3"), three), NResultOK);
    std::vector<float> vertex = floatsOf(made->mirror(), 0);
    const std::vector<float> rows = {-1, -2, -3, 0, -4, -5, -6, 0, -7, -8, -9, 16};
    EXPECT_EQ(std::vector<float>(vertex.begin() + 4, vertex.begin() + 16), rows);
    const float pair[4] = {0.25f, 0.75f, 9, 9};
    ASSERT_EQ(made->setVector2Array(made->uniformLocation("v2"), pair, 1), NResultOK);
    vertex = floatsOf(made->mirror(), 0);
    EXPECT_EQ(vertex[2], 0.25f);
    EXPECT_EQ(vertex[3], 0.75f);
    EXPECT_EQ(vertex[4], -1.0f);
    ASSERT_EQ(made->setInt(made->uniformLocation("late"), 7), NResultOK);

    // Writes that would leave the buffer: refused, logged, nothing written.
    std::vector<float> before = floatsOf(made->mirror(), 0);
    {
        LevelCapture log(kNLogLevelDebug);
        const float four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(made->setVector4Array(made->uniformLocation("late"), four, 1), NResultInvalidArguments);
        EXPECT_EQ(made->setVector4Array(m4, four, 5), NResultInvalidArguments);
        EXPECT_EQ(made->setMatrix4(made->uniformLocation("u_alpha"), matrix), NResultInvalidArguments);
        EXPECT_EQ(made->setVector2Array(made->uniformLocation("pixelLate"), pair, 1),
                  NResultInvalidArguments);
        EXPECT_EQ(made->setFloat(made->uniformLocation("odd"), 1), NResultInvalidArguments);
        EXPECT_TRUE(log.mentions("uniform write out of bounds")) << log.text();
        EXPECT_TRUE(log.mentions("unsupported uniform type [5].")) << log.text();
    }
    EXPECT_EQ(made->setInt(made->uniformLocation("odd"), 1), NResultOK);  // ignored without a word
    EXPECT_EQ(floatsOf(made->mirror(), 0), before);
    EXPECT_EQ(made->setFloat(made->uniformLocation("pixelLate"), 3), NResultOK);  // the last 4 bytes fit
    EXPECT_EQ(floatsOf(made->mirror(), 1)[3], 3.0f);
}

TEST(DX11Program, ADrawUploadsOnlyWhatChangedAndBindsEveryTime) {
    Scene scene(32, 16);
    ASSERT_TRUE(scene.ready());
    NRef<NGLEffect> effect = scene.effect(kNGLEffectTexture);
    ASSERT_TRUE(effect->prepareWithStateManager(scene.manager.get()));
    auto* made = ncast<NGLDirectX11Program>(effect->program());
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->commitUniforms());
    EXPECT_TRUE(effect->setAlpha(0.5f));
    EXPECT_TRUE(made->mirror().isDirty(kNGLPixelStage));
    EXPECT_TRUE(made->commitUniforms());
    EXPECT_FALSE(made->mirror().isDirty(kNGLPixelStage));
    EXPECT_FALSE(made->commitUniforms());

    // Two draws after one write: both see the value, bound at each draw.
    std::vector<uint8_t> white(4, 255);
    NRef<NGLTexture> texture = makeTexture(scene.manager.get(), 1, 1, white);
    NRef<NGLModel> left = texturedQuad(0, 0, 16, 16);
    NRef<NGLModel> right = texturedQuad(16, 0, 32, 16);
    scene.beginFrame(0, 0, 0, 0);
    scene.draw(effect.get(), left.get(), 4, [&](NGLEffect* e) {
        EXPECT_TRUE(e->setAlpha(0.4f));
        EXPECT_TRUE(e->setTexture(texture.get(), 0));
    });
    // Another program in between binds its own buffers.
    const float red[4] = {1, 0, 0, 1};
    NRef<NGLModel> nothing = coloredQuad(0, 0, 0, 0, 0, red);
    scene.draw(scene.effect(kNGLEffectSolidColor).get(), nothing.get(), 4,
               [](NGLEffect* e) { EXPECT_TRUE(e->setColor(NGLVector4(1, 0, 0, 1))); });
    scene.draw(effect.get(), right.get(), 4, nullptr);
    std::vector<uint8_t> pixels = scene.read();
    EXPECT_EQ(pixels[(8 * 32 + 8) * 4 + 3], unorm(0.4));
    EXPECT_EQ(pixels[(8 * 32 + 24) * 4 + 3], unorm(0.4));
}

TEST(DX11Program, OnlyByteCodeMakesDeviceObjects) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLProgram> sources = scene.manager->createProgram();
    sources->setStateManager(scene.manager.get());
    NRef<NString> text = NString::stringWithUTF8String("void main() {}");
    ASSERT_EQ(sources->initWithVertexAndFragmentCode(text.get(), text.get()), NResultOK);
    auto* direct = ncast<NGLDirectX11Program>(sources.get());
    EXPECT_EQ(direct->kind(), kNGLProgramSources);
    EXPECT_EQ(sources->uniformLocation("u_alpha").index, -1);
    const float values[4] = {1, 2, 3, 4};
    NGLUniformLocation somewhere;
    somewhere.index = 0;
    EXPECT_EQ(sources->setVector4(somewhere, values), NResultOK);  // nothing to write into
    EXPECT_EQ(direct->mirror().stageSize(kNGLVertexStage), 0u);
    EXPECT_EQ(sources->begin(), NResultOK);
    ASSERT_EQ(sources->initWithEffectCode(text.get()), NResultOK);
    EXPECT_EQ(direct->kind(), kNGLProgramEffectCode);
    EXPECT_EQ(sources->initWithNames(text.get(), text.get(), nullptr), NResultNotImplemented);
    EXPECT_EQ(sources->prepareForReset(), NResultOK);
    EXPECT_EQ(sources->restoreAfterReset(), NResultOK);

    // Byte code the device refuses.
    LevelCapture log(kNLogLevelDebug);
    NRef<NGLProgram> broken = scene.manager->createProgram();
    broken->setStateManager(scene.manager.get());
    NRef<NData> junk = NData::dataWithBytes("GLSL?", 5);
    NRef<NData> pixel = byteCode(kND3D11ShaderStagePixel, "ngl.dx11.straight");
    NRef<NDictionary> uniforms = table({{"PS_CB0_TOTAL_BYTES", 4, 1}});
    EXPECT_EQ(broken->initWithByteCode(junk.get(), pixel.get(), uniforms.get()), NResultFail);
    EXPECT_TRUE(log.mentions("failed to create vertex shader with result [0x80070057]."));
    NRef<NData> vertex = byteCode(kND3D11ShaderStageVertex, "ngl.dx11.textured");
    EXPECT_EQ(broken->recreateWithByteCode(vertex.get(), junk.get(), uniforms.get()), NResultFail);
    EXPECT_TRUE(log.mentions("failed to create pixel shader with result [0x80070057]."));
    // A constant buffer the device cannot make (more than 4096 registers).
    NRef<NDictionary> huge = table({{"VS_CB0_TOTAL_BYTES", 65537, 0}});
    EXPECT_EQ(broken->recreateWithByteCode(vertex.get(), pixel.get(), huge.get()), NResultFail);
    EXPECT_TRUE(log.mentions("failed to create buffer for vertex shader with result [0x80070057]."));
    EXPECT_EQ(ncast<NGLDirectX11Program>(broken.get())->mirror().stageSize(kNGLVertexStage), 0u);
    // Released: no table, no buffers.
    EXPECT_EQ(broken->recreateWithByteCode(vertex.get(), pixel.get(), uniforms.get()), NResultOK);
    broken->releaseDeviceObjects();
    EXPECT_FALSE(broken->uniformLocation("PS_CB0_TOTAL_BYTES").isPresent());
    EXPECT_FALSE(ncast<NGLDirectX11Program>(broken.get())->constantBuffer(kNGLPixelStage));
}
