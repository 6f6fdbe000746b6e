#include "peerlink/PeerLinkStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "gateway/GatewayStartup.h"
#include "http/HTTPStartup.h"
#include "peerlink/QDConnectorGSImpl.h"
#include "peerlink/QDConnectorTunnelImpl.h"
#include "peerlink/QDHyperUDPMakerDefault.h"
#include "peerlink/QDPClientImpl.h"
#include "security/SecurityStartup.h"

void nstartupOfferPeerLink(NStartupCatalog& catalog) {
    // The gateway connector makes the connections; the class factory makes the UDP parts' maker.
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferConnection);
    catalog.include(nstartupOfferGateway);
    catalog.offer(QDHyperUDPMakerDefault::kClass, &QDHyperUDPMakerDefault::create, QDHyperUDPMaker::kClass);
    // The cloud gateway connector, the relay client and the relay tunnel connector.
    catalog.offer(QDConnectorGSImpl::kClass, &QDConnectorGSImpl::create, QDConnectorGS::kClass);
    catalog.offer(QDPClientImpl::kClass, &QDPClientImpl::create, QDPClient::kClass);
    catalog.offer(QDConnectorTunnelImpl::kClass, &QDConnectorTunnelImpl::create, QDConnectorTunnel::kClass);
}
