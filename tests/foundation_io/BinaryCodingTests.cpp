#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)
#include "support/TestText.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ::hex;

std::string hex(NBinaryEncoder* encoder) {
    return hex(encoder->bytes(), encoder->length());
}

Bytes fromHex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size(); i += 3)
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A decoder over a copy of the bytes (kept alive by the decoder).
NRef<NBinaryDecoder> indexed(const Bytes& bytes, NResult expected = NResultOK) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    EXPECT_EQ(decoder->indexData(NData::dataWithBytes(bytes.data(), bytes.size()).get()), expected);
    return decoder;
}

// ---- keys and wire types ----

struct Vector {
    const char* what;
    std::function<NResult(NBinaryEncoder*)> write;
    const char* bytes;
};

TEST(BinaryCoding, KeysAndWireTypesGiveTheseBytes) {
    // Key = zig-zag varint of (field << 3 | wire); checked against an independent implementation of
    // the same rules.
    const Vector vectors[] = {
        {"uint8 0 in field 0", [](NBinaryEncoder* e) { return e->encodeUInt8ForKey(0, 0); }, "00 00"},
        {"int32 3 in field 1", [](NBinaryEncoder* e) { return e->encodeInt32ForKey(3, 1); }, "10 06"},
        {"bool true", [](NBinaryEncoder* e) { return e->encodeBoolForKey(true, 0); }, "00 02"},
        {"int16 -1 in field 16", [](NBinaryEncoder* e) { return e->encodeInt16ForKey(-1, 16); }, "80 02 01"},
        {"float 1.0", [](NBinaryEncoder* e) { return e->encodeFloatForKey(1.0f, 2); }, "22 00 00 80 3F"},
        {"double 1.0", [](NBinaryEncoder* e) { return e->encodeDoubleForKey(1.0, 3); },
         "34 00 00 00 00 00 00 F0 3F"},
        {"bytes", [](NBinaryEncoder* e) { return e->encodeBytesForKey("\x01\x02", 2, 4); }, "46 04 01 02"},
        {"empty bytes", [](NBinaryEncoder* e) { return e->encodeBytesForKey(nullptr, 0, 4); }, "46 00"},
        {"string", [](NBinaryEncoder* e) { return e->encodeStringForKey(NSTR("h\u00e9"), 5); },
         "58 06 68 C3 A9"},
        {"null", [](NBinaryEncoder* e) { return e->encodeNullForKey(6); }, "6A"},
        {"field 2^28", [](NBinaryEncoder* e) { return e->encodeInt64ForKey(0, 1 << 28); },
         "80 80 80 80 10 00"},
        {"int64 min", [](NBinaryEncoder* e) { return e->encodeInt64ForKey(INT64_MIN, 0); },
         "00 FF FF FF FF FF FF FF FF FF 01"},
        {"uint64 2^63-1", [](NBinaryEncoder* e) { return e->encodeUInt64ForKey(uint64_t(INT64_MAX), 0); },
         "00 FE FF FF FF FF FF FF FF FF 01"},
        {"uint32 max", [](NBinaryEncoder* e) { return e->encodeUInt32ForKey(UINT32_MAX, 0); },
         "00 FE FF FF FF 1F"},
    };
    for (const Vector& v : vectors) {
        NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
        EXPECT_EQ(v.write(encoder.get()), NResultOK) << v.what;
        EXPECT_EQ(hex(encoder.get()), v.bytes) << v.what;
    }
}

// A coding object of two fields, for the nested cases.
class TestPoint : public NObject, public MDataCoding {
    N_OBJECT(TestPoint)
public:
    TestPoint(int32_t px = 0, int32_t py = 0) : x(px), y(py) {}
    void* cast(const char* token) override {
        N_CAST_AS(TestPoint)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MDataCoding)
        return nullptr;
    }
    NResult encode(MDataEncoder* encoder) override {
        NResult result = encoder->encodeInt32ForKey(x, 0);
        return result < 0 ? result : encoder->encodeInt32ForKey(y, 1);
    }
    NResult decode(MDataDecoder* decoder) override {
        NResult result = decoder->decodeInt32ForKey(&x, 0);
        return result < 0 ? result : decoder->decodeInt32ForKey(&y, 1);
    }
    int32_t x, y;
};

