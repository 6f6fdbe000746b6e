#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"

namespace {

// A listener that records its calls and the count of the object argument it was given.
class NListener : public NObject {
    N_OBJECT(NListener)
public:
    std::vector<std::string> calls;
    std::vector<uint32_t> seenCounts;

    void onObject(NRef<NObject> object) {
        calls.push_back("object");
        seenCounts.push_back(object ? object->retainCount() : 0);
    }
    void onObjectAndInt(NRef<NObject> object, int64_t value) {
        calls.push_back("object+" + std::to_string(value));
        seenCounts.push_back(object->retainCount());
    }
    void onInt(int32_t value) { calls.push_back("int " + std::to_string(value)); }
    void onNothing() { calls.push_back("nothing"); }
};

void objectValueValue(NListener* self, NRef<NObject> object, int32_t a, int32_t b) {
    self->calls.push_back("ovv " + std::to_string(a) + " " + std::to_string(b));
    self->seenCounts.push_back(object->retainCount());
}

void objectValue(NListener* self, NRef<NObject> object, int32_t a) {
    self->calls.push_back("ov " + std::to_string(a));
    self->seenCounts.push_back(object->retainCount());
}

void plainInt(NListener* self, int32_t value) {
    self->calls.push_back("plain " + std::to_string(value));
}

void objectsAndInt(NListener* self, NRef<NObject> sender, NRef<NObject> object, int32_t value) {
    self->calls.push_back("oi " + std::to_string(value));
}

TEST(Selector, ClassNamesAndCasts) {
    NRef<NListener> target = nnew<NListener>();
    NRef<NSelectorOf<int32_t>> generic = NSelectorBase::selectorWithFunction(target.get(), &plainInt);
    EXPECT_STREQ(generic->className(), "NSelectorBase");
    EXPECT_TRUE(generic->cast(NSelectorBase::kClass));
    EXPECT_FALSE(generic->cast(NSelectorWithTarget::kClass));
    NRef<NSelectorOf<int32_t>> withTarget = NSelectorWithTarget::selectorWithTarget(target.get(), &plainInt);
    EXPECT_STREQ(withTarget->className(), "NSelectorWithTarget");
    for (const char* token :
         {NSelectorWithTarget::kClass, NSelector::kClass, NSelectorBase::kClass, NObject::kClass})
        EXPECT_EQ(withTarget->cast(token), static_cast<void*>(withTarget.get())) << token;
    NRef<NVoidSelector> bound = generic->bindArguments(5);
    EXPECT_STREQ(bound->className(), "NSelectorWithTarget");
}

TEST(Selector, TargetIsNotRetainedButCanBe) {
    NRef<NListener> target = nnew<NListener>();
    NRef<NSelectorOf<>> selector = NSelectorBase::selectorWithMethod(target.get(), &NListener::onNothing);
    EXPECT_EQ(target->retainCount(), 1u);
    EXPECT_TRUE(selector->hasTarget(target.get()));
    NRef<NListener> other = nnew<NListener>();
    EXPECT_FALSE(selector->hasTarget(other.get()));
    EXPECT_FALSE(selector->hasTarget(nullptr));
    selector->retainTarget();
    EXPECT_EQ(target->retainCount(), 2u);
    selector->releaseTarget();
    EXPECT_EQ(target->retainCount(), 1u);
    selector->perform();
    EXPECT_EQ(target->calls, std::vector<std::string>{"nothing"});
}

TEST(Selector, BindingOneObjectOnObjectValueValue) {
    NRef<NListener> target = nnew<NListener>();
    NRef<NObject> object = nnew<NObject>();
    NRef<NSelectorOf<NRef<NObject>, int32_t, int32_t>> selector =
        NSelectorBase::selectorWithFunction(target.get(), &objectValueValue);
    NRef<NSelectorOf<int32_t, int32_t>> bound = selector->bindArguments(object);
    EXPECT_EQ(object->retainCount(), 2u);  // stored by the bound selector
    bound->perform(3, 4);
    EXPECT_EQ(target->calls, std::vector<std::string>{"ovv 3 4"});
    EXPECT_EQ(target->seenCounts, std::vector<uint32_t>{3u});  // the call's own copy on top
    EXPECT_EQ(object->retainCount(), 2u);
    EXPECT_TRUE(bound->hasTarget(target.get()));
    bound.reset();
    EXPECT_EQ(object->retainCount(), 1u);
}

TEST(Selector, BindingObjectAndValueLeavesNoArgument) {
    NRef<NListener> target = nnew<NListener>();
    NRef<NObject> object = nnew<NObject>();
    NRef<NVoidSelector> bound =
        NSelectorBase::selectorWithFunction(target.get(), &objectValue)->bindArguments(object, 9);
    bound->perform();
    bound->perform();
    EXPECT_EQ(target->calls, (std::vector<std::string>{"ov 9", "ov 9"}));
    bound.reset();
    EXPECT_EQ(object->retainCount(), 1u);
}

TEST(Selector, ClosureStoresItsArguments) {
    NRef<NListener> target = nnew<NListener>();
    NRef<NObject> object = nnew<NObject>();
    NRef<NVoidSelector> closure =
        NSelectorWithTarget::initWithFunctionAndArguments(target.get(), &objectValueValue, object, 1, 2);
    EXPECT_EQ(object->retainCount(), 2u);
    closure->perform();
    EXPECT_EQ(target->calls, std::vector<std::string>{"ovv 1 2"});
}

TEST(SelectorList, EmptyListOnlyReleasesItsArguments) {
    NSelectorList<NRef<NObject>> list;
    NRef<NObject> object = nnew<NObject>();
    list.performAll(object);
    EXPECT_EQ(object->retainCount(), 1u);
    EXPECT_TRUE(list.isEmpty());
}

TEST(SelectorList, EachListenerGetsItsOwnReferenceAndCountsComeBack) {
    NRef<NListener> a = nnew<NListener>(), b = nnew<NListener>(), c = nnew<NListener>();
    NSelectorList<NRef<NObject>> list;
    list.addMethod(a.get(), &NListener::onObject);
    list.addMethod(b.get(), &NListener::onObject);
    list.addMethod(c.get(), &NListener::onObject);
    NRef<NObject> object = nnew<NObject>();
    list.performAll(object);
    // Held by the test, by the list's received reference and by the listener's own copy.
    for (NListener* l : {a.get(), b.get(), c.get()}) EXPECT_EQ(l->seenCounts, std::vector<uint32_t>{3u});
    EXPECT_EQ(object->retainCount(), 1u);
    // Targets are not retained by the list.
    EXPECT_EQ(a->retainCount(), 1u);
}

TEST(SelectorList, RemovingATargetTwiceRegisteredKeepsTheOthersInOrder) {
    NRef<NListener> a = nnew<NListener>(), b = nnew<NListener>();
    std::vector<std::string> order;
    NSelectorList<int32_t> list;
    list.addFunction(a.get(), &plainInt);
    list.addMethod(b.get(), &NListener::onInt);
    list.addFunction(a.get(), &plainInt);
    list.addFunction(b.get(), &plainInt);
    list.removeSelectorsForTarget(a.get());
    EXPECT_EQ(list.count(), 2u);
    list.performWithInt(7);
    EXPECT_TRUE(a->calls.empty());
    EXPECT_EQ(b->calls, (std::vector<std::string>{"int 7", "plain 7"}));
}

TEST(SelectorList, AListenerMayRemoveItselfWhileCalled) {
    struct Remover : NObject {
        NSelectorList<>* list = nullptr;
        int calls = 0;
        void fire() {
            ++calls;
            list->removeSelectorsForTarget(this);
        }
    };
    NRef<Remover> remover = NRef<Remover>::adoptNew(new Remover);
    NSelectorList<> list;
    remover->list = &list;
    list.addMethod(remover.get(), &Remover::fire);
    list.perform();
    EXPECT_EQ(remover->calls, 1);
    EXPECT_TRUE(list.isEmpty());
}

// A listener that removes records while it is called: the records not removed are each called once,
// in order, and a removed record that was not called yet is not called. The first listener is called
// once more from inside the pass (a listener that calls the list again).
TEST(SelectorList, RemovalsDuringAPassSkipNoOtherListener) {
    struct Step : NObject {
        std::vector<std::string>* calls = nullptr;
        std::string name;
        NSelectorList<int32_t>* list = nullptr;
        std::vector<Step*> removes;  // removed when this one is called
        bool nests = false;
        void fire(int32_t depth) {
            calls->push_back(name + std::to_string(depth));
            for (Step* step : removes) list->removeSelectorsForTarget(step);
            if (nests && depth == 0) list->perform(1);
        }
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> removals;  // (who, whom) among the steps a, b, c, d
        int nests;                                  // the step that calls the list again, or -1
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"itself", {{0, 0}}, -1, {"a0", "b0", "c0", "d0"}},
        {"the next", {{0, 1}}, -1, {"a0", "c0", "d0"}},
        {"an earlier and itself", {{1, 0}, {1, 1}}, -1, {"a0", "b0", "c0", "d0"}},
        {"two later", {{1, 2}, {1, 3}}, -1, {"a0", "b0"}},
        {"itself inside a nested pass", {{2, 2}}, 0, {"a0", "a1", "b1", "c1", "d1", "b0", "d0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        NSelectorList<int32_t> list;
        std::vector<NRef<Step>> steps;
        for (const char* name : {"a", "b", "c", "d"}) {
            steps.push_back(NRef<Step>::adoptNew(new Step));
            steps.back()->calls = &calls;
            steps.back()->name = name;
            steps.back()->list = &list;
        }
        for (const auto& removal : c.removals)
            steps[removal.first]->removes.push_back(steps[removal.second].get());
        if (c.nests >= 0) steps[c.nests]->nests = true;
        for (const NRef<Step>& step : steps) list.addMethod(step.get(), &Step::fire);
        list.perform(0);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(SelectorList, ACopyCallsTheSameRecords) {
    NRef<NListener> a = nnew<NListener>();
    NSelectorList<int32_t> list;
    list.addMethod(a.get(), &NListener::onInt);
    NSelectorList<int32_t> snapshot = list;
    list.removeSelectorsForTarget(a.get());
    snapshot.perform(1);
    EXPECT_EQ(a->calls, std::vector<std::string>{"int 1"});
    NSelectorList<int32_t> moved = std::move(snapshot);
    EXPECT_EQ(moved.count(), 1u);
    moved.perform(2);
    EXPECT_EQ(a->calls.size(), 2u);
}

TEST(SelectorList, ObjectsAndIntForm) {
    NRef<NListener> a = nnew<NListener>();
    NSelectorList<NRef<NObject>, NRef<NObject>, int32_t> list;
    list.addFunction(a.get(), &objectsAndInt);
    NRef<NObject> sender = nnew<NObject>(), object = nnew<NObject>();
    list.performWithObjectsAndInt(sender, object, 4);
    EXPECT_EQ(a->calls, std::vector<std::string>{"oi 4"});
    EXPECT_EQ(sender->retainCount(), 1u);
    EXPECT_EQ(object->retainCount(), 1u);
}

TEST(SelectorList, RunLoopRecordsPostTheirCallsAndDirectRecordsRunAtOnce) {
    NRef<NListener> direct = nnew<NListener>(), posted = nnew<NListener>();
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    ASSERT_TRUE(loop);
    NSelectorList<NRef<NObject>, int64_t> list;
    list.addMethod(direct.get(), &NListener::onObjectAndInt);
    list.addMethodOnRunLoop(posted.get(), &NListener::onObjectAndInt, loop.get());
    NRef<NObject> object = nnew<NObject>();
    list.performWithObjectAndInt(object, 12);
    EXPECT_EQ(direct->calls, std::vector<std::string>{"object+12"});
    EXPECT_TRUE(posted->calls.empty());  // not yet: it waits on its loop
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(object->retainCount(), 2u);  // kept by the posted call
    EXPECT_EQ(posted->retainCount(), 2u);  // the queue keeps the target alive
    (void)loop->runForTimeInterval(0.01);  // the first pass runs what was queued
    EXPECT_EQ(posted->calls, std::vector<std::string>{"object+12"});
    EXPECT_EQ(object->retainCount(), 1u);
    EXPECT_EQ(posted->retainCount(), 1u);
    list.removeSelectorsForTarget(posted.get());
    EXPECT_EQ(list.count(), 1u);
}

// This program has no Qt application object: work for the main run loop is dropped, and nothing of
// it stays retained. (The GUI thread's delivery is tested in the foundation_qt program.)
TEST(SelectorList, MainThreadRecordsAreDroppedWithoutAnApplicationObject) {
    NRef<NListener> listener = nnew<NListener>();
    NSelectorList<NRef<NObject>> list;
    list.addMethodOnMainThread(listener.get(), &NListener::onObject);
    NRef<NObject> object = nnew<NObject>();
    list.performAll(object);
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_EQ(object->retainCount(), 1u);
    EXPECT_EQ(listener->retainCount(), 1u);
}

TEST(RunLoop, MainThreadFlagRunsAtOnceOnTheMainThread) {
    NRef<NListener> listener = nnew<NListener>();
    NRef<NVoidSelector> selector = NSelectorBase::selectorWithMethod(listener.get(), &NListener::onNothing);
    NRunLoop::performSelector(selector.get(), nullptr, true);
    EXPECT_EQ(listener->calls.size(), 1u);
    NRunLoop::performSelector(selector.get(), nullptr, false);  // posted, and dropped without an application
    NRunLoop::performSelectorAfterDelay(selector.get(), nullptr, 0.5);
    EXPECT_EQ(listener->calls.size(), 1u);
    EXPECT_EQ(listener->retainCount(), 1u);
    EXPECT_EQ(selector->retainCount(), 1u);
}

}  // namespace
