#include "NGLD3D11Test.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "foundation/NStartup.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/NGLPixelFixture.h"
#include "support/QtTestSupport.h"
#include "support/SoftwareGLEnvironment.h"
#include "support/TestFiles.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferMediaQt);  // the platform bitmap and fonts the text labels draw with
}

namespace ngldx {

namespace {

// One X display and one GUI application for the whole program, before the first test and gone after
// the last. The GL is Mesa's software rasteriser, chosen before the application.
testgl::SoftwareGLEnvironment* const kDisplay = static_cast<testgl::SoftwareGLEnvironment*>(
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("ngl_d3d11_tests")));

}  // namespace

peers::XvfbDisplay* display() {
    return kDisplay->display();
}

// ---- windows ----

TestWindow::TestWindow(int width, int height) {
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(0, 0, width, height);
    handle = nd3d11RegisterWindow(window.get());
}

TestWindow::~TestWindow() {
    nd3d11UnregisterWindow(handle);
    window.reset();
}

bool TestWindow::showAndWait() {
    window->show();
    return pumpUntil([this] { return window->isExposed(); });
}

bool TestWindow::hideAndWait() {
    window->hide();
    return pumpUntil([this] { return !window->isExposed(); });
}

// ---- scenes ----

NGLContextOptions Scene::defaultOptions() {
    NGLContextOptions options;
    options.backend = kNGLBackendDirect3D11;
    options.rasterizer = testgl::testRasterizer();
    return options;
}

Scene::Scene(int w, int h, NGLContextOptions options) : width(w), height(h) {
    window = std::make_unique<TestWindow>(w, h);
    context = NGLDirectX11ContextWin32::contextWithWindow(window->handle, options);
    if (!context || !context->isValid()) return;
    // As the render view does.
    EXPECT_EQ(context->setMultithreadProtected(true), NResultOK);
    context->setupDefaultStates();
    manager = NGLStateManager::stateManagerForContext(context.get());
    repository = NGLShaderRepo::repository();
    EXPECT_EQ(repository->registerEffectsOfCreators(kNGLBackendDirect3D11), 1);
}

Scene::~Scene() {
    repository = nullptr;
    if (manager) manager->releaseResources();
    manager = nullptr;
    context = nullptr;
    window.reset();
}

NGLDirectX11StateManager* Scene::direct() const {
    return ncast<NGLDirectX11StateManager>(manager.get());
}

void Scene::beginFrame(float r, float g, float b, float a) {
    ASSERT_EQ(manager->beginFrame(), NResultOK);
    ASSERT_EQ(manager->setViewport(0, 0, width, height, false), NResultOK);
    ASSERT_EQ(manager->setCullFaceEnabled(false), NResultOK);
    manager->setClearColor(r, g, b, a);
    ASSERT_EQ(manager->clear(kNGLClearColor | kNGLClearDepth), NResultOK);
}

NGLMatrix4 Scene::projection() const {
    return manager->projectionForRect(NRect{{0, 0}, {double(width), double(height)}});
}

NRef<NGLEffect> Scene::effect(int32_t type) {
    return repository->effectForType(type);
}

void Scene::draw(NGLEffect* effect, NGLModel* model, int32_t primitive,
                 const std::function<void(NGLEffect*)>& uniforms, uint32_t count) {
    ASSERT_TRUE(effect);
    ASSERT_TRUE(effect->prepareWithStateManager(manager.get()));
    ASSERT_TRUE(model->prepareWithStateManager(manager.get()));
    NGLProgram* program = effect->program();
    ASSERT_EQ(program->begin(), NResultOK);
    EXPECT_TRUE(effect->setMVPMatrix(projection()));
    if (uniforms) uniforms(effect);
    NGLVertexBuffer* buffer = model->vertexBuffer();
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->bindBuffers(), NResultOK);
    ASSERT_EQ(buffer->setProgram(effect, 0), NResultOK);
    if (count > 0)
        EXPECT_EQ(buffer->drawCount(primitive, count), NResultOK);
    else
        EXPECT_EQ(buffer->drawAll(primitive), NResultOK);
    EXPECT_EQ(program->end(), NResultOK);
}

std::vector<uint8_t> Scene::read() {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xCD);
    EXPECT_EQ(manager->readPixels(0, 0, width, height, pixels.data(), pixels.size(), kNGLReadPixelsRGBA),
              NResultOK);
    return pixels;
}

