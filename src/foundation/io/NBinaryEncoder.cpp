#include "foundation/io/NBinaryEncoder.h"

#include <cstring>
#include <string>

#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NWriteByteBuffer.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)

namespace {

// The longest key and the longest varint value.
constexpr uint32_t kMaxHeader = 2 * kNVarintMaxLength;

// Appends the key of the field to `out`; answers its length.
uint32_t putKey(uint8_t* out, int32_t field, NBinaryWireType wire) {
    return nvarintEncode((static_cast<int64_t>(field) << 3) | wire, out);
}

void putLittleEndian(uint8_t* out, uint64_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

NBinaryEncoder::NBinaryEncoder(NOutputStream* stream, NWriteByteBuffer* ownBuffer)
    : stream_(stream), ownBuffer_(ownBuffer) {
    stream_->retain();
    if (ownBuffer_) ownBuffer_->retain();
}

NBinaryEncoder::~NBinaryEncoder() {
    stream_->release();
    if (ownBuffer_) ownBuffer_->release();
}

NRef<NBinaryEncoder> NBinaryEncoder::encoderWithStream(NOutputStream* stream) {
    if (!stream) return nullptr;
    return NRef<NBinaryEncoder>::adoptNew(new NBinaryEncoder(stream, nullptr));
}

NRef<NBinaryEncoder> NBinaryEncoder::encoder() {
    NRef<NWriteByteBuffer> buffer = nnew<NWriteByteBuffer>();
    return NRef<NBinaryEncoder>::adoptNew(new NBinaryEncoder(buffer.get(), buffer.get()));
}

void* NBinaryEncoder::cast(const char* token) {
    N_CAST_AS(NBinaryEncoder)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataEncoder)
    return nullptr;
}

NRef<NBinaryEncoder> NBinaryEncoder::subEncoder() {
    return encoder();
}

const uint8_t* NBinaryEncoder::bytes() {
    return ownBuffer_ ? ownBuffer_->bytes() : nullptr;
}

uint64_t NBinaryEncoder::length() {
    return ownBuffer_ ? ownBuffer_->length() : 0;
}

// ---- fields ----

NResult NBinaryEncoder::writeVarintField(int64_t value, int32_t field) {
    if (field < 0) return NResultInvalidArguments;
    uint8_t out[kMaxHeader];
    uint32_t n = putKey(out, field, NBinaryWireVarint);
    n += nvarintEncode(value, out + n);
    return stream_->write(out, n);
}

NResult NBinaryEncoder::writeFixedField(NBinaryWireType wire, uint64_t bits, uint32_t width, int32_t field) {
    if (field < 0) return NResultInvalidArguments;
    uint8_t out[kNVarintMaxLength + 8];
    uint32_t n = putKey(out, field, wire);
    putLittleEndian(out + n, bits, width);
    return stream_->write(out, n + width);
}

NResult NBinaryEncoder::writeLengthField(NBinaryWireType wire, const void* bytes, uint64_t length,
                                         int32_t field) {
    if (field < 0 || (!bytes && length > 0) || length > uint64_t(INT64_MAX)) return NResultInvalidArguments;
    uint8_t out[kMaxHeader];
    uint32_t n = putKey(out, field, wire);
    n += nvarintEncode(static_cast<int64_t>(length), out + n);
    NResult result = stream_->write(out, n);
    if (result != NResultOK || length == 0) return result;
    return stream_->write(bytes, length);
}

NResult NBinaryEncoder::encodeBoolForKey(bool value, int32_t field) {
    return writeVarintField(value ? 1 : 0, field);
}

NResult NBinaryEncoder::encodeInt8ForKey(int8_t value, int32_t field) {
    return writeVarintField(value, field);
}

NResult NBinaryEncoder::encodeInt16ForKey(int16_t value, int32_t field) {
    return writeVarintField(value, field);
}

NResult NBinaryEncoder::encodeInt32ForKey(int32_t value, int32_t field) {
    return writeVarintField(value, field);
}

NResult NBinaryEncoder::encodeInt64ForKey(int64_t value, int32_t field) {
    return writeVarintField(value, field);
}

// For every unsigned value below 2^63 the varint of twice the value is the zig-zag varint of the
// value itself, so the unsigned widths go through the signed writer.
NResult NBinaryEncoder::encodeUInt8ForKey(uint8_t value, int32_t field) {
    return writeVarintField(value, field);
}

NResult NBinaryEncoder::encodeUInt16ForKey(uint16_t value, int32_t field) {
    return writeVarintField(value, field);
}

NResult NBinaryEncoder::encodeUInt32ForKey(uint32_t value, int32_t field) {
    return writeVarintField(value, field);
}

NResult NBinaryEncoder::encodeUInt64ForKey(uint64_t value, int32_t field) {
    // Twice a value of 2^63 or more does not fit 64 bits, and readers take the varint back as a
    // signed value: such a value cannot travel, so it is refused rather than written wrong.
    if (value > uint64_t(INT64_MAX)) return NResultInvalidArguments;
    return writeVarintField(static_cast<int64_t>(value), field);
}

NResult NBinaryEncoder::encodeFloatForKey(float value, int32_t field) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return writeFixedField(NBinaryWireFloat, bits, 4, field);
}

