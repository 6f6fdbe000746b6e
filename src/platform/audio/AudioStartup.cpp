#include "platform/audio/AudioStartup.h"

#include "foundation/NStartup.h"
#include "platform/audio/NDeviceAudioSessionPosix.h"
#include "security/SecurityStartup.h"

void nstartupOfferPlatformAudio(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSecurity);
    catalog.offer(NDeviceAudioSessionPosix::kClass, &nclassFactoryCreate<NDeviceAudioSessionPosix>,
                  NDeviceAudioSession::kClass);
}
