// The pan, pinch, tap and long-press recognizers fed scripted touches: their states and the gesture
// events their view receives, with every threshold just below and just above its limit, times on the
// hand-moved frame clock (the long press's timer stepped by render frames), and the priority rule on
// one object through the real dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLSceneObject.h"
#include "ngl/scene/NGLTouchRecognizers.h"

namespace {

using ngltest::ManagerFixture;

// Keeps every gesture event it receives and takes touches anywhere.
class GestureSink : public NGLSceneObject {
public:
    bool acceptsTouch(NGLTouch* /*touch*/) override { return true; }
    bool acceptsHiLevelEvent(NGLHiLevelEvent* /*event*/) override { return true; }
    void touchesEvent(NGLMultiTouchEvent* /*event*/) override {}
    void handleEvent(NGLHiLevelEvent* event) override { events.push_back(NRef<NGLHiLevelEvent>(event)); }
    std::vector<NRef<NGLHiLevelEvent>> events;
};

class Gestures : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        sink = makeObject<GestureSink>();
    }
    template <class T>
    NRef<T> attach() {
        NRef<T> recognizer = nnew<T>();
        recognizer->initWithRenderManager(manager.get());
        sink->addGestureRecognizer(recognizer.get());
        return recognizer;
    }
    static NRef<NGLTouch> down(double x, double y) {
        return NGLTouch::touchWithLocation(NPoint{x, y}, kNGLTouchDown);
    }
    static void moveTo(NGLTouch* touch, double x, double y) {
        touch->moveToLocation(NPoint{x, y});
        touch->setPhase(kNGLTouchMoved);
    }
    static NRef<NGLMultiTouchEvent> event(std::vector<NGLTouch*> list) {
        NRef<NMutableArray> array = NMutableArray::array();
        for (NGLTouch* t : list) array->addObject(t);
        return NGLMultiTouchEvent::eventWithTouchArray(array.get());
    }
    static int32_t feed(NGLGestureRecognizer* recognizer, std::vector<NGLTouch*> list) {
        return recognizer->handleTouchesEvent(event(std::move(list)).get());
    }
    // Lifts the touches and feeds them as one event.
    static int32_t lift(NGLGestureRecognizer* recognizer, std::vector<NGLTouch*> list) {
        for (NGLTouch* t : list) t->setPhase(kNGLTouchLifted);
        return feed(recognizer, std::move(list));
    }
    template <class E>
    E* eventAt(size_t index) {
        return index < sink->events.size() ? ncast<E>(sink->events[index].get()) : nullptr;
    }

    NRef<GestureSink> sink;
};

// ---- pan ----

