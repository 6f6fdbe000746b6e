// This test program registers the classes of the settings library and of the libraries it builds on.
#include "foundation/NStartup.h"
#include "settings/SettingsStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSettings);
}
