#include "media/types/MediaTypesStartup.h"

#include "foundation/NStartup.h"
#include "media/types/NMediaType.h"

void nstartupOfferMediaTypes(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offer(NMediaType::kClass, &nclassFactoryCreate<NMediaType>);
}
