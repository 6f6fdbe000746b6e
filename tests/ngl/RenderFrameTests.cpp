// The render manager's frames and the render trees over the recording back end: picking id ranges
// handed out and given back, the deferred update driven by hand, idle and drawn frames with their
// clock, the prepare pass keeping frames coming, what a pass leaves to run until it has let its lock
// go, and the render tree's keys, offscreen target, culling, clearing and picking passes as the calls
// the back end receives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/NClassRegistry.h"
#include "foundation/text/NString.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLRenderersHolder.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"
#include "support/LockProbe.h"

namespace {

using ngltest::FakeStateManager;
using ngltest::Lines;
using ngltest::ManagerFixture;
using Range = NGLRenderManager::PickingRange;

std::string describeRanges(const std::vector<Range>& ranges) {
    std::string out;
    for (const Range& r : ranges) out += "{" + std::to_string(r.start) + "," + std::to_string(r.count) + "}";
    return out;
}

// A child whose subtree still moves: its prepare asks for another frame.
class RenderFrameMovingObject : public NGLSceneObject {
public:
    bool moving = true;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override {
        if (moving) info->anotherFrame = true;
        return NGLSceneObject::updateWorldTransform(info);
    }
};

// A manager on a context whose state manager is the recording fake.
class RenderFrames : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        registry = NClassRegistry::create();
        registry->registerClass(kDirectX11, &FakeStateManager::createDirectX11);
    }
    void attach(int32_t sampleCount = 1) {
        NGLContextOptions options;
        options.backend = kNGLBackendDirect3D11;
        options.sampleCount = sampleCount;
        context = nnew<NGLContext>(options);
        manager->setContext(context.get(), registry.get());
        fake = NRef<FakeStateManager>(ncast<FakeStateManager>(manager->stateManager().get()));
        ASSERT_TRUE(fake);
    }
    NRef<NGLRenderTree> tree(NRect frame) {
        NRef<NGLRenderTree> made = nnew<NGLRenderTree>();
        made->initWithRenderManager(manager.get());
        made->setFrameImmediate(frame);
        return made;
    }
    Lines calls(const std::string& prefix) { return fake->log()->linesStartingWith(prefix); }

    static constexpr char kDirectX11[] = "NGLDirectX11StateManager";
    NRef<NClassRegistry> registry;
    NRef<NGLContext> context;
    NRef<FakeStateManager> fake;
};

// ---- picking ids ----

TEST_F(RenderFrames, PickingIdsComeFromTheTopOfTheLastRangeAndRunOutAsZeros) {
    NRef<NGLSceneObject> object = nnew<NGLSceneObject>();
    std::vector<int32_t> ids;
    manager->allocatePickingIds(object.get(), 3, &ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{16777212, 16777213, 16777214}));
    EXPECT_EQ(describeRanges(manager->freePickingRanges()), "{1,16777211}");

    ASSERT_TRUE(manager->resetFreePickingRanges({{1, 2}, {10, 3}}));
    manager->allocatePickingIds(object.get(), 4, &ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 11, 12, 2}));
    manager->allocatePickingIds(object.get(), 3, &ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 0, 0}));
    EXPECT_TRUE(manager->freePickingRanges().empty());
    EXPECT_FALSE(manager->resetFreePickingRanges({{10, 3}, {5, 1}}));  // out of order
    EXPECT_FALSE(manager->resetFreePickingRanges({{0, 3}}));
}

