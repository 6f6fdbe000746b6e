// Recording files: the header, packet and trailer bytes, the open errors of playback, files written
// and read back through the transport, and pacing by the play clock (on a clock the test moves).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "QDPTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NFileInputStream.h"
#include "foundation/io/NFileOutputStream.h"
#include "foundation/io/NPropertyList.h"
#include "qdp/QDPRecording.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDPWire.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

namespace {

const Bytes kHeader140 = textBytes(std::string("QDP001.004.000\0", 15));

Bytes recordedBytesOf(NData* data) {
    return Bytes(data->bytes(), data->bytes() + data->length());
}

Bytes trailerWith(NObject* plist, int64_t version = 2) {
    NRef<NData> data = NPropertyList::dataWithPropertyList(plist);
    Bytes trailer;
    qdpAppendVarint(trailer, version);
    Bytes p = recordedBytesOf(data.get());
    trailer.insert(trailer.end(), p.begin(), p.end());
    qdpAppendUInt32LE(trailer, uint32_t(trailer.size()));
    return trailer;
}

NRef<NDictionary> durationZero() {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(NNumber::numberWithInt(0).get(), NSTR("duration"));
    return NRef<NDictionary>(d.get());
}

struct Recorder {
    NRef<NMutableData> data = NMutableData::data();
    NRef<FakeClock> clock = nnew<FakeClock>();
    NRef<QDPRecording> recording =
        nnew<QDPRecording>(NDataOutputStream::streamWithData(data.get()).get(), clock.get());
};

TEST(QDPRecording, HeaderPacketsAndTrailerBytes) {
    Recorder r;
    ASSERT_EQ(r.recording->writeHeader(1, 4, 0), NResultOK);
    ASSERT_EQ(r.recording->writeHeader(2, 0, 0), NResultOK);  // once only
    NRef<NData> video = NData::dataWithBytes("VIDEO", 5);
    ASSERT_EQ(r.recording->recordChannelOpen(1, video.get()), NResultOK);
    r.clock->advance(1000000);
    ASSERT_EQ(r.recording->recordChannelData(1, "ab", 2), NResultOK);
    r.recording->pauseClock();
    r.clock->advance(10000000);  // ten seconds of reconnecting do not count
    r.recording->resumeClock();
    r.clock->advance(500000);
    ASSERT_EQ(r.recording->recordChannelClose(1), NResultOK);
    ASSERT_EQ(r.recording->recordReconnect(), NResultOK);
    NRef<NMutableDictionary> extra = NMutableDictionary::dictionary();
    extra->setObjectForKey(NSTR("m"), NSTR("machineuid"));
    extra->setObjectForKey(NNumber::numberWithInt(7).get(), NSTR("duration"));  // replaced
    ASSERT_EQ(r.recording->finish(extra.get()), NResultOK);
    EXPECT_EQ(r.recording->recordReconnect(), NResultOK);  // nothing more is written

    Bytes packets = concat({hexBytes("81 00 00 0e 02 0a 56 49 44 45 4f"),  // open 1 "VIDEO" at 0
                            hexBytes("80 02 80 89 7a 06 04 61 62"),        // "ab" on 1 at 1 s
                            hexBytes("82 00 c0 8d b7 01 02 02"),           // close 1 at 1.5 s
                            hexBytes("83 00 c0 8d b7 01 00"),              // reconnect
                            hexBytes("84 00 c0 8d b7 01 00")});            // end
    Bytes file = recordedBytesOf(r.data.get());
    ASSERT_GT(file.size(), kHeader140.size() + packets.size() + 5);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 15), kHeader140);
    EXPECT_EQ(Bytes(file.begin() + 15, file.begin() + 15 + int64_t(packets.size())), packets);
    Bytes trailer(file.begin() + 15 + int64_t(packets.size()), file.end());
    EXPECT_EQ(trailer[0], 0x04);  // varint 2
    EXPECT_EQ(Bytes(trailer.begin() + 1, trailer.begin() + 9), textBytes("bplist00"));
    EXPECT_EQ(qdpReadUInt32LE(&trailer[trailer.size() - 4]), trailer.size() - 4);
    NRef<NObject> plist = NPropertyList::propertyListWithBytes(&trailer[1], trailer.size() - 5);
    NDictionary* info = ncast<NDictionary>(plist.get());
    ASSERT_TRUE(info);
    EXPECT_EQ(ncast<NNumber>(info->objectForKey(NSTR("duration")).get())->longLongValue(), 1500);
    EXPECT_TRUE(info->objectForKey(NSTR("machineuid")));
}

