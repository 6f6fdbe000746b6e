#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CollectionTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"

using namespace testsupport;

namespace {

NRef<NMutableDictionary> numbered(int count) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    for (int i = 0; i < count; ++i)
        d->setObjectForKey(num(i).get(), str(("key" + std::to_string(i)).c_str()).get());
    return d;
}

TEST(Dictionaries, BucketsDoubleAtTheSeventhThirteenthAndTwentyFifthKey) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    EXPECT_EQ(d->hashTable().bucketCount(), 8u);
    for (int i = 1; i <= 30; ++i) {
        d->setObjectForKey(num(i).get(), str(("key" + std::to_string(i)).c_str()).get());
        uint64_t expected = i < 7 ? 8 : i < 13 ? 16 : i < 25 ? 32 : 64;
        EXPECT_EQ(d->hashTable().bucketCount(), expected) << "after key " << i;
        EXPECT_EQ(d->count(), static_cast<uint64_t>(i));
    }
    NRef<NMutableDictionary> big = numbered(100);
    EXPECT_EQ(big->hashTable().bucketCount(), 256u);
    big->removeAllObjects();
    EXPECT_EQ(big->hashTable().bucketCount(), 8u);
    EXPECT_EQ(big->hashTable().buckets.capacity, 8u);
    EXPECT_EQ(big->count(), 0u);
    EXPECT_EQ(big->hashTable().maximumLoad, 75u);
    big->setObjectForKey(num(1).get(), str("again").get());
    EXPECT_EQ(big->intForKey(str("again").get()), 1);

    // Removal never shrinks the buckets.
    NRef<NMutableDictionary> d2 = numbered(13);
    for (int i = 0; i < 13; ++i) d2->removeObjectForKey(str(("key" + std::to_string(i)).c_str()).get());
    EXPECT_EQ(d2->count(), 0u);
    EXPECT_EQ(d2->hashTable().bucketCount(), 32u);
}

TEST(Dictionaries, TableOrderFollowsBucketsAndChains) {
    // Seven keys in bucket 0 of the 8-bucket table, joined at the chain's tail. The seventh doubles
    // the table: each node is pushed at the front of its new bucket (0 or 8) in chain order.
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    for (int i = 0; i < 7; ++i) {
        d->setObjectForKey(num(i).get(), nnew<NProbeKey>(i, 8u * static_cast<uint64_t>(i)).get());
        if (i == 5) {
            EXPECT_EQ(text(d->allKeys().get()), "[k0, k1, k2, k3, k4, k5]");
        }
    }
    EXPECT_EQ(d->hashTable().bucketCount(), 16u);
    EXPECT_EQ(text(d->allKeys().get()), "[k6, k4, k2, k0, k5, k3, k1]");
    EXPECT_EQ(text(d->allValues().get()), "[6, 4, 2, 0, 5, 3, 1]");
}

TEST(Dictionaries, LookupUnderCollisionsAndAfterRehash) {
    // Every key in bucket 0 of every size: one long chain.
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    std::vector<NRef<NProbeKey>> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(nnew<NProbeKey>(i, 1024));
    for (int i = 0; i < 40; ++i) d->setObjectForKey(num(i).get(), keys[static_cast<size_t>(i)].get());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(d->intForKey(nnew<NProbeKey>(i, 1024).get()), i);
    EXPECT_FALSE(d->objectForKey(nnew<NProbeKey>(40, 1024).get()));
    // Equal id, different hash: the stored hash keeps them apart.
    EXPECT_FALSE(d->objectForKey(nnew<NProbeKey>(3, 7).get()));
    d->removeObjectForKey(nnew<NProbeKey>(17, 1024).get());
    EXPECT_EQ(d->count(), 39u);
    EXPECT_FALSE(d->objectForKey(keys[17].get()));
    EXPECT_EQ(d->intForKey(keys[18].get()), 18);
}

