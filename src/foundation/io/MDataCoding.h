// Self-coding objects and the coders they write into and read from.
//
// An object that travels in the tagged binary coding (channel messages, media types and samples,
// rectangle and window lists) implements MDataCoding: it writes its fields into an MDataEncoder and
// reads them back from an MDataDecoder. A field is a field number (0 or more) and a value of one wire
// kind; a field number may occur several times (a repeated field, read back by occurrence index).
// NBinaryEncoder and NBinaryDecoder are the coders.
//
// Every operation answers a status: 0, or a negative code. Encoding operations take (value, field
// number); decoding operations take (out value, field number, occurrence index) and answer NResultNotFound
// when the occurrence is absent or holds another wire kind.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class MDataCoding;
class MDataDecoder;
class NData;
class NString;

// The wire kinds of the tagged coding, the low three bits of every key.
enum NBinaryWireType : uint8_t {
    NBinaryWireVarint = 0,  // integers and booleans: a zig-zag varint
    NBinaryWireFloat = 1,   // 4 bytes, IEEE single, little-endian
    NBinaryWireDouble = 2,  // 8 bytes, IEEE double, little-endian
    NBinaryWireBytes = 3,   // varint length, then the bytes
    NBinaryWireString = 4,  // varint length, then UTF-8
    NBinaryWireNull = 5,    // no value
    NBinaryWireNested = 6,  // varint length, then a nested field stream
};

class MDataEncoder : public virtual MObject {
    N_INTERFACE(MDataEncoder)
public:
    // Signed integers and booleans (false 0, true 1): the signed zig-zag varint of the value.
    virtual NResult encodeBoolForKey(bool value, int32_t field) = 0;
    virtual NResult encodeInt8ForKey(int8_t value, int32_t field) = 0;
    virtual NResult encodeInt16ForKey(int16_t value, int32_t field) = 0;
    virtual NResult encodeInt32ForKey(int32_t value, int32_t field) = 0;
    virtual NResult encodeInt64ForKey(int64_t value, int32_t field) = 0;
    // The coding's general integer kind is the signed 64-bit one.
    NResult encodeIntegerForKey(int64_t value, int32_t field) { return encodeInt64ForKey(value, field); }
    // Unsigned integers: the varint holds twice the value. A 64-bit value of 2^63 or more has no
    // form a reader can take back and is refused with NResultInvalidArguments (nothing written).
    virtual NResult encodeUInt8ForKey(uint8_t value, int32_t field) = 0;
    virtual NResult encodeUInt16ForKey(uint16_t value, int32_t field) = 0;
    virtual NResult encodeUInt32ForKey(uint32_t value, int32_t field) = 0;
    virtual NResult encodeUInt64ForKey(uint64_t value, int32_t field) = 0;
    virtual NResult encodeFloatForKey(float value, int32_t field) = 0;
    virtual NResult encodeDoubleForKey(double value, int32_t field) = 0;
    // Raw bytes (null only with length 0).
    virtual NResult encodeBytesForKey(const void* bytes, uint64_t length, int32_t field) = 0;
    virtual NResult encodeDataForKey(NData* data, int32_t field) = 0;
    // The text as UTF-8; NResultInvalidArguments for a null string or text that has no UTF-8 form.
    virtual NResult encodeStringForKey(NString* string, int32_t field) = 0;
    virtual NResult encodeNullForKey(int32_t field) = 0;
    // By the object's kind: null or NNull as a null, NString as a string, NData as bytes, NNumber
    // by its number type (booleans as signed varints), an MDataCoding object nested. Any other kind
    // is refused with NResultInvalidArguments.
    virtual NResult encodeObjectForKey(MObject* object, int32_t field) = 0;
    // The object's own fields, written by a sub-encoder, as one nested field.
    virtual NResult encodeCodingObjectForKey(MDataCoding* object, int32_t field) = 0;
    // Fields written beforehand (by a sub-encoder, NBinaryEncoder::subEncoder) as one nested field.
    virtual NResult encodeNestedBytesForKey(const void* bytes, uint64_t length, int32_t field) = 0;
};

class MDataDecoder : public virtual MObject {
    N_INTERFACE(MDataDecoder)
public:
    // Varint fields. A value outside the range of the asked width (a negative one for the unsigned
    // widths) answers NResultOverflow. A boolean is true for any value but 0.
    virtual NResult decodeBoolForKey(bool* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeInt8ForKey(int8_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeInt16ForKey(int16_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeInt32ForKey(int32_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeInt64ForKey(int64_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    NResult decodeIntegerForKey(int64_t* value, int32_t field, uint64_t occurrence = 0) {
        return decodeInt64ForKey(value, field, occurrence);
    }
    virtual NResult decodeUInt8ForKey(uint8_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeUInt16ForKey(uint16_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeUInt32ForKey(uint32_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeUInt64ForKey(uint64_t* value, int32_t field, uint64_t occurrence = 0) = 0;
    // Float and double fields; each also reads a field of the other kind, converted.
    virtual NResult decodeFloatForKey(float* value, int32_t field, uint64_t occurrence = 0) = 0;
    virtual NResult decodeDoubleForKey(double* value, int32_t field, uint64_t occurrence = 0) = 0;
    // A bytes field copied into the caller's buffer of `capacity` bytes; `length` (when given)
    // receives the field's length. NResultOverflow when the field is longer than the buffer (nothing
    // copied then).
    virtual NResult decodeBytesForKey(void* buffer, uint64_t capacity, uint64_t* length, int32_t field,
                                      uint64_t occurrence = 0) = 0;
    // A bytes field as a new data object.
    virtual NResult decodeDataForKey(NRef<NData>* data, int32_t field, uint64_t occurrence = 0) = 0;
    // A string field as a new string; NResultFail when its bytes are not UTF-8.
    virtual NResult decodeStringForKey(NRef<NString>* string, int32_t field, uint64_t occurrence = 0) = 0;
    // Any field by its wire kind: a varint as a 64-bit NNumber, a float or double as an NNumber of
    // that type, bytes as NData, a string as NString, a null as NNull, a nested field as a decoder
    // over its fields (an MDataDecoder).
    virtual NResult decodeObjectForKey(NRef<NObject>* object, int32_t field, uint64_t occurrence = 0) = 0;
    // A decoder over the fields of a nested field.
    virtual NResult decodeCodingObjectForKey(NRef<MDataDecoder>* decoder, int32_t field,
                                             uint64_t occurrence = 0) = 0;
    // Lets the object read itself from the nested field: the nested decoder's status, or the object's.
    virtual NResult decodeCodingObject(MDataCoding* object, int32_t field, uint64_t occurrence = 0) = 0;

    // The fields in the order they occur (a repeated field counts once per occurrence).
    virtual uint64_t fieldCount() = 0;
    // The field number of the index-th field, or -1 past the end.
    virtual int32_t fieldNumberAtIndex(uint64_t index) = 0;
    // How often the field number occurs.
    virtual uint64_t occurrencesOfField(int32_t field) = 0;
};

class MDataCoding : public virtual MObject {
    N_INTERFACE(MDataCoding)
public:
    // Writes the object's fields; the first failing field's status stops it.
    virtual NResult encode(MDataEncoder* encoder) = 0;
    // Reads the object's fields; the first failing mandatory field's status stops it.
    virtual NResult decode(MDataDecoder* decoder) = 0;
};
