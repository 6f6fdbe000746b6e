// This test program registers the networking core's classes (and those of the libraries below it).
#include "foundation/NStartup.h"
#include "net/NetStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNet);
}
