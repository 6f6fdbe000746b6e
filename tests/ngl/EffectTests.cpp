// Effects over the recording back end: the program made lazily for each back end from the code kinds
// it can load, the OpenGL texts (definitions in front, precision qualifiers stripped) compared with
// texts worked out by hand, the setters answering false for absent uniforms, uniform writes checked
// against the constant mirror, re-creation and the reset hooks per back end, and variants with extra
// definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "ngl/NGLConstantMirror.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"

namespace {

using ngltest::fakeManager;
using ngltest::FakeProgram;
using ngltest::FakeStateManager;
using ngltest::Lines;

NRef<NString> text(const char* utf8) {
    return NString::stringWithUTF8String(utf8);
}

NRef<NDictionary> defines(std::vector<std::pair<const char*, const char*>> pairs) {
    NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
    for (auto& pair : pairs) {
        NRef<NString> name = text(pair.first), value = text(pair.second);
        out->setObjectForKey(value.get(), name.get());
    }
    return out;
}

// name -> (value, stage); the sizes of both constant buffers come along as table entries.
NRef<NDictionary> uniformTable(std::vector<std::tuple<const char*, int64_t, int32_t>> entries) {
    NRef<NMutableDictionary> table = NMutableDictionary::dictionary();
    for (auto& [name, value, stage] : entries) {
        NRef<NGLUniformValue> entry = NGLUniformValue::valueWith(value, 0, stage);
        NRef<NString> key = text(name);
        table->setObjectForKey(entry.get(), key.get());
    }
    return table;
}

NRef<NGLEffectTypedByteCode> byteCode(NDictionary* uniforms) {
    NRef<NData> vertex = NData::dataWithBytes("vert", 4), pixel = NData::dataWithBytes("pixl", 4);
    return NGLEffectTypedByteCode::effectCodeWithShaders(vertex.get(), pixel.get(), uniforms);
}

FakeProgram* programOf(NGLEffect* effect) {
    return ncast<FakeProgram>(effect->program());
}

const char kLibrary[] = "lib";

TEST(NGLEffects, TheProgramIsMadeOnFirstPrepareFromACodeTheBackEndCanLoad) {
    NRef<NDictionary> table =
        uniformTable({{"u_alpha", 0, kNGLPixelStage}, {"PS_CB0_TOTAL_BYTES", 16, kNGLPixelStage}});
    NRef<NGLEffectCode> typed = NGLEffectTypedSourceCode::codeWithSources(
        text("uniform float u_alpha;").get(), text("void main(){}").get(), nullptr, nullptr);
    NRef<NGLEffectCode> source = NGLEffectSourceCode::codeWithSource(text("float u_alpha;").get(), nullptr);
    NRef<NGLEffectCode> bytes = byteCode(table.get());
    NRef<NGLEffectCode> names =
        NGLEffectTypedNames::codeWithNames(text("vs").get(), text("fs").get(), table.get());
    NRef<NGLEffectCode> library = NGLEffectTypedLibraryNames::codeWithLibrary(kLibrary, 3, text("vs").get(),
                                                                              text("fs").get(), table.get());
    struct Case {
        const char* name;
        int32_t backend;
        NGLEffectCode* code;
        const char* load;  // the program's load line, null when no program may be made
        bool alphaFound;
    };
    const Case cases[] = {
        {"OpenGL, two texts", kNGLBackendOpenGL, typed.get(), "prog1.initWithVertexAndFragmentCode", true},
        {"OpenGL, byte code", kNGLBackendOpenGL, bytes.get(), nullptr, false},
        {"OpenGL, one text", kNGLBackendOpenGL, source.get(), nullptr, false},
        {"Direct3D 9, one text", kNGLBackendDirect3D9, source.get(), "prog1.initWithEffectCode", true},
        {"Direct3D 11, one text", kNGLBackendDirect3D11, source.get(), "prog1.initWithEffectCode", true},
        {"Direct3D 11, byte code", kNGLBackendDirect3D11, bytes.get(), "prog1.initWithByteCode 4+4 bytes",
         true},
        {"Direct3D 9, byte code", kNGLBackendDirect3D9, bytes.get(), "prog1.initWithByteCode 4+4 bytes",
         true},
        {"Direct3D 11, two texts", kNGLBackendDirect3D11, typed.get(), nullptr, false},
        {"Metal, names", kNGLBackendMetal, names.get(), "prog1.initWithNames vs fs", false},
        {"Metal, library", kNGLBackendMetal, library.get(), "prog1.initWithLibrary 3 bytes vs fs", false},
        {"Metal, byte code", kNGLBackendMetal, bytes.get(), nullptr, false},
        {"an unknown back end", 6, typed.get(), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<FakeStateManager> sm = fakeManager(c.backend);
        NRef<NGLEffect> effect = NGLEffect::effectWithCode(9, c.code);
        EXPECT_FALSE(effect->prepareWithStateManager(nullptr));  // no manager yet: nothing made
        EXPECT_TRUE(sm->log()->lines().empty());
        EXPECT_EQ(effect->prepareWithStateManager(sm.get()), c.load != nullptr);
        EXPECT_EQ(effect->prepareWithStateManager(sm.get()), c.load != nullptr);  // nothing more
        Lines expected;
        if (c.load) expected = {"sm.createProgram", c.load};
        EXPECT_EQ(sm->log()->lines(), expected);
        EXPECT_EQ(sm->liveEffects().size(), c.load ? 1u : 0u);
        sm->log()->clear();
        EXPECT_EQ(effect->setAlpha(0.25f), c.alphaFound);
        EXPECT_EQ(sm->log()->lines().size(), c.alphaFound ? 1u : 0u);
        effect = nullptr;
        EXPECT_TRUE(sm->liveEffects().empty());
    }
}

TEST(NGLEffects, AProgramWhoseLoadFailedStaysButFindsNoUniforms) {
    NRef<FakeStateManager> sm = fakeManager(kNGLBackendDirect3D11);
    NRef<NDictionary> table =
        uniformTable({{"u_alpha", 0, kNGLPixelStage}, {"PS_CB0_TOTAL_BYTES", 16, kNGLPixelStage}});
    NRef<NGLEffect> effect = NGLEffect::effectWithCode(1, byteCode(table.get()).get());
    sm->failNextCreate("program");
    EXPECT_FALSE(effect->prepareWithStateManager(sm.get()));
    sm->log()->script("prog1.initWithByteCode", -1);
    EXPECT_TRUE(effect->prepareWithStateManager(sm.get()));
    EXPECT_NE(effect->program(), nullptr);
    EXPECT_FALSE(effect->setAlpha(1));
    // Re-creating loads the same code again and looks the uniforms up anew.
    sm->log()->script("prog1.initWithByteCode", 0);
    EXPECT_EQ(effect->recreateProgram().code(), 0);
    EXPECT_TRUE(effect->setAlpha(1));
}

// The OpenGL texts: the definitions' lines, then the source, then the five qualifier patterns each
// replaced everywhere by one space, in their order. Worked out by hand.
TEST(NGLEffects, OpenGLTextsGetTheDefinitionsAndLoseTheirPrecisionQualifiers) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> defines;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"the definition and a statement",
         {{"USE_MASK", "1"}},
         "precision highp float;\nuniform lowp float u_alpha;",
         "#define USE_MASK 1\n \nuniform float u_alpha;"},
        {"an attribute", {}, "attribute highp vec2 a_vertex;", "attribute vec2 a_vertex;"},
        {"medium integers", {}, "precision mediump int;\nvoid main(){}", " \nvoid main(){}"},
        {"a qualifier at the start stays", {}, "lowp float x;", "lowp float x;"},
        {"after a tab or a line break it stays",
         {},
         "uniform\tmediump float a;\nhighp vec4 b;",
         "uniform\tmediump float a;\nhighp vec4 b;"},
        {"one pass, left to right", {}, "x lowp lowp y", "x lowp y"},
        {"no qualifier", {{"N", "4"}}, "void main(){}", "#define N 4\nvoid main(){}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<FakeStateManager> sm = fakeManager(kNGLBackendOpenGL);
        NRef<NDictionary> map = c.defines.empty() ? nullptr : defines(c.defines);
        NRef<NGLEffectCode> code = NGLEffectTypedSourceCode::codeWithSources(
            text(c.source).get(), text(c.source).get(), map.get(), nullptr);
        NRef<NGLEffect> effect = NGLEffect::effectWithCode(1, code.get());
        ASSERT_TRUE(effect->prepareWithStateManager(sm.get()));
        EXPECT_EQ(programOf(effect.get())->texts(), (Lines{c.expected, c.expected}));
    }
}

