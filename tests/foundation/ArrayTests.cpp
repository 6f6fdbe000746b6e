#include <gtest/gtest.h>

#include <vector>

#include "CollectionTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"

using namespace testsupport;

namespace {

std::vector<int64_t> values(NArray* array) {
    std::vector<int64_t> out;
    for (uint64_t i = 0; i < array->count(); ++i)
        out.push_back(ncast<NNumber>(array->objectAtIndexNoRetain(i))->longLongValue());
    return out;
}

NRef<NMutableArray> numbers(std::initializer_list<int64_t> list) {
    NRef<NMutableArray> a = NMutableArray::array();
    for (int64_t v : list) a->addObject(num(v).get());
    return a;
}

int64_t compareNumbers(NObject* a, NObject* b, void*) {
    return ncast<NNumber>(a)->compare(ncast<NNumber>(b));
}

TEST(Arrays, LiteralHoldsObjectsInOrderWithExactCapacity) {
    NRef<NString> a = str("a"), b = str("b"), c = str("c");
    NRef<NArray> array = NArray::arrayWithObjects(a, b.get(), c);
    ASSERT_EQ(array->count(), 3u);
    EXPECT_EQ(array->objectAtIndexNoRetain(0), a.get());
    EXPECT_EQ(array->objectAtIndexNoRetain(1), b.get());
    EXPECT_EQ(array->objectAtIndexNoRetain(2), c.get());
    EXPECT_EQ(array->itemVector().capacity, 3u);
    EXPECT_EQ(array->itemVector().flags, 0);

    NRef<NArray> one = NArray::arrayWithObjects(a);
    EXPECT_EQ(one->itemVector().capacity, 1u);
    EXPECT_EQ(one->count(), 1u);

    NRef<NArray> empty = NArray::array();
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->itemVector().items, nullptr);

    NRef<NArray> two = NArray::arrayWithTwoObjects(a, b);
    EXPECT_TRUE(two->isEqual(NArray::arrayWithObjects(a, b).get()));
}

TEST(Arrays, LiteralRetainsOncePerPositionAndReleasesTemporaries) {
    NRef<NString> a = str("a"), b = str("b");
    uint32_t a0 = a->retainCount(), b0 = b->retainCount();
    int destroyed = 0;
    {
        // Plain pointers, references and a temporary made only for the call, mixed; a twice.
        NRef<NArray> array =
            NArray::arrayWithObjects(a.get(), b, a, NRef<NObject>::adoptNew(new NProbeKey(1, 1, &destroyed)));
        EXPECT_EQ(array->count(), 4u);
        EXPECT_EQ(a->retainCount(), a0 + 2);
        EXPECT_EQ(b->retainCount(), b0 + 1);
        EXPECT_EQ(array->objectAtIndexNoRetain(3)->retainCount(), 1u);  // only the array holds it
        EXPECT_EQ(destroyed, 0);

        NRef<NArray> plain =
            NArray::arrayWithObjects(a.get(), b.get(), a.get(), array->objectAtIndexNoRetain(3));
        EXPECT_TRUE(plain->isEqual(array.get()));
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(a->retainCount(), a0);
    EXPECT_EQ(b->retainCount(), b0);
}

TEST(Arrays, LiteralSkipsNullObjects) {
    NRef<NString> a = str("a");
    NRef<NArray> array = NArray::arrayWithObjects(a, nullptr, a);
    EXPECT_EQ(array->count(), 2u);
}

TEST(Arrays, FirstAndLastOfAnEmptyArrayAreNull) {
    NRef<NMutableArray> array = NMutableArray::array();
    EXPECT_FALSE(array->firstObject());
    EXPECT_FALSE(array->lastObject());
    array->addObject(NSTR("a"));
    array->addObject(NSTR("b"));
    EXPECT_TRUE(array->firstObject()->isEqual(NSTR("a")));
    EXPECT_TRUE(array->lastObject()->isEqual(NSTR("b")));
    array->removeAllObjects();
    EXPECT_FALSE(array->lastObject());
}

TEST(Arrays, MutableArrayCopyIsNewAndIndependent) {
    NRef<NString> a = str("a"), b = str("b");
    NRef<NArray> array = NArray::arrayWithObjects(a, b);
    NRef<NMutableArray> copy = array->mutableArrayCopy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), static_cast<NArray*>(array.get()));
    EXPECT_EQ(copy->retainCount(), 1u);
    copy->addObject(str("c").get());
    EXPECT_EQ(array->count(), 2u);
    EXPECT_EQ(copy->count(), 3u);

    NRef<NObject> immutable = array->copy();
    EXPECT_NE(immutable.get(), static_cast<NObject*>(array.get()));
    EXPECT_TRUE(immutable->isEqual(array.get()));
    EXPECT_EQ(ncast<NMutableArray>(immutable.get()), nullptr);
}

