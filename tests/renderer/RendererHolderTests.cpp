// The renderer holder: layers spread over views in single and multi view, the events of views coming and
// going (always on the GUI thread, once each, in order, also when a session thread causes them), the
// content rectangle each view gets, rectangles bounded before layout, prepare and the render device; and
// on llvmpipe, a session's frame-buffer layer drawn through the holder's view and its render device being
// the Direct3D 11 stand-in's context.
//
// The views here are a small renderer of the tests' own over the layer holder (QDGLLayerHolder), made by a
// factory the holder is given: what the holder asks of a view is the MQDPWindowedRenderer interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RendererHolderTestSupport.h"
#include "RendererTestSupport.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NThread.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/FrameBufferTestSupport.h"
#include "support/QtTestSupport.h"

using namespace rendertest;
using namespace holdertest;

namespace {

NRef<QDGLFrameBufferLayer> layerAt(NIntRect position) {
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(nullptr);
    layer->setPositionRect(position);
    return layer;
}

// ---- layers over views, and the events ----

// One step of a script: add or remove layer n (0-based), remove all, or switch the view mode.
struct HolderScriptStep {
    enum { kAdd, kRemove, kRemoveAll, kSingle, kMulti } what;
    int layer;
};

struct Script {
    const char* name;
    bool single;
    std::vector<HolderScriptStep> steps;
    std::vector<std::vector<int>> views;  // the layers each view shows at the end, in view order
    std::vector<std::string> events;      // in the order they happened
};

const std::vector<Script>& scripts() {
    static const std::vector<Script> table = {
        {"single: two layers share one view, one layer event",
         true,
         {{HolderScriptStep::kAdd, 0}, {HolderScriptStep::kAdd, 1}},
         {{0, 1}},
         {"created", "layer"}},
        {"single: removing every layer keeps the view",
         true,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kAdd, 1},
          {HolderScriptStep::kRemove, 1},
          {HolderScriptStep::kRemove, 0}},
         {{}},
         {"created", "layer"}},
        {"single: a layer again after the holder was empty raises the event again",
         true,
         {{HolderScriptStep::kAdd, 0}, {HolderScriptStep::kRemove, 0}, {HolderScriptStep::kAdd, 1}},
         {{1}},
         {"created", "layer", "layer"}},
        {"multi: two layers, two views, two layer events",
         false,
         {{HolderScriptStep::kAdd, 0}, {HolderScriptStep::kAdd, 1}},
         {{0}, {1}},
         {"created", "layer", "created", "layer"}},
        {"multi: removing the second layer removes its view",
         false,
         {{HolderScriptStep::kAdd, 0}, {HolderScriptStep::kAdd, 1}, {HolderScriptStep::kRemove, 1}},
         {{0}},
         {"created", "layer", "created", "layer", "removed"}},
        {"multi: the last view stays when its layer goes",
         false,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kAdd, 1},
          {HolderScriptStep::kRemove, 1},
          {HolderScriptStep::kRemove, 0}},
         {{}},
         {"created", "layer", "created", "layer", "removed"}},
        {"multi: an idle view is reused before a new one is made",
         false,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kRemove, 0},
          {HolderScriptStep::kAdd, 1},
          {HolderScriptStep::kAdd, 2}},
         {{1}, {2}},
         {"created", "layer", "layer", "created", "layer"}},
        {"multi: removing the first of three leaves the others in order",
         false,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kAdd, 1},
          {HolderScriptStep::kAdd, 2},
          {HolderScriptStep::kRemove, 0}},
         {{1}, {2}},
         {"created", "layer", "created", "layer", "created", "layer", "removed"}},
        {"multi: remove all keeps one view",
         false,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kAdd, 1},
          {HolderScriptStep::kAdd, 2},
          {HolderScriptStep::kRemoveAll, 0}},
         {{}},
         {"created", "layer", "created", "layer", "created", "layer", "removed", "removed"}},
        {"multi to single: a removal folds the extra views' layers into the first",
         false,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kAdd, 1},
          {HolderScriptStep::kSingle, 0},
          {HolderScriptStep::kAdd, 2},
          {HolderScriptStep::kRemove, 2}},
         {{0, 1}},
         {"created", "layer", "created", "layer", "removed"}},
        {"single to multi: layers already shown stay where they are",
         true,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kAdd, 1},
          {HolderScriptStep::kMulti, 0},
          {HolderScriptStep::kAdd, 2}},
         {{0, 1}, {2}},
         {"created", "layer", "created", "layer"}},
        {"removing a layer never added, or twice, changes nothing",
         false,
         {{HolderScriptStep::kAdd, 0},
          {HolderScriptStep::kRemove, 1},
          {HolderScriptStep::kRemove, 0},
          {HolderScriptStep::kRemove, 0}},
         {{}},
         {"created", "layer"}},
        {"the same layer twice is shown once",
         true,
         {{HolderScriptStep::kAdd, 0}, {HolderScriptStep::kAdd, 0}},
         {{0}},
         {"created", "layer"}},
    };
    return table;
}

