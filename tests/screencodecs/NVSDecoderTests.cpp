// NVS frames written by the test's bit writer, decoded into a real frame buffer behind a test layer:
// the pixels and dirty rectangles of every block kind, progressive refinement, the block cache and its
// wrap-around, quant factor changes, and the refusals of bad streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "KernelReference.h"
#include "NVSStream.h"
#include "support/LogCapture.h"

namespace {

const RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
const RGBA kNVSBlack{0, 0, 0, 255}, kNVSWhite{255, 255, 255, 255}, kNVSNothing{0, 0, 0, 0};

bool sameRect(NIntRect a, NIntRect b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// The quantisation table of a quant factor, from the typical table (row by row into storage order).
ref::Block quantTable(const uint8_t* typical, int q) {
    ref::Block table;
    for (int i = 0; i < 64; ++i) table[i] = int16_t(2 * std::clamp((typical[i] / 2) * q, 16, 16384));
    return table;
}

ref::Block coefficientsOf(const NVSComponent& c, bool withDC = true) {
    ref::Block block{};
    if (withDC) block[kNVSStorageOrder[0]] = int16_t(c.dc);
    for (const auto& [k, v] : c.ac) block[kNVSStorageOrder[k]] = int16_t(v);
    return block;
}

// The 64 pixels a coefficient block gives at quant factor q, from the plain model.
std::vector<RGBA> nvsExpectedPixels(int q, const ref::Block& y, const ref::Block& cb, const ref::Block& cr) {
    ref::Block sy = ref::inverseDCT(quantTable(kNVSTypicalLuminanceQuant, q), y);
    ref::Block scb = ref::inverseDCT(quantTable(kNVSTypicalChrominanceQuant, q), cb);
    ref::Block scr = ref::inverseDCT(quantTable(kNVSTypicalChrominanceQuant, q), cr);
    std::vector<RGBA> pixels;
    for (int i = 0; i < 64; ++i) pixels.push_back(ref::color(sy[i], scb[i], scr[i]));
    return pixels;
}

std::vector<RGBA> nvsBlockAt(RFBFramebuffer* fb, int64_t x, int64_t y) {
    std::vector<RGBA> pixels;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) pixels.push_back(pixelAt(fb, x + j, y + i));
    return pixels;
}

TEST(NVSDecoder, FirstFrameFixesTheSizeAndAnEmptyFrameDrawsNothing) {
    NVSFixture f(40, 20);
    EXPECT_EQ(f.frame(NVSStream().end()), NResultOK);
    EXPECT_EQ(f.fb()->size().width, 40);
    EXPECT_EQ(f.fb()->size().height, 20);
    EXPECT_TRUE(sameRect(f.layer->contentRect(), NIntRect{{0, 0}, {40, 20}}));
    EXPECT_FALSE(f.fb()->hasDirtyRect());
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {40, 20}}, kNVSNothing));
    EXPECT_EQ(f.frame(NVSStream().end()), NResultOK);
    EXPECT_EQ(f.layer->contentRectChanges(), 1u);
}

TEST(NVSDecoder, FillsDrawOnlyTheVisiblePartAndMarkTheRectangleDirty) {
    for (int32_t format : {NBitmapFormatRGBA32, NBitmapFormatBGRA32}) {
        NVSFixture f(40, 16, format);
        NVSStream s;
        s.rect(0, 0, 20, 8).fill(255, 0, 0).fill(0, 255, 0).fill(0, 0, 255);
        s.rect(0, 1, 16, 8).kind(NVS_FILL_WHITE).fill(0x10, 0x20, 0x30);
        ASSERT_EQ(f.frame(s.end()), NResultOK);
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {8, 8}}, kRed));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 0}, {8, 8}}, kGreen));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{16, 0}, {4, 8}}, kBlue));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{20, 0}, {4, 8}}, kNVSNothing));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 8}, {8, 8}}, kNVSWhite));
        EXPECT_EQ(pixelAt(f.fb(), 8, 8), (RGBA{0x10, 0x20, 0x30, 255})) << "format " << format;
        EXPECT_TRUE(sameRect(f.fb()->dirtyRect(), NIntRect{{0, 0}, {20, 16}}));
    }
}

