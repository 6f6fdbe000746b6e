// The input source: exact reads and their failures, the deadline that bounds them, and the scratch
// buffers that only grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "RFBTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NDataStreams.h"
#include "rfb/RFBNetworkSource.h"
#include "support/LogCapture.h"

namespace {

NRef<RFBNetworkSource> sourceOver(const Bytes& bytes) {
    NRef<NData> data = NData::dataWithBytes(bytes.data(), bytes.size());
    return RFBNetworkSource::sourceWithStream(NDataInputStream::streamWithData(data.get()).get());
}

// A server that never stops sending, one byte at a time with a short pause before each: a read of
// many bytes keeps getting some, so only an overall limit ends it.
class NetworkSourceTrickle : public NInputStream {
    N_OBJECT(NetworkSourceTrickle)
public:
    void* cast(const char* token) override {
        N_CAST_AS(NetworkSourceTrickle)
        return NInputStream::cast(token);
    }
    NResult waitForDataWithTimeout(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 0.002)));
        ready_ = true;
        return NResultOK;
    }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        if (!ready_ || length == 0) return NResultEmpty;
        ready_ = false;
        static_cast<uint8_t*>(buffer)[0] = 0x5a;
        if (count) *count = 1;
        ++delivered;
        return NResultOK;
    }
    uint64_t delivered = 0;

private:
    bool ready_ = false;
};

double networkSourceSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// With a deadline, a read that keeps getting bytes still ends with NResultTimeout once it passes,
// long before the stream's own time-out (here two minutes), through the read-ahead buffer and around it;
// the stream's time-out is as before afterwards. A deadline already passed fails before anything is
// read, and a cleared one lets reads take their time again.
TEST(RFBNetworkSource, ADeadlineEndsReadsOfATricklingStream) {
    constexpr double kStreamTimeout = 120.0;
    constexpr double kSafetyNet = 60.0;  // far below the stream's own time-out, far above the deadline
    for (uint64_t length : {uint64_t(4096), RFBNetworkSource::kReadAheadSize * 4}) {
        SCOPED_TRACE(length);
        NRef<NetworkSourceTrickle> stream = nnew<NetworkSourceTrickle>();
        stream->setTimeout(kStreamTimeout);
        NRef<RFBNetworkSource> source = RFBNetworkSource::sourceWithStream(stream.get());
        Bytes buffer(length);
        const auto start = std::chrono::steady_clock::now();
        source->setDeadline(NClock::monotonicMicroseconds() + 200 * 1000);
        EXPECT_EQ(source->readExactly(buffer.data(), length).code(), NResultTimeout.code());
        EXPECT_LT(networkSourceSecondsSince(start), kSafetyNet);
        EXPECT_GT(stream->delivered, 0u);
        EXPECT_LT(stream->delivered, length);
        EXPECT_EQ(stream->timeout(), kStreamTimeout);

        const uint64_t before = stream->delivered;
        EXPECT_EQ(source->readExactly(buffer.data(), 1).code(), NResultTimeout.code());
        EXPECT_EQ(stream->delivered, before);

        source->setDeadline(0);
        EXPECT_EQ(source->readExactly(buffer.data(), 3).code(), NResultOK.code());
        EXPECT_EQ(hexOf(Bytes(buffer.begin(), buffer.begin() + 3)), "5a5a5a");
    }
}
