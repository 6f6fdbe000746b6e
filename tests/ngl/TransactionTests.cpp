// The render manager's transaction tables on a real manager, stepped by hand: the deferred update is
// run from the hand poster and every frame is taken at a clock time the test sets.
#include <gtest/gtest.h>

#include <regex>

#include "foundation/containers/NArray.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderersHolder.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLValues.h"
#include "support/LogCapture.h"

namespace {

using ngltest::ManagerFixture;
using ngltest::number;
using ngltest::RecordingObject;
using ngltest::Worker;

constexpr int32_t kKey = 5;

float readFloat(NGLRenderManager* manager, NGLObject* object, int32_t key = kKey) {
    NRef<NNumber> value = manager->valueForKey<NNumber>(object, key);
    return value ? value->floatValue() : -12345.0f;
}

std::vector<float> appliedFloats(RecordingObject* object, int32_t key = kKey) {
    std::vector<float> out;
    for (const auto& apply : object->applies()) {
        if (apply.key != key) continue;
        NNumber* n = ncast<NNumber>(apply.value.get());
        out.push_back(n ? n->floatValue() : -12345.0f);
    }
    return out;
}

// An object that lets the test know when it is destroyed.
class Probe : public NObject {
public:
    explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
    ~Probe() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

using Transactions = ManagerFixture;

TEST_F(Transactions, TwoSetsBeforeAFrameReadAsTheSecondAndApplyBothInOrderAfterOneDeferredUpdate) {
    NRef<RecordingObject> object = makeObject();
    manager->setValueForKey(object.get(), number(10).get(), kKey);
    manager->setValueForKey(object.get(), number(20).get(), kKey);
    EXPECT_EQ(readFloat(manager.get(), object.get()), 20.0f);
    EXPECT_EQ(object->applied(kKey), nullptr);  // the object's own field is untouched until the pass
    EXPECT_EQ(poster.pending(), 1);             // the two requests coalesce into one deferred update
    EXPECT_TRUE(pass());
    EXPECT_EQ(appliedFloats(object.get()), (std::vector<float>{10, 20}));
    EXPECT_EQ(manager->entryCounts().working, 0u);
    EXPECT_FALSE(manager->hasChangesPending());
    // A frame with nothing new draws nothing.
    EXPECT_FALSE(frameAfter(0.016));
}

TEST_F(Transactions, ChangesOfSeveralObjectsApplyInRecordingOrder) {
    NRef<RecordingObject> a = makeObject();
    NRef<RecordingObject> b = makeObject();
    std::vector<std::pair<NGLObject*, int32_t>> order;
    manager->setValueForKey(a.get(), number(1).get(), 7);
    manager->setValueForKey(b.get(), number(2).get(), 3);
    manager->setValueForKey(a.get(), number(3).get(), 3);
    pass();
    ASSERT_EQ(a->applies().size(), 2u);
    EXPECT_EQ(a->applies()[0].key, 7);
    EXPECT_EQ(a->applies()[1].key, 3);
    EXPECT_EQ(b->appliedFloat(3), 2.0f);
}

TEST_F(Transactions, ANullSetReadsAsNullWithoutFallingBackToTheObjectsValue) {
    NRef<RecordingObject> object = makeObject();
    manager->applyValueImmediately(object.get(), number(5).get(), kKey);
    EXPECT_EQ(readFloat(manager.get(), object.get()), 5.0f);
    manager->setValueForKey(object.get(), nullptr, kKey);
    EXPECT_EQ(manager->valueForKey(object.get(), kKey), nullptr);
    EXPECT_EQ(manager->valueForKey<NNumber>(object.get(), kKey), nullptr);
    EXPECT_EQ(manager->committedValueForKey(object.get(), kKey), nullptr);
    pass();
    EXPECT_EQ(object->applied(kKey), nullptr);  // the placeholder reaches the object as null
    ASSERT_EQ(object->applies().size(), 2u);
}

TEST_F(Transactions, AValueOfAnotherClassReadsAsNull) {
    NRef<RecordingObject> object = makeObject();
    manager->setValueForKey(object.get(), NColor::blackColor().get(), kKey);
    EXPECT_EQ(manager->valueForKey<NNumber>(object.get(), kKey), nullptr);
    EXPECT_NE(manager->valueForKey<NColor>(object.get(), kKey), nullptr);
}

TEST_F(Transactions, AnEndingEntryInTheMainTableHidesOlderOnesThereAndTheReadGoesOn) {
    NRef<RecordingObject> object = makeObject();
    manager->applyValueImmediately(object.get(), number(1).get(), kKey);
    manager->setValueForKey(object.get(), number(2).get(), kKey);
    manager->animateValueForKey(object.get(), number(0).get(), number(9).get(), kKey, 1.0f, 0.0f, false,
                                false);
    EXPECT_EQ(readFloat(manager.get(), object.get()), 9.0f);
    manager->terminateAnimations(object.get(), kKey, kNGLTerminateStop);
    // The newest main entry has no value: the plain 2 behind it is hidden, the working table is
    // empty, so the object's own value answers.
    EXPECT_EQ(readFloat(manager.get(), object.get()), 1.0f);
    EXPECT_EQ(manager->committedValueForKey(object.get(), kKey), nullptr);
}

TEST_F(Transactions, WithTransactionsDisabledASetAppliesAtOnceAndAReleaseWaitsForNothing) {
    NRef<RecordingObject> object = makeObject();
    manager->setTransactionsEnabled(false);
    manager->setValueForKey(object.get(), number(3).get(), kKey);
    EXPECT_EQ(object->appliedFloat(kKey), 3.0f);
    EXPECT_EQ(readFloat(manager.get(), object.get()), 3.0f);
    manager->animateValueForKey(object.get(), number(0).get(), number(8).get(), kKey, 1.0f, 0.0f, false,
                                false);
    EXPECT_EQ(object->appliedFloat(kKey), 8.0f);  // the target at once
    EXPECT_EQ(manager->committedValueForKey(object.get(), kKey), nullptr);
    bool destroyed = false;
    {
        NRef<Probe> resource = nnew<Probe>(&destroyed);
        manager->releaseLater(resource.get());
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(poster.postCount(), 0);
}

TEST_F(Transactions, SwitchingTransactionsOffAppliesPlainValuesAndStepsAnimationsOnce) {
    NRef<RecordingObject> object = makeObject();
    manager->setValueForKey(object.get(), number(4).get(), 1);
    manager->animateValueForKey(object.get(), number(0).get(), number(10).get(), kKey, 1.0f, 0.0f, false,
                                false);
    manager->setTransactionsEnabled(false);
    EXPECT_EQ(object->appliedFloat(1), 4.0f);
    EXPECT_EQ(object->appliedFloat(kKey), 0.0f);  // one step, at progress 0
    EXPECT_FALSE(manager->transactionsEnabled());
}

TEST_F(Transactions, AfterShutdownNothingIsRecordedAndReadsAnswerTheObjectsValue) {
    NRef<RecordingObject> object = makeObject();
    manager->applyValueImmediately(object.get(), number(6).get(), kKey);
    manager->setValueForKey(object.get(), number(7).get(), kKey);
    uint32_t before = object->retainCount();
    manager->shutdown();
    EXPECT_LT(object->retainCount(), before);  // the pending entry let the object go
    manager->setValueForKey(object.get(), number(8).get(), kKey);
    manager->applyValueImmediately(object.get(), number(9).get(), kKey);
    EXPECT_EQ(readFloat(manager.get(), object.get()), 6.0f);
    EXPECT_EQ(manager->committedValueForKey(object.get(), kKey), nullptr);
    EXPECT_EQ(manager->entryCounts().main, 0u);
    EXPECT_FALSE(manager->renderFrame());
}

TEST_F(Transactions, AWorkersChangesInsideATransactionAreReadableAtOnceAndAppliedOnlyAfterTheCommit) {
    NRef<RecordingObject> object = makeObject();
    manager->beginTransaction(false);
    float seenByWorker = 0;
    Worker::run([&] {
        manager->setValueForKey(object.get(), number(42).get(), kKey);
        seenByWorker = readFloat(manager.get(), object.get());
    });
    EXPECT_EQ(seenByWorker, 42.0f);
    EXPECT_EQ(readFloat(manager.get(), object.get()), 42.0f);  // from the GUI thread too
    EXPECT_EQ(manager->entryCounts().requested, 1u);
    EXPECT_EQ(poster.postCount(), 0);  // a requested entry asks for no pass
    pass();
    frameAfter(0.1);
    EXPECT_EQ(object->applied(kKey), nullptr);
    manager->commitTransaction(false);
    EXPECT_FALSE(manager->isInTransaction());
    pass();
    EXPECT_EQ(object->appliedFloat(kKey), 42.0f);
}

TEST_F(Transactions, TheGUIThreadsChangesInsideATransactionGoStraightToTheMainTable) {
    NRef<RecordingObject> object = makeObject();
    manager->beginTransaction(false);
    manager->setValueForKey(object.get(), number(1).get(), kKey);
    EXPECT_EQ(manager->entryCounts().requested, 0u);
    EXPECT_EQ(manager->entryCounts().main, 1u);
    pass();
    EXPECT_EQ(object->appliedFloat(kKey), 1.0f);
    EXPECT_TRUE(manager->isInTransaction());
    // Beginning again commits the open transaction first.
    Worker::run([&] { manager->setValueForKey(object.get(), number(2).get(), kKey); });
    manager->beginTransaction(false);
    EXPECT_EQ(manager->entryCounts().main, 1u);
    manager->commitTransaction(false);
    pass();
    EXPECT_EQ(object->appliedFloat(kKey), 2.0f);
}

TEST_F(Transactions, APlainSetWaitsForARunningAnimationOfTheKey) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKey(object.get(), number(0).get(), number(10).get(), kKey, 1.0f, 0.0f, false,
                                false);
    pass();
    manager->setValueForKey(object.get(), number(99).get(), kKey);
    pass();
    frameAfter(0.5);
    EXPECT_EQ(object->appliedFloat(kKey), 5.0f);
    frameAfter(0.5);
    EXPECT_EQ(appliedFloats(object.get()), (std::vector<float>{0, 0, 5, 10, 99}));
    EXPECT_EQ(manager->entryCounts().working, 0u);
}

TEST_F(Transactions, ASecondAnimationWithoutTakeOverRunsAfterTheFirst) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKey(object.get(), number(0).get(), number(10).get(), kKey, 1.0f, 0.0f, false,
                                false);
    manager->animateValueForKey(object.get(), number(0).get(), number(20).get(), kKey, 1.0f, 0.0f, false,
                                false);
    pass();
    frameAfter(1.0);  // the first ends; the second starts at its beginning in the same walk
    frameAfter(0.5);
    frameAfter(0.5);
    EXPECT_EQ(appliedFloats(object.get()), (std::vector<float>{0, 10, 0, 10, 20}));
}

TEST_F(Transactions, ATakingOverAnimationRestartsTheRunningOneTowardsItsTargetAndEndsAtOnce) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKey(object.get(), number(0).get(), number(10).get(), kKey, 1.0f, 0.0f, false,
                                false);
    pass();
    frameAfter(0.5);
    NGLStateTransactionEntry* first = object->runningTransactionForKey(kKey);
    ASSERT_NE(first, nullptr);
    manager->animateValueForKey(object.get(), number(0).get(), number(20).get(), kKey, 1.0f, 0.0f, false,
                                true);
    pass();
    EXPECT_EQ(manager->entryCounts().working, 1u);
    EXPECT_EQ(object->runningTransactionForKey(kKey), first);
    EXPECT_EQ(first->toValue(), manager->valueForKey(object.get(), kKey).get());
    frameAfter(0.5);
    EXPECT_EQ(appliedFloats(object.get()), (std::vector<float>{0, 5, 5, 0, 10}));
}