TEST_F(Gestures, APanIsRecognizedOnlyPastFifteenPoints) {
    struct Case {
        double dx, dy;
        int32_t state;
    };
    const Case cases[] = {
        {15.0, 0.0, kNGLRecognizerStateTracking},     {0.0, -15.0, kNGLRecognizerStateTracking},
        {9.0, 12.0, kNGLRecognizerStateTracking},     {15.001, 0.0, kNGLRecognizerStateRecognized},
        {9.0, -12.01, kNGLRecognizerStateRecognized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        sink->events.clear();
        NRef<NGLPanRecognizer> pan = nnew<NGLPanRecognizer>();
        pan->initWithRenderManager(manager.get());
        pan->setView(sink.get());
        NRef<NGLTouch> finger = down(100, 100);
        EXPECT_EQ(feed(pan.get(), {finger.get()}), kNGLRecognizerStateTracking);
        moveTo(finger.get(), 100 + c.dx, 100 + c.dy);
        EXPECT_EQ(feed(pan.get(), {finger.get()}), c.state);
        if (c.state != kNGLRecognizerStateRecognized) {
            EXPECT_TRUE(sink->events.empty());
            continue;
        }
        auto* began = eventAt<NGLPanEvent>(0);
        ASSERT_NE(began, nullptr);
        EXPECT_EQ(began->phase(), kNGLPhaseBegan);
        // Translation: x to the right, y downward (scene y points up).
        EXPECT_DOUBLE_EQ(began->translation().x, c.dx);
        EXPECT_DOUBLE_EQ(began->translation().y, -c.dy);
        EXPECT_EQ(began->velocity().x, 0.0);
        EXPECT_EQ(began->location().x, 100 + c.dx);
        pan->setView(nullptr);
    }
}

TEST_F(Gestures, APanSamplesItsVelocityOnTheClockAndEndsWithItsLastTranslation) {
    auto pan = attach<NGLPanRecognizer>();
    NRef<NGLTouch> finger = down(0, 0);
    feed(pan.get(), {finger.get()});
    clock->advance(0.1);
    moveTo(finger.get(), 20, 0);
    ASSERT_EQ(feed(pan.get(), {finger.get()}), kNGLRecognizerStateRecognized);  // anchor (20, 0)

    // Within 1/60 s of the last sample the velocity stays; the translation follows the finger.
    clock->advance(0.01);
    moveTo(finger.get(), 30, -5);
    feed(pan.get(), {finger.get()});
    auto* early = eventAt<NGLPanEvent>(1);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->phase(), kNGLPhaseChanged);
    EXPECT_EQ(early->velocity().x, 0.0);
    EXPECT_DOUBLE_EQ(early->translation().x, 10.0);
    EXPECT_DOUBLE_EQ(early->translation().y, 5.0);

    // The first sample measures against the translation when tracking began: (0, 0).
    clock->advance(0.04);  // 0.05 s since recognition
    moveTo(finger.get(), 40.7, -10);
    feed(pan.get(), {finger.get()});
    auto* sampled = eventAt<NGLPanEvent>(2);
    ASSERT_NE(sampled, nullptr);
    EXPECT_NEAR(sampled->velocity().x, 40.0 / 0.05, 1e-6);  // 40.7 truncated to 40
    EXPECT_NEAR(sampled->velocity().y, 10.0 / 0.05, 1e-6);

    EXPECT_EQ(lift(pan.get(), {finger.get()}), kNGLRecognizerStateIdle);
    auto* ended = eventAt<NGLPanEvent>(3);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->phase(), kNGLPhaseEnded);
    EXPECT_EQ(ended->velocity().x, 0.0);
    EXPECT_EQ(ended->velocity().y, 0.0);
    EXPECT_DOUBLE_EQ(ended->translation().x, 20.7);
    EXPECT_DOUBLE_EQ(ended->translation().y, 10.0);
}

TEST_F(Gestures, AOneFingerPanFailsOrEndsOnASecondFinger) {
    for (bool recognizedFirst : {false, true}) {
        SCOPED_TRACE(recognizedFirst ? "recognized" : "tracking");
        sink->events.clear();
        NRef<NGLPanRecognizer> pan = nnew<NGLPanRecognizer>();
        pan->initWithRenderManager(manager.get());
        pan->setView(sink.get());
        pan->setMaximumTouches(1);
        NRef<NGLTouch> one = down(0, 0), two = down(50, 50);
        feed(pan.get(), {one.get()});
        if (recognizedFirst) {
            moveTo(one.get(), 30, 0);
            ASSERT_EQ(feed(pan.get(), {one.get()}), kNGLRecognizerStateRecognized);
        }
        int32_t state = feed(pan.get(), {one.get(), two.get()});
        if (!recognizedFirst) {
            EXPECT_EQ(state, kNGLRecognizerStateFailed);
            EXPECT_TRUE(sink->events.empty());
            // Failed until every finger lifts.
            moveTo(one.get(), 100, 0);
            EXPECT_EQ(feed(pan.get(), {one.get()}), kNGLRecognizerStateFailed);
            EXPECT_EQ(lift(pan.get(), {one.get(), two.get()}), kNGLRecognizerStateIdle);
        } else {
            EXPECT_EQ(state, kNGLRecognizerStateIdle);
            auto* ended = eventAt<NGLPanEvent>(1);
            ASSERT_NE(ended, nullptr);
            EXPECT_EQ(ended->phase(), kNGLPhaseEnded);
            EXPECT_EQ(ended->location().x, 0.0);  // the first start point
        }
        pan->setView(nullptr);
    }
}

