// The render manager's input dispatch over plain scene objects that take events inside a rectangle
// and log what reaches them: touches that follow the object they began on, capture, hover phases
// between objects, the tracking object, gestures kept on their first handler, and dropped classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLGestureRecognizer.h"
#include "ngl/scene/NGLSceneObject.h"

namespace {

using ngltest::ManagerFixture;
using DispatchLog = std::vector<std::string>;

bool dispatchTestsInside(NRect r, NPoint p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

// Takes touches, mouse and tablet events and high-level events inside its area; passes an event on
// (to its parent, as the plain node does) when `takes` is off.
class DispatchProbe : public NGLSceneObject {
public:
    void setUp(const char* name, NRect area, DispatchLog* log) {
        name_ = name;
        area_ = area;
        log_ = log;
    }
    bool takes = true;
    bool acceptsTouch(NGLTouch* touch) override { return dispatchTestsInside(area_, touch->location()); }
    bool acceptsMouseEvent(NGLMouseEvent* event) override {
        return dispatchTestsInside(area_, event->location());
    }
    bool acceptsTabletEvent(NGLTabletEvent* event) override {
        return dispatchTestsInside(area_, event->location());
    }
    bool acceptsHiLevelEvent(NGLHiLevelEvent* event) override {
        return dispatchTestsInside(area_, event->location());
    }
    void touchesEvent(NGLMultiTouchEvent* event) override {
        log_->push_back(name_ + " touches " + std::to_string(event->touches()->count()));
        if (!takes) NGLSceneObject::touchesEvent(event);
    }
    void mouseEvent(NGLMouseEvent* event) override {
        log_->push_back(name_ + " mouse " + std::to_string(event->type()));
        if (!takes) NGLSceneObject::mouseEvent(event);
    }
    void tabletEvent(NGLTabletEvent* event) override {
        log_->push_back(name_ + " tablet");
        if (!takes) NGLSceneObject::tabletEvent(event);
    }
    void handleEvent(NGLHiLevelEvent* event) override {
        std::string kind = ncast<NGLHoverEvent>(event) ? "hover" : event->className();
        log_->push_back(name_ + " " + kind + " " + std::to_string(event->phase()));
        if (!takes || ncast<NGLMouseOverWindowEvent>(event)) NGLSceneObject::handleEvent(event);
    }

private:
    std::string name_;
    NRect area_{{0, 0}, {0, 0}};
    DispatchLog* log_ = nullptr;
};

// Answers a scripted state and logs each call. A runnable one answers the runnable recognizers'
// token as the real recognizers do; one that does not is a bare recognizer the dispatcher must skip.
class DispatchRecognizer : public NGLGestureRecognizer {
public:
    DispatchRecognizer(std::string name, int32_t priority, int32_t answer, DispatchLog* log,
                       bool runnable = true)
        : name_(std::move(name)), priority_(priority), answer_(answer), log_(log), runnable_(runnable) {}
    void* cast(const char* token) override {
        if (runnable_ && token == NGLMultiTouchRecognizer::kClass)
            return static_cast<NGLGestureRecognizer*>(this);
        return NGLGestureRecognizer::cast(token);
    }
    int32_t priority() override { return priority_; }
    void reset() override {
        log_->push_back(name_ + " reset");
        NGLGestureRecognizer::reset();
    }
    int32_t handleTouchesEvent(NGLMultiTouchEvent* event) override {
        log_->push_back(name_ + " sees " + std::to_string(event->touches()->count()));
        return answer_;
    }

private:
    std::string name_;
    int32_t priority_, answer_;
    DispatchLog* log_;
    bool runnable_;
};

class Dispatch : public ManagerFixture {
protected:
    // A root over the whole plane with two children side by side: a (0-10) and b (10-20), b on top.
    void SetUp() override {
        ManagerFixture::SetUp();
        root = probe("root", NRect{{-1000, -1000}, {2000, 2000}});
        root->takes = false;
        a = probe("a", NRect{{0, 0}, {10, 10}});
        b = probe("b", NRect{{10, 0}, {10, 10}});
        root->addChild(a.get());
        root->addChild(b.get());
        manager->addRenderer(root.get());
    }
    NRef<DispatchProbe> probe(const char* name, NRect area) {
        NRef<DispatchProbe> made = makeObject<DispatchProbe>();
        made->setUp(name, area, &log);
        return made;
    }
    static NRef<NGLTouch> touch(double x, double y, int32_t phase = kNGLTouchDown) {
        return NGLTouch::touchWithLocation(NPoint{x, y}, phase);
    }
    static NRef<NGLMultiTouchEvent> touches(std::vector<NGLTouch*> list) {
        NRef<NMutableArray> array = NMutableArray::array();
        for (NGLTouch* t : list) array->addObject(t);
        return NGLMultiTouchEvent::eventWithTouchArray(array.get());
    }
    void move(double x, double y) {
        manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{x, y}).get());
    }
    DispatchLog take() {
        DispatchLog out;
        out.swap(log);
        return out;
    }

