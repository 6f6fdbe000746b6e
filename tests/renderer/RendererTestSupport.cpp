#include "RendererTestSupport.h"

#include "foundation/NStartup.h"
#include "media/imaging/NColor.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/overlays/QDGLShadowSprite.h"
#include "support/QtTestSupport.h"
#include "support/SoftwareGLEnvironment.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
    catalog.include(nstartupOfferMediaQt);  // the platform bitmap and fonts labels draw with
}

namespace rendertest {

namespace {
testing::Environment* const kRendererDisplay =
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("renderer_tests"));
}

void Pixels::SetUp() {
    window = std::make_unique<QWindow>();
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(0, 0, kViewWidth, kViewHeight);
    handle = nd3d11RegisterWindow(window.get());
    NGLContextOptions options;
    options.backend = kNGLBackendDirect3D11;
    options.rasterizer = 0;
    context = NGLDirectX11ContextWin32::contextWithWindow(handle, options);
    ASSERT_TRUE(context && context->isValid());
    context->setupDefaultStates();
    manager = NGLRenderManager::managerWithContext(context.get());
    ASSERT_TRUE(manager->stateManager());
    manager->vertexRepository()->registerModel(QDGLShadowSprite::createShadowModel().get());
    clock = nadoptNew(new HandClock);
    manager->setFrameClock(clock.get());
    manager->setTransactionsEnabled(false);
    NRect view{{0, 0}, {double(kViewWidth), double(kViewHeight)}};
    manager->rootRenderer()->setBounds(view);
    manager->rootRenderer()->setPixelBounds(view);
    tree = nnew<NGLRenderTree>();
    tree->initWithRenderManager(manager.get());
    tree->setFrameImmediate(view);
    tree->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
    manager->addRenderer(tree.get());
}

void Pixels::TearDown() {
    tree = nullptr;
    if (manager) manager->shutdown();
    manager = nullptr;
    context = nullptr;
    nd3d11UnregisterWindow(handle);
    window.reset();
}

std::vector<uint8_t> Pixels::frame() {
    manager->setNeedsRedraw();
    EXPECT_TRUE(manager->renderFrame());
    std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4, 0xCD);
    EXPECT_EQ(manager->stateManager()->readPixels(0, 0, kViewWidth, kViewHeight, pixels.data(), pixels.size(),
                                                  kNGLReadPixelsRGBA),
              NResultOK);
    return pixels;
}

}  // namespace rendertest
