// Sprites drawn by a real render manager on llvmpipe through the Direct3D 11 back end, read back
// whole: a sprite's bitmap row 0 lands at the top of its frame and its alpha blends premultiplied;
// tiled sprites (the older one too) read back equal to their source whatever the tile size (bottom-up
// bitmaps too); an update with one dirty rectangle changes only the tiles it touches; a view shows
// what it painted, row 0 at the top; a frame drawn in parts draws only the tiles its parts touch, and
// parts merge where the rectangle around them covers little more than they do;
// mosaic and nine-patch pictures
// worked out from their layout rules; animated frames at clock times set by hand. Sampling is point
// sampling and every quad lies on whole points (one point is one pixel), so the comparisons are exact
// unless a case states a tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLAnimatedSprite.h"
#include "ngl/scene/NGLMosaicSprite.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLTiledSprite.h"
#include "ngl/scene/NGLView.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kSpriteViewWidth = 64;
constexpr int kSpriteViewHeight = 48;

using SpriteRGBA = testgl::PixelRGBA;

// An RGBA32 picture whose rows the test writes (row 0 at the top of the image), optionally stored
// bottom-up; the bitmap wraps the bytes.
struct SpriteImage {
    SpriteImage(int w, int h, bool bottomUp = false) : width(w), height(h), flipped(bottomUp) {
        bytes.assign(size_t(w) * h * 4, 0);
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, int64_t(w) * 4, bottomUp,
                                                bytes.data(), false);
    }
    uint8_t* at(int x, int y) { return &bytes[(size_t(flipped ? height - 1 - y : y) * width + x) * 4]; }
    void set(int x, int y, SpriteRGBA c) {
        for (int k = 0; k < 4; ++k) at(x, y)[k] = uint8_t(c[size_t(k)]);
    }
    SpriteRGBA get(int x, int y) {
        uint8_t* p = at(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    // An opaque pattern distinct from pixel to pixel.
    void pattern(int seed) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                set(x, y, {(x * 37 + seed) % 256, (y * 53 + seed) % 256, (x * y + seed * 7) % 256, 255});
    }
    void fill(SpriteRGBA c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) set(x, y, c);
    }
    int width, height;
    bool flipped;
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

class SpritePixels : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        openView(kSpriteViewWidth, kSpriteViewHeight);
        if (HasFatalFailure()) return;
        clock->now_ = 500.0;
    }
    // Compares a region of the read-back with what `expected` says of each pixel (view coordinates,
    // y from the bottom); answers the first difference.
    template <class Expected>
    ::testing::AssertionResult region(const std::vector<uint8_t>& pixels, int x0, int y0, int w, int h,
                                      Expected expected, int tolerance = 0) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                SpriteRGBA got = at(pixels, x, y), want = expected(x, y);
                for (size_t k = 0; k < 4; ++k)
                    if (std::abs(got[k] - want[k]) > tolerance)
                        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel "
                                                             << k << ": " << got[k] << " vs " << want[k];
            }
        return ::testing::AssertionSuccess();
    }

    const SpriteRGBA black{0, 0, 0, 255};
};

TEST_F(SpritePixels, BitmapRowZeroIsDrawnAlongTheTopOfTheFrame) {
    SpriteImage image(5, 4);
    image.pattern(1);
    NRef<NGLSprite> sprite = add<NGLSprite>();
    sprite->setBitmap(image.bitmap.get());
    sprite->setFrame(NRect{{10, 20}, {5, 4}});
    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(region(pixels, 10, 20, 5, 4, [&](int x, int y) { return image.get(x - 10, 23 - y); }));
    EXPECT_TRUE(region(pixels, 0, 0, 10, 48, [&](int, int) { return black; })) << "nothing left of it";
}