TEST(Arrays, EqualityAndHash) {
    NRef<NArray> empty = NArray::array();
    EXPECT_EQ(empty->hash(), 0u);
    NRef<NString> a = str("a");
    EXPECT_EQ(NArray::arrayWithObject(a.get())->hash(), 1u ^ a->hash());

    NRef<NMutableArray> seven = numbers({11, 12, 13, 14, 15, 16, 17});
    uint64_t expected = 5;
    for (int64_t v : {11, 12, 13, 14, 15}) expected ^= num(v)->hash();
    EXPECT_EQ(seven->hash(), expected);

    // A mutable and an immutable array with equal elements are equal.
    NRef<NArray> frozen = NArray::arrayWithArray(seven.get());
    EXPECT_TRUE(frozen->isEqual(seven.get()));
    EXPECT_TRUE(seven->isEqual(frozen.get()));
    EXPECT_FALSE(frozen->isEqual(numbers({11, 12}).get()));
    EXPECT_FALSE(frozen->isEqual(a.get()));
    EXPECT_FALSE(frozen->isEqual(nullptr));
}

TEST(Arrays, DescriptionAndJoin) {
    NRef<NString> a = str("a"), b = str("b"), c = str("c");
    EXPECT_EQ(text(NArray::arrayWithObjects(a, b).get()), "[a, b]");
    EXPECT_EQ(text(NArray::array().get()), "[]");
    EXPECT_EQ(text(NArray::arrayWithObjects(a, b, c)->componentsJoinedByString(str("-").get()).get()),
              "a-b-c");
    EXPECT_EQ(text(NArray::arrayWithObject(a.get())->componentsJoinedByString(str("-").get()).get()), "a");
    EXPECT_EQ(NArray::array()->componentsJoinedByString(str("-").get())->length(), 0u);
    EXPECT_EQ(text(NArray::arrayWithObjects(num(1), NArray::arrayWithObject(a.get())).get()), "[1, [a]]");
}

TEST(Arrays, SearchesAskIsEqual) {
    NRef<NMutableArray> array = numbers({4, 5, 6, 5});
    EXPECT_EQ(array->indexOfObject(num(5).get()), 1u);
    EXPECT_EQ(array->indexOfObjectInRange(num(5).get(), NRange{2, 2}), 3u);
    EXPECT_EQ(array->indexOfObjectInRange(num(4).get(), NRange{1, 3}), NNotFound);
    EXPECT_FALSE(array->containsObject(NNumber::numberWithDouble(6).get()));  // a double never equals an int
    EXPECT_TRUE(array->containsObject(NNumber::numberWithUnsignedLongLong(6).get()));
    EXPECT_EQ(array->indexOfObject(str("x").get()), NNotFound);
}