TEST(Dictionaries, ReplacingKeepsTheFirstKeyObject) {
    NRef<NString> first = str("k"), second = str("k");
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(num(1).get(), first.get());
    d->setObjectForKey(num(2).get(), second.get());
    EXPECT_EQ(d->count(), 1u);
    EXPECT_EQ(d->intForKey(first.get()), 2);
    NRef<NMutableArray> keys = d->allKeys();
    EXPECT_EQ(keys->objectAtIndexNoRetain(0), first.get());
    EXPECT_EQ(second->retainCount(), 1u);

    // The literal follows the same rule: last value, first key.
    NRef<NDictionary> literal = NDictionary::dictionaryWithObjectsAndKeys(num(1), first, num(2), second);
    EXPECT_EQ(literal->count(), 1u);
    EXPECT_EQ(literal->intForKey(second.get()), 2);
    EXPECT_EQ(literal->allKeys()->objectAtIndexNoRetain(0), first.get());
}

TEST(Dictionaries, TypedAccessors) {
    NRef<NMutableData> bytes = NMutableData::dataWithLength(2);
    NRef<NMutableArray> list = NMutableArray::array();
    NRef<NDictionary> inner = NDictionary::dictionary();
    NRef<NDictionary> d = NDictionary::dictionaryWithObjectsAndKeys(
        str("text"), str("s"), NNumber::numberWithLongLong(5000000000ll), str("n"), NNumber::trueNumber(),
        str("b"), bytes, str("data"), list, str("array"), inner, str("dict"));
    EXPECT_EQ(text(d->stringForKey(str("s").get()).get()), "text");
    EXPECT_FALSE(d->stringForKey(str("n").get()));
    EXPECT_EQ(d->intForKey(str("s").get()), 0);
    EXPECT_EQ(d->longLongForKey(str("n").get()), 5000000000ll);
    EXPECT_EQ(d->longForKey(str("n").get()), 5000000000ll);
    EXPECT_TRUE(d->boolForKey(str("b").get()));
    EXPECT_FALSE(d->boolForKey(str("absent").get()));
    EXPECT_EQ(d->intForKey(str("absent").get()), 0);
    EXPECT_FALSE(d->objectForKey(str("absent").get()));

    uint32_t before = list->retainCount();
    NRef<NArray> got = d->arrayForKey(str("array").get());  // a mutable array is an array
    EXPECT_EQ(got.get(), static_cast<NArray*>(list.get()));
    EXPECT_EQ(list->retainCount(), before + 1);
    EXPECT_EQ(d->dataForKey(str("data").get()).get(), static_cast<NData*>(bytes.get()));
    EXPECT_EQ(d->dictionaryForKey(str("dict").get()).get(), inner.get());
    EXPECT_FALSE(d->dictionaryForKey(str("s").get()));
    EXPECT_FALSE(d->arrayForKey(str("dict").get()));
    EXPECT_FALSE(d->dataForKey(str("absent").get()));
    NRef<NNumber> n = d->numberForKey(str("n").get());
    EXPECT_EQ(n->longLongValue(), 5000000000ll);
    EXPECT_EQ((d->objectOfClassForKey<NString>(str("s").get())->length()), 4u);
}

TEST(Dictionaries, NullValuesAndRemoval) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(nullptr, str("empty").get());
    EXPECT_EQ(d->count(), 1u);
    EXPECT_FALSE(d->objectForKey(str("empty").get()));
    EXPECT_EQ(d->allKeys()->count(), 1u);
    EXPECT_EQ(d->allValues()->count(), 0u);  // arrays hold no null
    EXPECT_EQ(text(d.get()), "{\n  empty: (null)}\n");
    EXPECT_EQ(d->hash(), 1u ^ str("empty")->hash());
    NRef<NDictionary> same = NDictionary::dictionaryWithObjectForKey(nullptr, str("empty").get());
    EXPECT_TRUE(d->isEqual(same.get()));
    EXPECT_FALSE(d->isEqual(NDictionary::dictionaryWithObjectForKey(num(1).get(), str("empty").get()).get()));

    d->setObjectForKey(num(1).get(), str("x").get());
    d->setObjectForKeyOrRemove(nullptr, str("x").get());
    EXPECT_FALSE(d->objectForKey(str("x").get()));
    EXPECT_EQ(d->count(), 1u);
    d->setObjectForKeyOrRemove(num(2).get(), str("x").get());
    EXPECT_EQ(d->intForKey(str("x").get()), 2);
    d->removeObjectForKey(str("absent").get());
    d->setObjectForKey(num(1).get(), nullptr);  // no null keys
    EXPECT_EQ(d->count(), 2u);

    d->setBoolForKey(true, str("flag").get());
    EXPECT_EQ(d->objectForKey(str("flag").get()).get(), static_cast<NObject*>(NNumber::trueNumber().get()));
    d->setLongLongForKey(-7, str("long").get());
    EXPECT_EQ(d->longLongForKey(str("long").get()), -7);
}