// Premultiplied pixels at a sprite alpha over an opaque background: result = source × alpha +
// destination × (1 − source alpha × alpha). Tolerance 1: llvmpipe rounds the products its own way.
TEST_F(SpritePixels, AlphaBlendsPremultiplied) {
    tree->setClearColor(NColor::colorWithRGBA(51, 102, 153, 255).get());
    struct Case {
        SpriteRGBA source;
        float alpha;
    };
    const Case cases[] = {
        {{200, 100, 50, 255}, 1.0f},                             // opaque: the source itself
        {{200, 100, 50, 255}, 0.5f}, {{100, 50, 0, 128}, 1.0f},  // half-covered, premultiplied
        {{100, 50, 0, 128}, 0.5f},   {{0, 0, 0, 0}, 1.0f},       // transparent: the background
    };
    int x = 2;
    std::vector<NRef<NGLSprite>> sprites;
    std::vector<SpriteImage> images;
    images.reserve(std::size(cases));
    for (const Case& c : cases) {
        images.emplace_back(2, 2);
        images.back().fill(c.source);
        NRef<NGLSprite> sprite = add<NGLSprite>();
        sprite->setBitmap(images.back().bitmap.get());
        sprite->setFrame(NRect{{double(x), 10}, {4, 4}});
        sprite->setAlpha(c.alpha);
        sprites.push_back(sprite);
        x += 6;
    }
    std::vector<uint8_t> pixels = frame();
    SpriteRGBA background = at(pixels, 0, 0);
    x = 2;
    for (const Case& c : cases) {
        double sourceAlpha = c.source[3] / 255.0 * c.alpha;
        auto expected = [&](int, int) {
            SpriteRGBA out;
            for (size_t k = 0; k < 4; ++k)
                out[k] = int(c.source[k] * double(c.alpha) + background[k] * (1 - sourceAlpha) + 0.5);
            out[3] = 255;  // the target's alpha stays opaque over an opaque background
            return out;
        };
        EXPECT_TRUE(region(pixels, x, 10, 4, 4, expected, 1))
            << "source alpha " << c.source[3] << ", alpha " << c.alpha;
        x += 6;
    }
}

// A tiled sprite whose size is no multiple of its tile size reads back equal to its source; so does
// a bottom-up bitmap, and one tile larger than the whole content.
TEST_F(SpritePixels, TiledSpritesReadBackEqualToTheirSource) {
    struct Case {
        int width, height, tile;
        bool bottomUp;
    };
    const Case cases[] = {
        {37, 23, 8, false}, {37, 23, 8, true}, {48, 32, 16, false}, {30, 20, 64, false}, {61, 45, 7, true},
    };
    for (const Case& c : cases) {
        SpriteImage image(c.width, c.height, c.bottomUp);
        image.pattern(c.tile);
        NRef<NGLTiledSprite2> sprite = add<NGLTiledSprite2>();
        sprite->setTileSize(NIntSize{c.tile, c.tile});
        sprite->setBitmap(image.bitmap.get());
        sprite->setFrame(NRect{{1, 2}, {double(c.width), double(c.height)}});
        std::vector<uint8_t> pixels = frame();
        EXPECT_TRUE(region(pixels, 1, 2, c.width, c.height,
                           [&](int x, int y) { return image.get(x - 1, c.height - 1 - (y - 2)); }))
            << c.width << "x" << c.height << " in tiles of " << c.tile << (c.bottomUp ? ", bottom-up" : "");
        tree->removeChild(sprite.get());
    }
}