    DispatchLog log;
    NRef<DispatchProbe> root, a, b;
};

TEST_F(Dispatch, ATouchFollowsTheObjectItBeganOnUntilItEnds) {
    NRef<NGLTouch> finger = touch(5, 5);
    manager->handleEvent(touches({finger.get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"a touches 1"}));
    EXPECT_EQ(finger->view(), a.get());
    finger->moveToLocation(NPoint{15, 5});  // over b now
    finger->setPhase(kNGLTouchMoved);
    manager->handleEvent(touches({finger.get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"a touches 1"}));
    finger->setPhase(kNGLTouchLifted);
    manager->handleEvent(touches({finger.get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"a touches 1"}));
    EXPECT_EQ(finger->view(), nullptr);
}

TEST_F(Dispatch, TouchesOfOneEventReachTheirObjectsAloneAndRecognizersSeeTheWholeEvent) {
    a->addGestureRecognizer(
        nadoptNew(new DispatchRecognizer("ra", 0, kNGLRecognizerStateTracking, &log)).get());
    b->addGestureRecognizer(
        nadoptNew(new DispatchRecognizer("rb", 0, kNGLRecognizerStateTracking, &log)).get());
    NRef<NGLTouch> one = touch(5, 5), two = touch(15, 5), three = touch(500, 500);
    manager->handleEvent(touches({one.get(), two.get(), three.get()}).get());
    // The third touch lands on nothing that takes it: the root passes it on.
    EXPECT_EQ(take(),
              (DispatchLog{"a touches 1", "b touches 1", "root touches 1", "ra sees 3", "rb sees 3"}));
    EXPECT_EQ(one->view(), a.get());
    EXPECT_EQ(two->view(), b.get());
    EXPECT_EQ(three->view(), nullptr);
}

TEST_F(Dispatch, RecognizersBelowARecognizedPriorityAreResetAndEqualOnesStillRun) {
    struct Step {
        const char* name;
        int32_t priority;
        int32_t answer;
        bool runnable;
    };
    // "bare" comes first (highest priority) but does not answer the runnable token: it is neither
    // run nor reset, and its answer raises nothing.
    const Step steps[] = {{"bare", 9, kNGLRecognizerStateRecognized, false},
                          {"high", 5, kNGLRecognizerStateRecognized, true},
                          {"same", 5, kNGLRecognizerStateTracking, true},
                          {"mid", 3, kNGLRecognizerStateRecognized, true},
                          {"low", 0, kNGLRecognizerStateTracking, true}};
    for (const Step& s : steps) {
        a->addGestureRecognizer(
            nadoptNew(new DispatchRecognizer(s.name, s.priority, s.answer, &log, s.runnable)).get());
    }
    manager->handleEvent(touches({touch(5, 5).get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"a touches 1", "high sees 1", "same sees 1", "mid reset", "low reset"}));
}

