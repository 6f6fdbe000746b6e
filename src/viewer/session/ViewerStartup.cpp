#include "viewer/session/ViewerStartup.h"

#include "app/QDSessionObjects.h"
#include "foundation/NStartup.h"
#include "renderer/QDGLRendererStartup.h"
#include "viewer/session/QDQtViewer.h"

void nstartupOfferViewer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRenderer);
    catalog.offer(QDQtViewer::kClass, &QDQtViewer::create, QDSessionViewer::kClass);
}
