// This test program registers the classes of the libraries the security library builds on.
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
}