TEST_F(Gestures, TwoFingersPanTogetherAndFailWhenTheirPathsTwist) {
    struct Case {
        double secondDx, secondDy;  // the first finger moves by (20, 0)
        int32_t state;
    };
    // cos 50 degrees is 0.6428: 49 degrees agrees, 51 degrees twists.
    const Case cases[] = {
        {25.0, 0.0, kNGLRecognizerStateRecognized},
        {20.0 * 0.656059, 20.0 * 0.754710, kNGLRecognizerStateRecognized},  // 49 degrees
        {20.0 * 0.629320, 20.0 * 0.777146, kNGLRecognizerStateFailed},      // 51 degrees
        {-20.0, 0.0, kNGLRecognizerStateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.secondDx) + "," + std::to_string(c.secondDy));
        sink->events.clear();
        NRef<NGLPanRecognizer> pan = nnew<NGLPanRecognizer>();
        pan->initWithRenderManager(manager.get());
        pan->setView(sink.get());
        NRef<NGLTouch> one = down(0, 0), two = down(100, 100);
        feed(pan.get(), {one.get(), two.get()});
        moveTo(one.get(), 20, 0);
        // Downward on the screen is a negative scene y.
        moveTo(two.get(), 100 + c.secondDx, 100 - c.secondDy);
        EXPECT_EQ(feed(pan.get(), {one.get(), two.get()}), c.state);
        if (c.state == kNGLRecognizerStateRecognized) {
            auto* began = eventAt<NGLPanEvent>(0);
            ASSERT_NE(began, nullptr);
            EXPECT_EQ(began->touchCount(), 2);
            // Each component is the larger one of the two fingers.
            EXPECT_DOUBLE_EQ(began->translation().x, std::max(20.0, c.secondDx));
            EXPECT_NEAR(began->translation().y, c.secondDy, 1e-9);
        }
        pan->setView(nullptr);
    }
}

// ---- pinch ----

TEST_F(Gestures, APinchIsRecognizedPastTwentyPointsAndScalesAgainstThatDistance) {
    struct Case {
        double secondX;
        int32_t state;
    };
    const Case cases[] = {{120.0, kNGLRecognizerStateTracking},
                          {80.0, kNGLRecognizerStateTracking},
                          {120.5, kNGLRecognizerStateRecognized},
                          {79.5, kNGLRecognizerStateRecognized}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondX);
        sink->events.clear();
        NRef<NGLPinchRecognizer> pinch = nnew<NGLPinchRecognizer>();
        pinch->initWithRenderManager(manager.get());
        pinch->setView(sink.get());
        NRef<NGLTouch> one = down(0, 0), two = down(100, 0);
        EXPECT_EQ(feed(pinch.get(), {one.get(), two.get()}), kNGLRecognizerStateTracking);
        moveTo(two.get(), c.secondX, 0);
        EXPECT_EQ(feed(pinch.get(), {one.get(), two.get()}), c.state);
        if (c.state == kNGLRecognizerStateRecognized) {
            ASSERT_EQ(sink->events.size(), 2u);
            auto* zoom = eventAt<NGLZoomEvent>(0);
            auto* pan = eventAt<NGLPanEvent>(1);
            ASSERT_TRUE(zoom && pan);
            EXPECT_EQ(zoom->phase(), kNGLPhaseBegan);
            EXPECT_EQ(zoom->scale(), 1.0f);
            EXPECT_EQ(zoom->touchCount(), 2);
            EXPECT_EQ(pan->touchCount(), 1);
            EXPECT_DOUBLE_EQ(pan->location().x, c.secondX / 2);

            // Same clock time as recognition: the velocity is 0, not a division by zero.
            moveTo(two.get(), c.secondX * 2, 0);
            EXPECT_EQ(feed(pinch.get(), {one.get(), two.get()}), kNGLRecognizerStateRecognized);
            auto* changed = eventAt<NGLZoomEvent>(2);
            ASSERT_NE(changed, nullptr);
            EXPECT_EQ(changed->scale(), 2.0f);
            EXPECT_EQ(changed->velocity(), 0.0f);
            auto* moved = eventAt<NGLPanEvent>(3);
            ASSERT_NE(moved, nullptr);
            EXPECT_DOUBLE_EQ(moved->translation().x, c.secondX / 2);

            clock->advance(0.5);
            moveTo(two.get(), c.secondX * 3, 0);
            feed(pinch.get(), {one.get(), two.get()});
            auto* timed = eventAt<NGLZoomEvent>(4);
            ASSERT_NE(timed, nullptr);
            EXPECT_FLOAT_EQ(timed->velocity(), static_cast<float>(std::fabs(100.0 - c.secondX * 3) / 0.5));

            EXPECT_EQ(lift(pinch.get(), {one.get(), two.get()}), kNGLRecognizerStateIdle);
            auto* ended = eventAt<NGLZoomEvent>(6);
            ASSERT_NE(ended, nullptr);
            EXPECT_EQ(ended->phase(), kNGLPhaseEnded);
            EXPECT_EQ(ended->scale(), 3.0f);
        } else {
            EXPECT_TRUE(sink->events.empty());
        }
        pinch->setView(nullptr);
    }
}

