#include "gateway/GatewayStartup.h"

#include "foundation/NStartup.h"
#include "gateway/QDGSConnection.h"
#include "http/HTTPStartup.h"
#include "security/DeviceIdentityStartup.h"
#include "security/SecurityStartup.h"

void nstartupOfferGateway(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferDeviceIdentity);
    // The process-wide session, a singleton registered by name only.
    catalog.offer(QDGSConnection::kClass, &nclassFactoryCreate<QDGSConnection>);
}