void play(QDGLRendererHolder* holder, const Script& script,
          const std::vector<NRef<QDGLFrameBufferLayer>>& layers) {
    holder->setSingleView(script.single);
    for (const HolderScriptStep& step : script.steps) {
        switch (step.what) {
            case HolderScriptStep::kAdd:
                holder->addLayer(layers[step.layer].get());
                break;
            case HolderScriptStep::kRemove:
                holder->removeLayer(layers[step.layer].get());
                break;
            case HolderScriptStep::kRemoveAll:
                holder->removeAllLayers();
                break;
            case HolderScriptStep::kSingle:
                holder->setSingleView(true);
                break;
            case HolderScriptStep::kMulti:
                holder->setSingleView(false);
                break;
        }
    }
}

void checkViews(QDGLRendererHolder* holder, const Script& script,
                const std::vector<NRef<QDGLFrameBufferLayer>>& layers) {
    NRef<NArray> views = holder->renderers();
    ASSERT_EQ(views->count(), script.views.size());
    for (size_t v = 0; v < script.views.size(); ++v) {
        NRef<NArray> shown = testRenderer(views->objectAtIndexNoRetain(v))->layers();
        ASSERT_EQ(shown->count(), script.views[v].size()) << "view " << v;
        for (size_t i = 0; i < script.views[v].size(); ++i)
            EXPECT_EQ(shown->objectAtIndexNoRetain(i), layers[script.views[v][i]].get()) << "view " << v;
    }
}

std::vector<NRef<QDGLFrameBufferLayer>> threeLayers() {
    return {layerAt({{0, 0}, {100, 80}}), layerAt({{100, 0}, {60, 40}}), layerAt({{0, 80}, {30, 20}})};
}

TEST(RendererHolder, LayersSpreadOverViewsAndTheEventsOnTheGUIThread) {
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        NRef<TestFactory> factory = nnew<TestFactory>();
        NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
        NRef<EventLog> log = nnew<EventLog>();
        log->listenTo(holder.get());
        std::vector<NRef<QDGLFrameBufferLayer>> layers = threeLayers();
        play(holder.get(), script, layers);
        checkViews(holder.get(), script, layers);
        EXPECT_EQ(log->events(), script.events);  // on the GUI thread: called at once
        for (uint32_t thread : log->threads()) EXPECT_EQ(thread, NThread::currentThreadId());
        NRef<NArray> kept = holder->layers();
        size_t expectedLayers = 0;
        for (const std::vector<int>& view : script.views) expectedLayers += view.size();
        EXPECT_EQ(kept->count(), expectedLayers);
    }
}

