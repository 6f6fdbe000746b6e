#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CollectionTestSupport.h"
#include "foundation/containers/NNumber.h"

using namespace testsupport;

namespace {

TEST(Numbers, SmallValuesAreShared) {
    EXPECT_EQ(NNumber::numberWithInt(5).get(), NNumber::numberWithInt(5).get());
    EXPECT_NE(NNumber::numberWithInt(10).get(), NNumber::numberWithInt(10).get());
    EXPECT_NE(NNumber::numberWithInt(-1).get(), NNumber::numberWithInt(-1).get());
    NRef<NNumber> five = NNumber::numberWithUnsignedLongLong(5);
    EXPECT_EQ(five.get(), NNumber::numberWithInt(5).get());
    EXPECT_EQ(five->numberType(), NNumberTypeInt);
    EXPECT_EQ(NNumber::numberWithUnsignedChar(9).get(), NNumber::numberWithLongLong(9).get());
    EXPECT_EQ(NNumber::numberWithBool(true).get(), NNumber::trueNumber().get());
    EXPECT_EQ(NNumber::numberWithBool(false).get(), NNumber::falseNumber().get());
    EXPECT_NE(NNumber::numberWithDouble(1.0).get(), NNumber::numberWithDouble(1.0).get());

    // Handing one out retains it for the caller.
    NRef<NNumber> held = NNumber::numberWithInt(3);
    uint32_t before = held->retainCount();
    {
        NRef<NNumber> again = NNumber::numberWithInt(3);
        EXPECT_EQ(held->retainCount(), before + 1);
    }
    EXPECT_EQ(held->retainCount(), before);

    // The copy of a shared number is a new, equal object.
    NRef<NObject> copy = held->copy();
    EXPECT_NE(copy.get(), static_cast<NObject*>(held.get()));
    EXPECT_TRUE(copy->isEqual(held.get()));
    EXPECT_EQ(ncast<NNumber>(copy.get())->numberType(), NNumberTypeInt);
    EXPECT_EQ(copy->retainCount(), 1u);
    EXPECT_NE(held->mutableCopy().get(), static_cast<NObject*>(held.get()));
}

TEST(Numbers, ReleasedSharedNumbersComeBack) {
    NRef<NNumber> old = NNumber::numberWithInt(7);
    NNumber::releaseSharedNumbers();
    NRef<NNumber> fresh = NNumber::numberWithInt(7);
    EXPECT_NE(old.get(), fresh.get());
    EXPECT_TRUE(old->isEqual(fresh.get()));
    EXPECT_EQ(fresh.get(), NNumber::numberWithInt(7).get());
}

TEST(Numbers, IntegerTypesAreNormalised) {
    struct Case {
        NRef<NNumber> number;
        NNumberType type;
    };
    const Case cases[] = {
        {NNumber::numberWithLongLong(2147483647), NNumberTypeInt},
        {NNumber::numberWithLongLong(2147483648ll), NNumberTypeLongLong},
        {NNumber::numberWithLongLong(-2147483648ll), NNumberTypeInt},
        {NNumber::numberWithLongLong(-2147483649ll), NNumberTypeLongLong},
        {NNumber::numberWithUnsignedInt(2147483647u), NNumberTypeInt},
        {NNumber::numberWithUnsignedInt(2147483648u), NNumberTypeUnsignedInt},
        {NNumber::numberWithUnsignedInt(4294967295u), NNumberTypeUnsignedInt},
        {NNumber::numberWithUnsignedLongLong(4294967294ull), NNumberTypeUnsignedInt},
        {NNumber::numberWithUnsignedLongLong(4294967295ull), NNumberTypeUnsignedLongLong},
        {NNumber::numberWithUnsignedChar(200), NNumberTypeInt},
        {NNumber::numberWithFloat(1), NNumberTypeFloat},
        {NNumber::numberWithDouble(1), NNumberTypeDouble},
        {NNumber::numberWithBool(true), NNumberTypeBool},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.number->numberType(), c.type) << text(c.number.get());
        EXPECT_EQ(ncast<NNumber>(c.number->copy().get())->numberType(), c.type);
    }
    EXPECT_TRUE(NNumber::numberWithInt(-3)->isInt());
    EXPECT_TRUE(NNumber::numberWithUnsignedInt(3000000000u)->fitsUnsignedInt());
    EXPECT_TRUE(NNumber::numberWithInt(0)->fitsUnsignedInt());
    EXPECT_FALSE(NNumber::numberWithInt(-1)->fitsUnsignedInt());
    EXPECT_FALSE(NNumber::numberWithLongLong(5000000000ll)->fitsUnsignedInt());
    EXPECT_TRUE(NNumber::numberWithUnsignedLongLong(5000000000ull)->isInteger());
    EXPECT_TRUE(NNumber::numberWithFloat(2)->isFloatingPoint());
    EXPECT_FALSE(NNumber::trueNumber()->isInteger());
}

