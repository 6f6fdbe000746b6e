#include "rfb/RFBStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "rfb/RFBConnection.h"
#include "security/SecurityStartup.h"
#include "settings/SettingsStartup.h"

// The VNC session, registered as an implementation of the remote connection; the client needs the
// cryptography's, the settings' and the connection framework's classes.
void nstartupOfferRFB(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferConnection);
    catalog.offer(RFBConnection::kClass, &nclassFactoryCreate<RFBConnection>, QDRemoteConnection::kClass);
}
