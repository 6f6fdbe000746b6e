// This test program registers the classes of the connection library and of the libraries it builds on.
#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferConnection);
}
