#include "rdp/qt/RDPStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"
#include "platform/rdpcontrol/RdpControlStartup.h"
#include "rdp/qt/MSRDPConnection.h"
#include "settings/SettingsStartup.h"

void nstartupOfferRDP(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferConnection);
    catalog.include(nstartupOfferRdpControl);
    catalog.include(nstartupOfferImageCoders);
    catalog.offer(MSRDPConnection::kClass, &nclassFactoryCreate<MSRDPConnection>, QDRemoteConnection::kClass);
}