TEST(NVSDecoder, BitMasksSetBitsTakeColourOneFromTheLeft) {
    for (int32_t format : {NBitmapFormatRGBA32, NBitmapFormatBGRA32, NBitmapFormatRGB565}) {
        NVSFixture f(16, 8, format);
        NVSStream s;
        s.rect(0, 0, 16, 8).mask({0x01, 0x80, 0, 0, 0, 0, 0, 0xFF});
        s.kind(NVS_BITMASK_COLOR).w.bytes({255, 0, 0, 0, 0, 255, 0x0F, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_EQ(f.frame(s.end()), NResultOK);
        EXPECT_EQ(pixelAt(f.fb(), 0, 0), kNVSWhite) << "format " << format;
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{1, 0}, {7, 1}}, kNVSBlack));
        EXPECT_EQ(pixelAt(f.fb(), 7, 1), kNVSWhite);
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 7}, {8, 1}}, kNVSWhite));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 0}, {4, 1}}, kBlue));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{12, 0}, {4, 1}}, kRed));
        EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 1}, {8, 7}}, kRed));
    }
}

TEST(NVSDecoder, SkipLeavesBlocksAloneForTheRestOfItsCount) {
    NVSFixture f(40, 8);
    NVSStream first;
    first.rect(0, 0, 40, 8);
    for (int i = 0; i < 5; ++i) first.fill(0, 255, 0);
    ASSERT_EQ(f.frame(first.end()), NResultOK);
    NVSStream second;
    second.rect(0, 0, 40, 8).skip(3).fill(255, 0, 0).fill(0, 0, 255);
    ASSERT_EQ(f.frame(second.end()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {24, 8}}, kGreen));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{24, 0}, {8, 8}}, kRed));
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{32, 0}, {8, 8}}, kBlue));
    // The skip count ends with its rectangle.
    NVSStream third;
    third.rect(0, 0, 8, 8).skip(100).rect(1, 0, 8, 8).fill(0, 0, 0);
    ASSERT_EQ(f.frame(third.end()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{8, 0}, {8, 8}}, kNVSBlack));
}

TEST(NVSDecoder, RepeatsCopyTheNeighbourAndItsCellCutToTheFrame) {
    NVSFixture f(20, 16);
    NVSStream s(8);
    s.rect(0, 0, 20, 16).jpeg(true, false, 1, 1, {30}, {-4}, {6}).kind(NVS_REPEAT_LEFT).kind(NVS_REPEAT_LEFT);
    s.fill(1, 2, 3).kind(NVS_REPEAT_ABOVE).kind(NVS_REPEAT_ABOVE);
    ASSERT_EQ(f.frame(s.end()), NResultOK);
    std::vector<RGBA> block = nvsBlockAt(f.fb(), 0, 0);
    EXPECT_EQ(nvsBlockAt(f.fb(), 8, 0), block);
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 16; x < 20; ++x) EXPECT_EQ(pixelAt(f.fb(), x, y), block[8 * y + (x - 16)]);
    EXPECT_EQ(f.decoder->tileAt(2, 0)->kind, uint32_t(NVS_JPEG));
    EXPECT_EQ(f.decoder->tileAt(2, 0)->coefficients.y.v[0], 30);
    EXPECT_EQ(pixelAt(f.fb(), 8, 8), block[0]);
    EXPECT_EQ(f.decoder->tileAt(1, 1)->kind, uint32_t(NVS_JPEG));
}

TEST(NVSDecoder, RepeatsAtTheFrameEdgeFailTheFrame) {
    NVSFixture f(16, 16);
    LogCapture log;
    NVSStream left;
    left.rect(0, 0, 8, 8).kind(NVS_REPEAT_LEFT);
    EXPECT_EQ(f.frame(left.end()), NResultFail);
    EXPECT_TRUE(log.mentions("assert: @ ST 0:0, repeat left: x < 8"));
    NVSStream above;
    above.rect(1, 0, 8, 8).kind(NVS_REPEAT_ABOVE);
    EXPECT_EQ(f.frame(above.end()), NResultFail);
    EXPECT_TRUE(log.mentions("assert: @ ST 0:0, repeat above: y < 8"));
    EXPECT_FALSE(f.fb()->hasDirtyRect());
}

