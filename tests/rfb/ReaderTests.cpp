// The server-message reader and the simple decoders over server bytes written out in advance: the
// pixels each encoding draws, the first-frame rule and its callbacks, LastRect and the size
// messages, rectangles outside the frame buffer, cut text (plain, extended, too long), and the client
// messages that shape the server's output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFBClientFixtures.h"
#include "RFBReaderRig.h"
#include "RFBTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderFactory.h"
#include "rfb/decoders/RFBDecoderRaw.h"

using rfbfixtures::ClientRig;

namespace {
Bytes readerTextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
}  // namespace

namespace {

using rfbfixtures::ReaderRig;

Bytes u16(uint16_t v) {
    return Bytes{uint8_t(v >> 8), uint8_t(v)};
}

Bytes update(uint16_t count) {
    return Bytes{0, 0} + u16(count);
}

Bytes readerRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t encoding) {
    return u16(x) + u16(y) + u16(w) + u16(h) + bigEndian32(uint32_t(encoding));
}

// A little-endian 32-bit pixel (the client's formats are little-endian).
Bytes px(uint32_t v) {
    return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

}  // namespace

// ---- decoders ----

TEST(RFBReader, RawCopiesPixelsUnchanged) {
    ReaderRig rig(update(1) + readerRect(1, 1, 2, 2, 0) + px(0x112233) + px(0x445566) + px(0x778899) +
                      px(0xaabbcc) + Bytes{0x5a},
                  4, 4);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(1, 1), 0x112233u);
    EXPECT_EQ(rig.pixel32(2, 1), 0x445566u);
    EXPECT_EQ(rig.pixel32(1, 2), 0x778899u);
    EXPECT_EQ(rig.pixel32(2, 2), 0xaabbccu);
    EXPECT_EQ(rig.pixel32(0, 0), 0u);
    rig.expectNextByte(0x5a);
}

TEST(RFBReader, DecodersRefuseUnknownPixelSizesWithoutReading) {
    ReaderRig rig(Bytes{0x5a}, 4, 4);
    RFBPixelFormat format;
    format.bitsPerPixel = 24;
    for (int32_t encoding : {0, 2, 4}) {
        NRef<RFBDecoder> decoder = rfbDecoderForEncoding(encoding);
        ASSERT_EQ(decoder->setupWithSource(rig.client->source().get(), rig.layer.get()), NResultOK);
        EXPECT_EQ(decoder->decodeRect(NIntRect{{0, 0}, {2, 2}}, format), NResultFBUnsupportedColorDepth);
    }
    EXPECT_FALSE(rfbDecoderForEncoding(3));
    rig.expectNextByte(0x5a);
}

TEST(RFBReader, RREFillsTheBackgroundAndClipsSubrectangles) {
    // Count 0: only the background; then a subrectangle reaching past the frame buffer's right edge.
    Bytes first = readerRect(0, 0, 4, 4, 2) + bigEndian32(0) + px(0x0000ff);
    Bytes second = readerRect(0, 0, 100, 10, 2) + bigEndian32(1) + px(0x111111) + px(0x00ff00) + u16(90) +
                   u16(0) + u16(20) + u16(5);
    ReaderRig rig(update(2) + first + second + Bytes{0x5a}, 100, 10);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(89, 0), 0x111111u);
    EXPECT_EQ(rig.pixel32(90, 0), 0x00ff00u);
    EXPECT_EQ(rig.pixel32(99, 4), 0x00ff00u);
    EXPECT_EQ(rig.pixel32(99, 5), 0x111111u);
    rig.expectNextByte(0x5a);
}

TEST(RFBReader, CoRREAt16BitsFillsItsSubrectangle) {
    Bytes body = readerRect(10, 10, 20, 20, 4) + bigEndian32(1) + Bytes{0, 0} + bytesOf("1f00 02 03 04 05");
    ReaderRig rig(update(1) + body, 40, 40, 16);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel16(12, 13), 0x001f);
    EXPECT_EQ(rig.pixel16(15, 17), 0x001f);
    EXPECT_EQ(rig.pixel16(16, 17), 0);
    EXPECT_EQ(rig.pixel16(12, 18), 0);
}

