// What the messages of the tagged-coding channels (VIDEO, INPUT, SOUND, CLIPBOARD) share: the base
// class of every message, which writes field 0 (the type, unsigned 8-bit) before the message's own
// fields; the reading of a received message's type; the nested rectangle, size and cursor-bitmap
// records; and an MDataCoding adapter for records written by a function.
//
// Messages are plain holders without a lock: built on the sender's stack (or kept by one client) and
// used by one thread at a time. Decoding never reads field 0: the receiver reads the type first and
// picks the class by it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/io/MDataCoding.h"
#include "foundation/io/NBinaryDecoder.h"

class NBitmap;

// Stops the enclosing coding function at the first failing step, answering its status.
#define QDP_TRY(expression)                                   \
    do {                                                      \
        NResult qdpTryResult_ = (expression);                 \
        if (qdpTryResult_ != NResultOK) return qdpTryResult_; \
    } while (0)

// Field 0 of every message.
constexpr int32_t kQDPMessageFieldType = 0;

// The largest cursor side a server may send. Real cursors are at most a few hundred pixels; the cap
// keeps a hostile size from allocating gigabytes.
constexpr int32_t kQDPCursorMaxDimension = 1024;

// Whether a received message holds the field.
bool qdpHasField(MDataDecoder* decoder, int32_t field);

class QDPChannelMessage : public NObject, public MDataCoding {
    N_OBJECT(QDPChannelMessage)
public:
    void* cast(const char* token) override;
    virtual uint8_t messageType() const = 0;

    // Field 0, then encodeFields.
    NResult encode(MDataEncoder* encoder) final;
    // decodeFields (field 0 is the receiver's).
    NResult decode(MDataDecoder* decoder) final { return decodeFields(decoder); }

protected:
    QDPChannelMessage() = default;
    virtual NResult encodeFields(MDataEncoder* encoder) = 0;
    virtual NResult decodeFields(MDataDecoder* decoder) = 0;
};

// The declarations every message class repeats: its token and type, its cast and its two field
// coders. Opens a public section.
#define QDP_MESSAGE_CLASS(Name, Type)                     \
    N_OBJECT(Name)                                        \
public:                                                   \
    static constexpr uint8_t kType = Type;                \
    uint8_t messageType() const override {                \
        return kType;                                     \
    }                                                     \
    void* cast(const char* token) override;               \
                                                          \
protected:                                                \
    NResult encodeFields(MDataEncoder* encoder) override; \
    NResult decodeFields(MDataDecoder* decoder) override; \
                                                          \
public:

// A message class's cast: its own token, then its channel's base.
#define QDP_MESSAGE_CAST(Name, Base)      \
    void* Name::cast(const char* token) { \
        N_CAST_AS(Name)                   \
        return Base::cast(token);         \
    }

// Indexes a received message and reads its type: 0 with the decoder and the type, or the coding's
// failure (NResultNotFound without a field 0).
NResult qdpReadMessageType(const uint8_t* bytes, uint64_t length, NBinaryDecoder* decoder, uint8_t* type);

// An MDataCoding object whose fields a function writes: nested records without a class of their own.
template <class Write>
class QDPRecordWriter : public NObject, public MDataCoding {
    N_OBJECT(QDPRecordWriter)
public:
    explicit QDPRecordWriter(Write write) : write_(std::move(write)) {}
    void* cast(const char* token) override {
        N_CAST_AS(MDataCoding)
        return NObject::cast(token);
    }
    NResult encode(MDataEncoder* encoder) override { return write_(encoder); }
    NResult decode(MDataDecoder*) override { return NResultNotImplemented; }

private:
    Write write_;
};

// Writes the record the function produces as one nested field.
template <class Write>
NResult qdpEncodeRecord(MDataEncoder* encoder, int32_t field, Write write) {
    NRef<QDPRecordWriter<Write>> record = nnew<QDPRecordWriter<Write>>(std::move(write));
    return encoder->encodeCodingObjectForKey(record.get(), field);
}

// Rectangle {0 x, 1 y, 2 width, 3 height} and size {0 width, 1 height}: signed 32-bit fields, the
// low 32 bits of the 64-bit values in memory. Every field is mandatory.
NResult qdpEncodeRect(MDataEncoder* encoder, const NIntRect& rect, int32_t field);
NResult qdpDecodeRect(MDataDecoder* decoder, NIntRect* rect, int32_t field);
NResult qdpEncodeSize(MDataEncoder* encoder, const NIntSize& size, int32_t field);
NResult qdpDecodeSize(MDataDecoder* decoder, NIntSize* size, int32_t field);

// Cursor bitmap {0 width, 1 height, 2 pixel format, 3 the rows, each exactly width × bytes per pixel}.
// Writing packs the rows (row padding is not sent); NResultInvalidArguments for a null bitmap or one
// without pixels. Reading checks the format (a known bitmap format), the sides (0 to
// kQDPCursorMaxDimension) and that the bytes hold every row, and builds a bitmap over a copy:
// NResultInvalidArguments for an unknown format, NResultOverflow for a side out of range,
// NResultInsufficientData for too few bytes.
NResult qdpEncodeCursorBitmap(MDataEncoder* encoder, NBitmap* bitmap, int32_t field);
NResult qdpDecodeCursorBitmap(MDataDecoder* decoder, NRef<NBitmap>* bitmap, int32_t field);

// Every occurrence of a repeated integer field, in order (none: an empty list).
NResult qdpDecodeInt64List(MDataDecoder* decoder, int32_t field, std::vector<int64_t>* values);
NResult qdpEncodeInt64List(MDataEncoder* encoder, const std::vector<int64_t>& values, int32_t field);
