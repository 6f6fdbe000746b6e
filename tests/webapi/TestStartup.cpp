// The local HTTP API tests' start-up: the library's classes with those it builds on, and the GUI
// thread's event loop, on which the API answers its requests.
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "webapi/WebAPIStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferWebAPI);
}

bool ntestNeedsQtApplication() {
    return true;
}
