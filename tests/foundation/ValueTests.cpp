#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "CollectionTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/containers/NValue.h"

using namespace testsupport;

namespace {

bool same(NIntRect a, NIntRect b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

TEST(Geometry, IntegerRectangles) {
    NIntRect a{{0, 0}, {10, 10}}, touching{{10, 0}, {5, 5}}, overlapping{{5, 5}, {10, 10}};
    EXPECT_TRUE(same(NIntRect::intersection(a, touching), NIntRect{{0, 0}, {0, 0}}));
    EXPECT_FALSE(NIntRect::intersectsRect(a, touching));
    EXPECT_FALSE(NIntRect::intersects(a, touching));
    EXPECT_TRUE(same(NIntRect::intersection(a, overlapping), NIntRect{{5, 5}, {5, 5}}));
    EXPECT_TRUE(NIntRect::intersectsRect(a, overlapping));
    EXPECT_TRUE(NIntRect::intersects(overlapping, a));
    EXPECT_TRUE(same(NIntRect::unionRect(a, overlapping), NIntRect{{0, 0}, {15, 15}}));
    EXPECT_TRUE(same(NIntRect::unionRect(NIntRect{{-5, 2}, {1, 1}}, a), NIntRect{{-5, 0}, {15, 10}}));
    EXPECT_TRUE(NIntRect::containsPoint(a, NIntPoint{0, 0}));
    EXPECT_FALSE(NIntRect::containsPoint(a, NIntPoint{10, 5}));
    EXPECT_TRUE(same(NIntRect::rectWithCorners(NIntPoint{2, 3}, NIntPoint{7, 1}), NIntRect{{2, 3}, {5, -2}}));
    EXPECT_EQ(nmaxInt64(-3, 2), 2);

    // Values from a remote peer: the edges saturate instead of overflowing.
    NIntRect huge{{INT64_MAX - 5, INT64_MIN + 5}, {INT64_MAX, INT64_MAX}};
    EXPECT_TRUE(same(NIntRect::intersection(huge, NIntRect{{INT64_MAX - 10, 0}, {8, 4}}),
                     NIntRect{{INT64_MAX - 5, 0}, {3, 4}}));
    EXPECT_TRUE(NIntRect::intersectsRect(huge, NIntRect{{INT64_MAX - 1, 0}, {INT64_MAX, 1}}));
    EXPECT_TRUE(NIntRect::containsPoint(huge, NIntPoint{INT64_MAX - 1, 0}));
    NIntRect united = NIntRect::unionRect(huge, NIntRect{{INT64_MIN, 0}, {1, 1}});
    EXPECT_EQ(united.origin.x, INT64_MIN);
    EXPECT_EQ(united.size.width, INT64_MAX);
}

TEST(Geometry, FloatingRectangles) {
    NRect r{{0, 0}, {10, 10}};
    EXPECT_TRUE(NRect::containsPoint(r, NPoint{0, 0}));
    EXPECT_FALSE(NRect::containsPoint(r, NPoint{10, 5}));
    EXPECT_TRUE(NRect::containsPoint(r, NPoint{9.999, 9.999}));
    EXPECT_FALSE(NRect::intersectsRect(r, NRect{{0, 10}, {3, 3}}));
    EXPECT_TRUE(NRect::intersectsRect(r, NRect{{-1, -1}, {1.5, 1.5}}));
    NRect u = NRect::unionRect(r, NRect{{-2, 4}, {3, 20}});
    EXPECT_TRUE(NRect::isEqualToRect(u, NRect{{-2, 0}, {12, 24}}));
    EXPECT_FALSE(NRect::isEqualToRect(NRect{{NAN, 0}, {1, 1}}, NRect{{NAN, 0}, {1, 1}}));
}

TEST(Geometry, PointConversionAndMapping) {
    NIntPoint p = NIntPoint::fromPoint(NPoint{-1.7, 2.9});
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, 2);
    NIntPoint huge = NIntPoint::fromPoint(NPoint{1e30, NAN});
    EXPECT_EQ(huge.x, INT64_MAX);
    EXPECT_EQ(huge.y, 0);

    NIntRect three{{0, 0}, {3, 3}}, two{{0, 0}, {2, 2}};
    struct Case {
        int64_t in, out;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{-1, -1}, Case{-2, -1}}) {
        NIntPoint m = NIntRect::mapPoint(three, NIntPoint{c.in, c.in}, two);
        EXPECT_EQ(m.x, c.out) << c.in;
        EXPECT_EQ(m.y, c.out) << c.in;
    }
    // Offsets and halves: (5 - 4) * 3 / 2 = 1.5 rounds away from zero to 2, then the target's origin.
    NIntPoint shifted =
        NIntRect::mapPoint(NIntRect{{4, 0}, {2, 1}}, NIntPoint{5, 0}, NIntRect{{100, 7}, {3, 1}});
    EXPECT_EQ(shifted.x, 102);
    EXPECT_EQ(shifted.y, 7);
    NIntPoint flat = NIntRect::mapPoint(NIntRect{{0, 0}, {0, 5}}, NIntPoint{3, 3}, NIntRect{{8, 9}, {4, 4}});
    EXPECT_EQ(flat.x, 8);
    EXPECT_EQ(flat.y, 9);
    // Large coordinates do not overflow on the way.
    NIntPoint far = NIntRect::mapPoint(NIntRect{{0, 0}, {1ll << 40, 1}}, NIntPoint{1ll << 39, 0},
                                       NIntRect{{0, 0}, {1ll << 40, 1}});
    EXPECT_EQ(far.x, 1ll << 39);
}

