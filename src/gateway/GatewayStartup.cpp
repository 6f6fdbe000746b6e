#include "gateway/GatewayStartup.h"

#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "gateway/QDConnInfoGSImpl.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSConnectionManager.h"
#include "http/HTTPStartup.h"
#include "security/DeviceIdentityStartup.h"
#include "security/SecurityStartup.h"

void nstartupOfferGateway(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferSecurity);
    catalog.include(nstartupOfferDeviceIdentity);
    catalog.include(nstartupOfferConnection);
    // The process-wide session, a singleton registered by name only.
    catalog.offer(QDGSConnection::kClass, &nclassFactoryCreate<QDGSConnection>);
    // The sessions per account token, a singleton by name; the connection reporter, the
    // implementation of the base connection's reporter interface.
    catalog.offer(QDGSConnectionManager::kClass, &nclassFactoryCreate<QDGSConnectionManager>);
    catalog.offer(QDConnInfoGSImpl::kClass, &nclassFactoryCreate<QDConnInfoGSImpl>, QDConnInfoGS::kClass);
}
