// The application tests' start-up: the application library's classes, and the GUI thread's event
// loop for the instance socket.
#include "app/QDStartup.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferApp);
}

bool ntestNeedsQtApplication() {
    return true;
}