TEST(RendererHolder, ASessionThreadsViewsAreAnnouncedOnceOnTheGUIThreadInOrder) {
    GUIBridge bridge;
    const uint32_t gui = NThread::currentThreadId();
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        NRef<TestFactory> factory = nnew<TestFactory>();
        NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
        NRef<EventLog> log = nnew<EventLog>();
        log->listenTo(holder.get());
        std::vector<NRef<QDGLFrameBufferLayer>> layers;
        std::atomic<uint32_t> session{0};
        // The session makes its layers and hands them over from its own thread.
        SessionThread::run("Session", [&] {
            session = NThread::currentThreadId();
            layers = threeLayers();
            play(holder.get(), script, layers);
        });
        ASSERT_NE(session.load(), gui);
        EXPECT_EQ(log->count(), 0u);  // posted, nothing run yet
        ASSERT_TRUE(pumpUntil([&] { return log->count() >= script.events.size(); }));
        pumpFor(0.05);  // nothing more (a second announcement) arrives
        EXPECT_EQ(log->events(), script.events);
        for (uint32_t thread : log->threads()) EXPECT_EQ(thread, gui);
        checkViews(holder.get(), script, layers);
        // Each created view was made on the session thread and announced with the object kept.
        NRef<NArray> views = holder->renderers();
        std::vector<NObject*> seen = log->renderers();
        std::vector<std::string> names = log->events();
        size_t createdIndex = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != "created") continue;
            ASSERT_NE(seen[i], nullptr);
            EXPECT_EQ(testRenderer(seen[i])->madeOn(), session.load());
            ++createdIndex;
        }
        EXPECT_EQ(static_cast<int>(createdIndex), factory->asked.load());
    }
}

// A thread some library started (no NThread) is not the GUI thread either: its events are posted too.
TEST(RendererHolder, AForeignThreadsEventsArePostedToo) {
    GUIBridge bridge;
    const uint32_t gui = NThread::currentThreadId();
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    NRef<EventLog> log = nnew<EventLog>();
    log->listenTo(holder.get());
    NRef<QDGLFrameBufferLayer> layer = layerAt({{0, 0}, {10, 10}});
    std::thread foreign([&] { holder->addLayer(layer.get()); });
    foreign.join();
    EXPECT_EQ(log->count(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return log->count() == 2; }));
    for (uint32_t thread : log->threads()) EXPECT_EQ(thread, gui);
}

TEST(RendererHolder, ARemovedViewReachesItsListenerAliveAfterTheHolderIsGone) {
    GUIBridge bridge;
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    NRef<EventLog> log = nnew<EventLog>();
    log->listenTo(holder.get());
    holder->setSingleView(false);
    std::vector<NRef<QDGLFrameBufferLayer>> layers = threeLayers();
    SessionThread::run("Session", [&] {
        holder->addLayer(layers[0].get());
        holder->addLayer(layers[1].get());
        holder->removeLayer(layers[1].get());
    });
    holder = nullptr;  // only the posted calls hold the second view now
    ASSERT_TRUE(pumpUntil([&] { return log->count() == 5; }));
    std::vector<NObject*> seen = log->renderers();
    EXPECT_EQ(seen[2], seen[4]);  // the view created second is the one removed
    EXPECT_NE(seen[0], seen[4]);
}

TEST(RendererHolder, ListenersGoWithTheirTarget) {
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    NRef<EventLog> log = nnew<EventLog>();
    NRef<EventLog> other = nnew<EventLog>();
    log->listenTo(holder.get());
    other->listenTo(holder.get());
    holder->removeListenersForTarget(log.get());
    EXPECT_EQ(log->retainCount(), 1u);
    NRef<QDGLFrameBufferLayer> layer = layerAt({{0, 0}, {10, 10}});
    holder->addLayer(layer.get());
    EXPECT_EQ(log->count(), 0u);
    EXPECT_EQ(other->events(), (std::vector<std::string>{"created", "layer"}));
}

