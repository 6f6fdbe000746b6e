#include "foundation/io/NBinaryDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NByteReader.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)

namespace {

constexpr const char* kNBinaryDecoderTag = "NBinaryDecoder";

uint64_t readLittleEndian(const uint8_t* bytes, uint32_t count) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

float floatFromBytes(const uint8_t* bytes) {
    uint32_t bits = static_cast<uint32_t>(readLittleEndian(bytes, 4));
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double doubleFromBytes(const uint8_t* bytes) {
    uint64_t bits = readLittleEndian(bytes, 8);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

NRef<NBinaryDecoder> NBinaryDecoder::decoder() {
    return NRef<NBinaryDecoder>::adoptNew(new NBinaryDecoder());
}

NRef<NBinaryDecoder> NBinaryDecoder::decoderWithData(NData* data, NResult* status) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    NResult result = decoder->indexData(data);
    if (status) *status = result;
    return result == NResultOK ? decoder : nullptr;
}

NBinaryDecoder::~NBinaryDecoder() {
    if (owner_) owner_->release();
}

void* NBinaryDecoder::cast(const char* token) {
    N_CAST_AS(NBinaryDecoder)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataDecoder)
    return nullptr;
}

// ---- indexing ----

void NBinaryDecoder::clear() {
    fields_.clear();
    byNumber_.clear();
    bytes_ = nullptr;
    length_ = 0;
    if (owner_) {
        owner_->release();
        owner_ = nullptr;
    }
}

NResult NBinaryDecoder::indexBuffer(const void* bytes, uint64_t length) {
    if (!bytes && length > 0) {
        clear();
        return NResultInvalidArguments;
    }
    return index(static_cast<const uint8_t*>(bytes), length, nullptr);
}

NResult NBinaryDecoder::indexData(NData* data) {
    if (!data) {
        clear();
        return NResultInvalidArguments;
    }
    return index(data->bytes(), data->length(), data);
}

NResult NBinaryDecoder::index(const uint8_t* bytes, uint64_t length, NData* owner) {
    if (owner) owner->retain();  // before clear: the owner may be the one held now
    clear();
    std::vector<Field> fields;
    NByteReader reader{bytes, length, 0};
    while (reader.remaining() > 0) {
        int64_t key = 0;
        NResult result = reader.readVarint(&key);
        if (result != NResultOK) {
            if (owner) owner->release();
            return result;
        }
        if (key < 0 || (key >> 3) > std::numeric_limits<int32_t>::max()) {
            nlog(kNBinaryDecoderTag, this, kNLogLevelInfo, "bad key %lld", static_cast<long long>(key));
            if (owner) owner->release();
            return NResultFail;
        }
        Field field{static_cast<int32_t>(key >> 3), static_cast<uint8_t>(key & 7), reader.position, 0};
        uint64_t start = reader.position;
        switch (field.wire) {
            case NBinaryWireVarint:
                result = reader.readVarint(nullptr);
                field.length = reader.position - start;
                break;
            case NBinaryWireFloat:
            case NBinaryWireDouble:
                field.length = field.wire == NBinaryWireFloat ? 4 : 8;
                result = reader.readBytes(nullptr, field.length);
                break;
            case NBinaryWireBytes:
            case NBinaryWireString:
            case NBinaryWireNested: {
                int64_t count = 0;
                result = reader.readVarint(&count);
                if (result == NResultOK && count < 0) result = NResultOverflow;
                if (result == NResultOK) {
                    field.offset = reader.position;
                    field.length = static_cast<uint64_t>(count);
                    result = reader.readBytes(nullptr, field.length);
                }
                break;
            }
            case NBinaryWireNull:
                break;
            default:
                nlog(kNBinaryDecoderTag, this, kNLogLevelInfo, "unknown tag %d",
                     static_cast<int>(field.wire));
                result = NResultFail;
                break;
        }
        if (result != NResultOK) {
            if (owner) owner->release();
            return result;
        }
        fields.push_back(field);
    }

    std::vector<size_t> byNumber(fields.size());
    for (size_t i = 0; i < byNumber.size(); ++i) byNumber[i] = i;
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [&fields](size_t a, size_t b) { return fields[a].number < fields[b].number; });
    fields_ = std::move(fields);
    byNumber_ = std::move(byNumber);
    bytes_ = bytes;
    length_ = length;
    owner_ = owner;  // the reference taken above
    return NResultOK;
}