TEST_F(Dispatch, AnObjectThatCapturesTouchesGetsEveryEventUntilAllTouchesEnd) {
    NRef<DispatchProbe> pad = probe("pad", NRect{{0, 20}, {20, 20}});
    pad->setCapturesTouches(true);
    root->addChild(pad.get());
    NRef<NGLTouch> first = touch(5, 25), second = touch(5, 5);
    manager->handleEvent(touches({first.get(), second.get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"pad touches 2"}));  // the whole event, and nothing for a
    EXPECT_EQ(manager->touchCaptureObject().get(), pad.get());
    first->setPhase(kNGLTouchLifted);
    second->moveToLocation(NPoint{15, 5});
    manager->handleEvent(touches({first.get(), second.get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"pad touches 2"}));
    EXPECT_EQ(manager->touchCaptureObject().get(), pad.get());  // one touch still down
    second->setPhase(kNGLTouchLifted);
    manager->handleEvent(touches({second.get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"pad touches 1"}));
    EXPECT_EQ(manager->touchCaptureObject(), nullptr);
    manager->handleEvent(touches({touch(5, 5).get()}).get());
    EXPECT_EQ(take(), (DispatchLog{"a touches 1"}));
}

TEST_F(Dispatch, MovingThePointerBetweenObjectsGivesHoverPhases) {
    struct Step {
        NPoint at;
        DispatchLog expected;
        NGLSceneObject* hovered;
    };
    const Step steps[] = {
        {{2, 2}, {"a mouse 0", "a hover 0"}, a.get()},
        {{3, 2}, {"a mouse 0", "a hover 1"}, a.get()},
        {{12, 2}, {"b mouse 0", "b hover 0", "a hover 2"}, b.get()},
        {{500, 500}, {"root mouse 0", "b hover 2"}, nullptr},
        {{501, 500}, {"root mouse 0"}, nullptr},
    };
    for (const Step& s : steps) {
        move(s.at.x, s.at.y);
        EXPECT_EQ(take(), s.expected) << s.at.x;
        EXPECT_EQ(manager->hoveredObject().get(), s.hovered) << s.at.x;
    }
    // A button event changes no hover.
    manager->handleEvent(NGLMouseEvent::eventWithButton(NPoint{12, 2}, 1, true).get());
    EXPECT_EQ(take(), (DispatchLog{"b mouse 1"}));
    EXPECT_EQ(manager->hoveredObject(), nullptr);
}

TEST_F(Dispatch, HoverCallbacksSeeThePreviousAndTheNewObject) {
    struct Seen {
        std::vector<std::pair<NGLSceneObject*, NGLSceneObject*>> changes;
    };
    static Seen seen;
    seen.changes.clear();
    manager->hoverCallbacks().addFunction(
        root.get(), +[](DispatchProbe*, NRef<NGLSceneObject> from, NRef<NGLSceneObject> to) {
            seen.changes.emplace_back(from.get(), to.get());
        });
    move(2, 2);
    move(12, 2);
    move(500, 500);
    using Change = std::pair<NGLSceneObject*, NGLSceneObject*>;
    EXPECT_EQ(seen.changes,
              (std::vector<Change>{{nullptr, a.get()}, {a.get(), b.get()}, {b.get(), nullptr}}));
    manager->hoverCallbacks().removeAll();
}

TEST_F(Dispatch, TheTrackingObjectTakesThePointerAndLosesItsHoverOutside) {
    move(2, 2);
    take();
    manager->setTrackingObject(a.get());
    move(12, 2);  // over b, but a tracks the pointer
    EXPECT_EQ(take(), (DispatchLog{"a hover 2", "a mouse 0"}));
    EXPECT_EQ(manager->hoveredObject(), nullptr);
    move(13, 2);
    EXPECT_EQ(take(), (DispatchLog{"a mouse 0"}));
    move(3, 3);  // back inside
    EXPECT_EQ(take(), (DispatchLog{"a hover 0", "a mouse 0"}));
    manager->handleEvent(NGLMouseEvent::eventWithButton(NPoint{12, 2}, 1, false).get());
    EXPECT_EQ(take(), (DispatchLog{"a mouse 1"}));
    // The pointer leaves the window: the tracking object hears it, its tracking and hover end.
    manager->handleEvent(NGLMouseOverWindowEvent::eventAtLocation(NPoint{3, 3}).get());
    EXPECT_EQ(take(),
              (DispatchLog{"a NGLMouseOverWindowEvent 2", "root NGLMouseOverWindowEvent 2", "a hover 2"}));
    EXPECT_EQ(manager->trackingObject(), nullptr);
    EXPECT_EQ(manager->hoveredObject(), nullptr);
    // Entering the window again is a move at its location.
    manager->handleEvent(NGLMouseOverWindowEvent::enteredEventAtLocation(NPoint{12, 2}).get());
    EXPECT_EQ(take(), (DispatchLog{"b mouse 0", "b hover 0"}));
}