TEST(BinaryCoding, NestedObjectsCarryTheirOwnFieldStream) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    NRef<TestPoint> point = nnew<TestPoint>(1, -2);
    EXPECT_EQ(encoder->encodeCodingObjectForKey(point.get(), 7), NResultOK);
    EXPECT_EQ(hex(encoder.get()), "7C 08 00 02 10 03");  // length 4, then (0: 1) (1: -2)

    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    TestPoint back;
    EXPECT_EQ(decoder->decodeCodingObject(&back, 7), NResultOK);
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, -2);
    NRef<MDataDecoder> nested;
    ASSERT_EQ(decoder->decodeCodingObjectForKey(&nested, 7), NResultOK);
    EXPECT_EQ(nested->fieldCount(), 2u);
    EXPECT_EQ(decoder->decodeCodingObjectForKey(&nested, 8), NResultNotFound);
}

TEST(BinaryCoding, EncoderWritesIntoTheGivenStreamAndPassesItsFailureOn) {
    NRef<NMutableData> data = NMutableData::data();
    NRef<NDataOutputStream> stream = NDataOutputStream::streamWithData(data.get());
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoderWithStream(stream.get());
    EXPECT_EQ(encoder->encodeInt32ForKey(3, 1), NResultOK);
    EXPECT_EQ(encoder->encodeStringForKey(NSTR("ab"), 2), NResultOK);
    EXPECT_EQ(hex(data->bytes(), data->length()), "10 06 28 04 61 62");
    EXPECT_EQ(encoder->length(), 0u);  // no buffer of its own

    class Refusing : public NOutputStream {
    public:
        NResult write(const void*, uint64_t) override { return NResultFileIOError; }
    };
    NRef<NBinaryEncoder> failing = NBinaryEncoder::encoderWithStream(nnew<Refusing>().get());
    EXPECT_EQ(failing->encodeDoubleForKey(1.0, 0), NResultFileIOError);
    EXPECT_EQ(failing->encodeCodingObjectForKey(nnew<TestPoint>().get(), 0), NResultFileIOError);
    EXPECT_FALSE(NBinaryEncoder::encoderWithStream(nullptr));
}

// ---- integers ----

template <class T>
void roundTripWidth(NResult (NBinaryEncoder::*encode)(T, int32_t),
                    NResult (NBinaryDecoder::*decode)(T*, int32_t, uint64_t), const char* name) {
    const T values[] = {
        std::numeric_limits<T>::min(),        T(std::numeric_limits<T>::min() + 1), T(0), T(1),
        T(std::numeric_limits<T>::max() / 2), std::numeric_limits<T>::max()};
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    int32_t field = 0;
    for (T v : values) EXPECT_EQ(((*encoder).*encode)(v, field++), NResultOK) << name;
    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    field = 0;
    for (T v : values) {
        T back = T(0x5A);
        EXPECT_EQ(((*decoder).*decode)(&back, field++, 0), NResultOK) << name;
        EXPECT_EQ(back, v) << name << " field " << field - 1;
    }
}

TEST(BinaryCoding, EveryIntegerWidthRoundTripsAtItsLimits) {
    roundTripWidth<int8_t>(&NBinaryEncoder::encodeInt8ForKey, &NBinaryDecoder::decodeInt8ForKey, "int8");
    roundTripWidth<int16_t>(&NBinaryEncoder::encodeInt16ForKey, &NBinaryDecoder::decodeInt16ForKey, "int16");
    roundTripWidth<int32_t>(&NBinaryEncoder::encodeInt32ForKey, &NBinaryDecoder::decodeInt32ForKey, "int32");
    roundTripWidth<int64_t>(&NBinaryEncoder::encodeInt64ForKey, &NBinaryDecoder::decodeInt64ForKey, "int64");
    roundTripWidth<uint8_t>(&NBinaryEncoder::encodeUInt8ForKey, &NBinaryDecoder::decodeUInt8ForKey, "uint8");
    roundTripWidth<uint16_t>(&NBinaryEncoder::encodeUInt16ForKey, &NBinaryDecoder::decodeUInt16ForKey,
                             "uint16");
    roundTripWidth<uint32_t>(&NBinaryEncoder::encodeUInt32ForKey, &NBinaryDecoder::decodeUInt32ForKey,
                             "uint32");
}

