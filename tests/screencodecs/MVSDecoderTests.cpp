// MVS updates written by the test's bit writer, decoded into a real frame buffer behind a test layer:
// runs and fills, masks and colours, copies cut to the frame, DCT tiles, partial refinement into the
// cache and its wrap-around, cache reads, quantisation updates, and refusals of bad updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "KernelReference.h"
#include "MVSStream.h"
#include "support/DebugCapture.h"
#include "support/LogCapture.h"

namespace {

const RGBA kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kGrey{128, 128, 128, 255}, kNothing{0, 0, 0, 0};

const uint8_t kDefaultLuminance[64] = {16, 11, 11, 14, 24, 22, 24, 33, 11, 12, 11, 11, 26, 18, 19, 23,
                                       13, 13, 14, 24, 20, 21, 22, 28, 13, 17, 14, 21, 23, 25, 34, 34,
                                       17, 22, 18, 25, 31, 32, 34, 44, 24, 20, 17, 27, 35, 40, 44, 54,
                                       30, 35, 28, 30, 34, 44, 54, 64, 35, 30, 33, 38, 45, 55, 65, 75};
const uint8_t kDefaultChrominance[64] = {19, 19, 24, 47, 76, 99, 99, 99, 19, 21, 26, 66, 99, 99, 99, 99,
                                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                         76, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A row-major table (row = vertical frequency) times 16, in storage order.
ref::Block storageTable(const uint8_t* rowMajor) {
    ref::Block table;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            table[8 * column + row] = int16_t(rowMajor[8 * row + column] * 16);
    return table;
}

// Coefficients by zigzag position.
ref::Block zigzag(const std::vector<std::pair<int, int>>& values) {
    ref::Block block{};
    for (const auto& [k, v] : values) block[kNVSStorageOrder[k]] = int16_t(v);
    return block;
}

std::vector<RGBA> expectedPixels(const ref::Block& y, const ref::Block& cb, const ref::Block& cr,
                                 const uint8_t* luminance = kDefaultLuminance,
                                 const uint8_t* chrominance = kDefaultChrominance) {
    ref::Block sy = ref::inverseDCT(storageTable(luminance), y);
    ref::Block scb = ref::inverseDCT(storageTable(chrominance), cb);
    ref::Block scr = ref::inverseDCT(storageTable(chrominance), cr);
    std::vector<RGBA> pixels;
    for (int i = 0; i < 64; ++i) pixels.push_back(ref::color(sy[i], scb[i], scr[i]));
    return pixels;
}

std::vector<RGBA> blockAt(RFBFramebuffer* fb, int64_t x, int64_t y) {
    std::vector<RGBA> pixels;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) pixels.push_back(pixelAt(fb, x + j, y + i));
    return pixels;
}

// The single colour of kind 4 for Y, Cb, Cr (Cb and Cr already times 4), from the colour formulas.
RGBA singleColor(int y, int cb, int cr) {
    auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    int crR = (91881 * (cr - 128) + 32768) >> 16, cbB = (116130 * (cb - 128) + 32768) >> 16;
    int g = (-22554 * (cb - 128) + 32768 + -46802 * (cr - 128)) >> 16;
    return RGBA{clamp(y + crR), clamp(y + g), clamp(y + cbB), 255};
}

TEST(MVSDecoder, RunsOfFillsAndTheirLengths) {
    MVSFixture f(1536, 16);
    MVSFull u;
    u.run(0, 22).run(4, 146);
    u.b.bits(0b01, 2);  // mask 0, keep 1: colour F, still black
    for (int i = 1; i < 146; ++i) u.b.bits(0b01, 2);
    u.run(0, 24);
    ASSERT_EQ(f.update(0, 0, 1536, 8, u.bytes()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {22 * 8, 8}}, kWhite));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{22 * 8, 0}, {146 * 8, 8}}, kBlack));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{168 * 8, 0}, {24 * 8, 8}}, kWhite));
    // A single-tile run header is followed by the next header at once.
    MVSFull two;
    two.run(0, 1).run(3, 1).masks(0x00, {0xF0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(f.update(0, 8, 16, 8, two.bytes()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 8}, {8, 8}}, kWhite));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 8}, {4, 1}}, kWhite));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{12, 8}, {4, 1}}, kBlack));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 9}, {8, 7}}, kBlack));
}