// Two sessions' threads add and remove displays at once while the GUI thread reads the views: every view
// announced and not removed is one the holder has, and each view shows at most one layer in multi view.
TEST(RendererHolder, TwoSessionThreadsAtOnceLeaveTheViewsAndEventsConsistent) {
    GUIBridge bridge;
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    holder->setSingleView(false);
    NRef<EventLog> log = nnew<EventLog>();
    log->listenTo(holder.get());
    constexpr int kRounds = 40;
    std::atomic<int> finished{0};
    std::vector<NRef<NThread>> threads;
    struct Work : NObject {  // kept until the threads end: a thread's body does not hold its target
        QDGLRendererHolder* holder = nullptr;
        std::atomic<int>* finished = nullptr;
    };
    std::vector<NRef<Work>> works;
    for (int t = 0; t < 2; ++t) {
        works.push_back(nnew<Work>());
        Work* work = works.back().get();
        work->holder = holder.get();
        work->finished = &finished;
        NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
            work, +[](Work* w) {
                std::vector<NRef<QDGLFrameBufferLayer>> mine;
                for (int i = 0; i < kRounds; ++i) {
                    mine.push_back(layerAt({{i, 0}, {10, 10}}));
                    w->holder->addLayer(mine.back().get());
                    if (i % 3 == 2) {
                        w->holder->removeLayer(mine.front().get());
                        mine.erase(mine.begin());
                    }
                }
                for (const NRef<QDGLFrameBufferLayer>& layer : mine) w->holder->removeLayer(layer.get());
                ++*w->finished;
            });
        threads.push_back(NThread::threadWithSelector(body.get(), "Session", false));
        threads.back()->start();
    }
    ASSERT_TRUE(pumpUntil([&] {
        (void)holder->renderers();  // the GUI thread reads while the sessions change them
        return finished.load() == 2;
    }));
    for (NRef<NThread>& thread : threads) thread->join();
    NRef<NArray> views = holder->renderers();
    size_t created = 0, removed = 0;
    ASSERT_TRUE(pumpUntil([&] {
        std::vector<std::string> events = log->events();
        created = size_t(std::count(events.begin(), events.end(), "created"));
        removed = size_t(std::count(events.begin(), events.end(), "removed"));
        return created == size_t(factory->asked.load()) && created - removed == views->count();
    }));
    EXPECT_EQ(views->count(), 1u);  // every layer gone: the last view stays
    EXPECT_EQ(holder->layers()->count(), 0u);
    const std::vector<std::string> events = log->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("layer")), 2 * kRounds);
    for (uint32_t thread : log->threads()) EXPECT_EQ(thread, NThread::currentThreadId());
}

// A listener may call the holder: the events come after the holder's lock is left.
TEST(RendererHolder, AListenerCallingTheHolderFromAnotherThreadDoesNotDeadlock) {
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    std::atomic<bool> answered{false};
    struct Box : NObject {
        QDGLRendererHolder* holder;
        std::atomic<bool>* answered;
    };
    NRef<Box> box = nnew<Box>();
    box->holder = holder.get();
    box->answered = &answered;
    holder->addRendererCreatedListener(NSelectorBase::selectorWithFunction(
                                           box.get(),
                                           +[](Box* b, NRef<MQDPWindowedRenderer>) {
                                               // Another thread takes the holder's lock while this listener
                                               // runs.
                                               SessionThread::run("Reader",
                                                                  [b] { (void)b->holder->layers(); });
                                               *b->answered = true;
                                           })
                                           .get());
    NRef<QDGLFrameBufferLayer> layer = layerAt({{0, 0}, {10, 10}});
    holder->addLayer(layer.get());
    EXPECT_TRUE(answered.load());
}

// ---- prepare, render device, the factory ----

TEST(RendererHolder, PrepareMakesAViewAndRenderDeviceNever) {
    struct Case {
        const char* name;
        bool factory, failing, single;
        NResult prepared;
        uint64_t views;
    } cases[] = {
        {"a new holder", true, false, true, NResultOK, 1},
        {"multi view", true, false, false, NResultOK, 1},
        {"a factory that makes none", true, true, true, NResultFail, 0},
        {"no factory", false, false, true, NResultFail, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<TestFactory> factory = nnew<TestFactory>();
        factory->failing = c.failing;
        NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(c.factory ? factory.get() : nullptr);
        holder->setSingleView(c.single);
        EXPECT_EQ(holder->renderDevice(), nullptr);
        EXPECT_EQ(holder->renderers()->count(), 0u);  // asking for the device made no view
        EXPECT_EQ(factory->asked.load(), 0);
        EXPECT_EQ(holder->prepare(), c.prepared);
        EXPECT_EQ(holder->prepare(), c.prepared);  // the view made first is ready: no second one
        EXPECT_EQ(holder->renderers()->count(), c.views);
        // Without a view the layers are still kept (software path).
        NRef<QDGLFrameBufferLayer> layer = layerAt({{0, 0}, {10, 10}});
        holder->addLayer(layer.get());
        EXPECT_EQ(holder->layers()->count(), 1u);
        holder->removeLayer(layer.get());
        EXPECT_EQ(holder->layers()->count(), 0u);  // also without a view to take it from
    }
}

TEST(RendererHolder, TheClassFactoryMakesHoldersWithTheDefaultFactory) {
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererFactory> programs = QDGLRendererHolder::defaultFactory();
    QDGLRendererHolder::setDefaultFactory(factory.get());
    NRef<MQDPRenderer> made = NClassFactory::shared()->createObjectAs<MQDPRenderer>(MQDPRenderer::kClass);
    QDGLRendererHolder::setDefaultFactory(nullptr);
    struct Restore {
        NRef<QDGLRendererFactory> factory;
        ~Restore() { QDGLRendererHolder::setDefaultFactory(factory.get()); }
    } restore{programs};
    ASSERT_NE(made, nullptr);
    QDGLRendererHolder* holder = ncast<QDGLRendererHolder>(made->self());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(ncast<MQDPRenderer>(holder), made.get());
    EXPECT_EQ(holder->prepare(), NResultOK);
    EXPECT_EQ(factory->asked.load(), 1);
    // A holder made after the default went has none.
    NRef<MQDPRenderer> later = NClassFactory::shared()->createObjectAs<MQDPRenderer>(MQDPRenderer::kClass);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->prepare(), NResultFail);
}

