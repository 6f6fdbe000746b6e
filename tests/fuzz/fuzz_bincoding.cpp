// The tagged binary decoder. Every read of every field must answer one of its documented codes, and
// whatever decodes completely must write back into bytes that read back to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)

namespace {

bool isOkOrOverflow(NResult r) {
    return r == NResultOK || r == NResultOverflow;
}

// Reads the occurrence with every operation and checks the answers against its wire type.
void readEveryWay(MDataDecoder* d, int32_t field, uint64_t occurrence, int32_t wire) {
    bool b;
    int8_t i8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    float f;
    double g;
    uint8_t small[16];
    uint64_t length = 0;
    NRef<NData> data;
    NRef<NString> string;
    NRef<NObject> object;
    NRef<MDataDecoder> nested;

    bool varint = wire == NBinaryWireVarint;
    NResult expectNotVarint = varint ? NResultOK : NResultNotFound;
    FUZZ_CHECK(d->decodeBoolForKey(&b, field, occurrence) == expectNotVarint);
    FUZZ_CHECK(d->decodeInt64ForKey(&i64, field, occurrence) == expectNotVarint);
    for (NResult r :
         {d->decodeInt8ForKey(&i8, field, occurrence), d->decodeInt16ForKey(&i16, field, occurrence),
          d->decodeInt32ForKey(&i32, field, occurrence), d->decodeUInt8ForKey(&u8, field, occurrence),
          d->decodeUInt16ForKey(&u16, field, occurrence), d->decodeUInt32ForKey(&u32, field, occurrence),
          d->decodeUInt64ForKey(&u64, field, occurrence)})
        FUZZ_CHECK(varint ? isOkOrOverflow(r) : r == NResultNotFound);

    bool floating = wire == NBinaryWireFloat || wire == NBinaryWireDouble;
    FUZZ_CHECK(d->decodeFloatForKey(&f, field, occurrence) == (floating ? NResultOK : NResultNotFound));
    FUZZ_CHECK(d->decodeDoubleForKey(&g, field, occurrence) == (floating ? NResultOK : NResultNotFound));

    NResult r = d->decodeBytesForKey(small, sizeof(small), &length, field, occurrence);
    FUZZ_CHECK(wire == NBinaryWireBytes ? isOkOrOverflow(r) : r == NResultNotFound);
    FUZZ_CHECK(d->decodeDataForKey(&data, field, occurrence) ==
               (wire == NBinaryWireBytes ? NResultOK : NResultNotFound));
    r = d->decodeStringForKey(&string, field, occurrence);
    FUZZ_CHECK(wire == NBinaryWireString ? (r == NResultOK || r == NResultFail) : r == NResultNotFound);
    r = d->decodeCodingObjectForKey(&nested, field, occurrence);
    FUZZ_CHECK(wire == NBinaryWireNested ? r <= 0 && r != NResultNotFound : r == NResultNotFound);
    r = d->decodeObjectForKey(&object, field, occurrence);
    FUZZ_CHECK(r <= 0 && r != NResultNotFound);
}

// Walks the fields (and nested fields) and reads each with every operation.
void walk(MDataDecoder* d) {
    NBinaryDecoder* binary = static_cast<NBinaryDecoder*>(d);
    uint64_t count = d->fieldCount();
    std::unordered_map<int32_t, uint64_t> seen;  // occurrences so far, by field number
    for (uint64_t i = 0; i < count; ++i) {
        int32_t field = d->fieldNumberAtIndex(i);
        int32_t wire = binary->wireTypeAtIndex(i);
        FUZZ_CHECK(field >= 0 && wire >= 0 && wire <= 6);
        uint64_t occurrence = seen[field]++;
        FUZZ_CHECK(d->occurrencesOfField(field) > occurrence);
        readEveryWay(d, field, occurrence, wire);
        if (wire == NBinaryWireNested) {
            NRef<MDataDecoder> nested;
            if (d->decodeCodingObjectForKey(&nested, field, occurrence) == NResultOK) walk(nested.get());
        }
    }
    FUZZ_CHECK(d->fieldNumberAtIndex(count) == -1);
    for (auto& entry : seen) FUZZ_CHECK(d->occurrencesOfField(entry.first) == entry.second);
}

// Writes the fields back in wire order; false when a field cannot be carried over (a string that is
// not UTF-8, a nested field that does not decode).
bool reencode(NBinaryDecoder* d, NBinaryEncoder* e) {
    uint64_t count = d->fieldCount();
    std::unordered_map<int32_t, uint64_t> seen;
    for (uint64_t i = 0; i < count; ++i) {
        int32_t field = d->fieldNumberAtIndex(i);
        uint64_t occurrence = seen[field]++;
        NResult r = NResultOK;
        switch (d->wireTypeAtIndex(i)) {
            case NBinaryWireVarint: {
                int64_t v = 0;
                FUZZ_CHECK(d->decodeInt64ForKey(&v, field, occurrence) == NResultOK);
                r = e->encodeInt64ForKey(v, field);
                break;
            }
            case NBinaryWireFloat: {
                float f = 0;
                FUZZ_CHECK(d->decodeFloatForKey(&f, field, occurrence) == NResultOK);
                r = e->encodeFloatForKey(f, field);
                break;
            }
            case NBinaryWireDouble: {
                double g = 0;
                FUZZ_CHECK(d->decodeDoubleForKey(&g, field, occurrence) == NResultOK);
                r = e->encodeDoubleForKey(g, field);
                break;
            }
            case NBinaryWireBytes: {
                NRef<NData> data;
                FUZZ_CHECK(d->decodeDataForKey(&data, field, occurrence) == NResultOK);
                r = e->encodeDataForKey(data.get(), field);
                break;
            }
            case NBinaryWireString: {
                NRef<NString> string;
                if (d->decodeStringForKey(&string, field, occurrence) != NResultOK) return false;
                r = e->encodeStringForKey(string.get(), field);
                break;
            }
            case NBinaryWireNull:
                r = e->encodeNullForKey(field);
                break;
            case NBinaryWireNested: {
                NRef<MDataDecoder> nested;
                if (d->decodeCodingObjectForKey(&nested, field, occurrence) != NResultOK) return false;
                NRef<NBinaryEncoder> sub = e->subEncoder();
                if (!reencode(static_cast<NBinaryDecoder*>(nested.get()), sub.get())) return false;
                r = e->encodeNestedBytesForKey(sub->bytes(), sub->length(), field);
                break;
            }
        }
        FUZZ_CHECK(r == NResultOK);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    if (decoder->indexBuffer(bytes, size) != NResultOK) {
        FUZZ_CHECK(decoder->fieldCount() == 0);
        return 0;
    }
    walk(decoder.get());

    // What decodes writes back; written once more it gives the same bytes.
    NRef<NBinaryEncoder> first = NBinaryEncoder::encoder();
    if (!reencode(decoder.get(), first.get())) return 0;
    NRef<NBinaryDecoder> again = NBinaryDecoder::decoder();
    FUZZ_CHECK(again->indexBuffer(first->bytes(), first->length()) == NResultOK);
    FUZZ_CHECK(again->fieldCount() == decoder->fieldCount());
    NRef<NBinaryEncoder> second = NBinaryEncoder::encoder();
    FUZZ_CHECK(reencode(again.get(), second.get()));
    FUZZ_CHECK(second->length() == first->length());
    FUZZ_CHECK(std::memcmp(second->bytes(), first->bytes(), first->length()) == 0);
    return 0;
}
