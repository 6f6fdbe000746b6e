// Remote-screen layers and their holder: frames in the holder and the rotations (the drawing rules'
// own examples); the primary display by unsigned order; and on llvmpipe, two frame-buffer layers in a
// holder: nothing shown before a frame buffer has a frame, the frame buffers' pixels shown once it has,
// the shadows under every layer whatever the array order, an update rectangle given before the sprite
// exists, a full upload after invalidateContent, and every change a session's thread makes while the
// passes upload.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/layers/QDGLTiledSprite.h"
#include "renderer_api/FrameBufferChangeWriter.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/FrameBufferTestSupport.h"
#include "support/Waiting.h"

using namespace rendertest;

namespace {

TEST(RendererLayers, FramesInTheHolderAndRotations) {
    NRef<QDGLLayerHolder> holder = nnew<QDGLLayerHolder>();
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(nullptr);
    struct Case {
        NIntRect content, position;
        NRect frame;
    } cases[] = {
        {{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}},
        {{{0, 0}, {3200, 1080}}, {{1920, 0}, {1280, 1024}}, {{1920, 56}, {1280, 1024}}},
        {{{100, 50}, {800, 600}}, {{150, 60}, {200, 100}}, {{50, 490}, {200, 100}}},
    };
    holder->addLayer(layer.get());  // no render manager: applied at once
    for (const Case& c : cases) {
        holder->setContentRect(c.content);
        layer->setPositionRect(c.position);
        NRect frame = layer->frameInHolder();
        EXPECT_EQ(frame.origin.x, c.frame.origin.x);
        EXPECT_EQ(frame.origin.y, c.frame.origin.y);
        EXPECT_EQ(frame.size.width, c.frame.size.width);
        EXPECT_EQ(frame.size.height, c.frame.size.height);
    }
    // A holder that goes while the session still holds its layer leaves the layer without a holder,
    // not with a pointer to freed memory: the frame is then taken from an empty content rectangle.
    holder = nullptr;
    EXPECT_EQ(layer->holder(), nullptr);
    layer->setPositionRect(NIntRect{{10, 20}, {30, 40}});
    NRect alone = layer->frameInHolder();
    EXPECT_EQ(alone.origin.x, 10);
    EXPECT_EQ(alone.origin.y, -60);

    // Rotation 1 of (10, 20, 300, 200): the frame (20, -10, 200, 300) turned a quarter about (120, 140).
    NRect rotated;
    NGLMatrix4 transform;
    bool hasTransform = false;
    QDGLLayer::rotatedFrame(NRect{{10, 20}, {300, 200}}, kQDPLayerRotationQuarter, &rotated, &transform,
                            &hasTransform);
    EXPECT_TRUE(hasTransform);
    EXPECT_EQ(rotated.origin.x, 20);
    EXPECT_EQ(rotated.origin.y, -10);
    EXPECT_EQ(rotated.size.width, 200);
    EXPECT_EQ(rotated.size.height, 300);
    NGLVector4 centre(120, 140, 0, 1);
    transform.transformVector(&centre);
    EXPECT_NEAR(centre.x, 120, 1e-3);
    EXPECT_NEAR(centre.y, 140, 1e-3);
    // A quarter turn: the corner (20, −10) goes a quarter round the centre; code 2 turns the other way.
    NGLVector4 corner(20, -10, 0, 1);
    transform.transformVector(&corner);
    NGLMatrix4 back;
    QDGLLayer::rotatedFrame(NRect{{10, 20}, {300, 200}}, kQDPLayerRotationQuarterBack, &rotated, &back,
                            &hasTransform);
    NGLVector4 otherWay(20, -10, 0, 1);
    back.transformVector(&otherWay);
    const bool quarter = (std::fabs(corner.x - 270) < 1e-3 && std::fabs(corner.y - 40) < 1e-3) ||
                         (std::fabs(corner.x + 30) < 1e-3 && std::fabs(corner.y - 240) < 1e-3);
    EXPECT_TRUE(quarter) << corner.x << "," << corner.y;
    EXPECT_NEAR(corner.x + otherWay.x, 240, 1e-3);  // mirror images about the centre's column
    EXPECT_NEAR(corner.y, otherWay.y + (corner.y > 100 ? 200 : -200), 1e-3);
    // An unknown code leaves the transform alone.
    QDGLLayer::rotatedFrame(NRect{{10, 20}, {300, 200}}, 7, &rotated, &transform, &hasTransform);
    EXPECT_FALSE(hasTransform);
    EXPECT_EQ(rotated.origin.x, 10);
}

TEST(RendererLayers, ThePrimaryDisplayHasTheSmallestUnsignedOrder) {
    NRef<QDGLLayerHolder> holder = nnew<QDGLLayerHolder>();
    EXPECT_EQ(holder->primaryDisplayId(), -1);
    struct Made {
        int32_t id;
        uint64_t order;
    } made[] = {{1, 5}, {2, 2}, {3, 2}, {4, uint64_t(-1)}};
    std::vector<NRef<QDGLFrameBufferLayer>> layers;
    for (const Made& m : made) {
        NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(nullptr);
        layer->setDisplayId(m.id);
        layer->setDisplayOrder(m.order);
        holder->addLayer(layer.get());
        layers.push_back(layer);
    }
    EXPECT_EQ(holder->primaryDisplayId(), 2);  // equal orders keep the earlier layer; -1 never wins
    EXPECT_EQ(holder->primaryDisplayOrder(), 2);
    holder->removeLayer(layers[1].get());
    EXPECT_EQ(holder->primaryDisplayId(), 3);
    holder->removeLayer(layers[2].get());
    EXPECT_EQ(holder->primaryDisplayId(), 1);
    holder->removeLayer(layers[0].get());
    EXPECT_EQ(holder->primaryDisplayId(), 4);
    holder->removeLayer(layers[3].get());  // the last one: the values stay
    EXPECT_EQ(holder->primaryDisplayId(), 4);
    EXPECT_EQ(holder->primaryDisplayOrder(), -1);
    holder->addLayer(layers[0].get());
    holder->removeAllLayers();
    EXPECT_EQ(holder->primaryDisplayId(), 1);
    EXPECT_EQ(holder->layers()->count(), 0u);
}

class LayerPixels : public HolderPixels {
protected:
    void SetUp() override {
        HolderPixels::SetUp();
        if (HasFatalFailure()) return;
        // A 3 × 3 shadow image of opaque grey at scale 1: a one-point border.
        shadowBytes.assign(3 * 3 * 4, 0);
        for (size_t i = 0; i < shadowBytes.size(); i += 4)
            shadowBytes[i] = shadowBytes[i + 1] = shadowBytes[i + 2] = 90, shadowBytes[i + 3] = 255;
        shadow = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{3, 3}, 12, false,
                                                shadowBytes.data(), false);
        holder->setShadowBitmap(shadow.get());
    }
    NRef<QDGLFrameBufferLayer> addLayer(RFBFramebuffer* frameBuffer, NIntRect position) {
        NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer);
        const NIntSize size = frameBuffer->size();
        layer->setSourceRect(NIntRect{{0, 0}, size});
        layer->setPositionRect(position);
        holder->addLayer(layer.get());
        return layer;
    }
    std::vector<uint8_t> shadowBytes;
    NRef<NBitmapGeneric> shadow;
};