// The older tiled sprite over a bitmap of its frame's size in pixels reads back equal to its source,
// placed at the pass origin (its frame's origin does not move it).
TEST_F(SpritePixels, TheOlderTiledSpriteReadsBackEqualToItsSourceAtThePassOrigin) {
    SpriteImage image(37, 23);
    image.pattern(5);
    NRef<NGLTiledSprite> sprite = add<NGLTiledSprite>();
    sprite->setTileSize(NIntSize{8, 8});
    sprite->setContentSize(NIntSize{37, 23});
    sprite->setBitmap(image.bitmap.get());
    sprite->setFrame(NRect{{9, 9}, {37, 23}});
    std::vector<uint8_t> pixels = frame();
    ASSERT_EQ(sprite->columns(), 5);
    EXPECT_TRUE(region(pixels, 0, 0, 37, 23, [&](int x, int y) { return image.get(x, 22 - y); }));
    EXPECT_TRUE(region(pixels, 37, 0, 64 - 37, 48, [&](int, int) { return black; }));
}

// After every pixel of the bitmap changed, an update with one dirty rectangle re-uploads only the
// tile it touches: the read-back shows the new pixels there and the old ones everywhere else.
TEST_F(SpritePixels, AnUpdateChangesOnlyTheTouchedTiles) {
    SpriteImage image(40, 24);
    image.pattern(3);
    NRef<NGLUpdatableTiledSprite2> sprite = add<NGLUpdatableTiledSprite2>();
    sprite->setTileSize(NIntSize{16, 16});  // 3 columns, 2 rows; the bottom row 8 high
    sprite->setBitmap(image.bitmap.get());
    sprite->setContentRect(NIntRect{{0, 0}, {40, 24}});
    sprite->setFrame(NRect{{0, 0}, {40, 24}});
    sprite->requestTilesUpdate();
    ASSERT_EQ(sprite->lastUploadedTiles().size(), 6u);
    std::vector<uint8_t> before = frame();
    ASSERT_TRUE(region(before, 0, 0, 40, 24, [&](int x, int y) { return image.get(x, 23 - y); }));

    SpriteImage old = image;
    const SpriteRGBA fresh{10, 200, 30, 255};
    image.fill(fresh);  // every pixel changes; only (20, 3, 2, 2) is reported
    sprite->setDirtyRect(NIntRect{{20, 3}, {2, 2}});
    sprite->requestTilesUpdate();
    EXPECT_EQ(sprite->lastUploadedTiles(), std::vector<int32_t>{4}) << "row 1 (the top), column 1";
    std::vector<uint8_t> after = frame();
    EXPECT_TRUE(region(after, 0, 0, 40, 24, [&](int x, int y) {
        bool touched = x >= 16 && x < 32 && y >= 8;  // the tile's whole rectangle
        return touched ? fresh : old.get(x, 23 - y);
    }));
}

