#include "security/SecurityStartup.h"

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "security/NKeychainGeneric.h"

void nstartupOfferSecurity(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.offer(NKeychainGeneric::kClass, &NKeychainGeneric::create, NKeychain::kClass);
}
