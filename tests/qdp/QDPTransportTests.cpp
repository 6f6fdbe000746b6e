// The transport over loopback TCP against the test server: framed and packet modes, split and merged
// reads, malformed input, periodic acks and the ack path back into the writer. Golden bytes are
// written out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "QDPTestServer.h"
#include "QDPTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "net/NSocketStream.h"
#include "qdp/QDPMultichannelWriter.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "support/Waiting.h"

namespace {

constexpr int64_t kStart = 1000000000;  // the fake clock's first reading

Bytes le32(uint32_t v) {
    return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A client transport (source and destination) connected to the test server over TCP.
struct Link {
    QDPTestServer server;
    NRef<FakeClock> clock = nnew<FakeClock>(kStart);
    NRef<NSocket> client;
    NRef<QDPTransportDest> dest;
    NRef<QDPTransportSrc> src;
    NRef<EventRecorder> events = nnew<EventRecorder>();
    NResult lastRead = NResultOK;

    explicit Link(QDPTestServer::Transport transport = QDPTestServer::Transport::TCP) : server(transport) {
        client = server.connectClient();
        EXPECT_TRUE(client);
        if (!client) return;
        dest = nnew<QDPTransportDest>(clock.get());
        dest->replaceOutputStream(NSocketOutputStream::streamWithSocket(client.get()).get(), false);
        src = nnew<QDPTransportSrc>(dest.get(), nullptr, nullptr, clock.get());
        src->replaceStreams(NSocketInputStream::streamWithSocket(client.get()).get());
        events->listenTo(src.get());
    }
    ~Link() {
        if (src) src->cancel();
        if (dest) dest->cancel();
        src = nullptr;
        dest = nullptr;
        if (client) client->close();
        client = nullptr;
        server.close();
    }
    void packetMode() {
        src->setVarintFraming();
        dest->setVarintFraming();
        server.setVarintFraming(true);
        src->setPacketMode();
        ASSERT_EQ(dest->startMultichannel(), NResultOK);
    }
    // Read steps until the condition holds (true) or a step fails or 20 s pass (false).
    bool readUntil(const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            lastRead = src->readOnce(0.05);
            if (lastRead != NResultOK || std::chrono::steady_clock::now() > deadline) return condition();
        }
        return true;
    }
    bool readEvents(size_t count) {
        return readUntil([&] { return events->events().size() >= count; });
    }
    Bytes receive(size_t count) {
        Bytes bytes;
        EXPECT_EQ(server.receive(count, &bytes), NResultOK);
        return bytes;
    }
};

const Bytes kHelloBody = textBytes(std::string("QDP001.004.000\0", 15));

TEST(QDPTransport, LegacyFramingThenVarintFramingBothWays) {
    Link link;
    ASSERT_EQ(link.dest->writeControlMessage(0, kHelloBody.data(), kHelloBody.size()), NResultOK);
    EXPECT_EQ(link.receive(19), concat({hexBytes("00 00 0f 00"), kHelloBody}));

    ASSERT_EQ(link.server.send(concat({hexBytes("01 00 0f 00"), kHelloBody})), NResultOK);
    ASSERT_TRUE(link.readEvents(1));
    EXPECT_EQ(link.events->events()[0],
              "control 1 " + EventRecorder::hex(kHelloBody.data(), kHelloBody.size()));

    link.src->setVarintFraming();
    link.dest->setVarintFraming();
    ASSERT_EQ(link.server.send(hexBytes("04 16 aa 02 14")), NResultOK);
    ASSERT_TRUE(link.readEvents(3));
    EXPECT_EQ(link.events->events()[1], "control 11 aa");
    EXPECT_EQ(link.events->events()[2], "control 10 ");
    uint8_t body = 0xaa;
    ASSERT_EQ(link.dest->writeControlMessage(11, &body, 1), NResultOK);
    EXPECT_EQ(link.receive(3), hexBytes("04 16 aa"));
}

TEST(QDPTransport, TestServerAnswersTheHelloAndSwitchesToVarintFraming) {
    Link link;
    ASSERT_EQ(link.dest->writeControlMessage(0, kHelloBody.data(), kHelloBody.size()), NResultOK);
    ASSERT_EQ(link.server.answerHello(1, 4, 0), NResultOK);
    ASSERT_TRUE(link.readEvents(1));
    EXPECT_EQ(link.events->events()[0],
              "control 1 " + EventRecorder::hex(kHelloBody.data(), kHelloBody.size()));
    ASSERT_EQ(link.server.sendFramed(11, {0xaa}), NResultOK);
    link.src->setVarintFraming();
    ASSERT_TRUE(link.readEvents(2));
    EXPECT_EQ(link.events->events()[1], "control 11 aa");
}

TEST(QDPTransport, LegacyTimeOutKeepsAPartialHeader) {
    Link link;
    ASSERT_EQ(link.server.send(hexBytes("0b 00")), NResultOK);
    // The step times out with half a header: no message, and the two bytes are not lost.
    EXPECT_EQ(link.src->readOnce(0.05), NResultOK);
    EXPECT_TRUE(link.events->events().empty());
    ASSERT_EQ(link.server.send(hexBytes("01 00 aa")), NResultOK);
    ASSERT_TRUE(link.readEvents(1));
    EXPECT_EQ(link.events->events()[0], "control 11 aa");
}

TEST(QDPTransport, VarintFramingLengthOfTenBytesIsRefused) {
    Link link;
    link.src->setVarintFraming();
    ASSERT_EQ(link.server.send(Bytes(10, 0xff)), NResultOK);
    EXPECT_FALSE(link.readEvents(1));
    EXPECT_EQ(link.lastRead, NResultFail);
}

TEST(QDPTransport, PacketModeWritesGoldenPackets) {
    Link link;
    link.packetMode();
    NRef<NOutputStream> five = link.dest->multichannel()->streamForChannel(5);
    ASSERT_EQ(five->write(hexBytes("01 02 03").data(), 3), NResultOK);
    EXPECT_EQ(link.receive(6), hexBytes("00 0a 06 01 02 03"));
    uint8_t body = 0xaa;
    ASSERT_EQ(link.dest->writeControlMessage(11, &body, 1), NResultOK);
    EXPECT_EQ(link.receive(6), hexBytes("00 00 06 04 16 aa"));
    ASSERT_EQ(link.dest->sendAckRequest(100000), NResultOK);
    EXPECT_EQ(link.receive(6), hexBytes("01 00 06 c0 9a 0c"));
    ASSERT_EQ(link.dest->sendFlagAndText9(true, "hi"), NResultOK);
    EXPECT_EQ(link.receive(7), hexBytes("09 00 08 01 04 68 69"));
}

TEST(QDPTransport, SplitAndMergedReads) {
    Link link;
    link.packetMode();
    link.src->addChannelHandler(1, link.events.get(), nullptr);
    ASSERT_EQ(link.server.send(hexBytes("00 02 06 01 02")), NResultOK);
    // Wait until the first part has been taken in, then make sure it alone delivers nothing.
    ASSERT_TRUE(waitUntil([&] { return link.client->waitReadable(0) == NResultOK; }));
    EXPECT_EQ(link.src->readOnce(0.05), NResultOK);
    EXPECT_TRUE(link.events->events().empty());
    ASSERT_EQ(link.server.send(hexBytes("03")), NResultOK);
    ASSERT_TRUE(link.readEvents(1));
    EXPECT_EQ(link.events->events()[0], "data 1 010203");

    // Several packets in one read: unknown channels and types are skipped, the rest come in order.
    Bytes merged = concat({hexBytes("00 12 02 ee"),        // channel 9: no handler
                           hexBytes("4d 00 04 01 02"),     // type 77: unknown
                           hexBytes("00 00 06 04 16 aa"),  // control message on channel 0
                           hexBytes("00 02 04 04 05"),     // channel 1
                           hexBytes("03 00 02 0e")});      // type 3, value 7
    ASSERT_EQ(link.server.send(merged), NResultOK);
    ASSERT_TRUE(link.readEvents(4));
    std::vector<std::string> expected{"data 1 010203", "control 11 aa", "data 1 0405", "t3 7"};
    EXPECT_EQ(link.events->events(), expected);
}

TEST(QDPTransport, MalformedPacketsFailTheReadStep) {
    const struct {
        const char* name;
        Bytes wire;
    } cases[] = {
        {"negative channel", hexBytes("00 01 00")},
        {"negative length", hexBytes("00 02 01")},
        {"length over 16 MiB", hexBytes("00 02 82 80 80 10")},
        {"negative timestamp", hexBytes("80 02 03 00")},
        {"empty ack request", hexBytes("01 00 00")},
        {"type 3 without its value", hexBytes("03 00 00")},
        {"rate report with two values", hexBytes("04 00 04 02 02")},
        {"type 5 with a plist longer than the payload", hexBytes("05 00 04 02 10")},
        {"type 6 with a negative value", hexBytes("06 00 02 01")},
        {"type 7 without its byte", hexBytes("07 00 02 02")},
        {"type 9 without its flag", hexBytes("09 00 00")},
        {"type 9 with a text longer than the payload", hexBytes("09 00 06 01 0a 41")},
        {"type 10 with one flag", hexBytes("0a 00 02 01")},
        {"type 13 with one value", hexBytes("0d 00 02 02")},
        {"recorded open without descriptor length", hexBytes("81 00 00 02 02")},
        {"recorded close without channel", hexBytes("82 00 00 00")},
        {"control frame with a negative length", hexBytes("00 00 02 01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        link.packetMode();
        ASSERT_EQ(link.server.send(c.wire), NResultOK);
        EXPECT_FALSE(link.readUntil([] { return false; }));
        EXPECT_EQ(link.lastRead, NResultQDPMalformed);
    }
}

TEST(QDPTransport, ListenersOfThePacketTypes) {
    Link link;
    link.packetMode();
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NNumber::numberWithInt(1).get(), NSTR("a"));
    NRef<NData> plist = NPropertyList::dataWithPropertyList(info.get());
    Bytes plistBytes(plist->bytes(), plist->bytes() + plist->length());
    Bytes type5Payload = hexBytes("08");
    qdpAppendVarint(type5Payload, int64_t(plistBytes.size()));
    type5Payload.insert(type5Payload.end(), plistBytes.begin(), plistBytes.end());
    Bytes packets;
    qdpAppendPacket(packets, 5, 0, 0, type5Payload.data(), type5Payload.size());
    qdpAppendPacket(packets, 12, 0, 0, plistBytes.data(), plistBytes.size());
    Bytes tail =
        concat({hexBytes("06 00 02 10"), hexBytes("07 00 04 03 2a"), hexBytes("08 00 00"),
                hexBytes("09 00 02 00"), hexBytes("09 00 08 01 04 68 69"), hexBytes("0a 00 04 01 00"),
                hexBytes("0a 00 06 00 01 06"), hexBytes("0b 00 00"), hexBytes("0c 00 02 00"),
                hexBytes("0d 00 04 02 04"), hexBytes("02 00 16 00 00 00 00 00 00 00 00 00 00 00")});
    ASSERT_EQ(link.server.send(concat({packets, tail})), NResultOK);
    std::vector<std::string> expected{"t5 4 dict", "peer 1",    "t6 8",    "t7 -2 42",
                                      "t8",        "t9 0 null", "t9 1 hi", "t10 1 0 0",
                                      "t10 0 1 3", "t11",       "t13 1 2"};
    ASSERT_TRUE(link.readEvents(expected.size()));
    EXPECT_EQ(link.events->events(), expected);  // the bad peer info and the 11-byte ack call nobody
    EXPECT_EQ(link.lastRead, NResultOK);
}

TEST(QDPTransport, PeriodicAcksAfterAnAckRequest) {
    Link link;
    link.packetMode();
    link.src->addChannelHandler(1, link.events.get(), nullptr);
    ASSERT_EQ(link.server.send(concat({hexBytes("00 02 06 01 02 03"), hexBytes("01 00 06 c0 9a 0c")})),
              NResultOK);
    ASSERT_TRUE(link.readUntil([&] { return link.src->ackRequested(); }));
    EXPECT_EQ(link.src->ackInterval(), 100000);

    // The first ack goes out at once; the next one only when the interval has passed.
    ASSERT_EQ(link.src->readOnce(0), NResultOK);
    Bytes firstAck = concat({hexBytes("02 00 18"), le32(3), le32(uint32_t(kStart)), le32(uint32_t(kStart))});
    EXPECT_EQ(link.receive(15), firstAck);
    link.clock->advance(100000);
    ASSERT_EQ(link.src->readOnce(0), NResultOK);  // exactly the interval: not yet
    link.clock->advance(1);
    ASSERT_EQ(link.src->readOnce(0), NResultOK);
    EXPECT_EQ(link.receive(15), concat({hexBytes("02 00 18"), le32(3), le32(uint32_t(kStart)),
                                        le32(uint32_t(kStart + 100001))}));

    // -1 switches acks off, and so does 0; a channel packet written afterwards is the next thing sent.
    for (const Bytes& off : {hexBytes("01 00 02 01"), hexBytes("01 00 02 00")}) {
        ASSERT_EQ(link.server.send(hexBytes("01 00 06 c0 9a 0c")), NResultOK);
        ASSERT_TRUE(link.readUntil([&] { return link.src->ackRequested(); }));
        ASSERT_EQ(link.server.send(off), NResultOK);
        ASSERT_TRUE(link.readUntil([&] { return !link.src->ackRequested(); }));
        EXPECT_EQ(link.src->ackInterval(), 0);
        link.clock->advance(1000000);
        ASSERT_EQ(link.src->readOnce(0), NResultOK);
    }
    ASSERT_EQ(link.dest->multichannel()->streamForChannel(7)->write("z", 1), NResultOK);
    Bytes rest = link.receive(4);
    // An ack may have gone out between the request and the switch-off read; skip whole acks.
    while (rest[0] == 0x02) {
        (void)link.receive(11);  // the rest of an ack
        rest = link.receive(4);
    }
    EXPECT_EQ(rest, hexBytes("00 0e 02 7a"));
}

TEST(QDPTransport, PeerAcksReachTheWritersEstimator) {
    Link link;
    link.packetMode();
    ASSERT_EQ(link.dest->sendAckRequest(100000), NResultOK);  // switches send marks on
    QDPPacketHeader header;
    Bytes payload;
    ASSERT_EQ(link.server.receivePacket(&header, &payload), NResultOK);
    Bytes data(100, 0x5a);
    ASSERT_EQ(link.dest->multichannel()->streamForChannel(3)->write(data.data(), data.size()), NResultOK);
    ASSERT_EQ(link.server.receivePacket(&header, &payload), NResultOK);
    EXPECT_EQ(payload, data);
    NRef<QDPMultichannelWriter> writer = link.dest->writer();
    ASSERT_TRUE(waitUntil([&] { return writer->estimatorSnapshot().pendingMarks() == 1; }));
    link.clock->advance(30000);
    ASSERT_EQ(link.server.sendAck(5000, 7000), NResultOK);  // the peer held the ack for 2000 µs
    ASSERT_TRUE(link.readUntil([&] { return writer->estimatorSnapshot().lastAck().receivedBytes == 100; }));
    EXPECT_EQ(writer->estimatorSnapshot().roundTripTime(), 28000);
    EXPECT_EQ(link.dest->networkRateInfo()->rateInfo().roundTripTime, 28000);
}

TEST(QDPTransport, ProxyRateReportsAreStoredWithTheirTime) {
    Link link;
    link.dest->replaceOutputStream(NSocketOutputStream::streamWithSocket(link.client.get()).get(), true);
    link.packetMode();
    link.src->addChannelHandler(1, link.events.get(), nullptr);
    ASSERT_EQ(link.server.send(concat({hexBytes("04 00 06 02 04 06"), hexBytes("00 02 02 01")})), NResultOK);
    ASSERT_TRUE(link.readEvents(1));
    NNetworkRateInfo info = link.dest->networkRateInfo()->rateInfo();
    EXPECT_EQ(info.roundTripTime, 1);
    EXPECT_EQ(info.rate, 2);
    EXPECT_EQ(info.bufferedBytes, 3);
    EXPECT_EQ(info.time, kStart);
}

TEST(QDPTransport, ControlMessageWritesReportTheirStatus) {
    Link link;
    Bytes big(0x10000, 1);
    EXPECT_EQ(link.dest->writeControlMessage(3, big.data(), big.size()),
              NResultOverflow);  // legacy: 16-bit length
    link.dest->setVarintFraming();
    EXPECT_EQ(link.dest->writeControlMessage(3, big.data(), big.size()), NResultOK);
    EXPECT_EQ(link.receive(4 + big.size()), concat({hexBytes("82 80 08 06"), big}));  // L = 65537
    link.dest->cancel();
    EXPECT_EQ(link.dest->writeControlMessage(3, big.data(), 1), NResultCancelled);
}

TEST(QDPTransport, RecordedEndPausesAndRefusesResume) {
    Link link;
    link.packetMode();
    // Timestamped one second ahead: a live connection does not pace it.
    ASSERT_EQ(link.server.send(hexBytes("84 00 80 89 7a 00")), NResultOK);
    ASSERT_TRUE(link.readEvents(1));
    EXPECT_EQ(link.events->events()[0], "end");
    EXPECT_TRUE(link.clock->waits().empty());
    EXPECT_TRUE(link.src->isPaused());
    link.src->resume();
    EXPECT_TRUE(link.src->isPaused());
    EXPECT_EQ(link.src->readOnce(0.01), NResultOK);  // nothing more is read
}

TEST(QDPTransport, CancelEndsReadsAndDropsHandlers) {
    Link link;
    link.src->addChannelHandler(4, link.events.get(), nullptr);
    link.src->addChannelHandler(4, nnew<EventRecorder>().get(), nullptr);
    EXPECT_EQ(link.src->channelInfoForId(4)->handler(),
              static_cast<MQDPTransportCallback*>(link.events.get()));
    EXPECT_EQ(link.src->takeNextChannelId(), 1);
    EXPECT_EQ(link.src->takeNextChannelId(), 2);
    link.src->setVarintFraming();
    std::thread canceller([&] {
        EXPECT_TRUE(waitUntil([&] { return link.src->state() == QDPTransportSrc::kStateRunning; }));
        link.src->cancel();
    });
    // 1.3 framing keeps waiting for a length until the source finishes.
    EXPECT_EQ(link.src->readOnce(0.05), NResultCancelled);
    canceller.join();
    EXPECT_FALSE(link.src->channelInfoForId(4));
    EXPECT_EQ(link.src->readOnce(0.05), NResultCancelled);
}

TEST(QDPTransport, ReaderThreadDeliversAndReportsTheEnd) {
    Link link;
    link.src->readFailureListeners.addFunction(
        link.events.get(),
        +[](EventRecorder* r, int32_t status) { r->add("failure " + std::to_string(status)); });
    ASSERT_EQ(link.src->startReaderThread(), NResultOK);
    ASSERT_EQ(link.server.send(hexBytes("0b 00 01 00 aa")), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return link.events->events().size() == 1; }));
    link.src->pause();
    link.src->resume();
    link.server.close();  // the peer goes: the thread reports the end of the stream once
    ASSERT_TRUE(waitUntil([&] { return link.events->events().size() == 2; }));
    std::vector<std::string> expected{"control 11 aa", "failure " + std::to_string(NResultEOF.code())};
    EXPECT_EQ(link.events->events(), expected);
}

