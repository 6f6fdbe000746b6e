// What the discovery library offers to the start-up registrations.
#include "discovery/DiscoveryStartup.h"

#include "discovery/DiscoveryStartupPlatform.h"
#include "discovery/NNetScannerBonjourSRV.h"
#include "foundation/NStartup.h"
#include "gateway/GatewayStartup.h"
#include "http/HTTPStartup.h"
#include "settings/SettingsStartup.h"

void nstartupOfferDiscovery(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferSettings);
    // The cloud machine list works over the process-wide gateway session.
    catalog.include(nstartupOfferGateway);
    nstartupOfferDiscoveryPosix(catalog);
    catalog.offer(NNetScannerBonjourSRV::kClass, &nclassFactoryCreate<NNetScannerBonjourSRV>,
                  NNetScannerBonjour::kClass);
}
