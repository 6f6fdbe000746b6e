// The messages of the VIDEO, INPUT, SOUND and CLIPBOARD channels against bytes written out by hand
// from the wire layout: every message encodes to its bytes, and the bytes decode into a message of
// the same class that encodes to the same bytes again. Then the optional-field defaults, the
// missing mandatory fields and the hostile cursor bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QDPTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NBinaryEncoder.h"
#include "keyboard/QDDisplayInfo.h"
#include "qdp/messages/QDPClipboardMessages.h"
#include "qdp/messages/QDPDisplayModeCoding.h"
#include "qdp/messages/QDPInputMessages.h"
#include "qdp/messages/QDPSoundMessages.h"
#include "qdp/messages/QDPVideoMessages.h"

namespace {

// IEEE values little-endian, as they stand in the tables below.
#define D_0 "00 00 00 00 00 00 00 00"
#define D_0_25 "00 00 00 00 00 00 d0 3f"
#define D_0_5 "00 00 00 00 00 00 e0 3f"
#define D_1 "00 00 00 00 00 00 f0 3f"
#define D_1_5 "00 00 00 00 00 00 f8 3f"
#define D_2 "00 00 00 00 00 00 00 40"
#define D_60 "00 00 00 00 00 00 4e 40"
#define F_0_5 "00 00 00 3f"
#define F_M2 "00 00 00 c0"
#define F_10 "00 00 20 41"
#define F_20 "00 00 a0 41"
#define F_1920 "00 00 f0 44"
#define F_1080 "00 00 87 44"
// Nested records: rectangle {0, 0, 64, 48} and {0, 0, 32, 24}, size 64 x 48.
#define RECT_64_48 "12 00 00 10 00 20 80 01 30 60"
#define RECT_32_24 "10 00 00 10 00 20 40 30 30"
#define SIZE_64_48 "0a 00 80 01 10 60"
// Mode 0x1f: physical 64 x 48, logical 32 x 24, scale 2, 60 Hz, 32 bpp, not interlaced.
#define MODE_1F "4a 00 3e 1c 0a 00 80 01 10 60 2c 08 00 40 10 30 34 " D_2 " 44 " D_60 " 50 40 60 00"
// Display 1 with the rectangles above, current mode 0x1f and that one mode.
#define DISPLAY_1 "80 01 00 02 1c " RECT_64_48 " 2c " RECT_32_24 " 30 3e 4c " MODE_1F
#define PUBLIC_PNG "70 75 62 6c 69 63 2e 70 6e 67"
#define PUBLIC_UTF8 "70 75 62 6c 69 63 2e 75 74 66 38 2d 70 6c 61 69 6e 2d 74 65 78 74"

Bytes encodeMessage(QDPChannelMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    NResult r = message->encode(encoder.get());
    EXPECT_EQ(r, NResultOK);
    return Bytes(encoder->bytes(), encoder->bytes() + encoder->length());
}

struct Row {
    const char* name;
    std::function<NRef<QDPChannelMessage>()> make;
    const char* hex;
};

template <class Base>
using Decoder = NResult (*)(const uint8_t*, uint64_t, uint8_t*, NRef<Base>*);

template <class Base>
void checkGolden(const std::vector<Row>& rows, Decoder<Base> decode) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NRef<QDPChannelMessage> message = row.make();
        Bytes expected = hexBytes(row.hex);
        EXPECT_EQ(encodeMessage(message.get()), expected);
        uint8_t type = 0xff;
        NRef<Base> decoded;
        ASSERT_EQ(decode(expected.data(), expected.size(), &type, &decoded), NResultOK);
        EXPECT_EQ(type, message->messageType());
        EXPECT_STREQ(decoded->className(), message->className());
        EXPECT_NE(ncast<Base>(decoded.get()), nullptr);
        EXPECT_EQ(encodeMessage(decoded.get()), expected);  // every field was read back
    }
}

template <class T, class Base>
NRef<T> decodeAs(Decoder<Base> decode, const char* hex, NResult expected = NResultOK) {
    Bytes bytes = hexBytes(hex);
    uint8_t type = 0;
    NRef<Base> message;
    NResult r = decode(bytes.data(), bytes.size(), &type, &message);
    EXPECT_EQ(r, expected) << hex;
    return NRef<T>(ncast<T>(message.get()));
}

// A maker of a message of the class, filled by the function.
template <class T>
std::function<NRef<QDPChannelMessage>()> with(std::function<void(T*)> fill) {
    return [fill] {
        NRef<T> message = nnew<T>();
        fill(message.get());
        return NRef<QDPChannelMessage>(message);
    };
}

NRef<NMediaSample> sampleWithBytes(const char* hex) {
    Bytes bytes = hexBytes(hex);
    return NMediaSample::sampleWithBytes(nullptr, bytes.data(), bytes.size(), 0, kNMediaSampleNoTime,
                                         nullptr);
}

