// Video layers on llvmpipe: samples queued before the holder shows the layer (at most twenty, the
// oldest dropped) reach the sprite in order and show in the layer's place; a sample pushed afterwards
// shows on the next pass, with the source rectangle as the sprite's crop rectangle; a decoding thread
// pushing samples while passes run (the render manager's lock before the layer's); and the alpha
// layer's plane cut to its frame buffer, with a hostile source rectangle read safely.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NSelector.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/video/NGLVideoSprite.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/layers/QDGLVideoLayer.h"
#include "renderer_api/RFBFramebuffer.h"

using namespace rendertest;

namespace {

// A planar 4:2:0 picture of one colour: luma rows, then Cb rows above Cr rows under one pitch.
NRef<NMediaSample> videoLayerSample(int width, int height, uint8_t y, uint8_t cb, uint8_t cr) {
    const int chromaPitch = width / 2, cbRows = (height + 1) / 2;
    std::vector<uint8_t> bytes(size_t(width) * height + size_t(chromaPitch) * height, y);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < chromaPitch; ++x)
            bytes[size_t(width) * height + size_t(row) * chromaPitch + x] = row < cbRows ? cb : cr;
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatYV12);
    type->setIntegerForKey(kNMediaTypeWidth, width);
    type->setIntegerForKey(kNMediaTypeHeight, height);
    type->setIntegerForKey(kNMediaTypeYOffset, 0);
    type->setIntegerForKey(kNMediaTypeYPitch, width);
    type->setIntegerForKey(kNMediaTypeUOffset, int64_t(width) * height);
    type->setIntegerForKey(kNMediaTypeUPitch, chromaPitch);
    return NMediaSample::sampleWithBytes(type.get(), bytes.data(), bytes.size(), 0, -1.0, nullptr);
}

// BT.601 limited range, as the video effects convert.
RGBA videoLayerColour(int y, int cb, int cr) {
    const double l = 1.1643 * (y - 16), u = cb - 128, v = cr - 128;
    auto clamp = [](double c) { return int(std::lround(std::fmin(255.0, std::fmax(0.0, c)))); };
    return {clamp(l + 1.5958 * v), clamp(l - 0.39173 * u - 0.8129 * v), clamp(l + 2.017 * u), 255};
}

class VideoLayerPixels : public HolderPixels {
protected:
    // Whether the rectangle (top-down) shows the colour and the pixels around it are black.
    void expectShown(const std::vector<uint8_t>& pixels, NIntRect r, RGBA colour) const {
        const RGBA black{0, 0, 0, 255};
        for (int64_t y = r.origin.y; y < r.origin.y + r.size.height; ++y)
            for (int64_t x = r.origin.x; x < r.origin.x + r.size.width; ++x)
                ASSERT_TRUE(near(atTopDown(pixels, int(x), int(y)), colour, 2))
                    << x << "," << y << ": " << atTopDown(pixels, int(x), int(y))[0] << " for " << colour[0];
        EXPECT_EQ(atTopDown(pixels, int(r.origin.x) - 1, int(r.origin.y)), black);
        EXPECT_EQ(atTopDown(pixels, int(r.origin.x + r.size.width), int(r.origin.y)), black);
        EXPECT_EQ(atTopDown(pixels, int(r.origin.x), int(r.origin.y + r.size.height)), black);
    }
};

