// Zeroed blocks from the system: small ones from calloc, large ones mapped (on a 2 MiB boundary when
// huge pages are asked for); every size comes zeroed and writable to its last byte, moves without a
// double release, and a mapped block's pages leave the process when it is released, also when a thread
// that has ended made them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "foundation/core/NZeroedBlock.h"

namespace {

// The process's resident memory, in KiB (VmRSS of /proc/self/status); -1 where it cannot be read.
int64_t residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        long long value = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &value) == 1) return value;
    }
    return -1;
}

TEST(ZeroedBlock, EverySizeComesZeroedAndWritableToItsEnd) {
    constexpr size_t kMib = size_t(1) << 20;
    const struct Case {
        size_t bytes;
        bool hugePages;
        bool mapped;
    } cases[] = {
        {0, false, false},            // one byte, from calloc
        {1000, false, false},         // below the default 128 KiB
        {128 << 10, false, true},     // from the default on, mapped
        {3 * kMib + 5, false, true},  // a frame buffer's size, not a whole number of pages
        {5 * kMib + 1, true, true},   // huge pages: on a 2 MiB boundary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        NZeroedBlock::Options options;
        options.hugePages = c.hugePages;
        NZeroedBlock block;
        ASSERT_TRUE(block.allocate(c.bytes, options));
        EXPECT_EQ(block.mapped(), c.mapped);
        const size_t size = c.bytes ? c.bytes : 1;
        EXPECT_EQ(block.size(), size);
        auto* bytes = static_cast<uint8_t*>(block.data());
        for (size_t i = 0; i < size; i += 4093) EXPECT_EQ(bytes[i], 0) << i;
        EXPECT_EQ(bytes[size - 1], 0);
        bytes[size - 1] = 67;
        if (c.hugePages) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % (uintptr_t(2) << 20), 0u);
        }
        NZeroedBlock moved = std::move(block);
        EXPECT_FALSE(block);
        EXPECT_EQ(static_cast<uint8_t*>(moved.data())[size - 1], 67);
        moved = NZeroedBlock();
        EXPECT_FALSE(moved);
        moved.release();  // a second release does nothing
    }
    NZeroedBlock impossible;
    EXPECT_FALSE(impossible.allocate(SIZE_MAX / 2));
    EXPECT_FALSE(impossible);
}

// 48 MiB written on a thread that then ends, released afterwards on this one: the process's resident
// memory falls back to where it was.
TEST(ZeroedBlock, AMappedBlockLeavesTheProcessWhenReleased) {
    constexpr size_t kBytes = size_t(48) << 20;
    const int64_t before = residentKiB();
    if (before < 0) GTEST_SKIP() << "no /proc/self/status";
    NZeroedBlock block;
    std::thread writer([&] {
        ASSERT_TRUE(block.allocate(kBytes));
        std::memset(block.data(), 0x5A, kBytes);
    });
    writer.join();
    ASSERT_TRUE(block);
    const int64_t written = residentKiB();
    EXPECT_GE(written - before, int64_t(kBytes >> 10) - 1024) << "the pages were written";
    block.release();
    EXPECT_LE(residentKiB() - before, 2048) << "the pages went back to the system";
}

}  // namespace
