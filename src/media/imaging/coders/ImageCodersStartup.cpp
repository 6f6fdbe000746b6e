#include "media/imaging/coders/ImageCodersStartup.h"

#include "foundation/NStartup.h"
#include "media/imaging/coders/NImageDecoderPNG.h"
#include "media/imaging/coders/NImageEncoderPNG.h"
#include "media/imaging/coders/NImageJPEG.h"

void nstartupOfferImageCoders(NStartupCatalog& catalog) {
    catalog.offer(NImageEncoderJPEG::kClass, &nclassFactoryCreate<NImageEncoderJPEG>, NImageEncoder::kClass);
    catalog.offer(NImageDecoderPNG::kClass, &nclassFactoryCreate<NImageDecoderPNG>, NImageDecoder::kClass);
    catalog.offer(NImageEncoderPNG::kClass, &nclassFactoryCreate<NImageEncoderPNG>, NImageEncoder::kClass);
}