TEST(RendererHolder, TheProgramsHoldersShowRemoteScreenRenderers) {
    // Start-up (the test program's offer) made the remote-screen renderer the holders' views.
    EXPECT_EQ(QDGLRendererHolder::defaultFactory().get(), qdglRemoteScreenRendererFactory());
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(qdglRemoteScreenRendererFactory());
    NRef<QDGLFrameBufferLayer> layer = layerAt({{0, 0}, {640, 480}});
    // From a session's thread, as in the program.
    std::thread session([&] {
        EXPECT_EQ(holder->prepare(), NResultOK);
        holder->addLayer(layer.get());
    });
    session.join();
    NRef<NArray> views = holder->renderers();
    ASSERT_EQ(views->count(), 1u);
    QDGLRenderer* view = ncast<QDGLRenderer>(views->objectAtIndexNoRetain(0));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(ncast<MQDPWindowedRenderer>(view), nullptr);
    NRef<NArray> shown = view->layers();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->count(), 1u);
    view->cleanup();
}

TEST(RendererHolder, TheClipboardClientReachesEveryView) {
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    holder->setSingleView(false);
    std::vector<NRef<QDGLFrameBufferLayer>> layers = threeLayers();
    for (const NRef<QDGLFrameBufferLayer>& layer : layers) holder->addLayer(layer.get());
    MQDPRenderer* asSession = holder.get();
    MQDClipboardAlertHolder* alerts = ncast<MQDClipboardAlertHolder>(asSession);
    ASSERT_NE(alerts, nullptr);
    NRef<NArray> views = alerts->alertRenderers();
    ASSERT_EQ(views->count(), 3u);
    for (uint64_t i = 0; i < views->count(); ++i)
        EXPECT_EQ(views->objectAtIndexNoRetain(i), holder->renderers()->objectAtIndexNoRetain(i));
}

// The clipboard client's listener: how many views the holder showed each time it was told.
class AlertViewsListener : public NObject {
    N_OBJECT(AlertViewsListener)
public:
    std::vector<uint64_t> seen;
    std::vector<uint32_t> threads;
    MQDClipboardAlertHolder* holder = nullptr;
    static void changed(AlertViewsListener* self) {
        NRef<NArray> views = self->holder->alertRenderers();
        self->seen.push_back(views ? views->count() : 0);
        self->threads.push_back(NThread::currentThreadId());
    }

protected:
    ~AlertViewsListener() override = default;
};

