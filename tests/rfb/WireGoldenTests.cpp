// Every client message writer against bytes written by hand from RFC 6143 and the message layouts
// the Apple and clipboard extensions use; each row also says into how many writes the message goes
// (a header and its payload are separate writes, which matters once each write is an encrypted
// record).
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>

#include "RFBTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBWire.h"
#include "support/LogCapture.h"

namespace {

struct GoldenCase {
    const char* name;
    std::function<NResult(RFBNetworkDest*)> write;
    Bytes expected;
    size_t pieces;
};

NRef<NArray> numbers(std::initializer_list<int32_t> values) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int32_t v : values) array->addObject(NNumber::numberWithInt(v).get());
    return array;
}

const Bytes kPasteboard = bytesOf("0000001a 'Apple CFPasteboard general'");

std::vector<GoldenCase> handshakeAndStandardCases() {
    RFBPixelFormat trueColour;
    trueColour.bitsPerPixel = 32;
    trueColour.depth = 24;
    trueColour.trueColour = 1;
    trueColour.redMax = trueColour.greenMax = trueColour.blueMax = 255;
    trueColour.redShift = 16;
    trueColour.greenShift = 8;
    return {
        {"ProtocolVersion 3.8", [](RFBNetworkDest* d) { return d->sendProtocolVersionMessage(3, 8); },
         bytesOf("'RFB 003.008' 0a"), 1},
        {"ProtocolVersion 3.889", [](RFBNetworkDest* d) { return d->sendProtocolVersionMessage(3, 889); },
         bytesOf("52464220 3030332e 3838390a"), 1},
        {"Security", [](RFBNetworkDest* d) { return d->sendSecurityMessage(30); }, bytesOf("1e"), 1},
        {"ClientInit shared", [](RFBNetworkDest* d) { return d->sendClientInitMessage(1); }, bytesOf("01"),
         1},
        {"ClientInit Apple", [](RFBNetworkDest* d) { return d->sendClientInitMessage(0xC1); }, bytesOf("c1"),
         1},
        {"Apple session select", [](RFBNetworkDest* d) { return d->sendAppleSessionSelect(1); },
         bytesOf("0048 0001 00000000 01 00 'Quendal'") + zeros(57), 1},
        {"SetPixelFormat", [trueColour](RFBNetworkDest* d) { return d->sendSetPixelFormat(trueColour); },
         bytesOf("00 000000  20 18 00 01 00ff 00ff 00ff 10 08 00 000000"), 1},
        {"SetEncodings",
         [](RFBNetworkDest* d) {
             return d->sendSetEncodingsMessage(numbers({16, 5, -239}).get());
         },
         bytesOf("02 00 0003 00000010 00000005 ffffff11"), 1},
        {"FramebufferUpdateRequest",
         [](RFBNetworkDest* d) { return d->sendFramebufferUpdateRequest(true, 10, 20, 640, 480); },
         bytesOf("03 01 000a 0014 0280 01e0"), 1},
        {"FramebufferUpdateRequest full",
         [](RFBNetworkDest* d) { return d->sendFramebufferUpdateRequest(false, 0, 0, 0xFFFF, 1); },
         bytesOf("03 00 0000 0000 ffff 0001"), 1},
        {"KeyEvent", [](RFBNetworkDest* d) { return d->sendKeyEvent(true, 0xFF0D); },
         bytesOf("04 01 0000 0000ff0d"), 1},
        {"KeyEvent up", [](RFBNetworkDest* d) { return d->sendKeyEvent(false, 0x1000041); },
         bytesOf("04 00 0000 01000041"), 1},
        {"PointerEvent", [](RFBNetworkDest* d) { return d->sendPointerEvent(0x81, 100, 200); },
         bytesOf("05 81 0064 00c8"), 1},
        {"ClientCutText", [](RFBNetworkDest* d) { return d->sendClientCutText("hello", 5); },
         bytesOf("06 000000 00000005 'hello'"), 2},
        {"ClientCutText empty", [](RFBNetworkDest* d) { return d->sendClientCutText("", 0); },
         bytesOf("06 000000 00000000"), 2},
        {"extended ClientCutText",
         [](RFBNetworkDest* d) { return d->sendUltraExtendedClipboardMessage(0x1000000F, "ab", 2); },
         bytesOf("06 000000 fffffffa 1000000f 'ab'"), 3},
        {"extended ClientCutText without payload",
         [](RFBNetworkDest* d) { return d->sendUltraExtendedClipboardMessage(0x01000000, nullptr, 0); },
         bytesOf("06 000000 fffffffc 01000000"), 2},
        {"SetScaleFactor", [](RFBNetworkDest* d) { return d->sendUltraSetScaleFactor(2); },
         bytesOf("08 02 0000"), 1},
    };
}