TEST_F(VideoLayerPixels, QueuedSamplesReachTheSpriteInOrderAndTheOldestIsDropped) {
    NRef<QDGLVideoLayer> layer = QDGLVideoLayer::layer();
    const NIntRect position{{8, 6}, {32, 16}};
    layer->setPositionRect(position);
    EXPECT_FALSE(layer->hasContent());
    // Sample k has luma 40 + 5k: each shows its own grey.
    std::vector<NRef<NMediaSample>> samples;
    for (int k = 1; k <= 21; ++k) {
        samples.push_back(videoLayerSample(16, 8, uint8_t(40 + 5 * k), 128, 128));
        int32_t status = -1;
        layer->pushSample(&status, samples.back().get(), NIntRect{{0, 0}, {16, 8}});
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(layer->hasContent());
    EXPECT_EQ(layer->queuedSampleCount(), kQDGLVideoLayerQueueLimit);
    EXPECT_EQ(samples[0]->retainCount(), 1u);  // the first went: only the test holds it
    EXPECT_EQ(samples[1]->retainCount(), 2u);

    holder->addLayer(layer.get());  // the sprite is made and handed samples 2 to 21
    ASSERT_TRUE(layer->videoSprite());
    EXPECT_EQ(layer->queuedSampleCount(), 0u);
    std::vector<uint8_t> pixels = pass();
    expectShown(pixels, position, videoLayerColour(40 + 5 * 21, 128, 128));
    EXPECT_EQ(layer->videoSprite()->appliedFrameRect().size.width, 16);  // the crop rectangle (key 23)
}

TEST_F(VideoLayerPixels, ASampleAfterTheSpriteShowsOnTheNextPassWithItsRectangle) {
    NRef<QDGLVideoLayer> layer = QDGLVideoLayer::layer();
    const NIntRect position{{20, 10}, {24, 24}};
    layer->setPositionRect(position);
    holder->addLayer(layer.get());
    NRef<NGLVideoSprite> sprite = layer->videoSprite();
    ASSERT_TRUE(sprite);
    EXPECT_FALSE(sprite->appliedShowsFrameBuffer());
    EXPECT_FALSE(layer->hasContent());

    NRef<NMediaSample> sample = videoLayerSample(16, 16, 100, 110, 170);
    int32_t status = -1;
    layer->pushSample(&status, sample.get(), NIntRect{{2, 3}, {12, 10}});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(layer->hasContent());
    std::vector<uint8_t> pixels = pass();
    expectShown(pixels, position, videoLayerColour(100, 110, 170));
    const NIntRect crop = sprite->appliedFrameRect();
    EXPECT_EQ(crop.origin.x, 2);
    EXPECT_EQ(crop.origin.y, 3);
    EXPECT_EQ(crop.size.width, 12);
    EXPECT_EQ(crop.size.height, 10);

    // The alpha mode is the sprite's key 24; a device reset drops the sprite's textures, and the next
    // sample brings the picture back.
    holder->setAlphaMode(true);
    (void)pass();
    EXPECT_TRUE(sprite->appliedShowsFrameBuffer());
    holder->setAlphaMode(false);
    holder->invalidateContent();
    NRef<NMediaSample> next = videoLayerSample(16, 16, 60, 128, 128);
    layer->pushSample(&status, next.get(), NIntRect{{0, 0}, {16, 16}});
    pixels = pass();
    EXPECT_FALSE(sprite->appliedShowsFrameBuffer());
    expectShown(pixels, position, videoLayerColour(60, 128, 128));
}

// The view's side of a frame request: counts the runs the manager posts.
class VideoFrameRequests : public NObject {
    N_OBJECT(VideoFrameRequests)
public:
    void frameRequested() { ++runs; }
    int runs = 0;
};

// What the manager posts for the GUI thread is run by the test.
class VideoLayerRequests : public VideoLayerPixels {
protected:
    void SetUp() override {
        VideoLayerPixels::SetUp();
        if (HasFatalFailure()) return;
        manager->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
        manager->setFrameRequestSelector(
            NSelectorWithTarget::selectorWithMethod(view.get(), &VideoFrameRequests::frameRequested).get());
    }
    void TearDown() override {
        if (manager) {
            manager->setFrameRequestSelector(nullptr);
            manager->setDeferredUpdatePoster(nullptr, nullptr);
        }
        poster.drop();
        VideoLayerPixels::TearDown();
    }

    ngltest::HandPoster poster;
    NRef<VideoFrameRequests> view = nnew<VideoFrameRequests>();
};

// A sample from the decoding thread asks the view for a frame (one for a burst), so that it is shown
// when it arrives rather than at the view's next timer tick; samples queued before the layer is shown
// ask for nothing (there is no view yet).
TEST_F(VideoLayerRequests, ASampleAsksTheViewForAFrameAtOnce) {
    NRef<QDGLVideoLayer> layer = QDGLVideoLayer::layer();
    const NIntRect position{{4, 4}, {16, 16}};
    layer->setPositionRect(position);
    int32_t status = -1;
    NRef<NMediaSample> queued = videoLayerSample(8, 8, 50, 128, 128);
    layer->pushSample(&status, queued.get(), NIntRect{{0, 0}, {8, 8}});
    (void)poster.runAll();
    EXPECT_EQ(view->runs, 0);

    holder->addLayer(layer.get());
    (void)pass();
    ASSERT_TRUE(layer->videoSprite());
    (void)poster.runAll();
    view->runs = 0;
    std::vector<NRef<NMediaSample>> samples;
    for (int k = 0; k < 3; ++k) samples.push_back(videoLayerSample(8, 8, uint8_t(70 + 20 * k), 128, 128));
    std::thread decoder([&] {
        for (const NRef<NMediaSample>& sample : samples) {
            int32_t pushed = -1;
            layer->pushSample(&pushed, sample.get(), NIntRect{{0, 0}, {8, 8}});
        }
    });
    decoder.join();
    EXPECT_TRUE(manager->needsRedraw());
    EXPECT_EQ(poster.runAll(), 1);
    EXPECT_EQ(view->runs, 1);
    expectShown(pass(), position, videoLayerColour(110, 128, 128));
}

// A decoding thread pushes samples while the GUI thread runs passes: both take the render manager's
// lock before the layer's, so neither waits on the other for ever (and ThreadSanitizer sees one order).
TEST_F(VideoLayerPixels, ADecodingThreadPushesWhilePassesRun) {
    manager->setTransactionsEnabled(true);  // samples from the thread wait for the GUI thread's pass
    NRef<QDGLVideoLayer> layer = QDGLVideoLayer::layer();
    const NIntRect position{{4, 4}, {16, 16}};
    layer->setPositionRect(position);
    holder->addLayer(layer.get());
    (void)pass();  // the holder shows the layer: its sprite exists before the thread starts
    ASSERT_TRUE(layer->videoSprite());
    constexpr int kSamples = 60;
    std::vector<NRef<NMediaSample>> samples;
    for (int k = 0; k < kSamples; ++k) samples.push_back(videoLayerSample(8, 8, uint8_t(30 + k), 128, 128));
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        for (int k = 0; k < kSamples; ++k) {
            int32_t status = -1;
            layer->pushSample(&status, samples[size_t(k)].get(), NIntRect{{0, 0}, {8, 8}});
            layer->setPositionRect(position);
        }
        done = true;
    });
    while (!done) (void)pass();
    decoder.join();
    std::vector<uint8_t> pixels = pass();
    expectShown(pixels, position, videoLayerColour(30 + kSamples - 1, 128, 128));
}

