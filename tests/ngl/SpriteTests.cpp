// Textured objects and sprites over the recording back end: one texture per object, reused and
// dropped; sizes in points; hit tests (alpha, masks, zero-size containers, edges); the tile grid of a
// tiled sprite (partial tiles, growth and shrink with the textures kept); the tiles an updatable
// sprite re-uploads for a dirty rectangle, hostile rectangles and contents included (every upload
// reads its rows, so AddressSanitizer sees any byte outside the bitmap); animated frames at clock
// times set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClassRegistry.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLAnimatedSprite.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLTiledSprite.h"
#include "ngl/scene/NGLValues.h"

namespace {

using ngltest::FakeBackendFixture;
using ngltest::FakeStateManager;
using ngltest::FakeTexture;

constexpr int64_t kSpriteTestMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kSpriteTestMin = std::numeric_limits<int64_t>::min();

// Pixels of an RGBA32 picture held in exactly its own memory (no padding), so that AddressSanitizer
// reports a read of one byte past it. Byte k of pixel (x, y) is (x·7 + y·13 + k) mod 251.
struct SpritePicture {
    SpritePicture(int64_t w, int64_t h, bool bottomUp = false) : width(w), height(h) {
        bytes.resize(size_t(w * h * 4));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                for (int64_t k = 0; k < 4; ++k) {
                    int64_t row = bottomUp ? h - 1 - y : y;  // the storage row of image row y
                    bytes[size_t((row * w + x) * 4 + k)] = uint8_t((x * 7 + y * 13 + k) % 251);
                }
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, w * 4, bottomUp,
                                                bytes.data(), false);
    }
    // The byte sum of an image rectangle (rows counted from the top of the image).
    uint64_t sum(int64_t x, int64_t y, int64_t w, int64_t h) const {
        uint64_t total = 0;
        for (int64_t yy = y; yy < y + h; ++yy)
            for (int64_t xx = x; xx < x + w; ++xx)
                for (int64_t k = 0; k < 4; ++k) total += uint64_t((xx * 7 + yy * 13 + k) % 251);
        return total;
    }
    int64_t width, height;
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

class Sprites : public FakeBackendFixture {
protected:
    void SetUp() override {
        FakeBackendFixture::SetUp();
        if (HasFatalFailure()) return;
        fake->setTexturesReadUploads(true);
        registerTextureEffect();
    }
    NRef<NGLPrepareInfo> prepareInfo() {
        return NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(),
                                               NRect{{0, 0}, {64, 48}}, NRect{{0, 0}, {64, 48}}, 0, false,
                                               false, 1, NPoint{0, 0});
    }
    static FakeTexture* tile(NGLTiledSprite2* sprite, uint64_t index) {
        return ncast<FakeTexture>(sprite->tileTextures()->objectAtIndexNoRetain(index));
    }
};

// ---- textured objects ----

TEST_F(Sprites, ATexturedObjectKeepsOneTextureUntilItsBitmapGoes) {
    SpritePicture first(4, 4), second(8, 2), third(2, 2);
    NRef<NGLSprite> sprite = makeObject<NGLSprite>();
    sprite->setTextureOption(0);  // before any texture: the texture is made with it
    sprite->setBitmap(first.bitmap.get());
    auto* made = ncast<FakeTexture>(sprite->appliedTexture());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->filterMode(), 0);
    sprite->setBitmap(second.bitmap.get());
    EXPECT_EQ(sprite->appliedTexture(), made) << "a second bitmap reuses the texture";
    EXPECT_EQ(fake->log()->linesStartingWith(made->name() + ".setBitmap").size(), 2u);
    sprite->setTextureOption(1);  // after: the texture gets it at once
    EXPECT_EQ(made->filterMode(), 1);
    EXPECT_FALSE(manager->valueForKey(sprite.get(), kNGLTexturedObjectTexture))
        << "the texture is not readable";
    const std::string firstName = made->name();
    sprite->setBitmap(nullptr);  // the texture goes (at once: this manager records no changes)
    EXPECT_EQ(sprite->appliedTexture(), nullptr);
    EXPECT_EQ(fake->log()->linesWith(firstName + ".dtor").size(), 1u);
    sprite->setBitmap(third.bitmap.get());
    ASSERT_TRUE(sprite->appliedTexture());
    EXPECT_NE(ncast<FakeTexture>(sprite->appliedTexture())->name(), firstName) << "a new one after null";
}