TEST(RendererHolder, TheClipboardClientHearsOfViewsComingAndGoingOnTheGUIThread) {
    GUIBridge bridge;
    const uint32_t gui = NThread::currentThreadId();
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    holder->setSingleView(false);
    NRef<AlertViewsListener> listener = nnew<AlertViewsListener>();
    listener->holder = ncast<MQDClipboardAlertHolder>(static_cast<MQDPRenderer*>(holder.get()));
    ASSERT_NE(listener->holder, nullptr);
    listener->holder->addAlertRenderersChangedSelector(
        NSelectorBase::selectorWithFunction(listener.get(), &AlertViewsListener::changed).get());

    // A session thread brings two displays and takes the second away: two views come, one goes.
    std::vector<NRef<QDGLFrameBufferLayer>> layers = threeLayers();
    SessionThread::run("Session", [&] {
        holder->addLayer(layers[0].get());
        holder->addLayer(layers[1].get());
        holder->removeLayer(layers[1].get());
    });
    ASSERT_TRUE(pumpUntil([&] { return listener->seen.size() == 3; }));
    // Told after each change, on the GUI thread; what it reads then is the holder as it is by then.
    for (uint32_t thread : listener->threads) EXPECT_EQ(thread, gui);
    EXPECT_EQ(listener->seen.back(), 1u);

    // Gone from the list, it hears of nothing more.
    listener->holder->removeAlertRenderersChangedSelectorsForTarget(listener.get());
    holder->addLayer(layers[2].get());
    EXPECT_EQ(factory->asked.load(), 3);  // a new view was made for the third display
    EXPECT_EQ(listener->seen.size(), 3u);
}

// ---- content rectangles ----