TEST(QDPRecording, EmptyRecordingEndsAtTimestampZero) {
    Recorder r;
    ASSERT_EQ(r.recording->writeHeader(1, 4, 0), NResultOK);
    ASSERT_EQ(r.recording->finish(nullptr), NResultOK);
    Bytes expected = concat({kHeader140, hexBytes("84 00 00 00"), trailerWith(durationZero().get())});
    EXPECT_EQ(recordedBytesOf(r.data.get()), expected);
}

TEST(QDPRecording, FailedEndPacketStillLetsTheStreamGo) {
    NRef<CaptureStream> output = nnew<CaptureStream>();
    NRef<QDPRecording> recording = nnew<QDPRecording>(output.get(), nnew<FakeClock>().get());
    output->failWith(NResultFileIOError);
    EXPECT_EQ(recording->finish(nullptr), NResultFileIOError);
    EXPECT_EQ(recording->finish(nullptr), NResultOK);  // the stream is gone
}

struct PlaybackResult {
    NResult result;
    int32_t version[3] = {};
    NRef<NDictionary> dictionary;
};

PlaybackResult openBytes(QDPTransportSrc* src, const Bytes& file) {
    PlaybackResult out;
    NRef<NData> data = NData::dataWithBytes(file.data(), file.size());
    out.result =
        src->openPlayback(NDataInputStream::streamWithData(data.get()).get(), out.version, &out.dictionary);
    return out;
}

TEST(QDPRecording, PlaybackOpenErrors) {
    Bytes endPacket = hexBytes("84 00 00 00");
    Bytes good = trailerWith(durationZero().get());
    Bytes tooLong = good;
    tooLong[tooLong.size() - 1] = 0x10;  // a length far beyond the file
    const struct {
        const char* name;
        Bytes file;
        bool badHeader;  // the trailer length passes the file's start
    } cases[] = {
        {"shorter than the header", textBytes("QDP001.004"), false},
        {"another prefix", concat({textBytes(std::string("XDP001.004.000\0", 15)), endPacket, good}), false},
        {"version text not numbers",
         concat({textBytes(std::string("QDP001.0x4.000\0", 15)), endPacket, good}), false},
        {"trailer length beyond the file", concat({kHeader140, endPacket, tooLong}), true},
        {"trailer version 1", concat({kHeader140, endPacket, trailerWith(durationZero().get(), 1)}), false},
        {"trailer not a dictionary", concat({kHeader140, endPacket, trailerWith(NArray::array().get())}),
         false},
        {"no trailer at all", concat({kHeader140, hexBytes("00")}), true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr, nnew<FakeClock>().get());
        EXPECT_EQ(openBytes(src.get(), c.file).result, NResultQDPRecordingCorrupted) << c.name;
        EXPECT_FALSE(src->packetMode()) << c.name;
        EXPECT_TRUE(log.mentions("bad playback info")) << c.name;
        EXPECT_EQ(log.mentions("bad header"), c.badHeader) << c.name;
    }
    NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr, nnew<FakeClock>().get());
    PlaybackResult ok = openBytes(src.get(), concat({kHeader140, endPacket, good}));
    ASSERT_EQ(ok.result, NResultOK);
    EXPECT_EQ(ok.version[1], 4);
    EXPECT_TRUE(src->packetMode());
}

