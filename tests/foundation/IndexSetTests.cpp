#include <gtest/gtest.h>

#include <vector>

#include "CollectionTestSupport.h"
#include "foundation/containers/NIndexSet.h"

using namespace testsupport;

namespace {

std::vector<std::pair<uint64_t, uint64_t>> rangesOf(NIndexSet* set) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t i = 0; i < set->rangeCount(); ++i)
        out.emplace_back(set->rangeAtIndex(i).location, set->rangeAtIndex(i).length);
    return out;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(IndexSets, EmptySetHoldsThePlaceholder) {
    NRef<NIndexSet> empty = NIndexSet::indexSet();
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->firstIndex(), NNotFound);
    EXPECT_EQ(empty->lastIndex(), NNotFound);
    EXPECT_EQ(text(empty.get()), "[number of indexes: 0 (in 1 ranges), indexes: ([])");
    EXPECT_FALSE(empty->containsIndex(0));

    NRef<NMutableIndexSet> emptied = NMutableIndexSet::indexSetWithIndex(4);
    emptied->removeAllIndexes();
    EXPECT_EQ(emptied->rangeCount(), 0u);
    EXPECT_EQ(text(emptied.get()), "[number of indexes: 0 (in 0 ranges), indexes: ([])");
    EXPECT_FALSE(empty->isEqualToIndexSet(emptied.get()));  // one placeholder against no range
    EXPECT_TRUE(empty->isEqualToIndexSet(NIndexSet::indexSet().get()));
}

TEST(IndexSets, AddingMergesOverlappingAndTouchingRanges) {
    NRef<NMutableIndexSet> s = NMutableIndexSet::indexSet();
    s->addIndex(5);
    s->addIndex(7);
    EXPECT_EQ(rangesOf(s.get()), (Ranges{{5, 1}, {7, 1}}));
    s->addIndex(6);
    EXPECT_EQ(rangesOf(s.get()), (Ranges{{5, 3}}));
    s->addIndexesInRange(NRange{0, 2});
    EXPECT_EQ(rangesOf(s.get()), (Ranges{{0, 2}, {5, 3}}));
    s->addIndexesInRange(NRange{2, 3});
    EXPECT_EQ(rangesOf(s.get()), (Ranges{{0, 8}}));
    EXPECT_EQ(text(s.get()), "[number of indexes: 8 (in 1 ranges), indexes: ([0, 1, 2, 3, 4, 5, 6, 7])");

    NRef<NMutableIndexSet> t = NMutableIndexSet::indexSet();
    for (uint64_t i : {20, 10, 30, 12, 11, 40}) t->addIndex(i);
    EXPECT_EQ(rangesOf(t.get()), (Ranges{{10, 3}, {20, 1}, {30, 1}, {40, 1}}));
    t->addIndexesInRange(NRange{15, 20});  // swallows 20 and 30, touches nothing else
    EXPECT_EQ(rangesOf(t.get()), (Ranges{{10, 3}, {15, 20}, {40, 1}}));
    t->addIndexesInRange(NRange{13, 2});  // bridges two ranges
    EXPECT_EQ(rangesOf(t.get()), (Ranges{{10, 25}, {40, 1}}));
    t->addIndexesInRange(NRange{12, 3});  // already inside
    EXPECT_EQ(rangesOf(t.get()), (Ranges{{10, 25}, {40, 1}}));

    uint64_t before = t->count();
    t->addIndexesInRange(NRange{100, 0});
    EXPECT_EQ(t->count(), before);
    EXPECT_EQ(t->lastIndex(), 40u);  // an empty range is no index

    NRef<NMutableIndexSet> u = NMutableIndexSet::indexSet();
    u->addIndexes(t.get());
    EXPECT_TRUE(u->isEqualToIndexSet(t.get()));
    EXPECT_EQ(u->count(), 26u);
    EXPECT_EQ(text(NIndexSet::indexSetWithIndexesInRange(NRange{3, 2}).get()),
              "[number of indexes: 2 (in 1 ranges), indexes: ([3, 4])");
}

