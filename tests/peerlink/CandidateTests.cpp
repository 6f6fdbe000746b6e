// Candidate texts: written in the peers' form, read back as endpoints only from numeric addresses, and
// the route token's check.
#include <gtest/gtest.h>

#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDHyperCandidates.h"

namespace candidatetest {
namespace {

using peertest::describeObject;
using peertest::ns;
using peertest::sv;

struct CandidateCase {
    const char* text;
    const char* scheme;
    const char* endpoint;  // null: skipped
};

const CandidateCase kCandidateCases[] = {
    {"udp://192.0.2.7:41000", "udp", "192.0.2.7:41000"},
    {"udp://192.0.2.7:41000?type=local", "udp", "192.0.2.7:41000"},
    {"tcp://10.1.2.3:5800", "tcp", "10.1.2.3:5800"},
    {"tcp://10.1.2.3:5800/", "tcp", "10.1.2.3:5800"},
    {"udp://[fd00::5]:4000", "udp", "[fd00::5]:4000"},
    {"udp://fd00::5:4000", "udp", "[fd00::5]:4000"},
    {"udp://::1:4000?type=local", "udp", "[::1]:4000"},
    {"udp://192.0.2.7:65535", "udp", "192.0.2.7:65535"},
    // Skipped: another scheme (compared exactly), names (never looked up), no port, ports out of range.
    {"tcp://192.0.2.7:41000", "udp", nullptr},
    {"UDP://192.0.2.7:41000", "udp", nullptr},
    {"udp://localhost:41000", "udp", nullptr},
    {"udp://peer.example:41000", "udp", nullptr},
    {"udp://192.0.2.7", "udp", nullptr},
    {"udp://192.0.2.7:", "udp", nullptr},
    {"udp://192.0.2.7:0", "udp", nullptr},
    {"udp://192.0.2.7:65536", "udp", nullptr},
    {"udp://192.0.2.7:4x", "udp", nullptr},
    {"udp://192.0.2.7:-1", "udp", nullptr},
    {"udp://[fd00::5]4000", "udp", nullptr},
    {"udp://[fd00::5:4000", "udp", nullptr},
    {" udp://192.0.2.7:4000", "udp", nullptr},
    {"udp://192.0.2.7 :4000", "udp", nullptr},
    {"udp:192.0.2.7:4000", "udp", nullptr},
    {"", "udp", nullptr},
};

TEST(Candidates, ReadsNumericEndpointsOnly) {
    for (const CandidateCase& c : kCandidateCases) {
        SCOPED_TRACE(c.text);
        NRef<NSocketEndpoint> endpoint = QDHyperCandidates::endpointOfCandidate(ns(c.text).get(), c.scheme);
        if (!c.endpoint) {
            EXPECT_FALSE(endpoint) << describeObject(endpoint.get());
            continue;
        }
        ASSERT_TRUE(endpoint);
        EXPECT_EQ(describeObject(endpoint.get()), c.endpoint);
    }
    // A zero character cannot cut a candidate short into an address.
    const std::string cut("udp://192.0.2.7\0.9:4000", 24);
    EXPECT_FALSE(QDHyperCandidates::endpointOfCandidate(ns(cut).get(), "udp"));
}

TEST(Candidates, EndpointsOfASchemeKeepTheOrderAndSkipTheRest) {
    NRef<NArray> candidates = NArray::arrayWithObjects(
        NSTR("tcp://10.0.0.1:1000"), NSTR("udp://10.0.0.2:2000"), NNumber::numberWithInt(5).get(),
        NSTR("udp://name.example:3000"), NSTR("udp://10.0.0.3:3000?type=local"), NSTR("tcp://10.0.0.4:4000"));
    std::vector<std::string> udp =
        peertest::strings(QDHyperConnection::endpointsForScheme(candidates.get(), "udp").get());
    std::vector<std::string> tcp =
        peertest::strings(QDHyperConnection::endpointsForScheme(candidates.get(), "tcp").get());
    EXPECT_EQ(udp, (std::vector<std::string>{"10.0.0.2:2000", "10.0.0.3:3000"}));
    EXPECT_EQ(tcp, (std::vector<std::string>{"10.0.0.1:1000", "10.0.0.4:4000"}));
    EXPECT_EQ(QDHyperConnection::endpointsForScheme(nullptr, "udp")->count(), 0u);
}

TEST(Candidates, WritesThePeersForm) {
    NRef<NSocketAddress> v4 = NSocketAddressPosix::addressWithUTF8String("192.0.2.7");
    NRef<NSocketAddress> v6 = NSocketAddressPosix::addressWithUTF8String("fd00::5");
    EXPECT_EQ(sv(QDHyperCandidates::textWithAddress("tcp", v4.get(), 5800)), "tcp://192.0.2.7:5800");
    EXPECT_EQ(sv(QDHyperCandidates::textWithAddress("tcp", v6.get(), 5800)), "tcp://fd00::5:5800");
    EXPECT_EQ(sv(QDHyperCandidates::localUDPText(v4.get(), 41000)), "udp://192.0.2.7:41000?type=local");
    // What one side writes, the other reads back.
    for (NSocketAddress* address : {v4.get(), v6.get()}) {
        NRef<NSocketEndpoint> back = QDHyperCandidates::endpointOfCandidate(
            QDHyperCandidates::localUDPText(address, 41000).get(), "udp");
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->address()->isEqual(address));
        EXPECT_EQ(back->port(), 41000);
    }
}

TEST(RouteToken, RefusesLineBreaksAndControlCharacters) {
    const std::pair<std::string, bool> cases[] = {
        {"4f1c2a9e-b7d3-4d7e-9c11-0a2b3c4d5e6f", true},
        {"token with spaces and ; = signs", true},
        {"caf\xc3\xa9", true},
        {"", true},
        {"abc\r\nSet-Cookie: admin=1", false},
        {"abc\nX: y", false},
        {"abc\r", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
        {"del\x7f", false},
        {"bell\x07", false},
    };
    for (const auto& [token, usable] : cases) {
        SCOPED_TRACE(token);
        EXPECT_EQ(QDHyperProto::isUsableRouteToken(ns(token).get()), usable);
    }
    EXPECT_FALSE(QDHyperProto::isUsableRouteToken(nullptr));
}

}  // namespace
}  // namespace candidatetest
