#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NData.h"
#include "net/NWakeOnLAN.h"
#include "net/NetTestSupport.h"

namespace {

std::string packetBytesOf(NData* data) {
    return data ? data->stdString() : std::string("(null)");
}

}  // namespace

TEST(WakeOnLAN, MagicPacketRepeatsTheAddressSixteenTimes) {
    NRef<NWakeOnLAN> wol = NWakeOnLAN::create();
    ASSERT_TRUE(wol);
    const std::string mac("\x00\x11\x22\x33\x44\x55", 6);
    NRef<NMutableData> packet = wol->magicPacket(NData::dataWithBytes(mac.data(), mac.size()).get());
    ASSERT_EQ(packet->length(), 102u);
    std::string expected(6, '\xff');
    for (int i = 0; i < 16; ++i) expected += mac;
    EXPECT_TRUE(packetBytesOf(packet.get()) == expected);

    // The length is not checked: any bytes are repeated, none give the header alone.
    EXPECT_EQ(packetBytesOf(wol->magicPacket(NData::dataWithBytes("\x01\x02", 2).get()).get()).size(),
              6u + 32u);
    EXPECT_EQ(packetBytesOf(wol->magicPacket(NData::dataWithBytes("", 0).get()).get()),
              std::string(6, '\xff'));
    EXPECT_FALSE(wol->magicPacket(nullptr));
}

TEST(WakeOnLAN, TargetsPortNineOfTheTargetOrTheBroadcastAddress) {
    NRef<NSocketEndpoint> broadcast = NWakeOnLAN::endpointForTarget(nullptr);
    EXPECT_EQ(describe(broadcast->address().get()), "255.255.255.255");
    EXPECT_EQ(broadcast->port(), 9);
    NRef<NSocketEndpoint> aimed = NWakeOnLAN::endpointForTarget(NSocketAddress::ipv6Loopback().get());
    EXPECT_TRUE(aimed->address()->isEqual(NSocketAddress::ipv6Loopback().get()));
    EXPECT_EQ(aimed->port(), 9);
}

TEST(WakeOnLAN, SendsTenPacketsToTheTarget) {
    NRef<NWakeOnLAN> wol = NWakeOnLAN::create();
    const std::string mac("\xa0\xb1\xc2\xd3\xe4\xf5", 6);
    NRef<NData> address = NData::dataWithBytes(mac.data(), mac.size());
    const std::string expected = packetBytesOf(wol->magicPacket(address.get()).get());
    for (int32_t family : {kNSocketAddressFamilyIPv4, kNSocketAddressFamilyIPv6}) {
        NRef<NSocket> listener = NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family, 0).get());
        ASSERT_TRUE(listener);
        ASSERT_EQ(wol->sendToEndpoint(address.get(), listener->localEndpoint().get()), NResultOK);
        for (int i = 0; i < NWakeOnLAN::kSendCount; ++i) {
            char buffer[512];
            uint64_t count = 0;
            ASSERT_EQ(listener->waitReadable(20.0), NResultOK) << i;
            ASSERT_EQ(listener->receiveFrom(buffer, sizeof(buffer), &count, nullptr), NResultOK);
            EXPECT_TRUE(std::string(buffer, count) == expected) << i;
        }
        EXPECT_EQ(listener->waitReadable(0), NResultSocketEmpty);  // ten, not more
    }
    EXPECT_EQ(wol->sendToEndpoint(nullptr, loopbackEndpoint(kNSocketAddressFamilyIPv4, 9).get()),
              NResultInvalidArguments);
}
