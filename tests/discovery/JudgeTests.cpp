// The readers of outside input: the banner and answer judges of the service probes, the ICMP answer
// reader and the NetBIOS node-status reader, each in a table of well-formed and hostile inputs. The
// NetBIOS answers are built here byte by byte from RFC 1002's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "discovery/NNetBIOSNodeStatus.h"
#include "discovery/NNetScannerICMP.h"
#include "discovery/NNetScannerService.h"
#include "http/NHTTPMessage.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(ServiceJudges, RFBBanners) {
    struct Case {
        std::string banner;
        bool valid;
        uint32_t major, minor;
    };
    const Case cases[] = {
        {"RFB 003.008\n", true, 3, 8},
        {"RFB 003.889\n", true, 3, 889},
        {"RFB 003.003\n", true, 3, 3},
        {"RFB 3.8\nxxxx", true, 3, 8},  // short numbers; what follows does not matter
        {"RFB  003.008", true, 3, 8},   // white space before a number is skipped
        {"RFB 0003.008", false, 0, 0},  // four digits: the dot is not where it must be
        {"RFB003.008\n", false, 0, 0},  // "RFB" must be followed by a space
        {"rfb 003.008\n", false, 0, 0},
        {"RFB -03.008\n", false, 0, 0},  // no signs
        {"RFB 003,008\n", false, 0, 0},
        {"RFB 003.", false, 0, 0},
        {std::string("RFB \0"
                     "03.008\n",
                     12),
         false, 0, 0},  // a zero byte ends the text
        {"SSH-2.0-Open", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t major = 77, minor = 77;
        std::vector<uint8_t> bytes = bytesOf(c.banner);
        EXPECT_EQ(NNetScannerServiceRFB::parseBanner(bytes.data(), bytes.size(), &major, &minor), c.valid)
            << c.banner;
        if (c.valid) {
            EXPECT_EQ(major, c.major) << c.banner;
            EXPECT_EQ(minor, c.minor) << c.banner;
        }
    }
}

TEST(ServiceJudges, SSHBanners) {
    EXPECT_TRUE(NNetScannerServiceSSH::isSSHBanner(reinterpret_cast<const uint8_t*>("SSH-"), 4));
    EXPECT_TRUE(NNetScannerServiceSSH::isSSHBanner(reinterpret_cast<const uint8_t*>("SSH-2.0-OpenSSH"), 15));
    EXPECT_FALSE(NNetScannerServiceSSH::isSSHBanner(reinterpret_cast<const uint8_t*>("SSH"), 3));
    EXPECT_FALSE(NNetScannerServiceSSH::isSSHBanner(reinterpret_cast<const uint8_t*>("ssh-"), 4));
    EXPECT_FALSE(NNetScannerServiceSSH::isSSHBanner(reinterpret_cast<const uint8_t*>("RFB "), 4));
}

// Feeds an answer byte by byte to an AMT service, as its probe does.
struct AMTOutcome {
    bool decided;
    bool valid;
    std::string version;
};

AMTOutcome feedAMT(const std::string& answer) {
    NRef<NNetScannerService> service =
        NNetScannerService::serviceWithKind(kNNetScannerServiceAMT, 16992, false, 0, 0);
    NNetScannerServiceAMT* amt = ncast<NNetScannerServiceAMT>(service.get());
    amt->beginResponse();
    bool decided = false;
    for (char c : answer)
        if (amt->takeResponseByte(static_cast<uint8_t>(c))) {
            decided = true;
            break;
        }
    NRef<NString> version = amt->serverVersion();
    return {decided, service->isValid(), version ? utf8(version.get()) : std::string()};
}