TEST(Dictionaries, LookupWithoutRetain) {
    NRef<NNumber> value = NNumber::numberWithLongLong(123456789012);
    NRef<NMutableDictionary> d =
        NMutableDictionary::dictionaryWithObjectForKey(value.get(), str("key").get());
    d->setObjectForKey(nullptr, str("empty").get());
    uint32_t before = value->retainCount();
    EXPECT_EQ(d->objectForKeyNoRetain(str("key").get()), static_cast<NObject*>(value.get()));
    EXPECT_EQ(value->retainCount(), before);
    EXPECT_EQ(d->objectForKeyNoRetain(str("empty").get()), nullptr);
    EXPECT_EQ(d->objectForKeyNoRetain(str("absent").get()), nullptr);
    EXPECT_EQ(d->objectForKeyNoRetain(nullptr), nullptr);
}

TEST(Dictionaries, StringKeysBesideKeysOfAnotherClassWithTheSameHash) {
    // Lookups of strings take a shorter path while every key is a string; a key of another class
    // with the very hash of a string key ends that, and lookups of both kinds still find their own.
    NRef<NMutableDictionary> d = numbered(40);
    NRef<NString> stringKey = str("key7");
    EXPECT_EQ(d->intForKey(stringKey.get()), 7);
    EXPECT_TRUE(d->hashTable().stringKeysOnly);
    NRef<NProbeKey> twin = nnew<NProbeKey>(7, stringKey->hash());
    d->setObjectForKey(num(700).get(), twin.get());
    EXPECT_FALSE(d->hashTable().stringKeysOnly);
    EXPECT_EQ(d->count(), 41u);
    EXPECT_EQ(d->intForKey(str("key7").get()), 7);
    EXPECT_EQ(d->intForKey(nnew<NProbeKey>(7, stringKey->hash()).get()), 700);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(d->intForKey(str(("key" + std::to_string(i)).c_str()).get()), i);
    // Removing the other key leaves the table as it is; emptying it starts again with strings only.
    d->removeObjectForKey(twin.get());
    EXPECT_FALSE(d->hashTable().stringKeysOnly);
    EXPECT_EQ(d->intForKey(str("key7").get()), 7);
    d->removeAllObjects();
    d->setObjectForKey(num(1).get(), str("one").get());
    EXPECT_TRUE(d->hashTable().stringKeysOnly);
    EXPECT_EQ(d->intForKey(str("one").get()), 1);
    EXPECT_FALSE(d->objectForKey(nnew<NProbeKey>(1, str("one")->hash()).get()));
}

TEST(Dictionaries, Descriptions) {
    EXPECT_EQ(text(NDictionary::dictionary().get()), "{\n}\n");
    EXPECT_EQ(text(NDictionary::dictionaryWithObjectForKey(num(1).get(), str("a").get()).get()),
              "{\n  a: 1}\n");
    std::string two =
        text(NDictionary::dictionaryWithObjectsAndKeys(num(1), str("a"), num(2), str("b")).get());
    EXPECT_TRUE(two == "{\n  a: 1, \n  b: 2}\n" || two == "{\n  b: 2, \n  a: 1}\n") << two;
}