TEST(NGLEffects, SeveralDefinitionsFollowTheOrderOfTheDictionarysKeyList) {
    NRef<FakeStateManager> sm = fakeManager(kNGLBackendDirect3D11);
    NRef<NDictionary> map = defines({{"A", "1"}, {"B", "two"}, {"C", "3.5"}});
    std::string expected;
    NRef<NMutableArray> keys = map->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        auto* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        NRef<NString> value = map->stringForKey(key);
        expected += std::string("#define ") + key->UTF8String() + " " + value->UTF8String() + "\n";
    }
    expected += "float4 main() : SV_Target { return 1; }";
    NRef<NGLEffectCode> code =
        NGLEffectSourceCode::codeWithSource(text("float4 main() : SV_Target { return 1; }").get(), map.get());
    NRef<NGLEffect> effect = NGLEffect::effectWithCode(3, code.get());
    ASSERT_TRUE(effect->prepareWithStateManager(sm.get()));
    EXPECT_EQ(programOf(effect.get())->texts(), Lines{expected});
}

// A byte-code effect: the vertex buffer holds the matrix and the normal matrix, the pixel buffer the
// alpha, the colour, a border colour placed past its end, and a sampler for unit 0.
class ByteCodeEffect : public ::testing::Test {
protected:
    void SetUp() override {
        table = uniformTable({{"VS_CB0_TOTAL_BYTES", 100, kNGLVertexStage},
                              {"u_mvpMatrix", 0, kNGLVertexStage},
                              {"u_nMatrix", 64, kNGLVertexStage},
                              {"PS_CB0_TOTAL_BYTES", 40, kNGLPixelStage},
                              {"u_alpha", 0, kNGLPixelStage},
                              {"u_color", 16, kNGLPixelStage},
                              {"u_borderColor", 40, kNGLPixelStage},
                              {"u_time", 44, kNGLPixelStage},
                              {"u_index", 4, 2},
                              {"u_map_0", 0, kNGLPixelStage}});
        effect = NGLEffect::effectWithCode(1, byteCode(table.get()).get());
        ASSERT_TRUE(effect->prepareWithStateManager(sm.get()));
        program = programOf(effect.get());
        sm->log()->clear();
    }
    void TearDown() override { effect = nullptr; }

