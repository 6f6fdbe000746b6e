// This test program registers the classes of the connection library and of the libraries it builds
// on, as the application does.
#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferConnection);
}