TEST_F(Transactions, ATakeOverWithOffsetContinuesFromTheValueShown) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKey(object.get(), number(0).get(), number(100).get(), kKey, 1.0f, 0.0f, false,
                                false);
    pass();
    frameAfter(0.5);
    EXPECT_EQ(object->appliedFloat(kKey), 50.0f);
    manager->animateValueForKey(object.get(), number(0).get(), number(200).get(), kKey, 2.0f, 0.0f, true,
                                true);
    pass();
    // 50 lies a quarter of the way to 200: the handed-over animation starts 0.5 s into its 2 s.
    EXPECT_EQ(object->appliedFloat(kKey), 50.0f);
    frameAfter(0.5);
    EXPECT_EQ(object->appliedFloat(kKey), 100.0f);
    frameAfter(1.0);
    EXPECT_EQ(object->appliedFloat(kKey), 200.0f);
    EXPECT_EQ(object->runningTransactionForKey(kKey), nullptr);
    EXPECT_EQ(manager->entryCounts().working, 0u);
}

TEST_F(Transactions, ADelayAppliesNothingThenRestartsTheClock) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKey(object.get(), number(0).get(), number(1).get(), kKey, 1.0f, 0.5f, false,
                                false);
    EXPECT_TRUE(manager->isAnimatingKey(object.get(), kKey));
    pass();
    frameAfter(0.25);
    frameAfter(0.25);  // the delay has passed; nothing is applied yet
    EXPECT_TRUE(object->applies().empty());
    frameAfter(0.1);  // the clock restarts here: progress 0
    EXPECT_EQ(appliedFloats(object.get()), (std::vector<float>{0.0f}));
    frameAfter(0.5);
    frameAfter(0.5);
    EXPECT_EQ(appliedFloats(object.get()), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_FALSE(manager->isAnimatingKey(object.get(), kKey));
}