TEST(IndexSets, Removing) {
    NRef<NMutableIndexSet> s = NMutableIndexSet::indexSetWithIndexesInRange(NRange{5, 3});
    s->removeIndex(6);
    EXPECT_EQ(rangesOf(s.get()), (Ranges{{5, 1}, {7, 1}}));
    s->removeIndexesInRange(NRange{0, 100});
    EXPECT_EQ(s->count(), 0u);
    EXPECT_EQ(s->firstIndex(), NNotFound);

    NRef<NMutableIndexSet> t = NMutableIndexSet::indexSetWithIndexesInRange(NRange{0, 10});
    t->addIndexesInRange(NRange{20, 10});
    t->addIndexesInRange(NRange{40, 10});
    t->removeIndexesInRange(NRange{5, 20});  // cuts the tail of the first, the head of the second
    EXPECT_EQ(rangesOf(t.get()), (Ranges{{0, 5}, {25, 5}, {40, 10}}));
    t->removeIndexesInRange(NRange{25, 5});
    EXPECT_EQ(rangesOf(t.get()), (Ranges{{0, 5}, {40, 10}}));
    t->removeIndexes(NIndexSet::indexSetWithIndexesInRange(NRange{44, 2}).get());
    EXPECT_EQ(rangesOf(t.get()), (Ranges{{0, 5}, {40, 4}, {46, 4}}));
    t->removeIndexesInRange(NRange{3, 0});
    EXPECT_EQ(t->count(), 13u);
}

TEST(IndexSets, Lookups) {
    NRef<NMutableIndexSet> s = NMutableIndexSet::indexSetWithIndexesInRange(NRange{0, 5});
    s->addIndexesInRange(NRange{10, 5});
    struct Case {
        uint64_t (NIndexSet::*op)(uint64_t);
        uint64_t index, expected;
    };
    const Case cases[] = {
        {&NIndexSet::indexGreaterThanIndex, 4, 10},
        {&NIndexSet::indexGreaterThanIndex, 14, NNotFound},
        {&NIndexSet::indexGreaterThanIndex, 2, 3},
        {&NIndexSet::indexGreaterThanOrEqualToIndex, 7, 10},
        {&NIndexSet::indexGreaterThanOrEqualToIndex, 12, 12},
        {&NIndexSet::indexLessThanIndex, 10, 4},
        {&NIndexSet::indexLessThanIndex, 0, NNotFound},
        {&NIndexSet::indexLessThanIndex, 12, 11},
        {&NIndexSet::indexLessThanOrEqualToIndex, 7, 4},
        {&NIndexSet::indexLessThanOrEqualToIndex, 14, 14},
        {&NIndexSet::indexLessThanOrEqualToIndex, 99, 14},
    };
    for (const Case& c : cases) EXPECT_EQ((s.get()->*c.op)(c.index), c.expected) << "index " << c.index;

    EXPECT_EQ(s->firstIndex(), 0u);
    EXPECT_EQ(s->lastIndex(), 14u);
    EXPECT_EQ(s->count(), 10u);
    EXPECT_TRUE(s->containsIndex(4));
    EXPECT_FALSE(s->containsIndex(5));
    EXPECT_TRUE(s->containsIndexesInRange(NRange{10, 5}));
    EXPECT_FALSE(s->containsIndexesInRange(NRange{3, 9}));  // spans the missing 5 to 9
    EXPECT_FALSE(s->containsIndexesInRange(NRange{12, 4}));
    EXPECT_TRUE(s->containsIndexes(NIndexSet::indexSetWithIndex(11).get()));
    EXPECT_FALSE(s->containsIndexes(NIndexSet::indexSetWithIndex(7).get()));
    EXPECT_TRUE(s->containsIndexes(NIndexSet::indexSet().get()));
    EXPECT_TRUE(s->intersectsIndexesInRange(NRange{3, 4}));
    EXPECT_TRUE(s->intersectsIndexesInRange(NRange{6, 5}));
    EXPECT_FALSE(s->intersectsIndexesInRange(NRange{5, 5}));
    EXPECT_FALSE(s->intersectsIndexesInRange(NRange{15, 100}));

    uint64_t buffer[16];
    EXPECT_EQ(s->getIndexes(buffer, 16, nullptr), 10u);
    EXPECT_EQ(buffer[4], 4u);
    EXPECT_EQ(buffer[5], 10u);
    EXPECT_EQ(s->getIndexes(buffer, 3, nullptr), 3u);
    NRange window{3, 9};  // the indexes 3, 4, 10, 11 lie inside
    EXPECT_EQ(s->getIndexes(buffer, 3, &window), 3u);
    EXPECT_EQ(buffer[0], 3u);
    EXPECT_EQ(buffer[2], 10u);
    EXPECT_TRUE(NEqualRanges(window, NRange{11, 1}));
    EXPECT_EQ(s->getIndexes(buffer, 16, &window), 1u);
    EXPECT_EQ(buffer[0], 11u);
    EXPECT_TRUE(NEqualRanges(window, NRange{12, 0}));
}

