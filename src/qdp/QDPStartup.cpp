#include "qdp/QDPStartup.h"

#include "foundation/NStartup.h"
#include "net/NetStartup.h"
#include "qdp/QDPClientAsyncImpl.h"
#include "settings/SettingsStartup.h"

void nstartupOfferQDP(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNet);
    catalog.include(nstartupOfferSettings);
    catalog.offer(QDPClientAsyncImpl::kClass, &QDPClientAsyncImpl::create, QDPClientAsync::kClass);
}