TEST(Dictionaries, EqualityAndHashIgnoreEnumerationOrder) {
    // Twelve keys in one bucket: the chain keeps insertion order, so these two equal dictionaries
    // enumerate in opposite orders.
    std::vector<NRef<NProbeKey>> keys;
    for (int i = 0; i < 12; ++i) keys.push_back(nnew<NProbeKey>(i, 4096u * static_cast<uint64_t>(i + 1)));
    NRef<NMutableDictionary> forward = NMutableDictionary::dictionary();
    NRef<NMutableDictionary> backward = NMutableDictionary::dictionary();
    for (int i = 0; i < 12; ++i)
        forward->setObjectForKey(num(i * 3).get(), keys[static_cast<size_t>(i)].get());
    for (int i = 11; i >= 0; --i)
        backward->setObjectForKey(num(i * 3).get(), keys[static_cast<size_t>(i)].get());
    NRef<NMutableArray> a = forward->allKeys(), b = backward->allKeys();
    ASSERT_NE(ncast<NProbeKey>(a->objectAtIndexNoRetain(0))->id(),
              ncast<NProbeKey>(b->objectAtIndexNoRetain(0))->id());
    EXPECT_TRUE(forward->isEqual(backward.get()));
    EXPECT_TRUE(backward->isEqual(forward.get()));
    EXPECT_EQ(forward->hash(), backward->hash());

    // The formula over every entry: count XOR each key hash XOR value hash.
    uint64_t expected = 12;
    for (int i = 0; i < 12; ++i) expected ^= keys[static_cast<size_t>(i)]->hash() ^ num(i * 3)->hash();
    EXPECT_EQ(forward->hash(), expected);
    NRef<NString> k = str("k");
    EXPECT_EQ(NDictionary::dictionaryWithObjectForKey(num(5).get(), k.get())->hash(),
              1u ^ k->hash() ^ num(5)->hash());

    backward->setObjectForKey(num(1000).get(), keys[11].get());
    EXPECT_FALSE(forward->isEqual(backward.get()));
    NRef<NDictionary> frozen = NDictionary::dictionaryWithDictionary(forward.get());
    EXPECT_TRUE(frozen->isEqual(forward.get()));  // mutable and immutable compare alike
    EXPECT_FALSE(frozen->isEqual(NArray::array().get()));
    EXPECT_FALSE(frozen->isEqual(nullptr));
}

TEST(Dictionaries, NumberKeysFindEqualNumbersOfAnyType) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(str("big").get(), NNumber::numberWithUnsignedInt(3000000000u).get());
    d->setObjectForKey(str("half").get(), NNumber::numberWithFloat(1.5f).get());
    d->setObjectForKey(str("zero").get(), NNumber::numberWithDouble(0.0).get());
    EXPECT_EQ(text(d->objectForKey(NNumber::numberWithLongLong(3000000000ll).get()).get()), "big");
    EXPECT_EQ(text(d->objectForKey(NNumber::numberWithDouble(1.5).get()).get()), "half");
    EXPECT_EQ(text(d->objectForKey(NNumber::numberWithDouble(-0.0).get()).get()), "zero");
}

TEST(Dictionaries, CopiesAndConstruction) {
    NRef<NMutableDictionary> d = numbered(10);
    NRef<NObject> copy = d->copy();
    EXPECT_NE(copy.get(), static_cast<NObject*>(d.get()));
    EXPECT_EQ(ncast<NMutableDictionary>(copy.get()), nullptr);
    EXPECT_TRUE(copy->isEqual(d.get()));
    NRef<NMutableDictionary> mutableCopy = d->mutableDictionaryCopy();
    EXPECT_EQ(mutableCopy->retainCount(), 1u);
    mutableCopy->removeAllObjects();
    EXPECT_EQ(d->count(), 10u);
    NRef<NMutableDictionary> emptyCopy = NDictionary::dictionary()->mutableDictionaryCopy();
    EXPECT_EQ(emptyCopy->count(), 0u);

    NRef<NArray> values = NArray::arrayWithObjects(num(1), num(2), num(3));
    NRef<NArray> keys = NArray::arrayWithObjects(str("a"), str("b"));
    NRef<NDictionary> fromArrays = NDictionary::dictionaryWithObjectsForKeys(values.get(), keys.get());
    EXPECT_EQ(fromArrays->count(), 2u);
    EXPECT_EQ(fromArrays->intForKey(str("b").get()), 2);
    // A values array shorter than the keys stops at its end.
    EXPECT_EQ(NDictionary::dictionaryWithObjectsForKeys(keys.get(), values.get())->count(), 2u);

    NRef<NString> x = str("x");
    NRef<NNumber> seven = num(7), eight = num(8);
    MObject* rawKeys[] = {x.get(), nullptr};  // a pair with a null key is skipped
    MObject* rawValues[] = {seven.get(), eight.get()};
    NRef<NDictionary> fromRuns = NDictionary::dictionaryWithKeysValuesCount(rawKeys, rawValues, 2);
    EXPECT_EQ(fromRuns->count(), 1u);
    EXPECT_EQ(fromRuns->intForKey(x.get()), 7);

    NRef<NMutableDictionary> merged = numbered(3);
    merged->addEntriesFromDictionary(
        NDictionary::dictionaryWithObjectsAndKeys(num(100), str("key1"), num(5), str("new")).get());
    merged->addEntriesFromDictionary(nullptr);
    merged->addEntriesFromDictionary(merged.get());
    EXPECT_EQ(merged->count(), 4u);
    EXPECT_EQ(merged->intForKey(str("key1").get()), 100);
}