TEST(NVSDecoder, CoefficientBlocksDecodeAndRefineProgressively) {
    NVSFixture f(16, 8, NBitmapFormatBGRA32);
    NVSComponent y{40, {}}, cb{-12, {}}, cr{9, {}};
    NVSStream first(8);
    first.rect(0, 0, 8, 8, 1).jpeg(true, false, 1, 1, y, cb, cr);
    ASSERT_EQ(f.frame(first.end()), NResultOK);
    EXPECT_EQ(nvsBlockAt(f.fb(), 0, 0),
              nvsExpectedPixels(8, coefficientsOf(y), coefficientsOf(cb), coefficientsOf(cr)));
    EXPECT_EQ(f.decoder->tileAt(0, 0)->count, 1);
    // Band 5 on a cell holding 1 position: positions 1-5.
    NVSComponent moreY{0, {{2, 7}, {5, -3}}}, moreCb{0, {{1, 2}}}, moreCr{0, {}};
    NVSStream second;
    second.rect(0, 0, 8, 8, 5).jpeg(false, false, 1, 6, moreY, moreCb, moreCr);
    ASSERT_EQ(f.frame(second.end()), NResultOK);
    EXPECT_EQ(f.decoder->tileAt(0, 0)->count, 6);
    NVSComponent allY{40, {{2, 7}, {5, -3}}}, allCb{-12, {{1, 2}}};
    EXPECT_EQ(nvsBlockAt(f.fb(), 0, 0),
              nvsExpectedPixels(8, coefficientsOf(allY), coefficientsOf(allCb), coefficientsOf(cr)));
    // A full band with runs of more than 16 zeros and values at the far end.
    NVSComponent farY{-100, {{1, 1000}, {20, -1}, {63, 5}}};
    NVSStream third;
    third.rect(1, 0, 8, 8, 64).jpeg(true, false, 1, 64, farY, {}, {});
    ASSERT_EQ(f.frame(third.end()), NResultOK);
    EXPECT_EQ(nvsBlockAt(f.fb(), 8, 0), nvsExpectedPixels(8, coefficientsOf(farY), {}, {}));
}

TEST(NVSDecoder, BlockCacheHitsUpdatesAndInvalidation) {
    NVSFixture f(32, 8);
    LogCapture log;
    NVSComponent y{25, {{1, 4}}};
    NVSStream s(10);
    s.rect(0, 0, 16, 8, 2).jpeg(true, false, 1, 2, y).cached(0);
    ASSERT_EQ(f.frame(s.end()), NResultOK);
    EXPECT_EQ(f.decoder->cacheNext(), 1);
    EXPECT_EQ(f.decoder->cacheCount(), 1);
    EXPECT_EQ(nvsBlockAt(f.fb(), 8, 0), nvsBlockAt(f.fb(), 0, 0));
    EXPECT_EQ(f.decoder->tileAt(1, 0)->count, 2);
    // Refining the cached cell with updateCache rewrites entry 0; a sync takes its count.
    NVSStream refine;
    refine.rect(1, 0, 8, 8, 2).jpeg(false, true, 2, 4, NVSComponent{0, {{3, -6}}});
    refine.rect(2, 0, 16, 8, 1).cached(0).kind(NVS_JPEG_CACHE_SYNC);
    ASSERT_EQ(f.frame(refine.end()), NResultOK);
    EXPECT_EQ(nvsBlockAt(f.fb(), 16, 0), nvsBlockAt(f.fb(), 8, 0));
    EXPECT_NE(nvsBlockAt(f.fb(), 16, 0), nvsBlockAt(f.fb(), 0, 0));
    EXPECT_EQ(f.decoder->tileAt(3, 0)->count, 4);
    // An index not yet stored fails; after invalidation even index 0 does, until a new block comes.
    NVSStream bad;
    bad.rect(0, 0, 8, 8).cached(1);
    EXPECT_EQ(f.frame(bad.end()), NResultFail);
    EXPECT_TRUE(log.mentions("assert: bad index: 1, have 1."));
    NVSStream invalidated(-1, true);
    invalidated.rect(0, 0, 8, 8).cached(0);
    EXPECT_EQ(f.frame(invalidated.end()), NResultFail);
    NVSStream renewed(-1, true);
    renewed.rect(0, 0, 16, 8).jpeg(true, false, 1, 1, y).cached(0);
    EXPECT_EQ(f.frame(renewed.end()), NResultOK);
}

