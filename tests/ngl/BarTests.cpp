// Bars over the recording back end: the vertex tables of the three-slice bar, the slider's track,
// the progress bar and the scroll bar's knob against values worked out by hand from their layout
// rules; the slider's pointer handling (grab zone, track press, drag, capture and release outside,
// inverted mapping) through the render manager's dispatch, with its three listener lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NClassRegistry.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLProgressBar.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

using ngltest::FakeBackendFixture;
using ngltest::FakeStateManager;

// x, u (and y, v where a test asks) of one vertex record.
struct BarVertex {
    float x, y, u, v;
};

class Bars : public FakeBackendFixture {
protected:
    void SetUp() override {
        FakeBackendFixture::SetUp();
        if (HasFatalFailure()) return;
        fake->setTexturesSizedFromBitmaps(true);
        registerTextureEffect();
    }
    static NRef<NBitmap> image(int64_t width, int64_t height) {
        NRef<NBitmap> made = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
        made->setSize(NIntSize{width, height});
        return made;
    }
    static NRef<NGLPrepareInfo> prepareInfo(bool picking = false) {
        return NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(),
                                               NRect{{0, 0}, {640, 480}}, NRect{{0, 0}, {640, 480}}, 0, false,
                                               picking, 1, NPoint{0, 0});
    }
    static std::vector<BarVertex> vertices(NGLPolyObject* object) {
        std::vector<BarVertex> out;
        NGLModel* model = object->appliedModel();
        if (!model || !model->vertexData()) return out;
        const float* data = model->vertexData();
        for (uint32_t i = 0; i + 5 <= model->vertexFloatCount(); i += 5)
            out.push_back(BarVertex{data[i], data[i + 1], data[i + 3], data[i + 4]});
        return out;
    }
    // The bottom row of a 16-vertex track (x and u), after checking that the top row repeats it at
    // the image's height with v = 1.
    static std::vector<std::pair<float, float>> trackRow(NGLPolyObject* object, float height) {
        std::vector<BarVertex> all = vertices(object);
        std::vector<std::pair<float, float>> row;
        if (all.size() != 16) {
            ADD_FAILURE() << "a track has 16 vertices, not " << all.size();
            return row;
        }
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(all[n].y, 0.0f);
            EXPECT_EQ(all[n].v, 0.0f);
            EXPECT_EQ(all[n + 8].x, all[n].x) << n;
            EXPECT_EQ(all[n + 8].u, all[n].u) << n;
            EXPECT_EQ(all[n + 8].y, height);
            EXPECT_EQ(all[n + 8].v, 1.0f);
            row.emplace_back(all[n].x, all[n].u);
        }
        return row;
    }
};

