#include "RendererTestSupport.h"

#include "foundation/NStartup.h"
#include "foundation/core/NLock.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "net/NetStartup.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/scene/NGLModel.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "qdp/QDPStartup.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/overlays/QDGLShadowSprite.h"
#include "rfb/RFBStartup.h"
#include "support/SoftwareGLEnvironment.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
    catalog.include(nstartupOfferMediaQt);  // the platform bitmap and fonts labels draw with
    catalog.include(nstartupOfferRFB);      // a VNC session's client drawing into a holder's layer
    catalog.include(nstartupOfferQDP);      // a QDP session's video drawn by the holder's views
    catalog.include(nstartupOfferNet);
}

namespace rendertest {

namespace {
testing::Environment* const kRendererDisplay =
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("renderer_tests"));
}

void Pixels::SetUp() {
    openView(kViewWidth, kViewHeight);
    if (HasFatalFailure()) return;
    manager->vertexRepository()->registerModel(QDGLShadowSprite::createShadowModel().get());
}

void AnimatedPixels::SetUp() {
    Pixels::SetUp();
    if (HasFatalFailure()) return;
    manager->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
    manager->setTransactionsEnabled(true);
    start = clock->now_;
}

void AnimatedPixels::TearDown() {
    Pixels::TearDown();
    poster.drop();
}

void AnimatedPixels::at(double seconds) {
    clock->now_ = start + seconds;
    poster.runAll();
    (void)frame();
}

void HolderPixels::SetUp() {
    Pixels::SetUp();
    if (HasFatalFailure()) return;
    holder = nnew<QDGLLayerHolder>();
    holder->initWithRenderManager(manager.get());
    tree->addChild(holder.get());
    holder->setContentRect(NIntRect{{0, 0}, {kViewWidth, kViewHeight}});
}

void HolderPixels::TearDown() {
    holder = nullptr;
    Pixels::TearDown();
}

std::vector<uint8_t> HolderPixels::pass() {
    {
        NLockGuard hold(manager->lock());
        if (holder->needsUpdate()) {
            uint32_t flags = 0;
            holder->updateLayers(&flags);
        }
    }
    manager->performDeferredUpdates();
    return frame();
}

}  // namespace rendertest
