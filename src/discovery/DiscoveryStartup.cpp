// What the discovery library offers to the start-up registrations.
#include "discovery/DiscoveryStartup.h"

#include "discovery/DiscoveryStartupPlatform.h"
#include "foundation/NStartup.h"
#include "http/HTTPStartup.h"
#include "settings/SettingsStartup.h"

void nstartupOfferDiscovery(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferSettings);
    nstartupOfferDiscoveryPosix(catalog);
}