NRef<NArray> displayList() {
    QDDisplayMode::Values v;
    v.modeId = 0x1f;
    v.physicalWidth = 64;
    v.physicalHeight = 48;
    v.logicalWidth = 32;
    v.logicalHeight = 24;
    v.refreshRate = 60;
    v.bitsPerPixel = 32;
    v.scale = 2.0;
    NRef<QDDisplayMode> mode = nnew<QDDisplayMode>(v);
    NRef<QDDisplayInfo> display =
        nnew<QDDisplayInfo>(1, NIntRect{{0, 0}, {64, 48}}, NIntRect{{0, 0}, {32, 24}}, 0x1f,
                            NArray::arrayWithObject(mode.get()).get());
    return NArray::arrayWithObject(display.get());
}

TEST(QDPVideoMessages, EveryMessageMatchesItsHandWrittenBytes) {
    std::vector<Row> rows = {
        {"ClientHello", [] { return nnew<QDPVideoMessageClientHello>(kQDPVideoProtocolVersion); },
         "00 00 10 06"},
        {"ServerInfo", with<QDPVideoMessageServerInfo>([](auto* m) {
             m->serverParameter = 7;
             m->codecs = {1, 2};
             m->serverFeatures = {kQDPVideoFeatureLockScreen};
         }),
         "00 02 10 0e 20 02 20 04 30 02"},
        {"ClientInfo without HEVC still writes fields 8 to 13",
         [] {
             QDPVideoDecoderInfo info;
             info.h264Profile = 66;
             info.h264Level = 31;
             info.h264MaxWidth = 64;
             info.h264MaxHeight = 48;
             return nnew<QDPVideoMessageClientInfo>(std::vector<int64_t>{2, 5, 1}, info,
                                                    std::vector<int64_t>{2}, kQDPVideoCursorCacheSize);
         },
         "00 04 10 04 10 0a 10 02 20 84 01 30 3e 40 80 01 50 60 60 04 70 40 80 01 00 90 01 00 a0 01 00 b0 01 "
         "00 "
         "c0 01 00 d0 01 00"},
        {"DisplayInfo with one display and one mode", with<QDPVideoMessageDisplayInfo>([](auto* m) {
             m->displayId = 1;
             m->physicalRect = NIntRect{{0, 0}, {64, 48}};
             m->logicalRect = NIntRect{{0, 0}, {32, 24}};
             m->displays = displayList();
         }),
         "00 06 10 02 2c " RECT_64_48 " 3c " RECT_32_24 " 4c " DISPLAY_1 " 50 00 60 00"},
        {"DisplayInfo without displays has no field 4", with<QDPVideoMessageDisplayInfo>([](auto* m) {
             m->displayId = 1;
             m->physicalRect = NIntRect{{0, 0}, {64, 48}};
             m->logicalRect = NIntRect{{0, 0}, {32, 24}};
             m->hasCustom = true;
         }),
         "00 06 10 02 2c " RECT_64_48 " 3c " RECT_32_24 " 50 02 60 00"},
        {"StartVideo",
         [] {
             QDPVideoDecoderInfo info;
             info.h264Profile = 66;
             return nnew<QDPVideoMessageStartVideo>(1, NIntRect{{0, 0}, {32, 24}}, NIntSize{64, 48}, 2,
                                                    std::vector<int64_t>{2}, info);
         },
         "00 08 10 02 2c " RECT_32_24 " 3c " SIZE_64_48
         " 40 04 50 04 60 84 01 70 00 80 01 00 90 01 00 a0 01 00 "
         "b0 01 00 c0 01 00 d0 01 00 e0 01 00 f0 01 00"},
        {"MediaType", with<QDPVideoMessageMediaType>([](auto* m) {
             m->mediaType = nnew<NMediaType>(kNMediaTypeMajorVideo, kNMediaFormatNV12);
         }),
         "00 0c 10 00 2c 0e 00 04 10 e0 04 2c 00"},
        {"FrameData without statistics", with<QDPVideoMessageFrameData>([](auto* m) {
             m->sample = sampleWithBytes("ab cd");
             m->ackRequested = true;
         }),
         "00 0e 10 00 20 00 3c 0c 00 00 36 04 ab cd 40 02"},
        {"FrameData with statistics, a quality and an encoder name",
         with<QDPVideoMessageFrameData>([](auto* m) {
             m->sample = sampleWithBytes("ab cd");
             m->hasStatistics = true;
             m->captureDelay = 5;
             m->encodingDelay = 6;
             m->hasQuality = true;
             m->quality = 0.25;
             m->encoderName = str("x");
             m->encoderFrameDelay = 1;
         }),
         "00 0e 10 00 20 00 3c 0c 00 00 36 04 ab cd 40 00 50 0a 60 0c 74 " D_0_25
         " 88 01 02 78 90 01 02 c0 01 00"},
        {"FrameAck", [] { return nnew<QDPVideoMessageFrameAck>(1.5, 2.0, 0.25); },
         "00 10 14 " D_1_5 " 24 " D_2 " 34 " D_0_25},
        {"Error", with<QDPVideoMessageError>([](auto* m) {
             m->code = 7;
             m->text = str("no");
         }),
         "00 12 10 0e 28 04 6e 6f"},
        {"LockScreen", [] { return nnew<QDPVideoLockScreen>(true, str("hi").get()); },
         "00 18 10 02 28 04 68 69"},
        {"LockScreen without a message", [] { return nnew<QDPVideoLockScreen>(false, nullptr); },
         "00 18 10 00"},
        {"LockScreenStatus", with<QDPVideoLockScreenStatus>([](auto* m) {
             m->state = 1;
             m->available = true;
         }),
         "00 1a 10 02 20 02"},
        {"CursorLocation",
         [] {
             return nnew<QDPVideoMessageCursorLocation>(NPoint{10, 20});
         },
         "00 1e 12 " F_10 " 22 " F_20},
        {"NewCursorImage, cached", with<QDPVideoMessageNewCursorImage>([](auto* m) {
             // Rows of 8 bytes in memory; only the 4 bytes of two 16-bit pixels travel.
             Bytes pixels = hexBytes("01 02 03 04 ee ee ee ee");
             m->image = NBitmapGeneric::bitmapWithData(NBitmapFormatRGB565, NIntSize{2, 1}, 8, false,
                                                       pixels.data(), true);
             m->hotspotX = 1;
             m->cacheIndex = 3;
         }),
         "00 20 1c 18 00 04 10 02 20 06 36 08 01 02 03 04 20 02 30 00 40 06 54 " D_1},
        {"UseCachedCursor", with<QDPVideoMessageUseCachedCursor>([](auto* m) { m->cacheIndex = 3; }),
         "00 22 10 06"},
        {"CursorVisibility", with<QDPVideoMessageCursorVisibility>([](auto* m) { m->visible = 1; }),
         "00 24 10 02"},
        {"Beep", [] { return nnew<QDPVideoMessageBeep>(); }, "00 26"},
        {"StateChange", with<QDPVideoStateChange>([](auto* m) { m->state = true; }), "00 28 10 02"},
        {"SetScreenSize",
         [] {
             return nnew<QDPVideoSetScreenSize>(NIntSize{64, 48});
         },
         "00 2a 10 80 01 20 60"},
        {"SetDisplayMode", [] { return nnew<QDPVideoMessageSetDisplayMode>(1, 0x1f); },
         "00 3c 10 02 20 3e 34 " D_0 " 4c 08 00 00 10 00"},
    };
    checkGolden<QDPVideoMessage>(rows, qdpDecodeVideoMessage);
}

