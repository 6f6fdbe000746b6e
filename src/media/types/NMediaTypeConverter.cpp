#include "media/types/NMediaTypeConverter.h"

#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

constexpr const char* kNMediaTypeConverterTag = "NMediaTypeConverter";

// Offsets in the configuration record.
constexpr uint64_t kRecordVersion = 0;
constexpr uint64_t kRecordProfile = 1;
constexpr uint64_t kRecordLengthSize = 4;
constexpr uint64_t kRecordFirstSetLength = 6;
constexpr uint64_t kRecordFirstSet = 8;
constexpr uint8_t kRecordVersion1 = 1;
constexpr uint8_t kRecordLengthSizeBits = 0xFC;  // the reserved bits above the length size
constexpr uint8_t kRecordOneSequenceSet = 0xE1;  // reserved bits, one sequence parameter set

constexpr uint64_t kMaxSetLength = 0xFFFF;
constexpr uint64_t kMaxSetCount = 0xFF;

uint64_t readBigEndian(const uint8_t* bytes, uint32_t count) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

void appendUnit(NMutableData* out, const uint8_t* unit, uint64_t length) {
    out->appendBytes(kNH264StartCode, sizeof(kNH264StartCode));
    out->appendBytes(unit, length);
}

void appendSet(NMutableData* out, const uint8_t* set, uint64_t length) {
    uint8_t prefix[2] = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    out->appendBytes(prefix, sizeof(prefix));
    out->appendBytes(set, length);
}

}  // namespace

NRef<NMutableMediaType> NMediaTypeConverter::mediaTypeFromWaveFormat(const NWaveFormat* waveFormat) {
    if (!waveFormat) return nullptr;
    int32_t format;
    switch (waveFormat->formatTag) {
        case kNWaveFormatPCM:
            format = kNMediaFormatPCM;
            break;
        case kNWaveFormatMPEG4AAC:
            nlog(kNMediaTypeConverterTag, nullptr, kNLogLevelDebug, "NWAVE_FORMAT_MPEG4_AAC");
            format = kNMediaFormatMP4A;
            break;
        case kNWaveFormatMPEGLayer3:
            nlog(kNMediaTypeConverterTag, nullptr, kNLogLevelDebug, "NWAVE_FORMAT_MPEGLAYER3");
            return nullptr;
        case kNWaveFormatExtensible:
            nlog(kNMediaTypeConverterTag, nullptr, kNLogLevelDebug, "NWAVE_FORMAT_EXTENSIBLE");
            return nullptr;
        default:
            return nullptr;
    }
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(format);
    type->setIntForKey(kNMediaTypeSampleRate, static_cast<int32_t>(waveFormat->samplesPerSec));
    type->setIntForKey(kNMediaTypeChannels, waveFormat->channels);
    type->setIntForKey(kNMediaTypeDepthBits, waveFormat->bitsPerSample);
    type->setIntForKey(kNMediaTypeAvgBytesPerSec, static_cast<int32_t>(waveFormat->avgBytesPerSec));
    type->setIntForKey(kNMediaTypeBlockAlign, waveFormat->blockAlign);
    return type;
}

NRef<NMutableData> NMediaTypeConverter::annexBFromAVCC(NData* record, int32_t* lengthSize) {
    if (!record) return nullptr;
    return annexBFromAVCC(record->bytes(), record->length(), lengthSize);
}

NRef<NMutableData> NMediaTypeConverter::annexBFromAVCC(const uint8_t* record, uint64_t count,
                                                       int32_t* lengthSize) {
    if (!record || count < kRecordFirstSet || record[kRecordVersion] != kRecordVersion1) return nullptr;
    int32_t size = (record[kRecordLengthSize] & 3) + 1;

    NRef<NMutableData> out = NMutableData::data();
    uint64_t length = readBigEndian(record + kRecordFirstSetLength, 2);
    uint64_t position = kRecordFirstSet;
    if (length > count - position) return nullptr;
    appendUnit(out.get(), record + position, length);
    position += length;

    if (position >= count) return nullptr;  // no picture parameter set count
    uint8_t sets = record[position++];
    for (uint8_t i = 0; i < sets; ++i) {
        if (count - position < 2) return nullptr;
        length = readBigEndian(record + position, 2);
        position += 2;
        if (length > count - position) return nullptr;
        appendUnit(out.get(), record + position, length);
        position += length;
    }
    if (lengthSize) *lengthSize = size;
    return out;
}

uint64_t NMediaTypeConverter::findStartCode(const uint8_t* bytes, uint64_t count, const uint8_t* pattern) {
    if (!bytes || !pattern || count <= 4) return kNMediaNotFound;
    for (uint64_t i = 0; i < count - 4; ++i)
        if (std::memcmp(bytes + i, pattern, 4) == 0) return i;
    return kNMediaNotFound;
}

NRef<NMutableData> NMediaTypeConverter::avccFromAnnexB(const uint8_t* bytes, uint64_t count,
                                                       int32_t lengthSize) {
    constexpr uint64_t kMinimum = 9;
    if (!bytes || count < kMinimum || std::memcmp(bytes, kNH264StartCode, 4) != 0) return nullptr;
    if (lengthSize < 1 || lengthSize > 4) return nullptr;

    // The units as (start, length), the first one the sequence parameter set.
    uint64_t start = 4;
    uint64_t end = findStartCode(bytes + start, count - start);
    uint64_t firstLength = end == kNMediaNotFound ? count - start : end;
    if (firstLength > kMaxSetLength) return nullptr;

    NRef<NMutableData> sets = NMutableData::data();
    uint64_t setCount = 0;
    for (uint64_t next = start + firstLength; next < count;) {
        uint64_t unit = next + 4;  // past the start code
        uint64_t found = findStartCode(bytes + unit, count - unit);
        uint64_t length = found == kNMediaNotFound ? count - unit : found;
        if (length > kMaxSetLength || ++setCount > kMaxSetCount) return nullptr;
        appendSet(sets.get(), bytes + unit, length);
        next = unit + length;
    }

    NRef<NMutableData> out = NMutableData::data();
    uint8_t header[6] = {kRecordVersion1,
                         bytes[start + kRecordProfile],
                         bytes[start + kRecordProfile + 1],
                         bytes[start + kRecordProfile + 2],
                         static_cast<uint8_t>((lengthSize - 1) | kRecordLengthSizeBits),
                         kRecordOneSequenceSet};
    out->appendBytes(header, sizeof(header));
    appendSet(out.get(), bytes + start, firstLength);
    out->appendByte(static_cast<uint8_t>(setCount));
    out->appendData(sets.get());
    return out;
}

NResult NMediaTypeConverter::annexBFromLengthPrefixed(const uint8_t* bytes, uint64_t count,
                                                      int32_t lengthSize, NMediaSampleBuffer* out) {
    if (!out || lengthSize < 1 || lengthSize > 4 || (!bytes && count > 0)) return NResultInvalidArguments;
    out->setLength(0);
    uint64_t position = 0;
    while (position < count) {
        uint64_t size = static_cast<uint64_t>(lengthSize);
        if (count - position < size) return NResultInsufficientData;
        uint64_t length = readBigEndian(bytes + position, static_cast<uint32_t>(lengthSize));
        position += size;
        if (length > count - position) return NResultInsufficientData;
        if (length > 0) {
            out->appendBytes(kNH264StartCode, sizeof(kNH264StartCode));
            out->appendBytes(bytes + position, length);
        }
        position += length;
    }
    return NResultOK;
}
