// The wire layouts against bytes written out by hand: control-message framing, packet headers, the
// limits that make input malformed, and the version text.
#include <gtest/gtest.h>

#include "QDPTestSupport.h"
#include "qdp/QDPWire.h"

namespace {

struct FramingCase {
    const char* name;
    bool varint;
    int32_t type;
    Bytes body;
    Bytes wire;
};

TEST(QDPWire, ControlMessageFramingMatchesHandWrittenBytes) {
    const FramingCase cases[] = {
        {"type 11 in 1.3 framing", true, 11, hexBytes("aa"), hexBytes("04 16 aa")},
        {"type 11 in legacy framing", false, 11, hexBytes("aa"), hexBytes("0b 00 01 00 aa")},
        {"client hello, legacy", false, 0, textBytes(std::string("QDP001.004.000\0", 15)),
         concat({hexBytes("00 00 0f 00"), textBytes(std::string("QDP001.004.000\0", 15))})},
        {"empty body, 1.3", true, 10, {}, hexBytes("02 14")},
        {"type 64 takes two type bytes", true, 64, hexBytes("01"), hexBytes("06 80 01 01")},
        {"legacy type above 255", false, 0x1234, {}, hexBytes("34 12 00 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_EQ(qdpAppendFramedMessage(out, c.varint, c.type, c.body.data(), c.body.size()), NResultOK);
        EXPECT_EQ(out, c.wire);
        QDPFramedMessage message;
        ASSERT_EQ(qdpDecodeFramedMessage(c.wire.data(), c.wire.size(), c.varint, &message), NResultOK);
        EXPECT_EQ(message.type, c.type);
        EXPECT_EQ(message.totalLength, c.wire.size());
        EXPECT_EQ(Bytes(c.wire.begin() + int64_t(message.bodyOffset), c.wire.end()), c.body);
        // Every shorter prefix waits for more.
        for (size_t n = 0; n < c.wire.size(); ++n)
            EXPECT_EQ(qdpDecodeFramedMessage(c.wire.data(), n, c.varint, &message), NResultInsufficientData)
                << n;
    }
}

TEST(QDPWire, FramingRefusesWhatItCannotCarry) {
    Bytes out;
    Bytes big(0x10000);
    EXPECT_EQ(qdpAppendFramedMessage(out, false, 1, big.data(), big.size()), NResultOverflow);
    EXPECT_EQ(qdpAppendFramedMessage(out, false, -1, nullptr, 0), NResultOverflow);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(qdpAppendFramedMessage(out, true, 1, big.data(), big.size()), NResultOK);
}

TEST(QDPWire, MalformedControlFramesAreRefused) {
    const struct {
        const char* name;
        Bytes wire;
    } cases[] = {
        {"negative length", hexBytes("01 02")},
        {"length over 16 MiB", hexBytes("82 80 80 10")},
        {"frame too short for its type", hexBytes("00")},
        {"type varint leaves the frame", hexBytes("02 80 01")},
        {"negative type", hexBytes("02 01")},
        {"type over 16 bits", hexBytes("06 80 80 08")},
        {"varint longer than ten bytes", hexBytes("ff ff ff ff ff ff ff ff ff ff 01")},
    };
    for (const auto& c : cases) {
        QDPFramedMessage message;
        EXPECT_EQ(qdpDecodeFramedMessage(c.wire.data(), c.wire.size(), true, &message), NResultQDPMalformed)
            << c.name;
    }
}

TEST(QDPWire, PacketHeaders) {
    const struct {
        const char* name;
        Bytes wire;
        uint8_t type;
        int64_t channel;
        int64_t timestamp;
        uint64_t headerLength;
    } cases[] = {
        {"channel data on channel 5", hexBytes("00 0a 06 01 02 03"), 0, 5, 0, 3},
        {"ack request -1", hexBytes("01 00 02 01"), 1, 0, 0, 3},
        {"recorded data, timestamp 0", hexBytes("80 02 00 04 02 aa"), 128, 1, 0, 4},
        {"recorded open, timestamp 1 s", hexBytes("81 00 80 89 7a 00"), 129, 0, 1000000, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDPPacketHeader header;
        ASSERT_EQ(qdpDecodePacketHeader(c.wire.data(), c.wire.size(), &header), NResultOK);
        EXPECT_EQ(header.type, c.type);
        EXPECT_EQ(header.channel, c.channel);
        EXPECT_EQ(header.timestamp, c.timestamp);
        EXPECT_EQ(header.headerLength, c.headerLength);
        EXPECT_EQ(header.headerLength + header.length, c.wire.size());
        for (size_t n = 0; n < c.wire.size(); ++n)
            EXPECT_EQ(qdpDecodePacketHeader(c.wire.data(), n, &header), NResultInsufficientData) << n;
        Bytes built;
        qdpAppendPacket(built, c.type, c.channel, c.timestamp, c.wire.data() + c.headerLength,
                        c.wire.size() - c.headerLength);
        EXPECT_EQ(built, c.wire);
    }
}

TEST(QDPWire, MalformedPacketHeadersAreRefusedAtOnce) {
    const struct {
        const char* name;
        Bytes wire;
    } cases[] = {
        {"negative channel", hexBytes("00 01 00")},
        {"channel above 32 bits", hexBytes("00 80 80 80 80 20 00")},
        {"negative length", hexBytes("00 02 03")},
        {"length over 16 MiB", hexBytes("00 02 82 80 80 10")},
        {"negative timestamp", hexBytes("80 02 01 00")},
        {"overlong channel varint", hexBytes("00 ff ff ff ff ff ff ff ff ff ff 01")},
    };
    for (const auto& c : cases) {
        QDPPacketHeader header;
        EXPECT_EQ(qdpDecodePacketHeader(c.wire.data(), c.wire.size(), &header), NResultQDPMalformed)
            << c.name;
    }
}

TEST(QDPWire, WholePacketPrefixForRawWrites) {
    Bytes ack = concat({hexBytes("02 00 18"), Bytes(12, 0x11)});  // 15 bytes
    Bytes twoAcks = concat({ack, ack});
    EXPECT_EQ(qdpWholePacketsPrefix(twoAcks.data(), twoAcks.size(), 8192), 30u);
    EXPECT_EQ(qdpWholePacketsPrefix(twoAcks.data(), twoAcks.size(), 20), 15u);
    EXPECT_EQ(qdpWholePacketsPrefix(twoAcks.data(), 29, 8192), 15u);
    // A packet larger than the limit goes out alone instead of staying queued.
    Bytes big;
    Bytes payload(9000, 0x22);
    qdpAppendPacket(big, 3, 0, 0, payload.data(), payload.size());
    Bytes queue = concat({big, ack});
    EXPECT_EQ(qdpWholePacketsPrefix(queue.data(), queue.size(), 8192), big.size());
    Bytes afterAck = concat({ack, big});
    EXPECT_EQ(qdpWholePacketsPrefix(afterAck.data(), afterAck.size(), 8192), 15u);
}

TEST(QDPWire, VersionText) {
    char text[kQDPVersionTextLength];
    qdpFormatVersionText(1, 4, 0, text);
    EXPECT_EQ(std::string(text, sizeof(text)), std::string("QDP001.004.000\0", 15));
    int32_t version[3] = {};
    ASSERT_TRUE(qdpParseVersionText(text, sizeof(text), version));
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 4);
    EXPECT_EQ(version[2], 0);
    for (const char* bad :
         {"QDX001.004.000", "QDP001-004.000", "QDP01.004.0000", "QDP001.004.00x", "QDP001.004"})
        EXPECT_FALSE(qdpParseVersionText(bad, std::strlen(bad), version)) << bad;
}

}  // namespace