TEST(Numbers, EqualityRules) {
    EXPECT_TRUE(NNumber::numberWithInt(7)->isEqual(NNumber::numberWithLongLong(7).get()));
    EXPECT_TRUE(NNumber::numberWithUnsignedLongLong(18446744073709551615ull)
                    ->isEqual(NNumber::numberWithInt(-1).get()));
    EXPECT_FALSE(NNumber::numberWithInt(7)->isEqual(NNumber::numberWithDouble(7.0).get()));
    EXPECT_FALSE(NNumber::trueNumber()->isEqual(NNumber::numberWithInt(1).get()));
    EXPECT_TRUE(NNumber::numberWithFloat(1.5f)->isEqual(NNumber::numberWithDouble(1.5).get()));
    EXPECT_FALSE(NNumber::numberWithDouble(NAN)->isEqual(NNumber::numberWithDouble(NAN).get()));
    NRef<NNumber> nan = NNumber::numberWithDouble(NAN);
    EXPECT_TRUE(nan->isEqual(nan.get()));
    EXPECT_FALSE(NNumber::numberWithInt(1)->isEqual(str("1").get()));
    EXPECT_FALSE(NNumber::numberWithInt(1)->isEqual(nullptr));
}

TEST(Numbers, EqualNumbersHashAlike) {
    struct Pair {
        NRef<NNumber> a, b;
    };
    const Pair pairs[] = {
        {NNumber::numberWithUnsignedInt(3000000000u), NNumber::numberWithLongLong(3000000000ll)},
        {NNumber::numberWithUnsignedInt(3000000000u), NNumber::numberWithUnsignedLongLong(3000000000ull)},
        {NNumber::numberWithUnsignedLongLong(18446744073709551615ull), NNumber::numberWithInt(-1)},
        {NNumber::numberWithInt(-5), NNumber::numberWithLongLong(-5)},
        {NNumber::numberWithFloat(1.5f), NNumber::numberWithDouble(1.5)},
        {NNumber::numberWithDouble(-0.0), NNumber::numberWithDouble(0.0)},
        {NNumber::numberWithFloat(-0.0f), NNumber::numberWithDouble(0.0)},
        {NNumber::numberWithFloat(1e30f), NNumber::numberWithDouble(static_cast<double>(1e30f))},
        {NNumber::numberWithDouble(INFINITY), NNumber::numberWithFloat(INFINITY)},
        {NNumber::numberWithBool(true), NNumber::trueNumber()},
    };
    for (const Pair& p : pairs) {
        ASSERT_TRUE(p.a->isEqual(p.b.get())) << text(p.a.get()) << " " << text(p.b.get());
        EXPECT_EQ(p.a->hash(), p.b->hash()) << text(p.a.get()) << " " << text(p.b.get());
    }
    EXPECT_EQ(NNumber::falseNumber()->hash(), 0u);
    EXPECT_EQ(NNumber::trueNumber()->hash(), 1u);
    EXPECT_EQ(NNumber::numberWithLongLong(-2)->hash(), static_cast<uint64_t>(-2));
}

