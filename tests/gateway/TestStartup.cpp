// This test program registers the classes of the gateway library and of the libraries it builds on,
// as the application does.
#include "foundation/NStartup.h"
#include "gateway/GatewayStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferGateway);
}
