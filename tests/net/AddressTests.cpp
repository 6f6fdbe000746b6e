#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "support/TestText.h"

namespace {

NRef<NSocketAddress> parse(const char* text) {
    return NSocketAddressPosix::addressWithString(NString::stringWithUTF8String(text).get());
}

// ---- parsing ----

struct ParseCase {
    const char* input;
    int32_t family;        // 0: refused
    const char* expected;  // the text form
};

TEST(SocketAddress, ParsesOnlyNumericTexts) {
    const ParseCase cases[] = {
        {"127.0.0.1", kNSocketAddressFamilyIPv4, "127.0.0.1"},
        {"0.0.0.0", kNSocketAddressFamilyIPv4, "0.0.0.0"},
        {"255.255.255.255", kNSocketAddressFamilyIPv4, "255.255.255.255"},
        {"::1", kNSocketAddressFamilyIPv6, "::1"},
        {"::", kNSocketAddressFamilyIPv6, "::"},
        {"fd00:0:0:0:0:0:0:5", kNSocketAddressFamilyIPv6, "fd00::5"},
        {"2001:DB8::A:0:0:1", kNSocketAddressFamilyIPv6, "2001:db8::a:0:0:1"},
        {"::ffff:10.1.2.3", kNSocketAddressFamilyIPv6, "::ffff:10.1.2.3"},
        {"localhost", 0, nullptr},
        {"example.com", 0, nullptr},
        {"", 0, nullptr},
        {"127.1", 0, nullptr},
        {"0x7f.0.0.1", 0, nullptr},
        {"256.0.0.1", 0, nullptr},
        {"1.2.3.4.5", 0, nullptr},
        {" 127.0.0.1", 0, nullptr},
        {"127.0.0.1 ", 0, nullptr},
        {"[::1]", 0, nullptr},
        {"1:2:3:4:5:6:7:8:9", 0, nullptr},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.input);
        NRef<NSocketAddress> address = parse(c.input);
        if (c.family == 0) {
            EXPECT_FALSE(address);
            continue;
        }
        ASSERT_TRUE(address);
        EXPECT_EQ(address->family(), c.family);
        EXPECT_EQ(text(address.get()), c.expected);
        EXPECT_EQ(std::string(address->stringValue()->UTF8String()), c.expected);
    }
    EXPECT_FALSE(NSocketAddressPosix::addressWithString(nullptr));
    // A zero unit inside the text ends nothing early: the whole text must be an address.
    const char16_t units[] = {u'1', u'.', u'2', u'.', u'3', u'.', u'4', 0, u'x'};
    EXPECT_FALSE(NSocketAddressPosix::addressWithString(NString::stringWithCharacters(units, 9).get()));
}

TEST(SocketAddress, ParseIPv4AnswersTheValueInNetworkOrder) {
    uint32_t value = 0;
    EXPECT_EQ(NSocketAddressPosix::parseIPv4(NSTR("192.168.1.20"), &value), NResultOK);
    EXPECT_EQ(value, inet_addr("192.168.1.20"));
    value = 77;
    EXPECT_EQ(NSocketAddressPosix::parseIPv4(NSTR("::1"), &value), NResultFail);
    EXPECT_EQ(NSocketAddressPosix::parseIPv4(NSTR("host"), &value), NResultFail);
    EXPECT_EQ(NSocketAddressPosix::parseIPv4(nullptr, &value), NResultFail);
    EXPECT_EQ(value, 77u);
}

// ---- classification ----

struct ClassCase {
    const char* address;
    bool isPrivate;
    bool isLoopback;
    bool isAny;
};

TEST(SocketAddress, ClassificationTable) {
    const ClassCase cases[] = {
        {"10.0.0.0", true, false, false},
        {"10.255.255.255", true, false, false},
        {"9.255.255.255", false, false, false},
        {"11.0.0.0", false, false, false},
        {"172.16.0.1", true, false, false},
        {"172.31.255.255", true, false, false},
        {"172.15.255.255", false, false, false},
        {"172.32.0.0", false, false, false},
        {"192.168.0.1", true, false, false},
        {"192.168.255.255", true, false, false},
        {"192.167.255.255", false, false, false},
        {"192.169.0.0", false, false, false},
        {"127.0.0.1", false, true, false},
        {"127.0.0.2", false, false, false},
        {"0.0.0.0", false, false, true},
        {"8.8.8.8", false, false, false},
        {"::1", false, true, false},
        {"::", false, false, false},
        {"fd12:3456::1", true, false, false},
        {"fc00::1", false, false, false},
        {"fe80::1", false, false, false},
        {"::ffff:127.0.0.1", false, false, false},
        {"2001:db8::1", false, false, false},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.address);
        NRef<NSocketAddress> address = parse(c.address);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->isPrivate(), c.isPrivate);
        EXPECT_EQ(address->isLoopback(), c.isLoopback);
        EXPECT_EQ(address->isAny(), c.isAny);
    }
}

