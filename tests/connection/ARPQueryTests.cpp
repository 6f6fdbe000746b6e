// The ARP table reader: complete entries only, bad lines skipped, unreadable tables and addresses
// the table cannot hold refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "connection/NARPQuery.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"
#include "support/TestFiles.h"

namespace {

constexpr const char* kHeader =
    "IP address       HW type     Flags       HW address            Mask     Device\n";

std::string macText(NData* mac) {
    std::string text;
    char part[4];
    for (uint64_t i = 0; i < mac->length(); ++i) {
        std::snprintf(part, sizeof part, i ? ":%02x" : "%02x", static_cast<const uint8_t*>(mac->bytes())[i]);
        text += part;
    }
    return text;
}

struct TableCase {
    const char* name;
    std::string rows;
    const char* host;
    const char* expected;  // null: not found
};

TEST(ARPQuery, ReadsTables) {
    const TableCase cases[] = {
        {"complete entry", "192.168.1.7 0x1 0x2 AA:bb:cc:dd:ee:0f * eth0\n", "192.168.1.7",
         "aa:bb:cc:dd:ee:0f"},
        {"second of two",
         "10.0.0.1 0x1 0x2 00:11:22:33:44:55 * eth0\n10.0.0.2 0x1 0x6 66:77:88:99:aa:bb * eth0\n", "10.0.0.2",
         "66:77:88:99:aa:bb"},
        {"incomplete entry", "10.0.0.3 0x1 0x0 00:00:00:00:00:00 * eth0\n", "10.0.0.3", nullptr},
        {"complete flag, zero address", "10.0.0.3 0x1 0x2 00:00:00:00:00:00 * eth0\n", "10.0.0.3", nullptr},
        {"prefix of another host", "10.0.0.30 0x1 0x2 00:11:22:33:44:55 * eth0\n", "10.0.0.3", nullptr},
        {"short address", "10.0.0.4 0x1 0x2 00:11:22:33:44 * eth0\n", "10.0.0.4", nullptr},
        {"bad digit", "10.0.0.4 0x1 0x2 00:11:22:33:44:5g * eth0\n", "10.0.0.4", nullptr},
        {"bad separator", "10.0.0.4 0x1 0x2 00-11-22-33-44-55 * eth0\n", "10.0.0.4", nullptr},
        {"bad flags", "10.0.0.4 0x1 2 00:11:22:33:44:55 * eth0\n", "10.0.0.4", nullptr},
        {"truncated line", "10.0.0.4 0x1\n", "10.0.0.4", nullptr},
        {"garbage then entry", "\x01\xff junk\n\n10.0.0.5 0x1 0x2 01:02:03:04:05:06 * eth0", "10.0.0.5",
         "01:02:03:04:05:06"},
        {"header only", "", "10.0.0.5", nullptr},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NData> mac;
        const NResult r = NARPQuery::macInTable(std::string(kHeader) + c.rows, c.host, &mac);
        if (c.expected) {
            ASSERT_TRUE(r.isOK());
            EXPECT_EQ(macText(mac.get()), c.expected);
        } else {
            EXPECT_EQ(r.code(), NResultNotFound.code());
            EXPECT_FALSE(mac);
        }
    }
}

TEST(ARPQuery, QueriesATableFile) {
    TempFolder dir("arp");
    const std::string path = dir.path() + "/arp";
    std::ofstream(path) << kHeader << "127.0.0.1 0x1 0x2 02:00:00:00:00:01 * lo\n";
    NRef<NARPQuery> query = NARPQuery::createWithTablePath(NString::stringWithUTF8String(path.c_str()).get());
    NRef<NData> mac;
    ASSERT_TRUE(query->query(NSocketAddress::ipv4Loopback().get(), &mac).isOK());
    EXPECT_EQ(macText(mac.get()), "02:00:00:00:00:01");

    EXPECT_EQ(query->query(NSocketAddress::ipv6Loopback().get(), &mac).code(),
              NResultInvalidArguments.code());
    EXPECT_EQ(query->query(nullptr, &mac).code(), NResultInvalidArguments.code());

    NRef<NARPQuery> missing =
        NARPQuery::createWithTablePath(NString::stringWithUTF8String((path + ".none").c_str()).get());
    EXPECT_EQ(missing->query(NSocketAddress::ipv4Loopback().get(), &mac).code(), NResultFail.code());
}

// The system's own table answers without failing: found or not found, never a crash.
TEST(ARPQuery, SystemTableAnswers) {
    NRef<NData> mac;
    const NResult r = NARPQuery::create()->query(NSocketAddress::ipv4Loopback().get(), &mac);
    EXPECT_TRUE(r.code() == NResultNotFound.code() || r.code() == NResultFail.code() || r.isOK());
}

}  // namespace