TEST_F(RenderFrames, ReleasedIdsGoBackAsRunsMergedWithTheirNeighbours) {
    struct Case {
        const char* name;
        std::vector<Range> before;
        std::vector<int32_t> released;
        std::string after;
    };
    const Case cases[] = {
        {"a run of three", {{10, 100}}, {5, 6, 7}, "{5,3}{10,100}"},
        {"three apart", {{10, 100}}, {1, 5, 7}, "{1,1}{5,1}{7,1}{10,100}"},
        {"just below a range", {{10, 100}}, {7, 8, 9}, "{7,103}"},
        {"just above a range", {{10, 100}}, {110, 111}, "{10,102}"},
        {"both ends at once", {{10, 100}}, {9, 110}, "{9,102}"},
        {"closing a gap", {{1, 4}, {10, 100}}, {5, 6, 7, 8, 9}, "{1,109}"},
        {"any order", {{10, 100}}, {7, 5, 6}, "{5,3}{10,100}"},
        {"repeated, free, outside", {{10, 100}}, {3, 3, 0, -1, 16777215, 50}, "{3,1}{10,100}"},
        {"nothing", {{10, 100}}, {}, "{10,100}"},
        {"after the last range", {{10, 100}}, {200}, "{10,100}{200,1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(manager->resetFreePickingRanges(c.before));
        manager->releasePickingIds(c.released);
        EXPECT_EQ(describeRanges(manager->freePickingRanges()), c.after);
    }
}

TEST_F(RenderFrames, TheTableKnowsAnIdFromThePassThatAppliesItUntilThePassThatRemovesIt) {
    NRef<NGLSceneObject> object = nnew<NGLSceneObject>();
    std::vector<int32_t> ids;
    manager->allocatePickingIds(object.get(), 1, &ids);
    ASSERT_EQ(ids.size(), 1u);
    NGLVector4 colour = NGLRenderManager::pickingColorForId(ids[0]);
    const uint8_t pixel[4] = {uint8_t(colour.x * 255 + 0.5f), uint8_t(colour.y * 255 + 0.5f),
                              uint8_t(colour.z * 255 + 0.5f), 255};
    int32_t id = -1;
    EXPECT_EQ(manager->objectAtPickingColor(pixel, &id), nullptr);  // recorded, not applied yet
    EXPECT_EQ(id, ids[0]);
    pass();
    EXPECT_EQ(manager->objectAtPickingColor(pixel, &id), object.get());
    const uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_EQ(manager->objectAtPickingColor(white, &id), nullptr);
    EXPECT_EQ(id, 0xFFFFFF);
    manager->releasePickingIds(ids);
    EXPECT_EQ(manager->objectAtPickingColor(pixel, &id), object.get());
    pass();
    EXPECT_EQ(manager->objectAtPickingColor(pixel, &id), nullptr);

    NGLVector4 c = NGLRenderManager::pickingColorForId(0x030201);
    EXPECT_FLOAT_EQ(c.x, 1 / 255.0f);
    EXPECT_FLOAT_EQ(c.y, 2 / 255.0f);
    EXPECT_FLOAT_EQ(c.z, 3 / 255.0f);
    EXPECT_FLOAT_EQ(c.w, 1.0f);
}

// ---- the run loop and frames ----

TEST_F(RenderFrames, TwoDisplayRequestsBeforeTheLoopRunsGiveOneDeferredUpdate) {
    manager->setNeedsDisplay();
    manager->setNeedsDisplay();
    EXPECT_EQ(poster.postCount(), 1);
    EXPECT_EQ(poster.runAll(), 1);
    manager->setNeedsDisplay();  // after it ran, the next request posts again
    EXPECT_EQ(poster.postCount(), 2);
    EXPECT_EQ(poster.runAll(), 1);
    EXPECT_EQ(poster.runAll(), 0);
}

// The host's side of a frame request: counts its runs and may do something in each.
class RenderFrameRequestHost : public NObject {
    N_OBJECT(RenderFrameRequestHost)
public:
    void frameRequested() {
        ++runs;
        if (duringRun) duringRun();
    }
    int runs = 0;
    std::function<void()> duringRun;
};

TEST_F(RenderFrames, FrameRequestsFromManyThreadsBeforeTheLoopRunsGiveOneRunOfTheHostsSelector) {
    NRef<RenderFrameRequestHost> host = nnew<RenderFrameRequestHost>();
    manager->setFrameRequestSelector(
        NSelectorWithTarget::selectorWithMethod(host.get(), &RenderFrameRequestHost::frameRequested).get());
    attach();
    (void)manager->renderFrame();  // the first frame takes the initial redraw mark
    EXPECT_FALSE(manager->needsRedraw());
    std::vector<std::thread> sessions;
    for (int t = 0; t < 4; ++t)
        sessions.emplace_back([this] {
            for (int i = 0; i < 250; ++i) manager->requestFrame();
        });
    for (std::thread& session : sessions) session.join();
    EXPECT_TRUE(manager->needsRedraw());
    EXPECT_EQ(poster.pending(), 1);
    EXPECT_EQ(poster.runAll(), 1);
    EXPECT_EQ(host->runs, 1);
    // An update that finishes while the host draws asks for the next frame: it is not left for the
    // render timer.
    host->duringRun = [this] { manager->requestFrame(); };
    manager->requestFrame();
    EXPECT_EQ(poster.runAll(), 1);
    EXPECT_EQ(host->runs, 2);
    host->duringRun = nullptr;
    EXPECT_EQ(poster.runAll(), 1);
    EXPECT_EQ(host->runs, 3);
    EXPECT_EQ(poster.runAll(), 0);
}

TEST_F(RenderFrames, AFrameRequestWithoutAHostSelectorOnlyMarksTheSceneForRedraw) {
    NRef<RenderFrameRequestHost> host = nnew<RenderFrameRequestHost>();
    struct Case {
        const char* name;
        std::function<void()> setUp;
    } cases[] = {
        {"never set", [] {}},
        {"taken away",
         [&] {
             manager->setFrameRequestSelector(
                 NSelectorWithTarget::selectorWithMethod(host.get(), &RenderFrameRequestHost::frameRequested)
                     .get());
             manager->setFrameRequestSelector(nullptr);
         }},
        {"taken away while posted",
         [&] {
             manager->setFrameRequestSelector(
                 NSelectorWithTarget::selectorWithMethod(host.get(), &RenderFrameRequestHost::frameRequested)
                     .get());
             manager->requestFrame();
             manager->setFrameRequestSelector(nullptr);
             EXPECT_EQ(poster.runAll(), 1);  // the posted run finds no selector
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        (void)pass();
        manager->requestFrame();
        EXPECT_TRUE(manager->needsRedraw());
        EXPECT_EQ(poster.pending(), 0);
    }
    EXPECT_EQ(host->runs, 0);
    // After shutdown a selector is not even kept.
    manager->shutdown();
    manager->setFrameRequestSelector(
        NSelectorWithTarget::selectorWithMethod(host.get(), &RenderFrameRequestHost::frameRequested).get());
    manager->requestFrame();
    EXPECT_EQ(poster.pending(), 0);
    EXPECT_EQ(host->runs, 0);
}

// ---- calls out of a pass ----

// What happened, in order, and whether the manager's lock was free for other threads at each call.
class RenderFrameCallLog : public NObject {
    N_OBJECT(RenderFrameCallLog)
public:
    explicit RenderFrameCallLog(NGLRenderManager* watched) : manager(watched) {}
    static void called(RenderFrameCallLog* self, std::string name) {
        self->events.push_back(name);
        self->lockFree.push_back(lockFreeForOtherThreads(self->manager->lock()));
    }
    NRef<NVoidSelector> selector(const char* name) {
        return NSelectorWithTarget::initWithFunctionAndArguments(this, &RenderFrameCallLog::called,
                                                                 std::string(name));
    }
    NGLRenderManager* manager;  // borrowed: the fixture's
    std::vector<std::string> events;
    std::vector<bool> lockFree;
};

// An object whose apply runs the test's code (under the manager's lock, in the pass that applies it).
class RenderFrameApplyHook : public ngltest::RecordingObject {
public:
    bool setValueForKey(NObject* value, int32_t key) override {
        (void)RecordingObject::setValueForKey(value, key);
        if (onApply) onApply();
        return true;
    }
    std::function<void()> onApply;
};

// A child whose world transform (the prepare pass, where a renderer lays itself out) runs the test's code.
class RenderFramePrepareHook : public NGLSceneObject {
public:
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override {
        if (onPrepare) onPrepare();
        return NGLSceneObject::updateWorldTransform(info);
    }
    std::function<void()> onPrepare;
};

// What an apply, a layout or a prepare hands to performAfterPass runs after the pass operation that ran
// it has left the manager's lock, in the order handed, before the operation returns: a listener called
// then may take locks a session holds while it waits for this manager's lock.
TEST_F(RenderFrames, WhatAPassHandsOverRunsOnceItHasLeftTheLockBeforeItReturns) {
    attach();
    NRef<RenderFrameCallLog> log = nnew<RenderFrameCallLog>(manager.get());
    NRef<RenderFrameApplyHook> object = makeObject<RenderFrameApplyHook>();
    auto handOver = [&] {
        log->events.push_back("inside");
        log->lockFree.push_back(lockFreeForOtherThreads(manager->lock()));
        manager->performAfterPass(log->selector("first").get());
        manager->performAfterPass(log->selector("second").get());
    };
    object->onApply = handOver;
    constexpr int32_t kHandedKey = 30;
    struct Case {
        const char* name;
        std::function<void()> before;  // nothing handed over yet
        std::function<void()> pass;
    };
    const Case cases[] = {
        {"a frame that applies a recorded change",
         [&] {
             manager->setValueForKey(object.get(), ngltest::number(1).get(), kHandedKey);
             poster.runAll();
         },
         [&] { (void)manager->renderFrame(); }},
        {"the working table stepped",
         [&] {
             manager->setValueForKey(object.get(), ngltest::number(2).get(), kHandedKey);
             poster.runAll();
         },
         [&] { manager->advanceTransactions(); }},
        {"an immediate apply", [] {},
         [&] { manager->applyValueImmediately(object.get(), ngltest::number(3).get(), kHandedKey); }},
        {"transactions switched off",
         [&] { manager->setValueForKey(object.get(), ngltest::number(4).get(), kHandedKey); },
         [&] { manager->setTransactionsEnabled(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->setTransactionsEnabled(true);
        c.before();
        log->events.clear();
        log->lockFree.clear();
        c.pass();
        log->events.push_back("returned");
        EXPECT_EQ(log->events, (std::vector<std::string>{"inside", "first", "second", "returned"}));
        EXPECT_EQ(log->lockFree, (std::vector<bool>{false, true, true}));
    }

    // The prepare pass of a frame, where the renderers lay themselves out.
    object->onApply = nullptr;
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {10, 10}});
    NRef<RenderFramePrepareHook> child = nnew<RenderFramePrepareHook>();
    child->initWithRenderManager(manager.get());
    layer->addChild(child.get());
    manager->addRenderer(layer.get());
    (void)pass();
    child->onPrepare = handOver;
    log->events.clear();
    log->lockFree.clear();
    manager->setNeedsRedraw();
    (void)frameAfter(0.016);
    log->events.push_back("returned");
    EXPECT_EQ(log->events, (std::vector<std::string>{"inside", "first", "second", "returned"}));
    EXPECT_EQ(log->lockFree, (std::vector<bool>{false, true, true}));
    child->onPrepare = nullptr;
}

// Outside a pass the call runs at once, also on another thread while the GUI thread is in a pass (it
// is not queued to that pass); a pass inside another one (an apply that applies) leaves its calls to
// the outermost.
TEST_F(RenderFrames, OutsideAPassTheHandedCallRunsAtOnceAndNestedPassesWaitForTheOutermost) {
    NRef<RenderFrameCallLog> log = nnew<RenderFrameCallLog>(manager.get());
    manager->performAfterPass(log->selector("at once").get());
    EXPECT_EQ(log->events, (std::vector<std::string>{"at once"}));

    NRef<RenderFrameApplyHook> outer = makeObject<RenderFrameApplyHook>();
    NRef<RenderFrameApplyHook> inner = makeObject<RenderFrameApplyHook>();
    std::thread::id ranOn;
    outer->onApply = [&] {
        ngltest::Worker::run([&] {
            manager->performAfterPass(log->selector("other thread").get());
            ranOn = std::this_thread::get_id();
        });
        manager->applyValueImmediately(inner.get(), ngltest::number(1).get(), 31);
        log->events.push_back("outer apply ends");
    };
    inner->onApply = [&] { manager->performAfterPass(log->selector("from the inner pass").get()); };
    log->events.clear();
    manager->applyValueImmediately(outer.get(), ngltest::number(1).get(), 31);
    EXPECT_EQ(log->events,
              (std::vector<std::string>{"other thread", "outer apply ends", "from the inner pass"}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_NE(ranOn, std::thread::id());
}

TEST_F(RenderFrames, TheDeferredUpdateLaysOutTheRenderersAndThenTheRootRenderer) {
    attach();
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {10, 10}});
    manager->addRenderer(layer.get());
    pass();
    NRef<NGLNotifierRenderer> root = manager->rootRenderer();
    manager->setNeedsLayout(layer.get());
    manager->setNeedsLayout(root.get());
    EXPECT_TRUE(layer->needsLayout());
    EXPECT_TRUE(root->needsLayout());
    EXPECT_EQ(poster.runAll(), 1);
    EXPECT_FALSE(layer->needsLayout());
    EXPECT_FALSE(root->needsLayout());
}

TEST_F(RenderFrames, AnIdleFrameDrawsNothingAndTheNextFrameStartsAFreshClock) {
    attach();
    EXPECT_TRUE(frameAfter(0));  // the first frame is always drawn
    EXPECT_EQ(calls("sm.beginFrame").size(), 1u);
    EXPECT_EQ(calls("sm.endFrame").size(), 1u);
    fake->log()->clear();
    EXPECT_FALSE(frameAfter(0.016));
    EXPECT_TRUE(fake->log()->lines().empty());  // nothing asked of the back end
    manager->setNeedsRedraw();
    EXPECT_TRUE(frameAfter(5.0));
    EXPECT_EQ(manager->frameDelta(), 0.0);  // the frame after an idle one
    manager->setRendersContinuously(true);
    EXPECT_TRUE(frameAfter(0.25));
    EXPECT_DOUBLE_EQ(manager->frameDelta(), 0.25);
    EXPECT_EQ(calls("sm.beginFrame").size(), 2u);
}

TEST_F(RenderFrames, AFailedBeginDrawsNoTreeButEndsTheFrame) {
    attach();
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {10, 10}});
    manager->addRenderer(layer.get());
    fake->log()->script("sm.beginFrame", -1);
    EXPECT_TRUE(pass());
    EXPECT_EQ(calls("sm.endFrame").size(), 1u);
    EXPECT_TRUE(calls("sm.clear").empty());  // the layer's draw would clear
    fake->log()->script("sm.beginFrame", 0);
    manager->setNeedsRedraw();
    EXPECT_TRUE(frameAfter(0.016));
    EXPECT_EQ(calls("sm.clear"), (Lines{"sm.clear 3"}));  // the layer; the root renderer clears nothing
}

TEST_F(RenderFrames, FramesPerSecondAreFirstMeasuredAfterMoreThanASecondOfCountedFrames) {
    attach();
    manager->setShowsFPS(true);
    manager->setRendersContinuously(true);
    EXPECT_TRUE(frameAfter(0));  // not counted: no previous frame
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(frameAfter(0.25));  // counted from the first, window starting there
        EXPECT_EQ(manager->framesPerSecond(), 0.0f) << i;
    }
    EXPECT_TRUE(frameAfter(0.25));  // 1.25 s after the window's start: 5 frames counted
    EXPECT_FLOAT_EQ(manager->framesPerSecond(), 4.0f);
    EXPECT_FLOAT_EQ(manager->rootRenderer()->fps(), 4.0f);
    // The root renderer's label shows the rate while it is displayed.
    NRef<NGLTextLabel> label = manager->rootRenderer()->fpsLabel();
    EXPECT_TRUE(label->isVisible());
    NRef<NString> text = label->text();
    ASSERT_TRUE(text);
    EXPECT_STREQ(text->UTF8String(), "FPS: 4.0");
    manager->setShowsFPS(false);
    EXPECT_FALSE(label->isVisible());
}

TEST_F(RenderFrames, ATreeThatStillMovesKeepsFramesComingWithoutANewChange) {
    attach();
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {10, 10}});
    NRef<RenderFrameMovingObject> mover = nnew<RenderFrameMovingObject>();
    mover->initWithRenderManager(manager.get());
    layer->addChild(mover.get());
    manager->addRenderer(layer.get());
    EXPECT_TRUE(pass());
    EXPECT_TRUE(frameAfter(0.016));
    EXPECT_TRUE(frameAfter(0.016));
    mover->moving = false;
    EXPECT_TRUE(frameAfter(0.016));  // asked for by the last moving frame
    EXPECT_FALSE(frameAfter(0.016));
}

