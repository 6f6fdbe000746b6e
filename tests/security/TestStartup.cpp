// This test program registers the classes of the security library and of the libraries it builds on.
#include "foundation/NStartup.h"
#include "security/SecurityStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSecurity);
}