TEST_F(Sprites, BitmapSizesInPointsFollowTheInterfaceAndScreenScales) {
    struct Case {
        int64_t width, height;
        float interfaceScale, screenScale;
        int64_t points[2];
    };
    const Case cases[] = {
        {101, 50, 1, 2, {51, 25}},   // 50.5 goes up, 25.0 stays
        {101, 50, 1, 1, {101, 50}},  // the same size
        {3, 7, 2, 1, {6, 14}},       // interface scale enlarges
        {5, 5, 1, 4, {1, 1}},        // 1.25 goes down
        {5, 5, 1, 0, {0, 0}},        // a screen scale of 0: no size, not an infinite one
    };
    for (const Case& c : cases) {
        SpritePicture picture(c.width, c.height);
        NRef<NGLSprite> sprite = makeObject<NGLSprite>();
        sprite->setInterfaceScale(c.interfaceScale);
        sprite->setScreenScale(c.screenScale);
        sprite->setBitmap(picture.bitmap.get());
        NIntSize size = sprite->bitmapSize();
        EXPECT_EQ(size.width, c.points[0]) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.points[1]) << c.width << "x" << c.height;
        EXPECT_EQ(sprite->imageSize().width, c.points[0]);
        EXPECT_EQ(sprite->naturalSize().width, c.width);
    }
}

// ---- hit tests ----

TEST_F(Sprites, HitTestsTakeTheFrameEdgesTheAlphaAndTheMask) {
    // A 4 × 2 mask: the top row's second pixel is transparent (mask row 0 is the top of the frame).
    std::vector<uint8_t> maskBytes(4 * 2 * 4, 255);
    maskBytes[(0 * 4 + 1) * 4 + 3] = 0;
    NRef<NBitmapGeneric> mask = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 2}, 16, false,
                                                               maskBytes.data(), true);
    std::vector<uint8_t> words(4 * 2 * 2, 0);
    NRef<NBitmapGeneric> mask565 =
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGB565, NIntSize{4, 2}, 8, false, words.data(), true);

    struct Case {
        const char* name;
        NRect frame;
        float alpha;
        NBitmap* mask;
        bool child;
        NPoint point;
        bool hit;
    };
    const NRect box{{10, 20}, {100, 50}};
    const NRect small{{0, 0}, {4, 2}};
    const NRect none{{0, 0}, {0, 0}};
    const Case cases[] = {
        {"inside", box, 1, nullptr, false, {50, 40}, true},
        {"bottom-left corner", box, 1, nullptr, false, {10, 20}, true},
        {"top-right corner", box, 1, nullptr, false, {110, 70}, true},
        {"left of the left edge", box, 1, nullptr, false, {9.99, 40}, false},
        {"above the top edge", box, 1, nullptr, false, {50, 70.01}, false},
        {"alpha 0", box, 0, nullptr, false, {50, 40}, false},
        {"transparent mask pixel", small, 1, mask.get(), false, {1.2, 1.4}, false},
        {"opaque mask pixel below it", small, 1, mask.get(), false, {1.2, 0.4}, true},
        {"a point that rounds outside the mask", small, 1, mask.get(), false, {3.6, 0.2}, true},
        {"a 16-bit mask is refused", small, 1, mask565.get(), false, {1.2, 1.4}, true},
        {"zero-size container with a child", none, 1, nullptr, true, {500, -300}, true},
        {"zero-size sprite alone, elsewhere", none, 1, nullptr, false, {1, 0}, false},
        {"zero-size sprite alone, at its origin", none, 1, nullptr, false, {0, 0}, true},
    };
    for (const Case& c : cases) {
        NRef<NGLSprite> sprite = makeObject<NGLSprite>();
        sprite->setFrame(c.frame);
        sprite->setAlpha(c.alpha);
        sprite->setMask(c.mask);
        if (c.child) sprite->addChild(makeObject<NGLSprite>().get());
        (void)sprite->updateWorldTransform(prepareInfo().get());
        EXPECT_EQ(sprite->hitTest(c.point), c.hit) << c.name;
        EXPECT_EQ(sprite->hitTestImmediate(c.point), c.hit) << c.name;
    }
}

