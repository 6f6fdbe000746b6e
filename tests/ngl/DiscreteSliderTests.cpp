// Stepped sliders over the recording back end: snapping on release and (when asked) while dragging,
// step-index clamps, the snapped knob's place in whole device pixels, counts without steps, and the
// ticked slider's layer (its frame, its tick positions and when it is marked for painting).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClassRegistry.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLDiscreteSlider.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

using ngltest::FakeBackendFixture;

// A ticked slider 220 points wide with a 20 × 16 knob over a 100 × 16 track image, five steps,
// changes applied at once (the test is the render pass).
std::string steppedSlidersFrame(NGLSprite* sprite) {
    NRect r = sprite->currentFrame();
    char text[96];
    snprintf(text, sizeof text, "%g %g %g %g", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

class SteppedSliders : public FakeBackendFixture {
protected:
    void SetUp() override {
        FakeBackendFixture::SetUp();
        if (HasFatalFailure()) return;
        fake->setTexturesSizedFromBitmaps(true);
        registerTextureEffect();

        slider = nnew<NGLTickedSlider>();
        slider->initWithRenderManager(manager.get());
        slider->setBitmap(steppedSlidersImage(100, 16).get());
        slider->knob()->setNormalImage(steppedSlidersImage(20, 16).get(), false);
        slider->setStepCount(5);
        slider->setFrame(NRect{{30, 10}, {220, 16}});
        slider->changingListeners.addFunction(
            slider.get(), +[](NGLSlider*, NRef<NGLControl>) { ++steppedSlidersChanging; });
        slider->changedListeners.addFunction(
            slider.get(), +[](NGLSlider*, NRef<NGLControl>) { ++steppedSlidersChanged; });
        steppedSlidersChanging = steppedSlidersChanged = 0;
    }
    void TearDown() override {
        if (slider) {
            slider->changingListeners.removeAll();
            slider->changedListeners.removeAll();
        }
        FakeBackendFixture::TearDown();
    }
    static NRef<NBitmap> steppedSlidersImage(int64_t width, int64_t height) {
        NRef<NBitmap> made = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
        made->setSize(NIntSize{width, height});
        return made;
    }
    // The layout pass: the knob is placed from the applied position.
    double knobX() {
        NRef<NGLPrepareInfo> info = NGLPrepareInfo::prepareInfoWith(
            NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {640, 480}}, NRect{{0, 0}, {640, 480}}, 0,
            false, false, 1, NPoint{0, 0});
        (void)slider->updateWorldTransform(info.get());
        return slider->knob()->currentFrame().origin.x;
    }
    void paintTicks() {
        NRef<NGLPrepareInfo> info = NGLPrepareInfo::prepareInfoWith(
            NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {640, 480}}, NRect{{0, 0}, {640, 480}}, 0,
            false, false, 1, NPoint{0, 0});
        (void)slider->ticks()->updateWorldTransform(info.get());
    }

    static int steppedSlidersChanging, steppedSlidersChanged;
    NRef<NGLTickedSlider> slider;
};
int SteppedSliders::steppedSlidersChanging = 0;
int SteppedSliders::steppedSlidersChanged = 0;

TEST_F(SteppedSliders, AReleaseSnapsToTheClosestStepWithHalvesUp) {
    struct Case {
        float released;
        float recorded;
    };
    const Case cases[] = {{0.6f, 0.5f},  {0.625f, 0.75f}, {0.124f, 0.0f}, {0.125f, 0.25f},
                          {0.95f, 1.0f}, {1.4f, 1.0f},    {-0.3f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.released);
        slider->setKnobSnapped(false);
        slider->setReleasedPosition(c.released);
        EXPECT_EQ(slider->position(), c.recorded);
        EXPECT_TRUE(slider->isKnobSnapped());
    }
    EXPECT_EQ(steppedSlidersChanged, 7);
}

TEST_F(SteppedSliders, ADragRecordsFreePositionsUnlessItSnapsWhileDragging) {
    slider->setDraggedPosition(0.6f);
    EXPECT_EQ(slider->position(), 0.6f);
    EXPECT_FALSE(slider->isKnobSnapped());
    EXPECT_DOUBLE_EQ(knobX(), 200 * double(0.6f));  // the knob follows the pointer
    EXPECT_EQ(slider->stepIndex(), 2);

    slider->snapsWhileDragging = true;
    slider->setDraggedPosition(0.6f);
    EXPECT_EQ(slider->position(), 0.5f);
    EXPECT_TRUE(slider->isKnobSnapped());
    EXPECT_EQ(knobX(), 100);
    EXPECT_EQ(steppedSlidersChanging, 2);
}