TEST(BinaryCoding, UnsignedAndSignedFormsAgreeBelowTwoToThe63) {
    // Twice the value either way: a value written unsigned reads back signed, and the reverse.
    const uint64_t values[] = {0, 1, 127, 128, 0xFFFFFFFFull, uint64_t(INT64_MAX)};
    for (uint64_t v : values) {
        NRef<NBinaryEncoder> asUnsigned = NBinaryEncoder::encoder();
        NRef<NBinaryEncoder> asSigned = NBinaryEncoder::encoder();
        ASSERT_EQ(asUnsigned->encodeUInt64ForKey(v, 9), NResultOK);
        ASSERT_EQ(asSigned->encodeInt64ForKey(int64_t(v), 9), NResultOK);
        EXPECT_EQ(hex(asUnsigned.get()), hex(asSigned.get())) << v;
        NRef<NBinaryDecoder> decoder =
            indexed(Bytes(asUnsigned->bytes(), asUnsigned->bytes() + asUnsigned->length()));
        uint64_t back = 0;
        EXPECT_EQ(decoder->decodeUInt64ForKey(&back, 9), NResultOK);
        EXPECT_EQ(back, v);
    }
}

TEST(BinaryCoding, UnsignedValuesFromTwoToThe63AreRefusedNotCorrupted) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    for (uint64_t v : {uint64_t(INT64_MAX) + 1, uint64_t(0xC000000000000000ull), UINT64_MAX}) {
        EXPECT_EQ(encoder->encodeUInt64ForKey(v, 1), NResultInvalidArguments) << v;
        EXPECT_EQ(encoder->encodeObjectForKey(NNumber::numberWithUnsignedLongLong(v).get(), 1),
                  NResultInvalidArguments);
    }
    EXPECT_EQ(encoder->length(), 0u);  // nothing half written
}

TEST(BinaryCoding, NarrowReadsRefuseValuesOutsideTheirRange) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    EXPECT_EQ(encoder->encodeInt64ForKey(-1, 0), NResultOK);
    EXPECT_EQ(encoder->encodeInt64ForKey(256, 1), NResultOK);
    EXPECT_EQ(encoder->encodeInt64ForKey(int64_t(INT32_MAX) + 1, 2), NResultOK);
    EXPECT_EQ(encoder->encodeInt64ForKey(-129, 3), NResultOK);
    EXPECT_EQ(encoder->encodeInt64ForKey(0x100000000ll, 4), NResultOK);
    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    uint8_t u8 = 7;
    uint32_t u32 = 7;
    uint64_t u64 = 7;
    int8_t i8 = 7;
    int32_t i32 = 7;
    EXPECT_EQ(decoder->decodeUInt8ForKey(&u8, 0), NResultOverflow);
    EXPECT_EQ(decoder->decodeUInt32ForKey(&u32, 0), NResultOverflow);
    EXPECT_EQ(decoder->decodeUInt64ForKey(&u64, 0), NResultOverflow);
    EXPECT_EQ(decoder->decodeUInt8ForKey(&u8, 1), NResultOverflow);
    EXPECT_EQ(decoder->decodeInt32ForKey(&i32, 2), NResultOverflow);
    EXPECT_EQ(decoder->decodeInt8ForKey(&i8, 3), NResultOverflow);
    EXPECT_EQ(decoder->decodeUInt32ForKey(&u32, 4), NResultOverflow);
    EXPECT_EQ(u8, 7);  // untouched on failure
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(i32, 7);
    int16_t i16 = 0;
    EXPECT_EQ(decoder->decodeInt16ForKey(&i16, 1), NResultOK);
    EXPECT_EQ(i16, 256);
    bool flag = false;
    EXPECT_EQ(decoder->decodeBoolForKey(&flag, 1), NResultOK);
    EXPECT_TRUE(flag);
}

// ---- floating point ----

