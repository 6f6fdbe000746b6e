#include "media/imaging/qt/MediaQtStartup.h"

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "media/imaging/coders/ImageCodersStartup.h"
#include "media/imaging/qt/NBitmapQt.h"
#include "media/imaging/qt/NFontQt.h"
#include "media/imaging/qt/NImageDecoderQt.h"
#include "media/types/MediaTypesStartup.h"

void nstartupOfferMediaQt(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferMediaTypes);
    catalog.include(nstartupOfferImageCoders);
    catalog.offer(NBitmapQt::kClass, &nclassFactoryCreate<NBitmapQt>, kNBitmapPlatformInterface);
    catalog.offer(NFontQtHelper::kClass, &nclassFactoryCreate<NFontQtHelper>);
    catalog.offer(NFontQt::kClass, &nclassFactoryCreate<NFontQt>, NFont::kClass);
    catalog.offer(NImagingInitializerQt::kClass, &nclassFactoryCreate<NImagingInitializerQt>);
    catalog.offer(NImageDecoderQt::kClass, &nclassFactoryCreate<NImageDecoderQt>, NImageDecoder::kClass);
}
