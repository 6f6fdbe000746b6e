// The tagged binary decoder, the reader of NBinaryEncoder's form (see there for the wire layout).
//
// `indexBuffer` walks the bytes once and records the key and the value's place of every field; it
// checks the whole buffer on the way, so the reads after it never run past the bytes:
//   NResultFail              a wire type above 6 (logged "unknown tag %d"), a negative key, or a field
//                            number above 2^31 - 1
//   NResultInsufficientData  the bytes end inside a key, a varint, a fixed-size value or a
//                            length-prefixed value (a length larger than the bytes left)
//   NResultOverflow          a varint longer than 10 bytes, or a negative length
// A failed index leaves the decoder empty. The reads then take (out value, field number, occurrence
// index) and answer NResultNotFound for an occurrence that is absent or of another wire type; the out
// value is left alone on any failure.
//
// Nested fields are read through decoders of their own over the same bytes; those are indexed when
// they are asked for, so a deep nesting costs only what is read. Nesting deeper than kMaxDepth
// levels is refused with NResultOverflow, so that objects decoding themselves recursively cannot be driven
// into an unbounded recursion by the bytes.
#pragma once

#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/io/MDataCoding.h"

class NBinaryDecoder : public NObject, public MDataDecoder {
    N_OBJECT(NBinaryDecoder)
public:
    static constexpr uint32_t kMaxDepth = 64;

    // A new, empty decoder.
    static NRef<NBinaryDecoder> decoder();
    // A new decoder over the data (retained), indexed: null when the data does not index, with the
    // status in `status` when given.
    static NRef<NBinaryDecoder> decoderWithData(NData* data, NResult* status = nullptr);

    void* cast(const char* token) override;

    // Indexes the bytes, which the caller keeps alive and unchanged while this decoder and the nested
    // decoders it hands out are used. 0, or the failure above. Indexing again replaces the fields.
    NResult indexBuffer(const void* bytes, uint64_t length);
    // The same over a data object, which the decoder and its nested decoders retain.
    NResult indexData(NData* data);

    NResult decodeBoolForKey(bool* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeInt8ForKey(int8_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeInt16ForKey(int16_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeInt32ForKey(int32_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeInt64ForKey(int64_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeUInt8ForKey(uint8_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeUInt16ForKey(uint16_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeUInt32ForKey(uint32_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeUInt64ForKey(uint64_t* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeFloatForKey(float* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeDoubleForKey(double* value, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeBytesForKey(void* buffer, uint64_t capacity, uint64_t* length, int32_t field,
                              uint64_t occurrence = 0) override;
    NResult decodeDataForKey(NRef<NData>* data, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeStringForKey(NRef<NString>* string, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeObjectForKey(NRef<NObject>* object, int32_t field, uint64_t occurrence = 0) override;
    NResult decodeCodingObjectForKey(NRef<MDataDecoder>* decoder, int32_t field,
                                     uint64_t occurrence = 0) override;
    NResult decodeCodingObject(MDataCoding* object, int32_t field, uint64_t occurrence = 0) override;

    uint64_t fieldCount() override;
    int32_t fieldNumberAtIndex(uint64_t index) override;
    uint64_t occurrencesOfField(int32_t field) override;
    // The wire type of the index-th field, or -1 past the end.
    int32_t wireTypeAtIndex(uint64_t index);

protected:
    NBinaryDecoder() = default;
    ~NBinaryDecoder() override;

private:
    struct Field {
        int32_t number;
        uint8_t wire;
        uint64_t offset;  // of the value (after the length for the length-prefixed kinds)
        uint64_t length;  // of the value
    };

    NResult index(const uint8_t* bytes, uint64_t length, NData* owner);
    void clear();
    // The occurrence, or null when it is absent.
    const Field* find(int32_t field, uint64_t occurrence);
    // The varint value of the occurrence: 0, or NResultNotFound.
    NResult varint(int64_t* value, int32_t field, uint64_t occurrence);
    template <class T>
    NResult ranged(T* value, int32_t field, uint64_t occurrence);
    // A float or a double field converted to T: 0, or NResultNotFound for a field of another wire type.
    template <class T>
    NResult floating(T* value, int32_t field, uint64_t occurrence);
    // A new decoder over a nested field's bytes, indexed.
    NResult nested(const Field& field, NRef<NBinaryDecoder>* decoder);

    const uint8_t* bytes_ = nullptr;
    uint64_t length_ = 0;
    NData* owner_ = nullptr;        // retained; holds bytes_ when set
    uint32_t depth_ = 0;            // 0 for a decoder made by a caller, +1 per nesting level
    std::vector<Field> fields_;     // in wire order
    std::vector<size_t> byNumber_;  // indexes into fields_, by field number, then wire order
};
