#include "update/UpdateStartup.h"

#include "foundation/NStartup.h"
#include "http/HTTPStartup.h"
#include "security/DeviceIdentityStartup.h"
#include "update/NCSVerifier.h"
#include "update/NUpdater.h"

void nstartupOfferUpdate(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferHTTP);
    catalog.include(nstartupOfferDeviceIdentity);
    catalog.offer(NUpdater::kClass, &NUpdater::create);
    catalog.offer(NCSVerifierPosix::kClass, &NCSVerifierPosix::create, NCSVerifier::kClass);
}
