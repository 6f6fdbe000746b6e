#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "foundation/core/NRandom.h"
#include "foundation/core/NResult.h"

namespace {

int gCalls = 0;

// Fails once with EINTR, then hands out at most 3 bytes of 0xAB per call.
ssize_t interruptedThenShort(void* buffer, size_t length, unsigned int) {
    if (gCalls++ == 0) {
        errno = EINTR;
        return -1;
    }
    size_t n = length < 3 ? length : 3;
    std::memset(buffer, 0xAB, n);
    return static_cast<ssize_t>(n);
}

ssize_t missingSystemCall(void*, size_t, unsigned int) {
    ++gCalls;
    errno = ENOSYS;
    return -1;
}

ssize_t brokenGenerator(void*, size_t, unsigned int) {
    errno = EIO;
    return -1;
}

class SourceScope {
public:
    explicit SourceScope(NRandomSource source) : old_(nrandomSetSourceForTesting(source)) { gCalls = 0; }
    ~SourceScope() { nrandomSetSourceForTesting(old_); }

private:
    NRandomSource old_;
};

TEST(Random, FillsWholeBuffersAndEmptyRequests) {
    EXPECT_EQ(nrandomBytes(nullptr, 0), 0);
    EXPECT_EQ(nrandomBytes(nullptr, 4), NResultInvalidArguments);
    std::vector<uint8_t> big(1 << 20, 0);
    EXPECT_EQ(nrandomBytes(big.data(), big.size()), 0);
    // A megabyte of zeros left somewhere would show as a long run; count zero bytes instead.
    size_t zeros = 0;
    for (uint8_t b : big) zeros += b == 0;
    EXPECT_LT(zeros, big.size() / 128);  // about 1/256 expected
}

TEST(Random, ValuesDiffer) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 64; ++i) seen.insert(nrandomUInt32());
    EXPECT_GT(seen.size(), 60u);
    uint8_t a[16], b[16];
    EXPECT_EQ(nrandomBytes(a, sizeof a), NResultOK);
    EXPECT_EQ(nrandomBytes(b, sizeof b), NResultOK);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(Random, RetriesInterruptionsAndCompletesShortAnswers) {
    SourceScope scope(interruptedThenShort);
    uint8_t buffer[10] = {};
    EXPECT_EQ(nrandomBytes(buffer, sizeof buffer), 0);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(gCalls, 5);  // one interruption, then 3 + 3 + 3 + 1 bytes
}

TEST(Random, FallsBackToTheDeviceWithoutTheSystemCall) {
    SourceScope scope(missingSystemCall);
    uint8_t buffer[64] = {};
    EXPECT_EQ(nrandomBytes(buffer, sizeof buffer), 0);
    EXPECT_EQ(gCalls, 1);
    int zeros = 0;
    for (uint8_t b : buffer) zeros += b == 0;
    EXPECT_LT(zeros, 8);
}

TEST(RandomDeathTest, AFailingGeneratorEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            nrandomSetSourceForTesting(brokenGenerator);
            uint32_t value = nrandomUInt32();
            (void)value;
        },
        "random generator failed");
}

}  // namespace
