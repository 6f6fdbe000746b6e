// Four writer threads record plain and animated changes inside explicit transactions while the GUI
// thread runs the render pass; every writer reads back what it recorded at once, and when all is
// applied each object holds the value its writer recorded last. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "ngl/NGLTestSupport.h"

namespace {

using ngltest::ManagerFixture;
using ngltest::number;
using ngltest::RecordingObject;
using ngltest::Worker;

using TransactionStress = ManagerFixture;

TEST_F(TransactionStress, FourWritersAndTheRenderPassEndWithTheCommittedValues) {
    constexpr int kWriters = 4;
    constexpr int kObjectsPerWriter = 4;
    constexpr int kRounds = 250;
    constexpr int32_t kPlainKey = 3;
    constexpr int32_t kAnimatedKey = 4;
    std::vector<std::vector<NRef<RecordingObject>>> objects(kWriters);
    for (auto& set : objects)
        for (int i = 0; i < kObjectsPerWriter; ++i) set.push_back(makeObject());

    std::atomic<int> misreads{0};
    std::atomic<int> finished{0};
    auto valueFor = [](int writer, int object, int round) {
        return static_cast<float>(writer * 1000000 + object * 10000 + round);
    };
    std::vector<std::unique_ptr<Worker>> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(std::make_unique<Worker>([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                manager->beginTransaction(false);
                for (int o = 0; o < kObjectsPerWriter; ++o) {
                    RecordingObject* object = objects[w][o].get();
                    float value = valueFor(w, o, round);
                    manager->setValueForKey(object, number(value).get(), kPlainKey);
                    // Without take-over the animations of a key run one after another in recording
                    // order, so the last one recorded is the last one applied.
                    manager->animateValueForKey(object, number(0).get(), number(value).get(), kAnimatedKey,
                                                0.05f, (round % 5) == 0 ? 0.02f : 0.0f, (round % 2) == 0,
                                                false);
                    // What a writer recorded is what it reads back, before any pass applies it.
                    NRef<NNumber> plain = manager->valueForKey<NNumber>(object, kPlainKey);
                    NRef<NNumber> animated = manager->valueForKey<NNumber>(object, kAnimatedKey);
                    if (!plain || plain->floatValue() != value) ++misreads;
                    if (!animated || animated->floatValue() != value) ++misreads;
                }
                manager->commitTransaction(false);
            }
            ++finished;
        }));
    }
    for (auto& writer : writers) writer->start();
    // The GUI thread: deferred updates and frames, 16 ms apart on the hand clock, until the writers end.
    int frames = 0;
    while (finished.load() < kWriters) {
        poster.runAll();
        clock->advance(0.016);
        manager->renderFrame();
        ++frames;
    }
    for (auto& writer : writers) writer->join();
    // Then until everything recorded has been applied.
    for (int i = 0; i < 100000 && (poster.pending() > 0 || manager->entryCounts().working > 0 ||
                                   manager->entryCounts().main > 0);
         ++i) {
        poster.runAll();
        clock->advance(0.016);
        manager->renderFrame();
    }
    EXPECT_EQ(misreads.load(), 0);
    EXPECT_FALSE(manager->isInTransaction());
    auto counts = manager->entryCounts();
    EXPECT_EQ(counts.requested + counts.main + counts.working, 0u);
    for (int w = 0; w < kWriters; ++w)
        for (int o = 0; o < kObjectsPerWriter; ++o) {
            RecordingObject* object = objects[w][o].get();
            EXPECT_EQ(object->appliedFloat(kPlainKey), valueFor(w, o, kRounds - 1)) << w << "/" << o;
            EXPECT_EQ(object->appliedFloat(kAnimatedKey), valueFor(w, o, kRounds - 1)) << w << "/" << o;
            EXPECT_EQ(object->runningTransactionCount(), 0u);
        }
    RecordProperty("frames", frames);
}

}  // namespace
