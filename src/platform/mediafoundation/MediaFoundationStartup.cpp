#include "platform/mediafoundation/MediaFoundationStartup.h"

#include "foundation/NStartup.h"
#include "platform/mediafoundation/NMediaFoundationSystem.h"

void nstartupOfferPlatformMediaFoundation(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offerStep("NMediaFoundationClasses", &nmediaFoundationRegister);
}
