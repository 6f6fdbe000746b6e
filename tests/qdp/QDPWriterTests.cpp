// The multichannel writer over a stream that keeps every write: packet layout, 64 KiB splitting,
// priority order, the control queue between channel packets, failures; and the ack estimator's
// vectors.
#include <gtest/gtest.h>

#include "QDPTestSupport.h"
#include "qdp/QDPAckEstimator.h"
#include "qdp/QDPMultichannelWriter.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPWire.h"
#include "support/Waiting.h"

namespace {

// The channel and payload length of each channel-data packet in a write list (other packets: their
// type as a negative channel).
std::vector<std::pair<int64_t, uint64_t>> packetsOf(const std::vector<Bytes>& writes) {
    std::vector<std::pair<int64_t, uint64_t>> packets;
    for (const Bytes& w : writes) {
        uint64_t offset = 0;
        while (offset < w.size()) {
            QDPPacketHeader header;
            EXPECT_EQ(qdpDecodePacketHeader(w.data() + offset, w.size() - offset, &header), NResultOK);
            if (header.headerLength == 0) break;
            packets.emplace_back(header.type == 0 ? header.channel : -int64_t(header.type), header.length);
            offset += header.headerLength + header.length;
        }
    }
    return packets;
}

struct WriterFixture {
    NRef<CaptureStream> output = nnew<CaptureStream>();
    NRef<FakeClock> clock = nnew<FakeClock>();
    NRef<QDPMultichannelWriter> writer = nnew<QDPMultichannelWriter>(output.get(), clock.get());
    ~WriterFixture() { writer->cancel(); }
    NRef<QDPMultichannelDest> stream(int64_t channel) {
        return NRef<QDPMultichannelDest>(ncast<QDPMultichannelDest>(writer->streamForChannel(channel).get()));
    }
    bool waitForTotal(uint64_t total) {
        return waitUntil([&] { return output->total() >= total; });
    }
};

Bytes ackPacket(uint8_t fill) {
    Bytes payload(12, fill);
    Bytes packet;
    qdpAppendPacket(packet, kQDPPacketAck, 0, 0, payload.data(), payload.size());
    return packet;
}

TEST(QDPMultichannelWriter, ChannelPacketLayout) {
    WriterFixture f;
    ASSERT_EQ(f.writer->startThread(), NResultOK);
    ASSERT_EQ(f.stream(5)->write("\x01\x02\x03", 3), NResultOK);
    ASSERT_TRUE(f.waitForTotal(6));
    EXPECT_EQ(f.output->all(), hexBytes("00 0a 06 01 02 03"));
    EXPECT_EQ(f.writer->streamForChannel(5).get(), static_cast<NOutputStream*>(f.stream(5).get()));
}

TEST(QDPMultichannelWriter, LargeWritesAreCutInto64KiBPackets) {
    WriterFixture f;
    ASSERT_EQ(f.writer->startThread(), NResultOK);
    Bytes data(100000, 0x33);
    ASSERT_EQ(f.stream(1)->write(data.data(), data.size()), NResultOK);
    ASSERT_TRUE(f.waitForTotal(100000 + 10));
    std::vector<Bytes> writes = f.output->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 5), hexBytes("00 02 80 80 08"));  // 65536
    EXPECT_EQ(writes[0].size(), 5u + 65536);
    EXPECT_EQ(Bytes(writes[1].begin(), writes[1].begin() + 5), hexBytes("00 02 c0 9a 04"));  // 34464
    EXPECT_EQ(writes[1].size(), 5u + 34464);
}

TEST(QDPMultichannelWriter, HighPriorityStreamsGoFirst) {
    WriterFixture f;
    NRef<QDPMultichannelDest> file = f.stream(3);  // created first: earlier in the ordinary order
    NRef<QDPMultichannelDest> input = f.stream(2);
    file->setPriority(1);
    input->setPriority(QDPMultichannelDest::kHighPriority);
    Bytes fileData(200000, 0xf1);
    Bytes inputData(100000, 0x12);
    ASSERT_EQ(file->write(fileData.data(), fileData.size()), NResultOK);
    ASSERT_EQ(input->write(inputData.data(), inputData.size()), NResultOK);
    ASSERT_EQ(f.writer->startThread(), NResultOK);
    ASSERT_TRUE(f.waitForTotal(300000));
    std::vector<std::pair<int64_t, uint64_t>> expected{{2, 65536}, {2, 34464}, {3, 65536},
                                                       {3, 65536}, {3, 65536}, {3, 3392}};
    EXPECT_EQ(packetsOf(f.output->writes()), expected);
}