TEST(ServiceJudges, AMTAnswers) {
    AMTOutcome intel = feedAMT(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"Digest:1\"\r\nServer: Intel(R) Active "
        "Management Technology 11.8.55\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(intel.decided);
    EXPECT_TRUE(intel.valid);
    EXPECT_EQ(intel.version, "11.8.55");

    AMTOutcome noVersion = feedAMT("HTTP/1.1 401 Unauthorized\r\nServer: Intel\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(noVersion.valid);
    EXPECT_EQ(noVersion.version, "");

    // A complete answer that is not AMT's decides nothing until the connection ends; a byte after it
    // ends the probe, not valid.
    AMTOutcome ok = feedAMT("HTTP/1.1 200 OK\r\nServer: Intel AMT 1.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(ok.decided);
    EXPECT_FALSE(ok.valid);
    AMTOutcome okThenMore = feedAMT("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nX");
    EXPECT_TRUE(okThenMore.decided);
    EXPECT_FALSE(okThenMore.valid);

    AMTOutcome otherServer =
        feedAMT("HTTP/1.1 401 Unauthorized\r\nServer: Apache 2.4\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(otherServer.valid);
    AMTOutcome garbage = feedAMT("\x01\x02garbage-without-a-space\n\n");
    EXPECT_TRUE(garbage.decided);
    EXPECT_FALSE(garbage.valid);
    AMTOutcome hugeLength =
        feedAMT("HTTP/1.1 401 X\r\nServer: Intel 1\r\nContent-Length: 99999999999999\r\n\r\n");
    EXPECT_TRUE(hugeLength.decided);
    EXPECT_FALSE(hugeLength.valid);
}

// ---- ICMP ----

std::vector<uint8_t> ipv4Header(uint8_t protocol, const char* source, const char* destination,
                                uint64_t payload) {
    std::vector<uint8_t> h(20, 0);
    h[0] = 0x45;
    const uint16_t total = static_cast<uint16_t>(20 + payload);
    h[2] = static_cast<uint8_t>(total >> 8);
    h[3] = static_cast<uint8_t>(total);
    h[8] = 64;
    h[9] = protocol;
    uint32_t s = address(source)->ipv4Address();
    uint32_t d = address(destination)->ipv4Address();
    std::memcpy(&h[12], &s, 4);
    std::memcpy(&h[16], &d, 4);
    return h;
}

std::vector<uint8_t> echoReply(uint16_t id, uint16_t seq, bool ourData = true) {
    std::vector<uint8_t> request(kNICMPEchoRequestLength);
    nicmpBuildEchoRequest(id, seq, request.data());
    request[0] = kNICMPTypeEchoReply;
    if (!ourData) request[12] ^= 0xFF;
    return request;
}

// An error quoting our echo request to `destination`.
std::vector<uint8_t> errorQuoting(uint8_t type, uint8_t code, uint16_t id, uint16_t seq,
                                  const char* destination, uint64_t quotedRequestBytes = 8) {
    std::vector<uint8_t> request(kNICMPEchoRequestLength);
    nicmpBuildEchoRequest(id, seq, request.data());
    std::vector<uint8_t> message = {type, code, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> quoted = ipv4Header(1, "10.83.0.1", destination, request.size());
    message.insert(message.end(), quoted.begin(), quoted.end());
    message.insert(message.end(), request.begin(), request.begin() + static_cast<long>(quotedRequestBytes));
    return message;
}

TEST(ICMPAnswers, RequestBytes) {
    uint8_t request[kNICMPEchoRequestLength];
    nicmpBuildEchoRequest(0x1234, 0x0102, request);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[4], 0x12);
    EXPECT_EQ(request[7], 0x02);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(request + 8), 33),
              std::string("01234567890123456789012345678901\0", 33));
    // The checksum sums to zero over the whole message.
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < sizeof request; i += 2)
        sum += static_cast<uint32_t>((request[i] << 8) | request[i + 1]);
    sum += static_cast<uint32_t>(request[sizeof request - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
}

TEST(ICMPAnswers, ReaderTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool withIP;
        bool read;
        uint8_t type;
        uint16_t id, seq;
        bool dataMatches;
        int32_t status;  // for errors
    };
    std::vector<uint8_t> reply = echoReply(7, 9);
    std::vector<uint8_t> withHeader = ipv4Header(1, "10.83.1.1", "10.83.0.1", reply.size());
    withHeader.insert(withHeader.end(), reply.begin(), reply.end());
    std::vector<uint8_t> notICMP = ipv4Header(17, "10.83.1.1", "10.83.0.1", reply.size());
    notICMP.insert(notICMP.end(), reply.begin(), reply.end());
    std::vector<uint8_t> badIHL = withHeader;
    badIHL[0] = 0x4F;  // a header longer than the packet
    std::vector<uint8_t> timestampReply = {14, 0, 0, 0, 0, 7, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint8_t> quotesNonEcho = errorQuoting(3, 1, 7, 9, "10.83.1.5");
    quotesNonEcho[8 + 20] = 13;  // the quoted message is no echo request
    const Case cases[] = {
        {"our reply", reply, false, true, 0, 7, 9, true, 0},
        {"our reply behind its IP header", withHeader, true, true, 0, 7, 9, true, 0},
        {"a reply with other data", echoReply(7, 9, false), false, true, 0, 7, 9, false, 0},
        {"a reply cut short", std::vector<uint8_t>(reply.begin(), reply.begin() + 20), false, true, 0, 7, 9,
         false, 0},
        {"seven bytes", std::vector<uint8_t>(reply.begin(), reply.begin() + 7), false, false, 0, 0, 0, false,
         0},
        {"not ICMP", notICMP, true, false, 0, 0, 0, false, 0},
        {"a header longer than the packet", badIHL, true, false, 0, 0, 0, false, 0},
        {"a timestamp reply", timestampReply, false, false, 0, 0, 0, false, 0},
        {"host unreachable", errorQuoting(3, 1, 7, 9, "10.83.1.5"), false, true, 3, 7, 9, false, 11003},
        {"network unreachable", errorQuoting(3, 0, 7, 9, "10.83.1.5"), false, true, 3, 7, 9, false, 11002},
        {"time exceeded", errorQuoting(11, 0, 7, 9, "10.83.1.5"), false, true, 11, 7, 9, false, 11013},
        {"an error quoting too little", errorQuoting(3, 1, 7, 9, "10.83.1.5", 6), false, false, 0, 0, 0,
         false, 0},
        {"an error quoting no echo request", quotesNonEcho, false, false, 0, 0, 0, false, 0},
        {"an echo request", std::vector<uint8_t>{8, 0, 0, 0, 0, 7, 0, 9}, false, false, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        NICMPAnswer answer;
        const bool read = nicmpReadAnswer(c.bytes.data(), c.bytes.size(), c.withIP, &answer);
        EXPECT_EQ(read, c.read) << c.name;
        if (!read || !c.read) continue;
        EXPECT_EQ(answer.type, c.type) << c.name;
        EXPECT_EQ(answer.identifier, c.id) << c.name;
        EXPECT_EQ(answer.sequence, c.seq) << c.name;
        if (answer.isEchoReply()) {
            EXPECT_EQ(answer.dataMatches, c.dataMatches) << c.name;
        } else {
            EXPECT_EQ(nicmpStatusForError(answer.type, answer.code), c.status) << c.name;
            EXPECT_EQ(answer.quotedDestination, address("10.83.1.5")->ipv4Address()) << c.name;
        }
    }
    NICMPAnswer answer;
    ASSERT_TRUE(nicmpReadAnswer(withHeader.data(), withHeader.size(), true, &answer));
    EXPECT_EQ(answer.source, address("10.83.1.1")->ipv4Address());
}

// ---- NetBIOS ----

TEST(NetBIOSMessages, RequestAndNameEncoding) {
    std::vector<uint8_t> request = nnetbiosNodeStatusRequest(0xBEEF);
    std::vector<uint8_t> expected = {0xBE, 0xEF, 0x00, 0x10, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x20, 0x43, 0x4B};
    expected.insert(expected.end(), 30, 0x41);
    expected.insert(expected.end(), {0x00, 0x00, 0x21, 0x00, 0x01});
    EXPECT_EQ(request, expected);

    std::vector<uint8_t> pc = nnetbiosEncodeName("pc", 0);
    ASSERT_EQ(pc.size(), 34u);
    std::vector<uint8_t> plain;  // "PC" and 13 blanks and the zero suffix, split into halves
    std::string raw = std::string("PC") + std::string(13, ' ') + std::string(1, '\0');
    plain.push_back(0x20);
    for (char c : raw) {
        plain.push_back(static_cast<uint8_t>('A' + ((static_cast<uint8_t>(c) >> 4) & 0x0F)));
        plain.push_back(static_cast<uint8_t>('A' + (static_cast<uint8_t>(c) & 0x0F)));
    }
    plain.push_back(0);
    EXPECT_EQ(pc, plain);
}

struct NameEntry {
    std::string name;  // padded with blanks to 15 bytes unless 15 long already
    uint8_t suffix;
    bool group;
};

// A node-status answer: `count` in the count byte (default: the entries' number), the entries, the
// unit id and `statistics` more bytes; the data length as the bytes say unless given.
std::vector<uint8_t> nodeStatus(const std::vector<NameEntry>& entries, int count = -1, bool unitId = true,
                                int statistics = 46, int dataLength = -1) {
    std::vector<uint8_t> m = {0x12, 0x34, 0x84, 0x00, 0, 0, 0, 1, 0, 0, 0, 0};
    std::vector<uint8_t> name = nnetbiosEncodeName("*", 0);
    m.insert(m.end(), name.begin(), name.end());
    m.insert(m.end(), {0x00, 0x21, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
    m.push_back(static_cast<uint8_t>(count < 0 ? entries.size() : static_cast<size_t>(count)));
    for (const NameEntry& e : entries) {
        std::string padded = e.name;
        padded.resize(15, ' ');
        m.insert(m.end(), padded.begin(), padded.end());
        m.push_back(e.suffix);
        m.push_back(e.group ? 0x84 : 0x04);
        m.push_back(0x00);
    }
    if (unitId) m.insert(m.end(), {0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
    m.insert(m.end(), static_cast<size_t>(statistics), 0);
    const size_t length = dataLength < 0 ? m.size() - 56 : static_cast<size_t>(dataLength);
    m[54] = static_cast<uint8_t>(length >> 8);
    m[55] = static_cast<uint8_t>(length);
    return m;
}

TEST(NetBIOSMessages, NodeStatusReaderTable) {
    const std::vector<NameEntry> table = {
        {"WORKGROUP", 0x00, true}, {"PC1", 0x00, false}, {"PC1", 0x20, false}, {"USER", 0x03, false}};
    std::vector<uint8_t> full = nodeStatus(table);
    std::vector<uint8_t> exact = nodeStatus(table, -1, false, 0);             // 57 + 18n bytes
    std::vector<uint8_t> withUnit = nodeStatus(table, -1, true, 1);           // 64 + 18n bytes
    std::vector<uint8_t> unitOnly = nodeStatus(table, -1, true, 0);           // 63 + 18n bytes
    std::vector<uint8_t> overCount = nodeStatus(table, 200);                  // count past the bytes
    std::vector<uint8_t> cutShort(full.begin(), full.begin() + 80);           // mid-table
    std::vector<uint8_t> lyingLength = nodeStatus(table, -1, true, 46, 900);  // data length past the end
    std::vector<uint8_t> shortLength = nodeStatus(table, -1, true, 46, 30);   // table past the data length
    std::vector<uint8_t> request = nnetbiosNodeStatusRequest(1);              // not a response
    std::vector<uint8_t> noAnswers = full;
    noAnswers[7] = 0;
    std::vector<uint8_t> otherType = full;
    otherType[47] = 0x20;
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool read;
        bool table;
        size_t names;
        bool unit;
    };
    const Case cases[] = {
        {"a whole answer", &full, true, true, 4, true},
        {"exactly 57 + 18n bytes", &exact, true, false, 0, false},
        {"63 + 18n bytes", &unitOnly, true, true, 4, false},
        {"64 + 18n bytes", &withUnit, true, true, 4, true},
        {"a count past the bytes", &overCount, true, false, 0, false},
        {"cut short in the table", &cutShort, true, false, 0, false},
        {"a data length past the end", &lyingLength, true, false, 0, false},
        {"a data length shorter than the table", &shortLength, true, false, 0, false},
        {"a request", &request, false, false, 0, false},
        {"no answer record", &noAnswers, false, false, 0, false},
        {"another record type", &otherType, true, false, 0, false},
    };
    for (const Case& c : cases) {
        NNetBIOSNodeStatus status;
        EXPECT_EQ(nnetbiosReadNodeStatus(c.bytes->data(), c.bytes->size(), &status), c.read) << c.name;
        if (!c.read) continue;
        EXPECT_EQ(status.transactionId, 0x1234) << c.name;
        EXPECT_EQ(status.hasNameTable, c.table) << c.name;
        EXPECT_EQ(status.names.size(), c.names) << c.name;
        EXPECT_EQ(status.hasUnitId, c.unit) << c.name;
    }
    NNetBIOSNodeStatus status;
    ASSERT_TRUE(nnetbiosReadNodeStatus(full.data(), full.size(), &status));
    EXPECT_TRUE(status.names[0].isGroup());
    EXPECT_FALSE(status.names[1].isGroup());
    EXPECT_EQ(status.names[3].suffix, 0x03);
    EXPECT_EQ(std::memcmp(status.unitId, "\x52\x54\x00\x12\x34\x56", 6), 0);
    for (uint64_t cut = 0; cut < full.size(); ++cut) {  // every prefix reads without reading past it
        NNetBIOSNodeStatus partial;
        (void)nnetbiosReadNodeStatus(full.data(), cut, &partial);
    }
}

TEST(NetBIOSMessages, NameTexts) {
    auto textOf = [](const std::string& raw, std::string* out) {
        NNetBIOSName entry;
        std::memset(entry.name, 0, sizeof entry.name);
        std::memcpy(entry.name, raw.data(), raw.size() < 15 ? raw.size() : 15);
        entry.suffix = 0;
        entry.flags = 0;
        return nnetbiosNameText(entry, out);
    };
    std::string out;
    EXPECT_TRUE(textOf("PC1            ", &out));
    EXPECT_EQ(out, "PC1            ");
    EXPECT_TRUE(textOf("EV\x1b[2JIL\x07\x7f", &out));  // terminal controls are dropped
    EXPECT_EQ(out, "EV[2JIL");
    EXPECT_TRUE(textOf(std::string("AB\0CD", 5), &out));
    EXPECT_EQ(out, "AB");
    EXPECT_FALSE(textOf("caf\xc3\xa9", &out));
}

}  // namespace
