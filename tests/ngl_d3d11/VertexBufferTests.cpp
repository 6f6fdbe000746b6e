// Direct3D 11 vertex buffers: the input layouts of vertex formats with several attribute sets, the
// topologies of the primitive numbers, indexed draws from an offset, draws without indices, updates,
// buffers made again only with the same sizes, and input layouts made again only when what they feed
// changes.
#include <gtest/gtest.h>

#include <cstring>

#include "NGLD3D11Test.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/d3d11/NGLDirectX11VertexBuffer.h"

using namespace ngldx;

namespace {

struct Element {
    std::string semantic;
    uint32_t index;
    NDXGIFormat format;
    uint32_t offset;
    bool operator==(const Element& other) const {
        return semantic == other.semantic && index == other.index && format == other.format &&
               offset == other.offset;
    }
};

std::ostream& operator<<(std::ostream& out, const Element& e) {
    return out << e.semantic << " " << e.index << " format " << e.format << " at " << e.offset;
}

std::vector<Element> elementsOf(const NGLVertexFormat& format, uint64_t first = 0) {
    std::vector<Element> out;
    for (const ND3D11InputElementDesc& e : NGLDirectX11VertexBuffer::inputElements(format, first)) {
        EXPECT_EQ(e.inputSlot, 0u);
        EXPECT_EQ(e.inputSlotClass, kND3D11InputPerVertexData);
        out.push_back({e.semanticName, e.semanticIndex, e.format, e.alignedByteOffset});
    }
    return out;
}

constexpr NDXGIFormat k1 = kNDXGIFormatR32Float, k2 = kNDXGIFormatR32G32Float,
                      k3 = kNDXGIFormatR32G32B32Float, k4 = kNDXGIFormatR32G32B32A32Float;

// Three triangles side by side (position and colour), each in its own colour.
NRef<NGLModel> threeTriangles(bool indexed) {
    std::vector<float> vertices;
    const float colors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int t = 0; t < 3; ++t) {
        float x = 2.0f + 20.0f * t;
        const float corners[3][2] = {{x, 2}, {x + 16, 2}, {x, 18}};
        for (const auto& corner : corners)
            for (float v :
                 {corner[0], corner[1], 0.0f, colors[t][0], colors[t][1], colors[t][2], colors[t][3]})
                vertices.push_back(v);
    }
    const uint32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    return NGLModel::modelWithData(coloredFormat(), vertices.data(), uint32_t(vertices.size()),
                                   indexed ? indices : nullptr, indexed ? 9 : 0, false);
}

// Which of the three triangles show (their red, green and blue at a point inside each).
std::array<bool, 3> shown(const std::vector<uint8_t>& pixels, int width) {
    std::array<bool, 3> out{};
    for (int t = 0; t < 3; ++t)
        out[size_t(t)] = pixels[(size_t(5) * width + 5 + 20 * t) * 4 + size_t(t)] == 255;
    return out;
}

}  // namespace

TEST(DX11VertexBuffer, InputLayoutsNameEachSetsAttributes) {
    // Three sets of a four-float position and a colour: the wide polyline's records.
    NGLVertexFormat lines;
    lines.stride = 8;
    lines.position = 4;
    lines.color[0] = 4;
    lines.groups = 3;
    const std::vector<Element> sets = {{"POSITION", 0, k4, 0},  {"COLOR", 0, k4, 16},
                                       {"POSITION", 2, k4, 32}, {"COLOR", 6, k4, 48},
                                       {"POSITION", 4, k4, 64}, {"COLOR", 12, k4, 80}};
    EXPECT_EQ(elementsOf(lines), sets);
    // A position and a texture coordinate.
    const std::vector<Element> textured = {{"POSITION", 0, k3, 0}, {"TEXCOORD", 0, k2, 12}};
    EXPECT_EQ(elementsOf(texturedFormat()), textured);
    // Every attribute, two sets with two floats skipped after each, from a first offset of 8.
    NGLVertexFormat all;
    all.position = 3;
    all.normal = 3;
    all.texCoord = 2;
    all.position2 = 4;
    all.texCoord2 = 1;
    all.color[1] = 4;
    all.color[5] = 3;
    all.groups = 2;
    all.skip = 2;
    const std::vector<Element> everything = {
        {"POSITION", 0, k3, 8},  {"NORMAL", 0, k3, 20},    {"TEXCOORD", 0, k2, 32},  {"POSITION", 1, k4, 40},
        {"TEXCOORD", 1, k1, 56}, {"COLOR", 1, k4, 60},     {"COLOR", 5, k3, 76},     {"POSITION", 2, k3, 96},
        {"NORMAL", 1, k3, 108},  {"TEXCOORD", 2, k2, 120}, {"POSITION", 3, k4, 128}, {"TEXCOORD", 3, k1, 144},
        {"COLOR", 7, k4, 148},   {"COLOR", 11, k3, 164}};
    EXPECT_EQ(elementsOf(all, 8), everything);
    // The topologies of the primitive numbers; those Direct3D 11 lacks are triangle lists.
    EXPECT_EQ(NGLDirectX11VertexBuffer::topologyForPrimitive(1), kND3D11TopologyLineList);
    EXPECT_EQ(NGLDirectX11VertexBuffer::topologyForPrimitive(2), kND3D11TopologyLineStrip);
    EXPECT_EQ(NGLDirectX11VertexBuffer::topologyForPrimitive(6), kND3D11TopologyTriangleStrip);
    for (int32_t other : {0, 3, 4, 5, 7, -1})
        EXPECT_EQ(NGLDirectX11VertexBuffer::topologyForPrimitive(other), kND3D11TopologyTriangleList);
}