TEST(RFBReader, HextileTilesCarryTheirColoursAcrossRectangles) {
    // A 20 x 20 rectangle: four tiles (16x16, 4x16, 16x4, 4x4). Tile 1 sets the background and a
    // foreground subrectangle; tile 2 is raw; tile 3 has coloured subrectangles; tile 4 reuses the
    // background. Then a second rectangle's tile with subencoding 0 still uses that background.
    Bytes tiles = Bytes{0x02 | 0x04 | 0x08} + px(0x0000aa) + px(0x00bb00) + Bytes{1, 0x21, 0x10};
    Bytes raw = Bytes{0x01};
    for (int i = 0; i < 4 * 16; ++i) raw = raw + px(uint32_t(0x010101 * (i % 200)));
    Bytes coloured =
        Bytes{0x08 | 0x10, 2} + px(0x123456) + Bytes{0x00, 0x00} + px(0x654321) + Bytes{0x11, 0x00};
    Bytes plain = Bytes{0x00};
    ReaderRig rig(update(2) + readerRect(0, 0, 20, 20, 5) + tiles + raw + coloured + plain +
                      readerRect(24, 24, 2, 2, 5) + Bytes{0x00} + Bytes{0x5a},
                  32, 32);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(0, 0), 0x0000aau);
    EXPECT_EQ(rig.pixel32(2, 1), 0x00bb00u);
    EXPECT_EQ(rig.pixel32(3, 1), 0x00bb00u);
    EXPECT_EQ(rig.pixel32(4, 1), 0x0000aau);
    EXPECT_EQ(rig.pixel32(2, 2), 0x0000aau);
    EXPECT_EQ(rig.pixel32(17, 0), 0x010101u);  // the raw tile's second pixel
    EXPECT_EQ(rig.pixel32(0, 16), 0x123456u);
    EXPECT_EQ(rig.pixel32(1, 17), 0x654321u);
    EXPECT_EQ(rig.pixel32(5, 18), 0x0000aau);
    EXPECT_EQ(rig.pixel32(18, 18), 0x0000aau);
    EXPECT_EQ(rig.pixel32(25, 25), 0x0000aau);
    rig.expectNextByte(0x5a);
}

TEST(RFBReader, CopyRectMovesAnArea) {
    ReaderRig rig(update(2) + readerRect(0, 0, 2, 1, 0) + px(0xabcdef) + px(0x123456) +
                      readerRect(5, 3, 2, 1, 1) + u16(0) + u16(0),
                  8, 8);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(5, 3), 0xabcdefu);
    EXPECT_EQ(rig.pixel32(6, 3), 0x123456u);
}