TEST(BinaryCoding, FloatsAndDoublesReadAsEachOther) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    EXPECT_EQ(encoder->encodeFloatForKey(1920.0f, 1), NResultOK);
    EXPECT_EQ(encoder->encodeFloatForKey(0.1f, 2), NResultOK);
    EXPECT_EQ(encoder->encodeDoubleForKey(0.1, 3), NResultOK);
    EXPECT_EQ(encoder->encodeDoubleForKey(-2.5, 4), NResultOK);
    EXPECT_EQ(encoder->encodeDoubleForKey(std::numeric_limits<double>::infinity(), 5), NResultOK);
    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    float f = 0;
    double d = 0;
    EXPECT_EQ(decoder->decodeDoubleForKey(&d, 1), NResultOK);
    EXPECT_EQ(d, 1920.0);
    EXPECT_EQ(decoder->decodeDoubleForKey(&d, 2), NResultOK);
    EXPECT_EQ(d, double(0.1f));  // widened, not re-rounded
    EXPECT_EQ(decoder->decodeFloatForKey(&f, 3), NResultOK);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(decoder->decodeFloatForKey(&f, 4), NResultOK);
    EXPECT_EQ(f, -2.5f);
    EXPECT_EQ(decoder->decodeDoubleForKey(&d, 5), NResultOK);
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(decoder->decodeDoubleForKey(&d, 4), NResultOK);
    EXPECT_EQ(d, -2.5);
    int64_t i = 0;
    EXPECT_EQ(decoder->decodeInt64ForKey(&i, 1), NResultNotFound);  // not a varint
}

// ---- bytes, strings, objects ----

TEST(BinaryCoding, BytesAndStringsRoundTrip) {
    Bytes blob(3000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7);
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    ASSERT_EQ(encoder->encodeBytesForKey(blob.data(), blob.size(), 1), NResultOK);
    ASSERT_EQ(encoder->encodeDataForKey(NData::dataWithBytes("xyz", 3).get(), 2), NResultOK);
    ASSERT_EQ(encoder->encodeStringForKey(NSTR("Gr\u00fc\u00dfe \U0001F600"), 3), NResultOK);
    ASSERT_EQ(encoder->encodeStringForKey(NSTR(""), 4), NResultOK);
    EXPECT_EQ(encoder->encodeStringForKey(nullptr, 5), NResultInvalidArguments);
    EXPECT_EQ(encoder->encodeDataForKey(nullptr, 5), NResultInvalidArguments);
    EXPECT_EQ(encoder->encodeBytesForKey(nullptr, 1, 5), NResultInvalidArguments);
    EXPECT_EQ(encoder->encodeInt32ForKey(1, -1), NResultInvalidArguments);

    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    Bytes out(3000);
    uint64_t length = 0;
    EXPECT_EQ(decoder->decodeBytesForKey(out.data(), out.size(), &length, 1), NResultOK);
    EXPECT_EQ(length, 3000u);
    EXPECT_EQ(out, blob);
    Bytes small(2999, 0xEE);
    EXPECT_EQ(decoder->decodeBytesForKey(small.data(), small.size(), &length, 1), NResultOverflow);
    EXPECT_EQ(small, Bytes(2999, 0xEE));  // nothing copied
    NRef<NData> data;
    EXPECT_EQ(decoder->decodeDataForKey(&data, 2), NResultOK);
    EXPECT_TRUE(data->isEqual(NData::dataWithBytes("xyz", 3).get()));
    NRef<NString> text;
    EXPECT_EQ(decoder->decodeStringForKey(&text, 3), NResultOK);
    EXPECT_TRUE(text->isEqual(NSTR("Gr\u00fc\u00dfe \U0001F600")));
    EXPECT_EQ(decoder->decodeStringForKey(&text, 4), NResultOK);
    EXPECT_EQ(text->length(), 0u);
    // Bytes and strings are different kinds.
    EXPECT_EQ(decoder->decodeStringForKey(&text, 2), NResultNotFound);
    EXPECT_EQ(decoder->decodeDataForKey(&data, 3), NResultNotFound);
}

