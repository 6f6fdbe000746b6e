#include "media/types/NMediaCoding.h"

#include "foundation/containers/NData.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/text/NString.h"

namespace {

// Writes the fields of `decoder` into `encoder` again, field by field in wire order.
NResult copyFields(NBinaryDecoder* decoder, NBinaryEncoder* encoder) {
    uint64_t index = 0;
    return nmediaForEachField(decoder, [&](int32_t field, uint64_t occurrence) -> NResult {
        switch (decoder->wireTypeAtIndex(index++)) {
            case NBinaryWireVarint: {
                int64_t value = 0;
                NResult result = decoder->decodeInt64ForKey(&value, field, occurrence);
                return result != NResultOK ? result : encoder->encodeInt64ForKey(value, field);
            }
            case NBinaryWireFloat: {
                float value = 0;
                NResult result = decoder->decodeFloatForKey(&value, field, occurrence);
                return result != NResultOK ? result : encoder->encodeFloatForKey(value, field);
            }
            case NBinaryWireDouble: {
                double value = 0;
                NResult result = decoder->decodeDoubleForKey(&value, field, occurrence);
                return result != NResultOK ? result : encoder->encodeDoubleForKey(value, field);
            }
            case NBinaryWireBytes: {
                NRef<NData> value;
                NResult result = decoder->decodeDataForKey(&value, field, occurrence);
                return result != NResultOK ? result : encoder->encodeDataForKey(value.get(), field);
            }
            case NBinaryWireString: {
                NRef<NString> value;
                NResult result = decoder->decodeStringForKey(&value, field, occurrence);
                return result != NResultOK ? result : encoder->encodeStringForKey(value.get(), field);
            }
            case NBinaryWireNull:
                return encoder->encodeNullForKey(field);
            case NBinaryWireNested: {
                NRef<MDataDecoder> nested;
                NResult result = decoder->decodeCodingObjectForKey(&nested, field, occurrence);
                if (result != NResultOK) return result;
                NRef<NBinaryEncoder> sub = encoder->subEncoder();
                result = copyFields(static_cast<NBinaryDecoder*>(nested.get()), sub.get());
                return result != NResultOK
                           ? result
                           : encoder->encodeNestedBytesForKey(sub->bytes(), sub->length(), field);
            }
            default:
                return NResultFail;
        }
    });
}

}  // namespace

NResult nmediaDecodeValue(MDataDecoder* decoder, int32_t field, uint64_t occurrence, NRef<NObject>* value) {
    NRef<NObject> decoded;
    NResult result = decoder->decodeObjectForKey(&decoded, field, occurrence);
    if (result != NResultOK) return result;
    if (NBinaryDecoder* nested = ncast<NBinaryDecoder>(decoded.get())) {
        NRef<NBinaryEncoder> copy = NBinaryEncoder::encoder();
        result = copyFields(nested, copy.get());
        if (result != NResultOK) return result;
        NRef<NData> bytes = NData::dataWithBytes(copy->bytes(), copy->length());
        NRef<NBinaryDecoder> owned = NBinaryDecoder::decoderWithData(bytes.get(), &result);
        if (!owned) return result;
        decoded = NRef<NObject>(owned.get());
    }
    *value = std::move(decoded);
    return NResultOK;
}