// A tiled sprite told to show its bitmap in place reads the bitmap's rows where they lie on the
// processor: a change of the pixels shows at the next frame without an upload (on the GL the tiles
// hold copies until the next upload). A bitmap resized in place after the upload (its storage moved)
// is never read: its tiles are left out until the next upload, which shows the new picture.
TEST_F(SpritePixels, TilesShownInPlaceReadTheBitmapAndNeverItsOldStorage) {
    auto paint = [](NBitmapGeneric* bitmap, int seed) {
        const NIntSize size = bitmap->size();
        for (int64_t y = 0; y < size.height; ++y)
            for (int64_t x = 0; x < size.width; ++x) {
                uint8_t* p = bitmap->rowAddress(y) + x * 4;
                p[0] = uint8_t(x * 5 + seed), p[1] = uint8_t(y * 9 + seed), p[2] = uint8_t(seed * 3),
                p[3] = 255;
            }
    };
    auto shows = [&](const std::vector<uint8_t>& pixels, NBitmapGeneric* bitmap) {
        return region(pixels, 0, 0, 40, 24, [&](int x, int y) {
            const uint8_t* p = bitmap->rowAddress(23 - y) + x * 4;
            return SpriteRGBA{p[0], p[1], p[2], p[3]};
        });
    };
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    bitmap->setSize(NIntSize{40, 24});
    paint(bitmap.get(), 1);
    NRef<NGLUpdatableTiledSprite2> sprite = add<NGLUpdatableTiledSprite2>();
    sprite->setShowsBitmapInPlace(true);
    sprite->setTileSize(NIntSize{16, 16});
    sprite->setBitmap(bitmap.get());
    sprite->setContentRect(NIntRect{{0, 0}, {40, 24}});
    sprite->setFrame(NRect{{0, 0}, {40, 24}});
    sprite->requestTilesUpdate();
    ASSERT_EQ(sprite->lastUploadedTiles().size(), 6u);
    EXPECT_EQ(sprite->drawsBitmapInPlace(), testgl::testsOnProcessor());
    EXPECT_TRUE(shows(frame(), bitmap.get()));

    // New pixels, no upload: the processor's tiles show them, the GL's copies stay.
    NRef<NObject> copied = bitmap->copy();
    NBitmapGeneric* before = ncast<NBitmapGeneric>(copied.get());
    ASSERT_TRUE(before);
    paint(bitmap.get(), 2);
    EXPECT_TRUE(shows(frame(), testgl::testsOnProcessor() ? bitmap.get() : before));

    // The bitmap takes another size in place: new storage, the old freed. The processor leaves the
    // tiles out (the view keeps its black); the GL's copies stay.
    bitmap->setSize(NIntSize{48, 24});
    paint(bitmap.get(), 3);
    std::vector<uint8_t> moved = frame();
    if (testgl::testsOnProcessor())
        EXPECT_TRUE(region(moved, 0, 0, 40, 24, [&](int, int) { return black; }));
    else
        EXPECT_TRUE(shows(moved, before));
    // The next upload shows the new picture.
    sprite->setDirtyRect(NIntRect{{0, 0}, {48, 24}});
    sprite->requestTilesUpdate();
    EXPECT_TRUE(shows(frame(), bitmap.get()));
}

// A frame drawn in parts (the render manager's redraw rectangles): each part draws only the tiles of a
// tiled sprite it touches, so the draw calls count those tiles alone, and a part away from the sprite
// draws none of them; pixels outside the parts keep the last frame's picture.
TEST_F(SpritePixels, AFrameInPartsDrawsOnlyTheTilesItsPartsTouch) {
    SpriteImage image(40, 24);
    image.pattern(3);
    NRef<NGLUpdatableTiledSprite2> sprite = add<NGLUpdatableTiledSprite2>();
    sprite->setTileSize(NIntSize{16, 16});  // 3 columns, 2 rows: the top one 16 high, the bottom one 8
    sprite->setBitmap(image.bitmap.get());
    sprite->setContentRect(NIntRect{{0, 0}, {40, 24}});
    sprite->setFrame(NRect{{0, 0}, {40, 24}});  // the view's bottom 24 rows: rows 24 to 47 from the top
    sprite->requestTilesUpdate();
    const std::vector<uint8_t> before = frame();
    ASSERT_TRUE(region(before, 0, 0, 40, 24, [&](int x, int y) { return image.get(x, 23 - y); }));
    const SpriteRGBA fresh{10, 200, 30, 255};
    image.fill(fresh);
    sprite->setDirtyRect(NIntRect{{0, 0}, {40, 24}});
    sprite->requestTilesUpdate();

    manager->setTracksRedrawRects(true);
    struct Case {
        const char* what;
        NIntRect part;  // view pixels, rows from the top
        uint64_t draws;
    } cases[] = {
        {"inside the top-left tile", NIntRect{{2, 26}, {8, 8}}, 1},
        {"across the two tiles of the middle column", NIntRect{{20, 36}, {4, 8}}, 2},
        {"away from the sprite", NIntRect{{50, 2}, {8, 8}}, 0},
    };
    std::vector<uint8_t> pixels = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->addRedrawRect(c.part);
        const uint64_t drawsBefore = nd3d11DrawCallCount();
        ASSERT_TRUE(manager->renderFrame());
        EXPECT_EQ(nd3d11DrawCallCount() - drawsBefore, c.draws);
        std::vector<uint8_t> drawn(pixels.size());
        ASSERT_EQ(manager->stateManager()->readPixels(0, 0, viewWidth, viewHeight, drawn.data(), drawn.size(),
                                                      kNGLReadPixelsRGBA),
                  NResultOK);
        // Inside the part the new picture (or the black of the view), elsewhere what was there.
        for (int y = 0; y < viewHeight; ++y)
            for (int x = 0; x < viewWidth; ++x) {
                const int top = viewHeight - 1 - y;
                const bool inPart = x >= c.part.origin.x && x < c.part.origin.x + c.part.size.width &&
                                    top >= c.part.origin.y && top < c.part.origin.y + c.part.size.height;
                if (!inPart) continue;
                const SpriteRGBA expected = x < 40 && y < 24 ? fresh : black;
                uint8_t* p = &pixels[(size_t(y) * viewWidth + x) * 4];
                for (size_t k = 0; k < 4; ++k) p[k] = uint8_t(expected[k]);
            }
        EXPECT_EQ(drawn, pixels);
    }
}