TEST(BinaryCoding, AStringThatIsNotUTF8IsRefused) {
    Bytes message = fromHex("18 04 C3 28");  // field 1, string of 2 bytes: a broken sequence
    NRef<NBinaryDecoder> decoder = indexed(message);
    NRef<NString> text;
    EXPECT_EQ(decoder->decodeStringForKey(&text, 1), NResultFail);
    NRef<NObject> object;
    EXPECT_EQ(decoder->decodeObjectForKey(&object, 1), NResultFail);
    EXPECT_FALSE(text);
}

TEST(BinaryCoding, ObjectsAreWrittenByKindAndReadByWireType) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    EXPECT_EQ(encoder->encodeObjectForKey(NSTR("s"), 0), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(NNumber::numberWithBool(true).get(), 1), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(NNumber::numberWithInt(-5).get(), 2), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(NNumber::numberWithUnsignedLongLong(1ull << 40).get(), 3),
              NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(NNumber::numberWithFloat(0.5f).get(), 4), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(NNumber::numberWithDouble(0.25).get(), 5), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(NData::dataWithBytes("\x00\x01", 2).get(), 6), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(NNull::null().get(), 7), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(nullptr, 8), NResultOK);
    EXPECT_EQ(encoder->encodeObjectForKey(nnew<TestPoint>(4, 5).get(), 9), NResultOK);
    uint64_t before = encoder->length();
    EXPECT_EQ(encoder->encodeObjectForKey(NMutableArray::array().get(), 10), NResultInvalidArguments);
    EXPECT_EQ(encoder->length(), before);

    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    NRef<NObject> object;
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 0), NResultOK);
    EXPECT_TRUE(object->isEqual(NSTR("s")));
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 1), NResultOK);
    EXPECT_EQ(ncast<NNumber>(object)->longLongValue(), 1);  // booleans travel as signed varints
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 2), NResultOK);
    EXPECT_EQ(ncast<NNumber>(object)->longLongValue(), -5);
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 3), NResultOK);
    EXPECT_EQ(ncast<NNumber>(object)->longLongValue(), 1ll << 40);
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 4), NResultOK);
    EXPECT_EQ(ncast<NNumber>(object)->numberType(), NNumberTypeFloat);
    EXPECT_EQ(ncast<NNumber>(object)->doubleValue(), 0.5);
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 5), NResultOK);
    EXPECT_EQ(ncast<NNumber>(object)->numberType(), NNumberTypeDouble);
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 6), NResultOK);
    EXPECT_TRUE(object->isEqual(NData::dataWithBytes("\x00\x01", 2).get()));
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 7), NResultOK);
    EXPECT_TRUE(ncast<NNull>(object));
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 8), NResultOK);
    EXPECT_TRUE(ncast<NNull>(object));
    ASSERT_EQ(decoder->decodeObjectForKey(&object, 9), NResultOK);
    MDataDecoder* nested = ncast<MDataDecoder>(object.get());
    ASSERT_TRUE(nested);
    TestPoint point;
    EXPECT_EQ(point.decode(nested), NResultOK);
    EXPECT_EQ(point.y, 5);
    EXPECT_EQ(decoder->decodeObjectForKey(&object, 10), NResultNotFound);
}

// ---- repeated and absent fields ----