TEST(SocketAddress, WellKnownAddressesAndIPv4Values) {
    EXPECT_EQ(text(NSocketAddress::ipv4Any().get()), "0.0.0.0");
    EXPECT_TRUE(NSocketAddress::ipv4Any()->isAny());
    EXPECT_EQ(text(NSocketAddress::ipv4Loopback().get()), "127.0.0.1");
    EXPECT_EQ(text(NSocketAddress::ipv6Any().get()), "::");
    EXPECT_FALSE(NSocketAddress::ipv6Any()->isAny());
    EXPECT_EQ(text(NSocketAddress::ipv6Loopback().get()), "::1");
    EXPECT_TRUE(NSocketAddress::ipv6Loopback()->isLoopback());

    NRef<NSocketAddress> address = parse("192.168.1.2");
    EXPECT_EQ(address->ipv4AddressHostOrder(), 0xC0A80102u);
    EXPECT_EQ(address->ipv4Address(), htonl(0xC0A80102u));
    EXPECT_TRUE(address->isEqual(NSocketAddressPosix::addressWithIPv4(htonl(0xC0A80102u)).get()));
    EXPECT_EQ(text(NSocketAddressPosix::addressWithIPv4(0).get()), "0.0.0.0");
    EXPECT_EQ(parse("::1")->ipv4Address(), 0u);
    EXPECT_EQ(parse("::1")->ipv4AddressHostOrder(), 0u);
}

TEST(SocketAddress, EqualityIsFamilyAndBytes) {
    EXPECT_TRUE(parse("10.1.2.3")->isEqual(parse("10.1.2.3").get()));
    EXPECT_EQ(parse("10.1.2.3")->hash(), parse("10.1.2.3")->hash());
    EXPECT_FALSE(parse("10.1.2.3")->isEqual(parse("10.1.2.4").get()));
    EXPECT_TRUE(parse("fd00::1")->isEqual(parse("FD00:0::1").get()));
    // The same four bytes as IPv4 and at the end of an IPv6 address are different addresses.
    EXPECT_FALSE(parse("0.0.0.1")->isEqual(parse("::1").get()));
    EXPECT_FALSE(parse("127.0.0.1")->isEqual(parse("::ffff:127.0.0.1").get()));
    EXPECT_FALSE(parse("127.0.0.1")->isEqual(NSTR("127.0.0.1")));
    EXPECT_FALSE(parse("127.0.0.1")->isEqual(nullptr));
}

TEST(SocketAddress, SystemRecordsRoundTrip) {
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = htons(8080);
    inet_pton(AF_INET6, "::ffff:192.0.2.7", &mapped.sin6_addr);
    // A dual-stack socket reports IPv4 peers in the mapped form: they come out as IPv4 addresses.
    NRef<NSocketAddress> address = NSocketAddressPosix::addressWithSockaddr(&mapped, sizeof(mapped));
    ASSERT_TRUE(address);
    EXPECT_EQ(address->family(), kNSocketAddressFamilyIPv4);
    EXPECT_EQ(text(address.get()), "192.0.2.7");
    EXPECT_EQ(NSocketAddressPosix::portOfSockaddr(&mapped, sizeof(mapped)), 8080);
    // A short record and a foreign family are refused.
    EXPECT_FALSE(NSocketAddressPosix::addressWithSockaddr(&mapped, sizeof(sockaddr_in)));
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_FALSE(NSocketAddressPosix::addressWithSockaddr(&unix, sizeof(unix)));
    EXPECT_EQ(NSocketAddressPosix::portOfSockaddr(&unix, sizeof(unix)), -1);

    sockaddr_storage storage;
    ASSERT_EQ(address->getSocketAddress(65535, false, &storage), sizeof(sockaddr_in));
    auto* plain = reinterpret_cast<sockaddr_in*>(&storage);
    EXPECT_EQ(plain->sin_family, AF_INET);
    EXPECT_EQ(ntohs(plain->sin_port), 65535);
    EXPECT_EQ(plain->sin_addr.s_addr, address->ipv4Address());
    ASSERT_EQ(address->getSocketAddress(1, true, &storage), sizeof(sockaddr_in6));
    EXPECT_TRUE(
        address->isEqual(NSocketAddressPosix::addressWithSockaddr(&storage, sizeof(sockaddr_in6)).get()));
    // Ports outside 0-65535 give no record.
    EXPECT_EQ(address->getSocketAddress(65536, false, &storage), 0u);
    EXPECT_EQ(address->getSocketAddress(-1, false, &storage), 0u);
}

