#include "servers/ServersStartup.h"

#include "cloud/CloudStartup.h"
#include "foundation/NStartup.h"
#include "settings/SettingsStartup.h"

void nstartupOfferServers(NStartupCatalog& catalog) {
    // The storage registers no class of its own; it needs the settings classes and the cloud file storage.
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferCloud);
}
