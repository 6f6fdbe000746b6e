// The frame-buffer sprite's upload rules against a real frame buffer and a real GL: nothing without a
// pending update; everything after a rebuild, a scale change or new device resources (content not at
// the frame buffer's origin); else the layer's pending rectangles (united) or the frame buffer's dirty
// rectangle, cut to the content. After each upload the view shows the frame buffer's content; the frame
// buffer's own layer takes the changes it uploads, a second view leaves them. On the processor the
// tiles read the frame buffer's rows in place (on the GL they hold copies): its draws never see a
// picture half written, and a frame buffer of another size shows its old picture until the next upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/core/NLock.h"
#include "media/imaging/NPixelFormat.h"
#include "renderer/layers/QDGLTiledSprite.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/Waiting.h"

using namespace rendertest;

namespace {

constexpr NIntRect kTiledContent{{4, 3}, {32, 24}};

class TiledSpritePixels : public Pixels {
protected:
    void SetUp() override {
        Pixels::SetUp();
        if (HasFatalFailure()) return;
        source = nnew<RFBFramebuffer>();
        source->setInternalFormat(NBitmapFormatRGBA32);
        ASSERT_EQ(source->setPhysicalSize(NIntSize{40, 30}), NResultOK);
        paint(NIntRect{{0, 0}, {40, 30}}, 1);
        sprite = add<QDGLTiledSprite>();
        sprite->setTileSize(NIntSize{16, 16});
        sprite->setContentRect(kTiledContent);
        sprite->setFrame(NRect{{0, 0}, {32, 24}});
        sprite->setSource(source.get());
    }
    // Writes a pattern into the frame buffer's pixels and marks them dirty, as a decoder does.
    void paint(NIntRect rect, int seed) {
        NLockGuard hold(source->lock());
        for (int64_t y = rect.origin.y; y < rect.origin.y + rect.size.height; ++y)
            for (int64_t x = rect.origin.x; x < rect.origin.x + rect.size.width; ++x) {
                uint8_t* p = source->pixelData() + y * source->bytesPerRow() + x * 4;
                p[0] = uint8_t(x * 6 + seed * 50);
                p[1] = uint8_t(y * 8 + seed * 20);
                p[2] = uint8_t(x * y + seed);
                p[3] = 255;
            }
        source->addDirtyRect(rect);
    }
    // The changes are only read: each step below sets up the frame buffer's changes itself.
    bool update(uint32_t* flags) { return sprite->updateFromSource(flags, false); }
    // The view shows the content rectangle of the frame buffer, its row 0 at the top of the frame.
    ::testing::AssertionResult showsTheContent() {
        std::vector<uint8_t> pixels = frame();
        NLockGuard hold(source->lock());
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t* p = source->pixelData() + (y + 3) * source->bytesPerRow() + (x + 4) * 4;
                RGBA want{p[0], p[1], p[2], 255}, got = at(pixels, x, 23 - y);
                if (got != want)
                    return ::testing::AssertionFailure()
                           << "content pixel " << x << "," << y << ": " << got[0] << " " << got[1] << " "
                           << got[2] << " vs " << want[0] << " " << want[1] << " " << want[2];
            }
        return ::testing::AssertionSuccess();
    }

    NRef<RFBFramebuffer> source;
    NRef<QDGLTiledSprite> sprite;
};

