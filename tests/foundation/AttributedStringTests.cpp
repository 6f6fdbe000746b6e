#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CollectionTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NAttributedString.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "support/DebugCapture.h"

using namespace testsupport;

namespace {

// {key: number, ...} from "k=1,l=2".
NRef<NDictionary> attrs(const std::string& pairs) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    size_t start = 0;
    while (start < pairs.size()) {
        size_t comma = pairs.find(',', start);
        if (comma == std::string::npos) comma = pairs.size();
        std::string pair = pairs.substr(start, comma - start);
        size_t eq = pair.find('=');
        d->setObjectForKey(num(std::stoll(pair.substr(eq + 1))).get(), str(pair.substr(0, eq).c_str()).get());
        start = comma + 1;
    }
    return NDictionary::dictionaryWithDictionary(d.get());
}

// The runs with their attributes, keys sorted: "{0,1 b=1}{1,2 b=1,i=1}".
std::string runs(NAttributedString* s) {
    std::string out;
    const NRangeVector* vector = s->runs();
    NRef<NMutableArray> dictionaries = s->attributes();
    EXPECT_EQ(vector->count, dictionaries->count()) << "runs and dictionaries out of step";
    for (uint64_t i = 0; i < vector->count; ++i) {
        NRange r = vector->items[i];
        NDictionary* d = ncast<NDictionary>(dictionaries->objectAtIndexNoRetain(i));
        std::vector<std::string> entries;
        NDictionaryIterator keys(d, true);
        while (NRef<NObject> key = keys.next())
            entries.push_back(text(key.get()) + "=" + text(d->objectForKey(key.get()).get()));
        std::sort(entries.begin(), entries.end());
        std::string joined;
        for (const std::string& e : entries) joined += (joined.empty() ? "" : ",") + e;
        out += "{" + std::to_string(r.location) + "," + std::to_string(r.length) + " " + joined + "}";
    }
    return out;
}

NRef<NMutableAttributedString> mutableText(const char* t, const char* attributes = nullptr) {
    return NMutableAttributedString::initWithString(str(t).get(),
                                                    (attributes ? attrs(attributes) : nullptr).get());
}

// "hello" with b=1 on h and lo, and the given attributes on el.
NRef<NMutableAttributedString> helloInThreeRuns(const char* middle) {
    NRef<NMutableAttributedString> s = mutableText("hello", "b=1");
    s->setAttributes(attrs(middle).get(), NRange{1, 2});
    return s;
}

TEST(AttributedStrings, AddingAttributesSplitsRunsAndRemovingThemMergesBack) {
    NRef<NMutableAttributedString> s = mutableText("hello", "b=1");
    EXPECT_EQ(runs(s.get()), "{0,5 b=1}");
    s->addAttributes(attrs("i=1").get(), NRange{1, 2});
    EXPECT_EQ(runs(s.get()), "{0,1 b=1}{1,2 b=1,i=1}{3,2 b=1}");

    s->removeAttribute(str("i").get(), NRange{1, 2});
    EXPECT_EQ(runs(s.get()), "{0,5 b=1}");

    s->removeAttribute(str("b").get(), NRange{0, 5});
    EXPECT_EQ(runs(s.get()), "");
    NRange untouched{77, 88};
    EXPECT_FALSE(s->attributesAtIndex(2, &untouched));
    EXPECT_EQ(untouched.location, 77u);
    EXPECT_EQ(utf8(s->string().get()), "hello");
}

TEST(AttributedStrings, EqualKeysTakeTheNewValueAndGapsGetRunsOfTheirOwn) {
    NRef<NMutableAttributedString> s = mutableText("abcdefgh");
    s->setAttributes(attrs("k=1").get(), NRange{2, 2});
    s->setAttributes(attrs("k=2").get(), NRange{6, 1});
    s->addAttributes(attrs("k=3,m=1").get(), NRange{1, 6});
    EXPECT_EQ(runs(s.get()), "{1,6 k=3,m=1}");

    // Filling two gaps at once: each gap run owns its dictionary.
    NRef<NMutableAttributedString> t = mutableText("abcdefgh");
    t->setAttributes(attrs("k=1").get(), NRange{3, 2});
    t->addAttribute(str("u").get(), num(1).get(), NRange{0, 8});
    EXPECT_EQ(runs(t.get()), "{0,3 u=1}{3,2 k=1,u=1}{5,3 u=1}");
    NRange range{};
    t->attributesAtIndex(0, &range)->setObjectForKey(num(9).get(), str("u").get());
    EXPECT_EQ(range.length, 3u);
    EXPECT_EQ(runs(t.get()), "{0,3 u=9}{3,2 k=1,u=1}{5,3 u=1}");
}