std::vector<GoldenCase> appleCases() {
    return {
        {"SetServerScaling", [](RFBNetworkDest* d) { return d->sendAppleSetServerScaling(0.5); },
         bytesOf("08 00 3fe0000000000000"), 1},
        {"AutoFramebufferUpdate on",
         [](RFBNetworkDest* d) { return d->sendAppleAutoFramebufferUpdate(true, 0, 0, 1024, 768); },
         bytesOf("09 00 0001 00000000 0000 0000 0400 0300"), 1},
        {"AutoFramebufferUpdate off",
         [](RFBNetworkDest* d) { return d->sendAppleAutoFramebufferUpdate(false, 1, 2, 3, 4); },
         bytesOf("09 00 0001 ffffffff 0001 0002 0003 0004"), 1},
        {"SetMode", [](RFBNetworkDest* d) { return d->sendAppleSetModeMessage(2); }, bytesOf("0a 00 0002"),
         1},
        {"ClipboardRequest",
         [](RFBNetworkDest* d) { return d->sendAppleClipboardRequestMessage(true, 0xDEADBEEF); },
         bytesOf("0b 01 0000 deadbeef"), 1},
        {"ChangeSessionVisibility with text",
         [](RFBNetworkDest* d) { return d->sendAppleChangeSessionVisibility(0, NSTR("hi")); },
         bytesOf("0c 00 0000 0002 'hi'"), 2},
        {"ChangeSessionVisibility without text",
         [](RFBNetworkDest* d) { return d->sendAppleChangeSessionVisibility(1, nullptr); },
         bytesOf("0c 00 0001 0000"), 1},
        {"SetDisplay", [](RFBNetworkDest* d) { return d->sendAppleSetDisplay(true, 0x12345678); },
         bytesOf("0d 01 0000 12345678"), 1},
        {"DragEvent", [](RFBNetworkDest* d) { return d->sendAppleDragEvent(0xABCDEF01); },
         bytesOf("0e 000000 abcdef01"), 1},
        {"RedirectFramebufferUpdates without receivers",
         [](RFBNetworkDest* d) { return d->sendAppleRedirectFramebufferUpdates(7, 0x11223344, nullptr); },
         bytesOf("11 00 0002 0000 0002 0001 0007 00000000"), 1},
        {"RedirectFramebufferUpdates with a receiver",
         [](RFBNetworkDest* d) {
             NRef<NData> mac = NData::dataWithBytes("\x00\x11\x22\x33\x44\x55", 6);
             NRef<NDictionary> receiver = NDictionary::dictionaryWithObjectsAndKeys(
                 NNumber::numberWithLongLong(0x0A000001), NSTR("addr"), mac, NSTR("mac"));
             return d->sendAppleRedirectFramebufferUpdates(7, 0x11223344,
                                                           NArray::arrayWithObject(receiver.get()).get());
         },
         bytesOf("11 00 0002 0001 0002 0001 0007 00000000 11223344 0a000001 001122334455"), 1},
        {"SetEncryption start", [](RFBNetworkDest* d) { return d->sendAppleSetEncryption(1, 1); },
         bytesOf("12 00 0001 0001 0001 00000001"), 1},
        {"SetEncryption after EncryptionInfo",
         [](RFBNetworkDest* d) { return d->sendAppleSetEncryption(2, 1); }, bytesOf("12 00 0002 0001 0000"),
         1},
        {"ChangeSessionVisibility2",
         [](RFBNetworkDest* d) { return d->sendAppleChangeSessionVisibility2(3); },
         bytesOf("14 00 0004 0000 0003"), 1},
        {"AutoPasteboard", [](RFBNetworkDest* d) { return d->sendAppleAutoPasteboardMessage(2); },
         bytesOf("15 00 0002 00000000"), 1},
        {"AssistCursor",
         [](RFBNetworkDest* d) { return d->sendAppleAssistCursor(5, 0x0102, 0x0304, 0x05060708); },
         bytesOf("16 00 0010 0001 05 00 0102 0304 05060708"), 1},
        {"ViewerInfo",
         [](RFBNetworkDest* d) {
             return d->sendAppleViewerInfoMessage(1, 2, 1, 3, 0, 10, 9, 2, numbers({0, 1, 2, 3, 20}).get());
         },
         bytesOf("21 00 003e 0001 00000002 00000001 00000003 00000000 0000000a 00000009 00000002 f0 00 08") +
             zeros(29),
         1},
        {"ViewerInfo ignores types without a bit",
         [](RFBNetworkDest* d) {
             return d->sendAppleViewerInfoMessage(0, 0, 0, 0, 0, 0, 0, 0,
                                                  numbers({255, 256, -1, 100000}).get());
         },
         bytesOf("21 00 003e 0000") + zeros(28) + zeros(31) + bytesOf("01"), 1},
        {"FileCopy", [](RFBNetworkDest* d) { return d->sendAppleFileCopy(1, 2, 3, "xyz", 3); },
         bytesOf("22 00 0000000b 0001 0002 00000003 'xyz'"), 2},
        {"FileCopy without payload",
         [](RFBNetworkDest* d) { return d->sendAppleFileCopy(1, 9, 0x10, nullptr, 0); },
         bytesOf("22 00 00000008 0001 0009 00000010"), 1},
        {"DropEvent without data", [](RFBNetworkDest* d) { return d->sendAppleDropEvent(0x42, nullptr); },
         bytesOf("20 000000 00000042 00000000 00000000"), 1},
    };
}

