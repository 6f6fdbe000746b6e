#include <gtest/gtest.h>

#include <cstring>

#include "foundation/NRandomStream.h"
#include "foundation/containers/NData.h"

namespace {

TEST(RandomStream, ComesFromTheFactoryAndAlwaysHasData) {
    NRef<NRandomStream> stream = NRandomStream::create();
    ASSERT_TRUE(stream);
    EXPECT_STREQ(stream->className(), "NRandomStreamPosix");
    EXPECT_NE(ncast<NInputStream>(stream.get()), nullptr);
    EXPECT_NE(ncast<MCancellable>(stream.get()), nullptr);
    EXPECT_EQ(stream->waitForDataWithTimeout(0), 0);
    EXPECT_EQ(stream->waitForData(), 0);

    // Every call makes a new stream.
    NRef<NRandomStream> other = NRandomStream::create();
    EXPECT_NE(other.get(), stream.get());
}

TEST(RandomStream, ReadsFillTheWholeBuffer) {
    NRef<NRandomStream> stream = NRandomStream::create();
    ASSERT_TRUE(stream);
    uint8_t a[64], b[64];
    std::memset(a, 0, sizeof a);
    std::memset(b, 0, sizeof b);
    uint64_t count = 0;
    ASSERT_EQ(stream->read(a, sizeof a, &count), 0);
    EXPECT_EQ(count, sizeof a);
    uint64_t total = 0;
    ASSERT_EQ(stream->readFully(b, sizeof b, &total), 0);
    EXPECT_EQ(total, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);  // 2^-512 chance of a false failure
    EXPECT_EQ(stream->bytesRead(), 128u);
}

}  // namespace
