// This test program registers the screen codecs' classes (and those of the libraries below them), and
// the RFB client's, whose MVS rectangle decoder it tests with the codec.
#include "foundation/NStartup.h"
#include "media/screencodecs/ScreenCodecsStartup.h"
#include "rfb/RFBStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferScreenCodecs);
    catalog.include(nstartupOfferRFB);
}