std::vector<GoldenCase> gestureCases() {
    return {
        {"Gesture Start", [](RFBNetworkDest* d) { return d->sendAppleGestureStart(1, 10, 20); },
         bytesOf("17 00 000c 0001 0001 00000001 000a 0014"), 1},
        {"Gesture End", [](RFBNetworkDest* d) { return d->sendAppleGestureEnd(2, 10, 20); },
         bytesOf("17 00 000c 0001 0002 00000002 000a 0014"), 1},
        {"Gesture Magnify", [](RFBNetworkDest* d) { return d->sendAppleGestureMagnify(1.5, 3, 4); },
         bytesOf("17 00 0010 0001 0003 3ff8000000000000 0003 0004"), 1},
        {"Gesture SmartMagnify", [](RFBNetworkDest* d) { return d->sendAppleGestureSmartMagnify(5, 6); },
         bytesOf("17 00 0008 0001 0004 0005 0006"), 1},
        {"Gesture Rotation", [](RFBNetworkDest* d) { return d->sendAppleGestureRotation(-90.0, 7, 8); },
         bytesOf("17 00 0010 0001 0005 c056800000000000 0007 0008"), 1},
        {"Gesture Page Swipe",
         [](RFBNetworkDest* d) {
             return d->sendAppleGesturePageSwipe(1, 2, {1.0f, -1.0f, 0.5f, 2.0f, 0.0f, 0.25f}, 3, 4, 9, 10);
         },
         bytesOf(
             "17 00 0030 0001 0006 00000001 00000002 3f800000 bf800000 3f000000 40000000 00000000 3e800000 "
             "00000003 00000004 0009 000a"),
         1},
        {"Gesture Lookup", [](RFBNetworkDest* d) { return d->sendAppleGestureLookup(11, 12); },
         bytesOf("17 00 0008 0001 0007 000b 000c"), 1},
        {"Gesture Scroll",
         [](RFBNetworkDest* d) {
             return d->sendAppleGestureScroll(1.0f, -2.0f, {1, 2, 3, 4}, 5, 6);
         },
         bytesOf("17 00 0020 0001 0008 3f800000 c0000000 00000001 00000002 00000003 00000004 0005 0006"), 1},
        {"Gesture Event",
         [](RFBNetworkDest* d) {
             return d->sendAppleGestureEvent(1, 2, 3, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 4, 5);
         },
         bytesOf("17 00 0036 0001 000b 0001 0002 0003 0000000a 0000000b 0000000c 0000000d 0000000e 0000000f "
                 "00000010 00000011 00000012 00000013 0004 0005"),
         1},
    };
}