NRef<NGLTexture> makeTexture(NGLStateManager* manager, int width, int height,
                             const std::vector<uint8_t>& rgba, int32_t filter) {
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(manager, filter);
    EXPECT_TRUE(texture);
    if (!texture) return nullptr;
    EXPECT_EQ(texture->setBytes(rgba.data(), NIntSize{width, height}, NBitmapFormatRGBA32, int64_t(width) * 4,
                                false),
              NResultOK);
    return texture;
}

// ---- models ----

NGLVertexFormat texturedFormat() {
    NGLVertexFormat format;
    format.stride = 5;
    format.position = 3;
    format.texCoord = 2;
    return format;
}

NGLVertexFormat coloredFormat() {
    NGLVertexFormat format;
    format.stride = 7;
    format.position = 3;
    format.color[0] = 4;
    return format;
}

NGLVertexFormat pointFormat() {
    NGLVertexFormat format;
    format.stride = 8;
    format.position = 4;
    format.color[0] = 4;
    return format;
}

NRef<NGLModel> texturedQuad(float left, float bottom, float right, float top, float z) {
    const float vertices[] = {left, top,    z, 0, 0, right, top,    z, 1, 0,
                              left, bottom, z, 0, 1, right, bottom, z, 1, 1};
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    return NGLModel::modelWithData(texturedFormat(), vertices, 20, indices, 6, false);
}

NRef<NGLModel> coloredQuad(float left, float bottom, float right, float top, float z, const float c[4]) {
    const float vertices[] = {left, top,   z,      c[0], c[1], c[2],   c[3], right, top,  z,
                              c[0], c[1],  c[2],   c[3], left, bottom, z,    c[0],  c[1], c[2],
                              c[3], right, bottom, z,    c[0], c[1],   c[2], c[3]};
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    return NGLModel::modelWithData(coloredFormat(), vertices, 28, indices, 6, false);
}

// ---- reference pictures ----

Picture::Picture(int w, int h, std::array<double, 4> background)
    : width(w),
      height(h),
      color(size_t(w) * h, background),
      known(size_t(w) * h, 1),
      ambiguous(size_t(w) * h, 0) {}

void Picture::triangle(const Vertex2& a, const Vertex2& b, const Vertex2& c) {
    double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::fabs(area) < 1e-9) return;  // no pixel is drawn for a triangle without area
    const Vertex2* v[3] = {&a, &b, &c};
    int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))) - 1);
    int x1 = std::min(width - 1, int(std::ceil(std::max({a.x, b.x, c.x}))) + 1);
    int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))) - 1);
    int y1 = std::min(height - 1, int(std::ceil(std::max({a.y, b.y, c.y}))) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double weight[3];
            double closest = 1e300;
            bool inside = true;
            for (int e = 0; e < 3; ++e) {
                const Vertex2& p = *v[(e + 1) % 3];
                const Vertex2& q = *v[(e + 2) % 3];
                // The edge opposite vertex e, signed so that the inside is positive.
                double edge = ((q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x)) / area;
                weight[e] = edge;
                double distance = edge * std::fabs(area) / std::hypot(q.x - p.x, q.y - p.y);
                closest = std::min(closest, distance);
                if (edge < 0) inside = false;
            }
            size_t i = size_t(y) * width + x;
            if (std::fabs(closest) < 1e-3) {
                ambiguous[i] = 1;
                continue;
            }
            if (!inside) continue;
            ambiguous[i] = 0;
            for (int k = 0; k < 4; ++k)
                color[i][k] = weight[0] * a.color[k] + weight[1] * b.color[k] + weight[2] * c.color[k];
        }
}

int Picture::compare(const std::vector<uint8_t>& pixels, int tolerance, const std::string& what) const {
    int compared = 0, wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t i = size_t(y) * width + x;
            if (!known[i] || ambiguous[i]) continue;
            ++compared;
            for (int k = 0; k < 4; ++k) {
                int want = unorm(color[i][k]);
                int got = pixels[i * 4 + size_t(k)];
                if (std::abs(want - got) > tolerance) {
                    if (wrong++ < 5)
                        first << " (" << x << "," << y << ")[" << k << "] want " << want << " got " << got;
                    break;
                }
            }
        }
    EXPECT_EQ(wrong, 0) << what << ": " << wrong << " of " << compared << " pixels differ:" << first.str();
    return compared;
}

// ---- logs ----

LevelCapture::LevelCapture(int32_t level) {
    logger_ = NLogger::sharedLogger();
    output_ = NLoggerOutputStream::create(level, stream_.get());
    output_->setShowsTime(false);
    output_->setShowsObject(false);
    output_->setShowsModule(true);
    (void)logger_->addOutput(output_.get());  // always succeeds
}

LevelCapture::~LevelCapture() {
    logger_->removeOutput(output_.get());
}

}  // namespace ngldx