TEST(QDPVideoMessages, AbsentOptionalFieldsKeepTheirDefaults) {
    // StartVideo without the quality level and the decoder groups.
    NRef<QDPVideoMessageStartVideo> start = decodeAs<QDPVideoMessageStartVideo>(
        qdpDecodeVideoMessage, "00 08 10 02 2c " RECT_32_24 " 3c " SIZE_64_48 " 50 04");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->qualityLevel, -1);
    EXPECT_EQ(start->codecs, std::vector<int64_t>{2});
    EXPECT_TRUE(start->decoderInfo == QDPVideoDecoderInfo{});
    EXPECT_EQ(start->physicalSize.width, 64);
    // FrameData without statistics.
    NRef<QDPVideoMessageFrameData> frame =
        decodeAs<QDPVideoMessageFrameData>(qdpDecodeVideoMessage, "00 0e 3c 0c 00 00 36 04 ab cd 40 02");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->ackRequested);
    EXPECT_FALSE(frame->hasStatistics || frame->hasQuality || frame->hasRate);
    EXPECT_FALSE(frame->encoderName || frame->inName);
    EXPECT_EQ(frame->captureDelay, 0);
    ASSERT_TRUE(frame->sample);
    EXPECT_NE(ncast<NMutableMediaSample>(frame->sample.get()), nullptr);
    EXPECT_EQ(frame->orientation(), 1);
    EXPECT_FALSE(frame->debugInfo());
    // The sample's "ori" and "debugInfo" attachments travel with it.
    NRef<QDPVideoMessageFrameData> rotated = nnew<QDPVideoMessageFrameData>();
    NRef<NMutableDictionary> attachments = nnew<NMutableDictionary>();
    attachments->setObjectForKey(NNumber::numberWithInt(6).get(), str(kQDPVideoAttachmentOrientation).get());
    attachments->setObjectForKey(str("x264").get(), str(kQDPVideoAttachmentDebugInfo).get());
    rotated->sample = NMediaSample::sampleWithBytes(nullptr, "ab", 2, 0, 1.5, attachments.get());
    Bytes rotatedBytes = encodeMessage(rotated.get());
    uint8_t type = 0;
    NRef<QDPVideoMessage> decoded;
    ASSERT_EQ(qdpDecodeVideoMessage(rotatedBytes.data(), rotatedBytes.size(), &type, &decoded), NResultOK);
    rotated = NRef<QDPVideoMessageFrameData>(ncast<QDPVideoMessageFrameData>(decoded.get()));
    ASSERT_TRUE(rotated && rotated->sample);
    EXPECT_EQ(rotated->orientation(), 6);
    EXPECT_EQ(rotated->sample->time(), 1.5);
    NString* debug = ncast<NString>(rotated->debugInfo().get());
    ASSERT_TRUE(debug);
    EXPECT_EQ(debug->UTF8String(), std::string("x264"));
    // NewCursorImage without cache index and scale: shown, not cached, scale 1.
    NRef<QDPVideoMessageNewCursorImage> cursor = decodeAs<QDPVideoMessageNewCursorImage>(
        qdpDecodeVideoMessage, "00 20 1c 18 00 04 10 02 20 06 36 08 01 02 03 04 20 02 30 00");
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->cacheIndex, -1);
    EXPECT_EQ(cursor->scale, 1.0);
    // ClientInfo without the optional pairs: zero.
    NRef<QDPVideoMessageClientInfo> info = decodeAs<QDPVideoMessageClientInfo>(
        qdpDecodeVideoMessage, "00 04 10 04 20 84 01 30 3e 40 80 01 50 60 70 40");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->decoderInfo.h264Profile, 66);
    EXPECT_EQ(info->decoderInfo.hevcMaxWidth, 0);
    EXPECT_EQ(info->cursorCacheSize, 32);
    // DisplayInfo: the display records become display objects with their modes.
    NRef<QDPVideoMessageDisplayInfo> displays = decodeAs<QDPVideoMessageDisplayInfo>(
        qdpDecodeVideoMessage, "00 06 10 02 2c " RECT_64_48 " 3c " RECT_32_24 " 4c " DISPLAY_1 " 50 02");
    ASSERT_TRUE(displays && displays->displays && displays->displays->count() == 1);
    EXPECT_TRUE(displays->hasCustom);
    QDDisplayInfo* display = ncast<QDDisplayInfo>(displays->displays->objectAtIndexNoRetain(0));
    ASSERT_TRUE(display && display->currentMode());
    EXPECT_EQ(display->currentMode()->values().logicalWidth, 32);
    EXPECT_TRUE(display->isHighDensity());
}