// A rectangle the frame buffer does not hold ends the update at its header: nothing of its payload is
// read (CopyRect has read its source position).
TEST(RFBReader, RectanglesOutsideTheFrameBufferFailAtTheirHeader) {
    struct Case {
        const char* name;
        Bytes header;
        Bytes payload;
    };
    const std::vector<Case> cases{
        {"raw", readerRect(8, 8, 4, 1, 0), px(1) + px(2) + px(3) + px(4)},
        {"raw wholly outside", readerRect(60000, 60000, 1000, 1000, 0), px(9)},
        {"rre", readerRect(0, 9, 1, 2, 2),
         bigEndian32(1) + px(1) + px(2) + u16(0) + u16(0) + u16(1) + u16(1)},
        {"hextile", readerRect(9, 0, 2, 1, 5), Bytes{0x02} + px(7)},
        {"zrle", readerRect(0, 0, 65535, 65535, 16), bigEndian32(0xffffffff)},
        {"copyrect", readerRect(0, 0, 4, 4, 1) + u16(8) + u16(8), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig rig(update(1) + c.header + c.payload + Bytes{0x5a}, 10, 10);
        EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
        rig.expectNextByte(c.payload.empty() ? 0x5a : c.payload[0]);
        EXPECT_TRUE(rig.delegate->progress.empty());
        EXPECT_EQ(rig.pixel32(9, 9), 0u);
    }
}

TEST(RFBReader, LargeRectanglesNeedOnlySmallBuffers) {
    // 2000 x 2000 x 4 bytes of Raw, and a million RRE records: read in bands and batches (here until
    // the stream ends), never with a buffer of their whole size.
    ReaderRig raw(update(1) + readerRect(0, 0, 2000, 2000, 0) + Bytes(300000, 1), 2000, 2000);
    EXPECT_EQ(raw.read(), NResultEOF);
    EXPECT_LE(raw.client->source()->networkBufferSize(), 2 * RFBDecoderRaw::kBandBytes);
    ReaderRig rre(update(1) + readerRect(0, 0, 2000, 2000, 2) + bigEndian32(1000000) + px(0) + Bytes(5000, 2),
                  2000, 2000);
    EXPECT_EQ(rre.read(), NResultEOF);
    EXPECT_EQ(rre.client->source()->networkBufferSize(), RFBNetworkSource::kInitialBufferSize);
}

// More RRE or CoRRE subrectangles than the rectangle has pixels: refused before a record is read.
TEST(RFBReader, SubrectangleCountsBeyondThePixelsAreRefused) {
    for (int32_t encoding : {2, 4}) {
        SCOPED_TRACE(encoding);
        ReaderRig rig(
            update(1) + readerRect(0, 0, 4, 4, encoding) + bigEndian32(17) + px(0x123456) + Bytes{0x5a}, 8,
            8);
        EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
        rig.expectNextByte(0x5a);
        EXPECT_EQ(rig.pixel32(0, 0), 0u);
    }
}

// ---- the update as a whole ----

TEST(RFBReader, TheFirstFrameIsCompleteWithinATwoPixelBorder) {
    for (int gap : {2, 3}) {
        SCOPED_TRACE(gap);
        int64_t w = 20, h = 12;
        Bytes body = readerRect(0, 0, uint16_t(w - gap), uint16_t(h - gap), 2) + bigEndian32(0) + px(5);
        ReaderRig rig(update(1) + body + update(1) + body, w, h);
        ASSERT_EQ(rig.read(), NResultOK);
        auto& progress = rig.delegate->progress;
        bool complete = gap == 2;
        ASSERT_EQ(progress.size(), complete ? 2u : 1u);
        EXPECT_FALSE(progress[0].complete);
        if (complete) {
            EXPECT_TRUE(progress[1].complete);
            EXPECT_EQ(progress[1].dirty.size.width, w - gap);
            EXPECT_TRUE(rig.frameBuffer()->isUpdatePending());
            EXPECT_EQ(rig.frameBuffer()->dirtyRect().size.width, w);  // the whole frame buffer
            // Later updates report complete at once.
            ASSERT_EQ(rig.read(), NResultOK);
            EXPECT_EQ(progress.size(), 3u);
            EXPECT_TRUE(progress[2].complete);
        }
    }
}

TEST(RFBReader, LastRectAndEmptyUpdatesEndQuietly) {
    ReaderRig empty(update(0) + Bytes{0x5a}, 4, 4);
    EXPECT_EQ(empty.read(), NResultOK);
    EXPECT_TRUE(empty.delegate->progress.empty());
    empty.expectNextByte(0x5a);

    ReaderRig last(update(5) + readerRect(0, 0, 4, 4, 2) + bigEndian32(0) + px(1) +
                       readerRect(0, 0, 0, 0, -224) + Bytes{0x5a},
                   4, 4);
    EXPECT_EQ(last.read(), NResultOK);
    EXPECT_TRUE(last.delegate->progress.back().complete);
    last.expectNextByte(0x5a);
}

TEST(RFBReader, SizeMessagesNotifyOnlyRealChanges) {
    Bytes extended = readerRect(0, 0, 300, 200, -308) + Bytes{1, 0, 0, 0} + zeros(16);
    Bytes refused = readerRect(1, 3, 500, 500, -308) + Bytes{1, 0, 0, 0} + zeros(16);
    Bytes ultra = Bytes{4, 0} + u16(640) + u16(480);
    ReaderRig rig(update(3) + readerRect(0, 0, 10, 10, -223) + readerRect(0, 0, 12, 10, -223) + extended +
                      update(1) + refused + ultra + Bytes{0x5a},
                  10, 10);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.delegate->resizes.size(), 3u);
    EXPECT_EQ(rig.delegate->resizes[0].width, 12);
    EXPECT_EQ(rig.delegate->resizes[1].height, 200);
    EXPECT_EQ(rig.delegate->resizes[2].width, 640);
    rig.expectNextByte(0x5a);
}

