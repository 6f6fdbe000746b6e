// The event records: their creators, class tree, touches and the tablet records.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/containers/NArray.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLSceneObject.h"

namespace {

// A scene object whose touch hit test takes touches left of x = 10.
class LeftHalf : public NGLSceneObject {
public:
    bool acceptsTouch(NGLTouch* touch) override { return touch->location().x < 10; }
};

TEST(NGLEvents, EachRecordAnswersItsOwnNameAndEveryNameAboveIt) {
    NRef<NGLEvent> zoom =
        NGLDirectionalZoomEvent::eventWithScale(NPoint{1, 2}, kNGLPhaseChanged, 2, 1.5f, 0.1f, 3);
    for (const char* token :
         {NGLDirectionalZoomEvent::kClass, NGLZoomEvent::kClass, NGLTouchHiLevelEvent::kClass,
          NGLHiLevelEvent::kClass, NGLLocatedEvent::kClass, NGLEvent::kClass, NObject::kClass})
        EXPECT_NE(zoom->cast(token), nullptr) << token;
    EXPECT_EQ(zoom->cast(NGLPanEvent::kClass), nullptr);
    NRef<NGLEvent> mouse = NGLMouseEvent::eventAtLocation(NPoint{0, 0});
    EXPECT_NE(ncast<NGLLocatedEvent>(mouse.get()), nullptr);
    EXPECT_EQ(ncast<NGLHiLevelEvent>(mouse.get()), nullptr);
    NRef<NGLEvent> proximity = NGLTabletProximityEvent::eventWithRecord(NGLTabletProximityRecord());
    EXPECT_NE(ncast<NGLTabletEvent>(proximity.get()), nullptr);
    EXPECT_EQ(ncast<NGLLocatedEvent>(proximity.get()), nullptr);
    NRef<NGLTouch> touch = NGLTouch::touchWithLocation(NPoint{0, 0}, kNGLTouchDown);
    EXPECT_EQ(ncast<NGLEvent>(touch.get()), nullptr);  // a touch is no event
}

TEST(NGLEvents, MouseRecordsCarryTheirTypeButtonAndWheel) {
    NRef<NGLMouseEvent> move = NGLMouseEvent::eventAtLocation(NPoint{3, 4});
    EXPECT_EQ(move->type(), kNGLMouseMove);
    EXPECT_EQ(move->button(), 0);
    NRef<NGLMouseEvent> release = NGLMouseEvent::eventWithButton(NPoint{3, 4}, 1, false);
    EXPECT_EQ(release->type(), kNGLMouseButton);
    EXPECT_FALSE(release->pressed());
    EXPECT_EQ(release->wheelDelta(), 0.0f);
    EXPECT_EQ(NGLMouseEvent::verticalWheelEvent(NPoint{0, 0}, -120)->wheelDelta(), -120.0f);
    EXPECT_EQ(NGLMouseEvent::horizontalWheelEvent(NPoint{0, 0}, 120)->type(), kNGLMouseHorizontalWheel);
    EXPECT_FALSE(move->unhandled());
}

TEST(NGLEvents, HighLevelRecordsKeepTheirPhasesAndTheTVRemoteIgnoresLocation) {
    EXPECT_EQ(NGLTapEvent::eventWithLocation(NPoint{1, 1}, 1, 2)->phase(), kNGLPhaseEnded);
    EXPECT_EQ(NGLTapEvent::eventWithLocation(NPoint{1, 1}, 1, 2)->tapCount(), 2);
    EXPECT_EQ(NGLMouseOverWindowEvent::enteredEventAtLocation(NPoint{0, 0})->phase(), kNGLPhaseBegan);
    EXPECT_EQ(NGLMouseOverWindowEvent::eventAtLocation(NPoint{0, 0})->phase(), kNGLPhaseEnded);
    NRef<NGLTVControlButtonEvent> remote = NGLTVControlButtonEvent::eventWithButton(7);
    EXPECT_TRUE(remote->ignoresLocation());
    EXPECT_EQ(remote->phase(), kNGLPhaseEnded);
    EXPECT_EQ(remote->location().x, 0.0);
    NRef<NGLPanEvent> pan =
        NGLPanEvent::eventWithTranslation(NPoint{0, 0}, kNGLPhaseBegan, 2, NPoint{5, -3}, NPoint{100, 0});
    EXPECT_EQ(pan->touchCount(), 2);
    EXPECT_EQ(pan->translation().y, -3.0);
    NRef<NGLLongPressEvent> press =
        NGLLongPressEvent::eventWithLocationAndForce(NPoint{0, 0}, 0, 1, 0.9f, 1.0f);
    EXPECT_EQ(press->force(), 0.9f);
    EXPECT_EQ(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, kNGLPhaseChanged)->phase(), kNGLPhaseChanged);
    EXPECT_FALSE(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, 0)->deferred());
}