TEST_F(Gestures, APinchFailsWhenItsCentreDriftsOffTheStartingLine) {
    for (double drift : {20.0, 20.5}) {
        SCOPED_TRACE(drift);
        NRef<NGLPinchRecognizer> pinch = nnew<NGLPinchRecognizer>();
        pinch->initWithRenderManager(manager.get());
        NRef<NGLTouch> one = down(0, 0), two = down(100, 0);
        feed(pinch.get(), {one.get(), two.get()});
        moveTo(one.get(), 0, drift);
        moveTo(two.get(), 100, drift);
        EXPECT_EQ(feed(pinch.get(), {one.get(), two.get()}),
                  drift > 20.0 ? kNGLRecognizerStateFailed : kNGLRecognizerStateTracking);
    }
    // Two fingers starting on one point give no line to drift from.
    NRef<NGLPinchRecognizer> pinch = nnew<NGLPinchRecognizer>();
    pinch->initWithRenderManager(manager.get());
    NRef<NGLTouch> one = down(50, 50), two = down(50, 50);
    feed(pinch.get(), {one.get(), two.get()});
    moveTo(two.get(), 50, 80);
    EXPECT_EQ(feed(pinch.get(), {one.get(), two.get()}), kNGLRecognizerStateRecognized);
}

// ---- tap ----

TEST_F(Gestures, ATapFailsWhenHeldTooLongMovedTooFarOrWithTheWrongFingerCount) {
    struct Case {
        const char* name;
        double hold;
        double travel;
        int fingers;
        int32_t state;
    };
    const Case cases[] = {
        {"quick", 0.1, 0.0, 1, kNGLRecognizerStateRecognized},
        {"held 0.3 s", 0.3, 0.0, 1, kNGLRecognizerStateRecognized},
        {"held 0.31 s", 0.31, 0.0, 1, kNGLRecognizerStateFailed},
        {"moved 20", 0.1, 20.0, 1, kNGLRecognizerStateRecognized},
        {"moved 20.5", 0.1, 20.5, 1, kNGLRecognizerStateFailed},
        {"two fingers", 0.1, 0.0, 2, kNGLRecognizerStateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink->events.clear();
        NRef<NGLTapRecognizer> tap = nnew<NGLTapRecognizer>();
        tap->initWithRenderManager(manager.get());
        tap->setView(sink.get());
        tap->setMaximumTouches(1);
        clock->set(0.0);  // 0.3 s later reads exactly 0.3
        std::vector<NRef<NGLTouch>> held;
        std::vector<NGLTouch*> fingers;
        for (int i = 0; i < c.fingers; ++i) {
            held.push_back(down(10 + i, 10));
            fingers.push_back(held.back().get());
        }
        EXPECT_EQ(feed(tap.get(), fingers), kNGLRecognizerStateTracking);
        if (c.travel > 0) {
            moveTo(fingers[0], 10 + c.travel, 10);
            EXPECT_EQ(feed(tap.get(), fingers), kNGLRecognizerStateTracking);
        }
        clock->advance(c.hold);
        EXPECT_EQ(lift(tap.get(), fingers), c.state);
        EXPECT_EQ(sink->events.size(), c.state == kNGLRecognizerStateRecognized ? 1u : 0u);
        tap->setView(nullptr);
    }
}

// Two taps 0.1 s apart whose second lands `spacing` points from the first.
TEST_F(Gestures, TapsCountAsOneSequenceWithinThirtyPointsByMode) {
    struct Case {
        int32_t mode;
        double spacing;
        std::vector<int64_t> tapCounts;  // of the events sent
        int32_t countAfter;
    };
    const Case cases[] = {
        {kNGLTapModeEveryTap, 30.0, {1, 1}, 0},  // the second tap completes and restarts the count
        {kNGLTapModeEveryTap, 30.1, {1, 1}, 1},  // a new sequence
        {kNGLTapModeCompleteSequence, 30.0, {2}, 2},
        {kNGLTapModeCompleteSequence, 30.1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.spacing));
        sink->events.clear();
        NRef<NGLTapRecognizer> tap = nnew<NGLTapRecognizer>();
        tap->initWithRenderManager(manager.get());
        tap->setView(sink.get());
        tap->setRequiredTaps(2);
        tap->setMode(c.mode);
        for (double x : {100.0, 100.0 + c.spacing}) {
            NRef<NGLTouch> finger = down(x, 200);
            feed(tap.get(), {finger.get()});
            clock->advance(0.05);
            lift(tap.get(), {finger.get()});
            clock->advance(0.05);
        }
        std::vector<int64_t> counts;
        for (auto& e : sink->events) counts.push_back(ncast<NGLTapEvent>(e.get())->tapCount());
        EXPECT_EQ(counts, c.tapCounts);
        EXPECT_EQ(tap->tapCount(), c.countAfter);
        tap->setView(nullptr);
    }
}