TEST_F(Bars, ABarLaysItsThreeSlicesOutWhenItsFrameIsApplied) {
    NRef<NGLBar> bar = makeObject<NGLBar>();
    bar->setFrame(NRect{{5, 6}, {300, 40}});
    EXPECT_EQ(vertices(bar.get()).size(), 12u);
    for (const BarVertex& v : vertices(bar.get()))
        EXPECT_EQ(v.x + v.y + v.u + v.v, 0.0f) << "zero before a texture";

    bar->setBitmap(image(200, 40).get());
    for (const BarVertex& v : vertices(bar.get())) EXPECT_EQ(v.x, 0.0f) << "a bitmap alone lays nothing out";

    // Both caps 0 (the defaults): the middle slice, u 0.44 to 0.56, over the whole frame.
    bar->setFrame(NRect{{5, 6}, {300, 40}});
    std::vector<BarVertex> middle = vertices(bar.get());
    ASSERT_EQ(middle.size(), 12u);
    const BarVertex expectMiddle[4] = {
        {0, 0, 0.44f, 1}, {300, 0, 0.56f, 1}, {300, 40, 0.56f, 0}, {0, 40, 0.44f, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(middle[4 + i].x, expectMiddle[i].x) << i;
        EXPECT_EQ(middle[4 + i].y, expectMiddle[i].y) << i;
        EXPECT_EQ(middle[4 + i].u, expectMiddle[i].u) << i;
        EXPECT_EQ(middle[4 + i].v, expectMiddle[i].v) << i;
    }

    // The toolbar's background: a 36-point left cap and a 93-point right cap.
    bar->setSliceCoordinates(0.2748f, 0.2748f, 0.2901f, 0.2901f);
    bar->setLeftCapWidth(36);
    bar->setRightCapWidth(93);
    EXPECT_EQ(vertices(bar.get())[1].x, 0.0f) << "new caps show only after the next frame";
    bar->setFrame(NRect{{5, 6}, {300, 40}});
    const BarVertex expect[12] = {
        {0, 0, 0, 1},         {36, 0, 0.2748f, 1},  {36, 40, 0.2748f, 0},  {0, 40, 0, 0},
        {36, 0, 0.2748f, 1},  {207, 0, 0.2901f, 1}, {207, 40, 0.2901f, 0}, {36, 40, 0.2748f, 0},
        {207, 0, 0.2901f, 1}, {300, 0, 1, 1},       {300, 40, 1, 0},       {207, 40, 0.2901f, 0},
    };
    std::vector<BarVertex> laid = vertices(bar.get());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(laid[i].x, expect[i].x) << i;
        EXPECT_EQ(laid[i].y, expect[i].y) << i;
        EXPECT_EQ(laid[i].u, expect[i].u) << i;
        EXPECT_EQ(laid[i].v, expect[i].v) << i;
    }
    // Indices: three quads of two triangles each.
    NGLModel* model = bar->appliedModel();
    ASSERT_EQ(model->indexCount(), 18u);
    const uint32_t quad1[6] = {4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(model->indexData()[6 + i], quad1[i]);
}

// A slider 220 points wide with a 20 × 16 knob and a 100 × 16 track image: the track is 200 points
// long and starts 10 points in; the default slices give 42-point caps (0.42f × 100 rounds to 42 in
// single precision).
class Sliders : public Bars {
protected:
    void SetUp() override {
        Bars::SetUp();
        root = makeObject<NGLSprite>();
        slider = makeObject<NGLSlider>();
        slider->setBitmap(image(100, 16).get());
        slider->knob()->setNormalImage(image(20, 16).get(), false);
        slider->setFrame(NRect{{30, 10}, {220, 16}});
        root->addChild(slider.get());
        manager->addRenderer(root.get());
        slider->positionListeners.addFunction(
            slider.get(), +[](NGLSlider* self, NRef<NGLControl>) {
                auto* test = static_cast<Sliders*>(current);
                test->log.push_back("position " + std::to_string(self->appliedPosition()));
            });
        slider->changingListeners.addFunction(
            slider.get(),
            +[](NGLSlider*, NRef<NGLControl>) { static_cast<Sliders*>(current)->log.push_back("changing"); });
        slider->changedListeners.addFunction(
            slider.get(),
            +[](NGLSlider*, NRef<NGLControl>) { static_cast<Sliders*>(current)->log.push_back("changed"); });
        current = this;
    }
    void TearDown() override {
        current = nullptr;
        slider->positionListeners.removeAll();
        slider->changingListeners.removeAll();
        slider->changedListeners.removeAll();
        Bars::TearDown();
    }
    void prepare(bool picking = false) {
        NRef<NGLPrepareInfo> info = prepareInfo(picking);
        (void)root->updateWorldTransform(info.get());
        (void)slider->updateWorldTransform(info.get());
        (void)slider->knob()->updateWorldTransform(info.get());
    }
    void at(float position) {
        slider->setPosition(position);
        prepare();
        log.clear();
    }
    void mouse(double x, double y, bool pressed) {
        manager->handleEvent(NGLMouseEvent::eventWithButton(NPoint{x, y}, 1, pressed).get());
    }
    void move(double x, double y) {
        manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{x, y}).get());
    }
    void touch(double x, int32_t phase) {
        NRef<NGLTouch> finger = NGLTouch::touchWithLocation(NPoint{x, 18}, phase);
        slider->touchesEvent(NGLMultiTouchEvent::eventWithTouches(finger.get(), 1).get());
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    static Bars* current;
    NRef<NGLSprite> root;
    NRef<NGLSlider> slider;
    std::vector<std::string> log;
};
Bars* Sliders::current = nullptr;