TEST(AttributedStrings, DeletingCharactersDropsCoveredRunsAndMovesTheRest) {
    struct Case {
        NRange deleted;
        const char* text;
        const char* expected;
    } cases[] = {
        {{1, 2}, "hlo", "{0,1 a=1}{1,2 c=1}"},           // the middle run goes, the last moves to 1
        {{2, 2}, "heo", "{0,1 a=1}{1,1 i=1}{2,1 c=1}"},  // parts of two runs
        {{4, 1}, "hell", "{0,1 a=1}{1,2 i=1}{3,1 c=1}"}, {{0, 5}, "", ""},
        {{3, 9}, "hel", "{0,1 a=1}{1,2 i=1}"},  // clamped to the text
    };
    for (const Case& c : cases) {
        NRef<NMutableAttributedString> s = mutableText("hello");
        s->setAttributes(attrs("a=1").get(), NRange{0, 1});
        s->setAttributes(attrs("i=1").get(), NRange{1, 2});
        s->setAttributes(attrs("c=1").get(), NRange{3, 2});
        ASSERT_EQ(runs(s.get()), "{0,1 a=1}{1,2 i=1}{3,2 c=1}");
        s->deleteCharactersInRange(c.deleted);
        EXPECT_EQ(utf8(s->string().get()), c.text) << c.deleted.location << "+" << c.deleted.length;
        EXPECT_EQ(runs(s.get()), c.expected) << c.deleted.location << "+" << c.deleted.length;
    }

    // Equal dictionaries on both sides of the deleted run merge into one.
    NRef<NMutableAttributedString> s = mutableText("hello", "b=1");
    s->addAttributes(attrs("i=1").get(), NRange{1, 2});
    s->deleteCharactersInRange(NRange{1, 2});
    EXPECT_EQ(runs(s.get()), "{0,3 b=1}");
}

TEST(AttributedStrings, DeletingInAGapKeepsBothRunsAndMovesTheSecondBack) {
    NRef<NMutableAttributedString> s = mutableText("abcdefgh");
    s->setAttributes(attrs("k=1").get(), NRange{0, 2});
    s->setAttributes(attrs("k=2").get(), NRange{6, 2});
    s->deleteCharactersInRange(NRange{3, 2});
    EXPECT_EQ(utf8(s->string().get()), "abcfgh");
    EXPECT_EQ(runs(s.get()), "{0,2 k=1}{4,2 k=2}");
    // The gap disappears entirely: equal dictionaries now touch and merge.
    NRef<NMutableAttributedString> t = mutableText("abcdefgh");
    t->setAttributes(attrs("k=1").get(), NRange{0, 2});
    t->setAttributes(attrs("k=1").get(), NRange{6, 2});
    t->deleteCharactersInRange(NRange{2, 4});
    EXPECT_EQ(runs(t.get()), "{0,4 k=1}");
}

TEST(AttributedStrings, InsertingAnAttributedStringPlacesItsRunsAndMovesTheFollowingOnes) {
    NRef<NAttributedString> source = NAttributedString::initWithString(str("XY").get(), attrs("s=1").get());

    NRef<NMutableAttributedString> plain = mutableText("abcdef");
    plain->insertAttributedString(source.get(), 3);
    EXPECT_EQ(utf8(plain->string().get()), "abcXYdef");
    EXPECT_EQ(runs(plain.get()), "{3,2 s=1}");

    NRef<NMutableAttributedString> s = mutableText("abcdef");
    s->setAttributes(attrs("k=1").get(), NRange{1, 4});  // split by the insertion at 3
    s->setAttributes(attrs("k=2").get(), NRange{5, 1});
    s->insertAttributedString(source.get(), 3);
    EXPECT_EQ(utf8(s->string().get()), "abcXYdef");
    EXPECT_EQ(runs(s.get()), "{1,2 k=1}{3,2 s=1}{5,2 k=1}{7,1 k=2}");

    // Runs of the same attributes join what they touch.
    NRef<NMutableAttributedString> j = mutableText("ab", "s=1");
    j->appendAttributedString(source.get());
    EXPECT_EQ(runs(j.get()), "{0,4 s=1}");

    // The receiver inserted into itself.
    NRef<NMutableAttributedString> self = mutableText("ab");
    self->setAttributes(attrs("k=1").get(), NRange{1, 1});
    self->insertAttributedString(self.get(), 1);
    EXPECT_EQ(utf8(self->string().get()), "aabb");
    EXPECT_EQ(runs(self.get()), "{2,2 k=1}");
    self->appendAttributedString(self.get());
    EXPECT_EQ(utf8(self->string().get()), "aabbaabb");
    EXPECT_EQ(runs(self.get()), "{2,2 k=1}{6,2 k=1}");
}

