#include "media/audio/AudioOutStartup.h"

#include "foundation/NStartup.h"
#include "media/audio/NCoreAudioOutPosix.h"
#include "media/types/MediaTypesStartup.h"

void nstartupOfferMediaAudio(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.offer(NCoreAudioOutPosix::kClass, &nclassFactoryCreate<NCoreAudioOutPosix>, NAudioOut::kClass);
}