// ---- lookup ----

const NBinaryDecoder::Field* NBinaryDecoder::find(int32_t field, uint64_t occurrence) {
    auto first = std::lower_bound(byNumber_.begin(), byNumber_.end(), field,
                                  [this](size_t i, int32_t number) { return fields_[i].number < number; });
    if (occurrence >= static_cast<uint64_t>(byNumber_.end() - first)) return nullptr;
    const Field& found = fields_[first[occurrence]];
    return found.number == field ? &found : nullptr;
}

uint64_t NBinaryDecoder::fieldCount() {
    return fields_.size();
}

int32_t NBinaryDecoder::fieldNumberAtIndex(uint64_t index) {
    return index < fields_.size() ? fields_[index].number : -1;
}

int32_t NBinaryDecoder::wireTypeAtIndex(uint64_t index) {
    return index < fields_.size() ? fields_[index].wire : -1;
}

uint64_t NBinaryDecoder::occurrencesOfField(int32_t field) {
    auto less = [this](size_t i, int32_t number) { return fields_[i].number < number; };
    auto greater = [this](int32_t number, size_t i) { return number < fields_[i].number; };
    auto first = std::lower_bound(byNumber_.begin(), byNumber_.end(), field, less);
    auto last = std::upper_bound(first, byNumber_.end(), field, greater);
    return static_cast<uint64_t>(last - first);
}

// ---- integers ----

NResult NBinaryDecoder::varint(int64_t* value, int32_t field, uint64_t occurrence) {
    const Field* found = find(field, occurrence);
    if (!found || found->wire != NBinaryWireVarint) return NResultNotFound;
    NByteReader reader{bytes_ + found->offset, found->length, 0};
    return reader.readVarint(value);  // checked by the index
}

template <class T>
NResult NBinaryDecoder::ranged(T* value, int32_t field, uint64_t occurrence) {
    int64_t v = 0;
    NResult result = varint(&v, field, occurrence);
    if (result != NResultOK) return result;
    if (std::numeric_limits<T>::is_signed) {
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<int64_t>(std::numeric_limits<T>::max()))
            return NResultOverflow;
    } else {
        if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return NResultOverflow;
    }
    if (value) *value = static_cast<T>(v);
    return NResultOK;
}

template <class T>
NResult NBinaryDecoder::floating(T* value, int32_t field, uint64_t occurrence) {
    const Field* found = find(field, occurrence);
    if (!found) return NResultNotFound;
    T v;
    if (found->wire == NBinaryWireFloat)
        v = static_cast<T>(floatFromBytes(bytes_ + found->offset));
    else if (found->wire == NBinaryWireDouble)
        v = static_cast<T>(doubleFromBytes(bytes_ + found->offset));
    else
        return NResultNotFound;
    if (value) *value = v;
    return NResultOK;
}

NResult NBinaryDecoder::decodeBoolForKey(bool* value, int32_t field, uint64_t occurrence) {
    int64_t v = 0;
    NResult result = varint(&v, field, occurrence);
    if (result == NResultOK && value) *value = v != 0;
    return result;
}