TEST(Arrays, SortedSearchOptions) {
    NRef<NMutableArray> array = numbers({1, 3, 3, 3, 7});
    NRange all{0, 5};
    struct Case {
        int64_t value;
        uint32_t options;
        uint64_t expected;
    };
    const Case cases[] = {
        {3, NBinarySearchingFirstEqual, 1},
        {3, NBinarySearchingLastEqual, 3},
        {3, NBinarySearchingInsertionIndex, 3},  // just after the 3 the search meets first (index 2)
        {5, NBinarySearchingInsertionIndex, 4},
        {0, NBinarySearchingInsertionIndex, 0},
        {9, NBinarySearchingInsertionIndex, 5},
        {4, NBinarySearchingFirstEqual, NNotFound},
        {4, NBinarySearchingLastEqual, NNotFound},
        {3, 0, NNotFound},
        {7, NBinarySearchingFirstEqual | NBinarySearchingLastEqual, 4},  // first-equal wins
    };
    NRef<NNumberOrder> order = nnew<NNumberOrder>();
    for (const Case& c : cases) {
        EXPECT_EQ(array->indexOfObjectInSortedRange(num(c.value).get(), all, c.options, order.get()),
                  c.expected)
            << c.value << " options " << c.options;
        EXPECT_EQ(
            array->indexOfObjectInSortedRange(num(c.value).get(), all, c.options, &compareNumbers, nullptr),
            c.expected);
    }
    // Inside a sub-range: the answers stay within it.
    EXPECT_EQ(array->indexOfObjectInSortedRange(num(3).get(), NRange{2, 3}, NBinarySearchingFirstEqual,
                                                order.get()),
              2u);
    EXPECT_EQ(array->indexOfObjectInSortedRange(num(0).get(), NRange{2, 3}, NBinarySearchingInsertionIndex,
                                                order.get()),
              2u);
    EXPECT_EQ(array->indexOfObjectInSortedRange(num(9).get(), NRange{0, 0}, NBinarySearchingInsertionIndex,
                                                order.get()),
              0u);
    EXPECT_EQ(order->retainCount(), 1u);  // held only for the duration of each call
}

TEST(Arrays, SortFilterAndTests) {
    NRef<NMutableArray> array = numbers({3, 1, 2});
    NRef<NNumberOrder> order = nnew<NNumberOrder>();
    EXPECT_FALSE(array->isSortedUsingSelector(order.get()));
    array->sortUsingSelector(order.get());
    EXPECT_EQ(values(array.get()), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_TRUE(array->isSortedUsingSelector(order.get()));
    EXPECT_TRUE(numbers({2, 2})->isSortedUsingSelector(order.get()));
    EXPECT_TRUE(NMutableArray::array()->isSortedUsingSelector(order.get()));

    // A larger shuffled run with many equal elements, through the function form.
    NRef<NMutableArray> big = NMutableArray::array();
    for (int i = 0; i < 2000; ++i) big->addObject(num((i * 7919) % 101).get());
    big->sortUsingFunction(&compareNumbers);
    EXPECT_TRUE(big->isSortedUsingFunction(&compareNumbers, nullptr));
    EXPECT_EQ(big->count(), 2000u);

    // The test keeps even numbers.
    NRef<NMutableArray> mixed = numbers({1, 2, 3, 4, 6, 7});
    EXPECT_FALSE(mixed->allObjectsPassTest(order.get()));
    mixed->filterUsingTest(order.get());
    EXPECT_EQ(values(mixed.get()), (std::vector<int64_t>{2, 4, 6}));
    EXPECT_TRUE(mixed->allObjectsPassTest(order.get()));
    EXPECT_TRUE(NArray::array()->allObjectsPassTest(order.get()));
}

int64_t contradictoryOrder(NObject*, NObject*, void* context) {
    // Answers at random: sorting must still stay inside the array and end.
    uint64_t& state = *static_cast<uint64_t*>(context);
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int64_t>(state >> 62) - 1;
}

TEST(Arrays, SortSurvivesAContradictoryComparator) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int i = 0; i < 500; ++i) array->addObject(num(i).get());
    uint64_t state = 42;
    array->sortUsingFunction(&contradictoryOrder, &state);
    EXPECT_EQ(array->count(), 500u);
    array->sortUsingFunction(&compareNumbers);
    for (int64_t i = 0; i < 500; ++i) EXPECT_EQ(values(array.get())[static_cast<size_t>(i)], i);
}

