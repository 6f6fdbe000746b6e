#include "media/imaging/qt/MediaQtStartup.h"

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "media/imaging/qt/NBitmapQt.h"
#include "media/imaging/qt/NFontQt.h"
#include "media/types/MediaTypesStartup.h"

void nstartupOfferMediaQt(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferMediaTypes);
    catalog.offer(NBitmapQt::kClass, &nclassFactoryCreate<NBitmapQt>, kNBitmapPlatformInterface);
    catalog.offer(NFontQtHelper::kClass, &nclassFactoryCreate<NFontQtHelper>);
    catalog.offer(NFontQt::kClass, &nclassFactoryCreate<NFontQt>, NFont::kClass);
}