    NRef<FakeStateManager> sm = fakeManager(kNGLBackendDirect3D11);
    NRef<NDictionary> table;
    NRef<NGLEffect> effect;
    FakeProgram* program = nullptr;
};

TEST_F(ByteCodeEffect, SettersPassPresentUniformsAndAnswerFalseForAbsentOnes) {
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(sm.get(), kNGLFilterLinear);
    NGLMatrix4 scaled;
    scaled.initScale(2, 4, 8);
    struct Case {
        const char* name;
        std::function<bool()> set;
        bool answer;
        Lines log;
    };
    const Case cases[] = {
        {"matrix",
         [&] { return effect->setMVPMatrix(NGLMatrix4()); },
         true,
         {"prog1.setMatrix4 @0/0 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1"}},
        {"absent pixel size", [&] { return effect->setPixelSize(2, 3); }, false, {}},
        {"alpha", [&] { return effect->setAlpha(0.5f); }, true, {"prog1.setFloatArray @0/1 0.5"}},
        {"colour",
         [&] { return effect->setColor(NGLVector4(1, 0, 0, 1)); },
         true,
         {"prog1.setVector4Array @16/1 1,0,0,1"}},
        // Only the normal matrix exists: the inverse-transpose of the scale.
        {"model-view",
         [&] { return effect->setModelViewMatrix(scaled); },
         true,
         {"prog1.setMatrix3 @64/0 0.5,0,0,0,0.25,0,0,0,0.125"}},
        {"model, both absent", [&] { return effect->setModelMatrix(scaled); }, false, {}},
        {"texture unit 0",
         [&] { return effect->setTexture(texture.get(), 0); },
         true,
         {"prog1.setTexture @0/1 tex1 unit 0"}},
        {"no sampler for unit 1", [&] { return effect->setTexture(texture.get(), 1); }, false, {}},
        {"no unit 4", [&] { return effect->setTexture(texture.get(), 4); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sm->log()->clear();
        EXPECT_EQ(c.set(), c.answer);
        EXPECT_EQ(sm->log()->lines(), c.log);
    }
    // A texture the program refuses.
    sm->log()->script("prog1.setTexture", -1);
    EXPECT_FALSE(effect->setTexture(texture.get(), 0));
    // A location the caller looked up.
    sm->log()->clear();
    effect->setFloatAt(program->uniformLocation("u_alpha"), 2);
    effect->setFloatAt(program->uniformLocation("u_width"), 2);
    EXPECT_EQ(sm->log()->lines(), Lines{"prog1.setFloatArray @0/1 2"});
    // What reached the pixel stage's mirror.
    float alpha = 0, colour[4] = {};
    std::memcpy(&alpha, program->mirror().stageBytes(kNGLPixelStage), 4);
    std::memcpy(colour, program->mirror().stageBytes(kNGLPixelStage) + 16, 16);
    EXPECT_EQ(alpha, 2.0f);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
}

TEST_F(ByteCodeEffect, WritesOutsideTheConstantMirrorAreRefused) {
    EXPECT_EQ(program->mirror().stageSize(kNGLVertexStage), 112u);
    EXPECT_EQ(program->mirror().stageSize(kNGLPixelStage), 48u);
    std::vector<uint8_t> before(program->mirror().stageBytes(kNGLPixelStage),
                                program->mirror().stageBytes(kNGLPixelStage) + 48);
    // 40 + 16 reaches past the 48 bytes; 44 + 4 ends exactly at them; stage 2 has no buffer.
    EXPECT_TRUE(effect->setBorderColor(NGLVector4(9, 9, 9, 9)));  // the setter answers for the uniform
    EXPECT_TRUE(effect->setFloatUniform3(7));
    EXPECT_EQ(sm->log()->linesWith("refused"), (Lines{"prog1.refused @40/1", "prog1.refused @4/2"}));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), program->mirror().stageBytes(kNGLPixelStage)));
    EXPECT_TRUE(effect->setFloatUniform(3));
    float time = 0;
    std::memcpy(&time, program->mirror().stageBytes(kNGLPixelStage) + 44, 4);
    EXPECT_EQ(time, 3.0f);
    EXPECT_TRUE(program->mirror().isDirty(kNGLPixelStage));
    EXPECT_EQ(sm->log()->linesWith("refused").size(), 2u);
}

