#include "security/SecurityStartup.h"

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "security/DeviceIdentityStartup.h"
#include "security/NKeychainGeneric.h"

void nstartupOfferSecurity(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.include(nstartupOfferDeviceIdentity);
    catalog.offer(NKeychainGeneric::kClass, &NKeychainGeneric::create, NKeychain::kClass);
}