TEST(QDPVideoMessages, MissingMandatoryFieldsAndUnknownTypesFail) {
    struct Case {
        const char* name;
        const char* hex;
        NResult expected;
    } cases[] = {
        {"no field 0", "10 06", NResultNotFound},
        {"ClientHello without its version", "00 00", NResultNotFound},
        {"FrameData without its sample", "00 0e 40 02", NResultNotFound},
        {"FrameAck without processing time", "00 10 14 " D_1_5 " 24 " D_2, NResultNotFound},
        {"a field of another wire type", "00 00 14 " D_1_5, NResultNotFound},
        {"DisplayInfo whose mode lacks its scale",
         "00 06 10 02 2c " RECT_64_48 " 3c " RECT_32_24 " 4c 58 00 02 1c " RECT_64_48 " 2c " RECT_32_24
         " 30 3e 4c 22 00 3e 1c 0a 00 80 01 10 60 2c 08 00 40 10 30 50 02",
         NResultNotFound},
        {"a type the client does not know", "00 c6 01", NResultNotFound},
        {"type 14", "00 1c", NResultNotFound},
        {"a broken key", "00 00 10", NResultInsufficientData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = hexBytes(c.hex);
        uint8_t type = 0;
        NRef<QDPVideoMessage> message;
        EXPECT_EQ(qdpDecodeVideoMessage(bytes.data(), bytes.size(), &type, &message), c.expected);
        EXPECT_FALSE(message);
    }
}

// Cursor bitmaps come from the server: the bytes must hold every row of the stated format and size.
TEST(QDPVideoMessages, CursorBitmapsAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        const char* record;  // the cursor record's fields
        NResult expected;
    } cases[] = {
        {"16-bit rows of 2 bytes per pixel suffice", "00 04 10 04 20 06 36 10 01 02 03 04 05 06 07 08",
         NResultOK},
        {"too few bytes for the rows", "00 04 10 02 20 06 36 06 01 02 03", NResultInsufficientData},
        {"32-bit rows need 4 bytes per pixel", "00 04 10 02 20 04 36 08 01 02 03 04",
         NResultInsufficientData},
        {"an unknown pixel format", "00 02 10 02 20 12 36 08 01 02 03 04", NResultInvalidArguments},
        {"a width above the cap", "00 90 4e 10 02 20 04 36 00", NResultOverflow},
        {"a negative height", "00 02 10 01 20 04 36 00", NResultOverflow},
        {"an empty cursor", "00 00 10 00 20 04 36 00", NResultOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = hexBytes(c.record);
        Bytes message =
            concat({hexBytes("00 20 1c"), {uint8_t(record.size() * 2)}, record, hexBytes("20 02 30 00")});
        uint8_t type = 0;
        NRef<QDPVideoMessage> decoded;
        EXPECT_EQ(qdpDecodeVideoMessage(message.data(), message.size(), &type, &decoded), c.expected);
        if (c.expected != NResultOK) continue;
        NRef<QDPVideoMessageNewCursorImage> cursor(ncast<QDPVideoMessageNewCursorImage>(decoded.get()));
        ASSERT_TRUE(cursor && cursor->image);
        NIntSize size = cursor->image->size();
        if (size.width == 2) {
            EXPECT_EQ(size.height, 2);
            EXPECT_EQ(std::memcmp(cursor->image->rowAddress(1), "\x05\x06\x07\x08", 4), 0);
        }
    }
}

// The display and mode records on their own.
TEST(QDPDisplayRecords, OptionalModeFieldsAndMissingModes) {
    auto indexed = [](const char* hex, Bytes* keep) {
        *keep = hexBytes(hex);
        NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
        EXPECT_EQ(decoder->indexBuffer(keep->data(), keep->size()), NResultOK);
        return decoder;
    };
    Bytes bytes;
    // A mode with only fields 0-3: no refresh rate, no depth, not interlaced.
    NRef<QDDisplayMode> mode;
    ASSERT_EQ(decodeDisplayMode(indexed("00 3e 1c 0a 00 80 01 10 60 2c 08 00 40 10 30 34 " D_2, &bytes).get(),
                                &mode),
              NResultOK);
    EXPECT_EQ(mode->values().refreshRate, 0.0);
    EXPECT_EQ(mode->values().bitsPerPixel, 0u);
    EXPECT_FALSE(mode->values().interlaced);
    EXPECT_EQ(mode->values().physicalWidth, 64);
    EXPECT_EQ(mode->values().logicalHeight, 24);
    EXPECT_EQ(decodeDisplayMode(indexed("00 3e 1c 0a 00 80 01 10 60 2c 08 00 40 10 30", &bytes).get(), &mode),
              NResultNotFound);
    // A display without field 4 has an empty mode array.
    NRef<QDDisplayInfo> display;
    ASSERT_EQ(
        decodeDisplay(indexed("00 02 1c " RECT_64_48 " 2c " RECT_32_24 " 30 3e", &bytes).get(), &display),
        NResultOK);
    ASSERT_TRUE(display->modes());
    EXPECT_EQ(display->modes()->count(), 0u);
    EXPECT_EQ(display->currentModeId(), 0x1fu);
    EXPECT_EQ(display->physicalFrame().size.width, 64);
    // The writer skips elements of the mode array that are not modes.
    NRef<QDDisplayInfo> mixed =
        nnew<QDDisplayInfo>(1, NIntRect{{0, 0}, {64, 48}}, NIntRect{{0, 0}, {32, 24}}, 0x1f,
                            NArray::arrayWithObject(str("not a mode").get()).get());
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    ASSERT_EQ(encodeDisplay(encoder.get(), mixed.get(), 4), NResultOK);
    EXPECT_EQ(Bytes(encoder->bytes(), encoder->bytes() + encoder->length()),
              hexBytes("4c 32 00 02 1c " RECT_64_48 " 2c " RECT_32_24 " 30 3e"));
}

TEST(QDPInputMessages, EveryMessageMatchesItsHandWrittenBytes) {
    std::vector<Row> rows = {
        {"ClientCaps", [] { return nnew<QDPInputMessageClientCaps>(); }, "00 00"},
        {"ServerCaps", with<QDPInputMessageServerCaps>([](auto* m) {
             m->shortcuts = NArray::arrayWithObject(str("a").get());
             m->supportedTypes = {12, 13};
             m->inputEnabled = false;
         }),
         "00 02 10 00 28 02 61 30 18 30 1a 40 00"},
        {"Mouse", with<QDPInputMessageMouse>([](auto* m) {
             m->time = 1.5;
             m->x = 1920;
             m->y = 1080;
             m->buttons = 1;
             m->deltaX = 0.5;
             m->deltaY = -2;
         }),
         "00 04 14 " D_1_5 " 22 " F_1920 " 32 " F_1080 " 40 02 50 00 62 " F_0_5 " 72 " F_M2},
        {"Keyboard", with<QDPInputMessageKeyboard>([](auto* m) {
             m->time = 0.25;
             m->key = 0xff0d;
             m->down = true;
         }),
         "00 06 14 " D_0_25 " 20 9a fc 07 40 02"},
        {"Unicode", with<QDPInputMessageUnicode>([](auto* m) { m->text = str("\xc3\xa9"); }),
         "00 08 14 " D_0 " 28 04 c3 a9"},
        {"Wheel", with<QDPInputMessageWheel>([](auto* m) {
             m->time = 1.5;
             m->deltaX = 0.5;
             m->deltaY = -2;
             m->x = 10;
             m->y = 20;
             m->isPrecise = true;
         }),
         "00 0a 14 " D_1_5 " 22 " F_0_5 " 32 " F_M2 " 42 " F_10 " 52 " F_20 " 60 02"},
        {"SetDisplay", with<QDPInputMessageSetDisplay>([](auto* m) { m->displayId = 7; }), "00 0e 10 0e"},
        {"Error", with<QDPInputMessageError>([](auto* m) {
             m->code = 3;
             m->message = str("x");
         }),
         "00 10 10 06 28 02 78"},
        {"Shortcut", with<QDPInputMessageShortcut>([](auto* m) { m->name = str("lock"); }),
         "00 12 18 08 6c 6f 63 6b"},
        {"TabletPoint with pressure and device position", with<QDPInputMessageTabletPoint>([](auto* m) {
             m->x = 10;
             m->y = 20;
             m->pointerId = 5;
             m->mask = kQDPTabletMaskAbsoluteXY | kQDPTabletMaskPosition | kQDPTabletMaskPressure;
             m->deviceType = kQDPTabletDevicePen;
             m->inContact = true;
             m->pressure = 0.5;
             m->absoluteX = 100;
             m->absoluteY = 200;
         }),
         "00 18 12 " F_10 " 22 " F_20 " 34 " D_0 " 40 0a 50 8a 02 60 02 70 02 80 01 00 b4 01 " D_0_5
         " e0 01 c8 01 f0 01 90 03"},
        {"TabletProximity with both tilts under 0x08", with<QDPInputMessageTabletProximity>([](auto* m) {
             m->entering = true;
             m->pointerId = 5;
             m->mask = kQDPTabletMaskAbsoluteXY | kQDPTabletMaskPosition | kQDPTabletMaskTiltX;
             m->deviceType = kQDPTabletDeviceEraser;
             m->x = 10;
             m->y = 20;
             m->absoluteX = 100;
             m->absoluteY = 200;
             m->tiltX = 0.5;
             m->tiltY = 0.25;
         }),
         "00 1a 10 02 24 " D_0 " 30 0a 40 92 02 50 04 62 " F_10 " 72 " F_20
         " 80 01 c8 01 90 01 90 03 a4 01 " D_0_5 " b4 01 " D_0_25},
    };
    checkGolden<QDPInputMessage>(rows, qdpDecodeInputMessage);
}

TEST(QDPInputMessages, OptionalFieldsAndTheKeptServerCaps) {
    // A first ServerCaps without 2, 3 and 4: no names, no types, input enabled; then one with names
    // and input off; then one without names: the names stay, the types empty, input on again.
    NRef<QDPInputMessageServerCaps> caps = nnew<QDPInputMessageServerCaps>();
    auto decodeInto = [&](const char* hex) {
        Bytes bytes = hexBytes(hex);
        NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
        uint8_t type = 0;
        EXPECT_EQ(qdpReadMessageType(bytes.data(), bytes.size(), decoder.get(), &type), NResultOK);
        EXPECT_EQ(caps->decode(decoder.get()), NResultOK);
    };
    decodeInto("00 02 10 00");
    EXPECT_FALSE(caps->shortcuts);
    EXPECT_TRUE(caps->supportedTypes.empty());
    EXPECT_TRUE(caps->inputEnabled);
    decodeInto("00 02 10 00 28 02 61 30 18 40 00");
    ASSERT_TRUE(caps->shortcuts);
    EXPECT_TRUE(caps->supportsType(kQDPInputTabletPoint));
    EXPECT_FALSE(caps->inputEnabled);
    decodeInto("00 02 10 02");
    ASSERT_TRUE(caps->shortcuts);
    EXPECT_EQ(caps->shortcuts->count(), 1u);
    EXPECT_TRUE(caps->supportedTypes.empty());
    EXPECT_TRUE(caps->inputEnabled);

    NRef<QDPInputMessageWheel> wheel = decodeAs<QDPInputMessageWheel>(
        qdpDecodeInputMessage, "00 0a 14 " D_1_5 " 22 " F_0_5 " 32 " F_M2 " 42 " F_10 " 52 " F_20);
    ASSERT_TRUE(wheel);
    EXPECT_FALSE(wheel->isPrecise);
    NRef<QDPInputMessageKeyboard> key =
        decodeAs<QDPInputMessageKeyboard>(qdpDecodeInputMessage, "00 06 14 " D_0_25 " 20 9a fc 07 40 00");
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->text);
    EXPECT_EQ(key->key, 0xff0d);
    NRef<QDPInputMessageError> error = decodeAs<QDPInputMessageError>(qdpDecodeInputMessage, "00 10 10 06");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message);
    // The decoder takes a pressure the mask does not announce.
    NRef<QDPInputMessageTabletPoint> point = decodeAs<QDPInputMessageTabletPoint>(
        qdpDecodeInputMessage,
        "00 18 12 " F_10 " 22 " F_20 " 34 " D_0 " 40 0a 50 02 60 02 70 02 80 01 00 b4 01 " D_0_5);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->pressure, 0.5);
    // Positions narrow to floats: 1920 survives, a fraction finer than a float's does not.
    NRef<QDPInputMessageMouse> mouse = nnew<QDPInputMessageMouse>();
    mouse->x = 1920;
    mouse->y = 0.1;
    Bytes bytes = encodeMessage(mouse.get());
    uint8_t type = 0;
    NRef<QDPInputMessage> decoded;
    ASSERT_EQ(qdpDecodeInputMessage(bytes.data(), bytes.size(), &type, &decoded), NResultOK);
    auto* m = ncast<QDPInputMessageMouse>(decoded.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->x, 1920.0);
    EXPECT_EQ(m->y, double(0.1f));
    EXPECT_NE(m->y, 0.1);
}

