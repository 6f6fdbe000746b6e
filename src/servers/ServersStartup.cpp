#include "servers/ServersStartup.h"

#include "cloud/CloudStartup.h"
#include "discovery/DiscoveryStartup.h"
#include "foundation/NStartup.h"
#include "gateway/GatewayStartup.h"
#include "servers/QDServerList.h"
#include "settings/SettingsStartup.h"

void nstartupOfferServers(NStartupCatalog& catalog) {
    // The storage needs the settings classes and the cloud file storage; the list the scanners and the
    // gateway session.
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferCloud);
    catalog.include(nstartupOfferGateway);
    catalog.include(nstartupOfferDiscovery);
    // The process-wide list, a singleton registered by name only.
    catalog.offer(QDServerList::kClass, &nclassFactoryCreate<QDServerList>);
}