TEST(QDPMultichannelWriter, InputQueuedDuringAFilePacketOvertakesTheRestOfTheFile) {
    WriterFixture f;
    NRef<QDPMultichannelDest> file = f.stream(3);
    NRef<QDPMultichannelDest> input = f.stream(2);
    file->setPriority(1);
    input->setPriority(QDPMultichannelDest::kHighPriority);
    Bytes fileData(200000, 0xf1);
    ASSERT_EQ(file->write(fileData.data(), fileData.size()), NResultOK);
    f.output->setHook([&](size_t index) {
        if (index == 0) {
            ASSERT_EQ(input->write("k", 1), NResultOK);
        }
    });
    ASSERT_TRUE(f.writer->startThread() == NResultOK);
    ASSERT_TRUE(f.waitForTotal(200001));
    std::vector<std::pair<int64_t, uint64_t>> expected{{3, 65536}, {2, 1}, {3, 65536}, {3, 65536}, {3, 3392}};
    EXPECT_EQ(packetsOf(f.output->writes()), expected);
}

TEST(QDPMultichannelWriter, ControlPacketsGoAheadAndBetweenChannelPackets) {
    WriterFixture f;
    Bytes big;
    Bytes bigPayload(9000, 0x44);
    qdpAppendPacket(big, kQDPPacketValue3, 0, 0, bigPayload.data(), bigPayload.size());
    ASSERT_EQ(f.writer->appendRaw(big.data(), big.size()), NResultOK);
    for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(f.writer->appendRaw(ackPacket(i).data(), 15), NResultOK);
    Bytes data(70000, 0x55);
    ASSERT_EQ(f.stream(4)->write(data.data(), data.size()), NResultOK);
    ASSERT_EQ(f.stream(4)->writeUnframed("pre", 3), NResultOK);
    f.output->setHook([&](size_t index) {
        if (index == 3) {
            ASSERT_EQ(f.writer->appendRaw(ackPacket(9).data(), 15), NResultOK);
        }
    });
    ASSERT_EQ(f.writer->startThread(), NResultOK);
    uint64_t total = big.size() + 45 + 3 + 5 + 65536 + 15 + 4 + (70000 - 65536);
    ASSERT_TRUE(f.waitForTotal(total));
    std::vector<Bytes> writes = f.output->writes();
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0], big);  // longer than a raw write: alone, not stuck
    EXPECT_EQ(writes[1], concat({ackPacket(0), ackPacket(1), ackPacket(2)}));
    EXPECT_EQ(writes[2], textBytes("pre"));
    EXPECT_EQ(writes[3].size(), 5u + 65536);
    EXPECT_EQ(writes[4], ackPacket(9));
    EXPECT_EQ(writes[5].size(), 4u + 70000 - 65536);
}

TEST(QDPMultichannelWriter, WriteFailureIsReportedOnceAndCancelSilencesIt) {
    WriterFixture f;
    NRef<EventRecorder> events = nnew<EventRecorder>();
    f.writer->addErrorListener(
        NSelectorBase::selectorWithFunction(
            events.get(), +[](EventRecorder* r, int32_t s) { r->add(std::to_string(s)); })
            .get());
    f.output->failWith(NResultSocketResetByPeer);
    ASSERT_EQ(f.writer->startThread(), NResultOK);
    ASSERT_EQ(f.stream(1)->write("a", 1), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return !events->events().empty(); }));
    f.writer->cancel();
    EXPECT_EQ(events->events(), std::vector<std::string>{"-106"});
    EXPECT_EQ(f.stream(1)->write("a", 1), NResultCancelled);
    EXPECT_EQ(f.stream(7)->write("a", 1), NResultCancelled);  // made after cancel
}

TEST(QDPMultichannelWriter, DestinationReportsItsWritersFailure) {
    NRef<CaptureStream> output = nnew<CaptureStream>();
    NRef<QDPTransportDest> dest = nnew<QDPTransportDest>(nnew<FakeClock>().get());
    dest->replaceOutputStream(output.get(), false);
    NRef<EventRecorder> events = nnew<EventRecorder>();
    dest->addErrorListener(NSelectorBase::selectorWithFunction(
                               events.get(), +[](EventRecorder* r, int32_t s) { r->add(std::to_string(s)); })
                               .get());
    ASSERT_EQ(dest->startMultichannel(), NResultOK);
    ASSERT_TRUE(dest->writer());
    EXPECT_EQ(dest->networkRateInfo().get(), static_cast<MNetworkRateInfo*>(dest->writer().get()));
    output->failWith(NResultSocketResetByPeer);
    ASSERT_EQ(dest->multichannel()->streamForChannel(2)->write("a", 1), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return !events->events().empty(); }));
    EXPECT_EQ(events->events(), std::vector<std::string>{"-106"});
    dest->cancel();
}