TEST(QDPInputMessages, MissingMandatoryFieldsFail) {
    const char* cases[] = {
        "00 04 14 " D_1_5 " 22 " F_10,            // Mouse without y
        "00 06 14 " D_0_25 " 20 9a fc 07",        // Keyboard without down
        "00 02",                                  // ServerCaps without field 1
        "00 1a 10 02 24 " D_0 " 30 0a 40 92 02",  // TabletProximity without its device type
        "00 12",                                  // Shortcut without a name
    };
    for (const char* hex : cases) {
        Bytes bytes = hexBytes(hex);
        uint8_t type = 0;
        NRef<QDPInputMessage> message;
        EXPECT_EQ(qdpDecodeInputMessage(bytes.data(), bytes.size(), &type, &message), NResultNotFound) << hex;
    }
}

NRef<NArray> pcmFormats() {
    return NArray::arrayWithObject(nnew<NMediaType>(kNMediaTypeMajorAudio, kNMediaFormatPCM).get());
}

TEST(QDPSoundMessages, EveryMessageMatchesItsHandWrittenBytes) {
    std::vector<Row> rows = {
        {"ClientHello",
         with<QDPSoundMessageClientHello>([](auto* m) { m->version = kQDPSoundProtocolVersion; }),
         "00 00 10 04"},
        {"ServerFormats", with<QDPSoundMessageServerFormats>([](auto* m) {
             m->formats = pcmFormats();
             m->values = {7};
         }),
         "00 02 10 00 2c 0e 00 02 10 d0 0f 2c 00 30 0e"},
        {"ClientFormats", with<QDPSoundMessageClientFormats>([](auto* m) { m->formats = pcmFormats(); }),
         "00 04 10 00 2c 0e 00 02 10 d0 0f 2c 00"},
        {"Sample with value and text", with<QDPSoundMessageSample>([](auto* m) {
             m->sample = sampleWithBytes("01");
             m->hasValue = true;
             m->value = 9;
             m->text = str("t");
         }),
         "00 06 10 00 2c 0a 00 00 36 02 01 30 12 48 02 74"},
        {"SampleAck", with<QDPSoundMessageSampleAck>([](auto* m) {
             m->time = 1.5;
             m->queued = 100;
         }),
         "00 08 14 " D_1_5 " 20 c8 01"},
        {"Training", with<QDPSoundMessageTraining>([](auto* m) {
             m->value = 3;
             m->data = NData::dataWithBytes("\xaa\xbb", 2);
         }),
         "00 0a 10 06 26 04 aa bb"},
        {"TrainingAck", with<QDPSoundMessageTrainingAck>([](auto* m) {
             m->value = 3;
             m->length = 2;
         }),
         "00 0c 10 06 20 04"},
        {"Error", with<QDPSoundMessageError>([](auto* m) {
             m->code = 5;
             m->message = str("e");
         }),
         "00 0e 10 0a 28 02 65"},
    };
    checkGolden<QDPSoundMessage>(rows, qdpDecodeSoundMessage);
}

