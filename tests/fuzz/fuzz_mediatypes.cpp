// The media readers of network input: media types and samples out of the tagged binary coding, and
// the H.264 parameter-set and NAL-unit converters. The first byte chooses the reader; the rest is its
// input. Whatever decodes must write back and read back to the same thing; the converters must stay
// inside their input and give output of a size their input allows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"

namespace {

enum : uint8_t {
    kModeType = 0,
    kModeSample = 1,
    kModeAVCC = 2,
    kModeAnnexB = 3,
    kModeLengthPrefixed = 4,
    kModeCount = 5,
};

// Encodes the object and decodes the bytes into `again`; false when the object cannot be written
// (an attribute or attachment of a kind the coding does not carry, such as a nested value).
bool reencode(MDataCoding* object, MDataCoding* again) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    NResult result = object->encode(encoder.get());
    if (result != NResultOK) {
        FUZZ_CHECK(result == NResultInvalidArguments);
        return false;
    }
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    FUZZ_CHECK(decoder->indexBuffer(encoder->bytes(), encoder->length()) == NResultOK);
    FUZZ_CHECK(again->decode(decoder.get()) == NResultOK);
    return true;
}

// A floating number that is not a number (equal to nothing, itself included).
bool isNaN(NObject* object) {
    NNumber* number = ncast<NNumber>(object);
    return number && number->isFloatingPoint() && number->doubleValue() != number->doubleValue();
}

void fuzzType(const uint8_t* bytes, size_t size) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    if (decoder->indexBuffer(bytes, size) != NResultOK) return;
    NRef<NMediaType> type = nnew<NMediaType>();
    if (type->decode(decoder.get()) != NResultOK) return;
    (void)type->description();
    (void)type->bufferSize();
    NRef<NMediaType> again = nnew<NMediaType>();
    if (!reencode(type.get(), again.get())) return;
    FUZZ_CHECK(again->majorType() == type->majorType() && again->format() == type->format());
    FUZZ_CHECK(again->attributes()->count() == type->attributes()->count());
    NDictionaryIterator keys(type->attributes(), true);
    while (NRef<NObject> key = keys.next()) {
        NObject* value = type->attributes()->objectForKeyNoRetain(key.get());
        NObject* read = again->attributes()->objectForKeyNoRetain(key.get());
        FUZZ_CHECK(read && (read->isEqual(value) || (isNaN(read) && isNaN(value))));
    }
}

void fuzzSample(const uint8_t* bytes, size_t size) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    if (decoder->indexBuffer(bytes, size) != NResultOK) return;
    NRef<NMutableMediaSample> sample = NMutableMediaSample::sample();
    if (sample->decode(decoder.get()) != NResultOK) return;
    (void)sample->description();
    FUZZ_CHECK(sample->buffer()->length() <= size);
    NRef<NMutableMediaSample> again = NMutableMediaSample::sample();
    if (!reencode(sample.get(), again.get())) return;
    FUZZ_CHECK(again->flags() == sample->flags());
    double before = sample->storedTime(), after = again->storedTime();
    FUZZ_CHECK(std::memcmp(&before, &after, sizeof(double)) == 0);
    uint64_t length = sample->buffer()->length();
    FUZZ_CHECK(again->buffer()->length() == length);
    if (length > 0) FUZZ_CHECK(std::memcmp(again->buffer()->bytes(), sample->buffer()->bytes(), length) == 0);
    FUZZ_CHECK(!again->attachments() == !sample->attachments());
}

void fuzzConverters(uint8_t mode, const uint8_t* bytes, size_t size) {
    if (mode == kModeAVCC) {
        int32_t lengthSize = 0;
        NRef<NMutableData> stream = NMediaTypeConverter::annexBFromAVCC(bytes, size, &lengthSize);
        if (!stream) return;
        FUZZ_CHECK(lengthSize >= 1 && lengthSize <= 4);
        // Every set gains a 4-byte start code for its 2-byte length; the record's 6 header bytes and
        // count byte are dropped.
        FUZZ_CHECK(stream->length() <= 2 * size);
        (void)NMediaTypeConverter::avccFromAnnexB(stream->bytes(), stream->length(), lengthSize);
        return;
    }
    if (size < 1) return;
    int32_t lengthSize = bytes[0] % 6;  // 0 and 5 are refused
    if (mode == kModeAnnexB) {
        NRef<NMutableData> record = NMediaTypeConverter::avccFromAnnexB(bytes + 1, size - 1, lengthSize);
        if (!record) return;
        FUZZ_CHECK(record->length() <= size - 1 + 7);
        int32_t again = 0;
        FUZZ_CHECK(NMediaTypeConverter::annexBFromAVCC(record.get(), &again) != nullptr);
        FUZZ_CHECK(again == lengthSize);
        return;
    }
    NRef<NMediaSampleBuffer> out = NMediaSampleBuffer::growableBuffer();
    NResult result =
        NMediaTypeConverter::annexBFromLengthPrefixed(bytes + 1, size - 1, lengthSize, out.get());
    FUZZ_CHECK(result == NResultOK || result == NResultInsufficientData || result == NResultInvalidArguments);
    FUZZ_CHECK(out->length() <= 4 * (size - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = bytes[0] % kModeCount;
    switch (mode) {
        case kModeType:
            fuzzType(bytes + 1, size - 1);
            break;
        case kModeSample:
            fuzzSample(bytes + 1, size - 1);
            break;
        default:
            fuzzConverters(mode, bytes + 1, size - 1);
            break;
    }
    return 0;
}