// Sizes beyond the frame-buffer limit (16384 a side, 7680 x 4320 pixels) and cut text that could only
// be drained fail at once, before the owner hears of them and before their bytes are read.
TEST(RFBReader, OversizedSizesAndLengthsFailAtOnce) {
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t result;
        size_t resizes;
    };
    const Bytes screen = Bytes{1, 0, 0, 0} + zeros(16);
    const std::vector<Case> cases{
        {"DesktopSize of a side too many", update(1) + readerRect(0, 0, 23000, 23000, -223),
         NResultRFBBadServerInit.code(), 0},
        {"DesktopSize of too many pixels", update(1) + readerRect(0, 0, 16384, 16384, -223),
         NResultRFBBadServerInit.code(), 0},
        {"DesktopSize at the limit", update(1) + readerRect(0, 0, 7680, 4320, -223), NResultOK.code(), 1},
        {"ExtendedDesktopSize", update(1) + readerRect(0, 0, 16385, 100, -308) + screen,
         NResultRFBBadServerInit.code(), 0},
        {"UltraVNC resize", Bytes{4, 0} + u16(100) + u16(20000), NResultRFBBadServerInit.code(), 0},
        {"an empty size", update(1) + readerRect(0, 0, 0, 480, -223), NResultRFBBadServerInit.code(), 0},
        {"2 GiB of cut text", Bytes{3, 0, 0, 0} + bigEndian32(0x7fffffff),
         NResultFBInvalidMessageFormat.code(), 0},
        {"2 GiB of extended cut text", Bytes{3, 0, 0, 0} + bigEndian32(0x80000000),
         NResultFBInvalidMessageFormat.code(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig rig(c.bytes + Bytes{0x5a}, 10, 10);
        EXPECT_EQ(rig.read().code(), c.result);
        EXPECT_EQ(rig.delegate->resizes.size(), c.resizes);
        EXPECT_TRUE(rig.delegate->cutTexts.empty());
        rig.expectNextByte(0x5a);
    }
}

// Every update read whole is reported once, with its CopyRect rectangles counted; a failed one is not.
TEST(RFBReader, EveryWholeUpdateIsReportedWithItsCopyRects) {
    ReaderRig rig(update(3) + readerRect(0, 0, 2, 1, 0) + px(0xabcdef) + px(0x123456) +
                      readerRect(5, 3, 2, 1, 1) + u16(0) + u16(0) + readerRect(0, 5, 2, 1, 1) + u16(5) +
                      u16(3) + update(0) + update(1) + readerRect(9, 9, 4, 4, 0),
                  8, 8);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
    ASSERT_EQ(rig.delegate->updates.size(), 2u);
    EXPECT_EQ(rig.delegate->updates[0].copyRects, 2u);
    // The first complete frame (the dirty area misses at most 2 pixels) marks the whole frame buffer.
    EXPECT_EQ(rig.delegate->updates[0].dirty.size.width, 8);
    EXPECT_EQ(rig.delegate->updates[1].copyRects, 0u);
    EXPECT_EQ(rig.pixel32(0, 5), 0xabcdefu);
}

TEST(RFBReader, UnsupportedMessagesAndEncodingsFail) {
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t result;
    };
    const std::vector<Case> cases{
        {"encoding 3", update(1) + readerRect(0, 0, 1, 1, 3), NResultFail},
        {"encoding 21", update(1) + readerRect(0, 0, 1, 1, 21), NResultFail},
        {"colour map", Bytes{1, 0, 0, 0, 0, 1}, NResultFail},
        {"resize 15", Bytes{15}, NResultFail},
        {"unknown", Bytes{99}, NResultFail},
        {"short", update(1) + Bytes{0, 0}, NResultEOF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRig rig(c.bytes, 4, 4);
        EXPECT_EQ(rig.read().code(), c.result);
    }
    ReaderRig bell(Bytes{2}, 4, 4);
    EXPECT_EQ(bell.read(), NResultOK);
    EXPECT_EQ(bell.delegate->bells, 1);
}

// ---- cut text ----

TEST(RFBReader, CutTextIsUTF8WhenValidElseLatin1) {
    Bytes text = readerTextBytes("h\xc3\xa9llo");
    ReaderRig rig(Bytes{3, 0, 0, 0} + bigEndian32(uint32_t(text.size())) + text + Bytes{3, 0, 0, 0} +
                      bigEndian32(2) + bytesOf("ff fe") + Bytes{3, 0, 0, 0} + bigEndian32(0) + Bytes{0x5a},
                  4, 4);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);  // not UTF-8: Latin-1
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.delegate->cutTexts, (std::vector<std::string>{"h\xc3\xa9llo", "\xc3\xbf\xc3\xbe", ""}));
    rig.expectNextByte(0x5a);
}

TEST(RFBReader, TooMuchCutTextIsDrainedNotDelivered) {
    uint64_t length = RFBClient::kMaxCutText + 1;
    ReaderRig rig(Bytes{3, 0, 0, 0} + bigEndian32(uint32_t(length)) + Bytes(length, 'a') + Bytes{0x5a}, 4, 4);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_TRUE(rig.delegate->cutTexts.empty());
    rig.expectNextByte(0x5a);
}