// Parts that overlap or nearly meet are drawn as one where the rectangle around them covers little
// more than they do; corner to corner, or far apart, they stay apart; beyond eight, the closest two
// merge until eight are left.
TEST_F(SpritePixels, PartsMergeWhereTheRectangleAroundThemCoversLittleMore) {
    (void)frame();  // the first frame is drawn whole
    manager->setTracksRedrawRects(true);
    auto rect = [](int64_t x, int64_t y, int64_t w, int64_t h) { return NIntRect{{x, y}, {w, h}}; };
    std::vector<NIntRect> grid;
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 3; ++x) grid.push_back(rect(x * 20, y * 20, 2, 2));
    struct Case {
        const char* what;
        std::vector<NIntRect> parts;
        std::vector<NIntRect> drawn;
    } cases[] = {
        {"overlapping", {rect(0, 0, 10, 10), rect(5, 5, 10, 10)}, {rect(0, 0, 15, 15)}},
        {"side by side, a gap apart", {rect(0, 0, 20, 30), rect(30, 0, 20, 30)}, {rect(0, 0, 50, 30)}},
        {"one over the other", {rect(4, 0, 30, 10), rect(4, 14, 30, 10)}, {rect(4, 0, 30, 24)}},
        {"corner to corner",
         {rect(0, 0, 20, 20), rect(24, 24, 20, 20)},
         {rect(0, 0, 20, 20), rect(24, 24, 20, 20)}},
        {"far apart", {rect(0, 0, 8, 8), rect(40, 30, 8, 8)}, {rect(0, 0, 8, 8), rect(40, 30, 8, 8)}},
        {"nine apart: the first two neighbours merge",
         grid,
         {rect(0, 0, 22, 2), rect(40, 0, 2, 2), rect(0, 20, 2, 2), rect(20, 20, 2, 2), rect(40, 20, 2, 2),
          rect(0, 40, 2, 2), rect(20, 40, 2, 2), rect(40, 40, 2, 2)}},
    };
    auto same = [](const NIntRect& a, const NIntRect& b) {
        return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
               a.size.height == b.size.height;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const NIntRect& part : c.parts) manager->addRedrawRect(part);
        ASSERT_TRUE(manager->renderFrame());
        const std::vector<NIntRect> drawn = manager->lastFrameRects();
        ASSERT_EQ(drawn.size(), c.drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i)
            EXPECT_TRUE(same(drawn[i], c.drawn[i]))
                << i << ": " << drawn[i].origin.x << "," << drawn[i].origin.y << " " << drawn[i].size.width
                << "x" << drawn[i].size.height;
    }
}