TEST_F(LayerPixels, LayersShowTheirFrameBuffersOverEveryShadow) {
    const RGBA red{200, 30, 30, 255}, blue{30, 30, 200, 255}, grey{90, 90, 90, 255}, black{0, 0, 0, 255};
    NRef<RFBFramebuffer> first = solidFrameBuffer(20, 12, red);
    NRef<RFBFramebuffer> second = solidFrameBuffer(20, 12, blue);
    // The second layer's shadow band (one point) falls on the first layer's right column.
    NRef<QDGLFrameBufferLayer> a = addLayer(first.get(), NIntRect{{4, 4}, {20, 12}});
    NRef<QDGLFrameBufferLayer> b = addLayer(second.get(), NIntRect{{25, 4}, {20, 12}});

    // No frame yet: nothing reaches the sprites, however often the frame buffers change.
    std::vector<uint8_t> pixels = pass();
    EXPECT_EQ(atTopDown(pixels, 10, 10), black);
    EXPECT_FALSE(holder->hasContent());

    for (RFBFramebuffer* frameBuffer : {first.get(), second.get()}) {
        NLockGuard hold(frameBuffer->lock());
        frameBuffer->setUpdatePending(true);
    }
    pixels = pass();
    EXPECT_TRUE(holder->hasContent());
    for (int y = 4; y < 16; ++y) {
        for (int x = 4; x < 24; ++x) ASSERT_EQ(atTopDown(pixels, x, y), red) << x << "," << y;
        for (int x = 25; x < 45; ++x) ASSERT_EQ(atTopDown(pixels, x, y), blue) << x << "," << y;
    }
    EXPECT_EQ(atTopDown(pixels, 45, 10), grey);   // the second layer's right shadow
    EXPECT_EQ(atTopDown(pixels, 3, 10), grey);    // the first layer's left shadow
    EXPECT_EQ(atTopDown(pixels, 10, 17), black);  // past the one-point border
    EXPECT_EQ(first->dirtyRect().size.width, 0);  // cleared by the pass

    // The frame buffer changes without a dirty rectangle (a device reset lost the textures):
    // invalidateContent uploads it whole on the next pass. The GL's textures keep their copy until
    // then; the processor's tiles read the frame buffer's rows in place and show the change at once.
    {
        NLockGuard hold(first->lock());
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) first->pixelData()[y * first->bytesPerRow() + x * 4 + 1] = 180;
    }
    pixels = pass();
    EXPECT_EQ(atTopDown(pixels, 10, 10), (testgl::testsOnProcessor() ? RGBA{200, 180, 30, 255} : red));
    holder->invalidateContent();
    pixels = pass();
    EXPECT_EQ(atTopDown(pixels, 10, 10), (RGBA{200, 180, 30, 255}));
    EXPECT_EQ(atTopDown(pixels, 23, 15), (RGBA{200, 180, 30, 255}));
}

