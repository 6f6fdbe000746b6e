// Controls and buttons over the recording back end: the state-texture table with its fallbacks, and
// listener sequences from events sent through the render manager's dispatch (press, drag out and
// back, toggle, double click, the pointer capture and the window leave).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NClassRegistry.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

using ngltest::FakeBackendFixture;
using ngltest::FakeStateManager;
using ControlLog = std::vector<std::string>;

class Controls : public FakeBackendFixture {
protected:
    void SetUp() override {
        FakeBackendFixture::SetUp();
        if (HasFatalFailure()) return;
        // A zero-size root sprite takes every point for its children; the button is at 10-30 × 10-20.
        root = makeObject<NGLSprite>();
        button = makeObject<NGLButton>();
        button->setFrame(NRect{{10, 10}, {20, 10}});
        root->addChild(button.get());
        manager->addRenderer(root.get());
        prepare();
        listen(&button->touchDownListeners, "down");
        listen(&button->touchUpInsideListeners, "up inside");
        listen(&button->touchUpOutsideListeners, "up outside");
        listen(&button->actionListeners, "action");
        listen(&button->doubleClickListeners, "double click");
    }
    void TearDown() override {
        for (NGLControl::Listeners* list :
             {&button->touchDownListeners, &button->touchUpInsideListeners, &button->touchUpOutsideListeners,
              &button->actionListeners, &button->doubleClickListeners})
            list->removeAll();
        FakeBackendFixture::TearDown();
    }
    // The prepare pass of the root and the button (publishes the frames hit tests read; picks the
    // texture).
    void prepare(bool picking = false) {
        NRef<NGLPrepareInfo> info =
            NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {64, 48}},
                                            NRect{{0, 0}, {64, 48}}, 0, false, picking, 1, NPoint{0, 0});
        (void)root->updateWorldTransform(info.get());
        (void)button->updateWorldTransform(info.get());
    }
    // Each listener appends its name to the shared log; the holder object is the selectors' target.
    struct Entry : public NObject {
        std::string name;
        ControlLog* log;
    };
    void listen(NGLControl::Listeners* list, const char* name) {
        NRef<Entry> entry = nnew<Entry>();
        entry->name = name;
        entry->log = &log;
        list->addFunction(
            entry.get(), +[](Entry* self, NRef<NGLControl>) { self->log->push_back(self->name); });
        entries.push_back(entry);
    }
    void mouse(double x, double y, bool pressed) {
        manager->handleEvent(NGLMouseEvent::eventWithButton(NPoint{x, y}, 1, pressed).get());
    }
    void move(double x, double y) {
        manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{x, y}).get());
    }
    ControlLog take() {
        ControlLog out;
        out.swap(log);
        return out;
    }
    NRef<NBitmap> image() {
        NRef<NBitmap> made = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
        made->setSize(NIntSize{20, 10});
        return made;
    }

    NRef<NGLSprite> root;
    NRef<NGLButton> button;
    ControlLog log;
    std::vector<NRef<Entry>> entries;
};