// A change draws frames while its value moves: not while it waits for its delay, and not while its
// curve holds the value (a tooltip shown for seconds, a slideshow waiting for its next page).
TEST_F(RenderFrames, AnAnimationDrawsOnlyWhileItsValueMoves) {
    attach();
    constexpr int32_t kMovingKey = 40;
    NRef<ngltest::RecordingObject> object = makeObject();
    // A turn of the GUI thread `seconds` after the last one: what was recorded reaches the pass.
    auto passAfter = [&](double seconds) {
        clock->advance(seconds);
        return pass();
    };
    EXPECT_TRUE(pass());  // the first frame is always drawn
    // After a delay of a second, over two seconds: up from 0 for the first quarter, 1 until three
    // quarters, then down to 0 (the dip curve of a tooltip).
    manager->animateValueForKeyWithTiming(object.get(), ngltest::number(1).get(), ngltest::number(0).get(),
                                          kMovingKey, 2.0f, 1.0f, false, false,
                                          NGLTimingFunction::dip(16384, 49151));
    EXPECT_FALSE(passAfter(0));  // recorded; the delay has begun
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(passAfter(0.2)) << "in the delay, frame " << i;
    // The delay ends and the value rises over the curve's first half second (frames a tenth apart).
    int drawn = 0;
    for (int i = 0; i < 10; ++i) drawn += passAfter(0.1) ? 1 : 0;
    EXPECT_GE(drawn, 4);
    EXPECT_FLOAT_EQ(object->appliedFloat(kMovingKey), 1.0f);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(passAfter(0.1)) << "held at 1, frame " << i;
    EXPECT_TRUE(passAfter(0.3));  // on the way down
    EXPECT_TRUE(passAfter(1.0));  // the end applies the target
    EXPECT_FLOAT_EQ(object->appliedFloat(kMovingKey), 0.0f);
    EXPECT_FALSE(passAfter(0.016));
}

