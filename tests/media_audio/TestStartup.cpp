// This test program registers the sound classes and the libraries they build on.
#include "foundation/NStartup.h"
#include "media/audio/AudioOutStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaAudio);
}
