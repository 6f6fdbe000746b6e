#include "media/mediafoundation/MFStartup.h"

#include "foundation/NStartup.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "media/mediafoundation/NMFApiLoader.h"
#include "media/types/MediaTypesStartup.h"
#include "platform/mediafoundation/MediaFoundationStartup.h"

void nstartupOfferMediaFoundation(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.include(nstartupOfferPlatformMediaFoundation);
    catalog.offer(NMFApiLoader::kClass, &NMFApiLoader::create);
    catalog.offer(NMFAACDecoder::kClass, &nclassFactoryCreate<NMFAACDecoder>, NAudioDecoder::kClass);
}