TEST(Values, TypeEncodingsAndReaders) {
    struct Case {
        NRef<NValue> value;
        const char* encoding;
        uint64_t length;
    };
    const Case cases[] = {
        {NValue::valueWithRange(NRange{5, 10}), "{NRange=LL}", 16},
        {NValue::valueWithPoint(NPoint{1, 2}), "{NPoint=ff}", 16},
        {NValue::valueWithSize(NSize{3, 4}), "{NSize=ff}", 16},
        {NValue::valueWithRect(NRect{{1, 2}, {3, 4}}), "{NRect=ffff}", 32},
        {NValue::valueWithIntPoint(NIntPoint{-1, 2}), "{NIntPoint=LL}", 16},
        {NValue::valueWithIntSize(NIntSize{3, 4}), "{NIntSize=LL}", 16},
        {NValue::valueWithIntRect(NIntRect{{1, 2}, {3, 4}}), "{NIntRect=LLLL}", 32},
        {NValue::valueWithPointer(&cases), "^v", 8},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.value->typeEncoding(), c.encoding);
        EXPECT_EQ(c.value->valueLength(), c.length) << c.encoding;
    }
    EXPECT_STREQ(NPoint::typeEncoding(), "{NPoint=ff}");
    EXPECT_STREQ(NIntRect::typeEncoding(), "{NIntRect=LLLL}");
    EXPECT_TRUE(NEqualRanges(cases[0].value->rangeValue(), NRange{5, 10}));
    EXPECT_EQ(cases[1].value->pointValue().y, 2.0);
    EXPECT_EQ(cases[2].value->sizeValue().width, 3.0);
    EXPECT_EQ(cases[3].value->rectValue().size.height, 4.0);
    EXPECT_EQ(cases[4].value->intPointValue().x, -1);
    EXPECT_EQ(cases[5].value->intSizeValue().height, 4);
    EXPECT_TRUE(same(cases[6].value->intRectValue(), NIntRect{{1, 2}, {3, 4}}));
    EXPECT_EQ(cases[7].value->pointerValue(), static_cast<const void*>(&cases));

    // A reader wider than the value reads zeros past its end.
    NIntRect r = cases[7].value->intRectValue();
    EXPECT_EQ(r.origin.y, 0);
    EXPECT_EQ(r.size.height, 0);

    uint8_t raw[16];
    cases[0].value->getValue(raw);
    NRange back;
    std::memcpy(&back, raw, sizeof back);
    EXPECT_EQ(back.length, 10u);
}

