#include "viewer/qt/session/ViewerStartup.h"

#include "app/QDSessionObjects.h"
#include "foundation/NStartup.h"
#include "keyboard/qt/KeyboardQtStartup.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "renderer/QDGLRendererStartup.h"
#include "viewer/qt/session/QDQtViewer.h"
#include "viewer/qt/session/QDQtViewerWindowLink.h"

void nstartupOfferViewer(NStartupCatalog& catalog) {
    // The render views draw through the Direct3D 11 stand-in over OpenGL and the render core's back end.
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
    // The keyboard hook the keyboard manager takes the viewer windows' keys from (without it no key
    // reached a session).
    catalog.include(nstartupOfferKeyboardQt);
    // The program's windows: a viewer window, its render view and controller per renderer.
    QDQtViewer::setDefaultWindowMaker(&QDQtViewerWindowLink::make);
    catalog.offer(QDQtViewer::kClass, &QDQtViewer::create, QDSessionViewer::kClass);
}