TEST(MVSDecoder, MasksAndColoursOfTheUpdate) {
    for (int32_t format : {NBitmapFormatRGBA32, NBitmapFormatBGRA32}) {
        MVSFixture f(32, 8, format);
        MVSFull u;
        u.run(4, 4);
        u.b.bits(0b10, 2);  // masked, new colours A and B
        u.color(100, 10, 50).color(200, 40, 20).masks(0x80, {0x0F, 0, 0, 0, 0, 0, 0});
        u.b.bits(0b11, 2);  // masked, keeping A and B
        u.masks(0xFF, {});
        u.b.bits(0b00, 2);  // colour F
        u.color(50, 32, 32);
        u.b.bits(0b01, 2);  // F kept
        ASSERT_EQ(f.update(0, 0, 32, 8, u.bytes()), NResultOK);
        RGBA a = singleColor(100, 40, 200), b = singleColor(200, 160, 80), c = singleColor(50, 128, 128);
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {8, 1}}, a)) << "format " << format;
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 1}, {4, 1}}, b));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{4, 1}, {4, 1}}, a));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 2}, {8, 6}}, b));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 0}, {8, 8}}, a));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{16, 0}, {16, 8}}, c));
    }
}

TEST(MVSDecoder, FirstColourTileOfAnUpdateKeepingItsColourIsBlackAndTheSecondLocalColourIsSet) {
    MVSFixture f(16, 8);
    MVSFull u;
    u.run(4, 2);
    u.b.bits(0b01, 2);
    u.b.bits(0b11, 2);
    u.masks(0x00, {0, 0, 0, 0, 0, 0, 0, 0xFF});
    ASSERT_EQ(f.update(0, 0, 16, 8, u.bytes()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {8, 8}}, kBlack));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 0}, {8, 7}}, (RGBA{181, 213, 254, 255})));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 7}, {8, 1}}, kWhite));
}

TEST(MVSDecoder, CopiesTakeThePreviousTileOrTheOneAboveCutToTheFrame) {
    MVSFixture f(20, 16);
    MVSFull first;
    first.run(3, 1).masks(0x00, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01});
    first.run(1, 2);
    ASSERT_EQ(f.update(0, 0, 20, 8, first.bytes()), NResultOK);
    std::vector<RGBA> diagonal = blockAt(f.fb(), 0, 0);
    EXPECT_EQ(pixelAt(f.fb(), 3, 3), kWhite);
    EXPECT_EQ(blockAt(f.fb(), 8, 0), diagonal);
    EXPECT_EQ(pixelAt(f.fb(), 19, 3), kWhite);  // x 16 + 3
    EXPECT_EQ(pixelAt(f.fb(), 16, 3), kBlack);
    MVSFull below;
    below.run(2, 3);
    ASSERT_EQ(f.update(0, 8, 20, 8, below.bytes()), NResultOK);
    EXPECT_EQ(blockAt(f.fb(), 0, 8), diagonal);
    EXPECT_EQ(blockAt(f.fb(), 8, 8), diagonal);
    EXPECT_EQ(pixelAt(f.fb(), 19, 11), kWhite);
    // Copying from above at the top edge does nothing.
    MVSFull top;
    top.run(2, 1);
    ASSERT_EQ(f.update(0, 0, 8, 8, top.bytes()), NResultOK);
    EXPECT_EQ(blockAt(f.fb(), 0, 0), diagonal);
}