TEST_F(Transactions, AReleaseKeepsTheResourceUntilTheNextStepWithoutForcingADrawnFrame) {
    NRef<RecordingObject> object = makeObject();
    pass();  // the first frame after creation is always drawn
    bool destroyed = false;
    {
        NRef<Probe> texture = nnew<Probe>(&destroyed);
        manager->releaseLater(texture.get());
    }
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(pass());  // released, and no frame to draw
    EXPECT_TRUE(destroyed);
}

TEST_F(Transactions, TerminatingARunningFadeRevertsOrStopsAtTheNextFrame) {
    for (int32_t mode : {kNGLTerminateRevert, kNGLTerminateStop, kNGLTerminateFinish}) {
        SCOPED_TRACE(mode);
        NRef<RecordingObject> object = makeObject();
        manager->animateValueForKey(object.get(), number(1).get(), number(0).get(), kKey, 1.0f, 0.0f, false,
                                    false);
        pass();
        frameAfter(0.5);
        manager->terminateAnimations(object.get(), kKey, mode);
        EXPECT_EQ(object->appliedFloat(kKey), 0.5f);  // takes effect at the next step
        frameAfter(0.1);
        float expected = mode == kNGLTerminateRevert ? 1.0f : mode == kNGLTerminateStop ? 0.5f : 0.0f;
        EXPECT_EQ(object->appliedFloat(kKey), expected);
        EXPECT_EQ(object->runningTransactionForKey(kKey), nullptr);
        frameAfter(0.5);
        EXPECT_EQ(object->appliedFloat(kKey), expected);
        EXPECT_EQ(manager->entryCounts().working, 0u);
    }
}