TEST(BinaryCoding, RepeatedFieldsAreReadByOccurrenceInWireOrder) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    EXPECT_EQ(encoder->encodeUInt8ForKey(2, 0), NResultOK);
    EXPECT_EQ(encoder->encodeInt64ForKey(20, 5), NResultOK);
    EXPECT_EQ(encoder->encodeStringForKey(NSTR("a"), 1), NResultOK);
    EXPECT_EQ(encoder->encodeInt64ForKey(21, 5), NResultOK);
    EXPECT_EQ(encoder->encodeStringForKey(NSTR("b"), 1), NResultOK);
    EXPECT_EQ(encoder->encodeInt64ForKey(22, 5), NResultOK);
    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    EXPECT_EQ(decoder->fieldCount(), 6u);
    const int32_t order[] = {0, 5, 1, 5, 1, 5};
    for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(decoder->fieldNumberAtIndex(i), order[i]);
    EXPECT_EQ(decoder->fieldNumberAtIndex(6), -1);
    EXPECT_EQ(decoder->wireTypeAtIndex(2), NBinaryWireString);
    EXPECT_EQ(decoder->occurrencesOfField(5), 3u);
    EXPECT_EQ(decoder->occurrencesOfField(1), 2u);
    EXPECT_EQ(decoder->occurrencesOfField(3), 0u);
    for (uint64_t k = 0; k < 3; ++k) {
        int64_t value = 0;
        EXPECT_EQ(decoder->decodeInt64ForKey(&value, 5, k), NResultOK);
        EXPECT_EQ(value, 20 + int64_t(k));
    }
    int64_t value = 99;
    EXPECT_EQ(decoder->decodeInt64ForKey(&value, 5, 3), NResultNotFound);
    EXPECT_EQ(value, 99);
    NRef<NString> text;
    EXPECT_EQ(decoder->decodeStringForKey(&text, 1, 1), NResultOK);
    EXPECT_TRUE(text->isEqual(NSTR("b")));
}

TEST(BinaryCoding, AbsentFieldsAndOtherWireTypesAnswerNotFound) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    EXPECT_EQ(encoder->encodeStringForKey(NSTR("x"), 1), NResultOK);
    EXPECT_EQ(encoder->encodeNullForKey(2), NResultOK);
    NRef<NBinaryDecoder> decoder = indexed(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()));
    int32_t i = 0;
    float f = 0;
    uint8_t buffer[4];
    NRef<NData> data;
    NRef<MDataDecoder> nested;
    TestPoint point;
    EXPECT_EQ(decoder->decodeInt32ForKey(&i, 3), NResultNotFound);  // absent
    EXPECT_EQ(decoder->decodeInt32ForKey(&i, 1), NResultNotFound);  // a string
    EXPECT_EQ(decoder->decodeFloatForKey(&f, 2), NResultNotFound);  // a null
    EXPECT_EQ(decoder->decodeBytesForKey(buffer, 4, nullptr, 1), NResultNotFound);
    EXPECT_EQ(decoder->decodeDataForKey(&data, 2), NResultNotFound);
    EXPECT_EQ(decoder->decodeCodingObjectForKey(&nested, 1), NResultNotFound);
    EXPECT_EQ(decoder->decodeCodingObject(&point, 1), NResultNotFound);
    NRef<NBinaryDecoder> empty = NBinaryDecoder::decoder();
    EXPECT_EQ(empty->decodeInt32ForKey(&i, 0), NResultNotFound);
    EXPECT_EQ(empty->fieldCount(), 0u);
}

// ---- hostile input ----

TEST(BinaryCoding, WireTypeSevenIsRefused) {
    NRef<NBinaryDecoder> decoder = indexed(fromHex("10 06 0E"), NResultFail);  // field 0, wire 7
    EXPECT_EQ(decoder->fieldCount(), 0u);    // nothing kept from a failed index
    indexed(fromHex("1E 00"), NResultFail);  // field 1, wire 7
}

TEST(BinaryCoding, TruncatedInputIsRefusedAtEveryCut) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    EXPECT_EQ(encoder->encodeInt64ForKey(-300000, 1), NResultOK);
    EXPECT_EQ(encoder->encodeDoubleForKey(2.0, 2), NResultOK);
    EXPECT_EQ(encoder->encodeFloatForKey(3.0f, 3), NResultOK);
    EXPECT_EQ(encoder->encodeBytesForKey("abcdef", 6, 4), NResultOK);
    EXPECT_EQ(encoder->encodeStringForKey(NSTR("xy"), 5), NResultOK);
    EXPECT_EQ(encoder->encodeCodingObjectForKey(nnew<TestPoint>(300, 1).get(), 6), NResultOK);
    EXPECT_EQ(encoder->encodeNullForKey(300), NResultOK);
    Bytes whole(encoder->bytes(), encoder->bytes() + encoder->length());
    // The ends of the fields: cutting there leaves whole fields only.
    std::vector<size_t> ends;
    {
        NRef<NBinaryDecoder> decoder = indexed(whole);
        ASSERT_EQ(decoder->fieldCount(), 7u);
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            NRef<NBinaryDecoder> part = NBinaryDecoder::decoder();
            if (part->indexBuffer(whole.data(), cut) == NResultOK) ends.push_back(cut);
        }
    }
    EXPECT_EQ(ends.size(), 8u);  // the empty buffer and after each of the seven fields
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        if (std::find(ends.begin(), ends.end(), cut) != ends.end()) continue;
        NRef<NBinaryDecoder> part = NBinaryDecoder::decoder();
        EXPECT_EQ(part->indexBuffer(whole.data(), cut), NResultInsufficientData) << "cut at " << cut;
    }
}