// A view paints its frame on the layout pass: the background colour, and the canvas's row 0 along the
// top of the frame.
class SpritePaintedView : public NGLView {
public:
    SpritePaintedView() { setBackgroundColor(NColor::colorWithRGBA(200, 0, 0, 255).get()); }
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override {
        NGLView::drawInCanvas(rect, canvas);
        canvas->fillRectWithPixel(0xFF00C800u, NIntRect{{0, 0}, {1, 1}});  // green, top left
    }
};

TEST_F(SpritePixels, AViewShowsWhatItPaintedWithRowZeroAtTheTop) {
    NRef<SpritePaintedView> view = add<SpritePaintedView>();
    view->setFrame(NRect{{10, 20}, {6, 4}});
    view->layoutIfNeeded();  // the test is the layout pass
    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(region(pixels, 10, 20, 6, 4, [&](int x, int y) {
        return x == 10 && y == 23 ? SpriteRGBA{0, 200, 0, 255} : SpriteRGBA{200, 0, 0, 255};
    }));
    EXPECT_TRUE(region(pixels, 0, 0, 10, 48, [&](int, int) { return black; }));
}

// The mosaic repeats an 8 × 8 image from the frame's top left: the image pixel at a frame pixel is
// (x mod 8, (H − 1 − y) mod 8), y counted from the bottom; partial tiles at the right and bottom.
TEST_F(SpritePixels, AMosaicRepeatsItsImageFromTheTopLeft) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{20, 12}, {16, 16}, {5, 3}, {63, 47}};
    SpriteImage image(8, 8);
    image.pattern(9);
    for (const Case& c : cases) {
        NRef<NGLMosaicSprite> mosaic = add<NGLMosaicSprite>();
        mosaic->setBitmap(image.bitmap.get());
        mosaic->setFrame(NRect{{30, 30}, {double(c.width), double(c.height)}});  // the origin is not applied
        std::vector<uint8_t> pixels = frame();
        EXPECT_TRUE(region(pixels, 0, 0, c.width, c.height,
                           [&](int x, int y) { return image.get(x % 8, (c.height - 1 - y) % 8); }))
            << c.width << "x" << c.height;
        EXPECT_TRUE(region(pixels, c.width, 0, kSpriteViewWidth - c.width, kSpriteViewHeight,
                           [&](int, int) { return black; }))
            << c.width << "x" << c.height;
        tree->removeChild(mosaic.get());
    }
}