TEST(AttributedStrings, ReplacingCharactersGivesTheNewTextARunOfItsOwn) {
    NRef<NMutableAttributedString> s = helloInThreeRuns("i=1");
    s->replaceCharactersInRange(NRange{1, 2}, str("EEEE").get());
    EXPECT_EQ(utf8(s->string().get()), "hEEEElo");
    EXPECT_EQ(runs(s.get()), "{0,1 b=1}{1,4 }{5,2 b=1}");

    NRef<NAttributedString> source = NAttributedString::initWithString(str("Z").get(), attrs("z=1").get());
    NRef<NMutableAttributedString> t = helloInThreeRuns("i=1");
    t->replaceCharactersInRangeWithAttributedString(NRange{1, 2}, source.get());
    EXPECT_EQ(utf8(t->string().get()), "hZlo");
    EXPECT_EQ(runs(t.get()), "{0,1 b=1}{1,1 z=1}{2,2 b=1}");

    NRef<NMutableAttributedString> u = mutableText("xyz");
    u->setAttributedString(t.get());
    EXPECT_TRUE(u->isEqual(t.get()));
    u->setAttributedString(nullptr);
    EXPECT_EQ(u->length(), 0u);
    EXPECT_EQ(runs(u.get()), "");
}

TEST(AttributedStrings, SettingAttributesReplacesThoseOfTheRangeAndMergesEqualNeighbours) {
    NRef<NMutableAttributedString> s = helloInThreeRuns("i=1");
    s->setAttributes(attrs("b=1").get(), NRange{1, 2});
    EXPECT_EQ(runs(s.get()), "{0,5 b=1}");
    s->setAttributes(attrs("c=1").get(), NRange{3, 4});  // clamped to the text
    EXPECT_EQ(runs(s.get()), "{0,3 b=1}{3,2 c=1}");
}

TEST(AttributedStrings, LookupsFindTheRunAtAndAroundALocation) {
    NRef<NMutableAttributedString> s = mutableText("abcdefghij");
    s->setAttributes(attrs("k=1").get(), NRange{2, 2});
    s->setAttributes(attrs("k=2").get(), NRange{6, 2});
    struct Case {
        uint64_t location;
        uint64_t at, before, after;  // at; direction -1; direction +1
    } cases[] = {
        {0, NNotFound, 0, NNotFound},
        {2, 0, 0, 0},
        {3, 0, 0, 0},
        {4, NNotFound, 1, 0},
        {6, 1, 1, 1},
        {7, 1, 1, 1},
        {8, NNotFound, NNotFound, 1},
        {100, NNotFound, NNotFound, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s->runIndexAtLocation(c.location), c.at) << c.location;
        EXPECT_EQ(s->runIndexAroundLocation(c.location, -1), c.before) << c.location;
        EXPECT_EQ(s->runIndexAroundLocation(c.location, 1), c.after) << c.location;
        EXPECT_EQ(s->runIndexAroundLocation(c.location, 0), NNotFound);
    }
    NRange range{};
    NRef<NDictionary> found = s->attributesAtIndex(7, &range);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->intForKey(str("k").get()), 2);
    EXPECT_TRUE(NEqualRanges(range, NRange{6, 2}));
    EXPECT_EQ(mutableText("abc")->runIndexAroundLocation(1, -1), NNotFound);
}