TEST(MVSDecoder, DCTTilesDecodeTheirCodes) {
    MVSFixture f(24, 8, NBitmapFormatBGRA32);
    MVSFull u;
    u.run(5, 3);
    u.b.bit(1);  // a repeat with no DCT tile before: zero blocks, mid grey
    // Y DC 0 - (-1) = 1; positions 1 (+1 step), 2 (two steps), a run of 3 zeros, 6 (-1 step), end.
    u.dct(0b10, 0, 0, -1);
    u.b.bits(0b010, 3);
    u.b.bit(1);
    mvsUnary(u.b, 1);
    u.b.bits(0b000, 3);  // class 1, c = 0: magnitude 2, positive
    u.b.bits(0b0011, 4);
    u.b.bits(0b00, 2);  // r = 0: 3 zeros
    u.b.bits(0b011, 3);
    u.endOfBlock();
    // Chroma from the previous tile's halves minus the values; Y's DC from the previous one's.
    u.dct(0b01, 2, -3, 4);
    u.endOfBlock();
    ASSERT_EQ(f.update(0, 0, 24, 8, u.bytes(10, 20)), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {8, 8}}, kGrey));
    ref::Block y1 = zigzag({{0, 1}, {1, 8}, {2, 16}, {6, -8}});
    EXPECT_EQ(blockAt(f.fb(), 8, 0), expectedPixels(y1, {}, {}));
    ref::Block cb2{}, cr2{};
    cb2[0] = -4, cr2[0] = 6;
    EXPECT_EQ(blockAt(f.fb(), 16, 0), expectedPixels(zigzag({{0, -3}}), cb2, cr2));
}

TEST(MVSDecoder, StepBoundariesChooseTheAcSteps) {
    struct Case {
        uint8_t e0;
        int position;
        int step;
    };
    const Case cases[] = {{10, 9, 8}, {10, 10, 16}, {20, 19, 2}, {20, 20, 8}};
    for (const Case& c : cases) {
        MVSFixture f(8, 8);
        MVSFull u;
        u.run(5, 1).dct(0b10, 0, 0, 0);
        for (int k = 1; k < c.position; ++k) u.b.bits(0b000, 3);
        u.b.bits(0b010, 3);
        u.endOfBlock();
        ASSERT_EQ(f.update(0, 0, 8, 8, u.bytes(c.e0, 0)), NResultOK);
        EXPECT_EQ(blockAt(f.fb(), 0, 0), expectedPixels(zigzag({{c.position, c.step}}), {}, {}))
            << "E0 " << int(c.e0) << " position " << c.position;
    }
}

// One DCT tile (Y DC 1, position 1 one step of 8), then a partial update refining it.
void codeTileAndRefine(MVSFixture& f, uint8_t crCount) {
    MVSFull u;
    u.run(5, 1).dct(0b10, 0, 0, -1);
    u.b.bits(0b010, 3);
    u.endOfBlock();
    ASSERT_EQ(f.update(0, 0, 8, 8, u.bytes()), NResultOK);
    MVSPartial p;
    p.w.bits(1, 2);
    p.w.bits(2, 6);      // S = 3: positions 1 and 2
    p.w.bits(5, 3);      // 8 + 5
    mvsSigned(p.w, -6);  // position 2 was 0
    p.w.bit(0);          // Cr DC 0 stays 0
    if (crCount) {
        HuffmanWriter ac(kNVSTypicalLuminanceAC);
        ac.symbol(p.w, 0x01);
        p.w.bit(1);  // +1 at position 1
        ac.symbol(p.w, 0x00);
    }
    p.w.bits(0b11, 2);  // Cb DC 0 becomes -1
    ASSERT_EQ(f.update(0, 0, 8, 8, p.bytes(crCount, 0)), NResultOK);
}

