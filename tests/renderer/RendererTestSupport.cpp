#include "RendererTestSupport.h"

#include "foundation/NStartup.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/scene/NGLModel.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/overlays/QDGLShadowSprite.h"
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
    openView(kViewWidth, kViewHeight);
    if (HasFatalFailure()) return;
    manager->vertexRepository()->registerModel(QDGLShadowSprite::createShadowModel().get());
}

}  // namespace rendertest
