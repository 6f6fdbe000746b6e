// This test program registers the screen codecs' classes (and those of the libraries below them).
#include "foundation/NStartup.h"
#include "media/screencodecs/ScreenCodecsStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferScreenCodecs);
}