std::vector<GoldenCase> richClipboardCases() {
    return {
        {"RichClipboardAvailable",
         [](RFBNetworkDest* d) {
             NRef<NArray> types =
                 NArray::arrayWithObjects(NSTR("public.utf8-plain-text"), NSTR("public.rtf"));
             return d->sendRichClipboardAvailable(7, NSTR("Apple CFPasteboard general"), types.get());
         },
         bytesOf("83 000000 00000007") + kPasteboard +
             bytesOf("00000021 'public.utf8-plain-text' 09 'public.rtf'"),
         5},
        {"RichClipboardRequest without a type",
         [](RFBNetworkDest* d) {
             return d->sendRichClipboardRequest(0xFFFFFFFF, NSTR("Apple CFPasteboard general"), nullptr);
         },
         bytesOf("84 000000 ffffffff") + kPasteboard + bytesOf("00000000"), 4},
        {"RichClipboardData",
         [](RFBNetworkDest* d) {
             NRef<NData> data = NData::dataWithBytes("{x}", 3);
             return d->sendRichClipboardData(5, NSTR(""), NSTR("public.rtf"), data.get());
         },
         bytesOf("85 000000 00000005 00000000 0000000a 'public.rtf' 00000003 '{x}'"), 6},
    };
}

void expectGolden(const std::vector<GoldenCase>& cases) {
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
        NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
        EXPECT_EQ(c.write(dest.get()).code(), NResultOK.code());
        EXPECT_EQ(hexOf(stream->all()), hexOf(c.expected));
        EXPECT_EQ(stream->pieces().size(), c.pieces);
    }
}

}  // namespace

TEST(RFBWireGolden, HandshakeAndStandardMessages) {
    expectGolden(handshakeAndStandardCases());
}

TEST(RFBWireGolden, AppleMessages) {
    expectGolden(appleCases());
}

TEST(RFBWireGolden, Gestures) {
    expectGolden(gestureCases());
}

TEST(RFBWireGolden, RichClipboard) {
    expectGolden(richClipboardCases());
}

TEST(RFBWireGolden, VisibilityTextIsCutTo512Bytes) {
    std::string long600(600, 'v');
    long600[511] = 'L';
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    ASSERT_EQ(dest->sendAppleChangeSessionVisibility(1, NString::stringWithUTF8String(long600.c_str()).get())
                  .code(),
              0);
    std::vector<Bytes> pieces = stream->pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(hexOf(pieces[0]), "0c0000010200");
    EXPECT_EQ(pieces[1], Bytes(long600.begin(), long600.begin() + 512));
}