TEST(AttributedStrings, SubstringsClipTheOverlappingRuns) {
    NRef<NMutableAttributedString> s = mutableText("abcdefghij");
    s->setAttributes(attrs("k=1").get(), NRange{1, 3});
    s->setAttributes(attrs("k=2").get(), NRange{5, 4});
    NRef<NAttributedString> sub = s->attributedSubstringFromRange(NRange{2, 5});
    EXPECT_EQ(utf8(sub->string().get()), "cdefg");
    EXPECT_EQ(runs(sub.get()), "{0,2 k=1}{3,2 k=2}");
    EXPECT_FALSE(ncast<NMutableDictionary>(sub->attributesAtIndex(0, nullptr).get()));

    NRef<NMutableAttributedString> msub = s->mutableSubstringFromRange(NRange{4, 1});  // inside the gap
    EXPECT_EQ(utf8(msub->string().get()), "e");
    EXPECT_EQ(runs(msub.get()), "");
    NRef<NMutableAttributedString> tail = s->mutableSubstringFromRange(NRange{8, 50});  // past the end
    EXPECT_EQ(utf8(tail->string().get()), "ij");
    EXPECT_EQ(runs(tail.get()), "{0,1 k=2}");
    EXPECT_TRUE(ncast<NMutableDictionary>(tail->attributesAtIndex(0, nullptr).get()));
}

TEST(AttributedStrings, EqualTextRunsAndDictionariesMakeEqualStrings) {
    NRef<NMutableAttributedString> a = helloInThreeRuns("i=1");
    NRef<NAttributedString> b = ncast<NAttributedString>(a->copy());
    ASSERT_TRUE(b);
    EXPECT_FALSE(ncast<NMutableAttributedString>(b.get()));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(b->isEqual(a.get()));
    EXPECT_EQ(a->hash(), b->hash());

    NRef<NMutableAttributedString> c = ncast<NMutableAttributedString>(b->mutableCopy());
    ASSERT_TRUE(c);
    c->addAttributes(attrs("x=1").get(), NRange{4, 1});  // one run more
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(mutableText("hellO", "b=1").get()));
    EXPECT_FALSE(a->isEqual(str("hello").get()));
    EXPECT_FALSE(a->isEqual(nullptr));

    // The copy of a mutable string keeps its own text when the source is edited afterwards.
    a->deleteCharactersInRange(NRange{0, 5});
    EXPECT_EQ(utf8(b->string().get()), "hello");
    EXPECT_EQ(runs(b.get()), "{0,1 b=1}{1,2 i=1}{3,2 b=1}");
}

TEST(AttributedStrings, AnImmutableStringHoldsTheStringAndDictionaryItIsGiven) {
    NRef<NString> text = str("");
    NRef<NDictionary> d = attrs("k=1");
    NRef<NAttributedString> s = NAttributedString::initWithString(text.get(), d.get());
    EXPECT_EQ(s->string().get(), text.get());
    EXPECT_EQ(runs(s.get()), "{0,0 k=1}");  // the one kind of empty run
    EXPECT_EQ(s->attributes()->objectAtIndexNoRetain(0), static_cast<NObject*>(d.get()));
    EXPECT_EQ(runs(NAttributedString::initWithString(str("abc").get(), nullptr).get()), "");
    EXPECT_EQ(NMutableAttributedString::initWithAttributedString(nullptr)->length(), 0u);
}

TEST(AttributedStrings, TheEnumeratorHandsOutTheDictionariesInRunOrder) {
    NRef<NAttributedStringEnumerator> e;
    {
        NRef<NMutableAttributedString> s = helloInThreeRuns("i=1");
        e = s->attributeEnumerator();
        EXPECT_TRUE(ncast<NEnumerator>(e.get()));
    }
    // The enumerator outlives the reference it was made from.
    std::vector<std::string> seen;
    while (NRef<NObject> d = e->nextObject())
        seen.push_back(
            runs(NAttributedString::initWithString(str("x").get(), ncast<NDictionary>(d.get())).get()));
    EXPECT_EQ(seen, (std::vector<std::string>{"{0,1 b=1}", "{0,1 i=1}", "{0,1 b=1}"}));
    EXPECT_FALSE(e->nextObject());
}

TEST(AttributedStrings, DescriptionMarksEachRunAndListsTheRuns) {
    NRef<NAttributedString> ab = NAttributedString::initWithString(
        str("ab").get(), NDictionary::dictionaryWithObjectForKey(str("v").get(), str("k").get()).get());
    EXPECT_EQ(text(ab.get()), "<r 0:2k:v>ab</r>[0:2 ]");

    NRef<NMutableAttributedString> s = mutableText("abcde");
    s->setAttributes(NDictionary::dictionaryWithObjectForKey(num(7).get(), str("n").get()).get(),
                     NRange{1, 2});
    EXPECT_EQ(text(s.get()), "a<r 1:2n:7>bc</r>de[1:2 ]");
    EXPECT_EQ(text(mutableText("").get()), "[]");
}

}  // namespace