TEST(Dictionaries, LiteralsAndTheirOtherNames) {
    NRef<NString> a = str("a"), b = str("b");
    NRef<NNumber> shared = num(123);
    uint32_t a0 = a->retainCount(), s0 = shared->retainCount();
    int destroyed = 0;
    {
        // The same value under two keys is held twice; a temporary made only for the call is freed
        // with the dictionary.
        NRef<NDictionary> d = NDictionary::dictionaryWithObjectsAndKeys(
            shared, a, shared.get(), b, NRef<NObject>::adoptNew(new NProbeKey(1, 1, &destroyed)), str("t"));
        EXPECT_EQ(d->count(), 3u);
        EXPECT_EQ(a->retainCount(), a0 + 1);
        EXPECT_EQ(shared->retainCount(), s0 + 2);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(a->retainCount(), a0);
    EXPECT_EQ(shared->retainCount(), s0);

    // A null value still makes a counted entry.
    NRef<NDictionary> withNull = NDictionary::dictionaryWithObjectsAndKeys(num(1), a, nullptr, b);
    EXPECT_EQ(withNull->count(), 2u);
    EXPECT_FALSE(withNull->stringForKey(b.get()));

    NRef<NDictionary> two = NDictionary::initWithObjectsAndKeys2(num(1), a, num(2), b);
    NRef<NDictionary> three =
        NDictionary::dictionaryWithObjectsAndKeys3(num(1), a, num(2), b, num(3), str("c"));
    NRef<NDictionary> five = NDictionary::dictionaryWithObjectsAndKeys5(
        num(1), a, num(2), b, num(3), str("c"), num(4), str("d"), num(5), str("e"));
    NRef<NDictionary> any = NDictionary::dictionaryWithObjectsAndKeysN(num(1), a);
    NRef<NDictionary> pair = NDictionary::dictionaryWithObjectForKeyFromStrings(str("v"), str("k"));
    EXPECT_EQ(two->count(), 2u);
    EXPECT_EQ(three->count(), 3u);
    EXPECT_EQ(five->count(), 5u);
    EXPECT_EQ(five->intForKey(str("e").get()), 5);
    EXPECT_EQ(any->count(), 1u);
    EXPECT_EQ(text(pair->stringForKey(str("k").get()).get()), "v");
    EXPECT_TRUE(two->isEqual(NDictionary::dictionaryWithObjectsAndKeys(num(2), b, num(1), a).get()));

    // Bucket growth while a literal is filled.
    std::vector<NRef<NString>> k;
    for (int i = 0; i < 23; ++i) k.push_back(str(("page" + std::to_string(i)).c_str()));
    NRef<NMutableDictionary> pages = NMutableDictionary::dictionaryWithObjectsAndKeys(
        num(0), k[0], num(1), k[1], num(2), k[2], num(3), k[3], num(4), k[4], num(5), k[5], num(6), k[6],
        num(7), k[7], num(8), k[8], num(9), k[9], num(10), k[10], num(11), k[11], num(12), k[12], num(13),
        k[13], num(14), k[14], num(15), k[15], num(16), k[16], num(17), k[17], num(18), k[18], num(19), k[19],
        num(20), k[20], num(21), k[21], num(22), k[22]);
    EXPECT_EQ(pages->count(), 23u);
    EXPECT_EQ(pages->hashTable().bucketCount(), 32u);
    EXPECT_NE(ncast<NMutableDictionary>(pages.get()), nullptr);
    NRef<NDictionary> six = NDictionary::dictionaryWithObjectsAndKeys(
        num(0), k[0], num(1), k[1], num(2), k[2], num(3), k[3], num(4), k[4], num(5), k[5]);
    EXPECT_EQ(six->hashTable().bucketCount(), 8u);
    NRef<NDictionary> seven = NDictionary::dictionaryWithObjectsAndKeys(
        num(0), k[0], num(1), k[1], num(2), k[2], num(3), k[3], num(4), k[4], num(5), k[5], num(6), k[6]);
    EXPECT_EQ(seven->hashTable().bucketCount(), 16u);
}

TEST(Dictionaries, EnumeratorsAndIterators) {
    NRef<NMutableDictionary> d = numbered(20);
    std::set<std::string> keys;
    std::set<int64_t> values;
    NRef<NEnumerator> ke = d->keyEnumerator();
    EXPECT_NE(ncast<NDictionaryEnumerator>(ke.get()), nullptr);
    EXPECT_NE(ncast<NEnumerator>(ke.get()), nullptr);
    while (NRef<NObject> k = ke->nextObject()) keys.insert(text(k.get()));
    EXPECT_FALSE(ke->nextObject());
    NRef<NEnumerator> ve = d->objectEnumerator();
    while (NRef<NObject> v = ve->nextObject()) values.insert(ncast<NNumber>(v.get())->longLongValue());
    EXPECT_EQ(keys.size(), 20u);
    EXPECT_EQ(values.size(), 20u);
    EXPECT_EQ(*values.rbegin(), 19);

    // allKeys, allValues and the iterator walk the same order.
    NRef<NMutableArray> allKeys = d->allKeys(), allValues = d->allValues();
    NDictionaryIterator it(d.get(), true);
    for (uint64_t i = 0; i < allKeys->count(); ++i) {
        NRef<NObject> k = it.next();
        EXPECT_EQ(k.get(), allKeys->objectAtIndexNoRetain(i));
        EXPECT_TRUE(d->objectForKey(k.get())->isEqual(allValues->objectAtIndexNoRetain(i)));
    }
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.next());

    NDictionaryIterator empty(NDictionary::dictionary().get(), false);
    EXPECT_FALSE(empty.next());
    uint32_t before = d->retainCount();
    {
        NRef<NEnumerator> held = d->keyEnumerator();
        EXPECT_EQ(d->retainCount(), before + 1);
    }
    EXPECT_EQ(d->retainCount(), before);
}