TEST(RFBWireGolden, RefusedArgumentsSendNothing) {
    struct Refusal {
        const char* name;
        std::function<NResult(RFBNetworkDest*)> write;
        NResult expected;
    };
    NRef<NArray> notNumbers = NArray::arrayWithObject(NSTR("16"));
    NRef<NDictionary> noMac =
        NDictionary::dictionaryWithObjectsAndKeys(NNumber::numberWithInt(1), NSTR("addr"));
    const Refusal refusals[] = {
        {"empty encodings",
         [](RFBNetworkDest* d) { return d->sendSetEncodingsMessage(NArray::array().get()); }, NResultFail},
        {"no encodings", [](RFBNetworkDest* d) { return d->sendSetEncodingsMessage(nullptr); }, NResultFail},
        {"encodings that are not numbers",
         [&](RFBNetworkDest* d) { return d->sendSetEncodingsMessage(notNumbers.get()); },
         NResultInvalidArguments},
        {"receiver without mac",
         [&](RFBNetworkDest* d) {
             return d->sendAppleRedirectFramebufferUpdates(1, 2, NArray::arrayWithObject(noMac.get()).get());
         },
         NResultInvalidArguments},
        {"encrypted key event without cryptor",
         [](RFBNetworkDest* d) { return d->sendAppleEncryptedKeyEvent(nullptr, true, 1, 0, 0, 0); },
         NResultInvalidArguments},
        {"version beyond three digits",
         [](RFBNetworkDest* d) { return d->sendProtocolVersionMessage(3, 1000); }, NResultInvalidArguments},
        {"cut text without bytes", [](RFBNetworkDest* d) { return d->sendClientCutText(nullptr, 4); },
         NResultInvalidArguments},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
        NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
        EXPECT_EQ(r.write(dest.get()).code(), r.expected.code());
        EXPECT_TRUE(stream->pieces().empty());
    }
}

TEST(RFBWireGolden, APieceThatFailsEndsTheMessage) {
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    stream->failAfter(1, NResultCancelled);
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    EXPECT_EQ(dest->sendUltraExtendedClipboardMessage(1, "abc", 3).code(), NResultCancelled.code());
    EXPECT_EQ(stream->pieces().size(), 1u);
    stream->failAfter(0, NResultTimeout);
    EXPECT_EQ(dest->sendClientCutText("x", 1).code(), NResultTimeout.code());
    EXPECT_EQ(stream->pieces().size(), 1u);
}

TEST(RFBWireGolden, WritersLogAsTheSystemDoes) {
    LogCapture log;
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    (void)dest->sendAppleClipboardRequestMessage(false, 0xAB);  // the log is what this test looks at
    (void)dest->sendAppleSetDisplay(false, 0x1F);
    (void)dest->sendUltraExtendedClipboardMessage(0x1F, nullptr, 0);
    (void)dest->sendAppleChangeSessionVisibility(0, nullptr);
    (void)dest->sendAppleGestureMagnify(1.5, 1, 2);
    EXPECT_TRUE(
        log.mentions("sending Apple ClipboardRequest message, onlyPromises 0, requestId 0x000000AB."));
    // (The foundation's formatter pads "%8.8X" to eight places without the zeros.)
    EXPECT_TRUE(log.mentions("sending Apple SetDisplay message, combineAllDisplaysFlag = 0, displayId = "));
    EXPECT_TRUE(log.mentions("1F."));
    EXPECT_TRUE(log.mentions("sending Ultra extended clipboard ClientCutText message, caps "));
    EXPECT_TRUE(log.mentions("1f, length -1."));
    EXPECT_TRUE(log.mentions("sending Apple ChangeSessionVisibility message, action hide."));
    EXPECT_TRUE(log.mentions("sending Apple Gesture Magnify message: zoom 1.5"));
}