// ---- endpoints ----

TEST(SocketEndpoint, HostStringsAreNumericOnlyAndKeepThePort) {
    NRef<NSocketEndpoint> v4 = NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 80);
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->family(), kNSocketAddressFamilyIPv4);
    EXPECT_EQ(text(v4.get()), "127.0.0.1:80");
    NRef<NSocketEndpoint> v6 = NSocketEndpoint::endpointWithHostString(NSTR("::1"), 443);
    ASSERT_TRUE(v6);
    EXPECT_EQ(text(v6.get()), "[::1]:443");
    EXPECT_FALSE(NSocketEndpoint::endpointWithHostString(NSTR("localhost"), 80));
    EXPECT_FALSE(NSocketEndpoint::endpointWithHostString(nullptr, 80));
    // No range check here: the socket refuses such a port when it is used.
    NRef<NSocketEndpoint> far = NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 70000);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->port(), 70000);
    EXPECT_FALSE(far->hasValidPort());
    EXPECT_TRUE(NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0)->hasValidPort());
    EXPECT_EQ(text(NSocketEndpoint::endpointWithIPv4(0, 9).get()), "0.0.0.0:9");
    EXPECT_FALSE(NSocketEndpoint::endpointWithAddress(nullptr, 1));
}

TEST(SocketEndpoint, EqualWhenAddressAndPortAreEqual) {
    NRef<NSocketEndpoint> a = NSocketEndpoint::endpointWithHostString(NSTR("10.0.0.1"), 5900);
    NRef<NSocketEndpoint> b = NSocketEndpoint::endpointWithAddress(parse("10.0.0.1").get(), 5900);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    b->setPort(5901);
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(NSocketEndpoint::endpointWithHostString(NSTR("10.0.0.2"), 5900).get()));
    NRef<NObject> copy = a->copy();
    EXPECT_NE(copy.get(), static_cast<NObject*>(a.get()));
    EXPECT_TRUE(a->isEqual(copy.get()));
}

TEST(HostEndpoint, EqualWhenHostTextAndPortAreEqual) {
    NRef<NHostEndpoint> a = NHostEndpoint::endpointWithHost(NSTR("server.example"), 22);
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->host()->UTF8String()), "server.example");
    EXPECT_EQ(a->port(), 22);
    EXPECT_EQ(text(a.get()), "server.example:22");
    EXPECT_TRUE(a->isEqual(NHostEndpoint::endpointWithHost(NSTR("server.example"), 22).get()));
    EXPECT_FALSE(a->isEqual(NHostEndpoint::endpointWithHost(NSTR("Server.example"), 22).get()));
    EXPECT_FALSE(a->isEqual(NHostEndpoint::endpointWithHost(NSTR("server.example"), 23).get()));
    EXPECT_FALSE(NHostEndpoint::endpointWithHost(nullptr, 22));
    // The host text is the endpoint's own copy.
    NRef<NMutableString> host = NMutableString::stringWithString(NSTR("a"));
    NRef<NHostEndpoint> b = NHostEndpoint::endpointWithHost(host.get(), 1);
    host->appendUTF8String("b");
    EXPECT_EQ(std::string(b->host()->UTF8String()), "a");
}

}  // namespace

TEST(HostEndpoint, HostTextsAreNamesOrNumericAddressesOnly) {
    const std::string label63(63, 'a');
    const std::string long254 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'a');
    const struct {
        std::string text;
        bool host;
    } cases[] = {
        {"127.0.0.1", true},
        {"::1", true},
        {"desk.local", true},
        {"desk.local.", true},
        {"Build_Box-2", true},
        {"b\xC3\xBCro-pc.local", true},  // a local network name beyond ASCII
        {label63 + ".example", true},
        {std::string(64, 'a') + ".example", false},
        {long254.substr(0, 253), true},
        {long254, false},
        {"", false},
        {".", false},
        {"a..b", false},
        {".a", false},
        {"file:///etc/passwd", false},
        {"http://desk.local", false},
        {"desk.local:5900", false},
        {"[::1]", false},
        {"user@desk", false},
        {"desk local", false},
        {"desk\tlocal", false},
        {"desk\nlocal", false},
        {"desk/path", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NHostEndpoint::isHostText(NString::stringWithUTF8String(c.text.c_str()).get()), c.host)
            << c.text;
    EXPECT_FALSE(NHostEndpoint::isHostText(nullptr));
}