TEST(DX11VertexBuffer, IndexedDrawsStartAtTheByteOffsetAndFansAreLists) {
    Scene scene(64, 24);
    ASSERT_TRUE(scene.ready());
    NRef<NGLEffect> effect = scene.effect(kNGLEffectVertexColor);
    NRef<NGLModel> indexed = threeTriangles(true);
    ASSERT_TRUE(effect->prepareWithStateManager(scene.manager.get()));
    ASSERT_TRUE(indexed->prepareWithStateManager(scene.manager.get()));
    NGLVertexBuffer* buffer = indexed->vertexBuffer();
    auto drawWith = [&](const std::function<NResult()>& draw) {
        scene.beginFrame(0, 0, 0, 1);
        EXPECT_EQ(effect->program()->begin(), NResultOK);
        EXPECT_TRUE(effect->setMVPMatrix(scene.projection()));
        EXPECT_EQ(buffer->bindBuffers(), NResultOK);
        EXPECT_EQ(buffer->setProgram(effect.get(), 0), NResultOK);
        EXPECT_EQ(draw(), NResultOK);
        return shown(scene.read(), 64);
    };
    // Primitive 4 (a list), three indices from the fourth (byte 12): the middle triangle only.
    EXPECT_EQ(drawWith([&] { return buffer->draw(4, 3, 12); }), (std::array<bool, 3>{false, true, false}));
    // A fan is drawn as a list: three separate triangles.
    EXPECT_EQ(drawWith([&] { return buffer->drawAll(kNGLPrimitiveTriangleFan); }),
              (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(drawWith([&] { return buffer->drawCount(4, 6); }), (std::array<bool, 3>{true, true, false}));

    // Without indices, drawAll draws no vertex; a count draws from the first vertex.
    NRef<NGLModel> plain = threeTriangles(false);
    ASSERT_TRUE(plain->prepareWithStateManager(scene.manager.get()));
    buffer = plain->vertexBuffer();
    EXPECT_FALSE(ncast<NGLDirectX11VertexBuffer>(buffer)->indexBuffer());
    EXPECT_EQ(drawWith([&] { return buffer->drawAll(4); }), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(drawWith([&] { return buffer->draw(4, 3, 12); }), (std::array<bool, 3>{true, false, false}));
}

TEST(DX11VertexBuffer, UpdatesChangeTheBuffersWithinTheirSize) {
    Scene scene(64, 24);
    ASSERT_TRUE(scene.ready());
    NRef<NGLEffect> effect = scene.effect(kNGLEffectVertexColor);
    NRef<NGLModel> model = threeTriangles(true);
    ASSERT_TRUE(model->prepareWithStateManager(scene.manager.get()));
    NGLVertexBuffer* buffer = model->vertexBuffer();
    // The first triangle turns from red to green: the colours of its three vertices.
    const float green[4] = {0, 1, 0, 1};
    for (uint32_t v = 0; v < 3; ++v) ASSERT_EQ(buffer->updateVertices(green, v * 7 + 3, 4), NResultOK);
    // The indices of the third triangle point at the first.
    const uint32_t first[3] = {0, 1, 2};
    ASSERT_EQ(buffer->updateIndices(first, 6, 3), NResultOK);
    scene.beginFrame(0, 0, 0, 1);
    scene.draw(effect.get(), model.get(), 4, nullptr);
    std::vector<uint8_t> pixels = scene.read();
    EXPECT_EQ(pixels[(5 * 64 + 5) * 4 + 1], 255);  // green now
    EXPECT_EQ(pixels[(5 * 64 + 5) * 4], 0);
    EXPECT_EQ(pixels[(5 * 64 + 45) * 4 + 2], 0);  // the blue one is not drawn any more
    // Past the end, or without data.
    EXPECT_EQ(buffer->updateVertices(green, 62, 4), NResultInvalidArguments);
    EXPECT_EQ(buffer->updateVertices(nullptr, 0, 4), NResultInvalidArguments);
    EXPECT_EQ(buffer->updateIndices(first, 7, 3), NResultInvalidArguments);
    EXPECT_EQ(buffer->updateVertices(green, 0, 0), NResultOK);
    NRef<NGLModel> plain = threeTriangles(false);
    ASSERT_TRUE(plain->prepareWithStateManager(scene.manager.get()));
    EXPECT_EQ(plain->vertexBuffer()->updateIndices(first, 0, 3), NResultFail);
}

TEST(DX11VertexBuffer, BuffersAreMadeAgainOnlyWithTheSameSizes) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLModel> model = threeTriangles(true);
    ASSERT_TRUE(model->prepareWithStateManager(scene.manager.get()));
    auto* buffer = ncast<NGLDirectX11VertexBuffer>(model->vertexBuffer());
    MD3D11Buffer* vertices = buffer->vertexBuffer();
    std::vector<float> data(model->vertexData(), model->vertexData() + model->vertexFloatCount());
    EXPECT_EQ(buffer->recreate(data.data(), uint32_t(data.size() - 7), model->indexData(), 9), NResultFail);
    EXPECT_EQ(buffer->vertexBuffer(), vertices);
    EXPECT_EQ(buffer->recreate(data.data(), uint32_t(data.size()), model->indexData(), 8), NResultFail);
    EXPECT_EQ(model->recreateBuffer(), NResultOK);
    EXPECT_TRUE(buffer->vertexBuffer() && buffer->indexBuffer());
    EXPECT_EQ(buffer->prepareForReset(), NResultNotImplemented);
    // Before a program is set there is nothing to draw with; an effect without a program is refused.
    EXPECT_EQ(buffer->drawAll(4), NResultFail);
    LevelCapture log(kNLogLevelDebug);
    NRef<NGLEffect> unprepared = NGLEffect::effectWithType(kNGLEffectVertexColor);
    EXPECT_EQ(buffer->setProgram(unprepared.get(), 0), NResultFail);
    EXPECT_TRUE(log.mentions("bad program type."));
    // A layout that does not feed the shader: the textured effect wants texture coordinates.
    NRef<NGLEffect> textured = scene.effect(kNGLEffectTexture);
    ASSERT_TRUE(textured->prepareWithStateManager(scene.manager.get()));
    EXPECT_EQ(buffer->setProgram(textured.get(), 0), NResultFail);
    EXPECT_TRUE(log.mentions("failed to create input layout with result [0x80070057]."));
    EXPECT_FALSE(buffer->inputLayout());
}

// A buffer drawn again with the same program and offset keeps its input layout; another offset and
// released device objects make it anew, and the draws show the same.
TEST(DX11VertexBuffer, TheInputLayoutIsMadeAgainOnlyWhenWhatItFeedsChanges) {
    Scene scene(64, 24);
    ASSERT_TRUE(scene.ready());
    NRef<NGLEffect> effect = scene.effect(kNGLEffectVertexColor);
    NRef<NGLModel> model = threeTriangles(true);
    ASSERT_TRUE(effect->prepareWithStateManager(scene.manager.get()));
    ASSERT_TRUE(model->prepareWithStateManager(scene.manager.get()));
    auto* buffer = ncast<NGLDirectX11VertexBuffer>(model->vertexBuffer());
    auto drawWith = [&](uint64_t offset) {
        scene.beginFrame(0, 0, 0, 1);
        EXPECT_EQ(effect->program()->begin(), NResultOK);
        EXPECT_TRUE(effect->setMVPMatrix(scene.projection()));
        EXPECT_EQ(buffer->bindBuffers(), NResultOK);
        EXPECT_EQ(buffer->setProgram(effect.get(), offset), NResultOK);
        EXPECT_EQ(buffer->drawAll(4), NResultOK);
        return shown(scene.read(), 64);
    };
    const std::array<bool, 3> all{true, true, true};
    EXPECT_EQ(drawWith(0), all);
    NComPtr<MD3D11InputLayout> first = NComPtr<MD3D11InputLayout>::retain(buffer->inputLayout());
    ASSERT_TRUE(first);
    EXPECT_EQ(drawWith(0), all);
    EXPECT_EQ(buffer->inputLayout(), first.get());
    // Another offset (one record further): another layout; back at 0, another again, drawn the same.
    ASSERT_EQ(buffer->setProgram(effect.get(), 28), NResultOK);
    NComPtr<MD3D11InputLayout> moved = NComPtr<MD3D11InputLayout>::retain(buffer->inputLayout());
    EXPECT_TRUE(moved);
    EXPECT_NE(moved.get(), first.get());
    EXPECT_EQ(drawWith(0), all);
    EXPECT_NE(buffer->inputLayout(), moved.get());
    // Released device objects, then new buffers: made anew, drawn the same.
    buffer->releaseDeviceObjects();
    EXPECT_FALSE(buffer->inputLayout());
    EXPECT_EQ(model->recreateBuffer(), NResultOK);
    EXPECT_EQ(drawWith(0), all);
    EXPECT_TRUE(buffer->inputLayout());
}