// Reads until the recording's end packet; false on a failed step or after 20 s.
bool playToEnd(QDPTransportSrc* src) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!src->isEnded()) {
        if (src->readOnce(0.05) != NResultOK || std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
}

TEST(QDPRecording, FileWrittenAndReadBack) {
    TempFolder folder("qdp-recording");
    NRef<FakeClock> clock = nnew<FakeClock>();
    {
        NRef<NFileOutputStream> out =
            NFileOutputStream::outputStreamToFileAtPath(folder.nfile("a.rec").get(), false);
        ASSERT_TRUE(out);
        NRef<QDPRecording> recording = nnew<QDPRecording>(out.get(), clock.get());
        ASSERT_EQ(recording->writeHeader(1, 4, 0), NResultOK);
        ASSERT_EQ(recording->recordChannelOpen(1, NData::dataWithBytes("SOUND", 5).get()), NResultOK);
        clock->advance(20000);
        ASSERT_EQ(recording->recordChannelData(1, "ab", 2), NResultOK);
        ASSERT_EQ(recording->recordChannelClose(1), NResultOK);
        ASSERT_EQ(recording->recordReconnect(), NResultOK);
        ASSERT_EQ(recording->finish(nullptr), NResultOK);
    }
    NRef<NFileInputStream> in;
    ASSERT_EQ(NFileInputStream::inputStreamFromFileAtPath(folder.nfile("a.rec").get(), &in), NResultOK);
    NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr, clock.get());
    NRef<EventRecorder> events = nnew<EventRecorder>();
    events->listenTo(src.get());
    src->addChannelHandler(1, events.get(), nullptr);
    int32_t version[3];
    NRef<NDictionary> info;
    ASSERT_EQ(src->openPlayback(in.get(), version, &info), NResultOK);
    EXPECT_EQ(ncast<NNumber>(info->objectForKey(NSTR("duration")).get())->longLongValue(), 20);
    ASSERT_TRUE(playToEnd(src.get()));  // the trailer is never taken for packets
    std::vector<std::string> expected{"open 1 SOUND", "data 1 046162", "close 1", "reconnect", "end"};
    EXPECT_EQ(events->events(), expected);
    EXPECT_TRUE(src->isPaused());
    src->resume();
    EXPECT_TRUE(src->isPaused());
}

Bytes recordingWithDataAt(std::initializer_list<int64_t> timestamps) {
    Bytes file = kHeader140;
    for (int64_t ts : timestamps) {
        Bytes payload = hexBytes("02 aa");
        qdpAppendPacket(file, kQDPPacketRecordedChannelData, 1, ts, payload.data(), payload.size());
    }
    Bytes end;
    qdpAppendPacket(end, kQDPPacketRecordedEnd, 0, *(timestamps.end() - 1), nullptr, 0);
    return concat({file, end, trailerWith(durationZero().get())});
}

// Pauses the source once, from inside a pacing wait: a user pausing while a packet waits for its time.
class PausingClock : public FakeClock {
public:
    NResult wait(NConditionEvent& event, NRecursiveLock& lock, int64_t microseconds) override {
        if (source && !pausedOnce.exchange(true)) source->pause();
        return FakeClock::wait(event, lock, microseconds);
    }
    QDPTransportSrc* source = nullptr;
    std::atomic<bool> pausedOnce{false};
};

// Counts the packets, and those that came while the source was paused.
class PauseWatchingHandler : public NObject, public MQDPTransportCallback {
    N_OBJECT(PauseWatchingHandler)
public:
    explicit PauseWatchingHandler(QDPTransportSrc* src) : src_(src) {}
    void* cast(const char* token) override {
        N_CAST_AS(MQDPTransportCallback)
        return NObject::cast(token);
    }
    NResult didReceiveChannelData(int64_t, const uint8_t*, uint64_t) override {
        ++packets;
        if (src_->isPaused()) ++whilePaused;
        return NResultOK;
    }
    std::atomic<int> packets{0};
    std::atomic<int> whilePaused{0};

private:
    QDPTransportSrc* src_;
};

