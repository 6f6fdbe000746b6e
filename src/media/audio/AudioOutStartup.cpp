#include "media/audio/AudioOutStartup.h"

#include "foundation/NStartup.h"
#include "media/audio/NCoreAudioDevicesPosix.h"
#include "media/audio/NCoreAudioOutPosix.h"
#include "media/types/MediaTypesStartup.h"
#include "platform/coreaudio/CoreAudioStartup.h"

void nstartupOfferMediaAudio(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.include(nstartupOfferPlatformCoreAudio);
    catalog.offer(NCoreAudioDevicesPosix::kClass, &nclassFactoryCreate<NCoreAudioDevicesPosix>,
                  NAudioDevices::kClass);
    catalog.offer(NCoreAudioOutPosix::kClass, &nclassFactoryCreate<NCoreAudioOutPosix>, NAudioOut::kClass);
}
