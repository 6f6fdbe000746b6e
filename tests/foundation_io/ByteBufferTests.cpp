#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/io/NBitStreamReader.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NWriteByteBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bufferBytes(NWriteByteBuffer& buffer) {
    return Bytes(buffer.bytes(), buffer.bytes() + buffer.length());
}

Bytes bufferPattern(size_t count, uint8_t seed) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed + i * 31);
    return out;
}

TEST(WriteByteBuffer, StaysInItsOwnBytesUpTo2048ThenSpills) {
    NWriteByteBuffer buffer;  // a local object, as encoders keep it
    Bytes expected;
    Bytes first = bufferPattern(2000, 1), second = bufferPattern(48, 2), third = bufferPattern(1, 3);
    EXPECT_EQ(buffer.writeBytes(first.data(), first.size()), NResultOK);
    EXPECT_EQ(buffer.writeBytes(second.data(), second.size()), NResultOK);
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(buffer.isInMemory());  // exactly 2048
    EXPECT_EQ(bufferBytes(buffer), expected);

    EXPECT_EQ(buffer.writeBytes(third.data(), third.size()), NResultOK);
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_FALSE(buffer.isInMemory());
    EXPECT_EQ(buffer.length(), 2049u);
    EXPECT_EQ(bufferBytes(buffer), expected);

    // Later writes, small and large, go through the backing data.
    for (int i = 0; i < 100; ++i) {
        Bytes more = bufferPattern(37 + i, static_cast<uint8_t>(i));
        ASSERT_EQ(buffer.write(more.data(), more.size()), NResultOK);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(bufferBytes(buffer), expected);
    EXPECT_EQ(buffer.bytesWritten(), expected.size());
    NRef<NData> copy = buffer.data();
    EXPECT_EQ(Bytes(copy->bytes(), copy->bytes() + copy->length()), expected);
}

TEST(WriteByteBuffer, OneLargeWriteAndSmallFieldWrites) {
    NRef<NWriteByteBuffer> large = nnew<NWriteByteBuffer>();
    Bytes big = bufferPattern(10000, 9);
    EXPECT_EQ(large->writeBytes(big.data(), big.size()), NResultOK);
    EXPECT_FALSE(large->isInMemory());
    EXPECT_EQ(Bytes(large->bytes(), large->bytes() + large->length()), big);
    EXPECT_TRUE(ncast<NOutputStream>(large.get()));
    EXPECT_TRUE(ncast<NWriteByteBuffer>(large.get()));

    // Fields of 1, 1 and 2 bytes, one write each.
    NWriteByteBuffer fields;
    uint8_t kind = 7, flags = 0x80;
    uint16_t port = 0x1234;
    EXPECT_EQ(fields.writeBytes(&kind, 1), NResultOK);
    EXPECT_EQ(fields.writeBytes(&flags, 1), NResultOK);
    EXPECT_EQ(fields.writeBytes(&port, 2), NResultOK);
    EXPECT_EQ(fields.writeBytes(nullptr, 0), NResultOK);
    EXPECT_LT(fields.writeBytes(nullptr, 3), 0);
    EXPECT_EQ(fields.length(), 4u);
    EXPECT_EQ(bufferBytes(fields), (Bytes{7, 0x80, 0x34, 0x12}));
}

// Zig-zag LEB128 vectors, computed with an independent implementation.
struct VarintCase {
    int64_t value;
    Bytes bytes;
};
const VarintCase kVarints[] = {
    {0, {0x00}},
    {-1, {0x01}},
    {1, {0x02}},
    {-2, {0x03}},
    {63, {0x7E}},
    {-64, {0x7F}},
    {64, {0x80, 0x01}},
    {-65, {0x81, 0x01}},
    {300, {0xD8, 0x04}},
    {-300, {0xD7, 0x04}},
    {2147483647, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
    {-2147483648ll, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    {4294967295ll, {0xFE, 0xFF, 0xFF, 0xFF, 0x1F}},
    {4611686018427387904ll, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
    {INT64_MAX, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    {INT64_MIN, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
};

TEST(Varint, EncodesAndDecodesTheVectors) {
    for (const VarintCase& c : kVarints) {
        NWriteByteBuffer buffer;
        EXPECT_EQ(buffer.writeVarint(c.value), NResultOK);
        EXPECT_EQ(bufferBytes(buffer), c.bytes) << c.value;

        NByteReader reader{c.bytes.data(), c.bytes.size(), 0};
        int64_t value = 0;
        EXPECT_EQ(reader.readVarint(&value), NResultOK) << c.value;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(reader.position, c.bytes.size());
    }
}

TEST(Varint, TruncatedInputAnswersInsufficientDataAndConsumesNothing) {
    for (const VarintCase& c : kVarints) {
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            Bytes prefix(c.bytes.begin(), c.bytes.begin() + cut);
            prefix.insert(prefix.begin(), 0x02);  // a whole varint before it
            NByteReader reader{prefix.data(), prefix.size(), 0};
            int64_t value = 0;
            ASSERT_EQ(reader.readVarint(&value), NResultOK);
            EXPECT_EQ(reader.readVarint(&value), NResultInsufficientData) << c.value << " cut " << cut;
            EXPECT_EQ(reader.position, 1u);
        }
    }
    NByteReader none{nullptr, 5, 0};
    int64_t value = 0;
    EXPECT_EQ(none.readVarint(&value), NResultInsufficientData);
}

TEST(Varint, LongerThanTenBytesOrWiderThan64BitsIsRefused) {
    Bytes eleven(10, 0x80);
    eleven.push_back(0x01);
    Bytes wide{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02};
    for (const Bytes& bad : {eleven, wide}) {
        NByteReader reader{bad.data(), bad.size(), 0};
        int64_t value = 0;
        EXPECT_EQ(reader.readVarint(&value), NResultOverflow);
        EXPECT_EQ(reader.position, 0u);
    }
}

TEST(Varint, UnsignedReadsCheckTheirRange) {
    struct Case {
        int64_t value;
        NResult as32;
        NResult as64;
    } cases[] = {{0, NResultOK, NResultOK},
                 {0xFFFFFFFFll, NResultOK, NResultOK},
                 {0x100000000ll, NResultOverflow, NResultOK},
                 {INT64_MAX, NResultOverflow, NResultOK},
                 {-1, NResultOverflow, NResultOverflow}};
    for (const Case& c : cases) {
        NWriteByteBuffer buffer;
        (void)buffer.writeVarint(c.value);  // the reads are what the cases check
        (void)buffer.writeVarint(c.value);
        NByteReader reader{buffer.bytes(), buffer.length(), 0};
        uint32_t v32 = 0;
        uint64_t v64 = 0;
        EXPECT_EQ(reader.readUInt32(&v32), c.as32) << c.value;
        if (c.as32 == NResultOK) {
            EXPECT_EQ(v32, static_cast<uint32_t>(c.value));
        }
        EXPECT_EQ(reader.readUInt64(&v64), c.as64) << c.value;
        if (c.as64 == NResultOK) {
            EXPECT_EQ(v64, static_cast<uint64_t>(c.value));
        }
        EXPECT_EQ(reader.position, buffer.length());  // the varints were read either way
    }
}

TEST(ByteReader, BytesRunOutWithoutMoving) {
    const uint8_t data[] = {1, 2, 3};
    NByteReader reader{data, sizeof data, 0};
    uint8_t one = 0, two[2] = {};
    EXPECT_EQ(reader.readUInt8(&one), NResultOK);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(reader.readBytes(two, 3), NResultInsufficientData);
    EXPECT_EQ(reader.position, 1u);
    EXPECT_EQ(reader.readBytes(two, 2), NResultOK);
    EXPECT_EQ(two[1], 3);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(reader.readUInt8(&one), NResultInsufficientData);
}

TEST(BitStreamReader, ReadsAcrossByteBoundariesMostSignificantFirst) {
    const uint8_t data[] = {0xA5, 0x3C, 0xFF, 0x01};  // 10100101 00111100 11111111 00000001
    NBitStreamReader reader(data, sizeof data);
    uint8_t b = 0;
    uint16_t h = 0;
    uint32_t w = 0;
    EXPECT_EQ(reader.readBits8(3, &b), NResultOK);
    EXPECT_EQ(b, 0b101);
    EXPECT_EQ(reader.readBits16(10, &h), NResultOK);  // 00101 00111
    EXPECT_EQ(h, 0b0010100111);
    EXPECT_EQ(reader.peekBits8(5, &b), NResultOK);  // 10011
    EXPECT_EQ(b, 0b10011);
    EXPECT_EQ(reader.bitPosition(), 13u);
    EXPECT_EQ(reader.readBits32(19, &w), NResultOK);  // 100 11111111 00000001
    EXPECT_EQ(w, 0b1001111111100000001u);
    EXPECT_EQ(reader.bitsLeft(), 0u);
    EXPECT_EQ(reader.readBits8(1, &b), NResultInsufficientData);

    NBitStreamReader whole(data, sizeof data);
    EXPECT_EQ(whole.readBits32(32, &w), NResultOK);
    EXPECT_EQ(w, 0xA53CFF01u);
}

TEST(BitStreamReader, FailuresConsumeNothing) {
    const uint8_t data[] = {0xF0, 0x0F};
    NBitStreamReader reader(data, sizeof data);
    uint8_t b = 0xEE;
    uint16_t h = 0;
    EXPECT_EQ(reader.readBits8(0, &b), NResultFail);
    EXPECT_EQ(b, 0);
    EXPECT_LT(reader.readBits8(9, &b), 0);
    EXPECT_EQ(reader.skipBits(12), NResultOK);
    EXPECT_EQ(reader.readBits8(5, &b), NResultInsufficientData);
    EXPECT_EQ(reader.readBits16(5, &h), NResultInsufficientData);
    EXPECT_EQ(reader.skipBits(5), NResultInsufficientData);
    EXPECT_EQ(reader.bitPosition(), 12u);
    EXPECT_EQ(reader.readBits8(4, &b), NResultOK);
    EXPECT_EQ(b, 0xF);
    EXPECT_EQ(reader.skipBits(0), NResultOK);

    NBitStreamReader empty(nullptr, 10);
    EXPECT_EQ(empty.bitsLeft(), 0u);
    EXPECT_EQ(empty.readBits8(1, &b), NResultInsufficientData);
}

TEST(BitStreamReader, BytesFromAnUnalignedPosition) {
    const uint8_t data[] = {0x12, 0x34, 0x56};
    NBitStreamReader reader(data, sizeof data);
    uint8_t nibble = 0, out[3] = {};
    EXPECT_EQ(reader.readBits8(4, &nibble), NResultOK);
    EXPECT_EQ(reader.readBytes(out, 2), NResultOK);
    EXPECT_EQ(out[0], 0x23);
    EXPECT_EQ(out[1], 0x45);
    // Only four bits are left: the first byte fails, nothing of it is taken.
    EXPECT_EQ(reader.readBytes(out, 1), NResultInsufficientData);
    EXPECT_EQ(reader.bitsLeft(), 4u);

    NBitStreamReader again(data, sizeof data);
    EXPECT_EQ(again.skipBits(4), NResultOK);
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(again.readBytes(out, 3), NResultInsufficientData);  // two bytes, then the failure
    EXPECT_EQ(out[1], 0x45);
    EXPECT_EQ(again.bitsLeft(), 4u);
}

}  // namespace