TEST_F(Transactions, TerminatingTransactionsEndsPendingEntriesNowAndDropsThemFromTheReads) {
    NRef<RecordingObject> object = makeObject();
    manager->applyValueImmediately(object.get(), number(3).get(), kKey);
    // Revert of a pending plain change applies null (its start value).
    manager->setValueForKey(object.get(), number(4).get(), kKey);
    object->revertTransactionsForKey(kKey);
    ASSERT_EQ(object->applies().size(), 2u);
    EXPECT_EQ(object->applied(kKey), nullptr);
    // Finish applies the target at once; cancel applies nothing.
    manager->setValueForKey(object.get(), number(5).get(), kKey);
    object->finishTransactionsForKey(kKey);
    EXPECT_EQ(object->appliedFloat(kKey), 5.0f);
    manager->setValueForKey(object.get(), number(6).get(), kKey);
    manager->setValueForKey(object.get(), number(7).get(), 9);
    object->cancelAllTransactions();
    EXPECT_EQ(object->appliedFloat(kKey), 5.0f);
    EXPECT_EQ(manager->entryCountsForKey(kKey).main, 0u);
    EXPECT_EQ(readFloat(manager.get(), object.get()), 5.0f);
    size_t applies = object->applies().size();
    pass();  // the ended entries leave without applying again
    EXPECT_EQ(object->applies().size(), applies);
    EXPECT_EQ(manager->entryCounts().working, 0u);
}

