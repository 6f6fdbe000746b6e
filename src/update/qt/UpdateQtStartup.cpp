#include "update/qt/UpdateQtStartup.h"

#include "foundation/NStartup.h"
#include "update/NUpdaterUIController.h"
#include "update/UpdateStartup.h"
#include "update/qt/NQtUpdaterDialogController.h"
#include "widgets/WidgetsStartup.h"

void nstartupOfferUpdateQt(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferUpdate);
    catalog.include(nstartupOfferWidgets);
    catalog.offer(NQtUpdaterDialogController::kClass, &NQtUpdaterDialogController::create,
                  NUpdaterUIController::kClass);
}