// Nine solid pieces of different sizes: the picture is painted from the layout rules in the drawing
// order; missing pieces (a short array, an entry that is not a bitmap) are empty and count as 0 × 0.
TEST_F(SpritePixels, NinePatchPiecesFollowTheLayoutRules) {
    const int sizes[9][2] = {{3, 2}, {1, 2}, {2, 3}, {2, 1}, {1, 1}, {3, 1}, {2, 2}, {1, 1}, {4, 2}};
    std::vector<SpriteImage> pieces;
    pieces.reserve(9);
    for (int i = 0; i < 9; ++i) {
        pieces.emplace_back(sizes[i][0], sizes[i][1]);
        pieces.back().fill({20 + 25 * i, 250 - 20 * i, (i * 97) % 256, 255});
    }
    struct Case {
        const char* name;
        int count;       // entries in the array
        int notABitmap;  // an entry replaced by a number, or -1
        NRect frame;
    };
    const Case cases[] = {
        {"all nine", 9, -1, {{5, 6}, {20, 14}}},
        {"no centre", 9, 4, {{5, 6}, {20, 14}}},
        {"a short array of three", 3, -1, {{10, 10}, {12, 9}}},
        {"smaller than its corners", 9, -1, {{5, 6}, {4, 3}}},
    };
    for (const Case& c : cases) {
        NRef<NMutableArray> images = NMutableArray::array();
        for (int i = 0; i < c.count; ++i) {
            if (i == c.notABitmap)
                images->addObject(NNumber::numberWithInt(i).get());
            else
                images->addObject(pieces[size_t(i)].bitmap.get());
        }
        NRef<NGLNinePatchSprite> patch = add<NGLNinePatchSprite>();
        patch->setImages(images.get());
        patch->setFrame(c.frame);
        std::vector<SpriteRGBA> expected(size_t(kSpriteViewWidth) * kSpriteViewHeight, black);
        double w[9] = {}, h[9] = {};
        for (int i = 0; i < c.count; ++i)
            if (i != c.notABitmap) w[i] = sizes[i][0], h[i] = sizes[i][1];
        const double X = c.frame.origin.x, Y = c.frame.origin.y, W = c.frame.size.width,
                     H = c.frame.size.height;
        const double order[9][5] = {
            {0, X, Y + H - h[0], w[0], h[0]},
            {2, X + W - w[2], Y + H - h[2], w[2], h[2]},
            {6, X, Y, w[6], h[6]},
            {8, X + W - w[8], Y, w[8], h[8]},
            {1, X + w[0], Y + H - h[1], W - w[0] - w[2], h[1]},
            {3, X, Y + h[6], w[3], H - h[0] - h[6]},
            {4, X + w[0], Y + h[6], W - w[0] - w[2], H - h[0] - h[6]},
            {5, X + W - w[5], Y + h[8], w[5], H - h[2] - h[8]},
            {7, X + w[6], Y, W - w[6] - w[8], h[7]},
        };
        for (const auto& piece : order) {
            int index = int(piece[0]);
            if (w[index] == 0 || piece[3] <= 0 || piece[4] <= 0) continue;
            for (int y = int(piece[2]); y < int(piece[2] + piece[4]); ++y)
                for (int x = int(piece[1]); x < int(piece[1] + piece[3]); ++x)
                    expected[size_t(y) * kSpriteViewWidth + x] = pieces[size_t(index)].get(0, 0);
        }
        std::vector<uint8_t> pixels = frame();
        EXPECT_TRUE(region(pixels, 0, 0, kSpriteViewWidth, kSpriteViewHeight, [&](int x, int y) {
            return expected[size_t(y) * kSpriteViewWidth + x];
        })) << c.name;
        tree->removeChild(patch.get());
    }
}

// Frames at 10 per second, centred on (20, 20) with an 8 × 8 frame: each time shows its frame, and
// the first pass after the last frame has passed hides the sprite.
TEST_F(SpritePixels, AnimatedFramesFollowTheClock) {
    const SpriteRGBA colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    std::vector<SpriteImage> images;
    images.reserve(3);
    NRef<NMutableArray> frames = NMutableArray::array();
    for (const SpriteRGBA& colour : colours) {
        images.emplace_back(2, 2);
        images.back().fill(colour);
        frames->addObject(images.back().bitmap.get());
    }
    NRef<NGLAnimatedSprite> sprite = add<NGLAnimatedSprite>();
    sprite->setFrames(frames.get());
    sprite->setFramesPerSecond(10);
    sprite->setFrame(NRect{{40, 3}, {8, 8}});  // the origin is not used
    sprite->setCenter(NPoint{20, 20});
    sprite->setRunning(true);
    struct Step {
        double elapsed;  // since the start
        bool shown;
        SpriteRGBA colour;
    };
    const Step steps[] = {{0, true, colours[0]},
                          {0.05, true, colours[0]},
                          {0.15, true, colours[1]},
                          {0.25, true, colours[2]},
                          {0.31, false, black}};
    const double start = clock->now_;
    for (const Step& step : steps) {
        clock->now_ = start + step.elapsed;
        std::vector<uint8_t> pixels = frame();
        EXPECT_TRUE(region(pixels, 16, 16, 8, 8, [&](int, int) { return step.colour; })) << step.elapsed;
        EXPECT_TRUE(region(pixels, 40, 3, 8, 8, [&](int, int) { return black; })) << step.elapsed;
        EXPECT_EQ(sprite->isShown(), step.shown) << step.elapsed;
    }
}

}  // namespace
