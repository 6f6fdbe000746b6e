#include "media/types/MediaTypesStartup.h"

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "media/types/NMediaType.h"

void nstartupOfferMediaTypes(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.offer(NMediaType::kClass, &nclassFactoryCreate<NMediaType>);
}