TEST(NVSDecoder, BlockCacheWrapsAroundAfterFiftyThousandBlocks) {
    const int64_t width = 2048, height = 8 * 196;  // 50176 blocks
    NVSFixture f(width, height);
    NVSStream s(4);
    s.rect(0, 0, uint32_t(width), uint32_t(height), 1);
    for (int i = 0; i < kNVSCacheEntries + 1; ++i) s.jpeg(true, false, 1, 1, NVSComponent{i % 50});
    s.skip(uint16_t(50176 - kNVSCacheEntries - 1));
    ASSERT_EQ(f.frame(s.end()), NResultOK);
    EXPECT_EQ(f.decoder->cacheCount(), kNVSCacheEntries);
    EXPECT_EQ(f.decoder->cacheNext(), 1);
    // Entry 0 now holds block 50000 (value 0), entry 1 still block 1 (value 1).
    NVSStream check;
    check.rect(0, 0, 16, 8).cached(0).cached(1);
    ASSERT_EQ(f.frame(check.end()), NResultOK);
    EXPECT_EQ(f.decoder->tileAt(0, 0)->coefficients.y.v[0], 0);
    EXPECT_EQ(f.decoder->tileAt(1, 0)->coefficients.y.v[0], 1);
}

TEST(NVSDecoder, RaisingTheQuantFactorShiftsStoredCoefficients) {
    NVSFixture f(24, 8);
    NVSStream s(8);
    s.rect(0, 0, 24, 8, 2).jpeg(true, false, 1, 2, NVSComponent{-7, {{1, 9}}}, {-8}, {5}).cached(0);
    s.fill(1, 1, 1);
    ASSERT_EQ(f.frame(s.end()), NResultOK);
    ASSERT_EQ(f.frame(NVSStream(33).end()), NResultOK);  // 33 -> 16 -> 8: two halvings
    for (int column : {0, 1}) {
        const QDPNVSDecoder::Tile* tile = f.decoder->tileAt(column, 0);
        EXPECT_EQ(tile->coefficients.y.v[0], -1);
        EXPECT_EQ(tile->coefficients.y.v[8], 2);
        EXPECT_EQ(tile->coefficients.cb.v[0], -2);
        EXPECT_EQ(tile->coefficients.cr.v[0], 1);
    }
    ASSERT_EQ(f.frame(NVSStream(8).end()), NResultOK);  // lowering changes nothing
    EXPECT_EQ(f.decoder->tileAt(0, 0)->coefficients.y.v[0], -1);
    EXPECT_EQ(f.decoder->quantFactor(), 8);
    // The cache keeps what was stored.
    NVSStream again;
    again.rect(0, 0, 8, 8).cached(0);
    ASSERT_EQ(f.frame(again.end()), NResultOK);
    EXPECT_EQ(f.decoder->tileAt(0, 0)->coefficients.y.v[0], -7);
}

TEST(NVSDecoder, CoefficientBlocksBeforeAnyQuantFactorAreGrey) {
    NVSFixture f(8, 8);
    NVSStream s;
    s.rect(0, 0, 8, 8).jpeg(true, false, 1, 1, NVSComponent{60}, {20}, {-20});
    ASSERT_EQ(f.frame(s.end()), NResultOK);
    EXPECT_TRUE(areaIs(f.fb(), NIntRect{{0, 0}, {8, 8}}, RGBA{128, 128, 128, 255}));
}

// Typical luminance DC with its last value (11) replaced by a size the coefficients cannot have.
std::vector<NVSHuffmanTableDef> tablesWithBadDCSize() {
    std::vector<NVSHuffmanTableDef> tables = {kNVSTypicalLuminanceDC, kNVSTypicalLuminanceAC,
                                              kNVSTypicalChrominanceDC, kNVSTypicalChrominanceAC};
    tables[0].values[11] = 16;
    return tables;
}

