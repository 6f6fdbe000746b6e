#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/NNumeric.h"
#include "foundation/core/NVector.h"

namespace {

struct GrowableVector {
    NPointerVector v{};
    explicit GrowableVector(uint8_t flags = kNVectorGrowable) { v.flags = flags; }
    ~GrowableVector() { v.freeItems(); }
};

TEST(Vectors, GrowableCapacityFollowsPowersOfTwo) {
    GrowableVector g;
    std::vector<std::pair<uint64_t, uint64_t>> steps = {{1, 8}, {9, 16}, {17, 32}, {100, 128}};
    for (auto [count, capacity] : steps) {
        g.v.resize(count);
        EXPECT_EQ(g.v.count, count);
        EXPECT_EQ(g.v.capacity, capacity) << "count " << count;
    }
    // 20 needs 32, which is below half of 128: shrink. 40 and 70 keep 128 (64 is not below 64).
    struct Case {
        uint64_t count, capacity;
        uint8_t flags;
    };
    for (Case c : {Case{20, 32, kNVectorGrowable}, Case{40, 128, kNVectorGrowable},
                   Case{70, 128, kNVectorGrowable}, Case{20, 128, kNVectorGrowable | kNVectorKeepCapacity},
                   Case{0, 128, kNVectorGrowable | kNVectorKeepCapacity}}) {
        GrowableVector h(c.flags);
        h.v.resize(128);
        h.v.resize(c.count);
        EXPECT_EQ(h.v.capacity, c.capacity) << "count " << c.count << " flags " << int(c.flags);
    }
}

TEST(Vectors, GrowableNeverShrinksBelowEightOrFreesItsBlock) {
    GrowableVector g;
    g.v.resize(0);
    EXPECT_EQ(g.v.items, nullptr);
    g.v.resize(64);
    g.v.resize(0);
    EXPECT_EQ(g.v.capacity, 8u);
    EXPECT_NE(g.v.items, nullptr);
    GrowableVector h;
    h.v.resize(16);
    h.v.resize(0);
    EXPECT_EQ(h.v.capacity, 16u);
}

TEST(Vectors, FixedVectorTakesExactSize) {
    NInt32Vector v{};
    v.resize(3);
    EXPECT_EQ(v.capacity, 3u);
    v.append(7);
    EXPECT_EQ(v.capacity, 4u);
    EXPECT_EQ(v.items[3], 7);
    v.resize(0);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.capacity, 0u);
}

TEST(Vectors, ReplaceItemsShrinksGrowsAndOpens) {
    NInt32Vector v{};
    v.flags = kNVectorGrowable;
    for (int i = 0; i < 10; ++i) v.append(i);
    int32_t one = 100;
    v.replaceItems(NRange{2, 3}, &one, 1);
    ASSERT_EQ(v.count, 8u);
    EXPECT_EQ(v.items[2], 100);
    EXPECT_EQ(v.items[3], 5);
    EXPECT_EQ(v.items[7], 9);

    int32_t run[] = {-1, -2, -3};
    v.replaceItems(NRange{v.count, 0}, run, 3);  // append a run
    ASSERT_EQ(v.count, 11u);
    EXPECT_EQ(v.items[10], -3);

    v.replaceItems(NRange{1, 0}, nullptr, 2);  // open two places, shift the tail
    ASSERT_EQ(v.count, 13u);
    EXPECT_EQ(v.items[0], 0);
    EXPECT_EQ(v.items[3], 1);
    EXPECT_EQ(v.items[4], 100);

    v.replaceItems(NRange{0, 2}, run, 2);  // same size: overwrite
    EXPECT_EQ(v.items[0], -1);
    EXPECT_EQ(v.items[1], -2);

    v.replaceItems(NRange{0, v.count}, nullptr, 0);  // remove everything
    EXPECT_EQ(v.count, 0u);
    v.freeItems();

    NByteVector bytes{};
    const uint8_t abc[] = {'a', 'b', 'c'};
    bytes.replaceBytes(NRange{0, 0}, abc, 3);
    EXPECT_EQ(bytes.count, 3u);
    EXPECT_EQ(bytes.items[2], 'c');
    bytes.freeItems();
}

struct Owned {
    static int deleted;
    virtual ~Owned() { ++deleted; }
};
int Owned::deleted = 0;

TEST(Vectors, OwnedPointerVectorDeletesItsItems) {
    // The count is shared by every run of this test in the process (repeats, shuffles): start it here.
    Owned::deleted = 0;
    NOwnedPointerVector<Owned> v{};
    v.append(new Owned);
    v.append(nullptr);
    v.append(new Owned);
    v.removeAll();
    EXPECT_EQ(Owned::deleted, 2);
    EXPECT_EQ(v.count, 0u);
    v.append(new Owned);
    v.destroy();
    EXPECT_EQ(Owned::deleted, 3);
    EXPECT_EQ(v.items, nullptr);
}

TEST(Vectors, ComparePointersAsUnsigned) {
    const void* low = reinterpret_cast<const void*>(uintptr_t{0x1000});
    const void* high = reinterpret_cast<const void*>(uintptr_t{0x8000000000000000ull});
    EXPECT_EQ(ncomparePointers(low, low), 0);
    EXPECT_EQ(ncomparePointers(high, low), 1);
    EXPECT_EQ(ncomparePointers(low, high), -1);
}

TEST(Numeric, MinMaxWithNaNAnswerTheSecondOperand) {
    double nan = std::nan("");
    EXPECT_EQ(maxDouble(nan, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(maxDouble(1.0, nan)));
    EXPECT_EQ(minDouble(nan, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(minDouble(1.0, nan)));
    EXPECT_EQ(maxFloat(std::nanf(""), 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(minFloat(2.0f, std::nanf(""))));
    EXPECT_EQ(maxDouble(2.0, 3.0), 3.0);
    EXPECT_EQ(minFloat(2.0f, 3.0f), 2.0f);
}

TEST(Numeric, RoundingAndAlignment) {
    struct Half {
        double in, out;
    };
    for (Half h : {Half{2.5, 3}, Half{-2.5, -2}, Half{-2.6, -3}, Half{0.49999, 0}, Half{0.5, 1}})
        EXPECT_EQ(integerHalfUp(h.in), h.out) << h.in;
    struct Align {
        int64_t value, step, out;
    };
    for (Align a :
         {Align{0, 16, 0}, Align{1, 16, 16}, Align{16, 16, 16}, Align{17, 16, 32}, Align{-5, 4, 0}}) {
        EXPECT_EQ(alignUp(a.value, a.step), a.out) << a.value;
        EXPECT_EQ(alignUp32(static_cast<int32_t>(a.value), static_cast<int32_t>(a.step)), a.out);
    }
}

}  // namespace