TEST(Arrays, SortIsStable) {
    // Elements that order alike (the same key) keep their order, for runs sorted by insertion alone
    // (up to 32) and by merging, from shuffled, sorted and reversed starts.
    struct Pattern {
        const char* name;
        int64_t (*key)(int64_t i, int64_t n);
    };
    const Pattern patterns[] = {
        {"shuffled", [](int64_t i, int64_t) { return (i * 7919) % 13; }},
        {"sorted", [](int64_t i, int64_t n) { return i * 5 / (n ? n : 1); }},
        {"reversed", [](int64_t i, int64_t n) { return (n - i) * 5 / (n ? n : 1); }},
        {"all equal", [](int64_t, int64_t) { return int64_t{3}; }},
    };
    // An element is the number key * 100000 + position; the comparator looks at the key only.
    auto byKey = [](NObject* a, NObject* b, void*) -> int64_t {
        int64_t x = ncast<NNumber>(a)->longLongValue() / 100000,
                y = ncast<NNumber>(b)->longLongValue() / 100000;
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    for (int64_t n : {0, 1, 2, 31, 32, 33, 64, 65, 1000}) {
        for (const Pattern& pattern : patterns) {
            SCOPED_TRACE(testing::Message() << pattern.name << " " << n);
            NRef<NMutableArray> array = NMutableArray::array();
            for (int64_t i = 0; i < n; ++i) array->addObject(num(pattern.key(i, n) * 100000 + i).get());
            array->sortUsingFunction(byKey);
            std::vector<int64_t> sorted = values(array.get());
            ASSERT_EQ(sorted.size(), static_cast<size_t>(n));
            for (size_t i = 1; i < sorted.size(); ++i) {
                int64_t previous = sorted[i - 1], current = sorted[i];
                ASSERT_LE(previous / 100000, current / 100000) << "at " << i;
                if (previous / 100000 == current / 100000) {
                    ASSERT_LT(previous % 100000, current % 100000) << "at " << i;
                }
            }
        }
    }
}

TEST(Arrays, MutationKeepsCountsRight) {
    NRef<NString> a = str("a"), b = str("b"), c = str("c");
    uint32_t a0 = a->retainCount();
    NRef<NMutableArray> array = NMutableArray::arrayWithObjects(a, b, a);
    EXPECT_EQ(a->retainCount(), a0 + 2);
    array->removeObject(a.get());
    EXPECT_EQ(array->count(), 1u);
    EXPECT_EQ(a->retainCount(), a0);

    array->insertObjectAtIndex(c.get(), 0);
    array->insertObjectAtIndex(a.get(), 2);
    EXPECT_EQ(text(array.get()), "[c, b, a]");
    array->exchangeObjectAtIndexWithObjectAtIndex(0, 2);
    EXPECT_EQ(text(array.get()), "[a, b, c]");
    array->replaceObjectAtIndexWithObject(1, array->objectAtIndexNoRetain(1));  // by itself: safe
    array->replaceObjectAtIndexWithObject(0, c.get());
    EXPECT_EQ(text(array.get()), "[c, b, c]");
    EXPECT_EQ(a->retainCount(), a0);
    array->removeFirstObject();
    array->removeLastObject();
    EXPECT_EQ(text(array.get()), "[b]");

    array->addObjectsFromArray(array.get());  // its own count read once: doubles
    EXPECT_EQ(text(array.get()), "[b, b]");
    array->addObjectsFromArray(nullptr);
    array->addObjectsFromArray(NArray::arrayWithObjects(a, c).get());
    array->removeObjectsInRange(NRange{1, 2});
    EXPECT_EQ(text(array.get()), "[b, c]");
    array->removeAllObjects();
    EXPECT_EQ(array->count(), 0u);
    EXPECT_EQ(a->retainCount(), a0);
}

TEST(Arrays, RemovingTheLastReferenceWhileComparing) {
    // The object handed to removeObject is borrowed from the array itself.
    int destroyed = 0;
    NRef<NMutableArray> array = NMutableArray::array();
    array->addObject(NRef<NObject>::adoptNew(new NProbeKey(1, 1, &destroyed)).get());
    array->addObject(NRef<NObject>::adoptNew(new NProbeKey(1, 1, &destroyed)).get());
    array->removeObject(array->objectAtIndexNoRetain(0));
    EXPECT_EQ(array->count(), 0u);
    EXPECT_EQ(destroyed, 2);
}

TEST(Arrays, GrowthRules) {
    NRef<NMutableArray> array = NMutableArray::array();
    EXPECT_EQ(array->itemVector().flags & kNVectorGrowable, kNVectorGrowable);
    for (int i = 0; i < 9; ++i) array->addObject(num(i).get());
    EXPECT_EQ(array->itemVector().capacity, 16u);
    for (int i = 0; i < 60; ++i) array->addObject(num(i).get());
    array->removeAllObjects();
    EXPECT_EQ(array->itemVector().capacity, 8u);  // a growable vector keeps eight places

    // A mutable copy keeps the exact size of its elements.
    NRef<NMutableArray> copy = NMutableArray::arrayWithArray(numbers({1, 2, 3}).get());
    EXPECT_EQ(copy->itemVector().capacity, 3u);
    copy->addObject(num(4).get());
    EXPECT_EQ(copy->itemVector().capacity, 4u);
}

TEST(Arrays, EnumeratorsReadTheLiveArray) {
    NRef<NMutableArray> array = numbers({1, 2});
    NRef<NEnumerator> e = array->objectEnumerator();
    EXPECT_NE(ncast<NEnumerator>(e.get()), nullptr);
    EXPECT_NE(ncast<NMutableArrayEnumerator>(e.get()), nullptr);
    EXPECT_EQ(array->registeredEnumeratorCount(), 1u);
    array->addObject(num(3).get());
    std::vector<int64_t> seen;
    while (NRef<NObject> o = e->nextObject()) seen.push_back(ncast<NNumber>(o.get())->longLongValue());
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_FALSE(e->nextObject());
    array->addObject(num(4).get());  // the end is not final: the count is read at every step
    EXPECT_EQ(ncast<NNumber>(e->nextObject().get())->longLongValue(), 4);
    e.reset();
    EXPECT_EQ(array->registeredEnumeratorCount(), 0u);

    NRef<NArray> frozen = NArray::arrayWithArray(array.get());
    NRef<NEnumerator> f = frozen->objectEnumerator();
    EXPECT_NE(ncast<NArrayEnumerator>(f.get()), nullptr);
    EXPECT_EQ(ncast<NNumber>(f->nextObject().get())->longLongValue(), 1);
}

TEST(Arrays, EnumeratorRegistryNeverPointsAtAFreedEnumerator) {
    NRef<NMutableArray> array = numbers({1, 2, 3});
    {
        // An insertion takes every enumerator off the registry; they go on over the live array.
        NRef<NEnumerator> first = array->objectEnumerator();
        NRef<NEnumerator> second = array->objectEnumerator();
        EXPECT_EQ(array->registeredEnumeratorCount(), 2u);
        array->insertObjectAtIndex(num(0).get(), 0);
        EXPECT_EQ(array->registeredEnumeratorCount(), 0u);
        EXPECT_EQ(ncast<NNumber>(first->nextObject().get())->longLongValue(), 0);
    }
    {
        // A detached enumerator walks a snapshot and leaves the registry at once, so that the next
        // insertion does not reach it after it has gone.
        NRef<NEnumerator> e = array->objectEnumerator();
        ncast<NMutableArrayEnumerator>(e.get())->detachFromArray();
        EXPECT_EQ(array->registeredEnumeratorCount(), 0u);
        array->addObject(num(99).get());
        uint64_t n = 0;
        while (e->nextObject()) ++n;
        EXPECT_EQ(n, 4u);
    }
    NRef<NEnumerator> kept = array->objectEnumerator();
    array->insertObjectAtIndex(num(-1).get(), 0);
    array->insertObjectAtIndex(num(-2).get(), 0);
    EXPECT_EQ(array->count(), 7u);
}

TEST(ForEach, VisitsInOrderWithCastLoopVariable) {
    NRef<NArray> array = NArray::arrayWithObjects(str("a"), str("b"), num(1));
    std::vector<std::string> seen;
    NFOREACH(NString, s, array) {
        seen.push_back(s ? text(s.get()) : "null");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "null"}));
}

