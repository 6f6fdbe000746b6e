#include "peerlink/PeerLinkStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "http/HTTPStartup.h"
#include "peerlink/QDHyperUDPMakerDefault.h"
#include "security/SecurityStartup.h"

void nstartupOfferPeerLink(NStartupCatalog& catalog) {
    // The gateway connector makes the connections; the class factory makes the UDP parts' maker.
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferConnection);
    catalog.offer(QDHyperUDPMakerDefault::kClass, &QDHyperUDPMakerDefault::create, QDHyperUDPMaker::kClass);
}