TEST_F(Sprites, ATransparentSpriteIsHitWhileItsAlphaAnimates) {
    manager->setTransactionsEnabled(true);
    NRef<NGLSprite> sprite = makeObject<NGLSprite>();
    sprite->setFrame(NRect{{0, 0}, {10, 10}});
    sprite->setAlpha(0);
    pass();
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_FALSE(sprite->hitTest(NPoint{5, 5}));
    sprite->animateAlphaFromTo(0, 0, 10, 0);  // stays at 0 while it runs
    pass();
    EXPECT_TRUE(sprite->hitTest(NPoint{5, 5}));
    EXPECT_FALSE(sprite->hitTestImmediate(NPoint{5, 5})) << "the applied test does not consult animations";
}

// ---- tiled sprites ----

TEST_F(Sprites, TheTileGridCoversTheContentWithPartialLastTiles) {
    struct Case {
        int64_t width, height, tile;
        int32_t columns, rows;
        int64_t lastWidth, bottomHeight;
    };
    const Case cases[] = {
        {1000, 600, 256, 4, 3, 232, 88},
        {512, 256, 256, 2, 1, 256, 256},  // exact multiples: no partial tiles
        {1, 1, 256, 1, 1, 1, 1},
        {257, 513, 256, 2, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SpritePicture picture(c.width, c.height);
        NRef<NGLTiledSprite2> sprite = makeObject<NGLTiledSprite2>();
        sprite->setTileSize(NIntSize{c.tile, c.tile});
        sprite->setBitmap(picture.bitmap.get());
        (void)sprite->updateWorldTransform(prepareInfo().get());
        ASSERT_EQ(sprite->columns(), c.columns) << c.width;
        ASSERT_EQ(sprite->rows(), c.rows) << c.width;
        ASSERT_EQ(sprite->tileTextures()->count(), uint64_t(c.columns * c.rows));
        ASSERT_EQ(sprite->tileModels()->count(), uint64_t(c.columns * c.rows));
        // Row 0 is the bottom of the content: tile 0 shows the bitmap's last rows, left columns.
        int64_t w0 = c.columns == 1 ? c.lastWidth : c.tile;
        EXPECT_EQ(tile(sprite.get(), 0)->size().width, w0);
        EXPECT_EQ(tile(sprite.get(), 0)->size().height, c.bottomHeight);
        EXPECT_EQ(tile(sprite.get(), 0)->lastSum(),
                  picture.sum(0, c.height - c.bottomHeight, w0, c.bottomHeight));
        uint64_t last = uint64_t(c.columns * c.rows - 1);  // top right: the bitmap's first rows
        int64_t hTop = c.rows == 1 ? c.bottomHeight : c.tile;
        EXPECT_EQ(tile(sprite.get(), last)->size().width, c.lastWidth);
        EXPECT_EQ(tile(sprite.get(), last)->size().height, hTop);
        EXPECT_EQ(tile(sprite.get(), last)->lastSum(),
                  picture.sum(c.width - c.lastWidth, 0, c.lastWidth, hTop));
    }
}

TEST_F(Sprites, TheGridGrowsAndShrinksKeepingItsTextures) {
    SpritePicture picture(1000, 600);
    NRef<NGLTiledSprite2> sprite = makeObject<NGLTiledSprite2>();
    sprite->setBitmap(picture.bitmap.get());
    (void)sprite->updateWorldTransform(prepareInfo().get());
    ASSERT_EQ(sprite->tileTextures()->count(), 12u);
    std::vector<NGLTexture*> before;
    for (uint64_t i = 0; i < 12; ++i) before.push_back(tile(sprite.get(), i));
    NObject* firstModel = sprite->tileModels()->objectAtIndexNoRetain(0);

    sprite->setTileSize(NIntSize{512, 512});  // 2 × 2: textures removed from the end
    (void)sprite->updateWorldTransform(prepareInfo().get());
    ASSERT_EQ(sprite->tileTextures()->count(), 4u);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(tile(sprite.get(), i), before[i]);
    EXPECT_NE(sprite->tileModels()->objectAtIndexNoRetain(0), firstModel) << "models are always made anew";

    sprite->setTileSize(NIntSize{128, 128});  // 8 × 5: new ones appended
    (void)sprite->updateWorldTransform(prepareInfo().get());
    ASSERT_EQ(sprite->tileTextures()->count(), 40u);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(tile(sprite.get(), i), before[i]);

    const int64_t rejected[][2] = {{0, 0}, {-5, 10}, {10, 0}};
    for (const auto& size : rejected) {
        sprite->setTileSize(NIntSize{size[0], size[1]});
        EXPECT_EQ(sprite->appliedTileSize().width, 128) << "a tile size of 0 or less is ignored";
        EXPECT_FALSE(sprite->needsRebuild());
    }
    sprite->setContentRect(sprite->appliedContentRect());
    EXPECT_FALSE(sprite->needsRebuild()) << "the same content again does not rebuild";
}

TEST_F(Sprites, SubdivisionsSplitEachTileMeshAndRebuildTheGrid) {
    SpritePicture picture(300, 200);
    NRef<NGLTiledSprite2> sprite = makeObject<NGLTiledSprite2>();
    sprite->setBitmap(picture.bitmap.get());
    (void)sprite->updateWorldTransform(prepareInfo().get());
    ASSERT_EQ(sprite->tileModels()->count(), 2u);
    EXPECT_EQ(ncast<NGLModel>(sprite->tileModels()->objectAtIndexNoRetain(0))->indexCount(), 6u);

    sprite->setSubdivisions(3);
    EXPECT_TRUE(sprite->needsRebuild());
    EXPECT_EQ(sprite->subdivisions(), 3);
    NRef<NNumber> read(ncast<NNumber>(sprite->valueForKey(kNGLTiledSpriteSubdivisions).get()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->intValue(), 3);
    (void)sprite->updateWorldTransform(prepareInfo().get());
    // Tile 1 is the right column: 44 × 200 content pixels from x = 256, in a 4 × 4 vertex mesh whose
    // texture t runs from 1 at the bottom to 0 at the top.
    NGLModel* model = ncast<NGLModel>(sprite->tileModels()->objectAtIndexNoRetain(1));
    ASSERT_EQ(model->indexCount(), 54u);
    ASSERT_EQ(model->vertexFloatCount(), 16u * 6u);
    const float* last = model->vertexData() + 15 * 6;  // top right
    EXPECT_FLOAT_EQ(last[0], 300);
    EXPECT_FLOAT_EQ(last[1], 200);
    EXPECT_FLOAT_EQ(last[3], 0);
    EXPECT_FLOAT_EQ(model->vertexData()[3], 1);
    EXPECT_EQ(tile(sprite.get(), 1)->lastSum(), picture.sum(256, 0, 44, 200));

    for (int32_t ignored : {0, -4}) {
        sprite->setSubdivisions(ignored);
        EXPECT_EQ(sprite->appliedSubdivisions(), 3);
        EXPECT_FALSE(sprite->needsRebuild());
    }
    sprite->setSubdivisions(1 << 20);  // held at the limit
    EXPECT_EQ(sprite->appliedSubdivisions(), kNGLTiledSpriteMaxSubdivisions);
}

// The tiles an update re-uploads, 256 × 256 tiles over a 1000 × 600 content (4 columns, 3 rows;
// tile index = row × 4 + column, row 0 at the bottom). The rectangles come from a remote server: the
// hostile ones upload nothing outside the bitmap, which wraps exactly its own memory.
TEST_F(Sprites, AnUpdateReuploadsTheTilesItsDirtyRectanglesTouch) {
    struct Case {
        const char* name;
        std::vector<NIntRect> dirty;
        std::vector<int32_t> tiles;
    };
    auto r = [](int64_t x, int64_t y, int64_t w, int64_t h) { return NIntRect{{x, y}, {w, h}}; };
    const Case cases[] = {
        {"one tile near the top", {r(300, 10, 20, 20)}, {9}},
        {"the bottom band", {r(0, 590, 1000, 10)}, {0, 1, 2, 3}},
        {"two far apart: each its own tile", {r(0, 0, 10, 10), r(500, 500, 10, 10)}, {5, 8}},
        {"three in one tile, once", {r(10, 10, 5, 5), r(20, 20, 5, 5), r(30, 30, 5, 5)}, {8}},
        {"one across two tiles and one far off", {r(250, 10, 10, 10), r(990, 590, 5, 5)}, {3, 8, 9}},
        {"starting past the right edge", {r(1001, 0, 10, 10)}, {}},
        {"clipped at the right edge", {r(990, 0, 50, 10)}, {11}},
        {"the last pixel", {r(999, 599, 1, 1)}, {3}},
        {"zero width on a tile boundary", {r(256, 0, 0, 100)}, {}},
        {"zero height", {r(10, 10, 100, 0)}, {}},
        {"negative origin", {r(-50, -50, 100, 100)}, {8}},
        {"negative size", {r(100, 100, -10, -10)}, {}},
        {"far negative", {r(kSpriteTestMin, kSpriteTestMin, 10, 10)}, {}},
        {"huge", {r(0, 0, kSpriteTestMax, kSpriteTestMax)}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"huge from far negative", {r(kSpriteTestMin, kSpriteTestMin, kSpriteTestMax, kSpriteTestMax)}, {}},
        {"huge offset", {r(kSpriteTestMax, kSpriteTestMax, kSpriteTestMax, kSpriteTestMax)}, {}},
        {"beside a hostile one", {r(300, 10, 20, 20), r(kSpriteTestMax, 0, 1, 1)}, {9}},
        {"beside an empty one", {r(300, 10, 20, 20), r(990, 590, 0, 0)}, {9}},
    };
    SpritePicture picture(1000, 600);
    for (const Case& c : cases) {
        NRef<NGLUpdatableTiledSprite2> sprite = makeObject<NGLUpdatableTiledSprite2>();
        sprite->setBitmap(picture.bitmap.get());
        sprite->setContentRect(NIntRect{{0, 0}, {1000, 600}});
        sprite->requestTilesUpdate();  // the first update builds the grid
        ASSERT_EQ(sprite->lastUploadedTiles().size(), 12u);
        for (const NIntRect& rect : c.dirty) sprite->setDirtyRect(rect);
        sprite->requestTilesUpdate();
        EXPECT_EQ(sprite->lastUploadedTiles(), c.tiles) << c.name;
        NIntRect& pending = sprite->pendingDirtyRect();
        EXPECT_TRUE(pending.size.width == 0 && pending.size.height == 0 && pending.origin.x == 0) << c.name;
        for (int32_t index : c.tiles) {
            // Whole tiles, straight from the bitmap.
            int64_t column = index % 4, row = index / 4;
            int64_t w = column == 3 ? 232 : 256, h = row == 0 ? 88 : 256, y = (2 - row) * 256;
            EXPECT_EQ(tile(sprite.get(), uint64_t(index))->lastSum(), picture.sum(column * 256, y, w, h))
                << c.name;
        }
    }
}

// Rectangles kept one by one stop counting once there are too many of them, or once the pending
// rectangle is set directly: the update then takes their bounding box, so no change is ever lost.
TEST_F(Sprites, TooManyRectanglesOrADirectlySetPendingRectangleUploadTheBox) {
    SpritePicture picture(1000, 600);
    auto r = [](int64_t x, int64_t y, int64_t w, int64_t h) { return NIntRect{{x, y}, {w, h}}; };
    struct Case {
        const char* name;
        size_t count;  // rectangles of 1 x 1 at the top left, then one at the bottom right
        bool direct;   // the producer widens the pending rectangle itself before the last one
        size_t tiles;
    };
    const size_t kept = 32;
    const Case cases[] = {
        {"as many as are kept", kept - 1, false, 2},
        {"one more than are kept", kept, false, 12},
        {"set directly", 1, true, 12},
    };
    for (const Case& c : cases) {
        NRef<NGLUpdatableTiledSprite2> sprite = makeObject<NGLUpdatableTiledSprite2>();
        sprite->setBitmap(picture.bitmap.get());
        sprite->setContentRect(NIntRect{{0, 0}, {1000, 600}});
        sprite->updateTiles();
        for (size_t i = 0; i < c.count; ++i) sprite->addDirtyRect(r(int64_t(i), int64_t(i), 1, 1));
        if (c.direct) sprite->pendingDirtyRect() = r(0, 0, 1000, 600);
        sprite->addDirtyRect(r(990, 590, 5, 5));
        sprite->updateTiles();
        EXPECT_EQ(sprite->lastUploadedTiles().size(), c.tiles) << c.name;
    }
}

TEST_F(Sprites, ANewContentRectangleRebuildsAndABitmapAloneUploadsNothing) {
    SpritePicture picture(1000, 600), other(1000, 600);
    NRef<NGLUpdatableTiledSprite2> sprite = makeObject<NGLUpdatableTiledSprite2>();
    sprite->setBitmap(picture.bitmap.get());
    sprite->setContentRect(NIntRect{{0, 0}, {1000, 600}});
    sprite->requestTilesUpdate();
    ngltest::SharedLog log = fake->log();
    log->clear();
    sprite->setBitmap(other.bitmap.get());
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_TRUE(log->linesWith("Bytes").empty()) << "a bitmap change alone uploads nothing";
    sprite->setDirtyRect(NIntRect{{300, 10}, {20, 20}});
    sprite->setContentRect(NIntRect{{0, 0}, {500, 600}});
    sprite->requestTilesUpdate();
    EXPECT_EQ(sprite->lastUploadedTiles().size(), 6u) << "the whole new grid, not the dirty tile";
    EXPECT_EQ(sprite->columns(), 2);
    EXPECT_EQ(sprite->pendingDirtyRect().size.width, 0);
}

// Contents and bitmaps that do not fit each other: the content is clamped to the bitmap at each
// rebuild, and a bitmap swapped for a smaller one between updates is never read past its end.
TEST_F(Sprites, HostileContentsAndSwappedBitmapsUploadOnlyInsideTheBitmap) {
    struct Case {
        const char* name;
        NIntRect content;
        int32_t columns, rows;
    };
    const Case cases[] = {
        {"larger than the bitmap", {{-100, -100}, {5000, 5000}}, 3, 2},
        {"outside the bitmap", {{400, 300}, {50, 50}}, 0, 0},
        {"negative size", {{10, 10}, {-20, -20}}, 0, 0},
        {"huge", {{kSpriteTestMax, kSpriteTestMax}, {kSpriteTestMax, kSpriteTestMax}}, 0, 0},
        {"from far negative", {{kSpriteTestMin, 0}, {kSpriteTestMax, 150}}, 0, 0},
        {"partly outside", {{250, 150}, {500, 500}}, 1, 1},
    };
    SpritePicture picture(300, 200);
    for (const Case& c : cases) {
        NRef<NGLUpdatableTiledSprite2> sprite = makeObject<NGLUpdatableTiledSprite2>();
        sprite->setTileSize(NIntSize{128, 128});
        sprite->setBitmap(picture.bitmap.get());
        sprite->setContentRect(c.content);
        sprite->requestTilesUpdate();
        EXPECT_EQ(sprite->columns(), c.columns) << c.name;
        EXPECT_EQ(sprite->rows(), c.rows) << c.name;
        EXPECT_LE(sprite->gridContentSize().width, 300) << c.name;
    }

    NRef<NGLUpdatableTiledSprite2> sprite = makeObject<NGLUpdatableTiledSprite2>();
    sprite->setTileSize(NIntSize{128, 128});
    sprite->setBitmap(picture.bitmap.get());
    sprite->setContentRect(NIntRect{{0, 0}, {300, 200}});
    sprite->requestTilesUpdate();
    SpritePicture smaller(100, 50);
    sprite->setBitmap(smaller.bitmap.get());  // the grid stays (3 × 2 over 300 × 200)
    sprite->setDirtyRect(NIntRect{{0, 0}, {300, 200}});
    sprite->requestTilesUpdate();
    // Only the tile that still has pixels is uploaded: the top-left, clipped to 100 × 50.
    ASSERT_EQ(sprite->lastUploadedTiles(), std::vector<int32_t>{3});
    EXPECT_EQ(tile(sprite.get(), 3)->lastSum(), smaller.sum(0, 0, 100, 50));
    SpritePicture empty(0, 0);
    sprite->setBitmap(empty.bitmap.get());
    sprite->setDirtyRect(NIntRect{{0, 0}, {300, 200}});
    sprite->requestTilesUpdate();
    EXPECT_TRUE(sprite->lastUploadedTiles().empty());
}

// ---- the older tiled pair ----

TEST_F(Sprites, TheOlderTiledSpriteScalesItsTileSourcesAndWaitsForTheFrameInPixels) {
    SpritePicture picture(1000, 600);
    NRef<NGLTiledSprite> sprite = makeObject<NGLTiledSprite>();
    EXPECT_NE(sprite->cast(NGLTiledSprite::kClass), nullptr);
    EXPECT_NE(sprite->cast(NGLSprite::kClass), nullptr);
    EXPECT_EQ(sprite->cast(NGLTiledSprite2::kClass), nullptr);
    sprite->setScreenScaleImmediate(2);
    sprite->setBitmap(picture.bitmap.get());
    sprite->setContentSize(NIntSize{1000, 600});
    sprite->setFrame(NRect{{7, 9}, {400, 300}});  // 800 pixels wide: not the bitmap's 1000
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_TRUE(sprite->needsRebuild());
    EXPECT_EQ(sprite->tileModels(), nullptr);
    sprite->setFrame(NRect{{7, 9}, {500, 300}});
    (void)sprite->updateWorldTransform(prepareInfo().get());
    ASSERT_FALSE(sprite->needsRebuild());
    ASSERT_EQ(sprite->columns(), 4);
    ASSERT_EQ(sprite->rows(), 3);
    EXPECT_EQ(tile(sprite.get(), 0)->lastSum(), picture.sum(0, 512, 256, 88));
    EXPECT_EQ(tile(sprite.get(), 11)->lastSum(), picture.sum(768, 0, 232, 256));

    // A new bitmap rebuilds but keeps the content size; the tile scale multiplies every source value.
    sprite->setTileScale(0.5);
    sprite->setBitmap(picture.bitmap.get());
    EXPECT_EQ(sprite->appliedContentSize().width, 1000);
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_EQ(tile(sprite.get(), 0)->size().width, 128);
    EXPECT_EQ(tile(sprite.get(), 0)->lastSum(), picture.sum(0, 256, 128, 128));
    EXPECT_EQ(sprite->lastUploadedTiles().size(), 12u);

    // Scales that are no use read nothing outside the bitmap (the picture wraps exactly its memory).
    for (double scale : {0.0, -1.0, 1e300, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        sprite->setTileScale(scale);
        sprite->setBitmap(picture.bitmap.get());
        (void)sprite->updateWorldTransform(prepareInfo().get());
        EXPECT_TRUE(sprite->lastUploadedTiles().empty()) << scale;
    }

    // Key 23 holds the mesh cells here; key 22 is the tile scale.
    sprite->setTileScale(1);
    sprite->setSubdivisions(2);
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_EQ(ncast<NGLModel>(sprite->tileModels()->objectAtIndexNoRetain(0))->indexCount(), 24u);
    NRef<NNumber> cells(ncast<NNumber>(sprite->valueForKey(kNGLOlderTiledSpriteSubdivisions).get()));
    NRef<NNumber> scale(ncast<NNumber>(sprite->valueForKey(kNGLOlderTiledSpriteTileScale).get()));
    ASSERT_TRUE(cells && scale);
    EXPECT_EQ(cells->intValue(), 2);
    EXPECT_EQ(scale->doubleValue(), 1.0);
}

TEST_F(Sprites, TheOlderUpdatableSpriteReuploadsTheTouchedTilesOnItsOwnKeys) {
    SpritePicture picture(1000, 600);
    NRef<NGLUpdatableTiledSprite> sprite = makeObject<NGLUpdatableTiledSprite>();
    EXPECT_NE(sprite->cast(NGLTiledSprite::kClass), nullptr);
    EXPECT_EQ(sprite->cast(NGLUpdatableTiledSprite2::kClass), nullptr);
    sprite->setBitmap(picture.bitmap.get());
    sprite->setContentSize(NIntSize{1000, 600});
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_TRUE(sprite->needsRebuild()) << "only an update rebuilds";
    sprite->requestTilesUpdate();
    ASSERT_EQ(sprite->lastUploadedTiles().size(), 12u);

    sprite->setDirtyRect(NIntRect{{300, 10}, {20, 20}});
    sprite->setDirtyRect(NIntRect{{kSpriteTestMax, 0}, {1, 1}});  // clipped to the content: nothing
    sprite->requestTilesUpdate();
    EXPECT_EQ(sprite->lastUploadedTiles(), (std::vector<int32_t>{9}));
    EXPECT_EQ(tile(sprite.get(), 9)->lastSum(), picture.sum(256, 0, 256, 256));
    sprite->setDirtyRect(NIntRect{{kSpriteTestMin, kSpriteTestMin}, {10, 10}});
    sprite->requestTilesUpdate();
    EXPECT_TRUE(sprite->lastUploadedTiles().empty());

    EXPECT_TRUE(sprite->storedFlag());
    sprite->setStoredFlag(false);
    EXPECT_FALSE(sprite->storedFlag());
    sprite->setContentSize(NIntSize{512, 512});
    sprite->setDirtyRect(NIntRect{{0, 0}, {10, 10}});
    sprite->requestTilesUpdate();  // a new content size: the whole grid again
    EXPECT_EQ(sprite->lastUploadedTiles().size(), 4u);
    EXPECT_EQ(sprite->pendingDirtyRect().size.width, 0);
}

TEST_F(Sprites, ABottomUpBitmapIsReadByItsStorageRows) {
    SpritePicture topDown(40, 30), bottomUp(40, 30, true);
    for (SpritePicture* picture : {&topDown, &bottomUp}) {
        NRef<NGLUpdatableTiledSprite2> sprite = makeObject<NGLUpdatableTiledSprite2>();
        sprite->setTileSize(NIntSize{16, 16});
        sprite->setBitmap(picture->bitmap.get());
        sprite->setContentRect(NIntRect{{0, 0}, {40, 30}});
        sprite->requestTilesUpdate();
        // Tile 0 (bottom left) holds image rows 16-29: the same pixels whichever way they are stored.
        EXPECT_EQ(tile(sprite.get(), 0)->lastSum(), topDown.sum(0, 16, 16, 14));
        ngltest::SharedLog log = fake->log();
        log->clear();
        sprite->setDirtyRect(NIntRect{{20, 0}, {1, 1}});
        sprite->requestTilesUpdate();
        EXPECT_EQ(sprite->lastUploadedTiles(), std::vector<int32_t>{4});
        EXPECT_EQ(tile(sprite.get(), 4)->lastSum(), topDown.sum(16, 0, 16, 16));
        EXPECT_EQ(log->linesWith("flipped").size(), picture == &bottomUp ? 1u : 0u);
    }
}

// ---- animated sprite ----

TEST_F(Sprites, AnimatedFramesFollowTheFrameClock) {
    std::vector<SpritePicture> pictures;
    for (int i = 0; i < 10; ++i) pictures.emplace_back(2, 2);
    NRef<NMutableArray> frames = NMutableArray::array();
    for (SpritePicture& picture : pictures) frames->addObject(picture.bitmap.get());
    struct Case {
        const char* name;
        int32_t rate;
        double elapsed;
        int32_t frame;
        bool running;
    };
    const Case cases[] = {
        {"at the start", 30, 0, 0, true},        {"within the first thirtieth", 30, 0.03, 0, true},
        {"the second frame", 30, 0.04, 1, true}, {"the tenth frame", 30, 0.32, 9, true},
        {"past the end", 30, 0.34, 0, false},    {"a rate of 0 stays on frame 0", 0, 1000, 0, true},
    };
    for (const Case& c : cases) {
        NRef<NGLAnimatedSprite> sprite = makeObject<NGLAnimatedSprite>();
        sprite->setFrame(NRect{{0, 0}, {10, 10}});
        sprite->setFrames(frames.get());
        sprite->setFramesPerSecond(c.rate);
        sprite->setRunning(true);
        ASSERT_EQ(sprite->frameTextures()->count(), 10u);
        EXPECT_EQ(sprite->appliedBitmap(), pictures[0].bitmap.get()) << "the first frame is the bitmap";
        clock->advance(c.elapsed);
        NRef<NGLPrepareInfo> info = prepareInfo();
        (void)sprite->updateWorldTransform(info.get());
        EXPECT_EQ(sprite->currentFrameIndex(), c.frame) << c.name;
        EXPECT_EQ(sprite->appliedRunning(), c.running) << c.name;
        EXPECT_EQ(sprite->isShown(), c.running) << c.name << ": the end hides the sprite";
        EXPECT_EQ(info->anotherFrame, c.running) << c.name;
    }
}

TEST_F(Sprites, RestartingAnAnimationRetakesItsStartTime) {
    SpritePicture a(2, 2), b(2, 2), c(2, 2);
    NRef<NMutableArray> frames = NMutableArray::array();
    for (SpritePicture* picture : {&a, &b, &c}) frames->addObject(picture->bitmap.get());
    NRef<NGLAnimatedSprite> sprite = makeObject<NGLAnimatedSprite>();
    sprite->setFrames(frames.get());
    sprite->setFramesPerSecond(10);
    sprite->setRunning(true);
    clock->advance(0.15);
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_EQ(sprite->currentFrameIndex(), 1);
    sprite->setRunning(true);
    EXPECT_EQ(sprite->currentFrameIndex(), 0);
    clock->advance(0.25);
    (void)sprite->updateWorldTransform(prepareInfo().get());
    EXPECT_EQ(sprite->currentFrameIndex(), 2) << "counted from the second start";
    sprite->setFrames(frames.get());
    EXPECT_EQ(sprite->currentFrameIndex(), 0);
    EXPECT_TRUE(sprite->appliedRunning()) << "a new frame list keeps it running";
}

}  // namespace