TEST_F(Sliders, TheTrackAndTheKnobFollowThePosition) {
    struct Case {
        const char* name;
        float position;
        bool inverted;
        bool animated;  // reached through animatePosition (not clamped)
        float fill;     // vertices 3 and 4
        float leftU0, leftU1, rightU6, rightU7;
        double knobX;
    };
    const float a = 0.42f, d = 0.58f;
    const Case cases[] = {
        {"start: the left cap shows the empty end", 0, false, false, 42, 1, d, d, 1, 0},
        {"middle", 0.5f, false, false, 100, 0, a, d, 1, 100},
        {"end: the right cap shows the filled end", 1, false, false, 158, 0, a, a, 0, 200},
        {"inverted 0.25 draws as 0.75", 0.25f, true, false, 150, 0, a, d, 1, 150},
        {"animated past the end: the fill stops at the right cap", 1.5f, false, true, 158, 0, a, a, 0, 300},
    };
    const float m = (0.42f + 0.58f) * 0.5f, t = 1.0f / 100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slider->setInverted(c.inverted);
        if (c.animated)
            slider->animatePosition(c.position, 0.5f, 0);
        else
            slider->setPosition(c.position);
        prepare();
        std::vector<std::pair<float, float>> row = trackRow(slider.get(), 16);
        ASSERT_EQ(row.size(), 8u);
        const std::pair<float, float> expect[8] = {{0, c.leftU0},    {42, c.leftU1},  {42, a},
                                                   {c.fill, m - t},  {c.fill, m + t}, {158, 0.58f},
                                                   {158, c.rightU6}, {200, c.rightU7}};
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(row[n].first, expect[n].first) << "x of " << n;
            EXPECT_EQ(row[n].second, expect[n].second) << "u of " << n;
        }
        EXPECT_EQ(slider->knob()->currentFrame().origin.x, c.knobX);
        EXPECT_EQ(slider->knob()->currentFrame().size.width, 20);
        // The track starts half a knob in from the frame and is centred on the knob.
        EXPECT_EQ(slider->modelMatrix().m[12], 40.0f);
        EXPECT_EQ(slider->modelMatrix().m[13], 10.0f);
    }
    // A picking pass lays the track out but leaves the knob where it was.
    slider->setInverted(false);
    slider->setPosition(0);
    prepare(true);
    EXPECT_EQ(slider->knob()->currentFrame().origin.x, 300);
}

TEST_F(Sliders, PositionsAreClampedAndBadRangesOrNumbersChangeNothing) {
    at(0.5f);
    slider->setPosition(1.5f);
    EXPECT_EQ(slider->position(), 1.0f);
    slider->setPosition(-0.2f);
    EXPECT_EQ(slider->position(), 0.0f);
    slider->minimum = 10;
    slider->maximum = 30;
    slider->setValue(25);
    EXPECT_EQ(slider->position(), 0.75f);
    EXPECT_EQ(slider->value(), 25.0f);
    take();
    slider->setPosition(std::nanf(""));
    slider->animatePosition(INFINITY, 1, 0);
    slider->maximum = 10;
    slider->setValue(5);
    slider->animateValue(5, 1, 0);
    EXPECT_EQ(slider->position(), 0.75f);
    EXPECT_TRUE(take().empty()) << "nothing was applied";
}

TEST_F(Sliders, ATouchGrabsTheKnobOnlyWithinTwelvePointsOfIt) {
    at(0.5f);  // the knob covers scene x 130 to 150
    touch(117.5, kNGLTouchDown);
    EXPECT_FALSE(slider->isDragging());
    EXPECT_FALSE(slider->knob()->isHighlighted());
    touch(117.5, kNGLTouchLifted);
    EXPECT_EQ(slider->position(), 0.5f) << "a miss moves nothing";
    EXPECT_TRUE(take().empty());

    touch(118, kNGLTouchDown);
    EXPECT_TRUE(slider->isDragging());
    EXPECT_TRUE(slider->knob()->isHighlighted());
    EXPECT_EQ(slider->position(), 0.5f) << "grabbing does not move the knob";
    touch(160, kNGLTouchMoved);  // (160 - 30 - 10) / 200
    touch(162, kNGLTouchLifted);
    EXPECT_FALSE(slider->isDragging());
    EXPECT_FALSE(slider->knob()->isHighlighted());
    EXPECT_EQ(slider->position(), 0.61f);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"position 0.600000", "changing", "position 0.610000", "changed"}));
    EXPECT_FALSE(manager->trackingObject()) << "a touch drag never captures the pointer";
}

