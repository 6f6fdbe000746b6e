#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CollectionTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NSet.h"

using namespace testsupport;

namespace {

TEST(Sets, BucketsDoubleLikeDictionaries) {
    NRef<NMutableSet> s = NMutableSet::set();
    for (int i = 1; i <= 25; ++i) {
        s->addObject(num(100 + i).get());
        uint64_t expected = i < 7 ? 8 : i < 13 ? 16 : i < 25 ? 32 : 64;
        EXPECT_EQ(s->hashTable().bucketCount(), expected) << "after member " << i;
    }
    s->removeAllObjects();
    EXPECT_EQ(s->count(), 0u);
    EXPECT_EQ(s->hashTable().bucketCount(), 8u);
    EXPECT_FALSE(s->containsObject(num(101).get()));
}

TEST(Sets, AddingAnEqualObjectReplacesTheMember) {
    NRef<NString> first = str("m"), second = str("m");
    NRef<NMutableSet> s = NMutableSet::setWithObject(first.get());
    s->addObject(second.get());
    EXPECT_EQ(s->count(), 1u);
    EXPECT_EQ(s->member(str("m").get()).get(), static_cast<NObject*>(second.get()));
    EXPECT_EQ(first->retainCount(), 1u);
    EXPECT_FALSE(s->member(str("other").get()));
    EXPECT_FALSE(s->containsObject(str("other").get()));
    s->removeObject(str("m").get());
    EXPECT_EQ(s->count(), 0u);
    EXPECT_EQ(second->retainCount(), 1u);
    s->removeObject(str("m").get());
    s->addObject(nullptr);
    EXPECT_EQ(s->count(), 0u);
}

TEST(Sets, Descriptions) {
    EXPECT_EQ(text(NSet::set().get()), "{s: }");
    EXPECT_EQ(text(NSet::setWithObject(str("a").get()).get()), "{s: a }");
    std::string two = text(NSet::setWithObjects(str("a"), str("b")).get());
    EXPECT_TRUE(two == "{s: a b }" || two == "{s: b a }") << two;
}

TEST(Sets, EqualityAndHashIgnoreEnumerationOrder) {
    // Twelve members in one bucket chain, added in opposite orders.
    std::vector<NRef<NProbeKey>> members;
    for (int i = 0; i < 12; ++i) members.push_back(nnew<NProbeKey>(i, 8192u * static_cast<uint64_t>(i + 1)));
    NRef<NMutableSet> forward = NMutableSet::set(), backward = NMutableSet::set();
    for (int i = 0; i < 12; ++i) forward->addObject(members[static_cast<size_t>(i)].get());
    for (int i = 11; i >= 0; --i) backward->addObject(members[static_cast<size_t>(i)].get());
    ASSERT_NE(forward->allObjects()->objectAtIndexNoRetain(0),
              backward->allObjects()->objectAtIndexNoRetain(0));
    EXPECT_TRUE(forward->isEqual(backward.get()));
    EXPECT_EQ(forward->hash(), backward->hash());
    uint64_t expected = 0;
    for (auto& m : members) expected ^= m->hash();
    EXPECT_EQ(forward->hash(), expected);  // every member counts, the count does not
    EXPECT_EQ(NSet::set()->hash(), 0u);

    NRef<NSet> frozen = NSet::setWithSet(forward.get());
    EXPECT_TRUE(frozen->isEqual(forward.get()));
    backward->removeObject(members[0].get());
    EXPECT_FALSE(forward->isEqual(backward.get()));
    backward->addObject(nnew<NProbeKey>(99, 8192).get());
    EXPECT_FALSE(forward->isEqual(backward.get()));
    EXPECT_FALSE(frozen->isEqual(NArray::array().get()));
    EXPECT_FALSE(frozen->isEqual(nullptr));
}

TEST(Sets, LiteralsStopAtTheTerminator) {
    NRef<NString> a = str("a"), b = str("b"), c = str("c");
    uint32_t c0 = c->retainCount();
    NRef<NMutableSet> s = NMutableSet::setWithObjects(a, b.get(), nullptr, c);
    EXPECT_EQ(s->count(), 2u);
    EXPECT_FALSE(s->containsObject(c.get()));
    EXPECT_EQ(c->retainCount(), c0);
    EXPECT_EQ(NMutableSet::setWithObjects(a, a, nullptr)->count(), 1u);
    EXPECT_NE(ncast<NMutableSet>(s.get()), nullptr);
    EXPECT_EQ(ncast<NMutableSet>(NSet::setWithObjects(a).get()), nullptr);
}

TEST(Sets, UnionArraysCopiesAndEnumeration) {
    NRef<NMutableSet> s = NMutableSet::set();
    s->unionSet(nullptr);
    s->addObjectsFromArray(nullptr);
    s->addObjectsFromArray(NArray::array().get());
    EXPECT_EQ(s->count(), 0u);
    s->addObjectsFromArray(NArray::arrayWithObjects(num(1), num(2), num(2), num(3)).get());
    EXPECT_EQ(s->count(), 3u);
    s->unionSet(NSet::setWithObjects(num(3), num(4)).get());
    s->unionSet(s.get());
    EXPECT_EQ(s->count(), 4u);

    NRef<NNumber> seven = num(7), eight = num(8);
    MObject* run[] = {seven.get(), nullptr, eight.get()};  // null pointers are skipped
    NRef<NSet> fromRun = NSet::setWithObjectsCount(run, 3);
    EXPECT_EQ(fromRun->count(), 2u);

    NRef<NObject> copy = s->copy();
    EXPECT_TRUE(copy->isEqual(s.get()));
    EXPECT_EQ(ncast<NMutableSet>(copy.get()), nullptr);
    NRef<NObject> mutableCopy = s->mutableCopy();
    EXPECT_NE(ncast<NMutableSet>(mutableCopy.get()), nullptr);
    EXPECT_NE(mutableCopy.get(), static_cast<NObject*>(s.get()));

    std::set<int64_t> seen;
    NRef<NEnumerator> e = s->objectEnumerator();
    EXPECT_NE(ncast<NSetEnumerator>(e.get()), nullptr);
    while (NRef<NObject> o = e->nextObject()) seen.insert(ncast<NNumber>(o.get())->longLongValue());
    EXPECT_EQ(seen, (std::set<int64_t>{1, 2, 3, 4}));
    EXPECT_FALSE(e->nextObject());

    NRef<NMutableArray> all = s->allObjects();
    NSetIterator it(s.get());
    for (uint64_t i = 0; i < all->count(); ++i) EXPECT_EQ(it.next().get(), all->objectAtIndexNoRetain(i));
    EXPECT_FALSE(it.next());
}

TEST(Sets, DestructionReleasesEveryMember) {
    int destroyed = 0;
    {
        NRef<NMutableSet> s = NMutableSet::set();
        for (int i = 0; i < 50; ++i) s->addObject(nnew<NProbeKey>(i, 0, &destroyed).get());  // one long chain
        s->removeObject(nnew<NProbeKey>(10, 0).get());
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 50);
}

}  // namespace
