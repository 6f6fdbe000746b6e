#include "platform/coreaudio/CoreAudioStartup.h"

#include "foundation/NStartup.h"
#include "platform/coreaudio/NCoreAudioSystem.h"

void nstartupOfferPlatformCoreAudio(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offerStep("NCoreAudioClasses", &ncoreAudioRegisterClasses);
}
