// This test program registers the QDP library's classes (and those of the libraries below it), and the
// codecs and the audio output the sound channel plays through.
#include "foundation/NStartup.h"
#include "media/audio/AudioOutStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"
#include "media/mediafoundation/MFStartup.h"
#include "qdp/QDPStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferMediaAudio);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferMediaFoundation);
    catalog.include(nstartupOfferImageCoders);  // the built-in cursor images are PNG
}