// The scrap is deflated by zlib; what goes out must inflate back to it (checked with zlib itself).
TEST(RFBWireGolden, ClipboardSendAndDropEventCarryDeflatedScrap) {
    std::string scrap(40000, 'a');
    for (size_t i = 0; i < scrap.size(); i += 7) scrap[i] = char('a' + i % 23);
    NRef<NData> data = NData::dataWithBytes(scrap.data(), scrap.size());
    struct Row {
        const char* name;
        std::function<NResult(RFBNetworkDest*)> write;
        Bytes headerStart;
    };
    const Row rows[] = {
        {"ClipboardSend", [&](RFBNetworkDest* d) { return d->sendAppleClipboardSend(true, data.get()); },
         bytesOf("1f 00 01 00 00000000 00009c40")},
        {"DropEvent", [&](RFBNetworkDest* d) { return d->sendAppleDropEvent(0x77, data.get()); },
         bytesOf("20 000000 00000077 00009c40")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
        NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
        ASSERT_EQ(row.write(dest.get()).code(), 0);
        std::vector<Bytes> pieces = stream->pieces();
        ASSERT_EQ(pieces.size(), 2u);
        ASSERT_EQ(pieces[0].size(), 16u);
        EXPECT_EQ(hexOf(Bytes(pieces[0].begin(), pieces[0].begin() + 12)), hexOf(row.headerStart));
        uint32_t compressed = rfbReadU32(pieces[0].data() + 12);
        ASSERT_EQ(compressed, pieces[1].size());
        std::string inflated(scrap.size() + 16, '\0');
        z_stream z{};
        ASSERT_EQ(inflateInit(&z), Z_OK);
        z.next_in = pieces[1].data();
        z.avail_in = uInt(pieces[1].size());
        z.next_out = reinterpret_cast<Bytef*>(inflated.data());
        z.avail_out = uInt(inflated.size());
        EXPECT_EQ(inflate(&z, Z_SYNC_FLUSH), Z_OK);
        inflated.resize(z.total_out);
        (void)inflateEnd(&z);  // the stream has no final block by design
        EXPECT_EQ(inflated, scrap);
    }
}

TEST(RFBWireGolden, EmptyClipboardSendStillSendsAValidStream) {
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    ASSERT_EQ(dest->sendAppleClipboardSend(false, nullptr).code(), 0);
    Bytes header = stream->pieces().at(0);
    EXPECT_EQ(hexOf(Bytes(header.begin(), header.begin() + 12)),
              "1f00000000000000"
              "00000000");
}

TEST(RFBWireGolden, PixelFormatReadsBackFromItsWireBytes) {
    RFBPixelFormat format =
        RFBPixelFormat::decode(bytesOf("10 10 01 01 001f 003f 001f 0b 05 00 000000").data());
    EXPECT_EQ(format.bitsPerPixel, 16);
    EXPECT_EQ(format.bigEndian, 1);
    EXPECT_EQ(format.greenMax, 63);
    EXPECT_EQ(format.redShift, 11);
    EXPECT_EQ(format.greenShift, 5);
    uint8_t again[RFBPixelFormat::kWireLength];
    format.encode(again);
    EXPECT_EQ(hexOf(Bytes(again, again + sizeof again)), "10100101001f003f001f0b0500000000");
}

TEST(RFBWireGolden, MessageNames) {
    struct Row {
        int32_t type;
        const char* client;
        const char* server;
    };
    const Row rows[] = {
        {0, "RFB_SetPixelFormat", "RFB_FramebufferUpdate"},
        {3, "RFB_FramebufferUpdateRequest", "RFB_ServerCutText"},
        {7, "Apple_NOP", "Unknown"},
        {16, "Apple_EncryptedEvent", "Unknown"},
        {20, "Apple_ChangeSessionVisibility2", "Apple_ServerMiscStatus"},
        {31, "Apple_ClipboardSend", "Apple_ServerClipboardResponse"},
        {34, "Apple_FileCopy", "Apple_ServerFileCopy"},
        {15, "Unknown", "Unknown"},
        {0x100 + 4, "RFB_KeyEvent", "Unknown"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(rfbClientMessageName(row.type), row.client) << row.type;
        EXPECT_STREQ(rfbServerMessageName(row.type), row.server) << row.type;
    }
}
