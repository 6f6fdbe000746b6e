// What the main window library offers to the start-up registrations.
#include "ui/mainwindow/MainWindowStartup.h"

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "ui/mainwindow/QDStyleConstants.h"
#include "ui/mainwindow/QDTheme.h"

void nstartupOfferMainWindow(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.offer(QDTheme::kClass, &QDTheme::create);
    catalog.offerStep("QDStyleConstants", &QDStyleConstants::build);
}
