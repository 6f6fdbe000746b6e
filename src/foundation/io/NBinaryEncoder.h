// The tagged binary encoder: the wire form of every channel message and of media types and samples.
//
// Every field is a key followed by its value. The key is the zig-zag varint (NByteReader.h) of
// (field number << 3) | wire type; the value by wire type:
//   0 varint   signed values as their zig-zag varint; unsigned values as the varint of twice the value
//              (the same bytes as the signed form for every value below 2^63)
//   1 float    4 bytes little-endian      2 double   8 bytes little-endian
//   3 bytes    zig-zag varint length, the bytes
//   4 string   zig-zag varint length, the UTF-8 bytes (no terminator)
//   5 null     nothing
//   6 nested   zig-zag varint length, the fields a sub-encoder wrote
// Fields are written in the order of the calls; a field number may be written any number of times.
//
// The encoder writes each field to its output stream as it goes; a failed write answers the stream's
// status (the stream may then hold part of the field). An encoder made without a stream writes into
// a buffer of its own, which `bytes` and `length` show.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/io/MDataCoding.h"

class NOutputStream;
class NWriteByteBuffer;

class NBinaryEncoder : public NObject, public MDataEncoder {
    N_OBJECT(NBinaryEncoder)
public:
    // A new encoder writing into the stream (retained); null without a stream.
    static NRef<NBinaryEncoder> encoderWithStream(NOutputStream* stream);
    // A new encoder over a buffer of its own.
    static NRef<NBinaryEncoder> encoder();

    void* cast(const char* token) override;

    // A new encoder over a buffer of its own, for the fields of a nested value.
    NRef<NBinaryEncoder> subEncoder();
    // The bytes written so far into the encoder's own buffer (valid until the next write), and their
    // number; null and 0 for an encoder that writes into a caller's stream.
    const uint8_t* bytes();
    uint64_t length();
    // The stream the encoder writes into (borrowed).
    NOutputStream* stream() const { return stream_; }

    NResult encodeBoolForKey(bool value, int32_t field) override;
    NResult encodeInt8ForKey(int8_t value, int32_t field) override;
    NResult encodeInt16ForKey(int16_t value, int32_t field) override;
    NResult encodeInt32ForKey(int32_t value, int32_t field) override;
    NResult encodeInt64ForKey(int64_t value, int32_t field) override;
    NResult encodeUInt8ForKey(uint8_t value, int32_t field) override;
    NResult encodeUInt16ForKey(uint16_t value, int32_t field) override;
    NResult encodeUInt32ForKey(uint32_t value, int32_t field) override;
    NResult encodeUInt64ForKey(uint64_t value, int32_t field) override;
    NResult encodeFloatForKey(float value, int32_t field) override;
    NResult encodeDoubleForKey(double value, int32_t field) override;
    NResult encodeBytesForKey(const void* bytes, uint64_t length, int32_t field) override;
    NResult encodeDataForKey(NData* data, int32_t field) override;
    NResult encodeStringForKey(NString* string, int32_t field) override;
    NResult encodeNullForKey(int32_t field) override;
    NResult encodeObjectForKey(MObject* object, int32_t field) override;
    NResult encodeCodingObjectForKey(MDataCoding* object, int32_t field) override;
    NResult encodeNestedBytesForKey(const void* bytes, uint64_t length, int32_t field) override;

protected:
    NBinaryEncoder(NOutputStream* stream, NWriteByteBuffer* ownBuffer);
    ~NBinaryEncoder() override;

private:
    // The key and a varint value in one write.
    NResult writeVarintField(int64_t value, int32_t field);
    // The key and the low `width` (4 or 8) bytes of bits, little-endian, in one write.
    NResult writeFixedField(NBinaryWireType wire, uint64_t bits, uint32_t width, int32_t field);
    // The key, the length and the bytes.
    NResult writeLengthField(NBinaryWireType wire, const void* bytes, uint64_t length, int32_t field);

    NOutputStream* stream_;        // retained
    NWriteByteBuffer* ownBuffer_;  // retained; the stream itself when the encoder has its own buffer
};
