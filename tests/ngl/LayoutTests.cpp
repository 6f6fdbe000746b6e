// The row and column layouters as tables of children and the frames they get, and the layer's and
// the view's painting over the recording back end: when they paint, the size of their bitmaps, and
// what a pass without a bitmap places.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NClassRegistry.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLLayer.h"
#include "ngl/scene/NGLLayouterQueue.h"
#include "ngl/scene/NGLLayouterStack.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLView.h"

namespace {

using ngltest::FakeBackendFixture;
using ngltest::FakeStateManager;
using ngltest::ManagerFixture;

struct LayoutChild {
    double width, height;
    double minimumWidth = 0;
    bool flexibleX = false, flexibleY = false;
    bool visible = true;
};

struct LayoutPlaced {
    NRect frame;
    bool enabled;
};

bool operator==(const LayoutPlaced& a, const LayoutPlaced& b) {
    return a.enabled == b.enabled && a.frame.origin.x == b.frame.origin.x &&
           a.frame.origin.y == b.frame.origin.y && a.frame.size.width == b.frame.size.width &&
           a.frame.size.height == b.frame.size.height;
}

std::ostream& operator<<(std::ostream& out, const LayoutPlaced& p) {
    return out << "(" << p.frame.origin.x << ", " << p.frame.origin.y << ", " << p.frame.size.width << " x "
               << p.frame.size.height << (p.enabled ? ")" : ", disabled)");
}

class Layouts : public ManagerFixture {
protected:
    // Lays the children out in an owner of the frame and answers each child's frame and flag as the
    // next pass will see them. Unplaced children keep the marker frame (-1, -1, 1, 1).
    std::vector<LayoutPlaced> lay(NGLLayouterBox* layouter, NRect frame,
                                  const std::vector<LayoutChild>& children) {
        NRef<NGLSprite> owner = makeObject<NGLSprite>();
        owner->setFrame(frame);
        owner->setLayouter(layouter);
        std::vector<NRef<NGLSprite>> made;
        for (const LayoutChild& c : children) {
            NRef<NGLSprite> child = makeObject<NGLSprite>();
            child->setFrame(NRect{{-1, -1}, {1, 1}});
            child->setLayoutSize(NGLLayoutSize{c.width, c.height, 0});
            child->setMinimumLayoutSize(NGLLayoutSize{c.minimumWidth, 0, 0});
            child->setFlexible(c.flexibleX, c.flexibleY, false);
            child->setVisible(c.visible);
            owner->addChild(child.get());
            made.push_back(child);
        }
        owner->layout();
        std::vector<LayoutPlaced> out;
        for (auto& child : made) out.push_back(LayoutPlaced{child->frame(), child->isEnabled()});
        return out;
    }
    static LayoutPlaced at(double x, double y, double w, double h, bool enabled = true) {
        return LayoutPlaced{NRect{{x, y}, {w, h}}, enabled};
    }
    static NRef<NGLLayouterQueue> queue(double insets, float spacing, bool hides = true,
                                        int32_t alignment = 0) {
        NRef<NGLLayouterQueue> made = nnew<NGLLayouterQueue>();
        made->insetLeft = made->insetRight = insets;
        made->spacing = spacing;
        made->hidesOverflow = hides;
        made->alignment = alignment;
        return made;
    }
};

TEST_F(Layouts, TheQueuePlacesARowAndHandlesOverflow) {
    const std::vector<LayoutChild> three = {{30, 20}, {40, 20}, {50, 20}};
    const LayoutPlaced unplaced = at(-1, -1, 1, 1, false);
    struct Case {
        const char* name;
        NRef<NGLLayouterQueue> layouter;
        NRect frame;
        std::vector<LayoutChild> children;
        std::vector<LayoutPlaced> expected;
        bool overflowed;
    };
    const Case cases[] = {
        {"fits",
         queue(12, 12),
         NRect{{0, 0}, {184, 40}},
         three,
         {at(12, 10, 30, 20), at(54, 10, 40, 20), at(106, 10, 50, 20)},
         false},
        {"overflows and hides the last",
         queue(12, 12),
         NRect{{0, 0}, {120, 40}},
         three,
         {at(12, 10, 30, 20), at(54, 10, 40, 20), unplaced},
         true},
        {"overflows and places everything",
         queue(12, 12, false),
         NRect{{0, 0}, {120, 40}},
         three,
         {at(12, 10, 30, 20), at(54, 10, 40, 20), at(106, 10, 50, 20)},
         true},
        {"flexible children share the rest",
         queue(0, 0),
         NRect{{0, 0}, {160, 40}},
         {{0, 20, 0, true}, {40, 20}, {0, 20, 0, true}},
         {at(0, 10, 60, 20), at(60, 10, 40, 20), at(100, 10, 60, 20)},
         false},
        {"flexible height and top alignment",
         queue(0, 0, true, 4),
         NRect{{0, 0}, {100, 40}},
         {{30, 0, 0, false, true}, {30, 10}},
         {at(0, 0, 30, 40), at(30, 30, 30, 10)},
         false},
        {"bottom alignment, an invisible child skipped",
         queue(0, 5, true, 1),
         NRect{{0, 0}, {100, 40}},
         {{30, 10}, {30, 10, 0, false, false, false}, {30, 10}},
         {at(0, 0, 30, 10), at(-1, -1, 1, 1), at(35, 0, 30, 10)},
         false},
        // P = 140 > W = 100 but M = 20 + 10 + 30 + 10 + 30 = 100 fits: the first child shrinks to
        // what is left, W - M + m = 20, and the rest fit.
        {"a child with a minimum width shrinks",
         queue(0, 10),
         NRect{{0, 0}, {100, 40}},
         {{60, 20, 20}, {30, 20}, {30, 20}},
         {at(0, 10, 20, 20), at(30, 10, 30, 20), at(70, 10, 30, 20)},
         false},
        {"frames are truncated",
         queue(0.9, 0),
         NRect{{0, 0}, {100, 41}},
         {{30.7, 20}},
         {at(0, 10, 30, 20)},
         false},
    };
    for (const Case& c : cases) {
        c.layouter->overflowed = !c.overflowed;  // each layout rewrites it
        EXPECT_EQ(lay(c.layouter.get(), c.frame, c.children), c.expected) << c.name;
        EXPECT_EQ(c.layouter->overflowed, c.overflowed) << c.name;
    }
}

TEST_F(Layouts, TheStackPlacesAColumnFromTheTop) {
    struct Case {
        const char* name;
        int32_t alignment;
        std::vector<LayoutChild> children;
        std::vector<LayoutPlaced> expected;
    };
    const Case cases[] = {
        {"right", 2, {{20, 20}, {30, 30}}, {at(30, 80, 20, 20), at(20, 50, 30, 30)}},
        {"centred", 0, {{20, 20}, {30, 30}}, {at(15, 80, 20, 20), at(10, 50, 30, 30)}},
        {"left", 1, {{20, 20}, {30, 30}}, {at(0, 80, 20, 20), at(0, 50, 30, 30)}},
        {"flexible children share the height",
         1,
         {{20, 0, 0, true, true}, {20, 40}, {20, 0, 0, false, true}},
         {at(0, 70, 50, 30), at(0, 30, 20, 40), at(0, 0, 20, 30)}},
    };
    for (const Case& c : cases) {
        NRef<NGLLayouterStack> stack = nnew<NGLLayouterStack>();
        stack->alignment = c.alignment;
        EXPECT_EQ(lay(stack.get(), NRect{{0, 0}, {50, 100}}, c.children), c.expected) << c.name;
    }
}

TEST_F(Layouts, MetricsSumTheChildrenAddInsetsAndClampToTheOwnersLimits) {
    NRef<NGLSprite> owner = makeObject<NGLSprite>();
    NRef<NGLLayouterQueue> row = queue(5, 10);
    owner->setLayouter(row.get());
    const LayoutChild children[] = {{30, 20, 25}, {40, 35}, {99, 99, 0, false, false, false}};
    for (const LayoutChild& c : children) {
        NRef<NGLSprite> child = makeObject<NGLSprite>();
        child->setLayoutSize(NGLLayoutSize{c.width, c.height, 0});
        child->setMinimumLayoutSize(NGLLayoutSize{c.minimumWidth, 0, 0});
        child->setVisible(c.visible);
        owner->addChild(child.get());
    }
    NGLLayoutMetrics metrics = row->layoutMetricsForObject(owner.get());
    EXPECT_EQ(metrics.width, 30 + 10 + 40 + 10);    // the widths and one spacing, plus the insets
    EXPECT_EQ(metrics.minimumWidth, 25 + 50 + 10);  // the spacing only through the child without one
    EXPECT_EQ(metrics.height, 35);
    owner->setLayoutSize(NGLLayoutSize{60, 0, 0});
    owner->setMinimumLayoutSize(NGLLayoutSize{0, 50, 0});
    metrics = row->layoutMetricsForObject(owner.get());
    EXPECT_EQ(metrics.width, 60 + 10);
    EXPECT_EQ(metrics.height, 50);

    NRef<NGLLayouterStack> column = nnew<NGLLayouterStack>();
    owner->setLayoutSize(NGLLayoutSize{0, 0, 0});
    owner->setMinimumLayoutSize(NGLLayoutSize{0, 0, 0});
    metrics = column->layoutMetricsForObject(owner.get());
    EXPECT_EQ(metrics.width, 99);  // every child counts, visible or not
    EXPECT_EQ(metrics.height, 20 + 35 + 99);
    EXPECT_EQ(metrics.minimumWidth, 0);
    EXPECT_NE(column->cast(NGLLayouter::kClass), nullptr);
}

// ---- layers ----

class LayoutCountingLayer : public NGLLayer {
public:
    int paints = 0;
    NRect lastRect{{0, 0}, {0, 0}};
    void drawInCanvas(NRect rect, NBitmapCanvas* /*canvas*/) override {
        ++paints;
        lastRect = rect;
    }
};

class Layers : public FakeBackendFixture {
protected:
    void SetUp() override {
        FakeBackendFixture::SetUp();
        if (HasFatalFailure()) return;
        layer = makeObject<LayoutCountingLayer>();
    }
    NGLMatrix4 prepare(bool picking = false, NPoint offset = NPoint{0, 0}) {
        NGLMatrix4 camera;
        camera.translate(3, 4, 0);
        NRef<NGLPrepareInfo> info =
            NGLPrepareInfo::prepareInfoWith(camera, NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {64, 48}},
                                            NRect{{0, 0}, {64, 48}}, 0, false, picking, 1, offset);
        return layer->updateWorldTransform(info.get());
    }
    NIntSize bitmapSize() {
        return layer->appliedBitmap() ? layer->appliedBitmap()->size() : NIntSize{-1, -1};
    }
    size_t uploads() { return fake->log()->linesWith("setBitmap").size(); }

