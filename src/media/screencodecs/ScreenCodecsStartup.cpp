#include "media/screencodecs/ScreenCodecsStartup.h"

#include "foundation/NStartup.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/types/MediaTypesStartup.h"

void nstartupOfferScreenCodecs(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.offer(QDPNVSDecoder::kClass, &nclassFactoryCreate<QDPNVSDecoder>, kQDPDecoderInterface);
}