TEST(Dictionaries, ReleasingValuesThatLookAtTheirDictionary) {
    // A value whose destruction reads the dictionary it was removed from.
    struct Watcher : NObject {
        NMutableDictionary* owner = nullptr;
        uint64_t* out;
        explicit Watcher(uint64_t* o) : out(o) {}
        ~Watcher() override { *out = owner->count(); }
    };
    uint64_t seen = 99;
    NRef<NMutableDictionary> d = numbered(30);
    Watcher* w = new Watcher(&seen);
    w->owner = d.get();
    d->setObjectForKey(NRef<NObject>::adoptNew(w).get(), str("watcher").get());
    d->removeAllObjects();
    EXPECT_EQ(seen, 0u);
}

TEST(Dictionaries, RemovalsAndReinsertionsUnderCollisions) {
    // Keys in four hash classes, so chains are long; rounds of removing and storing again reuse the
    // freed nodes. A model set says what must be there after each round.
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    std::set<int> model;
    auto key = [](int id) { return nnew<NProbeKey>(id, static_cast<uint64_t>(id % 4) * 64); };
    for (int round = 0; round < 6; ++round) {
        for (int id = 0; id < 150; ++id) {
            if ((id + round) % 3 == 0) {
                d->removeObjectForKey(key(id).get());
                model.erase(id);
            } else {
                d->setObjectForKey(num(id * 10 + round).get(), key(id).get());
                model.insert(id);
            }
        }
        ASSERT_EQ(d->count(), model.size()) << "round " << round;
        for (int id = 0; id < 150; ++id) {
            NRef<NNumber> value = d->numberForKey(key(id).get());
            if (model.count(id)) {
                ASSERT_TRUE(value) << "round " << round << " key " << id;
                EXPECT_EQ(value->intValue(), id * 10 + round);
            } else {
                EXPECT_FALSE(value) << "round " << round << " key " << id;
            }
        }
        // The walk meets every stored key once.
        std::multiset<int> walked;
        d->hashTable().forEachNode(
            [&](NHashNode* node) { walked.insert(static_cast<NProbeKey*>(node->key)->id()); });
        EXPECT_EQ(walked, std::multiset<int>(model.begin(), model.end()));
    }
    // Emptied, the table starts again and fills as a new one.
    d->removeAllObjects();
    EXPECT_EQ(d->count(), 0u);
    for (int id = 0; id < 20; ++id) d->setObjectForKey(num(id).get(), key(id).get());
    EXPECT_EQ(d->count(), 20u);
    EXPECT_EQ(d->intForKey(key(19).get()), 19);
}