TEST(RendererHolder, EachViewGetsTheRectangleOfWhatItShows) {
    const NIntRect desktop{{0, 0}, {160, 100}};
    struct Case {
        const char* name;
        bool single;
        std::vector<NIntRect> expected;  // per view, after the holder's rectangle was set
    } cases[] = {
        {"single: the holder's rectangle", true, {desktop}},
        {"multi: each view its own layer's position", false, {{{0, 0}, {100, 80}}, {{100, 0}, {60, 40}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<TestFactory> factory = nnew<TestFactory>();
        NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
        holder->setSingleView(c.single);
        std::vector<NRef<QDGLFrameBufferLayer>> layers = threeLayers();
        holder->setContentRect(desktop);  // no view yet: only stored
        EXPECT_EQ(box(holder->contentRect()), box(desktop));
        SessionThread::run("Session", [&] {
            holder->addLayer(layers[0].get());
            holder->addLayer(layers[1].get());
            holder->setContentRect(desktop);
        });
        NRef<NArray> views = holder->renderers();
        ASSERT_EQ(views->count(), c.expected.size());
        for (size_t v = 0; v < c.expected.size(); ++v)
            EXPECT_EQ(box(testRenderer(views->objectAtIndexNoRetain(v))->contentRect()), box(c.expected[v]))
                << v;
        EXPECT_EQ(box(holder->contentRect()), box(desktop));
    }
}

TEST(RendererHolder, TheFrameBufferRectangleIsShownWhole) {
    NRef<TestFactory> factory = nnew<TestFactory>();
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    NRef<QDGLFrameBufferLayer> layer = layerAt({{0, 0}, {10, 10}});
    holder->addLayer(layer.get());
    holder->setFrameBufferRect(NIntRect{{0, 0}, {1280, 800}});
    EXPECT_EQ(box(holder->frameBufferRect()), box((NIntRect{{0, 0}, {1280, 800}})));
    EXPECT_EQ(box(holder->contentRect()), box((NIntRect{{0, 0}, {1280, 800}})));
    EXPECT_EQ(holder->desktopRect().size.width, 1280);
    holder->setDesktopRect(NIntRect{{0, 0}, {1280, 720}});  // a session narrows what is shown
    EXPECT_EQ(holder->frameBufferRect().size.height, 800);
    EXPECT_EQ(testRenderer(holder->renderers()->objectAtIndexNoRetain(0))->contentRect().size.height, 720);
}

TEST(RendererHolder, RectanglesFromSessionsAreBoundedBeforeLayout) {
    constexpr int64_t kMax = kQDGLRendererHolderMaxExtent;
    constexpr int64_t kHuge = INT64_MAX;
    struct Case {
        NIntRect given, laidOut;
    } cases[] = {
        {{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}},
        {{{-1920, -200}, {3840, 1280}}, {{-1920, -200}, {3840, 1280}}},  // a display left of the main one
        {{{0, 0}, {-5, -1}}, {{0, 0}, {0, 0}}},
        {{{0, 0}, {kHuge, kHuge}}, {{0, 0}, {kMax, kMax}}},
        {{{INT64_MIN, kHuge}, {kMax + 1, 1}}, {{-kMax, kMax}, {kMax, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.size.width);
        EXPECT_EQ(box(qdglBoundedRect(c.given)), box(c.laidOut));
        for (bool single : {true, false}) {
            NRef<TestFactory> factory = nnew<TestFactory>();
            NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
            holder->setSingleView(single);
            NRef<QDGLFrameBufferLayer> layer = layerAt(c.given);
            holder->addLayer(layer.get());
            holder->setContentRect(c.given);
            EXPECT_EQ(box(testRenderer(holder->renderers()->objectAtIndexNoRetain(0))->contentRect()),
                      box(c.laidOut));
            EXPECT_EQ(box(holder->contentRect()), box(c.laidOut));
            holder->setFrameBufferRect(c.given);
            EXPECT_EQ(box(holder->frameBufferRect()), box(c.laidOut));
        }
    }
}

// ---- on llvmpipe ----

TEST_F(HolderViewPixels, TheRenderDeviceIsTheDirect3D11StandInsContext) {
    NRef<TestFactory> factory = nnew<TestFactory>(manager.get());
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    EXPECT_EQ(holder->renderDevice(), nullptr);
    ASSERT_EQ(holder->prepare(), NResultOK);
    NRef<NObject> device = holder->renderContext();  // the name the video client asks by
    ASSERT_NE(device, nullptr);
    NGLDirectX11Context* direct3D = ncast<NGLDirectX11Context>(device.get());
    ASSERT_NE(direct3D, nullptr);
    EXPECT_NE(direct3D->device(), nullptr);
    EXPECT_EQ(device.get(), static_cast<NObject*>(context.get()));
}

// A session thread makes a frame-buffer layer over its frame buffer and hands it to the holder; the view
// the holder made shows the frame buffer's pixels where the layer's position puts them.
TEST_F(HolderViewPixels, ALayerFromASessionThreadIsDrawnInTheHoldersView) {
    NRef<TestFactory> factory = nnew<TestFactory>(manager.get());
    NRef<QDGLRendererHolder> holder = nnew<QDGLRendererHolder>(factory.get());
    NRef<EventLog> log = nnew<EventLog>();
    log->listenTo(holder.get());
    const RGBA red{220, 30, 40, 255};
    NRef<QDGLFrameBufferLayer> layer;
    SessionThread::run("Session", [&] {
        NRef<RFBFramebuffer> frameBuffer = solidFrameBuffer(32, 24, red);
        {
            NLockGuard hold(frameBuffer->lock());
            frameBuffer->setUpdatePending(true);  // its first frame is complete
        }
        layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
        layer->setSourceRect(NIntRect{{0, 0}, {32, 24}});
        layer->setPositionRect(NIntRect{{0, 0}, {32, 24}});
        holder->setContentRect(NIntRect{{0, 0}, {kViewWidth, kViewHeight}});
        holder->addLayer(layer.get());
    });
    // The viewer's side: the view arrives on the GUI thread and goes into the scene there.
    ASSERT_TRUE(pumpUntil([&] { return log->count() == 2; }));
    ASSERT_EQ(log->events()[0], "created");
    TestRenderer* view = testRenderer(log->renderers()[0]);
    ASSERT_NE(view, nullptr);
    std::vector<uint8_t> pixels = showAndDraw(view);
    // Inside the layer (top-left 32 × 24 of the view) the frame buffer's colour; outside the clear colour.
    auto topDown = [&](int x, int y) { return at(pixels, x, kViewHeight - 1 - y); };
    for (auto [x, y] : {std::pair{2, 2}, std::pair{30, 21}, std::pair{16, 12}}) {
        RGBA p = topDown(x, y);
        EXPECT_NEAR(p[0], red[0], 2) << x << "," << y;
        EXPECT_NEAR(p[1], red[1], 2);
        EXPECT_NEAR(p[2], red[2], 2);
    }
    for (auto [x, y] : {std::pair{40, 5}, std::pair{5, 40}, std::pair{60, 44}}) {
        RGBA p = topDown(x, y);
        EXPECT_EQ(p[0], 0) << x << "," << y;
        EXPECT_EQ(p[1], 0);
    }
    EXPECT_TRUE(view->hasContent());
    tree->removeChild(view->layerHolder());
}

}  // namespace