TEST_F(RenderFrames, ScalesReachTheRenderersAndTheContextOptions) {
    attach();
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {10, 10}});
    manager->addRenderer(layer.get());
    manager->setScreenScale(2.0f);
    manager->setContentScale(0.5f);
    EXPECT_EQ(manager->screenScale(), 2.0f);  // pending, read through the root renderer
    EXPECT_EQ(manager->appliedScreenScale(), 1.0f);
    EXPECT_EQ(context->options().screenScale, 2.0f);
    EXPECT_EQ(context->options().contentScale, 0.5f);
    pass();
    EXPECT_EQ(manager->appliedScreenScale(), 2.0f);
    EXPECT_EQ(layer->appliedScreenScale(), 2.0f);
    EXPECT_EQ(layer->appliedContentScale(), 0.5f);
}

// A font of a family, size and style, with no platform behind it.
class RenderFrameFont : public NFont {
public:
    RenderFrameFont(const char* family, float size, int32_t style) {
        setFamilyName(NString::stringWithUTF8String(family).get());
        setPointSize(size);
        setStyle(style);
    }
    NResult initWithFamily(NString*, float, int32_t, bool) override { return NResultOK; }
    NRef<NString> defaultFamilyName() override { return NString::stringWithUTF8String("Sans"); }
    NRef<NString> boldFamilyName() override { return NString::stringWithUTF8String("Sans"); }
};