TEST(QDPSoundMessages, OptionalFieldsAndMissingOnes) {
    NRef<QDPSoundMessageSample> sample =
        decodeAs<QDPSoundMessageSample>(qdpDecodeSoundMessage, "00 06 10 02 2c 0a 00 00 36 02 01");
    ASSERT_TRUE(sample && sample->sample);
    EXPECT_FALSE(sample->hasValue);
    EXPECT_FALSE(sample->text);
    EXPECT_EQ(sample->formatIndex, 1);
    NRef<QDPSoundMessageTraining> training =
        decodeAs<QDPSoundMessageTraining>(qdpDecodeSoundMessage, "00 0a 10 06");
    ASSERT_TRUE(training);
    EXPECT_FALSE(training->data);
    NRef<QDPSoundMessageServerFormats> formats =
        decodeAs<QDPSoundMessageServerFormats>(qdpDecodeSoundMessage, "00 02 10 00");
    ASSERT_TRUE(formats && formats->formats);
    EXPECT_EQ(formats->formats->count(), 0u);
    decodeAs<QDPSoundMessageSample>(qdpDecodeSoundMessage, "00 06 10 00", NResultNotFound);
    decodeAs<QDPSoundMessageError>(qdpDecodeSoundMessage, "00 0e 10 0a", NResultNotFound);
    decodeAs<QDPSoundMessageSampleAck>(qdpDecodeSoundMessage, "00 08 20 c8 01", NResultNotFound);
}

