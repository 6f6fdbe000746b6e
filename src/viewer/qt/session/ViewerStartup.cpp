#include "viewer/qt/session/ViewerStartup.h"

#include "app/QDSessionObjects.h"
#include "foundation/NStartup.h"
#include "renderer/QDGLRendererStartup.h"
#include "viewer/qt/session/QDQtViewer.h"
#include "viewer/qt/session/QDQtViewerWindowLink.h"

void nstartupOfferViewer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRenderer);
    // The program's windows: a viewer window, its render view and controller per renderer.
    QDQtViewer::setDefaultWindowMaker(&QDQtViewerWindowLink::make);
    catalog.offer(QDQtViewer::kClass, &QDQtViewer::create, QDSessionViewer::kClass);
}
