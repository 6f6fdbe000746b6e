#include "media/hardware/NNvidiaStartup.h"

#include "foundation/NStartup.h"
#include "media/hardware/NVidiaCUvidManager.h"
#include "media/hardware/NVidiaH264Decoder.h"
#include "media/types/MediaTypesStartup.h"

void nstartupOfferMediaHardwareNvidia(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.offer(NVidiaCUvidManager::kClass, &nclassFactoryCreate<NVidiaCUvidManager>);
    catalog.offer(NVidiaH264Decoder::kClass, &nclassFactoryCreate<NVidiaH264Decoder>, NVideoDecoder::kClass);
}