TEST_F(Transactions, FinishingAnObjectWithoutAnimationsChangesNothing) {
    NRef<RecordingObject> object = makeObject();
    manager->setValueForKey(object.get(), number(1).get(), kKey);
    object->finishAllAnimations();
    object->stopAllAnimations();
    EXPECT_TRUE(object->applies().empty());
    EXPECT_EQ(readFloat(manager.get(), object.get()), 1.0f);
    EXPECT_FALSE(object->isAnimating());
}

TEST_F(Transactions, DiscardingMarksEntriesFinishedWithoutApplying) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKey(object.get(), number(0).get(), number(10).get(), kKey, 1.0f, 0.0f, false,
                                false);
    manager->setValueForKey(object.get(), number(11).get(), kKey);
    manager->discardTransactions(object.get(), kKey);
    EXPECT_FALSE(manager->isAnimatingKey(object.get(), kKey));
    EXPECT_EQ(manager->valueForKey(object.get(), kKey), nullptr);
    pass();
    frameAfter(1.0);
    EXPECT_TRUE(object->applies().empty());
    EXPECT_EQ(manager->entryCounts().working, 0u);
}

TEST_F(Transactions, AnimatingWithTimingGoesThroughTheMainTableWithTheCallersCurve) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKeyWithTiming(object.get(), number(0).get(), number(8).get(), kKey, 1.0f, 0.0f,
                                          false, false, NGLTimingFunction::power(3.0f));
    EXPECT_EQ(manager->entryCounts().main, 1u);
    EXPECT_EQ(poster.pending(), 1);
    pass();
    frameAfter(0.5);
    EXPECT_EQ(object->appliedFloat(kKey), 1.0f);  // 8 · 0.5³
}