TEST(BinaryCoding, LengthsAreBoundByTheBytesPresent) {
    indexed(fromHex("46 08 01 02"), NResultInsufficientData);  // 4 bytes announced, 2 present
    indexed(fromHex("4C 08 00 02"), NResultInsufficientData);  // a nested field likewise
    indexed(fromHex("46 01"), NResultOverflow);                // a negative length
    indexed(fromHex("46 FE FF FF FF FF FF FF FF FF 01 00"), NResultInsufficientData);  // 2^63 - 1
    indexed(fromHex("00 80 80 80 80 80 80 80 80 80 80 01"), NResultOverflow);          // an 11-byte varint
    indexed(fromHex("01 00"), NResultFail);                                            // a negative key
    indexed(fromHex("80 80 80 80 80 01 00"), NResultFail);  // a field number past 31 bits
    // A nested field is checked when it is read.
    NRef<NBinaryDecoder> outer = indexed(fromHex("7C 08 46 08 01 02"));
    NRef<MDataDecoder> inner;
    EXPECT_EQ(outer->decodeCodingObjectForKey(&inner, 7), NResultInsufficientData);
    EXPECT_FALSE(inner);
    EXPECT_EQ(NBinaryDecoder::decoder()->indexBuffer(nullptr, 3), NResultInvalidArguments);
}

TEST(BinaryCoding, NestingDeeperThanTheLimitIsRefused) {
    // kMaxDepth + 1 levels, each the nested field 0 of the one around it.
    Bytes bytes = fromHex("10 54");  // field 1: 42
    for (uint32_t level = 0; level <= NBinaryDecoder::kMaxDepth; ++level) {
        uint8_t length[kNVarintMaxLength];
        uint32_t n = nvarintEncode(int64_t(bytes.size()), length);
        Bytes outer = {0x0C};  // field 0, nested
        outer.insert(outer.end(), length, length + n);
        outer.insert(outer.end(), bytes.begin(), bytes.end());
        bytes = outer;
    }
    NRef<NBinaryDecoder> top = indexed(bytes);
    NRef<MDataDecoder> decoder(top.get());
    uint32_t depth = 0;
    NResult result = NResultOK;
    for (;;) {
        NRef<MDataDecoder> next;
        result = decoder->decodeCodingObjectForKey(&next, 0);
        if (result != NResultOK) break;
        decoder = next;
        ++depth;
    }
    EXPECT_EQ(result, NResultOverflow);
    EXPECT_EQ(depth, NBinaryDecoder::kMaxDepth);
}

TEST(BinaryCoding, DecoderOverDataKeepsItAlive) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    EXPECT_EQ(encoder->encodeCodingObjectForKey(nnew<TestPoint>(8, 9).get(), 3), NResultOK);
    NRef<NData> data = NData::dataWithBytes(encoder->bytes(), encoder->length());
    NResult status = NResultFail;
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoderWithData(data.get(), &status);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(status, NResultOK);
    NRef<MDataDecoder> nested;
    ASSERT_EQ(decoder->decodeCodingObjectForKey(&nested, 3), NResultOK);
    data = nullptr;
    decoder = nullptr;
    int32_t y = 0;
    EXPECT_EQ(nested->decodeInt32ForKey(&y, 1), NResultOK);  // the bytes live on in the nested decoder
    EXPECT_EQ(y, 9);
    EXPECT_FALSE(NBinaryDecoder::decoderWithData(NData::dataWithBytes("\x0E", 1).get(), &status));
    EXPECT_EQ(status, NResultFail);
}

}  // namespace
