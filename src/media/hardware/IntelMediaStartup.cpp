#include "media/hardware/IntelMediaStartup.h"

#include "media/hardware/IntelH264Decoder.h"
#include "media/types/MediaTypesStartup.h"

void nstartupOfferIntelMedia(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.offer(IntelH264Decoder::kClass, &nclassFactoryCreate<IntelH264Decoder>, NVideoDecoder::kClass);
}
