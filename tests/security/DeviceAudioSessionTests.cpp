// The plain device audio session: what serves when no implementation is registered (this test program
// registers none).
#include <gtest/gtest.h>

#include "platform/audio/NDeviceAudioSession.h"

namespace {

TEST(DeviceAudioSession, ThePlainSessionAcceptsEveryRequest) {
    NRef<NDeviceAudioSession> session = NDeviceAudioSession::shared();
    ASSERT_TRUE(session);
    EXPECT_STREQ(session->className(), "NDeviceAudioSession");
    const int32_t requests[][2] = {{2, 0}, {0, 0}, {1, 1}, {-1, -1}, {INT32_MAX, INT32_MIN}};
    for (const auto& request : requests) EXPECT_EQ(session->configure(request[0], request[1]), NResultOK);
}

TEST(DeviceAudioSession, EachRequestMakesANewSession) {
    NRef<NDeviceAudioSession> first = NDeviceAudioSession::shared();
    NRef<NDeviceAudioSession> second = NDeviceAudioSession::shared();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(ncast<NDeviceAudioSession>(first.get()), first.get());
    EXPECT_TRUE(ncast<NObject>(first.get()));
}

}  // namespace