TEST(Dictionaries, DroppingATableReleasesEachKeyAndValueOnceAndItsMemoryServesTheNext) {
    // Tables small and large (the large ones' blocks are kept by the thread for the next table), with
    // values shared by runs of keys, values of their own, null values and removed entries (free
    // nodes), each filled twice (the second time on the memory the first let go of), emptied by
    // removeAllObjects or by destruction, on this thread and on another.
    auto fillAndDrop = [](int count, bool destroy) {
        SCOPED_TRACE(testing::Message() << count << (destroy ? " destroyed" : " emptied"));
        NRef<NNumber> shared[2] = {num(-(int64_t(1) << 40)), num(-(int64_t(1) << 41))};
        std::vector<NRef<NNumber>> keys, values;
        for (int i = 0; i < count; ++i) {
            keys.push_back(num((int64_t(1) << 40) + int64_t(i) * 7919));  // beyond any shared small number
            values.push_back(i % 5 == 4 ? nullptr
                                        : (i % 11 < 6 ? shared[(i / 11) % 2] : num((int64_t(1) << 41) + i)));
        }
        uint32_t sharedHolders[2] = {1, 1};  // the array's reference, then the vector's
        for (const NRef<NNumber>& value : values)
            for (int k = 0; k < 2; ++k) sharedHolders[k] += value == shared[k] ? 1 : 0;
        for (int pass = 0; pass < 2; ++pass) {
            NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
            for (int i = 0; i < count; ++i)
                d->setObjectForKey(values[size_t(i)].get(), keys[size_t(i)].get());
            for (int i = 0; i < count; i += 3) d->removeObjectForKey(keys[size_t(i)].get());
            for (int i = 0; i < count; i += 6)
                d->setObjectForKey(values[size_t(i)].get(), keys[size_t(i)].get());
            ASSERT_EQ(d->count(), uint64_t(count - (count + 2) / 3 + (count + 5) / 6));
            for (int i = 0; i < count; ++i) {
                const bool stored = i % 3 != 0 || i % 6 == 0;
                NObject* value = d->objectForKeyNoRetain(keys[size_t(i)].get());
                ASSERT_EQ(value, stored ? static_cast<NObject*>(values[size_t(i)].get()) : nullptr) << i;
            }
            if (destroy)
                d.reset();
            else
                d->removeAllObjects();
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(keys[size_t(i)]->retainCount(), 1u) << i;
                if (values[size_t(i)] && values[size_t(i)] != shared[0] && values[size_t(i)] != shared[1]) {
                    ASSERT_EQ(values[size_t(i)]->retainCount(), 1u) << i;  // the vector's alone
                }
            }
            EXPECT_EQ(shared[0]->retainCount(), sharedHolders[0]);
            EXPECT_EQ(shared[1]->retainCount(), sharedHolders[1]);
        }
    };
    for (int count : {0, 1, 5, 300, 5000, 20000}) {
        fillAndDrop(count, false);
        fillAndDrop(count, true);
    }
    std::thread other([&] { fillAndDrop(5000, true); });
    other.join();
}

TEST(Dictionaries, ReleasingValuesThatStoreIntoTheirDictionary) {
    // A value whose destruction stores a new entry into the dictionary being emptied: the entry lands
    // in the emptied table and stays.
    struct Refiller : NObject {
        NMutableDictionary* owner = nullptr;
        ~Refiller() override { owner->setObjectForKey(num(7).get(), str("refilled").get()); }
    };
    NRef<NMutableDictionary> d = numbered(20);
    Refiller* r = new Refiller;
    r->owner = d.get();
    d->setObjectForKey(NRef<NObject>::adoptNew(r).get(), str("refiller").get());
    d->removeAllObjects();
    EXPECT_EQ(d->count(), 1u);
    EXPECT_EQ(d->intForKey(str("refilled").get()), 7);
    EXPECT_EQ(d->hashTable().bucketCount(), 8u);
}

}  // namespace
