// This test program registers the classes of the peer data path's library and of the libraries it
// builds on, as the application does.
#include "foundation/NStartup.h"
#include "peerlink/PeerLinkStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPeerLink);
}