TEST_F(Transactions, AnimatingWithCompletionGoesStraightToTheWorkingTableAndRetargetsTheRunningEntry) {
    NRef<RecordingObject> object = makeObject();
    pass();
    manager->animateValueForKeyWithCompletion(object.get(), number(0).get(), number(10).get(), kKey, 1.0f,
                                              0.0f, false, NGLTimingFunction());
    EXPECT_EQ(manager->entryCounts().working, 1u);
    EXPECT_EQ(poster.pending(), 0);  // no pass requested: the next frame steps it
    NGLStateTransactionEntry* entry = object->runningTransactionForKey(kKey);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->takesOver());
    frameAfter(0.016);
    frameAfter(0.5);
    EXPECT_EQ(object->appliedFloat(kKey), 5.0f);
    manager->animateValueForKeyWithCompletion(object.get(), number(5).get(), number(0).get(), kKey, 2.0f,
                                              0.0f, false, NGLTimingFunction::power(2.0f));
    EXPECT_EQ(manager->entryCounts().working, 1u);
    EXPECT_EQ(object->runningTransactionForKey(kKey), entry);
    frameAfter(0.25);  // restarted: progress 0
    frameAfter(1.0);   // progress 0.5 on the square curve: 5 − 5·0.25
    EXPECT_EQ(appliedFloats(object.get()).back(), 3.75f);
}

TEST_F(Transactions, AnEntryMadeDuringTheWalkIsReachedInTheSameWalk) {
    // Applying key 1 starts a straight-to-the-pass change of key 2 on the same object.
    class Chaining : public RecordingObject {
    public:
        bool setValueForKey(NObject* value, int32_t key) override {
            RecordingObject::setValueForKey(value, key);
            if (key == 1)
                renderManager()->animateValueForKeyWithCompletion(this, nullptr, value, 2, 0.0f, 0.0f, false,
                                                                  NGLTimingFunction());
            return true;
        }
    };
    NRef<Chaining> object = makeObject<Chaining>();
    manager->setValueForKey(object.get(), number(3).get(), 1);
    pass();
    EXPECT_EQ(object->appliedFloat(2), 3.0f);
    EXPECT_EQ(manager->entryCounts().working, 0u);
}

TEST_F(Transactions, ColoursInterpolatePerChannelTruncatedAndOvershootStaysInRange) {
    NRef<RecordingObject> object = makeObject();
    manager->animateValueForKey(object.get(), NColor::colorWithRGBA(0, 0, 0, 255).get(),
                                NColor::colorWithRGBA(255, 10, 255, 255).get(), kKey, 1.0f, 0.0f, false,
                                false);
    pass();
    frameAfter(0.5);
    NColor* color = ncast<NColor>(object->applied(kKey));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->red(), 127);
    EXPECT_EQ(color->green(), 5);
    EXPECT_EQ(color->alpha(), 255);
    // The overshoot curve passes above the target near its end: the channel holds at 255 instead of
    // wrapping to 0.
    NRef<NObject> high = NGLStateTransactionEntry::interpolatedValue(
        NColor::colorWithRGBA(0, 0, 0, 0).get(), NColor::colorWithRGBA(255, 255, 255, 255).get(), 0.958f,
        NGLTimingFunction::overshoot());
    EXPECT_EQ(ncast<NColor>(high.get())->packedValue(), 0xFFFFFFFFu);
}

TEST_F(Transactions, AFloatArrayOfThreeAnimatesThreeElementsUntilTheLastStepAppliesTheFive) {
    NRef<RecordingObject> object = makeObject();
    const float from[3] = {0, 0, 0};
    const float to[5] = {10, 20, 30, 40, 50};
    NRef<NGLFloatArrayValue> target = NGLFloatArrayValue::valueWithFloats(to, 5);
    manager->animateValueForKey(object.get(), NGLFloatArrayValue::valueWithFloats(from, 3).get(),
                                target.get(), kKey, 1.0f, 0.0f, false, false);
    pass();
    frameAfter(0.5);
    NGLFloatArrayValue* between = ncast<NGLFloatArrayValue>(object->applied(kKey));
    ASSERT_NE(between, nullptr);
    ASSERT_EQ(between->count(), 3u);
    EXPECT_EQ(between->floatAtIndex(2), 15.0f);
    frameAfter(0.5);
    EXPECT_EQ(object->applied(kKey), target.get());  // the target object itself
}