NResult NBinaryDecoder::decodeInt8ForKey(int8_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

NResult NBinaryDecoder::decodeInt16ForKey(int16_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

NResult NBinaryDecoder::decodeInt32ForKey(int32_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

NResult NBinaryDecoder::decodeInt64ForKey(int64_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

NResult NBinaryDecoder::decodeUInt8ForKey(uint8_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

NResult NBinaryDecoder::decodeUInt16ForKey(uint16_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

NResult NBinaryDecoder::decodeUInt32ForKey(uint32_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

NResult NBinaryDecoder::decodeUInt64ForKey(uint64_t* value, int32_t field, uint64_t occurrence) {
    return ranged(value, field, occurrence);
}

// ---- floating point ----

NResult NBinaryDecoder::decodeFloatForKey(float* value, int32_t field, uint64_t occurrence) {
    return floating(value, field, occurrence);
}

NResult NBinaryDecoder::decodeDoubleForKey(double* value, int32_t field, uint64_t occurrence) {
    return floating(value, field, occurrence);
}

// ---- bytes, strings, objects ----

NResult NBinaryDecoder::decodeBytesForKey(void* buffer, uint64_t capacity, uint64_t* length, int32_t field,
                                          uint64_t occurrence) {
    const Field* found = find(field, occurrence);
    if (!found || found->wire != NBinaryWireBytes) return NResultNotFound;
    if (found->length > capacity) return NResultOverflow;
    if (found->length > 0) {
        if (!buffer) return NResultInvalidArguments;
        std::memcpy(buffer, bytes_ + found->offset, found->length);
    }
    if (length) *length = found->length;
    return NResultOK;
}

NResult NBinaryDecoder::decodeDataForKey(NRef<NData>* data, int32_t field, uint64_t occurrence) {
    const Field* found = find(field, occurrence);
    if (!found || found->wire != NBinaryWireBytes) return NResultNotFound;
    NRef<NData> made = NData::dataWithBytes(bytes_ + found->offset, found->length);
    if (!made) return NResultFail;
    if (data) *data = std::move(made);
    return NResultOK;
}

NResult NBinaryDecoder::decodeStringForKey(NRef<NString>* string, int32_t field, uint64_t occurrence) {
    const Field* found = find(field, occurrence);
    if (!found || found->wire != NBinaryWireString) return NResultNotFound;
    NRef<NString> made = NString::stringWithBytes(bytes_ + found->offset, found->length, NStringEncodingUTF8);
    if (!made) return NResultFail;
    if (string) *string = std::move(made);
    return NResultOK;
}

NResult NBinaryDecoder::nested(const Field& field, NRef<NBinaryDecoder>* decoder) {
    if (depth_ >= kMaxDepth) return NResultOverflow;
    NRef<NBinaryDecoder> made = NBinaryDecoder::decoder();
    made->depth_ = depth_ + 1;
    NResult result = made->index(bytes_ + field.offset, field.length, owner_);
    if (result != NResultOK) return result;
    *decoder = std::move(made);
    return NResultOK;
}

NResult NBinaryDecoder::decodeObjectForKey(NRef<NObject>* object, int32_t field, uint64_t occurrence) {
    const Field* found = find(field, occurrence);
    if (!found) return NResultNotFound;
    const uint8_t* value = bytes_ + found->offset;
    NRef<NObject> made;
    switch (found->wire) {
        case NBinaryWireVarint: {
            int64_t v = 0;
            NByteReader reader{value, found->length, 0};
            (void)reader.readVarint(&v);  // checked by the index
            made = NRef<NObject>(NNumber::numberWithLongLong(v));
            break;
        }
        case NBinaryWireFloat:
            made = NRef<NObject>(NNumber::numberWithFloat(floatFromBytes(value)));
            break;
        case NBinaryWireDouble:
            made = NRef<NObject>(NNumber::numberWithDouble(doubleFromBytes(value)));
            break;
        case NBinaryWireBytes:
            made = NRef<NObject>(NData::dataWithBytes(value, found->length));
            break;
        case NBinaryWireString:
            made = NRef<NObject>(NString::stringWithBytes(value, found->length, NStringEncodingUTF8));
            if (!made) return NResultFail;
            break;
        case NBinaryWireNull:
            made = NRef<NObject>(NNull::null());
            break;
        case NBinaryWireNested: {
            NRef<NBinaryDecoder> decoder;
            NResult result = nested(*found, &decoder);
            if (result != NResultOK) return result;
            made = NRef<NObject>(std::move(decoder));
            break;
        }
        default:
            return NResultNotFound;
    }
    if (!made) return NResultFail;
    if (object) *object = std::move(made);
    return NResultOK;
}

NResult NBinaryDecoder::decodeCodingObjectForKey(NRef<MDataDecoder>* decoder, int32_t field,
                                                 uint64_t occurrence) {
    const Field* found = find(field, occurrence);
    if (!found || found->wire != NBinaryWireNested) return NResultNotFound;
    NRef<NBinaryDecoder> made;
    NResult result = nested(*found, &made);
    if (result != NResultOK) return result;
    if (decoder) *decoder = NRef<MDataDecoder>(made.get());
    return NResultOK;
}

NResult NBinaryDecoder::decodeCodingObject(MDataCoding* object, int32_t field, uint64_t occurrence) {
    if (!object) return NResultInvalidArguments;
    const Field* found = find(field, occurrence);
    if (!found || found->wire != NBinaryWireNested) return NResultNotFound;
    NRef<NBinaryDecoder> made;
    NResult result = nested(*found, &made);
    if (result != NResultOK) return result;
    return object->decode(made.get());
}