TEST(RenderFrameFonts, FontsPerScale) {
    NRef<NFont> sans12 = nadoptNew<NFont>(new RenderFrameFont("Sans", 12, NFontStyleRegular));
    NRef<NFont> sans24 = nadoptNew<NFont>(new RenderFrameFont("Sans", 24, NFontStyleRegular));
    NRef<NFont> sans24Bold = nadoptNew<NFont>(new RenderFrameFont("Sans", 24, NFontStyleBold));
    NRef<NFont> serif24 = nadoptNew<NFont>(new RenderFrameFont("Serif", 24, NFontStyleRegular));
    EXPECT_EQ(NGLRenderManager::fontForScale(sans12.get(), 2.0f, 0.5f).get(),
              sans12.get());  // the same object
    EXPECT_EQ(NGLRenderManager::fontForScale(nullptr, 2.0f, 1.0f), nullptr);
    struct Case {
        const char* name;
        NFont* a;
        NFont* b;
        float scale, factor;
        bool equal;
    };
    const Case cases[] = {
        {"both null", nullptr, nullptr, 1, 1, true},
        {"one null", sans12.get(), nullptr, 1, 1, false},
        {"scaled to the same size", sans24.get(), sans12.get(), 2, 1, true},
        {"scale and factor", sans24.get(), sans12.get(), 4, 0.5f, true},
        {"sizes apart", sans24.get(), sans12.get(), 1, 1, false},
        {"another style", sans24Bold.get(), sans12.get(), 2, 1, false},
        {"another family", serif24.get(), sans12.get(), 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NGLRenderManager::isFontSizeEqual(c.a, c.b, c.scale, c.factor), c.equal);
    }
}