TEST_F(TiledSpritePixels, UploadsWhatTheRulesChooseAndShowsTheFrameBuffer) {
    uint32_t flags = 0;
    // Without a pending update nothing goes up, even with a pending rectangle.
    sprite->setPendingUpdateRect(NIntRect{{0, 0}, {8, 8}});
    EXPECT_FALSE(update(&flags));
    EXPECT_EQ(flags, 0u);

    source->setUpdatePending(true);
    // The first upload builds the grid (2 × 2 tiles of 16) and sends everything; the scale is new.
    EXPECT_TRUE(update(&flags));
    EXPECT_EQ(flags, kQDGLLayoutFullUpdate | kQDGLLayoutScaleChanged);
    EXPECT_EQ(sprite->columns(), 2);
    EXPECT_EQ(sprite->rows(), 2);
    EXPECT_TRUE(showsTheContent());

    struct Step {
        const char* what;
        NIntRect pending[2];
        uint32_t flags;
        bool result;
        std::vector<int32_t> tiles;  // row 0 is the bottom row: the top-left tile is 2
    } steps[] = {
        // The rectangle set before the first upload, cut to the content: the top-left tile.
        {"earlier pending rectangle", {}, 0, true, {2}},
        {"pending rectangle outside the content", {NIntRect{{36, 27}, {4, 3}}}, 0, false, {}},
        {"two pending rectangles united",
         {NIntRect{{5, 4}, {2, 2}}, NIntRect{{30, 20}, {2, 2}}},
         0,
         true,
         {0, 1, 2, 3}},
        {"device resources made anew", {}, kQDGLLayoutResourcesRecreated, true, {0, 1, 2, 3}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        source->clearDirtyRect();
        for (const NIntRect& rect : step.pending)
            if (rect.size.width > 0) sprite->setPendingUpdateRect(rect);
        flags = step.flags;
        EXPECT_EQ(update(&flags), step.result);
        EXPECT_EQ(flags, step.flags);
        if (step.result) {
            EXPECT_EQ(sprite->lastUploadedTiles(), step.tiles);
            EXPECT_TRUE(showsTheContent());
        }
    }

    // The frame buffer's own dirty rectangle: new pixels in the right tile of the top band.
    source->clearDirtyRect();
    paint(NIntRect{{24, 5}, {6, 4}}, 7);
    flags = 0;
    EXPECT_TRUE(update(&flags));
    EXPECT_EQ(sprite->lastUploadedTiles(), (std::vector<int32_t>{3}));
    EXPECT_TRUE(showsTheContent());

    // Two small changes at opposite corners: their two tiles, not the four their bounding box touches.
    source->clearDirtyRect();
    paint(NIntRect{{5, 4}, {2, 2}}, 8);
    paint(NIntRect{{30, 20}, {2, 2}}, 9);
    flags = 0;
    EXPECT_TRUE(update(&flags));
    std::vector<int32_t> corners = sprite->lastUploadedTiles();
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(showsTheContent());

    // A new screen scale redraws every tile once and asks for every layout part.
    sprite->setScreenScaleImmediate(2);
    flags = 0;
    EXPECT_TRUE(update(&flags));
    EXPECT_EQ(flags & kQDGLLayoutScaleChanged, kQDGLLayoutScaleChanged);
    EXPECT_EQ(sprite->lastUploadedTiles().size(), 4u);
    flags = 0;
    source->clearDirtyRect();
    EXPECT_FALSE(update(&flags));
    EXPECT_EQ(flags, 0u);
}

TEST_F(TiledSpritePixels, TheFrameBuffersConsumerTakesTheChangesItUploads) {
    source->setUpdatePending(true);
    uint32_t flags = 0;
    ASSERT_TRUE(update(&flags));  // the first upload: the whole grid
    struct Case {
        const char* what;
        bool takes;
        bool changesLeft;
    } cases[] = {
        {"the frame buffer's own layer takes them", true, false},
        {"a second view only reads them", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source->clearDirtyRect();
        paint(NIntRect{{24, 5}, {6, 4}}, 11);
        flags = 0;
        EXPECT_TRUE(sprite->updateFromSource(&flags, c.takes));
        EXPECT_EQ(sprite->lastUploadedTiles(), (std::vector<int32_t>{3}));
        EXPECT_TRUE(showsTheContent());
        EXPECT_EQ(source->hasDirtyRect(), c.changesLeft);
    }
    // A change after the taking is the next pass's; a frame buffer without a frame keeps its changes.
    source->clearDirtyRect();
    paint(NIntRect{{5, 4}, {2, 2}}, 12);
    EXPECT_TRUE(sprite->updateFromSource(&flags, true));
    paint(NIntRect{{30, 20}, {2, 2}}, 13);
    source->setUpdatePending(false);
    EXPECT_FALSE(sprite->updateFromSource(&flags, true));
    EXPECT_TRUE(source->hasDirtyRect());
    source->setUpdatePending(true);
    EXPECT_TRUE(sprite->updateFromSource(&flags, true));
    EXPECT_EQ(sprite->lastUploadedTiles(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(showsTheContent());
    EXPECT_FALSE(source->hasDirtyRect());
}

// A session's thread writes whole pictures of one colour under the frame buffer's lock, one for each
// frame the view draws, while the view draws with no upload in between. Every frame shows one whole
// picture, never parts of two: a draw of tiles shown in place holds the frame buffer's lock (on the
// processor, where the tiles read the rows; on the GL they show the copy of the first upload).
TEST_F(TiledSpritePixels, DrawsOfTilesShownInPlaceNeverSeeAPictureHalfWritten) {
    auto fill = [&](uint8_t shade) {
        NLockGuard hold(source->lock());
        for (int64_t y = 0; y < 30; ++y)
            for (int64_t x = 0; x < 40; ++x) {
                uint8_t* p = source->pixelData() + y * source->bytesPerRow() + x * 4;
                p[0] = shade, p[1] = uint8_t(255 - shade), p[2] = uint8_t(shade / 2), p[3] = 255;
            }
        source->addDirtyRect(NIntRect{{0, 0}, {40, 30}});
    };
    fill(0);
    source->setUpdatePending(true);
    uint32_t flags = 0;
    ASSERT_TRUE(update(&flags));
    EXPECT_EQ(sprite->drawsBitmapInPlace(), testgl::testsOnProcessor());
    constexpr int kFrames = 200;
    std::atomic<int> frames{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (uint8_t shade = 1; !stop.load(); ++shade) {
            const int before = frames.load();
            fill(shade);
            if (!waitUntil([&] { return stop.load() || frames.load() > before; })) break;
        }
    });
    // The writer is stopped and joined before anything is asserted (a failed assertion returning with
    // the thread running would end the whole program).
    std::string halfWritten;
    for (int i = 0; i < kFrames && halfWritten.empty(); ++i) {
        const std::vector<uint8_t> pixels = frame();
        frames.fetch_add(1);
        const RGBA first = at(pixels, 0, 0);
        for (int y = 0; y < 24 && halfWritten.empty(); ++y)
            for (int x = 0; x < 32 && halfWritten.empty(); ++x)
                if (!(at(pixels, x, y) == first))
                    halfWritten = "frame " + std::to_string(i) + ", pixel " + std::to_string(x) + "," +
                                  std::to_string(y);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(halfWritten, "") << "a frame mixed two pictures";
    // The frame buffer's lock is the last one: left before the sprite is called again.
    ASSERT_TRUE(update(&flags));
    EXPECT_TRUE(showsTheContent());
}

TEST_F(TiledSpritePixels, AFrameBufferOfAnotherSizeShowsItsOldPictureUntilTheNextUpload) {
    source->setUpdatePending(true);
    uint32_t flags = 0;
    ASSERT_TRUE(update(&flags));
    ASSERT_TRUE(showsTheContent());
    const std::vector<uint8_t> before = frame();
    // A new size: a new bitmap, cleared, then drawn into; the tiles still show the old picture.
    {
        NLockGuard hold(source->lock());
        ASSERT_EQ(source->setPhysicalSize(NIntSize{48, 36}), NResultOK);
    }
    EXPECT_EQ(frame(), before);
    paint(NIntRect{{0, 0}, {48, 36}}, 5);
    EXPECT_EQ(frame(), before);
    // The next upload shows the new picture.
    EXPECT_TRUE(update(&flags));
    EXPECT_TRUE(showsTheContent());
}

TEST_F(TiledSpritePixels, KeysAndTheSourceFollowTheirRules) {
    // Key 22 is ignored: the grid keeps one mesh cell per tile.
    sprite->setSubdivisions(4);
    EXPECT_EQ(sprite->appliedSubdivisions(), 1);
    EXPECT_EQ(sprite->source().get(), source.get());
    // A disabled sprite uploads nothing.
    source->setUpdatePending(true);
    sprite->setEnabled(false);
    uint32_t flags = 0;
    EXPECT_FALSE(update(&flags));
    sprite->setEnabled(true);
    EXPECT_TRUE(update(&flags));
    // An empty pending rectangle is replaced; one with area is united; an empty one adds nothing.
    sprite->addPendingUpdateRectImmediate(NIntRect{{10, 10}, {0, 5}});
    sprite->addPendingUpdateRectImmediate(NIntRect{{2, 3}, {4, 4}});
    EXPECT_EQ(sprite->pendingUpdateRect().origin.x, 2);
    sprite->addPendingUpdateRectImmediate(NIntRect{{100, 100}, {-5, 0}});
    sprite->addPendingUpdateRectImmediate(NIntRect{{10, 1}, {2, 2}});
    NIntRect pending = sprite->pendingUpdateRect();
    EXPECT_EQ(pending.origin.x, 2);
    EXPECT_EQ(pending.origin.y, 1);
    EXPECT_EQ(pending.size.width, 10);
    EXPECT_EQ(pending.size.height, 6);
    // Hostile rectangles from a remote server never overflow.
    sprite->addPendingUpdateRectImmediate(NIntRect{{INT64_MAX - 1, INT64_MIN + 1}, {INT64_MAX, INT64_MAX}});
    flags = 0;
    (void)update(&flags);
    // A null source releases it.
    sprite->setSource(nullptr);
    EXPECT_FALSE(sprite->source());
    EXPECT_FALSE(update(&flags));
}

}  // namespace