TEST_F(SteppedSliders, TheSnappedKnobSitsOnItsStepInWholeDevicePixels) {
    struct Case {
        double width;
        float scale;
        float position;
        double x;
    };
    const Case cases[] = {
        {220, 1, 0.5f, 100},   {220, 1, 0.6f, 100},  // the knob shows the closest step of a free position
        {221, 1, 0.5f, 101},                         // 100.5 pixels round up
        {221, 2, 0.5f, 100.5},                       // 201 device pixels are 100.5 points
        {221, 2, 0.25f, 50.5},                       // 100.5 rounds up to 101 device pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x" + std::to_string(c.scale) + " at " +
                     std::to_string(c.position));
        slider->setScreenScaleImmediate(c.scale);
        slider->setFrame(NRect{{30, 10}, {c.width, 16}});
        slider->setPosition(c.position);
        slider->setKnobSnapped(true);
        EXPECT_EQ(knobX(), c.x);
    }
}

TEST_F(SteppedSliders, StepIndicesAreClampedToTheSteps) {
    struct Case {
        int32_t index;
        float position;
    };
    const Case cases[] = {{7, 1.0f}, {-3, 0.0f}, {2, 0.5f}, {1, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        slider->setStepIndex(c.index);
        EXPECT_EQ(slider->position(), c.position);
        EXPECT_EQ(slider->currentStepIndex(), std::min(std::max(c.index, 0), 4));
    }
    slider->selectFirstStep();
    EXPECT_EQ(slider->position(), 0.0f);
    slider->selectLastStep();
    EXPECT_EQ(slider->position(), 1.0f);
}

TEST_F(SteppedSliders, FewerThanTwoStepsDisableEveryStepOperation) {
    for (int32_t count : {1, 0, -4}) {
        SCOPED_TRACE(count);
        slider->setPosition(0.3f);
        slider->setStepCount(count);
        slider->setKnobSnapped(true);
        slider->setDraggedPosition(0.9f);
        slider->setReleasedPosition(0.9f);
        slider->setStepIndex(3);
        slider->selectLastStep();
        slider->setStepIndexImmediate(3);
        EXPECT_EQ(slider->position(), 0.3f);
        EXPECT_EQ(slider->stepIndex(), 0);
        EXPECT_EQ(slider->currentStepIndex(), 0);
        // The knob goes where the plain slider puts it instead of dividing by a step of no size.
        EXPECT_DOUBLE_EQ(knobX(), 200 * double(0.3f));
        EXPECT_TRUE(slider->tickPositions(300).empty());
    }
    EXPECT_EQ(steppedSlidersChanging + steppedSlidersChanged, 0);
}

TEST_F(SteppedSliders, TicksStandUnderTheKnobCentreAtEveryStep) {
    struct Case {
        float width;
        float scale;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {1, 1, {10, 80, 150, 220, 290}},
        {2, 1, {9.5, 79.5, 149.5, 219.5, 289.5}},
        {3, 1, {10, 80, 150, 220, 290}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        slider->setTickWidth(c.width);
        EXPECT_EQ(slider->tickPositions(300), c.xs);
    }
    // The layer lies at the top of the frame, tick height high, below the offset.
    EXPECT_EQ(steppedSlidersFrame(slider->ticks()), "0 6 220 10");
    slider->setTickOffset(4);
    EXPECT_EQ(steppedSlidersFrame(slider->ticks()), "0 2 220 10");
    slider->setTickHeight(0);
    slider->setFrame(NRect{{30, 10}, {240, 16}});
    EXPECT_EQ(steppedSlidersFrame(slider->ticks()), "0 12 240 0");
}

TEST_F(SteppedSliders, OnlyRealChangesMarkTheTicksForPainting) {
    paintTicks();
    ASSERT_FALSE(slider->ticks()->needsRedraw());
    struct Case {
        const char* name;
        void (*change)(NGLTickedSlider*);
        bool marks;
    };
    static NRef<NColor> steppedSlidersColor;
    steppedSlidersColor = NColor::colorWithRGBA(0, 0, 0, 255);
    const Case cases[] = {
        {"an equal colour object", [](NGLTickedSlider* s) { s->setTickColor(steppedSlidersColor.get()); },
         true},
        {"the same colour object", [](NGLTickedSlider* s) { s->setTickColor(steppedSlidersColor.get()); },
         false},
        {"the same width", [](NGLTickedSlider* s) { s->setTickWidth(1); }, false},
        {"another width", [](NGLTickedSlider* s) { s->setTickWidth(2); }, true},
        {"another height", [](NGLTickedSlider* s) { s->setTickHeight(12); }, true},
        {"the same step count", [](NGLTickedSlider* s) { s->setStepCount(5); }, false},
        {"another step count", [](NGLTickedSlider* s) { s->setStepCount(6); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(slider.get());
        EXPECT_EQ(slider->ticks()->needsRedraw(), c.marks);
        paintTicks();
        ASSERT_FALSE(slider->ticks()->needsRedraw());
    }
    steppedSlidersColor = nullptr;
}

}  // namespace
