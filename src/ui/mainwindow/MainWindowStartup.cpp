// What the main window library offers to the start-up registrations.
#include "ui/mainwindow/MainWindowStartup.h"

#include "foundation/NStartup.h"
#include "ui/mainwindow/QDActionsController.h"
#include "widgets/WidgetsStartup.h"

void nstartupOfferMainWindow(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferWidgets);
    catalog.offer(QDActionsController::kClass, &QDActionsController::create);
}
