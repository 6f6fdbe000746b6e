// This test program registers the audio stand-in and the libraries it builds on.
#include "foundation/NStartup.h"
#include "platform/audio/AudioStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformAudio);
}
