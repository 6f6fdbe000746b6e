// This test program registers the classes of the security library and of the libraries it builds on.
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "security/DeviceIdentityStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.include(nstartupOfferDeviceIdentity);
}
