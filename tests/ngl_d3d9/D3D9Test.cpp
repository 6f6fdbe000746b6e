#include "D3D9Test.h"

#include "foundation/NStartup.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/d3d9/NGLDirectX9Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/NGLPixelFixture.h"
#include "support/QtTestSupport.h"
#include "support/SoftwareGLEnvironment.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX9);
}

namespace ngl9 {

namespace {

testgl::SoftwareGLEnvironment* const kDisplay = static_cast<testgl::SoftwareGLEnvironment*>(
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("ngl_d3d9_tests")));

}  // namespace

TestWindow::TestWindow(int width, int height) {
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(0, 0, width, height);
    handle = nd3d11RegisterWindow(window.get());
}

TestWindow::~TestWindow() {
    nd3d11UnregisterWindow(handle);
    window.reset();
}

NGLContextOptions Scene::defaultOptions() {
    NGLContextOptions options;
    options.backend = kNGLBackendDirect3D9;
    options.rasterizer = testgl::testRasterizer();
    return options;
}

Scene::Scene(int w, int h, NGLContextOptions options) : width(w), height(h) {
    window = std::make_unique<TestWindow>(w, h);
    context = NGLDirectX9Context::contextWithWindow(window->handle, options);
    if (!context || !context->isValid()) return;
    // As the render view does.
    EXPECT_EQ(context->setMultithreadProtected(true), NResultOK);
    context->setupDefaultStates();
    manager = NGLStateManager::stateManagerForContext(context.get());
    repository = NGLShaderRepo::repository();
    EXPECT_EQ(repository->registerEffectsOfCreators(kNGLBackendDirect3D9), 1);
}

Scene::~Scene() {
    repository = nullptr;
    if (manager) manager->releaseResources();
    manager = nullptr;
    context = nullptr;
    window.reset();
}

void Scene::beginFrame(float r, float g, float b, float a) {
    ASSERT_EQ(manager->beginFrame(), NResultOK);
    ASSERT_EQ(manager->setViewport(0, 0, width, height, false), NResultOK);
    ASSERT_EQ(manager->setCullFaceEnabled(false), NResultOK);
    manager->setClearColor(r, g, b, a);
    ASSERT_EQ(manager->clear(kNGLClearColor), NResultOK);
}

NGLMatrix4 Scene::projection() const {
    return manager->projectionForRect(NRect{{0, 0}, {float(width), float(height)}});
}

void Scene::draw(int32_t type, NGLModel* model, const std::function<void(NGLEffect*)>& uniforms) {
    NRef<NGLEffect> effect = repository->effectForType(type);
    ASSERT_TRUE(effect);
    ASSERT_TRUE(effect->prepareWithStateManager(manager.get()));
    ASSERT_TRUE(model->prepareWithStateManager(manager.get()));
    NGLProgram* program = effect->program();
    ASSERT_TRUE(program);
    ASSERT_EQ(program->begin(), NResultOK);
    EXPECT_TRUE(effect->setMVPMatrix(projection()));
    if (uniforms) uniforms(effect.get());
    NGLVertexBuffer* buffer = model->vertexBuffer();
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->bindBuffers(), NResultOK);
    ASSERT_EQ(buffer->setProgram(effect.get(), 0), NResultOK);
    EXPECT_EQ(buffer->drawAll(4), NResultOK);
    EXPECT_EQ(program->end(), NResultOK);
}

std::vector<uint8_t> Scene::read() {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xCD);
    EXPECT_EQ(manager->readPixels(0, 0, width, height, pixels.data(), pixels.size(), kNGLReadPixelsRGBA),
              NResultOK);
    return pixels;
}

uint32_t Scene::at(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

NRef<NGLTexture> makeTexture(NGLStateManager* manager, int width, int height,
                             const std::vector<uint8_t>& rgba) {
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(manager, kNGLFilterPoint);
    EXPECT_TRUE(texture);
    if (!texture) return nullptr;
    EXPECT_EQ(texture->setBytes(rgba.data(), NIntSize{width, height}, NBitmapFormatRGBA32, int64_t(width) * 4,
                                false),
              NResultOK);
    return texture;
}

NGLVertexFormat texturedFormat() {
    NGLVertexFormat format;
    format.stride = 5;
    format.position = 3;
    format.texCoord = 2;
    return format;
}

NRef<NGLModel> texturedQuad(float left, float bottom, float right, float top) {
    const float vertices[] = {left, top,    0, 0, 0, right, top,    0, 1, 0,
                              left, bottom, 0, 0, 1, right, bottom, 0, 1, 1};
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    return NGLModel::modelWithData(texturedFormat(), vertices, 20, indices, 6, false);
}

}  // namespace ngl9