TEST(NGLEvents, ATouchFollowsTheFingerAndHoldsItsView) {
    NRef<NGLTouch> touch = NGLTouch::touchWithLocationAndForce(NPoint{0, 0}, kNGLTouchDown, 0.5f, 1.0f);
    EXPECT_GT(touch->timestamp(), 0.0);  // a calendar timestamp: when the touch began
    touch->moveToLocation(NPoint{3, 4});
    touch->moveToLocation(NPoint{3, 0});
    EXPECT_EQ(touch->travelledDistance(), 9.0f);
    EXPECT_EQ(touch->lastDelta().y, -4.0);
    EXPECT_EQ(touch->startLocation().x, 0.0);
    NRef<NGLSceneObject> view = nnew<NGLSceneObject>();
    uint32_t before = view->retainCount();
    touch->setView(view.get());
    EXPECT_EQ(view->retainCount(), before + 1);
    touch->setView(nullptr);
    EXPECT_EQ(view->retainCount(), before);
}

TEST(NGLEvents, MultiTouchEventsFindTouchesAndTellWhenAllEnded) {
    NRef<LeftHalf> object = nnew<LeftHalf>();
    NRef<NGLTouch> right = NGLTouch::touchWithLocation(NPoint{20, 0}, kNGLTouchLifted);
    NRef<NGLTouch> left1 = NGLTouch::touchWithLocation(NPoint{1, 0}, kNGLTouchMoved);
    NRef<NGLTouch> left2 = NGLTouch::touchWithLocation(NPoint{2, 0}, kNGLTouchLifted);
    NRef<NGLMultiTouchEvent> event = NGLMultiTouchEvent::eventWithTouchArray(
        NArray::arrayWithObjects(right.get(), left1.get(), left2.get()).get());
    EXPECT_EQ(event->touchCount(), 3);
    EXPECT_EQ(event->containsTouchOf(object.get()), 1);  // the lowest index of the hits
    EXPECT_FALSE(event->allTouchesEnded());
    NRef<NGLMultiTouchEvent> none = NGLMultiTouchEvent::eventWithTouchArray(nullptr);
    EXPECT_TRUE(none->allTouchesEnded());
    EXPECT_EQ(none->touchCount(), 0);
    EXPECT_EQ(none->containsTouchOf(object.get()), -1);
    // A sub-event for one object holds its touch alone but reports every finger.
    NRef<NGLMultiTouchEvent> sub = NGLMultiTouchEvent::eventWithTouches(left1.get(), event->touchCount());
    EXPECT_EQ(sub->touches()->count(), 1u);
    EXPECT_EQ(sub->touchCount(), 3);
    NRef<NGLMultiTouchEvent> relayed =
        NGLMultiTouchEvent::eventWithTouches(NArray::arrayWithObject(right.get()).get(), event.get());
    EXPECT_EQ(relayed->touchCount(), 3);
    EXPECT_TRUE(relayed->allTouchesEnded());
}

TEST(NGLEvents, TabletRecordsAnswerHoveringAndTheirScaledFigures) {
    NGLTabletPointRecord pen;
    pen.timestamp = 77;
    pen.location = NPoint{5, 6};
    pen.buttons = 1;
    pen.pressure = nglTabletPressureFromPlatform(512);
    pen.tiltX = nglTabletTiltFromDegrees(-45);
    pen.rotation = nglTabletRotationFromDegrees(90);
    NRef<NGLTabletPointEvent> down = NGLTabletPointEvent::eventWithRecord(pen);
    EXPECT_EQ(down->timestamp(), 77);
    EXPECT_TRUE(down->isPrimaryButtonDown());
    EXPECT_FALSE(down->isHovering());
    EXPECT_EQ(down->record().pressure, 0.5);
    EXPECT_EQ(down->record().tiltX, -0.5);
    EXPECT_EQ(down->record().rotation, 0.25);
    EXPECT_EQ(nglTabletPressureFromPlatform(NAN), 0.0);
    pen.buttons = 2;  // the barrel button alone: hovering
    EXPECT_TRUE(NGLTabletPointEvent::eventWithRecord(pen)->isHovering());
    down->setLocation(NPoint{9, 9});
    EXPECT_EQ(down->location().x, 9.0);
    NRef<NGLTabletProximityEvent> proximity =
        NGLTabletProximityEvent::eventWithRecord(NGLTabletProximityRecord());
    EXPECT_TRUE(proximity->isHovering());
    EXPECT_FALSE(proximity->isPrimaryButtonDown());
    EXPECT_EQ(proximity->record().validFields, 0x81u);
}

}  // namespace
