#include "platform/audio/AudioStartup.h"

#include "foundation/NStartup.h"
#include "platform/audio/NDeviceAudioSessionPosix.h"

void nstartupOfferPlatformAudio(NStartupCatalog& catalog) {
    catalog.offer(NDeviceAudioSessionPosix::kClass, &nclassFactoryCreate<NDeviceAudioSessionPosix>,
                  NDeviceAudioSession::kClass);
}
