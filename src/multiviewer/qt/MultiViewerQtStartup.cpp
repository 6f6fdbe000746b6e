#include "multiviewer/qt/MultiViewerQtStartup.h"

#include "foundation/NStartup.h"
#include "multiviewer/MQDMultiViewerWindow.h"
#include "multiviewer/qt/QDMultiViewerQtLauncher.h"
#include "multiviewer/qt/QDQtMultiViewer.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "renderer/QDGLRendererStartup.h"

void nstartupOfferMultiViewerQt(NStartupCatalog& catalog) {
    // The grid draws through the Direct3D 11 stand-in over OpenGL and the remote-screen renderer's
    // effects.
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferRenderer);
    catalog.offer(QDQtMultiViewer::kClass, &QDQtMultiViewer::create, MQDMultiViewerWindow::kClass);
    // What the Dispatcher opens a multi-viewer with.
    catalog.offer(QDMultiViewerQtLauncher::kClass, &QDMultiViewerQtLauncher::create,
                  QDMultiViewerLauncher::kClass);
}