TEST(ForEach, EvaluatesTheArrayOnceAndNullWalksNothing) {
    int evaluations = 0;
    NRef<NArray> array = NArray::arrayWithObjects(num(1), num(2));
    auto source = [&]() -> NRef<NArray> {
        ++evaluations;
        return array;
    };
    int runs = 0;
    NFOREACH(NNumber, n, source()) {
        ++runs;
    }
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(runs, 2);

    evaluations = 0;
    auto none = [&]() -> NRef<NArray> {
        ++evaluations;
        return nullptr;
    };
    NFOREACH(NObject, o, none()) {
        ++runs;
    }
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(runs, 2);
}

TEST(ForEach, CountsReturnToTheirStart) {
    NRef<NString> elements[5] = {str("a"), str("b"), str("c"), str("d"), str("e")};
    NRef<NArray> array =
        NArray::arrayWithObjects(elements[0], elements[1], elements[2], elements[3], elements[4]);
    uint32_t arrayCount = array->retainCount();
    uint32_t before[5];
    for (int i = 0; i < 5; ++i) before[i] = elements[i]->retainCount();

    int runs = 0;
    NFOREACH(NString, s, array) {
        ++runs;
        EXPECT_EQ(s->retainCount(), before[runs - 1] + 2);  // the state's current and the loop variable
        if (runs == 2) break;
    }
    EXPECT_EQ(runs, 2);
    NFOREACH(NObject, o, array) {
        if (o.get() == elements[0].get()) continue;
        ++runs;
    }
    EXPECT_EQ(runs, 6);
    NFOREACH(NObject, o, NArray::array()) {
        ++runs;
    }
    EXPECT_EQ(runs, 6);

    EXPECT_EQ(array->retainCount(), arrayCount);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(elements[i]->retainCount(), before[i]);
}

TEST(ForEach, SeesAppendedElementsAndKeepsTheCurrentOneAlive) {
    NRef<NMutableArray> array = numbers({1, 2});
    std::vector<int64_t> seen;
    NFOREACH(NNumber, n, array) {
        seen.push_back(n->longLongValue());
        if (n->longLongValue() == 1) array->addObject(num(3).get());
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));

    int destroyed = 0;
    NRef<NMutableArray> probes = NMutableArray::array();
    probes->addObject(NRef<NObject>::adoptNew(new NProbeKey(1, 1, &destroyed)).get());
    NFOREACH(NProbeKey, p, probes) {
        probes->removeAllObjects();
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(p->id(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ForEach, NestedLoops) {
    NRef<NArray> outer = NArray::arrayWithObjects(num(1), num(2));
    NRef<NArray> inner = NArray::arrayWithObjects(num(10), num(20), num(30));
    int64_t sum = 0;
    NFOREACH(NNumber, a, outer) {
        NFOREACH(NNumber, b, inner) {
            sum += a->longLongValue() * b->longLongValue();
        }
    }
    EXPECT_EQ(sum, 180);
}

}  // namespace
