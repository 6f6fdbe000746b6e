// The media type converter: wave formats, the two forms of H.264 parameter sets in both directions,
// the start-code search and the rewrite of length-prefixed NAL units, with malformed input.
#include <gtest/gtest.h>

#include "MediaCodingSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"

namespace {

// The golden text as the helpers answer it: "null" stays, hexadecimal is normalised.
std::string expected(const char* text) {
    return std::string(text) == "null" ? "null" : hexOf(bytesFromHex(text));
}

std::string hexOfData(NData* data) {
    return data ? hex(data->bytes(), data->length()) : "null";
}

std::string annexB(const std::string& record, int32_t* lengthSize = nullptr) {
    std::vector<uint8_t> bytes = bytesFromHex(record);
    int32_t size = -1;
    NRef<NMutableData> out = NMediaTypeConverter::annexBFromAVCC(bytes.data(), bytes.size(), &size);
    if (lengthSize) *lengthSize = size;
    return hexOfData(out.get());
}

std::string avcc(const std::string& stream, int32_t lengthSize) {
    std::vector<uint8_t> bytes = bytesFromHex(stream);
    return hexOfData(NMediaTypeConverter::avccFromAnnexB(bytes.data(), bytes.size(), lengthSize).get());
}

// A sequence parameter set (profile 0x42, constraints 0xC0, level 0x1E) and two picture parameter sets.
constexpr const char* kSPS = "67 42 C0 1E AB CD";
constexpr const char* kPPS = "68 CE 3C 80";
constexpr const char* kPPS2 = "68 EE";

TEST(MediaTypeConverter, ParameterSetsBothWays) {
    struct Case {
        const char* name;
        std::string stream;
        int32_t lengthSize;
        std::string record;
    } cases[] = {
        {"one of each", std::string("00 00 00 01 ") + kSPS + " 00 00 00 01 " + kPPS, 4,
         std::string("01 42 C0 1E FF E1 00 06 ") + kSPS + " 01 00 04 " + kPPS},
        {"two picture sets, 2-byte lengths",
         std::string("00 00 00 01 ") + kSPS + " 00 00 00 01 " + kPPS + " 00 00 00 01 " + kPPS2, 2,
         std::string("01 42 C0 1E FD E1 00 06 ") + kSPS + " 02 00 04 " + kPPS + " 00 02 " + kPPS2},
        {"sequence set only, 1-byte lengths", std::string("00 00 00 01 ") + kSPS, 1,
         std::string("01 42 C0 1E FC E1 00 06 ") + kSPS + " 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(avcc(c.stream, c.lengthSize), hexOf(bytesFromHex(c.record))) << c.name;
        int32_t lengthSize = 0;
        EXPECT_EQ(annexB(c.record, &lengthSize), hexOf(bytesFromHex(c.stream))) << c.name;
        EXPECT_EQ(lengthSize, c.lengthSize) << c.name;
    }
}

TEST(MediaTypeConverter, RecordsReadOnlyWhatTheyHold) {
    struct Case {
        const char* name;
        const char* record;
        const char* stream;  // "null" when refused
    } cases[] = {
        {"empty", "", "null"},
        {"version 0", "00 42 C0 1E FF E1 00 02 67 42 00", "null"},
        {"shorter than its header", "01 42 C0 1E FF E1 00", "null"},
        {"sequence set runs past the end", "01 42 C0 1E FF E1 00 09 67 42 C0", "null"},
        {"no picture set count", "01 42 C0 1E FF E1 00 02 67 42", "null"},
        {"picture set missing", "01 42 C0 1E FF E1 00 02 67 42 02 00 01 68", "null"},
        {"picture set length cut", "01 42 C0 1E FF E1 00 02 67 42 01 00", "null"},
        {"picture set runs past the end", "01 42 C0 1E FF E1 00 02 67 42 01 FF FF 68", "null"},
        {"the sequence set count is not consulted", "01 42 C0 1E FF E3 00 02 67 42 00", "00 00 00 01 67 42"},
        {"empty sets", "01 42 C0 1E FF E1 00 00 01 00 00", "00 00 00 01 00 00 00 01"},
        {"trailing bytes are left alone", "01 64 00 28 FF E1 00 02 67 64 01 00 01 68 FD F8 F8 00",
         "00 00 00 01 67 64 00 00 00 01 68"},
    };
    for (const Case& c : cases) EXPECT_EQ(annexB(c.record), expected(c.stream)) << c.name;
    EXPECT_EQ(NMediaTypeConverter::annexBFromAVCC(static_cast<NData*>(nullptr), nullptr), nullptr);
    NRef<NData> record = NData::dataWithBytes(bytesFromHex("01 42 C0 1E FE E1 00 02 67 42 00").data(), 11);
    int32_t lengthSize = 0;
    EXPECT_EQ(hexOfData(NMediaTypeConverter::annexBFromAVCC(record.get(), &lengthSize).get()),
              "00 00 00 01 67 42");
    EXPECT_EQ(lengthSize, 3);
}

TEST(MediaTypeConverter, StreamsThatAreNotParameterSets) {
    struct Case {
        const char* name;
        const char* stream;
        int32_t lengthSize;
        const char* record;
    } cases[] = {
        {"shorter than 9 bytes", "00 00 00 01 67 42 C0 1E", 4, "null"},
        {"three-byte start code", "00 00 01 67 42 C0 1E AB CD", 4, "null"},
        {"length size 0", "00 00 00 01 67 42 C0 1E AB", 0, "null"},
        {"length size 5", "00 00 00 01 67 42 C0 1E AB", 5, "null"},
        // A start code in the very last four bytes is not found: it stays inside the unit before it.
        {"start code at the end", "00 00 00 01 67 42 C0 1E AB 00 00 00 01", 4,
         "01 42 C0 1E FF E1 00 09 67 42 C0 1E AB 00 00 00 01 00"},
        {"empty picture set", "00 00 00 01 67 42 C0 1E 00 00 00 01 00 00 00 01 68", 4,
         "01 42 C0 1E FF E1 00 04 67 42 C0 1E 02 00 00 00 01 68"},
    };
    for (const Case& c : cases) EXPECT_EQ(avcc(c.stream, c.lengthSize), expected(c.record)) << c.name;
    EXPECT_EQ(NMediaTypeConverter::avccFromAnnexB(nullptr, 20, 4), nullptr);
}

TEST(MediaTypeConverter, OversizedUnitsAndCountsAreRefused) {
    std::vector<uint8_t> stream = bytesFromHex("00 00 00 01 67 42 C0 1E");
    stream.resize(4 + 0x10000, 0xAB);  // a sequence set of 65536 bytes does not fit its 16-bit length
    EXPECT_EQ(NMediaTypeConverter::avccFromAnnexB(stream.data(), stream.size(), 4), nullptr);
    stream.resize(4 + 0xFFFF);
    EXPECT_NE(NMediaTypeConverter::avccFromAnnexB(stream.data(), stream.size(), 4), nullptr);

    std::vector<uint8_t> many = bytesFromHex("00 00 00 01 67 42 C0 1E");
    for (int i = 0; i < 256; ++i)
        for (uint8_t b : bytesFromHex("00 00 00 01 68 01")) many.push_back(b);
    EXPECT_EQ(NMediaTypeConverter::avccFromAnnexB(many.data(), many.size(), 4), nullptr);
    many.resize(many.size() - 6);  // 255 picture sets fit their count byte
    NRef<NMutableData> record = NMediaTypeConverter::avccFromAnnexB(many.data(), many.size(), 4);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->bytes()[12], 255);
}

TEST(MediaTypeConverter, FindStartCode) {
    struct Case {
        const char* bytes;
        uint64_t index;
    } cases[] = {
        {"00 00 00 01 67", 0},
        {"67 00 00 00 01 68", 1},
        {"67 42 00 00 00 01", kNMediaNotFound},  // the last four bytes are not searched
        {"00 00 00 01", kNMediaNotFound},
        {"00 00 01", kNMediaNotFound},
        {"", kNMediaNotFound},
        {"00 00 01 00 00 00 00 01 67", 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = bytesFromHex(c.bytes);
        bytes.reserve(1);
        EXPECT_EQ(NMediaTypeConverter::findStartCode(bytes.data(), bytes.size()), c.index) << c.bytes;
    }
    const uint8_t pattern[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    std::vector<uint8_t> bytes = bytesFromHex("01 AA BB CC DD 02");
    EXPECT_EQ(NMediaTypeConverter::findStartCode(bytes.data(), bytes.size(), pattern), 1u);
}

TEST(MediaTypeConverter, LengthPrefixedUnitsToStartCodes) {
    struct Case {
        const char* name;
        const char* input;
        int32_t lengthSize;
        NResult result;
        const char* output;
    } cases[] = {
        {"two units", "00 00 00 02 65 88 00 00 00 01 41", 4, NResultOK, "00 00 00 01 65 88 00 00 00 01 41"},
        {"two-byte lengths", "00 02 65 88", 2, NResultOK, "00 00 00 01 65 88"},
        {"one-byte lengths", "01 09 02 41 42", 1, NResultOK, "00 00 00 01 09 00 00 00 01 41 42"},
        {"three-byte lengths", "00 00 01 06", 3, NResultOK, "00 00 00 01 06"},
        {"empty units are left out", "00 00 00 00 00 00 00 01 65", 4, NResultOK, "00 00 00 01 65"},
        {"nothing", "", 4, NResultOK, ""},
        {"unit runs past the end", "00 00 00 02 65 88 00 00 00 05 41", 4, NResultInsufficientData,
         "00 00 00 01 65 88"},
        {"length cut", "00 00 00 01 65 00 00", 4, NResultInsufficientData, "00 00 00 01 65"},
        {"length beyond every buffer", "FF FF FF FF 00", 4, NResultInsufficientData, ""},
        {"length size 0", "00 01 65", 0, NResultInvalidArguments, "AA"},
        {"length size 5", "00 01 65", 5, NResultInvalidArguments, "AA"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> input = bytesFromHex(c.input);
        std::vector<uint8_t> kept = input;
        NRef<NMediaSampleBuffer> out = NMediaSampleBuffer::initWithBytes("\xAA", 1);
        EXPECT_EQ(NMediaTypeConverter::annexBFromLengthPrefixed(input.data(), input.size(), c.lengthSize,
                                                                out.get()),
                  c.result)
            << c.name;
        EXPECT_EQ(hex(out->bytes(), out->length()), c.output) << c.name;
        EXPECT_EQ(input, kept) << c.name;  // the input is only read
    }
    EXPECT_EQ(NMediaTypeConverter::annexBFromLengthPrefixed(nullptr, 0, 4, nullptr), NResultInvalidArguments);
    EXPECT_EQ(NMediaTypeConverter::annexBFromLengthPrefixed(nullptr, 3, 4,
                                                            NMediaSampleBuffer::growableBuffer().get()),
              NResultInvalidArguments);
}

TEST(MediaTypeConverter, WaveFormats) {
    NWaveFormat pcm{kNWaveFormatPCM, 2, 44100, 176400, 4, 16};
    NRef<NMutableMediaType> type = NMediaTypeConverter::mediaTypeFromWaveFormat(&pcm);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->majorType(), kNMediaTypeMajorAudio);
    EXPECT_EQ(type->format(), kNMediaFormatPCM);
    EXPECT_EQ(type->intForKey(kNMediaTypeSampleRate), 44100);
    EXPECT_EQ(type->intForKey(kNMediaTypeChannels), 2);
    EXPECT_EQ(type->intForKey(kNMediaTypeDepthBits), 16);
    EXPECT_EQ(type->intForKey(kNMediaTypeAvgBytesPerSec), 176400);
    EXPECT_EQ(type->intForKey(kNMediaTypeBlockAlign), 4);
    EXPECT_EQ(type->attributes()->count(), 5u);

    NWaveFormat aac{kNWaveFormatMPEG4AAC, 1, 48000, 16000, 1, 0};
    type = NMediaTypeConverter::mediaTypeFromWaveFormat(&aac);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->format(), kNMediaFormatMP4A);
    EXPECT_EQ(type->intForKey(kNMediaTypeChannels), 1);

    for (uint16_t tag : {uint16_t{kNWaveFormatMPEGLayer3}, uint16_t{kNWaveFormatExtensible}, uint16_t{3}}) {
        NWaveFormat other{tag, 2, 44100, 0, 4, 16};
        EXPECT_EQ(NMediaTypeConverter::mediaTypeFromWaveFormat(&other), nullptr) << tag;
    }
    EXPECT_EQ(NMediaTypeConverter::mediaTypeFromWaveFormat(nullptr), nullptr);
}

}  // namespace