TEST(Numbers, Conversions) {
    EXPECT_EQ(NNumber::numberWithDouble(3.99)->intValue(), 3);
    EXPECT_EQ(NNumber::numberWithDouble(-3.99)->intValue(), -3);
    EXPECT_EQ(NNumber::numberWithInt(-1)->unsignedLongLongValue(), 18446744073709551615ull);
    EXPECT_EQ(NNumber::numberWithInt(-1)->unsignedIntValue(), 4294967295u);
    EXPECT_EQ(NNumber::numberWithUnsignedInt(3000000000u)->longLongValue(), 3000000000ll);
    EXPECT_EQ(NNumber::numberWithUnsignedInt(3000000000u)->intValue(), static_cast<int32_t>(3000000000u));
    EXPECT_EQ(NNumber::numberWithLongLong(0x100000005ll)->intValue(), 5);
    EXPECT_EQ(NNumber::numberWithUnsignedLongLong(18446744073709551615ull)->doubleValue(),
              18446744073709551615.0);
    EXPECT_EQ(NNumber::numberWithUnsignedInt(4000000000u)->floatValue(), 4000000000.0f);
    EXPECT_EQ(NNumber::numberWithFloat(2.5f)->doubleValue(), 2.5);
    EXPECT_EQ(NNumber::trueNumber()->intValue(), 1);
    EXPECT_EQ(NNumber::trueNumber()->doubleValue(), 1.0);
    EXPECT_TRUE(NNumber::numberWithLongLong(1ll << 40)->boolValue());
    EXPECT_FALSE(NNumber::numberWithInt(0)->boolValue());
    EXPECT_TRUE(NNumber::numberWithDouble(1.0)->boolValue());
    EXPECT_FALSE(NNumber::numberWithFloat(0.0f)->boolValue());
    // Out-of-range floating values saturate instead of wrapping.
    EXPECT_EQ(NNumber::numberWithDouble(1e300)->intValue(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(NNumber::numberWithDouble(-1e300)->longLongValue(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(NNumber::numberWithDouble(NAN)->longLongValue(), 0);
    EXPECT_EQ(NNumber::numberWithDouble(-1.0)->unsignedLongLongValue(), 18446744073709551615ull);
    EXPECT_TRUE(std::isinf(NNumber::numberWithDouble(1e300)->floatValue()));
}

TEST(Numbers, Compare) {
    EXPECT_EQ(NNumber::trueNumber()->compare(NNumber::numberWithInt(1).get()), 0);
    EXPECT_EQ(NNumber::numberWithInt(1)->compare(NNumber::numberWithDouble(1.5).get()), -1);
    EXPECT_EQ(NNumber::numberWithDouble(2)->compare(NNumber::numberWithInt(1).get()), 1);
    EXPECT_EQ(NNumber::numberWithDouble(NAN)->compare(NNumber::numberWithInt(1).get()), 0);
    EXPECT_EQ(NNumber::numberWithLongLong(std::numeric_limits<int64_t>::max())
                  ->compare(NNumber::numberWithInt(-5).get()),
              1);
    EXPECT_EQ(NNumber::numberWithInt(-5)->compare(
                  NNumber::numberWithLongLong(std::numeric_limits<int64_t>::max()).get()),
              -1);
}

TEST(Numbers, Descriptions) {
    EXPECT_EQ(text(NNumber::numberWithLongLong(-5000000000ll).get()), "-5000000000");
    EXPECT_EQ(text(NNumber::numberWithUnsignedInt(3000000000u).get()), "3000000000");
    EXPECT_EQ(text(NNumber::numberWithUnsignedLongLong(18446744073709551615ull).get()),
              "18446744073709551615");
    EXPECT_EQ(text(NNumber::numberWithInt(-12).get()), "-12");
    EXPECT_EQ(text(NNumber::trueNumber().get()), "true");
    EXPECT_EQ(text(NNumber::falseNumber().get()), "false");
    EXPECT_EQ(text(NNumber::numberWithDouble(1.5).get()), "1.500000");
    EXPECT_EQ(text(NNumber::numberWithFloat(0.25f).get()), "0.250000");
    EXPECT_EQ(text(NNumber::numberWithInt(7)->stringValue().get()), "7");
}

TEST(Null, OneSharedObject) {
    NRef<NNull> a = NNull::null(), b = NNull::null();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(NNumber::numberWithInt(0).get()));
    EXPECT_EQ(a->hash(), 0u);
    EXPECT_EQ(text(a.get()), "NNull");
    EXPECT_FALSE(a->copy());
    EXPECT_FALSE(a->mutableCopy());
    EXPECT_NE(ncast<NNull>(a.get()), nullptr);
    NRef<NObject> made = NRef<NObject>::adoptNew(NNull::create());
    EXPECT_EQ(made->retainCount(), 1u);
    EXPECT_NE(ncast<NNull>(made.get()), nullptr);
}

}  // namespace