TEST_F(Dispatch, TabletEventsHoverUnlessPressed) {
    NGLTabletPointRecord record;
    record.location = NPoint{2, 2};
    manager->handleEvent(NGLTabletPointEvent::eventWithRecord(record).get());
    EXPECT_EQ(take(), (DispatchLog{"a tablet", "a hover 0"}));
    record.location = NPoint{12, 2};
    record.buttons = 1;  // the tip is down: no hover change
    manager->handleEvent(NGLTabletPointEvent::eventWithRecord(record).get());
    EXPECT_EQ(take(), (DispatchLog{"b tablet"}));
    EXPECT_EQ(manager->hoveredObject().get(), a.get());
}

TEST_F(Dispatch, AGestureStaysOnItsFirstHandlerUntilItEnds) {
    NPoint zero{0, 0};
    manager->handleEvent(
        NGLPanEvent::eventWithTranslation(NPoint{2, 2}, kNGLPhaseBegan, 1, zero, zero).get());
    EXPECT_EQ(manager->eventReceiverForClass(NGLPanEvent::kClass).get(), a.get());
    manager->handleEvent(
        NGLPanEvent::eventWithTranslation(NPoint{12, 2}, kNGLPhaseChanged, 1, zero, zero).get());
    // Another gesture class finds its own object.
    manager->handleEvent(NGLZoomEvent::eventWithScale(NPoint{12, 2}, kNGLPhaseBegan, 2, 1, 0).get());
    manager->handleEvent(
        NGLPanEvent::eventWithTranslation(NPoint{12, 2}, kNGLPhaseEnded, 1, zero, zero).get());
    EXPECT_EQ(manager->eventReceiverForClass(NGLPanEvent::kClass), nullptr);
    manager->handleEvent(
        NGLPanEvent::eventWithTranslation(NPoint{12, 2}, kNGLPhaseBegan, 1, zero, zero).get());
    EXPECT_EQ(take(), (DispatchLog{"a NGLPanEvent 0", "a NGLPanEvent 1", "b NGLZoomEvent 0",
                                   "a NGLPanEvent 2", "b NGLPanEvent 0"}));
    // A tap (always ended) names no receiver.
    manager->handleEvent(NGLTapEvent::eventWithLocation(NPoint{2, 2}, 1, 1).get());
    EXPECT_EQ(take(), (DispatchLog{"a NGLTapEvent 2"}));
    EXPECT_EQ(manager->eventReceiverForClass(NGLTapEvent::kClass), nullptr);
}

// An event class the manager does not know (as a keyboard event is).
class DispatchKeyLikeEvent : public NGLEvent {};

TEST_F(Dispatch, EventsOfOtherClassesChangeNothing) {
    move(2, 2);
    take();
    manager->handleEvent(nnew<DispatchKeyLikeEvent>().get());
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(manager->hoveredObject().get(), a.get());
    EXPECT_EQ(manager->trackingObject(), nullptr);
}

TEST_F(Dispatch, ADeferredEventNoTreeHandlesReachesTheUnhandledCallbacksOnThePass) {
    static int unhandled = 0;
    unhandled = 0;
    manager->unhandledEventCallbacks().addFunction(
        root.get(), +[](DispatchProbe*, NRef<NGLHiLevelEvent>) { ++unhandled; });
    NRef<NGLTapEvent> tap = NGLTapEvent::eventWithLocation(NPoint{2, 2}, 1, 1);
    tap->setDeferred(true);
    manager->handleEvent(tap.get());
    EXPECT_EQ(unhandled, 0);  // waits for the pass
    EXPECT_TRUE(take().empty());
    pass();
    EXPECT_EQ(unhandled, 1);  // the root is no render tree that picks
    manager->unhandledEventCallbacks().removeAll();
}

}  // namespace
