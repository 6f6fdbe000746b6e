#include "rfb/RFBStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "security/SecurityStartup.h"
#include "settings/SettingsStartup.h"

// The RFB client registers no classes of their own; it needs the cryptography's, the settings' and
// the connection framework's.
void nstartupOfferRFB(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferConnection);
}
