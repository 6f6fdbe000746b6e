// This test program registers the classes of the streams and platform layer (and the foundation's).
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
}
