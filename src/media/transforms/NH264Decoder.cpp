#include "media/transforms/NH264Decoder.h"

#include "foundation/containers/NData.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"

void* NH264Decoder::cast(const char* token) {
    N_CAST_AS(MH264DecoderParams)
    return NVideoDecoder::cast(token);
}

bool NH264Decoder::isH264Type(NMediaType* type) {
    if (!type) return false;
    const int32_t format = type->format();
    return (format == kNMediaFormatH264 || format == kNMediaFormatAVCC) && type->hasKey(kNMediaTypeWidth) &&
           type->hasKey(kNMediaTypeHeight);
}

NH264Decoder::ParameterSets NH264Decoder::parameterSetsOf(NMediaType* type) {
    ParameterSets result;
    if (!type) return result;
    if (type->format() == kNMediaFormatH264) {
        result.sets = type->dataForKey(kNMediaTypeExtraDataAnnexB);
        return result;
    }
    NRef<NData> record = type->dataForKey(kNMediaTypeExtraDataAVCC);
    if (!record) {
        result.missingRecord = true;
        return result;
    }
    int32_t lengthSize = 0;  // the samples' prefixes are 4 bytes whatever the record says
    result.sets = NMediaTypeConverter::annexBFromAVCC(record.get(), &lengthSize);
    result.malformedRecord = !result.sets;
    return result;
}