TEST_F(Transactions, AnUninterpolatableValueHoldsItsStartUntilTheEnd) {
    NRef<RecordingObject> object = makeObject();
    NRef<NGLMarginValue> from = NGLMarginValue::valueWithMargins(1, 2, 3, 4);
    NRef<NGLMarginValue> to = NGLMarginValue::valueWithMargins(5, 6, 7, 8);
    manager->animateValueForKey(object.get(), from.get(), to.get(), kKey, 1.0f, 0.0f, false, false);
    pass();
    frameAfter(0.5);
    EXPECT_EQ(object->applied(kKey), from.get());
    frameAfter(0.5);
    EXPECT_EQ(object->applied(kKey), to.get());
}

TEST_F(Transactions, PassCallbacksRunAfterTheChangesRecordedBeforeTheMarker) {
    NRef<RecordingObject> object = makeObject();
    struct Seen {
        RecordingObject* object;
        float value = -1;
    } seen{object.get()};
    NRef<NObject> target = nnew<NObject>();
    manager->passCallbacks().addSelector(
        NSelectorWithTarget::initWithFunctionAndArguments(
            target.get(), +[](NObject*, Seen* s) { s->value = s->object->appliedFloat(kKey); }, &seen)
            .get());
    manager->setValueForKey(object.get(), number(7).get(), kKey);
    manager->requestPassCallbacks();
    manager->setValueForKey(object.get(), number(8).get(), kKey);
    pass();
    EXPECT_EQ(seen.value, 7.0f);
    EXPECT_EQ(object->appliedFloat(kKey), 8.0f);
}

TEST_F(Transactions, KeysOutsideTheTablesAreRefused) {
    NRef<RecordingObject> object = makeObject();
    manager->setValueForKey(object.get(), number(1).get(), 200);
    manager->setValueForKey(object.get(), number(1).get(), -1);
    EXPECT_EQ(manager->entryCounts().main, 0u);
    EXPECT_EQ(manager->valueForKey(object.get(), 200), nullptr);
    EXPECT_FALSE(manager->isAnimatingKey(object.get(), 500));
}

TEST_F(Transactions, TracedReadsNameEachTableAndPrintEntriesWithTheirFullAddress) {
    NRef<RecordingObject> object = makeObject();
    manager->setValueForKey(object.get(), number(1).get(), kKey);
    LogCapture log;
    manager->setTracesReads(true);
    (void)manager->valueForKey(object.get(), kKey);
    manager->setTracesReads(false);
    EXPECT_TRUE(log.mentions("Traversing m_mainPropTransactionHashTable"));
    EXPECT_TRUE(log.mentions("Transaction count for key 5 is 1"));
    EXPECT_TRUE(log.mentions("Transaction acceptor matched"));
    EXPECT_FALSE(log.mentions("Traversing m_workingPropTransactionHashTable"));  // the main table answered
    std::smatch match;
    std::string text = log.text();
    ASSERT_TRUE(std::regex_search(text, match, std::regex("Transaction entry 0 is ([0-9a-f]+)\n"))) << text;
    // A 64-bit heap address: more than the eight digits a 32-bit conversion would keep.
    EXPECT_GT(match[1].str().size(), 8u);
}

TEST_F(Transactions, TheFrameDeltaRunsOnTheFrameClockAndRestartsAfterAnIdleFrame) {
    NRef<RecordingObject> object = makeObject();
    pass();
    EXPECT_EQ(manager->frameDelta(), 0.0);
    manager->animateValueForKey(object.get(), number(0).get(), number(1).get(), kKey, 1.0f, 0.0f, false,
                                false);
    pass();
    frameAfter(0.25);
    EXPECT_DOUBLE_EQ(manager->frameDelta(), 0.25);
    frameAfter(1.0);  // the animation ends: drawn
    frameAfter(0.5);  // nothing left: idle
    frameAfter(0.5);  // after an idle frame the delta starts again
    EXPECT_EQ(manager->frameDelta(), 0.0);
}

}  // namespace
