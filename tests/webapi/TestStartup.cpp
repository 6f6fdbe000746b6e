// The local HTTP API tests' start-up: the library's classes with those it builds on, the settings
// forms the program offers (which decide the keys a change may name), and the GUI thread's event
// loop, on which the API answers its requests.
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "ui/settings/UISettingsStartup.h"
#include "webapi/WebAPIStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferWebAPI);
    catalog.include(nstartupOfferUISettings);
}

bool ntestNeedsQtApplication() {
    return true;
}