TEST(QDPClipboardMessages, EveryMessageMatchesItsHandWrittenBytes) {
    std::vector<Row> rows = {
        {"ClientCaps", with<QDPClipboardMessageClientCaps>([](auto* m) {
             m->capabilities = NDictionary::dictionaryWithObjectForKey(
                 NNumber::numberWithInt(1).get(), str(kQDPClipboardCapFileContract).get());
         }),
         "00 00 18 18 66 69 6c 65 43 6f 6e 74 72 61 63 74 20 02"},
        {"ServerCaps without pairs",
         with<QDPClipboardMessageServerCaps>([](auto* m) { m->capabilities = NDictionary::dictionary(); }),
         "00 02"},
        {"Promises of a PNG with a contract", with<QDPClipboardMessagePromises>([](auto* m) {
             m->transactionId = 5;
             m->clipboard = nnew<QDClipboard>();
             m->clipboard->setDataForType(str(kQDClipboardTypePNG).get(), nullptr);
             m->contractId = 7;
         }),
         "00 04 10 0a 2c 1c 08 14 " PUBLIC_PNG " 16 00 30 0e"},
        {"DataRequest of a null clipboard",
         with<QDPClipboardMessageDataRequest>([](auto* m) { m->transactionId = 1; }), "00 06 10 02 2c 00"},
        {"Data", with<QDPClipboardMessageData>([](auto* m) {
             m->transactionId = 2;
             m->clipboard = nnew<QDClipboard>();
             m->clipboard->setDataForType(str(kQDClipboardTypeUTF8Text).get(),
                                          NData::dataWithBytes("hello", 5).get());
         }),
         "00 08 10 04 2c 3e 08 2c " PUBLIC_UTF8 " 16 0a 68 65 6c 6c 6f"},
        {"Status", with<QDPClipboardMessageStatus>([](auto* m) {
             m->transactionId = 2;
             m->status = 1;
         }),
         "00 0a 10 04 20 02"},
        {"FileContractBlock with data", with<QDPClipboardMessageFileContractBlock>([](auto* m) {
             m->streamId = 1;
             m->contractId = 7;
             m->fileIndex = 2;
             m->offset = 4096;
             m->data = NData::dataWithBytes("\xab", 1);
         }),
         "00 0c 10 02 20 0e 30 04 40 00 50 80 40 66 02 ab"},
        {"FileContractBlockRequest: length before offset",
         with<QDPClipboardMessageFileContractBlockRequest>([](auto* m) {
             m->streamId = 1;
             m->contractId = 7;
             m->fileIndex = 2;
             m->length = kQDPClipboardMaxBlockRequest;
             m->offset = 4194304;
         }),
         "00 0e 10 02 20 0e 30 04 40 80 80 80 01 50 80 80 80 04"},
        {"FileContractClose", with<QDPClipboardMessageFileContractClose>([](auto* m) { m->contractId = 7; }),
         "00 10 10 0e"},
        {"FileContractProposalNew", [] { return nnew<QDPClipboardMessageFileContractProposalNew>(); },
         "00 12"},
        {"FileContractProposalAccept", [] { return nnew<QDPClipboardMessageFileContractProposalAccept>(); },
         "00 14"},
        {"FileContractProposalCancel", [] { return nnew<QDPClipboardMessageFileContractProposalCancel>(); },
         "00 16"},
    };
    checkGolden<QDPClipboardMessage>(rows, qdpDecodeClipboardMessage);
}

