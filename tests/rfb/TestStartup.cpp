// This test program registers the RFB library's classes (and those of the libraries below it).
#include "foundation/NStartup.h"
#include "net/NetStartup.h"
#include "rfb/RFBStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRFB);
    catalog.include(nstartupOfferNet);
}