// Counts the frames its render manager asks it for (the view's side of requestFrame).
class FrameRequestCounter : public NObject {
    N_OBJECT(FrameRequestCounter)
public:
    void frameRequested() { ++runs; }
    int runs = 0;
};

TEST_F(LayerPixels, AFinishedUpdateAsksEveryViewOfTheFrameBufferForAFrameOnce) {
    ngltest::HandPoster poster;
    manager->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
    NRef<FrameRequestCounter> view = nnew<FrameRequestCounter>();
    manager->setFrameRequestSelector(
        NSelectorWithTarget::selectorWithMethod(view.get(), &FrameRequestCounter::frameRequested).get());
    auto framesAsked = [&] {
        const int runs = view->runs;
        (void)poster.runAll();
        return view->runs - runs;
    };
    NRef<RFBFramebuffer> frameBuffer = solidFrameBuffer(20, 12, RGBA{1, 2, 3, 255});
    NRef<QDGLFrameBufferLayer> owner = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
    NRef<QDGLSharedFrameBufferLayer> shared = QDGLSharedFrameBufferLayer::layerWithSource(owner.get());
    owner->updateFinished();  // neither is shown: no frame to ask for
    EXPECT_EQ(framesAsked(), 0);

    // Only the shared layer is shown: the owner's session still brings its view a frame at once.
    shared->setSourceRect(NIntRect{{0, 0}, {20, 12}});
    shared->setPositionRect(NIntRect{{0, 0}, {20, 12}});
    holder->addLayer(shared.get());
    ASSERT_TRUE(shared->tiledSprite());
    (void)framesAsked();
    owner->updateFinished();
    EXPECT_EQ(framesAsked(), 1);

    // Both in one view: one frame, not one per layer.
    owner->setSourceRect(NIntRect{{0, 0}, {20, 12}});
    owner->setPositionRect(NIntRect{{20, 0}, {20, 12}});
    holder->addLayer(owner.get());
    (void)framesAsked();
    owner->updateFinished();
    EXPECT_EQ(framesAsked(), 1);

    // A shared layer that is gone is not asked (AddressSanitizer sees a freed one).
    holder->removeAllLayers();
    holder->addLayer(owner.get());
    EXPECT_EQ(shared->retainCount(), 1u);
    shared = nullptr;
    (void)framesAsked();
    owner->updateFinished();
    EXPECT_EQ(framesAsked(), 1);
    manager->setFrameRequestSelector(nullptr);
    poster.drop();
}

TEST_F(LayerPixels, AnUpdateRectangleBeforeTheSpriteKeepsTheLastOne) {
    NRef<RFBFramebuffer> frameBuffer = solidFrameBuffer(20, 12, RGBA{1, 2, 3, 255});
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
    layer->setUpdateRect(NIntRect{{0, 0}, {5, 5}});
    layer->setUpdateRect(NIntRect{{6, 7}, {2, 3}});
    layer->addUpdateRect(NIntRect{{0, 0}, {1, 1}});  // no sprite yet: nothing
    holder->addLayer(layer.get());
    NRef<QDGLTiledSprite> sprite = layer->tiledSprite();
    ASSERT_TRUE(sprite);
    NIntRect pending = sprite->pendingUpdateRect();
    EXPECT_EQ(pending.origin.x, 6);
    EXPECT_EQ(pending.origin.y, 7);
    EXPECT_EQ(pending.size.width, 2);
    EXPECT_EQ(pending.size.height, 3);
    // The holder shows it: its sprite among the holder's children, its shadow in the container.
    EXPECT_EQ(layer->holder(), static_cast<QDGLLayerHost*>(holder.get()));
    ASSERT_TRUE(holder->shadowContainer());
    EXPECT_EQ(holder->shadowContainer()->appliedChildren()->count(), 1u);
    holder->removeLayer(layer.get());
    EXPECT_EQ(layer->holder(), nullptr);
    EXPECT_EQ(holder->shadowContainer()->appliedChildren()->count(), 0u);
}