TEST_F(Sliders, AMousePressOnTheTrackJumpsTheKnobAndDragsItUntilTheCaptureEnds) {
    at(0.5f);
    mouse(200, 18, true);  // (200 - 40) / 200: the jumped knob lies under the pointer
    EXPECT_EQ(slider->position(), 0.8f);
    EXPECT_TRUE(slider->isDragging());
    EXPECT_EQ(manager->trackingObject().get(), slider.get());
    EXPECT_EQ(take(), (std::vector<std::string>{"position 0.800000", "changed"}));
    move(100, 18);
    move(-50, 300);  // far outside: still the slider's, clamped
    EXPECT_EQ(take(),
              (std::vector<std::string>{"position 0.300000", "changing", "position 0.000000", "changing"}));
    mouse(400, 300, false);  // released outside: the end of the capture finishes at the pointer
    EXPECT_FALSE(slider->isDragging());
    EXPECT_FALSE(manager->trackingObject());
    EXPECT_FALSE(slider->knob()->isHighlighted());
    EXPECT_EQ(slider->position(), 1.0f);
    EXPECT_EQ(take(), (std::vector<std::string>{"position 1.000000", "changed"}));

    // Pressing on the knob grabs it without moving it; near the end the clamped knob cannot reach the
    // pointer, so the jump starts no drag.
    prepare();
    mouse(240, 18, true);  // the knob covers 230 to 250
    EXPECT_TRUE(slider->isDragging());
    EXPECT_TRUE(take().empty());
    mouse(240, 18, false);
    EXPECT_EQ(take(), (std::vector<std::string>{"position 1.000000", "changed"}));
    at(0.5f);
    mouse(31, 18, true);  // (31 - 40) / 200 < 0: the knob goes to 30-50 and 31 lies in it
    EXPECT_TRUE(slider->isDragging());
    mouse(31, 18, false);
    at(0.5f);
    // Beside the knob but above its height (straight to the handler; the dispatch would not reach
    // the slider there): jumps, no drag.
    slider->mouseEvent(NGLMouseEvent::eventWithButton(NPoint{150.5, 30}, 1, true).get());
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(take(), (std::vector<std::string>{"position 0.552500", "changed"}));

    // A disabled slider ignores the pointer.
    slider->setEnabled(false);
    mouse(200, 18, true);
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(slider->position(), 0.5525f);
}

TEST_F(Sliders, AnInvertedSliderMapsThePointerTheOtherWay) {
    slider->setInverted(true);
    at(0.25f);  // drawn as 0.75: the knob covers 180 to 200
    EXPECT_EQ(slider->knob()->currentFrame().origin.x, 150);
    mouse(190, 18, true);
    EXPECT_TRUE(slider->isDragging());
    move(100, 18);  // the 0.3 place records 0.7
    mouse(100, 18, false);
    EXPECT_EQ(slider->position(), 0.7f);
}