    NRef<LayoutCountingLayer> layer;
};

TEST_F(Layers, ALayerPaintsOncePerMarkAndSizesItsBitmapInPixels) {
    layer->setScreenScaleImmediate(2);
    prepare();
    layer->setFrame(NRect{{0, 0}, {10.3, 5}});
    EXPECT_EQ(bitmapSize().width, 20);
    EXPECT_EQ(bitmapSize().height, 10);
    prepare();
    EXPECT_EQ(layer->paints, 1);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_DOUBLE_EQ(layer->lastRect.size.width, 10.3 * 2);
    prepare();
    EXPECT_EQ(layer->paints, 1);                // nothing marked it
    layer->setFrame(NRect{{0, 0}, {10.3, 5}});  // 20.6 is not the bitmap's 20: marked again
    prepare();
    EXPECT_EQ(layer->paints, 2);
    layer->setFrame(NRect{{0, 0}, {10, 5}});  // exactly the bitmap's 20 x 10: nothing
    prepare();
    EXPECT_EQ(layer->paints, 2);
    layer->setNeedsRedraw();
    prepare(true);  // a picking pass never paints
    EXPECT_EQ(layer->paints, 2);
    prepare();
    EXPECT_EQ(layer->paints, 3);
    layer->setScreenScaleImmediate(1);  // marks, the bitmap keeps its size until the next frame
    EXPECT_TRUE(layer->needsRedraw());
    EXPECT_EQ(bitmapSize().width, 20);
}