TEST(MVSDecoder, PartialUpdatesRefineIntoTheCacheAndCacheReadsDrawIt) {
    MVSFixture f(24, 8);
    codeTileAndRefine(f, 4);
    ref::Block cb{}, cr = zigzag({{1, 1}});
    cb[0] = -1;
    std::vector<RGBA> refined = expectedPixels(zigzag({{0, 1}, {1, 13}, {2, -6}}), cb, cr);
    EXPECT_EQ(blockAt(f.fb(), 0, 0), refined);
    EXPECT_EQ(f.decoder->writeIndex(), 1);
    EXPECT_EQ(f.decoder->entryCount(), 1u);
    MVSFull reads;
    reads.run(6, 1);
    reads.b.bits(0x0001, 16);
    reads.run(0, 1);
    ASSERT_EQ(f.update(8, 0, 16, 8, reads.bytes()), NResultOK);
    EXPECT_EQ(blockAt(f.fb(), 8, 0), refined);
    EXPECT_EQ(f.decoder->lastLoaded(), 1);
    // Partial: N = 3 with the next index (2, not yet written) fails while indexes are strict.
    LogCapture log;
    MVSPartial next;
    next.w.bits(3, 2);
    next.w.bit(1);
    EXPECT_EQ(f.update(16, 0, 8, 8, next.bytes()), NResultMVSMalformed);
    EXPECT_TRUE(log.mentions("error: bad cacheIndex = 2, cacheEntries = 1."));
    // Not strict: the tile shows the last pixel block again (the white fill).
    f.decoder->setStrictCacheIndex(false);
    MVSFull far;
    far.run(6, 1);
    far.b.bits(65500, 16);
    ASSERT_EQ(f.update(0, 0, 8, 8, far.bytes()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {8, 8}}, kWhite));
    EXPECT_TRUE(log.mentions("error: bad cacheIndex = 65500, cacheEntries = 1."));
}

TEST(MVSDecoder, PartialUpdatesRepeatOnlyCopiesOfTheSameFullUpdate) {
    MVSFixture f(16, 8);
    MVSFull first;
    first.run(3, 1).masks(0xFF, {}).run(1, 1);
    ASSERT_EQ(f.update(0, 0, 16, 8, first.bytes()), NResultOK);
    const uint32_t grey = 0xFF808080u;
    f.fb()->fillRectWithPixel(grey, NIntRect{{8, 0}, {8, 8}});
    MVSPartial again;
    again.w.bits(0, 2);
    again.w.bits(2, 2);
    ASSERT_EQ(f.update(0, 0, 16, 8, again.bytes()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 0}, {8, 8}}, kWhite));
    // The source tile was coded again by a later update: the copy is not repeated.
    MVSFull later;
    later.run(4, 1);
    later.b.bits(0b01, 2);
    ASSERT_EQ(f.update(0, 0, 8, 8, later.bytes()), NResultOK);
    f.fb()->fillRectWithPixel(grey, NIntRect{{8, 0}, {8, 8}});
    ASSERT_EQ(f.update(0, 0, 16, 8, again.bytes()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 0}, {8, 8}}, kGrey));
}

TEST(MVSDecoder, CacheWriteIndexWrapsToOne) {
    MVSFixture f(2048, 2040);  // 65280 tiles
    MVSFull coded;
    coded.run(5, 1).dct(0b10, 0, 0, 0).endOfBlock();
    coded.run(5, 65279);
    for (int i = 1; i < 65280; ++i) coded.b.bit(1);  // repeats of the first: chroma counts 1
    ASSERT_EQ(f.update(0, 0, 2048, 2040, coded.bytes()), NResultOK);
    MVSPartial refine;
    for (int i = 0; i < 65280; ++i) {
        refine.w.bits(1, 2);
        refine.w.bits(0, 6);
        refine.w.bits(0, 2);
    }
    ASSERT_EQ(f.update(0, 0, 2048, 2040, refine.bytes()), NResultOK);
    EXPECT_EQ(f.decoder->entryCount(), 65280u);
    EXPECT_EQ(f.decoder->writeIndex(), 65280 - 64999);
}

