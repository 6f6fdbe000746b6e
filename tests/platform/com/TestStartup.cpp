// This test program registers the foundation only: the COM-style base needs no registration.
#include "foundation/NStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
}
