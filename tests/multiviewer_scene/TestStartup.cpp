// The scene tests' start-up: the Direct3D 11 stand-in over the private display's GL, the render core's
// back end, the remote-screen renderer's effects and the platform bitmaps and fonts labels draw with.
#include "foundation/NStartup.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "renderer/QDGLRendererStartup.h"
#include "support/SoftwareGLEnvironment.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
    catalog.include(nstartupOfferMediaQt);
}

namespace {
testing::Environment* const kSceneDisplay =
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("multiviewer_scene_tests"));
}