TEST_F(Gestures, ATapMoreThanAThirdOfASecondAfterTheLastStartsANewSequence) {
    auto tap = attach<NGLTapRecognizer>();
    tap->setRequiredTaps(2);
    tap->setMode(kNGLTapModeCompleteSequence);
    for (double pause : {0.31, 0.29}) {
        NRef<NGLTouch> finger = down(100, 100);
        feed(tap.get(), {finger.get()});
        lift(tap.get(), {finger.get()});
        clock->advance(pause);
    }
    // The first pause broke the sequence; the second kept it: one double tap after three taps.
    EXPECT_TRUE(sink->events.empty());
    NRef<NGLTouch> finger = down(100, 100);
    feed(tap.get(), {finger.get()});
    EXPECT_EQ(lift(tap.get(), {finger.get()}), kNGLRecognizerStateRecognized);
    ASSERT_EQ(sink->events.size(), 1u);
}

// ---- long press ----

class LongPress : public Gestures {
protected:
    void SetUp() override {
        Gestures::SetUp();
        press = attach<NGLLongPressRecognizer>();
    }
    // The timer's frames: the deferred update, a first frame at the start and one `seconds` later.
    void runTimer(double seconds) {
        pass();
        frameAfter(seconds);
    }
    NRef<NGLLongPressRecognizer> press;
};

TEST_F(LongPress, TheTimerRecognizesOnlyWhenItReachesOne) {
    NRef<NGLTouch> finger = down(40, 40);
    EXPECT_EQ(feed(press.get(), {finger.get()}), kNGLRecognizerStateTracking);
    runTimer(0.69);
    EXPECT_EQ(press->state(), kNGLRecognizerStateTracking);
    EXPECT_TRUE(sink->events.empty());
    frameAfter(0.01);
    EXPECT_EQ(press->state(), kNGLRecognizerStateRecognized);
    auto* began = eventAt<NGLLongPressEvent>(0);
    ASSERT_NE(began, nullptr);
    EXPECT_EQ(began->phase(), kNGLPhaseBegan);
    EXPECT_EQ(began->location().x, 40.0);

    moveTo(finger.get(), 44, 40);
    EXPECT_EQ(feed(press.get(), {finger.get()}), kNGLRecognizerStateRecognized);
    auto* changed = eventAt<NGLLongPressEvent>(1);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->phase(), kNGLPhaseChanged);
    EXPECT_EQ(changed->location().x, 44.0);

    // Lifting the starting finger ends the press.
    EXPECT_EQ(lift(press.get(), {finger.get()}), kNGLRecognizerStateFailed);
    auto* ended = eventAt<NGLLongPressEvent>(2);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->phase(), kNGLPhaseEnded);
}

