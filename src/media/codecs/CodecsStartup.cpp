#include "media/codecs/CodecsStartup.h"

#include "foundation/NStartup.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/codecs/NOpusCodecs.h"
#include "media/types/MediaTypesStartup.h"

void nstartupOfferMediaCodecs(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferMediaTypes);
    catalog.offer(NOpenH264Decoder::kClass, &nclassFactoryCreate<NOpenH264Decoder>, NVideoDecoder::kClass);
    catalog.offer(NOpusDecoder::kClass, &nclassFactoryCreate<NOpusDecoder>, NAudioDecoder::kClass);
    catalog.offer(NOpusEncoder::kClass, &nclassFactoryCreate<NOpusEncoder>, kNAudioEncoderInterface);
}
