// The multi-viewer tests' start-up: the VNC and QDP sessions with their decoders, the foundation's Qt
// layer, the server storage, and a GUI thread whose event loop runs the main run loop the sessions
// post their events to.
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "media/screencodecs/ScreenCodecsStartup.h"
#include "qdp/QDPStartup.h"
#include "rfb/RFBStartup.h"
#include "servers/ServersStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferRFB);
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferScreenCodecs);
    catalog.include(nstartupOfferServers);  // the server storage's local file storage
}

bool ntestNeedsQtApplication() {
    return true;
}
