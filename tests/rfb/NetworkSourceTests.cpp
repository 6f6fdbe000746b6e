// The input source: exact reads and their failures, and the scratch buffers that only grow.
#include <gtest/gtest.h>

#include <cstring>

#include "RFBTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "rfb/RFBNetworkSource.h"
#include "support/LogCapture.h"

namespace {

NRef<RFBNetworkSource> sourceOver(const Bytes& bytes) {
    NRef<NData> data = NData::dataWithBytes(bytes.data(), bytes.size());
    return RFBNetworkSource::sourceWithStream(NDataInputStream::streamWithData(data.get()).get());
}

}  // namespace

TEST(RFBNetworkSource, ReadsExactCountsAndPassesFailuresOn) {
    NRef<RFBNetworkSource> source = sourceOver(bytesOf("01 0203 040506"));
    uint8_t one = 0;
    uint8_t two[2] = {};
    uint8_t four[4] = {};
    ASSERT_EQ(source->readExactly(&one, 1).code(), 0);
    ASSERT_EQ(source->readExactly(two, 2).code(), 0);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(two[1], 3);
    // Three bytes remain: a read of four ends with the end of the stream, the three bytes delivered.
    EXPECT_EQ(source->readExactly(four, 4).code(), NResultEOF.code());
    EXPECT_EQ(hexOf(Bytes(four, four + 3)), "040506");

    NRef<RFBNetworkSource> cancelled = sourceOver(bytesOf("01"));
    cancelled->cancel();
    EXPECT_TRUE(cancelled->sourceStream()->isCancelled());
    EXPECT_EQ(cancelled->readExactly(&one, 1).code(), NResultCancelled.code());
    EXPECT_FALSE(RFBNetworkSource::sourceWithStream(nullptr));
}

TEST(RFBNetworkSource, BuffersGrowToPowersOfTwoAndKeepTheirContents) {
    LogCapture log;
    NRef<RFBNetworkSource> source = sourceOver(Bytes());
    EXPECT_TRUE(log.mentions("zlib buffer allocated, size 2048."));
    ASSERT_EQ(source->networkBufferSize(), 2048u);
    ASSERT_EQ(source->zlibBufferSize(), 2048u);
    std::memcpy(source->networkBuffer(), "kept", 4);

    struct Row {
        uint64_t request;
        uint64_t size;
    };
    const Row rows[] = {{5, 2048}, {2048, 2048}, {3000, 4096}, {4097, 8192}, {8192, 8192}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        ASSERT_EQ(source->ensureNetworkBuffer(row.request).code(), 0);
        EXPECT_EQ(source->networkBufferSize(), row.size);
        ASSERT_EQ(source->ensureZlibBuffer(row.request).code(), 0);
        EXPECT_EQ(source->zlibBufferSize(), row.size);
    }
    EXPECT_EQ(std::memcmp(source->networkBuffer(), "kept", 4), 0);
    EXPECT_TRUE(log.mentions("network buffer reallocated, length 4096"));
    EXPECT_TRUE(log.mentions("zlib buffer reallocated, size 8192 ("));

    // A length from the server beyond any message is refused, and the buffer stays as it was.
    EXPECT_EQ(source->ensureNetworkBuffer(uint64_t(1) << 40).code(), NResultOverflow.code());
    EXPECT_EQ(source->networkBufferSize(), 8192u);
    EXPECT_EQ(source->allocateZlibBuffer(100).code(), NResultFail.code());
    EXPECT_TRUE(log.mentions("zlib buffer already allocated."));
}