TEST_F(Bars, AProgressBarFillsBetweenItsCapsAtEitherScale) {
    struct Case {
        float scale;
        float progress;
        bool inverted;
        float lc, rc, fill;
    };
    // At scale 2 the 100-pixel image is 50 points: caps (int)(0.42f × 50) = 20 and 21.
    const Case cases[] = {
        {1, 0, false, 41, 42, 41},     {1, 0.5f, false, 41, 42, 99}, {1, 1, false, 41, 42, 158},
        {1, 0.25f, true, 41, 42, 128}, {2, 0.5f, false, 20, 21, 99}, {2, 1, false, 20, 21, 179},
    };
    NRef<NGLProgressBar> bar = makeObject<NGLProgressBar>();
    bar->setBitmap(image(100, 16).get());
    bar->setFrame(NRect{{7, 3}, {200, 16}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " progress " << c.progress);
        bar->setScreenScaleImmediate(c.scale);
        bar->setInverted(c.inverted);
        bar->setProgress(c.progress);
        (void)bar->updateWorldTransform(prepareInfo().get());
        const float iw = 100.0f / c.scale, m = 0.5f, t = 1.0f / iw;
        std::vector<std::pair<float, float>> row = trackRow(bar.get(), 16);
        ASSERT_EQ(row.size(), 8u);
        const std::pair<float, float> expect[8] = {
            {0, 0},          {c.lc, 0.42f},       {c.lc, 0.42f},       {c.fill, m - t},
            {c.fill, m + t}, {200 - c.rc, 0.58f}, {200 - c.rc, 0.58f}, {200, 1}};
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(row[n].first, expect[n].first) << "x of " << n;
            EXPECT_NEAR(row[n].second, expect[n].second, 1e-6) << "u of " << n;
        }
        EXPECT_EQ(bar->modelMatrix().m[12], 7.0f);
        EXPECT_EQ(bar->modelMatrix().m[13], 3.0f);
    }
    bar->setProgress(2);
    EXPECT_EQ(bar->progress(), 1.0f);
    bar->setInverted(false);
    bar->setScreenScaleImmediate(1);
    bar->animateProgress(2, 1, 0);  // not clamped: the boundary passes the right cap
    (void)bar->updateWorldTransform(prepareInfo().get());
    EXPECT_EQ(trackRow(bar.get(), 16)[3].first, 275.0f);  // (200 - 42 - 41) × 2 + 41
}

TEST_F(Bars, AScrollBarKnobIsTwoMirroredCapsAndAMiddleAndIsNotDrawnAtAlphaZero) {
    NRef<NGLScrollBar> bar = makeObject<NGLScrollBar>();
    bar->vertical = true;
    bar->setBitmap(image(6, 10).get());
    bar->setFrame(NRect{{0, 0}, {100, 80}});
    bar->setKnobLength(40);
    (void)bar->updateWorldTransform(prepareInfo().get());
    const float a = 0.5f, b = 0.44f, c = 0.56f, d = 0.5f;
    const BarVertex expectVertical[12] = {
        {0, 35, 1, a}, {0, 35, 0, b}, {6, 35, 0, a}, {6, 35, 1, b}, {6, 5, 0, d},  {6, 5, 1, c},
        {0, 5, 1, d},  {0, 5, 0, c},  {0, 0, 1, 0},  {6, 0, 0, 0},  {6, 40, 0, 1}, {0, 40, 1, 1},
    };
    std::vector<BarVertex> laid = vertices(bar.get());
    ASSERT_EQ(laid.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(laid[i].x, expectVertical[i].x) << i;
        EXPECT_EQ(laid[i].y, expectVertical[i].y) << i;
        EXPECT_EQ(laid[i].u, expectVertical[i].u) << i;
        EXPECT_EQ(laid[i].v, expectVertical[i].v) << i;
    }
    bar->vertical = false;
    (void)bar->updateWorldTransform(prepareInfo().get());
    laid = vertices(bar.get());
    const BarVertex expectHorizontal[4] = {{37, 10, 1, a}, {37, 10, 0, b}, {37, 0, 0, a}, {37, 0, 1, b}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(laid[i].x, expectHorizontal[i].x) << i;
        EXPECT_EQ(laid[i].y, expectHorizontal[i].y) << i;
    }
    EXPECT_EQ(laid[10].x, 40.0f);
    EXPECT_EQ(laid[4].x, 3.0f);

    NRef<NGLRenderInfo> info = NGLRenderInfo::renderInfoWith(false, NRect{{0, 0}, {640, 480}},
                                                             NRect{{0, 0}, {640, 480}}, 1, NGLMatrix4());
    auto draws = [&] { return fake->log()->linesWith(".draw").size(); };
    size_t before = draws();
    bar->setAlpha(0);
    bar->draw(info.get());
    EXPECT_EQ(draws(), before) << "alpha 0 is never drawn";
    bar->setAlpha(0.5f);
    bar->draw(info.get());
    EXPECT_GT(draws(), before);
}

}  // namespace