// ---- render trees ----

TEST_F(RenderFrames, ProjectionKeyCases) {
    attach();
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {10, 10}});
    NGLMatrix4 ortho;
    ortho.initOrthographic(0, 800, 0, 600, -1, 1);
    NGLMatrix4 custom;
    custom.initPerspective(1.0f, 1.5f, 1, 100);
    const float six[6] = {0, 800, 0, 600, -1, 1};
    const float four[4] = {0, 800, 0, 600};
    struct Case {
        const char* name;
        NRef<NObject> value;
        NGLMatrix4 plain;
    };
    const Case cases[] = {
        {"rectangle", NGLRectValue::valueWithRect(NRect{{0, 0}, {800, 600}}), ortho},
        {"six floats", NGLFloatArrayValue::valueWithFloats(six, 6), ortho},
        {"four floats", NGLFloatArrayValue::valueWithFloats(four, 4), NGLMatrix4()},
        {"a matrix", NGLTransformValue::valueWithMatrix(custom), custom},
        {"null", nullptr, NGLMatrix4()},
        {"another class", NNumber::numberWithInt(3), NGLMatrix4()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(layer->setValueForKey(c.value.get(), kNGLRenderTreeProjection));
        for (int i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(layer->plainProjection().m[i], c.plain.m[i]) << i;
            EXPECT_FLOAT_EQ(layer->drawingProjection().m[i], c.plain.m[i]) << i;
        }
    }
}