TEST(QDPClipboardMessages, ContentsCapabilitiesAndContracts) {
    // Text with data and an image promised: the text keeps its bytes, the image is a promise.
    NRef<QDPClipboardMessageData> data = decodeAs<QDPClipboardMessageData>(
        qdpDecodeClipboardMessage,
        "00 08 10 04 2c 5a 08 2c " PUBLIC_UTF8 " 16 0a 68 65 6c 6c 6f 08 14 " PUBLIC_PNG " 16 00");
    ASSERT_TRUE(data && data->clipboard);
    NRef<NData> text = data->clipboard->dataForType(str(kQDClipboardTypeUTF8Text).get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->length(), 5u);
    EXPECT_TRUE(data->clipboard->hasPNG());
    EXPECT_FALSE(data->clipboard->dataForType(str(kQDClipboardTypePNG).get()));
    // A type without its data field fails.
    decodeAs<QDPClipboardMessageData>(qdpDecodeClipboardMessage, "00 08 10 04 2c 18 08 14 " PUBLIC_PNG,
                                      NResultNotFound);
    // Three keys and two values.
    decodeAs<QDPClipboardMessageServerCaps>(qdpDecodeClipboardMessage,
                                            "00 02 18 02 61 18 02 62 18 02 63 20 02 20 02", NResultFail);
    NRef<QDPClipboardMessageServerCaps> caps = decodeAs<QDPClipboardMessageServerCaps>(
        qdpDecodeClipboardMessage, "00 02 18 02 61 18 02 62 20 02 20 80 01");
    ASSERT_TRUE(caps && caps->capabilities);
    EXPECT_EQ(caps->capabilities->longLongForKey(str("b").get()), 64);
    // Promises without field 3 carry no contract.
    NRef<QDPClipboardMessagePromises> promises =
        decodeAs<QDPClipboardMessagePromises>(qdpDecodeClipboardMessage, "00 04 10 0a 2c 00");
    ASSERT_TRUE(promises);
    EXPECT_EQ(promises->contractId, kQDPClipboardNoContract);
    // A failed block without data.
    NRef<QDPClipboardMessageFileContractBlock> block = decodeAs<QDPClipboardMessageFileContractBlock>(
        qdpDecodeClipboardMessage, "00 0c 10 02 20 0e 30 04 40 06 50 00");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->status, kQDPClipboardBlockReadFailed);
    EXPECT_FALSE(block->data);
    decodeAs<QDPClipboardMessageFileContractBlock>(qdpDecodeClipboardMessage, "00 0c 10 02 20 0e 30 04 50 00",
                                                   NResultNotFound);
}

}  // namespace

#undef D_0
#undef D_0_25
#undef D_0_5
#undef D_1
#undef D_1_5
#undef D_2
#undef D_60
#undef F_0_5
#undef F_M2
#undef F_10
#undef F_20
#undef F_1920
#undef F_1080
#undef RECT_64_48
#undef RECT_32_24
#undef SIZE_64_48
#undef MODE_1F
#undef DISPLAY_1
#undef PUBLIC_PNG
#undef PUBLIC_UTF8