TEST_F(Controls, TheButtonShowsTheTextureOfItsStateOrItsFallback) {
    using S = NGLButton::State;
    struct Case {
        const char* name;
        std::vector<std::pair<S, bool>> images;  // the state images the button has
        bool enabled, selected, highlighted, hovered;
        S state;  // the texture expected, or kNormal with `none`
        bool forSelected;
        bool none;
    };
    const std::vector<std::pair<S, bool>> all = {
        {S::kNormal, true},  {S::kPressed, true},  {S::kDisabled, true},  {S::kHover, true},
        {S::kNormal, false}, {S::kPressed, false}, {S::kDisabled, false}, {S::kHover, false}};
    const std::vector<std::pair<S, bool>> unselectedOnly = {
        {S::kNormal, false}, {S::kPressed, false}, {S::kDisabled, false}, {S::kHover, false}};
    const std::vector<std::pair<S, bool>> normalsOnly = {{S::kNormal, true}, {S::kNormal, false}};
    const Case cases[] = {
        {"selected pressed", all, true, true, true, false, S::kPressed, true, false},
        {"selected pressed falls back", unselectedOnly, true, true, true, true, S::kPressed, false, false},
        {"selected hover", all, true, true, false, true, S::kHover, true, false},
        {"selected hover falls back to hover", unselectedOnly, true, true, false, true, S::kHover, false,
         false},
        {"selected hover falls back to selected normal", normalsOnly, true, true, false, true, S::kNormal,
         true, false},
        {"selected", all, true, true, false, false, S::kNormal, true, false},
        {"selected without its image", unselectedOnly, true, true, false, false, S::kNormal, false, true},
        {"pressed", all, true, false, true, true, S::kPressed, false, false},
        {"pressed falls back to normal", normalsOnly, true, false, true, false, S::kNormal, false, false},
        {"hover", all, true, false, false, true, S::kHover, false, false},
        {"hover falls back to normal", normalsOnly, true, false, false, true, S::kNormal, false, false},
        {"normal", all, true, false, false, false, S::kNormal, false, false},
        {"selected disabled", all, false, true, true, true, S::kDisabled, true, false},
        {"selected disabled falls back", unselectedOnly, false, true, false, false, S::kDisabled, false,
         false},
        {"disabled", all, false, false, true, false, S::kDisabled, false, false},
        {"disabled without its image draws nothing", normalsOnly, false, false, false, false, S::kNormal,
         false, true},
    };
    for (const Case& c : cases) {
        NRef<NGLButton> b = makeObject<NGLButton>();
        b->setFrame(NRect{{0, 0}, {20, 10}});
        for (auto& [state, forSelected] : c.images) {
            NRef<NBitmap> bitmap = image();
            switch (state) {
                case S::kNormal:
                    b->setNormalImage(bitmap.get(), forSelected);
                    break;
                case S::kPressed:
                    b->setPressedImage(bitmap.get(), forSelected);
                    break;
                case S::kDisabled:
                    b->setDisabledImage(bitmap.get(), forSelected);
                    break;
                case S::kHover:
                    b->setHoverImage(bitmap.get(), forSelected);
                    break;
            }
        }
        b->setSelected(c.selected);
        b->setHighlighted(c.highlighted);
        b->setEnabled(c.enabled);  // disabling clears hovered: set hovered after it
        manager->setValueForKey(b.get(), NNumber::numberWithBool(c.hovered).get(), kNGLButtonHovered);
        NRef<NGLPrepareInfo> info =
            NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {64, 48}},
                                            NRect{{0, 0}, {64, 48}}, 0, false, false, 1, NPoint{0, 0});
        (void)b->updateWorldTransform(info.get());
        NGLTexture* expected = c.none ? nullptr : b->stateTexture(c.state, c.forSelected);
        EXPECT_TRUE(c.none || expected) << c.name;
        EXPECT_EQ(b->appliedTexture(), expected) << c.name;
    }
}

TEST_F(Controls, AMousePressDraggedOutAndBackFollowsTheHoverAndReleasingOutsideOnlyReportsIt) {
    move(15, 15);
    EXPECT_TRUE(button->appliedHovered());
    EXPECT_FALSE(button->appliedHighlighted());  // hovering alone does not highlight
    mouse(15, 15, true);
    EXPECT_EQ(take(), (ControlLog{"down"}));
    EXPECT_TRUE(button->appliedHighlighted());
    EXPECT_EQ(manager->trackingObject().get(), button.get());
    move(50, 40);  // captured: the button still gets it, and its hover ends
    EXPECT_FALSE(button->appliedHighlighted());
    move(20, 15);
    EXPECT_TRUE(button->appliedHighlighted());
    EXPECT_TRUE(button->appliedHovered());
    move(50, 40);
    mouse(50, 40, false);
    EXPECT_EQ(take(), (ControlLog{"up outside"}));
    EXPECT_FALSE(button->appliedSelected());
    EXPECT_EQ(manager->trackingObject(), nullptr);
}

TEST_F(Controls, AToggleButtonFlipsOnEveryClickAndADoubleClickCompletesOneClickFirst) {
    button->setToggles(true);
    mouse(15, 15, true);
    mouse(15, 15, false);
    EXPECT_EQ(take(), (ControlLog{"down", "up inside", "action"}));
    EXPECT_TRUE(button->appliedSelected());
    // A double click as the views deliver it: press, release, then a tap counted 2.
    mouse(15, 15, true);
    mouse(15, 15, false);
    manager->handleEvent(NGLTapEvent::eventWithLocation(NPoint{15, 15}, 1, 2).get());
    EXPECT_EQ(take(), (ControlLog{"down", "up inside", "action", "double click"}));
    EXPECT_FALSE(button->appliedSelected());
    button->setToggles(false);
    mouse(15, 15, true);
    mouse(15, 15, false);
    EXPECT_FALSE(button->appliedSelected());  // only setSelected changes it now
}