TEST(Values, EqualityHashAndCopies) {
    NRef<NValue> point = NValue::valueWithPoint(NPoint{1, 2});
    NRef<NValue> size = NValue::valueWithSize(NSize{1, 2});
    EXPECT_FALSE(point->isEqual(size.get()));  // same bytes, different encodings
    EXPECT_EQ(point->hash(), size->hash());
    EXPECT_TRUE(point->isEqual(NValue::valueWithPoint(NPoint{1, 2}).get()));
    EXPECT_FALSE(point->isEqual(NValue::valueWithPoint(NPoint{1, 3}).get()));
    EXPECT_FALSE(point->isEqual(str("x").get()));
    EXPECT_FALSE(point->isEqual(nullptr));

    const uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(NValue::valueWithBytes(three, 3, "t")->hash(), 0x030201u);
    EXPECT_EQ(NValue::valueWithBytes(nullptr, 0, "t")->hash(), 0u);
    NRange range{0x1111, 0x2222};
    EXPECT_EQ(NValue::valueWithRange(range)->hash(), 0x1111u ^ 0x2222u ^ 16u);

    NRef<NObject> copy = point->copy();
    EXPECT_NE(copy.get(), static_cast<NObject*>(point.get()));
    EXPECT_TRUE(copy->isEqual(point.get()));
    EXPECT_STREQ(ncast<NValue>(copy.get())->typeEncoding(), "{NPoint=ff}");
    EXPECT_FALSE(point->mutableCopy());

    // Values work as dictionary keys.
    NRef<NDictionary> d = NDictionary::dictionaryWithObjectForKey(
        str("here").get(), NValue::valueWithIntPoint(NIntPoint{3, 4}).get());
    EXPECT_EQ(text(d->objectForKey(NValue::valueWithIntPoint(NIntPoint{3, 4}).get()).get()), "here");
    EXPECT_FALSE(d->objectForKey(NValue::valueWithIntSize(NIntSize{3, 4}).get()));
}

TEST(Values, Descriptions) {
    EXPECT_EQ(text(NValue::valueWithRange(NRange{5, 10}).get()), "<NValue: NRange 5.10>");
    EXPECT_EQ(text(NValue::valueWithPoint(NPoint{1.5, 2}).get()), "<NValue: NPoint 1.500000.2.000000>");
    EXPECT_EQ(text(NValue::valueWithSize(NSize{3, 4}).get()), "<NValue: NSize 3.000000.4.000000>");
    EXPECT_EQ(text(NValue::valueWithRect(NRect{{1, 2}, {3, 4}}).get()),
              "<NValue: NRect 1.000000.2.000000 3.000000.4.000000>");
    EXPECT_EQ(text(NValue::valueWithIntPoint(NIntPoint{-1, 2}).get()), "<NValue: NIntPoint -1.2>");
    EXPECT_EQ(text(NValue::valueWithIntSize(NIntSize{3, 4}).get()), "<NValue: NIntSize 3.4>");
    EXPECT_EQ(text(NValue::valueWithIntRect(NIntRect{{1, 2}, {3, 4}}).get()), "<NValue: NIntRect 1.2 3.4>");
    EXPECT_EQ(text(NValue::valueWithPointer(reinterpret_cast<void*>(0xbeef)).get()),
              "<NValue: ptr 0x0000beef>");
    EXPECT_EQ(text(NValue::valueWithBytes("abcde", 5, "{Odd=ccccc}").get()),
              "<NValue: type {Odd=ccccc} size 5>");
    EXPECT_EQ(text(NValue::valueWithBytes("ab", 2, nullptr).get()), "<NValue: type  size 2>");
    EXPECT_EQ(text(NArray::arrayWithObject(NValue::valueWithIntSize(NIntSize{1, 1}).get()).get()),
              "[<NValue: NIntSize 1.1>]");
}

}  // namespace
