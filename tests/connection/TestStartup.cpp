// This test program registers the classes of the connection library and of the libraries it builds
// on, and the proxy clients of the HTTP library, as the application does.
#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "http/HTTPStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferConnection);
    catalog.include(nstartupOfferHTTP);
}
