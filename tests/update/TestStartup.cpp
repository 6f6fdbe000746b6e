// This test program registers the update library's classes (and those of the libraries below it).
#include "foundation/NStartup.h"
#include "update/UpdateStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferUpdate);
}