TEST(MVSDecoder, QuantisationUpdatesReplaceBothTables) {
    MVSFixture f(8, 8);
    std::vector<uint8_t> q(129, 0);
    for (int i = 0; i < 64; ++i) q[1 + i] = uint8_t(i + 1), q[65 + i] = uint8_t(64 - i);
    q[0] = kMVSUpdateQuantization;
    ASSERT_EQ(f.update(0, 0, 8, 8, q), NResultOK);
    MVSFull u;
    u.run(5, 1).dct(0b00, 3, -2, -5);
    u.b.bits(0b010, 3);
    u.endOfBlock();
    ASSERT_EQ(f.update(0, 0, 8, 8, u.bytes()), NResultOK);
    ref::Block cb{}, cr{};
    cb[0] = -6, cr[0] = 4;
    EXPECT_EQ(blockAt(f.fb(), 0, 0),
              expectedPixels(zigzag({{0, 5}, {1, 8}}), cb, cr, q.data() + 1, q.data() + 65));
    q.pop_back();
    EXPECT_EQ(f.update(0, 0, 8, 8, q), NResultMVSMalformed);
}

TEST(MVSDecoder, BadUpdatesAreRefused) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        NIntRect rect;
        NResult status;
    };
    const NIntRect tile{{0, 0}, {8, 8}};
    const Case cases[] = {
        {"unknown type",
         [] {
             return std::vector<uint8_t>{7, 0, 0};
         },
         tile, NResultMVSMalformed},
        {"empty", [] { return std::vector<uint8_t>{}; }, tile, NResultMVSMalformed},
        {"short full header",
         [] {
             return std::vector<uint8_t>{0, 10, 20};
         },
         tile, NResultMVSMalformed},
        {"stream B beyond the end", [] { return std::vector<uint8_t>{0, 10, 20, 0, 1, 0}; }, tile,
         NResultMVSMalformed},
        {"full update without its marker",
         [] { return MVSFull().run(3, 1).masks(0xFF, {}).bytes(10, 20, false); }, tile, NResultMVSMalformed},
        {"runs end early", [] { return MVSFull().run(0, 1).bytes(); }, NIntRect{{0, 0}, {80, 8}},
         NResultMVSMalformed},
        {"tiles outside the table", [] { return MVSFull().run(0, 3).bytes(); }, NIntRect{{8, 0}, {24, 8}},
         NResultMVSMalformed},
        {"signed value too long",
         [] {
             MVSFull u;
             u.run(5, 1).b.bits(0b000, 3);
             for (int i = 0; i < 40; ++i) u.b.bit(1);
             return u.bytes();
         },
         tile, NResultMVSMalformed},
        {"partial without markers", [] { return MVSPartial().bytes(0, 0, false); }, tile,
         NResultMVSMalformed},
        {"partial refine of an uncoded tile",
         [] {
             MVSPartial p;
             p.w.bits(1, 2);
             p.w.bits(0, 6);
             return p.bytes();
         },
         tile, NResultMVSMalformed},
    };
    for (const Case& c : cases) {
        MVSFixture f(16, 8);
        EXPECT_EQ(
            f.update(c.rect.origin.x, c.rect.origin.y, c.rect.size.width, c.rect.size.height, c.bytes()),
            c.status)
            << c.name;
    }
}

TEST(MVSDecoder, MarkersFormatsAndNegativeOrigins) {
    MVSFixture f(8, 8);
    LogCapture log;
    MVSPartial p;
    p.w.bytes({0x6D, 0x77, 0x73});
    EXPECT_EQ(f.update(0, 0, 0, 0, p.bytes(0, 0, false)), NResultOK);
    EXPECT_TRUE(log.mentions("warning: eos marker1 77 instead of 0x76 @ "));
    {
        DebugCapture debug;
        EXPECT_EQ(f.update(-8, 0, 8, 8, MVSFull().run(0, 1).bytes()), NResultOK);
        EXPECT_TRUE(debug.text().find("neg xy 0!") != std::string::npos);
    }
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {8, 8}}, kNothing));
    MVSFixture none(8, 8, NBitmapFormatNone);
    EXPECT_EQ(none.update(0, 0, 8, 8, MVSFull().run(0, 1).bytes()), NResultFail);
    MVSFixture small(8, 8, NBitmapFormatRGB565);
    ASSERT_EQ(small.update(0, 0, 8, 8, MVSFull().run(0, 1).bytes()), NResultOK);
    EXPECT_TRUE(areaIs(small.fb(), NIntRect{{0, 0}, {8, 8}}, kWhite));
}

}  // namespace