TEST(QDPMultichannelWriter, BufferedBytesAndWaiting) {
    WriterFixture f;
    NRef<QDPMultichannelDest> s = f.stream(1);
    Bytes data(200, 1);
    ASSERT_EQ(s->write(data.data(), data.size()), NResultOK);
    ASSERT_EQ(s->writeUnframed("xy", 2), NResultOK);
    EXPECT_EQ(s->bufferedBytes(), 202u);
    EXPECT_EQ(f.writer->rateInfo().bufferedBytes, 202);
    EXPECT_EQ(s->waitForBuffered(100, 1000), NResultSocketInProgress);  // no thread takes them yet
    EXPECT_EQ(s->waitForBuffered(200, 1000), NResultOK);
    ASSERT_EQ(f.writer->startThread(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return s->waitForBuffered(0, 100000) == NResultOK; }));
    s->cancel();
    EXPECT_EQ(s->waitForBuffered(0, 1000), NResultCancelled);
    EXPECT_EQ(s->priority(), QDPMultichannelDest::kDefaultPriority);
}

// ---- the estimator ----

QDPAck ack(uint32_t received, uint32_t lastData, uint32_t send) {
    return QDPAck{received, lastData, send};
}

TEST(QDPAckEstimator, AckBytesAreThreeLittleEndianWords) {
    QDPAck a = QDPAck::fromBytes(hexBytes("01 02 03 04 05 06 07 08 09 0a 0b 0c").data());
    EXPECT_EQ(a.receivedBytes, 0x04030201u);
    EXPECT_EQ(a.lastDataTime, 0x08070605u);
    EXPECT_EQ(a.sendTime, 0x0c0b0a09u);
}

TEST(QDPAckEstimator, Vectors) {
    struct Step {
        const char* name;
        QDPAck ack;
        int64_t rate;  // after the ack
    };
    const Step steps[] = {
        {"first ack: reference values only", ack(100, 1000, 1000), 0},
        {"200 bytes over 0.2 s", ack(300, 201000, 201000), 1000},
        {"200 bytes over 0.1 s, smoothed", ack(500, 301000, 301000), 1100},
        {"a repeated position changes nothing", ack(500, 401000, 401000), 1100},
        {"the same last-data time: no sample", ack(600, 401000, 402000), 1100},
    };
    QDPAckEstimator e;
    for (const Step& s : steps) {
        (void)e.processAck(s.ack, 0);  // marks are not under test here
        EXPECT_EQ(e.rate(), s.rate) << s.name;
    }
    EXPECT_EQ(e.acknowledgedPosition(), 600u);
}

TEST(QDPAckEstimator, ReceivedBytesWrapAround) {
    QDPAckEstimator e;
    (void)e.processAck(ack(0xFFFFFFF0u, 1000, 1000), 0);  // marks are not under test here
    (void)e.processAck(ack(0x10u, 1000 + 1000000, 1000 + 1000000), 0);
    EXPECT_EQ(e.acknowledgedPosition(), 0x100000010u);
    EXPECT_EQ(e.rate(), 0x20);  // 0x20 bytes over one second
}

TEST(QDPAckEstimator, RoundTripFromSendMarks) {
    QDPAckEstimator e;
    e.setAcking(true);
    e.noteWritten(100, 1, 5000);
    e.noteWritten(100, 1, 6000);
    e.noteWritten(100, 2, 7000);
    // Acknowledges the second packet: sent at 6000, ack taken at 56000, held by the peer 10000.
    EXPECT_TRUE(e.processAck(ack(200, 20000, 30000), 56000));
    EXPECT_EQ(e.roundTripTime(), 40000);
    EXPECT_EQ(e.pendingMarks(), 1u);
    // A position between marks: "misflight", the marks below it go, the round trip stays.
    e.noteWritten(100, 1, 8000);
    EXPECT_FALSE(e.processAck(ack(350, 21000, 21000), 60000));
    EXPECT_EQ(e.roundTripTime(), 40000);
    EXPECT_EQ(e.pendingMarks(), 1u);
    // Past every mark: all go.
    EXPECT_FALSE(e.processAck(ack(900, 22000, 22000), 61000));
    EXPECT_EQ(e.pendingMarks(), 0u);
    // Without acking no marks are kept.
    e.setAcking(false);
    e.noteWritten(100, 1, 9000);
    EXPECT_EQ(e.pendingMarks(), 0u);
    EXPECT_EQ(e.totalWritten(), 500u);
}

}  // namespace