TEST_F(LongPress, MovingOrLiftingBeforeTheTimerFailsAndNothingFiresLater) {
    struct Case {
        const char* name;
        double travel;
        bool lift;
        int32_t state;
    };
    const Case cases[] = {{"moved 20", 20.0, false, kNGLRecognizerStateTracking},
                          {"moved 20.5", 20.5, false, kNGLRecognizerStateFailed},
                          {"lifted", 0.0, true, kNGLRecognizerStateIdle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink->events.clear();
        NRef<NGLTouch> finger = down(0, 0);
        feed(press.get(), {finger.get()});
        runTimer(0.3);
        int32_t state = c.lift ? lift(press.get(), {finger.get()})
                               : (moveTo(finger.get(), c.travel, 0), feed(press.get(), {finger.get()}));
        EXPECT_EQ(state, c.state);
        frameAfter(1.0);
        EXPECT_EQ(press->state(),
                  c.state == kNGLRecognizerStateTracking ? kNGLRecognizerStateRecognized : c.state);
        EXPECT_EQ(sink->events.size(), c.state == kNGLRecognizerStateTracking ? 1u : 0u);
        lift(press.get(), {finger.get()});
        frameAfter(1.0);
    }
}

TEST_F(LongPress, TooManyFingersFailWithAnEndedEvent) {
    press->setMaximumTouches(1);
    NRef<NGLTouch> one = down(0, 0), two = down(10, 0);
    feed(press.get(), {one.get()});
    EXPECT_EQ(feed(press.get(), {one.get(), two.get()}), kNGLRecognizerStateFailed);
    auto* ended = eventAt<NGLLongPressEvent>(0);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->phase(), kNGLPhaseEnded);
    EXPECT_EQ(ended->touchCount(), 2);
    EXPECT_EQ(ended->location().x, 5.0);
    runTimer(1.0);
    EXPECT_EQ(sink->events.size(), 1u);
}

// ---- priorities through the dispatch ----

TEST_F(LongPress, ARecognizedLongPressResetsThePanAndTheTapOfItsObject) {
    manager->addRenderer(sink.get());
    auto pan = attach<NGLPanRecognizer>();
    auto tap = attach<NGLTapRecognizer>();
    NRef<NGLTouch> finger = down(0, 0);
    manager->handleEvent(event({finger.get()}).get());
    EXPECT_EQ(pan->state(), kNGLRecognizerStateTracking);
    EXPECT_EQ(tap->state(), kNGLRecognizerStateTracking);
    runTimer(0.7);
    ASSERT_EQ(press->state(), kNGLRecognizerStateRecognized);

    // The next event: the long press sends its change and the lower priorities are reset unseen.
    moveTo(finger.get(), 30, 0);
    manager->handleEvent(event({finger.get()}).get());
    EXPECT_EQ(pan->state(), kNGLRecognizerStateIdle);
    EXPECT_EQ(tap->state(), kNGLRecognizerStateIdle);
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_NE(eventAt<NGLLongPressEvent>(1), nullptr);

    // The lift lets the dispatch clear the touch's object (which the touch holds).
    finger->setPhase(kNGLTouchLifted);
    manager->handleEvent(event({finger.get()}).get());
    EXPECT_EQ(finger->view(), nullptr);
}

TEST(GestureRecognizerToken, TheRecognizersAnswerTheRunnableTokenWithTheirRecognizerPartAndTheBaseDoesNot) {
    NRef<NGLGestureRecognizer> runnable[] = {nnew<NGLPanRecognizer>(), nnew<NGLTapRecognizer>(),
                                             nnew<NGLLongPressRecognizer>(), nnew<NGLPinchRecognizer>()};
    for (const NRef<NGLGestureRecognizer>& recognizer : runnable) {
        EXPECT_EQ(nglMultiTouchRecognizer(recognizer.get()), recognizer.get()) << recognizer->className();
    }
    EXPECT_EQ(nglMultiTouchRecognizer(nnew<NGLGestureRecognizer>().get()), nullptr);
    EXPECT_EQ(nglMultiTouchRecognizer(nullptr), nullptr);
}

}  // namespace