TEST(IndexSets, ShiftingOpensAndClosesGaps) {
    NRef<NMutableIndexSet> s = NMutableIndexSet::indexSetWithIndexesInRange(NRange{5, 3});
    s->shiftIndexesStartingAtIndex(6, 10);
    EXPECT_EQ(rangesOf(s.get()), (Ranges{{5, 1}, {16, 2}}));

    NRef<NMutableIndexSet> z = NMutableIndexSet::indexSetWithIndexesInRange(NRange{5, 3});
    z->shiftIndexesStartingAtIndex(6, 0);
    EXPECT_EQ(rangesOf(z.get()), (Ranges{{5, 1}, {6, 2}}));  // split, not merged again
    EXPECT_TRUE(z->containsIndexesInRange(NRange{5, 3}));

    // Down by 3 from 10: 7, 8 and 9 go, and everything from 10 on moves down to meet what stayed.
    NRef<NMutableIndexSet> d = NMutableIndexSet::indexSetWithIndexesInRange(NRange{2, 6});
    d->addIndexesInRange(NRange{10, 2});
    d->addIndex(20);
    d->shiftIndexesStartingAtIndex(10, -3);
    EXPECT_EQ(rangesOf(d.get()), (Ranges{{2, 7}, {17, 1}}));

    // Ranges above the start move even when none starts below it.
    NRef<NMutableIndexSet> far = NMutableIndexSet::indexSetWithIndex(20);
    far->shiftIndexesStartingAtIndex(12, -2);
    EXPECT_EQ(rangesOf(far.get()), (Ranges{{18, 1}}));

    // Indexes that would fall below 0 are dropped.
    NRef<NMutableIndexSet> low = NMutableIndexSet::indexSetWithIndexesInRange(NRange{0, 6});
    low->shiftIndexesStartingAtIndex(2, -4);
    EXPECT_EQ(rangesOf(low.get()), (Ranges{{0, 2}}));
    EXPECT_EQ(low->count(), 2u);
}

TEST(IndexSets, EqualityComparesIndexes) {
    NRef<NMutableIndexSet> a = NMutableIndexSet::indexSetWithIndex(5);
    EXPECT_FALSE(a->isEqualToIndexSet(NIndexSet::indexSet().get()));  // same range count, different indexes
    EXPECT_FALSE(NIndexSet::indexSet()->isEqualToIndexSet(a.get()));
    EXPECT_TRUE(a->isEqualToIndexSet(NIndexSet::indexSetWithIndex(5).get()));
    EXPECT_FALSE(a->isEqualToIndexSet(NIndexSet::indexSetWithIndex(6).get()));
    EXPECT_FALSE(a->isEqualToIndexSet(nullptr));
    NRef<NIndexSet> copy = NIndexSet::indexSetWithIndexSet(a.get());
    EXPECT_TRUE(copy->isEqualToIndexSet(a.get()));
    EXPECT_FALSE(copy->isEqual(a.get()));  // object equality stays identity
    EXPECT_FALSE(copy->copy());
    EXPECT_FALSE(copy->mutableCopy());
    EXPECT_NE(ncast<NIndexSet>(a.get()), nullptr);
    EXPECT_EQ(ncast<NMutableIndexSet>(copy.get()), nullptr);
}

}  // namespace