TEST(NGLConstantMirrors, SizesRoundUpToRegistersAndEveryWriteMustFit) {
    struct Size {
        int64_t asked;
        uint64_t made;
    };
    for (Size s : {Size{4, 16}, Size{16, 16}, Size{17, 32}, Size{0, 0}, Size{-3, 0}})
        EXPECT_EQ(NGLConstantMirror::roundedSize(s.asked), s.made) << s.asked;
    NGLConstantMirror mirror;
    mirror.setStageSize(kNGLPixelStage, 16);
    const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct Write {
        int32_t offset;
        int32_t stage;
        uint64_t length;
        bool accepted;
    };
    const Write writes[] = {
        {0, kNGLPixelStage, 16, true},
        {1, kNGLPixelStage, 16, false},
        {12, kNGLPixelStage, 4, true},
        {16, kNGLPixelStage, 0, true},
        {16, kNGLPixelStage, 1, false},
        {-1, kNGLPixelStage, 1, false},
        {0, kNGLPixelStage, 20, false},
        {0, kNGLVertexStage, 4, false},
        {0, 2, 4, false},
        {0, -1, 4, false},
    };
    for (const Write& w : writes) {
        NGLUniformLocation location;
        location.index = w.offset;
        location.stage = w.stage;
        EXPECT_EQ(mirror.write(location, bytes, w.length).isOK(), w.accepted)
            << w.offset << " stage " << w.stage << " length " << w.length;
    }
    EXPECT_EQ(mirror.stageBytes(kNGLPixelStage)[12], 1);
    EXPECT_EQ(mirror.stageBytes(kNGLVertexStage), nullptr);
}

