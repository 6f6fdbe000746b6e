// The program tests' start-up: the foundation with its Qt layer, and the peer data path's classes for
// the cloud computer's side of a data path that a test runs in its own process.
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "peerlink/PeerLinkStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferPeerLink);
}