TEST(QDPRecording, APacketWaitingForItsTimeWaitsOutAPause) {
    NRef<PausingClock> clock = nnew<PausingClock>();
    NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr, clock.get());
    clock->source = src.get();
    NRef<PauseWatchingHandler> handler = nnew<PauseWatchingHandler>(src.get());
    src->addChannelHandler(1, handler.get(), nullptr);
    ASSERT_EQ(openBytes(src.get(), recordingWithDataAt({5000000, 6000000})).result, NResultOK);
    // The second packet waits a second for its time; the pause comes during that wait, and the user
    // resumes once the pause is seen.
    std::thread user([&] {
        EXPECT_TRUE(waitUntil([&] { return clock->pausedOnce.load(); }));
        EXPECT_TRUE(waitUntil([&] { return src->isPaused(); }));
        src->resume();
    });
    const bool played = playToEnd(src.get());
    user.join();
    ASSERT_TRUE(played);
    EXPECT_EQ(handler->packets.load(), 2);
    EXPECT_EQ(handler->whilePaused.load(), 0);
    EXPECT_EQ(src->playClock(), 6000000);  // it went out at its time, after the resume
}

TEST(QDPRecording, PacingAtTwiceTheRate) {
    NRef<FakeClock> clock = nnew<FakeClock>();
    NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr, clock.get());
    ASSERT_EQ(openBytes(src.get(), recordingWithDataAt({0, 1000000})).result, NResultOK);
    ASSERT_EQ(src->setPlaybackRate(2, 1), NResultOK);
    int64_t start = clock->now();
    ASSERT_TRUE(playToEnd(src.get()));
    // One second of recording at rate 2/1: half a second, in waits of at most 100 ms.
    EXPECT_EQ(clock->waits(), std::vector<int64_t>(5, 100000));
    EXPECT_EQ(clock->now() - start, 500000);
}

// On the first packet: a pause of ten seconds, then a stall of five before the next packet.
class PausingHandler : public NObject, public MQDPTransportCallback {
    N_OBJECT(PausingHandler)
public:
    PausingHandler(QDPTransportSrc* src, FakeClock* clock) : src_(src), clock_(clock) {}
    void* cast(const char* token) override {
        N_CAST_AS(MQDPTransportCallback)
        return NObject::cast(token);
    }
    NResult didReceiveChannelData(int64_t, const uint8_t*, uint64_t) override {
        if (++packets != 1) return NResultOK;
        atFirst = src_->playClock();
        src_->pause();
        clock_->advance(10000000);
        whilePaused = src_->playClock();
        src_->resume();
        afterResume = src_->playClock();
        clock_->advance(5000000);
        return NResultOK;
    }
    int packets = 0;
    int64_t atFirst = -1, whilePaused = -1, afterResume = -1;

private:
    QDPTransportSrc* src_;
    FakeClock* clock_;
};

TEST(QDPRecording, PlayClockPausesAndResynchronises) {
    NRef<FakeClock> clock = nnew<FakeClock>();
    NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr, clock.get());
    NRef<PausingHandler> handler = nnew<PausingHandler>(src.get(), clock.get());
    src->addChannelHandler(1, handler.get(), nullptr);
    ASSERT_EQ(openBytes(src.get(), recordingWithDataAt({5000000, 6000000})).result, NResultOK);
    ASSERT_TRUE(playToEnd(src.get()));
    EXPECT_EQ(handler->packets, 2);
    EXPECT_EQ(handler->atFirst, 5000000);      // the first packet sets the clock
    EXPECT_EQ(handler->whilePaused, 5000000);  // frozen for the ten seconds
    EXPECT_EQ(handler->afterResume, 5000000);  // and runs on from there
    // Five seconds behind the clock, the second packet moves it back to its own timestamp.
    EXPECT_EQ(src->playClock(), 6000000);
    EXPECT_TRUE(clock->waits().empty());
}

}  // namespace
