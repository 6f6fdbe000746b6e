// This test program registers the QDP library's classes (and those of the libraries below it), the
// gateway connector and the peer data path of cloud sessions, and the codecs and the audio output the
// sound channel plays through.
#include "foundation/NStartup.h"
#include "media/audio/AudioOutStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"
#include "media/mediafoundation/MFStartup.h"
#include "peerlink/PeerLinkStartup.h"
#include "qdp/QDPStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferPeerLink);  // the gateway connector of cloud sessions
    catalog.include(nstartupOfferMediaAudio);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferMediaFoundation);
    catalog.include(nstartupOfferImageCoders);  // the built-in cursor images are PNG
}
