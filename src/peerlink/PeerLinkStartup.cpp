#include "peerlink/PeerLinkStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "http/HTTPStartup.h"
#include "security/SecurityStartup.h"

void nstartupOfferPeerLink(NStartupCatalog& catalog) {
    // The peer data path registers no class of its own: the gateway connector makes its connections,
    // and the UDP parts' maker ("QDHyperUDPMaker") is offered by the library that builds them.
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferConnection);
}
