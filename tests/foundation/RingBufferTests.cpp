#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NRingBuffer.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/LogCapture.h"

namespace {

std::vector<uint8_t> sequence(uint8_t first, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// A buffer of capacity 8 holding the bytes 1 to 6 from position 5 (wrapped: 5, 6, 7, then 0, 1, 2).
NRingBuffer wrappedBuffer() {
    NRingBuffer ring(8);
    std::vector<uint8_t> filler(5, 0xEE);
    ring.write(filler.data(), filler.size());
    ring.consume(5);
    std::vector<uint8_t> bytes = sequence(1, 6);
    ring.write(bytes.data(), bytes.size());
    return ring;
}

TEST(RingBuffer, FirstWriteAllocatesEightBytes) {
    NRingBuffer ring;
    EXPECT_FALSE(ring.isAllocated());
    EXPECT_EQ(ring.capacity(), 0u);
    uint8_t bytes[3] = {1, 2, 3};
    ring.write(bytes, 3);
    EXPECT_TRUE(ring.isAllocated());
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_EQ(ring.length(), 3u);
    EXPECT_EQ(ring.freeSpace(), 5u);
    NRingBuffer exact(5);
    EXPECT_EQ(exact.capacity(), 5u);  // an explicit size is used as it is
}

TEST(RingBuffer, ContiguousPiecesAcrossTheWrap) {
    NRingBuffer ring = wrappedBuffer();
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_EQ(ring.readPosition(), 5u);
    EXPECT_EQ(ring.contiguousReadLength(), 3u);
    EXPECT_EQ(ring.contiguousWriteLength(), 2u);
    EXPECT_EQ(ring.writePointer(), ring.readPointer() - 2);

    // In place: the first piece up to the block's end, then the rest from its start.
    std::vector<uint8_t> seen(ring.readPointer(), ring.readPointer() + ring.contiguousReadLength());
    ring.consume(static_cast<int64_t>(seen.size()));
    EXPECT_EQ(ring.readPosition(), 0u);  // a read that ends at the block's end wraps
    seen.insert(seen.end(), ring.readPointer(), ring.readPointer() + ring.contiguousReadLength());
    ring.consume(static_cast<int64_t>(ring.contiguousReadLength()));
    EXPECT_EQ(seen, sequence(1, 6));
    EXPECT_EQ(ring.length(), 0u);
}

TEST(RingBuffer, CopyingReadReturnsTheBytesInOrder) {
    NRingBuffer ring = wrappedBuffer();
    std::vector<uint8_t> out(6);
    EXPECT_EQ(ring.read(out.data(), 6), 6u);
    EXPECT_EQ(out, sequence(1, 6));
    // Asking for more than is stored reads what there is.
    uint8_t more[4] = {};
    EXPECT_EQ(ring.read(more, 4), 0u);
}

TEST(RingBuffer, DirectWritesAcrossTheWrap) {
    NRingBuffer ring(8);
    std::vector<uint8_t> filler(6, 0);
    ring.write(filler.data(), 6);
    ring.consume(6);
    // Free: positions 6, 7 before the end, then 0 to 5.
    std::vector<uint8_t> bytes = sequence(10, 7);
    size_t done = 0;
    while (done < bytes.size()) {
        uint64_t room = ring.contiguousWriteLength();
        ASSERT_GT(room, 0u);
        uint64_t step = std::min<uint64_t>(room, bytes.size() - done);
        std::memcpy(ring.writePointer(), bytes.data() + done, step);
        ring.advanceWritePosition(static_cast<int64_t>(step));
        done += step;
    }
    EXPECT_EQ(ring.writePosition(), 5u);
    std::vector<uint8_t> out(7);
    ring.read(out.data(), 7);
    EXPECT_EQ(out, bytes);
    // Committing more than the free space commits only the free space.
    ring.reset();
    ring.advanceWritePosition(100);
    EXPECT_EQ(ring.length(), 8u);
    ring.advanceWritePosition(-1);
    ring.consume(0);
    EXPECT_EQ(ring.length(), 8u);
    ring.consume(100);
    EXPECT_EQ(ring.length(), 0u);
}

TEST(RingBuffer, WritingPastTheCapacityGrowsAndKeepsTheOrder) {
    NRingBuffer ring = wrappedBuffer();
    std::vector<uint8_t> more = sequence(7, 10);
    ring.write(more.data(), more.size());
    EXPECT_EQ(ring.capacity(), 16u);
    EXPECT_EQ(ring.length(), 16u);
    EXPECT_EQ(ring.readPosition(), 0u);
    EXPECT_EQ(ring.contiguousReadLength(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(ring.readPointer(), ring.readPointer() + 16), sequence(1, 16));
}

TEST(RingBuffer, ResizeRefusesToDropBytes) {
    LogCapture log;
    NRingBuffer ring(64);
    std::vector<uint8_t> bytes = sequence(0, 12);
    ring.write(bytes.data(), bytes.size());
    ring.resize(5);
    EXPECT_EQ(ring.capacity(), 64u);
    EXPECT_EQ(ring.length(), 12u);
    EXPECT_NE(log.text().find("trying to resize lower, ignoring"), std::string::npos) << log.text();
    ring.resize(20);
    EXPECT_EQ(ring.capacity(), 32u);
    std::vector<uint8_t> out(12);
    ring.read(out.data(), 12);
    EXPECT_EQ(out, bytes);
}

TEST(RingBuffer, AnExactlyFilledBlockKeepsWorking) {
    NRingBuffer ring(16);
    std::vector<uint8_t> bytes = sequence(1, 8);
    ring.write(bytes.data(), 8);
    ring.resize(8);  // the new block holds the 8 bytes exactly
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_EQ(ring.freeSpace(), 0u);
    EXPECT_EQ(ring.contiguousWriteLength(), 0u);
    ring.consume(1);
    uint8_t next = 9;
    ring.write(&next, 1);  // fits without growing
    EXPECT_EQ(ring.capacity(), 8u);
    std::vector<uint8_t> out(8);
    EXPECT_EQ(ring.read(out.data(), 8), 8u);
    EXPECT_EQ(out, sequence(2, 8));
}

TEST(RingBuffer, ResetKeepsTheBlockAndMovingHandsItOver) {
    NRingBuffer ring = wrappedBuffer();
    ring.reset();
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_EQ(ring.length(), 0u);
    EXPECT_EQ(ring.readPosition(), 0u);
    NRingBuffer other(std::move(ring));
    EXPECT_EQ(other.capacity(), 8u);
    EXPECT_FALSE(ring.isAllocated());
    other.destroy();
    EXPECT_FALSE(other.isAllocated());
    EXPECT_EQ(minInt64(-3, 2), -3);
    EXPECT_EQ(minUInt64(3, 2), 2u);
}

}  // namespace
