// What the widget kit offers to the start-up registrations.
#include "widgets/WidgetsStartup.h"

#include <QtGlobal>

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "widgets/NOpenPanelQt.h"
#include "widgets/NSavePanelQt.h"
#include "widgets/QDStyleConstants.h"
#include "widgets/QDTheme.h"

// Q_INIT_RESOURCE names a function in the global namespace.
static void qdInitResourcesOfThisLibrary() {
    Q_INIT_RESOURCE(resources);
}

void qdRegisterWidgetResources() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    qdInitResourcesOfThisLibrary();
}

void nstartupOfferWidgets(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.offer(QDTheme::kClass, &QDTheme::create);
    catalog.offer(NOpenPanelQt::kClass, &NOpenPanelQt::create, NOpenPanel::kClass);
    catalog.offer(NSavePanelQt::kClass, &NSavePanelQt::create, NSavePanel::kClass);
    catalog.offerStep("QDStyleConstants", &QDStyleConstants::build);
    catalog.offerStep("QDWidgetResources", &qdRegisterWidgetResources);
}
