#include "rfb/RFBStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "media/screencodecs/ScreenCodecsStartup.h"
#include "rfb/RFBConnection.h"
#include "rfb/decoders/RFBDecoderMVS.h"
#include "security/SecurityStartup.h"
#include "settings/SettingsStartup.h"

// The VNC session, registered as an implementation of the remote connection, and the MVS rectangle
// decoder the decoder factory makes by name; the client needs the cryptography's, the settings', the
// connection framework's and the screen codecs' classes.
void nstartupOfferRFB(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferConnection);
    catalog.include(nstartupOfferScreenCodecs);
    catalog.offer(RFBConnection::kClass, &nclassFactoryCreate<RFBConnection>, QDRemoteConnection::kClass);
    catalog.offer(RFBDecoderMVS::kClass, &nclassFactoryCreate<RFBDecoderMVS>);
}