TEST(QDPTransport, ReliableUDPSocketCarriesChannelsItself) {
    Link link(QDPTestServer::Transport::ReliableUDP);
    ASSERT_TRUE(link.client);
    link.packetMode();
    EXPECT_FALSE(link.dest->writer());  // the socket's own channels, no writer of ours
    link.src->addChannelHandler(3, link.events.get(), nullptr);
    ASSERT_EQ(link.server.sendOnChannel(0, hexBytes("04 16 aa")), NResultOK);
    ASSERT_TRUE(link.readEvents(1));
    ASSERT_EQ(link.server.sendOnChannel(3, hexBytes("01 02")), NResultOK);
    ASSERT_TRUE(link.readEvents(2));
    std::vector<std::string> expected{"control 11 aa", "data 3 0102"};
    EXPECT_EQ(link.events->events(), expected);

    ASSERT_EQ(link.dest->multichannel()->streamForChannel(4)->write("xy", 2), NResultOK);
    int64_t channel = -1;
    Bytes got;
    ASSERT_EQ(link.server.receiveOnChannel(&channel, &got), NResultOK);
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(got, textBytes("xy"));
    uint8_t body = 0xaa;
    ASSERT_EQ(link.dest->writeControlMessage(11, &body, 1), NResultOK);
    ASSERT_EQ(link.server.receiveOnChannel(&channel, &got), NResultOK);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(got, hexBytes("04 16 aa"));
    EXPECT_EQ(link.dest->sendAck(1, 2, 3), NResultNotReady);  // no control packets on such a socket
}

}  // namespace