TEST_F(Controls, LeavingTheWindowDuringAPressCancelsItOnceAndEndsThePointerCapture) {
    mouse(15, 15, true);
    take();
    manager->handleEvent(NGLMouseOverWindowEvent::eventAtLocation(NPoint{15, 15}).get());
    manager->handleEvent(NGLMouseOverWindowEvent::eventAtLocation(NPoint{15, 15}).get());
    EXPECT_EQ(take(), (ControlLog{"up outside"}));
    EXPECT_FALSE(button->appliedHighlighted());
    EXPECT_EQ(manager->trackingObject(), nullptr);
    mouse(50, 40, false);  // a release elsewhere no longer reaches the button
    EXPECT_TRUE(take().empty());
}

TEST_F(Controls, OnlyAMousePressWithCapturesPointerTakesThePointerAPenPressAlways) {
    button->capturesPointer = false;
    mouse(15, 15, true);
    EXPECT_EQ(manager->trackingObject(), nullptr);
    mouse(15, 15, false);
    EXPECT_EQ(take(), (ControlLog{"down", "up inside", "action"}));
    NGLTabletPointRecord pen;
    pen.location = NPoint{15, 15};
    pen.buttons = 1;
    manager->handleEvent(NGLTabletPointEvent::eventWithRecord(pen).get());
    EXPECT_EQ(manager->trackingObject().get(), button.get());
    pen.location = NPoint{50, 40};
    pen.buttons = 0;
    manager->handleEvent(NGLTabletPointEvent::eventWithRecord(pen).get());
    EXPECT_EQ(take(), (ControlLog{"down", "up outside"}));
    EXPECT_EQ(manager->trackingObject(), nullptr);
}

TEST_F(Controls, ATouchMovedOffAndBackSwitchesTheHighlightAndADisabledButtonIgnoresInput) {
    NRef<NGLTouch> finger = NGLTouch::touchWithLocation(NPoint{15, 15}, kNGLTouchDown);
    auto send = [&] {
        NRef<NMutableArray> touches = NMutableArray::array();
        touches->addObject(finger.get());
        manager->handleEvent(NGLMultiTouchEvent::eventWithTouchArray(touches.get()).get());
    };
    send();
    EXPECT_TRUE(button->appliedHighlighted());
    EXPECT_EQ(manager->trackingObject(), nullptr);  // a touch never captures the pointer
    finger->setPhase(kNGLTouchMoved);
    finger->moveToLocation(NPoint{50, 40});
    send();
    EXPECT_FALSE(button->appliedHighlighted());
    finger->moveToLocation(NPoint{16, 15});
    send();
    EXPECT_TRUE(button->appliedHighlighted());
    finger->setPhase(kNGLTouchLifted);
    send();
    EXPECT_EQ(take(), (ControlLog{"down", "up inside", "action"}));

    button->setEnabled(false);
    mouse(15, 15, true);
    mouse(15, 15, false);
    move(16, 15);
    manager->handleEvent(NGLTapEvent::eventWithLocation(NPoint{15, 15}, 1, 2).get());
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(button->appliedHovered());
    EXPECT_EQ(manager->trackingObject(), nullptr);
}

TEST_F(Controls, APlainControlReportsAMouseReleaseInsideWithoutAPressOnIt) {
    NRef<NGLControl> control = makeObject<NGLControl>();
    control->setFrame(NRect{{40, 10}, {10, 10}});
    root->addChild(control.get());
    prepare();
    NRef<NGLPrepareInfo> info =
        NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {64, 48}},
                                        NRect{{0, 0}, {64, 48}}, 0, false, false, 1, NPoint{0, 0});
    (void)control->updateWorldTransform(info.get());
    listen(&control->touchUpInsideListeners, "control up inside");
    mouse(45, 15, false);
    EXPECT_EQ(take(), (ControlLog{"control up inside"}));
    control->touchUpInsideListeners.removeAll();
}

}  // namespace