TEST(RFBReader, ExtendedCutTextIsAlwaysConsumedWhole) {
    auto extended = [](uint32_t count) { return Bytes{3, 0, 0, 0} + bigEndian32(uint32_t(-int32_t(count))); };
    // The delegate reads 3 of 10 payload bytes; flags 0xFFFFFFFF; a length of 2.
    ReaderRig rig(extended(14) + bigEndian32(0x10000001) + Bytes(10, 'p') + extended(8) +
                      bigEndian32(0xffffffff) + Bytes(4, 'q') + extended(2) + Bytes(2, 'r') + Bytes{0x5a},
                  4, 4);
    rig.delegate->ultraTake = 3;
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.delegate->ultraFlags, (std::vector<uint32_t>{0x10000001}));
    rig.expectNextByte(0x5a);
}

// ---- client messages ----

TEST(RFBReader, PixelFormatsFollowTheFrameBufferCodes) {
    struct Case {
        int32_t format16, format32, bits;
        const char* wire;
        int32_t code;
    };
    const std::vector<Case> cases{
        {3, 2, 16, "00000000 10 10 00 01 001f 003f 001f 0b 05 00 000000", 3},
        {1, 2, 16, "00000000 10 10 00 01 001f 001f 001f 0a 05 00 000000", 1},
        {3, 2, 32, "00000000 20 18 00 01 00ff 00ff 00ff 10 08 00 000000", 2},
        {3, 0, 32, "00000000 20 18 00 01 00ff 00ff 00ff 00 08 10 000000", 0},
        {3, 2, 8, "00000000 08 08 00 01 0007 0007 0003 00 03 06 000000", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        ClientRig rig(c.format16, c.format32);
        auto out = nnew<RecordingOutputStream>();
        rig.connect({}, out.get());
        ASSERT_EQ(rig.client->setPixelFormatForBpp(c.bits), NResultOK);
        EXPECT_EQ(hexOf(out->all()), hexOf(bytesOf(c.wire)));
        EXPECT_EQ(rig.client->currentFormatCode(), c.code);
        EXPECT_EQ(rig.client->currentPixelFormat().bitsPerPixel, c.bits);
    }
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    rig.connect({}, out.get());
    EXPECT_EQ(rig.client->setPixelFormatForBpp(24), NResultFail);
    EXPECT_TRUE(out->all().empty());
}

TEST(RFBReader, EncodingListsAreCompleted) {
    auto numbers = [](std::initializer_list<int32_t> values) {
        NRef<NMutableArray> a = NMutableArray::array();
        for (int32_t v : values) a->addObject(NNumber::numberWithInt(v).get());
        return a;
    };
    auto wire = [](std::initializer_list<int32_t> values) {
        Bytes b = Bytes{2, 0} + u16(uint16_t(values.size()));
        for (int32_t v : values) b = b + bigEndian32(uint32_t(v));
        return b;
    };
    struct Case {
        NRef<NMutableArray> list;
        bool apple;
        Bytes expected;
    };
    std::vector<Case> cases;
    cases.push_back({numbers({5}), false, wire({5, -223, -23})});
    // A list that names a JPEG quality keeps it and gets no other.
    cases.push_back({numbers({16, -223, -23}), true, wire({16, -223, -23, 1101, 1102})});
    cases.push_back({numbers({7, -255, -27}), false, wire({7, -255, -27, -223})});
    for (Case& c : cases) {
        ClientRig rig;
        auto out = nnew<RecordingOutputStream>();
        rig.connect({}, out.get());
        ASSERT_EQ(rig.client->setEncodings(c.list.get(), c.apple), NResultOK);
        EXPECT_EQ(hexOf(out->all()), hexOf(c.expected));
    }
}

TEST(RFBReader, AnEmptyUpdateRequestAsksForTheWholeFrameBuffer) {
    ClientRig rig;
    auto out = nnew<RecordingOutputStream>();
    rig.connect({}, out.get());
    rig.renderer->setFrameBufferRect(NIntRect{{0, 0}, {1920, 1080}});
    ASSERT_EQ(rig.client->requestFramebufferUpdate(true, NIntRect{{0, 0}, {0, 0}}), NResultOK);
    ASSERT_EQ(rig.client->requestFramebufferUpdate(false, NIntRect{{1, 2}, {3, 4}}), NResultOK);
    EXPECT_EQ(hexOf(out->all()), "0301000000000780043803000001000200030004");
}