TEST(NGLEffects, ReCreationReloadsTheCodeForTheBackEndOrAnswersMinusOne) {
    NRef<NDictionary> table =
        uniformTable({{"u_alpha", 0, kNGLPixelStage}, {"PS_CB0_TOTAL_BYTES", 16, kNGLPixelStage}});
    NRef<NGLEffectCode> typed = NGLEffectTypedSourceCode::codeWithSources(
        text("highp float u_time;").get(), text("uniform lowp float u_alpha;").get(),
        defines({{"X", "1"}}).get(), nullptr);
    NRef<NGLEffectCode> names =
        NGLEffectTypedNames::codeWithNames(text("vs").get(), text("fs").get(), table.get());
    NRef<NGLEffectCode> library = NGLEffectTypedLibraryNames::codeWithLibrary(kLibrary, 3, text("vs").get(),
                                                                              text("fs").get(), table.get());
    NRef<NData> vertex = NData::dataWithBytes("v", 1);
    NRef<NGLEffectCode> incomplete =
        NGLEffectTypedByteCode::effectCodeWithShaders(vertex.get(), nullptr, table.get());
    NRef<NGLEffectCode> bytes = byteCode(table.get());
    struct Case {
        const char* name;
        int32_t backend;
        NGLEffectCode* code;
        bool prepare;
        int32_t result;
        Lines log;
    };
    const Case cases[] = {
        {"OpenGL",
         kNGLBackendOpenGL,
         typed.get(),
         true,
         0,
         {"prog1.releaseDeviceObjects", "prog1.initWithVertexAndFragmentCode"}},
        {"Direct3D 11",
         kNGLBackendDirect3D11,
         bytes.get(),
         true,
         0,
         {"prog1.releaseDeviceObjects", "prog1.initWithByteCode 4+4 bytes"}},
        {"Metal names",
         kNGLBackendMetal,
         names.get(),
         true,
         0,
         {"prog1.recreateWithNames", "prog1.releaseDeviceObjects", "prog1.initWithNames vs fs"}},
        {"Metal library", kNGLBackendMetal, library.get(), true, -1, {}},
        {"not prepared", kNGLBackendDirect3D11, bytes.get(), false, -1, {}},
        {"incomplete code", kNGLBackendDirect3D11, incomplete.get(), true, -1, {}},
        {"no code", kNGLBackendDirect3D11, nullptr, false, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<FakeStateManager> sm = fakeManager(c.backend);
        NRef<NGLEffect> effect = NGLEffect::effectWithCode(2, c.code);
        if (c.prepare) {
            EXPECT_TRUE(effect->prepareWithStateManager(sm.get()));
        }
        sm->log()->clear();
        EXPECT_EQ(effect->recreateProgram().code(), c.result);
        EXPECT_EQ(sm->log()->lines(), c.log);
    }
    // The OpenGL texts are built again the same way.
    NRef<FakeStateManager> sm = fakeManager(kNGLBackendOpenGL);
    NRef<NGLEffect> effect = NGLEffect::effectWithCode(2, typed.get());
    ASSERT_TRUE(effect->prepareWithStateManager(sm.get()));
    ASSERT_EQ(effect->recreateProgram().code(), 0);
    EXPECT_EQ(programOf(effect.get())->texts(),
              (Lines{"#define X 1\nhighp float u_time;", "#define X 1\nuniform float u_alpha;"}));
    EXPECT_TRUE(effect->setAlpha(1));
    EXPECT_TRUE(effect->setFloatUniform(1));
}

TEST(NGLEffects, AroundAResetDirect3DKeepsItsProgramWhileOpenGLAndMetalBuildANewOne) {
    NRef<NDictionary> table =
        uniformTable({{"u_alpha", 0, kNGLPixelStage}, {"PS_CB0_TOTAL_BYTES", 16, kNGLPixelStage}});
    NRef<NGLEffectCode> typed = NGLEffectTypedSourceCode::codeWithSources(
        text("void main(){}").get(), text("uniform float u_alpha;").get(), nullptr, nullptr);
    NRef<NGLEffectCode> names =
        NGLEffectTypedNames::codeWithNames(text("vs").get(), text("fs").get(), table.get());
    NRef<NGLEffectCode> bytes = byteCode(table.get());
    struct Case {
        const char* name;
        int32_t backend;
        NGLEffectCode* code;
        Lines before, after;
        bool newProgram;
    };
    const Case cases[] = {
        {"Direct3D 11",
         kNGLBackendDirect3D11,
         bytes.get(),
         {"prog1.prepareForReset"},
         {"prog1.restoreAfterReset"},
         false},
        {"Direct3D 9",
         kNGLBackendDirect3D9,
         bytes.get(),
         {"prog1.prepareForReset"},
         {"prog1.restoreAfterReset"},
         false},
        {"OpenGL",
         kNGLBackendOpenGL,
         typed.get(),
         {"prog1.releaseDeviceObjects"},
         {"sm.createProgram", "prog2.initWithVertexAndFragmentCode", "prog1.dtor"},
         true},
        {"Metal",
         kNGLBackendMetal,
         names.get(),
         {"prog1.releaseDeviceObjects"},
         {"sm.createProgram", "prog2.initWithNames vs fs", "prog1.dtor"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<FakeStateManager> sm = fakeManager(c.backend);
        NRef<NGLEffect> effect = NGLEffect::effectWithCode(2, c.code);
        ASSERT_TRUE(effect->prepareWithStateManager(sm.get()));
        NGLProgram* first = effect->program();
        sm->log()->clear();
        sm->resourcesWillReset();
        EXPECT_EQ(sm->log()->lines(), c.before);
        sm->log()->clear();
        sm->resourcesDidReset();
        EXPECT_EQ(sm->log()->lines(), c.after);
        EXPECT_EQ(effect->program() != first, c.newProgram);
        EXPECT_EQ(sm->liveEffects().size(), 1u);  // still listed once
        if (c.backend != kNGLBackendMetal) {      // looked up again (Metal programs here find no uniform)
            EXPECT_TRUE(effect->setAlpha(1));
        }
    }
    NRef<NGLEffect> unprepared = NGLEffect::effectWithType(1);
    EXPECT_EQ(unprepared->prepareForReset().code(), -1);
    EXPECT_EQ(unprepared->restoreAfterReset().code(), -1);
}

TEST(NGLEffects, AVariantAddsItsDefinitionsToACopyOfTheCodeAndLeavesTheOriginalAlone) {
    NRef<NDictionary> own = defines({{"A", "1"}});
    NRef<NGLEffectTypedSourceCode> code =
        NGLEffectTypedSourceCode::codeWithSources(text("v").get(), text("f").get(), own.get(), nullptr);
    NRef<NGLEffect> effect = NGLEffect::effectWithCode(5, code.get());
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> given;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    const Case cases[] = {
        {"a new name", {{"B", "2"}}, {{"A", "1"}, {"B", "2"}}},
        {"the same name", {{"A", "3"}}, {{"A", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NDictionary> given = defines(c.given);
        NRef<NGLEffect> variant = effect->effectWithDefines(given.get());
        EXPECT_EQ(variant->type(), 5u);
        EXPECT_EQ(variant->program(), nullptr);
        auto* copied = ncast<NGLEffectTypedSourceCode>(variant->code());
        ASSERT_NE(copied, nullptr);
        EXPECT_NE(copied, code.get());
        EXPECT_EQ(copied->vertexSource(), code->vertexSource());  // pieces are shared
        NRef<NDictionary> expected = defines(c.expected);
        EXPECT_TRUE(expected->isEqual(copied->defines()));
        EXPECT_TRUE(own->isEqual(code->defines()));  // the original still has only A = 1
        EXPECT_EQ(code->defines(), own.get());
    }
    // Without definitions of its own the copy keeps the given dictionary itself.
    NRef<NGLEffect> plain =
        NGLEffect::effectWithCode(6, NGLEffectSourceCode::codeWithSource(text("s").get(), nullptr).get());
    NRef<NDictionary> given = defines({{"Q", "1"}});
    NRef<NGLEffect> variant = plain->effectWithOptions(given.get());
    EXPECT_EQ(ncast<NGLEffectSourceCode>(variant->code())->defines(), given.get());
    // Byte code has no definitions: the copy shares the pieces and ignores the given ones.
    NRef<NGLEffectTypedByteCode> bytes = byteCode(nullptr);
    NRef<NGLEffect> compiled = NGLEffect::effectWithCode(7, bytes.get());
    NRef<NGLEffect> compiledVariant = compiled->effectWithDefines(given.get());
    auto* copiedBytes = ncast<NGLEffectTypedByteCode>(compiledVariant->code());
    ASSERT_NE(copiedBytes, nullptr);
    EXPECT_NE(copiedBytes, bytes.get());
    EXPECT_EQ(copiedBytes->pixelByteCode(), bytes->pixelByteCode());
    // An effect without code makes a variant without code.
    EXPECT_EQ(NGLEffect::effectWithType(8)->effectWithDefines(given.get())->code(), nullptr);
}

}  // namespace
