// This test program registers the classes of the dialogs' libraries: the widget kit, the computers'
// settings (with the policy service) and the networking core (the certificates).
#include "foundation/NStartup.h"
#include "net/NetStartup.h"
#include "settings/SettingsStartup.h"
#include "widgets/WidgetsStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferWidgets);
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferNet);
}
