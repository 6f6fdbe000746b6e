// This test program registers the QDP library's classes (and those of the libraries below it) and
// the foundation's Qt layer: the tasks' results and timers travel through the main run loop.
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "qdp/QDPStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferFoundationQt);
}

bool ntestNeedsQtApplication() {
    return true;
}
