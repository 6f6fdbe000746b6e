// Vertex buffers and programs of the Direct3D 9 back end: declarations from vertex formats, the
// refused draws and updates, fans, and the refused texture bindings of programs.
#include <gtest/gtest.h>

#include <vector>

#include "D3D9Test.h"
#include "foundation/containers/NData.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/d3d9/NGLDirectX9Program.h"
#include "ngl/d3d9/NGLDirectX9VertexBuffer.h"
#include "support/LogCapture.h"

using namespace ngl9;

TEST(Direct3D9Resources, DeclarationsFollowTheVertexFormat) {
    NGLVertexFormat format;
    format.stride = 8;
    format.position = 2;
    format.texCoord = 2;
    format.color[0] = 4;
    const std::vector<ND3D9VertexElement> elements = NGLDirectX9VertexBuffer::declarationElements(format);
    struct Expected {
        uint16_t offset;
        uint8_t type, usage, index;
    } expected[] = {{0, kND3D9DeclTypeFloat2, kND3D9DeclUsagePosition, 0},
                    {8, kND3D9DeclTypeFloat2, kND3D9DeclUsageTexCoord, 0},
                    {16, kND3D9DeclTypeFloat4, kND3D9DeclUsageColor, 0}};
    ASSERT_EQ(elements.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(elements[i].stream, 0);
        EXPECT_EQ(elements[i].offset, expected[i].offset) << i;
        EXPECT_EQ(elements[i].type, expected[i].type) << i;
        EXPECT_EQ(elements[i].usage, expected[i].usage) << i;
        EXPECT_EQ(elements[i].usageIndex, expected[i].index) << i;
    }
    EXPECT_EQ(elements[3].stream, 0xFF);
    EXPECT_EQ(elements[3].type, kND3D9DeclTypeUnused);
}

TEST(Direct3D9Resources, RefusedDrawsAndUpdatesLeaveTheBufferAlone) {
    Scene scene(8, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLModel> quad = texturedQuad(0, 0, 8, 8);
    ASSERT_TRUE(quad->prepareWithStateManager(scene.manager.get()));
    NGLVertexBuffer* buffer = quad->vertexBuffer();
    ASSERT_TRUE(buffer);
    LogCapture log;
    EXPECT_EQ(buffer->draw(3, 4, 0), NResultInvalidArguments);
    EXPECT_TRUE(log.contains("[DX9VertexBuffer ] line loop is unsupported.")) << log.text();
    const float data[8] = {};
    EXPECT_EQ(buffer->updateVertices(data, 16, 8), NResultFail);
    EXPECT_TRUE(log.mentions("trying to update more vertex data than stored")) << log.text();
    EXPECT_EQ(buffer->recreate(data, 8, nullptr, 0), NResultFail);  // another size
}

// A fan is drawn as the triangles it stands for.
TEST(Direct3D9Resources, AFanCoversItsPolygon) {
    Scene scene(8, 8);
    ASSERT_TRUE(scene.ready());
    const float vertices[] = {1, 1, 0, 0, 0, 7, 1, 0, 0, 0, 7, 7, 0, 0, 0, 1, 7, 0, 0, 0};
    NRef<NGLModel> fan = NGLModel::modelWithData(texturedFormat(), vertices, 20, nullptr, 0, false);
    NRef<NGLEffect> effect = scene.repository->effectForType(4);
    ASSERT_TRUE(effect && effect->prepareWithStateManager(scene.manager.get()));
    ASSERT_TRUE(fan->prepareWithStateManager(scene.manager.get()));
    scene.beginFrame(0, 0, 0, 1);
    ASSERT_EQ(effect->program()->begin(), NResultOK);
    EXPECT_TRUE(effect->setMVPMatrix(scene.projection()));
    EXPECT_TRUE(effect->setColor(NGLVector4(0, 1, 0, 1)));
    NGLVertexBuffer* buffer = fan->vertexBuffer();
    ASSERT_EQ(buffer->bindBuffers(), NResultOK);
    ASSERT_EQ(buffer->setProgram(effect.get(), 0), NResultOK);
    EXPECT_EQ(buffer->drawCount(5, 4), NResultOK);
    ASSERT_EQ(scene.manager->endFrame(false), NResultOK);
    const std::vector<uint8_t> pixels = scene.read();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Scene::at(pixels, 8, x, y),
                      x >= 1 && x < 7 && y >= 1 && y < 7 ? 0x00FF00FFu : 0x000000FFu)
                << x << ", " << y;
}

TEST(Direct3D9Resources, ProgramsRefuseWhatTheyCannotBind) {
    Scene scene(8, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLEffect> effect = scene.repository->effectForType(2);
    ASSERT_TRUE(effect && effect->prepareWithStateManager(scene.manager.get()));
    NGLProgram* program = effect->program();
    ASSERT_TRUE(ncast<NGLDirectX9Program>(program));
    EXPECT_EQ(ncast<NGLDirectX9Program>(program)->kind(), kNGLDirectX9ProgramByteCode);
    const NGLUniformLocation missing = program->uniformLocation("u_time");
    EXPECT_FALSE(missing.isPresent());
    NRef<NGLTexture> texture = makeTexture(scene.manager.get(), 1, 1, {1, 2, 3, 4});
    EXPECT_EQ(program->setTexture(missing, texture.get(), 0), NResultInvalidArguments);
    const NGLUniformLocation map = program->uniformLocation("u_map_0");
    ASSERT_TRUE(map.isPresent());
    EXPECT_EQ(program->setTexture(map, texture.get(), 4), NResultInvalidArguments);
    EXPECT_EQ(program->setTexture(map, texture.get(), 0), NResultOK);
    NGLUniformLocation wrongStage = program->uniformLocation("u_alpha");
    wrongStage.stage = 7;
    EXPECT_EQ(program->setFloat(wrongStage, 1.0f), NResultInvalidArguments);
    // Sources are not this back end's.
    NRef<NGLProgram> other = scene.manager->createProgram();
    other->setStateManager(scene.manager.get());
    EXPECT_EQ(other->initWithVertexAndFragmentCode(nullptr, nullptr), NResultNotImplemented);
    EXPECT_EQ(ncast<NGLDirectX9Program>(other.get())->kind(), kNGLDirectX9ProgramSources);
    // Effect source without the effects module: nothing is made and nothing is drawn.
    EXPECT_EQ(other->initWithEffectCode(nullptr), NResultOK);
    EXPECT_EQ(other->begin(), NResultOK);
    EXPECT_EQ(other->end(), NResultOK);
}
