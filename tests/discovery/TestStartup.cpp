// This test program registers the discovery library's classes (and those of the libraries below it)
// and runs its tests on the GUI thread of an application object, where the scanners' reports
// arrive through the main run loop.
#include "discovery/DiscoveryStartup.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferDiscovery);
    catalog.include(nstartupOfferFoundationQt);
}

bool ntestNeedsQtApplication() {
    return true;
}
