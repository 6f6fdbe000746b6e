// This test program registers the settings-editor models and the libraries they build on (the server
// list and the settings classes).
#include "foundation/NStartup.h"
#include "ui/settings/UISettingsStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferUISettings);
}
