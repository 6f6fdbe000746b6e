#include "webapi/WebAPIStartup.h"

#include "app/QDStartup.h"
#include "foundation/NStartup.h"
#include "webapi/WDispatcherImpl.h"

void nstartupOfferWebAPI(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferApp);
    catalog.offer(WDispatcherImpl::kClass, &WDispatcherImpl::create, WDispatcher::kClass);
}
