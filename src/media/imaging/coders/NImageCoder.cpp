#include "media/imaging/coders/NImageCoder.h"

#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"

void* NImageDecoder::cast(const char* token) {
    N_CAST_AS(NImageDecoder)
    return NObject::cast(token);
}

NResult NImageDecoder::decodeImageData(NData* data, NBitmap* bitmap) {
    if (!data || !bitmap) return NResultFail;
    NRef<NClassFactory> factory = NClassFactory::shared();
    int32_t count = factory->implementationCount(kNClassFactoryToken, NImageDecoder::kClass);
    NResult result = NResultFail;
    std::vector<NRef<NImageDecoder>> others;
    for (int32_t i = 0; i < count; ++i) {
        NRef<NImageDecoder> decoder = factory->createObjectAs<NImageDecoder>(NImageDecoder::kClass, i);
        if (!decoder) continue;
        if (!decoder->isPreferredDecoder()) {
            others.push_back(std::move(decoder));
            continue;
        }
        result = decoder->decodeData(data, bitmap);
        if (result.isOK()) return result;
    }
    for (const NRef<NImageDecoder>& decoder : others) {
        result = decoder->decodeData(data, bitmap);
        if (result.isOK()) return result;
    }
    return result;
}

void* NImageEncoder::cast(const char* token) {
    N_CAST_AS(NImageEncoder)
    return NObject::cast(token);
}

NRef<NImageEncoder> NImageEncoder::encoderForFormat(int32_t format) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    int32_t count = factory->implementationCount(kNClassFactoryToken, NImageEncoder::kClass);
    for (int32_t i = 0; i < count; ++i) {
        NRef<NImageEncoder> encoder = factory->createObjectAs<NImageEncoder>(NImageEncoder::kClass, i);
        if (!encoder || !encoder->handlesFormat(format)) continue;
        (void)encoder->selectFormat(format);  // handled, so selected
        return encoder;
    }
    return nullptr;
}

NResult NImageEncoder::encodeImage(NBitmap* bitmap, NMutableData* output, int32_t format) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    int32_t count = factory->implementationCount(kNClassFactoryToken, NImageEncoder::kClass);
    NResult result = NResultFail;
    for (int32_t i = 0; i < count; ++i) {
        NRef<NImageEncoder> encoder = factory->createObjectAs<NImageEncoder>(NImageEncoder::kClass, i);
        if (!encoder || !encoder->handlesFormat(format)) continue;
        (void)encoder->selectFormat(format);  // handled, so selected
        result = encoder->encodeBitmap(bitmap, output);
        if (result.isOK()) return result;
    }
    return result;
}