TEST_F(RenderFrames, TheClearColourIsKeptPremultiplied) {
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {10, 10}});
    ASSERT_TRUE(layer->setValueForKey(NColor::colorWithRGBA(255, 0, 0, 128).get(), kNGLRenderTreeClearColor));
    NRef<NColor> read(ncast<NColor>(layer->valueForKey(kNGLRenderTreeClearColor).get()));
    ASSERT_TRUE(read);
    EXPECT_NEAR(read->red(), 128, 1);
    EXPECT_EQ(read->green(), 0);
    EXPECT_EQ(read->blue(), 0);
    EXPECT_NEAR(read->alpha(), 128, 1);
}

TEST_F(RenderFrames, TheOffscreenTargetIsSizedByBothScalesAndMadeOnlyWhenNeeded) {
    attach();
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {200, 200}});
    manager->addRenderer(layer.get());
    for (int i = 0; i < 3; ++i) {
        manager->setNeedsRedraw();
        EXPECT_TRUE(pass());
    }
    EXPECT_TRUE(calls("sm.createFrameBuffer").empty());  // a registered layer draws straight
    EXPECT_EQ(layer->frameBuffer(), nullptr);

    NRef<NGLRenderTree> inner = tree(NRect{{0, 0}, {100, 50}});
    inner->setScreenScaleImmediate(1.5f);
    inner->applyResolutionScale(2.0f);
    layer->addChild(inner.get());
    EXPECT_TRUE(pass());
    EXPECT_EQ(calls("sm.createFrameBuffer").size(), 1u);
    EXPECT_EQ(fake->log()->linesWith("initRenderTarget").size(), 1u);
    EXPECT_EQ(fake->log()->linesWith("initRenderTarget").at(0).find("300x150") != std::string::npos, true)
        << fake->log()->linesWith("initRenderTarget").at(0);
    inner->setResolutionScale(2.0f);  // the value it has: no new target
    manager->setNeedsRedraw();
    EXPECT_TRUE(pass());
    EXPECT_EQ(fake->log()->linesWith("initRenderTarget").size(), 1u);
    inner->setResolutionScale(1.0f);
    EXPECT_TRUE(pass());
    EXPECT_EQ(fake->log()->linesWith("initRenderTarget").size(), 2u);
    EXPECT_EQ(calls("sm.createFrameBuffer").size(), 1u);  // the frame buffer stays, with a new texture
}

