#include "qdp/messages/QDPMessageCoding.h"

#include <cstring>

#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"

namespace {

enum RectField : int32_t { kRectX = 0, kRectY = 1, kRectWidth = 2, kRectHeight = 3 };
enum SizeField : int32_t { kSizeWidth = 0, kSizeHeight = 1 };
enum CursorField : int32_t { kCursorWidth = 0, kCursorHeight = 1, kCursorFormat = 2, kCursorRows = 3 };

int32_t low32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

bool isKnownBitmapFormat(int32_t format) {
    return format == NBitmapFormatRGBA32 || format == NBitmapFormatRGB555 || format == NBitmapFormatBGRA32 ||
           format == NBitmapFormatRGB565;
}

}  // namespace

bool qdpHasField(MDataDecoder* decoder, int32_t field) {
    return decoder->occurrencesOfField(field) > 0;
}

void* QDPChannelMessage::cast(const char* token) {
    N_CAST_AS(QDPChannelMessage)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataCoding)
    return nullptr;
}

NResult QDPChannelMessage::encode(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt8ForKey(messageType(), kQDPMessageFieldType));
    return encodeFields(encoder);
}

NResult qdpReadMessageType(const uint8_t* bytes, uint64_t length, NBinaryDecoder* decoder, uint8_t* type) {
    QDP_TRY(decoder->indexBuffer(bytes, length));
    return decoder->decodeUInt8ForKey(type, kQDPMessageFieldType);
}

NResult qdpEncodeRect(MDataEncoder* encoder, const NIntRect& rect, int32_t field) {
    return qdpEncodeRecord(encoder, field, [&rect](MDataEncoder* record) -> NResult {
        QDP_TRY(record->encodeInt32ForKey(low32(rect.origin.x), kRectX));
        QDP_TRY(record->encodeInt32ForKey(low32(rect.origin.y), kRectY));
        QDP_TRY(record->encodeInt32ForKey(low32(rect.size.width), kRectWidth));
        return record->encodeInt32ForKey(low32(rect.size.height), kRectHeight);
    });
}

NResult qdpDecodeRect(MDataDecoder* decoder, NIntRect* rect, int32_t field) {
    NRef<MDataDecoder> record;
    QDP_TRY(decoder->decodeCodingObjectForKey(&record, field));
    int32_t values[4] = {};
    for (int32_t i = kRectX; i <= kRectHeight; ++i) QDP_TRY(record->decodeInt32ForKey(&values[i], i));
    *rect = NIntRect{{values[kRectX], values[kRectY]}, {values[kRectWidth], values[kRectHeight]}};
    return NResultOK;
}

NResult qdpEncodeSize(MDataEncoder* encoder, const NIntSize& size, int32_t field) {
    return qdpEncodeRecord(encoder, field, [&size](MDataEncoder* record) -> NResult {
        QDP_TRY(record->encodeInt32ForKey(low32(size.width), kSizeWidth));
        return record->encodeInt32ForKey(low32(size.height), kSizeHeight);
    });
}

NResult qdpDecodeSize(MDataDecoder* decoder, NIntSize* size, int32_t field) {
    NRef<MDataDecoder> record;
    QDP_TRY(decoder->decodeCodingObjectForKey(&record, field));
    int32_t width = 0, height = 0;
    QDP_TRY(record->decodeInt32ForKey(&width, kSizeWidth));
    QDP_TRY(record->decodeInt32ForKey(&height, kSizeHeight));
    *size = NIntSize{width, height};
    return NResultOK;
}

NResult qdpEncodeCursorBitmap(MDataEncoder* encoder, NBitmap* bitmap, int32_t field) {
    if (!bitmap) return NResultInvalidArguments;
    bitmap->lockPixels();
    NIntSize size = bitmap->size();
    int64_t rowLength = size.width * bitmap->bytesPerPixel();
    std::vector<uint8_t> rows;
    if (bitmap->pixelData() && size.width > 0 && size.height > 0) {
        rows.resize(static_cast<size_t>(rowLength * size.height));
        for (int64_t y = 0; y < size.height; ++y)
            std::memcpy(rows.data() + y * rowLength, bitmap->rowAddress(y), static_cast<size_t>(rowLength));
    }
    int32_t format = bitmap->pixelFormat();
    bitmap->unlockPixels();
    if (rows.empty() && size.width > 0 && size.height > 0) return NResultInvalidArguments;
    return qdpEncodeRecord(encoder, field, [&](MDataEncoder* record) -> NResult {
        QDP_TRY(record->encodeInt32ForKey(low32(size.width), kCursorWidth));
        QDP_TRY(record->encodeInt32ForKey(low32(size.height), kCursorHeight));
        QDP_TRY(record->encodeInt32ForKey(format, kCursorFormat));
        return record->encodeBytesForKey(rows.data(), rows.size(), kCursorRows);
    });
}

NResult qdpDecodeCursorBitmap(MDataDecoder* decoder, NRef<NBitmap>* bitmap, int32_t field) {
    NRef<MDataDecoder> record;
    QDP_TRY(decoder->decodeCodingObjectForKey(&record, field));
    int32_t width = 0, height = 0, format = 0;
    QDP_TRY(record->decodeInt32ForKey(&width, kCursorWidth));
    QDP_TRY(record->decodeInt32ForKey(&height, kCursorHeight));
    QDP_TRY(record->decodeInt32ForKey(&format, kCursorFormat));
    NRef<NData> rows;
    QDP_TRY(record->decodeDataForKey(&rows, kCursorRows));
    if (!isKnownBitmapFormat(format)) return NResultInvalidArguments;
    if (width < 0 || height < 0 || width > kQDPCursorMaxDimension || height > kQDPCursorMaxDimension)
        return NResultOverflow;
    // The rows travel packed: width × bytes per pixel of the format each, not the 4 bytes per pixel
    // of a 32-bit format whatever the format says.
    int64_t rowLength = int64_t(width) * nbitmapFormatBytesPerPixel(format);
    if (int64_t(rows->length()) < rowLength * height) return NResultInsufficientData;
    NRef<NBitmapGeneric> made = NBitmapGeneric::bitmapWithData(format, NIntSize{width, height}, rowLength,
                                                               false, rows->bytes(), true);
    if (!made) made = NBitmapGeneric::bitmapWithFormat(format);  // an empty cursor (0 × 0)
    *bitmap = NRef<NBitmap>(made.get());
    return NResultOK;
}

NResult qdpDecodeInt64List(MDataDecoder* decoder, int32_t field, std::vector<int64_t>* values) {
    values->clear();
    uint64_t count = decoder->occurrencesOfField(field);
    for (uint64_t i = 0; i < count; ++i) {
        int64_t value = 0;
        QDP_TRY(decoder->decodeInt64ForKey(&value, field, i));
        values->push_back(value);
    }
    return NResultOK;
}

NResult qdpEncodeInt64List(MDataEncoder* encoder, const std::vector<int64_t>& values, int32_t field) {
    for (int64_t value : values) QDP_TRY(encoder->encodeInt64ForKey(value, field));
    return NResultOK;
}