TEST_F(VideoLayerPixels, TheAlphaLayerReadsItsPlaneOnlyInsideItsFrameBuffer) {
    NRef<RFBFramebuffer> alpha = nnew<RFBFramebuffer>();
    alpha->setInternalFormat(NBitmapFormatRGBA32);
    ASSERT_EQ(alpha->setPhysicalSize(NIntSize{8, 8}), NResultOK);
    NRef<QDGLVideoAlphaLayer> layer = QDGLVideoAlphaLayer::layerWithSource(alpha.get());
    EXPECT_EQ(layer->alphaSource().get(), alpha.get());
    EXPECT_TRUE(ncast<MQDPVideoAlphaLayer>(layer.get()));
    EXPECT_TRUE(ncast<MQDPVideoLayer>(layer.get()));
    const NIntRect position{{10, 10}, {16, 16}};
    layer->setPositionRect(position);
    holder->addLayer(layer.get());
    holder->setAlphaMode(true);
    // A source rectangle far larger than the 8 × 8 frame buffer: the plane is cut to the frame buffer.
    NRef<NMediaSample> sample = videoLayerSample(16, 16, 120, 128, 128);
    int32_t status = -1;
    layer->pushSample(&status, sample.get(), NIntRect{{0, 0}, {4096, 4096}});
    {
        NLockGuard hold(layer->lock());
        NLockGuard pixelsHold(alpha->lock());
        alpha->addDirtyRect(NIntRect{{0, 0}, {8, 8}});
        alpha->setUpdatePending(true);
    }
    EXPECT_TRUE(layer->needsUpdate());
    std::vector<uint8_t> pixels = pass();
    EXPECT_TRUE(layer->videoSprite()->appliedShowsFrameBuffer());
    EXPECT_FALSE(alpha->hasDirtyRect());  // taken by the pass
    // The video sprites take no alpha plane: the video stays opaque.
    expectShown(pixels, position, videoLayerColour(120, 128, 128));
}

TEST(RendererVideoLayers, TheAlphaPlaneIsCutToTheFrameBuffer) {
    const NIntSize frameBuffer{100, 50};
    struct Case {
        NIntSize plane;
        NIntRect dirty;
        bool partial;
        NIntRect expected;
    } cases[] = {
        {{100, 50}, {{0, 0}, {0, 0}}, false, {{0, 0}, {100, 50}}},
        {{4096, 4096}, {{0, 0}, {0, 0}}, false, {{0, 0}, {100, 50}}},
        {{-5, 20}, {{0, 0}, {0, 0}}, false, {{0, 0}, {0, 0}}},
        {{100, 50}, {{10, 20}, {5, 6}}, true, {{10, 20}, {5, 6}}},
        {{60, 40}, {{50, 30}, {100, 100}}, true, {{50, 30}, {10, 10}}},
        {{100, 50}, {{-10, -10}, {15, 12}}, true, {{0, 0}, {5, 2}}},
        {{100, 50}, {{INT64_MAX - 2, 0}, {INT64_MAX, 4}}, true, {{0, 0}, {0, 0}}},
        {{100, 50}, {{90, 40}, {INT64_MAX, INT64_MAX}}, true, {{90, 40}, {10, 10}}},
        {{100, 50}, {{0, 0}, {0, 0}}, true, {{0, 0}, {0, 0}}},
        {{100, 50}, {{200, 0}, {5, 5}}, true, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const NIntRect r = QDGLVideoAlphaLayer::alphaUploadRect(c.plane, frameBuffer, c.dirty, c.partial);
        EXPECT_EQ(r.origin.x, c.expected.origin.x) << c.dirty.origin.x << "," << c.plane.width;
        EXPECT_EQ(r.origin.y, c.expected.origin.y) << c.dirty.origin.x << "," << c.plane.width;
        EXPECT_EQ(r.size.width, c.expected.size.width) << c.dirty.origin.x << "," << c.plane.width;
        EXPECT_EQ(r.size.height, c.expected.size.height) << c.dirty.origin.x << "," << c.plane.width;
    }
}

}  // namespace