TEST_F(Layers, ALayerWithAnEmptyFrameHasNoBitmapAndPassesTheCameraThrough) {
    layer->setTransform([] {
        NGLMatrix4 m;
        m.translate(100, 0, 0);
        return m;
    }());
    layer->setFrame(NRect{{0, 0}, {0, 5}});
    EXPECT_EQ(layer->appliedBitmap(), nullptr);
    NGLMatrix4 world = prepare();
    EXPECT_EQ(layer->paints, 0);
    NGLMatrix4 camera;
    camera.translate(3, 4, 0);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(world.m[i], camera.m[i]) << i;
    layer->setFrame(NRect{{0, 0}, {4, 5}});
    prepare();
    EXPECT_EQ(layer->paints, 1);
    layer->setFrame(NRect{{0, 0}, {0, 0}});  // the bitmap goes again
    EXPECT_EQ(layer->appliedBitmap(), nullptr);
}

// A layer lies where its frame is in the pass (its parents' offset, then the camera) whether or not
// it has pixels to paint: a frame with no width or no height, which keeps no bitmap, included.
TEST_F(Layers, ALayerLiesAtItsPlaceInThePassWithOrWithoutABitmap) {
    const NRect frames[] = {{{2, 6}, {10, 0}}, {{2, 6}, {0, 5}}, {{2, 6}, {4, 5}}};
    for (const NRect& frame : frames) {
        SCOPED_TRACE(std::to_string(int(frame.size.width)) + " x " + std::to_string(int(frame.size.height)));
        layer->setFrame(frame);
        prepare(false, NPoint{20, 30});
        // Camera (3, 4) and offset (20, 30) on top of the frame's origin.
        EXPECT_TRUE(layer->worldBounds().isEqual(NGLBBox(25, 40, 0, frame.size.width, frame.size.height, 0)))
            << layer->worldBounds().x << ", " << layer->worldBounds().y;
    }
}