// A session's thread drawing into the frame buffer while render passes upload it, each writer as a
// session writes (see FrameBufferChangeWriter.h): once the writer is done, one more pass leaves the view
// showing the frame buffer's picture. A change made while a pass uploads waits for the upload and goes
// up with the next pass; none is cleared unseen. Run under ThreadSanitizer too.
TEST_F(LayerPixels, ChangesMadeWhileThePassesUploadAllReachTheView) {
    constexpr int kRounds = 60;
    struct Case {
        const char* what;
        fbchanges::ChangeWriter writer;
        int changesPerRound;
    } cases[] = {
        {"marked after the drawing", fbchanges::ChangeWriter::kMarkedAfterTheDrawing, 6},
        {"marked in the same hold", fbchanges::ChangeWriter::kMarkedInTheSameHold, 6},
        {"past the part limit", fbchanges::ChangeWriter::kMarkedAfterTheDrawing, int(kRFBMaxDirtyRects) + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<RFBFramebuffer> frameBuffer = solidFrameBuffer(kViewWidth, kViewHeight, RGBA{0, 0, 0, 255});
        frameBuffer->setUpdatePending(true);
        NRef<QDGLFrameBufferLayer> layer =
            addLayer(frameBuffer.get(), NIntRect{{0, 0}, {kViewWidth, kViewHeight}});
        std::atomic<int> passes{0};
        std::atomic<bool> writerDone{false}, writerStalled{false};
        std::thread writer([&] {
            fbchanges::ChangeRectangles rectangles(NIntSize{kViewWidth, kViewHeight});
            uint32_t written = 0;
            for (int round = 0; round < kRounds; ++round) {
                const int passesBefore = passes.load();
                for (int i = 0; i < c.changesPerRound; ++i) {
                    // A colour of its own for every change (an odd step is a bijection of 24 bits), opaque.
                    const uint32_t stamp = 0xff000000u | ((++written * 0x010305u) & 0xffffffu);
                    fbchanges::writeChange(frameBuffer.get(), c.writer, rectangles.next(), stamp);
                }
                // Each round overlaps at least one whole pass, whatever the machine's load.
                if (!waitUntil([&] { return passes.load() > passesBefore + 1; })) {
                    writerStalled = true;
                    break;
                }
            }
            writerDone = true;
        });
        std::vector<uint8_t> pixels;
        for (;;) {
            const bool done = writerDone.load();
            pixels = pass();
            passes.fetch_add(1);
            if (done) break;  // a whole pass after the writer's last change
        }
        writer.join();
        ASSERT_FALSE(writerStalled);
        EXPECT_FALSE(frameBuffer->hasDirtyRect());
        {
            // The frame buffer's lock is the last one: left before the holder (and its render manager)
            // is called again.
            NLockGuard hold(frameBuffer->lock());
            for (int y = 0; y < kViewHeight; ++y)
                for (int x = 0; x < kViewWidth; ++x) {
                    const uint8_t* p = frameBuffer->pixelData() + y * frameBuffer->bytesPerRow() + x * 4;
                    ASSERT_EQ(atTopDown(pixels, x, y), (RGBA{p[0], p[1], p[2], 255})) << x << "," << y;
                }
        }
        holder->removeLayer(layer.get());
    }
}

TEST(RendererLayers, ASharedLayerWithoutAnOwnerShowsNothing) {
    NRef<NArray> notALayer = NArray::array();
    NRef<QDGLSharedFrameBufferLayer> shared = QDGLSharedFrameBufferLayer::layerWithSource(notALayer.get());
    EXPECT_EQ(shared->owner(), nullptr);
    EXPECT_FALSE(shared->hasContent());
    EXPECT_FALSE(shared->frameBufferSource());
    uint32_t flags = 0;
    shared->update(&flags);
    shared->invalidateContent();
    shared->lockShared();
    shared->unlockShared();

    NRef<RFBFramebuffer> frameBuffer = solidFrameBuffer(4, 4, RGBA{1, 1, 1, 255});
    NRef<QDGLFrameBufferLayer> owner = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
    NRef<QDGLSharedFrameBufferLayer> second = QDGLSharedFrameBufferLayer::layerWithSource(owner.get());
    EXPECT_EQ(second->frameBufferSource().get(), frameBuffer.get());
    EXPECT_TRUE(ncast<MQDPSharedLayer>(second.get()));
    EXPECT_TRUE(ncast<MQDPFrameBufferLayer>(second.get()));
}

}  // namespace