NResult NBinaryEncoder::encodeDoubleForKey(double value, int32_t field) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return writeFixedField(NBinaryWireDouble, bits, 8, field);
}

NResult NBinaryEncoder::encodeBytesForKey(const void* bytes, uint64_t length, int32_t field) {
    return writeLengthField(NBinaryWireBytes, bytes, length, field);
}

NResult NBinaryEncoder::encodeDataForKey(NData* data, int32_t field) {
    if (!data) return NResultInvalidArguments;
    return writeLengthField(NBinaryWireBytes, data->bytes(), data->length(), field);
}

NResult NBinaryEncoder::encodeStringForKey(NString* string, int32_t field) {
    if (!string) return NResultInvalidArguments;
    std::string utf8;
    if (!string->encodedBytes(NStringEncodingUTF8, &utf8)) return NResultInvalidArguments;
    return writeLengthField(NBinaryWireString, utf8.data(), utf8.size(), field);
}

NResult NBinaryEncoder::encodeNullForKey(int32_t field) {
    if (field < 0) return NResultInvalidArguments;
    uint8_t out[kNVarintMaxLength];
    uint32_t n = putKey(out, field, NBinaryWireNull);
    return stream_->write(out, n);
}

NResult NBinaryEncoder::encodeObjectForKey(MObject* object, int32_t field) {
    if (!object || ncast<NNull>(object)) return encodeNullForKey(field);
    if (NString* string = ncast<NString>(object)) return encodeStringForKey(string, field);
    if (NData* data = ncast<NData>(object)) return encodeDataForKey(data, field);
    if (NNumber* number = ncast<NNumber>(object)) {
        switch (number->numberType()) {
            case NNumberTypeBool:
                return encodeBoolForKey(number->boolValue(), field);
            case NNumberTypeInt:
                return encodeInt32ForKey(number->intValue(), field);
            case NNumberTypeLongLong:
                return encodeInt64ForKey(number->longLongValue(), field);
            case NNumberTypeFloat:
                return encodeFloatForKey(number->floatValue(), field);
            case NNumberTypeDouble:
                return encodeDoubleForKey(number->doubleValue(), field);
            case NNumberTypeUnsignedInt:
                return encodeUInt32ForKey(number->unsignedIntValue(), field);
            case NNumberTypeUnsignedLongLong:
                return encodeUInt64ForKey(number->unsignedLongLongValue(), field);
        }
        return NResultInvalidArguments;
    }
    if (MDataCoding* coding = ncast<MDataCoding>(object)) return encodeCodingObjectForKey(coding, field);
    return NResultInvalidArguments;
}

NResult NBinaryEncoder::encodeCodingObjectForKey(MDataCoding* object, int32_t field) {
    if (!object || field < 0) return NResultInvalidArguments;
    NRef<NBinaryEncoder> sub = subEncoder();
    NResult result = object->encode(sub.get());
    if (result < 0) return result;
    return writeLengthField(NBinaryWireNested, sub->bytes(), sub->length(), field);
}

NResult NBinaryEncoder::encodeNestedBytesForKey(const void* bytes, uint64_t length, int32_t field) {
    return writeLengthField(NBinaryWireNested, bytes, length, field);
}