// ---- views ----

class LayoutPaintingView : public NGLView {
public:
    int paints = 0;
    NRef<NBitmap> uploaded;
    void useBackground(NColor* color) { setBackgroundColor(color); }
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override {
        ++paints;
        NGLView::drawInCanvas(rect, canvas);
    }
    void applyContentBitmap(NBitmap* bitmap) override {
        uploaded = NRef<NBitmap>(bitmap);
        NGLView::applyContentBitmap(bitmap);
    }
};

TEST_F(Layers, AViewPaintsItsFrameInPixelsOncePerMarkAndWaitsForANonEmptyFrame) {
    NRef<LayoutPaintingView> view = makeObject<LayoutPaintingView>();
    view->useBackground(NColor::colorWithRGBA(255, 0, 0, 255).get());
    view->setScreenScaleImmediate(2);
    view->setNeedsRedraw();
    view->layoutIfNeeded();
    EXPECT_EQ(view->paints, 0) << "an empty frame paints nothing";
    EXPECT_TRUE(view->needsRedrawUnderLock()) << "and keeps the request";

    view->setFrame(NRect{{5, 6}, {10.3, 4}});
    view->layoutIfNeeded();
    EXPECT_EQ(view->paints, 1);
    EXPECT_FALSE(view->needsRedrawUnderLock());
    ASSERT_TRUE(view->uploaded);
    EXPECT_EQ(view->uploaded->size().width, 20);  // 20.6 truncated
    EXPECT_EQ(view->uploaded->size().height, 8);
    ASSERT_NE(view->appliedTexture(), nullptr);
    EXPECT_EQ(fake->log()->linesWith("setBitmap").size(), 1u);
    view->uploaded->lockPixels();
    const uint8_t* corner = view->uploaded->rowAddress(7) + 19 * 4;
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 0);
    EXPECT_EQ(corner[3], 255);
    view->uploaded->unlockPixels();

    // Without a background the bitmap starts transparent, never with the memory's old bytes.
    view->useBackground(nullptr);
    view->setNeedsRedraw();
    view->layoutIfNeeded();
    NRef<NData> cleared = view->uploaded->pixelDataCopy();
    ASSERT_TRUE(cleared);
    ASSERT_EQ(cleared->length(), 20u * 8u * 4u);
    for (uint64_t i = 0; i < cleared->length(); ++i) ASSERT_EQ(cleared->bytes()[i], 0) << i;

    view->layoutIfNeeded();
    view->setFrame(NRect{{50, 60}, {10.3, 4}});  // moved only: no new painting
    view->layoutIfNeeded();
    EXPECT_EQ(view->paints, 2);
    NGLTexture* texture = view->appliedTexture();
    view->setNeedsRedraw();
    view->layoutIfNeeded();
    EXPECT_EQ(view->paints, 3);
    EXPECT_EQ(view->appliedTexture(), texture) << "the texture is made once";

    // A frame no bitmap can hold is no size at all: nothing is painted and the request stays.
    for (double side : {1e12, std::numeric_limits<double>::infinity(), 0.2}) {
        view->setFrame(NRect{{0, 0}, {side, 4}});
        view->layoutIfNeeded();
        EXPECT_EQ(view->paints, 3) << side;
        EXPECT_TRUE(view->needsRedrawUnderLock()) << side;
    }
}

}  // namespace