TEST_F(RenderFrames, ClearMasksAndScissoring) {
    attach();
    struct Case {
        int32_t mask;
        bool clips;
        Lines clears;
        size_t scissorRects;
    };
    const Case cases[] = {
        {3, false, {"sm.clear 3"}, 0},
        {1, true, {"sm.clear 1"}, 1},
        {2, false, {"sm.clear 2"}, 0},
        {0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        NRef<NGLRenderTree> layer = tree(NRect{{2, 3}, {10, 20}});
        layer->setClearMask(c.mask);
        layer->setClipsToBounds(c.clips);
        manager->addRenderer(layer.get());
        EXPECT_TRUE(pass());
        fake->log()->clear();
        manager->setNeedsRedraw();
        EXPECT_TRUE(frameAfter(0.016));
        EXPECT_EQ(calls("sm.clear"), c.clears);
        EXPECT_EQ(calls("sm.setScissorRect").size(), c.scissorRects);
        manager->removeRenderer(layer.get());
        EXPECT_TRUE(pass());
    }
}

TEST_F(RenderFrames, FrustumCullingCases) {
    attach();
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {100, 100}});
    layer->setCullsToFrustum(true);
    layer->updateFrustumPlanes();
    struct Case {
        const char* name;
        NGLBBox box;
        bool inside;
    };
    const Case cases[] = {
        {"inside", {10, 10, 0, 20, 20, 0}, true},
        {"straddling the right edge", {90, 10, 0, 20, 20, 0}, true},
        {"wholly to the right", {101, 10, 0, 20, 20, 0}, false},
        {"wholly below", {10, -50, 0, 20, 20, 0}, false},
        {"touching the left edge from outside", {-20, 10, 0, 20, 20, 0}, false},
        {"all zero", {0, 0, 0, 0, 0, 0}, true},
        {"behind the far plane", {10, 10, 5, 20, 20, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layer->isBoxInFrustum(c.box), c.inside);
    }
    layer->setCullsToFrustum(false);
    EXPECT_TRUE(layer->isBoxInFrustum(cases[2].box));
}

// Receives the pictures of picking requests.
struct RenderFramePictures : NObject {
    std::vector<NRef<NGLColorPickingCache>> received;
    void take(NRef<NGLColorPickingCache> cache, NRef<NGLRenderTree>) { received.push_back(cache); }
};

TEST_F(RenderFrames, PickingRequestsReadTheDrawnViewportBeforeTheMainTargetComesBack) {
    attach(4);  // multisampled: the picking pass goes through the tree's own target
    NRef<NGLRenderTree> layer = tree(NRect{{0, 0}, {16, 8}});
    NRef<RenderFramePictures> pictures = nnew<RenderFramePictures>();
    layer->pickingObservers().addMethod(pictures.get(), &RenderFramePictures::take);
    manager->addRenderer(layer.get());
    layer->requestPickingCache();  // not pickable: ignored
    EXPECT_TRUE(pass());
    EXPECT_TRUE(pictures->received.empty());
    EXPECT_TRUE(calls("sm.readPixels").empty());

    layer->setPickable(true);
    layer->setClearMask(0);
    layer->requestPickingCache();
    fake->log()->clear();
    EXPECT_TRUE(pass());
    ASSERT_EQ(pictures->received.size(), 1u);
    NGLColorPickingCache* cache = pictures->received[0].get();
    EXPECT_EQ(cache->width(), 16);
    EXPECT_EQ(cache->height(), 8);
    EXPECT_EQ(cache->byteCount(), 16u * 8 * 4);
    Lines lines = fake->log()->lines();
    auto position = [&lines](const std::string& start) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, start.size(), start) == 0) return int(i);
        return -1;
    };
    int read = position("sm.readPixels 0,0 16x8");
    int bound = position("sm.bindFrameBuffer");
    int restored = position("sm.bindMainRenderTarget");
    ASSERT_GE(read, 0);
    EXPECT_LT(bound, read);
    EXPECT_LT(read, restored);
    EXPECT_TRUE(calls("sm.clear").empty());  // a clear mask of 0 clears nothing, picking as well
    EXPECT_TRUE(fake->log()->linesWith("setClearColor 1,1,1,1").size() >= 1u);

    // A failed read leaves the picture zero: id 0, which is never handed out.
    fake->log()->script("sm.readPixels", -1);
    int32_t id = -1;
    EXPECT_EQ(layer->objectAtPoint(NPoint{3, 3}, &id), nullptr);
    EXPECT_EQ(id, 0);
}

}  // namespace
