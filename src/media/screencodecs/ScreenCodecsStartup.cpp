#include "media/screencodecs/ScreenCodecsStartup.h"

#include "foundation/NStartup.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/screencodecs/RFBDecoderMVS.h"
#include "media/types/MediaTypesStartup.h"
#include "rfb/RFBStartup.h"

void nstartupOfferScreenCodecs(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.include(nstartupOfferRFB);
    catalog.offer(QDPNVSDecoder::kClass, &nclassFactoryCreate<QDPNVSDecoder>, kQDPDecoderInterface);
    catalog.offer(RFBDecoderMVS::kClass, &nclassFactoryCreate<RFBDecoderMVS>);
}
