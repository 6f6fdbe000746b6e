// The decoders' zero-filled arrays: small ones from calloc, large ones mapped on a 2 MiB boundary;
// every size comes zeroed, writable to its last record, and moves without a double release.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "media/screencodecs/NVSZeroedArray.h"

namespace {

struct Record {
    uint64_t words[5];  // 40 bytes: records straddle pages
};

TEST(ZeroedArray, EverySizeComesZeroedAndWritableToItsEnd) {
    for (size_t count : {size_t(0), size_t(1), size_t(1000), (size_t(4) << 20) / sizeof(Record) - 1,
                         (size_t(4) << 20) / sizeof(Record) + 1, size_t(600000)}) {
        NVSZeroedArray<Record> records = nvsZeroedArray<Record>(count);
        ASSERT_TRUE(records) << count;
        const size_t last = count ? count - 1 : 0;
        for (size_t i = 0; i <= last; i += 997) EXPECT_EQ(records[i].words[2], 0u) << count << " at " << i;
        EXPECT_EQ(records[last].words[4], 0u);
        records[last].words[4] = 67;
        records[0].words[0] = 1;
        if (count * sizeof(Record) >= (size_t(4) << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(records.get()) % (uintptr_t(2) << 20), 0u)
                << "mapped on a boundary";
        }
        NVSZeroedArray<Record> moved = std::move(records);
        EXPECT_FALSE(records);
        EXPECT_EQ(moved[last].words[4], 67u);
        moved = nvsZeroedArray<Record>(3);
        EXPECT_EQ(moved[2].words[4], 0u);
    }
}

TEST(ZeroedArray, AnImpossibleSizeIsRefused) {
    EXPECT_FALSE(nvsZeroedArray<Record>(SIZE_MAX / 8));
}

}  // namespace
