// This test program registers the classes of the server storage and list and of the libraries they
// build on, and runs its tests on the GUI thread of an application object, where the gateway
// session's events arrive through the main run loop.
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "servers/ServersStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
    catalog.include(nstartupOfferFoundationQt);
}

bool ntestNeedsQtApplication() {
    return true;
}
