// This test program registers the classes of the server storage and of the libraries it builds on.
#include "foundation/NStartup.h"
#include "servers/ServersStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
}