TEST(NVSDecoder, BadStreamsFailTheFrame) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> stream;
        NResult status;
    };
    std::vector<NVSHuffmanTableDef> tooManyCodes = {kNVSTypicalLuminanceDC, kNVSTypicalLuminanceAC,
                                                    kNVSTypicalChrominanceDC, kNVSTypicalChrominanceAC};
    tooManyCodes[1].counts[16] += 1;  // 163 codes for 162 value bytes
    const Case cases[] = {
        {"unknown kind", [] { return NVSStream().rect(0, 0, 8, 8).kind(11).end().w.data(); }, NResultFail},
        {"truncated", [] { return NVSStream().rect(0, 0, 8, 8).kind(NVS_FILL_COLOR).w.data(); },
         NResultInsufficientData},
        {"rectangle outside the grid",
         [] { return NVSStream().rect(1, 0, 16, 8).fill(1, 2, 3).end().w.data(); }, NResultFail},
        {"rectangle below the grid",
         [] { return NVSStream().rect(0, 8191, 8, 8).fill(1, 2, 3).end().w.data(); }, NResultFail},
        {"more codes than values", [&] { return NVSStream(-1, false, &tooManyCodes).end().w.data(); },
         NResultFail},
        {"zero run past the table",
         [] {
             NVSStream s(8);
             s.rect(0, 0, 8, 8, 64).kind(NVS_JPEG).w.bits(2, 2);
             HuffmanWriter dc(kNVSTypicalLuminanceDC), ac(kNVSTypicalLuminanceAC);
             dc.symbol(s.w, 0);
             for (int i = 0; i < 5; ++i) ac.symbol(s.w, 0xF0);
             ac.symbol(s.w, 0x01);
             s.w.bit(1);
             return s.end().w.data();
         },
         NResultFail},
        {"DC size above 15",
         [] {
             std::vector<NVSHuffmanTableDef> tables = tablesWithBadDCSize();
             NVSStream s(8, false, &tables);
             s.rect(0, 0, 8, 8, 1).kind(NVS_JPEG).w.bits(2, 2);
             s.w.bits(0x1FE, 9);  // the code of the twelfth value (now 16)
             s.w.bits(0xFFFF, 16);
             return s.end().w.data();
         },
         NResultFail},
    };
    for (const Case& c : cases) {
        NVSFixture f(16, 16);
        EXPECT_EQ(f.frame(c.stream()), c.status) << c.name;
        EXPECT_FALSE(f.fb()->hasDirtyRect()) << c.name;
    }
}

TEST(NVSDecoder, RefusedTablesKeepTheEarlierOnes) {
    NVSFixture f(16, 8);
    std::vector<NVSHuffmanTableDef> overflow = {kNVSTypicalLuminanceDC, kNVSTypicalLuminanceAC,
                                                kNVSTypicalChrominanceDC, kNVSTypicalChrominanceAC};
    overflow[2].counts[1] = 2;  // two codes of length 1 leave none for the longer ones
    EXPECT_EQ(f.frame(NVSStream(-1, false, &overflow).end()), NResultFail);
    NVSStream s(8);
    s.rect(0, 0, 8, 8).jpeg(true, false, 1, 1, NVSComponent{40}, {-12}, {9});
    ASSERT_EQ(f.frame(s.end()), NResultOK);
    EXPECT_EQ(nvsBlockAt(f.fb(), 0, 0),
              nvsExpectedPixels(8, coefficientsOf(NVSComponent{40}), coefficientsOf(NVSComponent{-12}),
                                coefficientsOf(NVSComponent{9})));
}

TEST(NVSDecoder, FrameSizesOutsideTheLimitsAndMissingLayersAreRefused) {
    for (auto [width, height] : {std::pair<int64_t, int64_t>{0, 8}, {100000, 8}, {16384, 16384}, {-8, 8}}) {
        NVSFixture f(width, height);
        EXPECT_EQ(f.frame(NVSStream().end()), NResultFail) << width << "x" << height;
    }
    NVSFixture f(16, 8);
    f.decoder->setFrameBufferLayer(nullptr);
    EXPECT_EQ(f.frame(NVSStream().end()), NResultFail);
    EXPECT_EQ(f.decoder->setSourceType(NMutableMediaType::videoTypeWithFormat(410).get()), NResultFail);
}

}  // namespace
