// The run-loop stream helpers: the asynchronous reader, NIOStream and the relay.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "net/NIORelay.h"
#include "net/NIOStream.h"
#include "net/NInputStreamAsyncReader.h"
#include "net/NSocketStream.h"
#include "net/NetTestSupport.h"
#include "support/Waiting.h"

namespace {

// Collects what the helpers report, with the thread each report came on.
class Recorder : public NObject {
public:
    void readDone(int32_t status) {
        std::lock_guard<std::mutex> guard(mutex);
        statuses_.push_back(status);
        threads_.push_back(std::this_thread::get_id());
    }
    void streamRead(NRef<NIOStream> stream, NRef<NData> data, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex);
        statuses_.push_back(status);
        reads_.push_back(data ? data->stdString() : std::string("(null)"));
        threads_.push_back(std::this_thread::get_id());
    }
    void streamWrote(int tag, NRef<NIOStream> stream, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex);
        writeTags_.push_back(tag);
        statuses_.push_back(status);
    }
    void relayFailed(NRef<NIORelay> relay, int32_t code) {
        std::lock_guard<std::mutex> guard(mutex);
        statuses_.push_back(code);
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return statuses_.size();
    }
    // Copies taken under the lock the reports are written under.
    std::vector<int32_t> statuses() {
        std::lock_guard<std::mutex> guard(mutex);
        return statuses_;
    }
    std::vector<std::string> reads() {
        std::lock_guard<std::mutex> guard(mutex);
        return reads_;
    }
    std::vector<int> writeTags() {
        std::lock_guard<std::mutex> guard(mutex);
        return writeTags_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> guard(mutex);
        return threads_;
    }

private:
    std::mutex mutex;
    std::vector<int32_t> statuses_;
    std::vector<std::string> reads_;
    std::vector<int> writeTags_;
    std::vector<std::thread::id> threads_;
};

// An input stream with no descriptor to wait on: the reader has to ask it in every pass.
class NoSourceStream final : public NInputStream {
public:
    explicit NoSourceStream(NInputStream* inner) : inner_(inner) {}
    NResult waitForDataWithTimeout(double seconds) override {
        return inner_->waitForDataWithTimeout(seconds);
    }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        return inner_->read(buffer, length, count);
    }

private:
    NRef<NInputStream> inner_;
};

std::string streamPattern(size_t length, int seed) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return text;
}

}  // namespace

// ---- the asynchronous reader ----

TEST(AsyncReader, ReadsOnTheRunLoopWhenBytesArrive) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    ASSERT_TRUE(pair.server);
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NInputStreamAsyncReader> reader = NInputStreamAsyncReader::reader();
    LoopThread loop;
    char buffer[8] = {};
    uint64_t count = 0;
    NRef<NInputStreamAsyncReader::Completion> done =
        NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::readDone);
    ASSERT_EQ(reader->startReading(in.get(), loop.loop(), buffer, sizeof(buffer), &count, done.get()),
              NResultOK);
    EXPECT_TRUE(reader->isReading());
    // One read at a time.
    EXPECT_EQ(reader->startReading(in.get(), loop.loop(), buffer, sizeof(buffer), &count, done.get()),
              NResultFail);
    ASSERT_EQ(writeAll(pair.client.get(), "0123456789", 10), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->statuses()[0], NResultOK);
    EXPECT_EQ(recorder->threads()[0], loop.threadId());
    ASSERT_EQ(count, 8u);  // at most the capacity
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    EXPECT_FALSE(reader->isReading());

    // The rest, then the end of the connection as the next read's status.
    ASSERT_EQ(reader->startReading(in.get(), loop.loop(), buffer, sizeof(buffer), &count, done.get()),
              NResultOK);
    ASSERT_TRUE(waitUntil([&] { return recorder->count() == 2; }));
    EXPECT_EQ(count, 2u);
    pair.client->close();
    ASSERT_EQ(reader->startReading(in.get(), loop.loop(), buffer, sizeof(buffer), &count, done.get()),
              NResultOK);
    ASSERT_TRUE(waitUntil([&] { return recorder->count() == 3; }));
    EXPECT_EQ(recorder->statuses()[2], NResultEOF);
    EXPECT_TRUE(waitUntil([&] { return reader->retainCount() == 1 && recorder->retainCount() == 1; }));

    // Refused arguments.
    EXPECT_EQ(reader->startReading(nullptr, loop.loop(), buffer, 1, &count, done.get()),
              NResultInvalidArguments);
    EXPECT_EQ(reader->startReading(in.get(), nullptr, buffer, 1, &count, done.get()),
              NResultInvalidArguments);
    EXPECT_EQ(reader->startReading(in.get(), loop.loop(), nullptr, 1, &count, done.get()),
              NResultInvalidArguments);
    EXPECT_EQ(reader->startReading(in.get(), loop.loop(), buffer, 1, &count, nullptr),
              NResultInvalidArguments);
}

TEST(AsyncReader, StreamsWithoutADescriptorAreAskedByTheLoop) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv6);
    ASSERT_TRUE(pair.server);
    NRef<NoSourceStream> in =
        nnew<NoSourceStream>(NSocketInputStream::streamWithSocket(pair.server.get()).get());
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NInputStreamAsyncReader> reader = NInputStreamAsyncReader::reader();
    NRef<NIOLoop> loop = newIOLoop();
    char buffer[16];
    uint64_t count = 0;
    ASSERT_EQ(
        reader->startReading(in.get(), loop.get(), buffer, sizeof(buffer), &count,
                             NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::readDone).get()),
        NResultOK);
    runPendingWork(loop.get());
    EXPECT_EQ(loop->sourceCount(), 1u);  // the stream itself waits
    ASSERT_EQ(writeAll(pair.client.get(), "late", 4), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->statuses()[0], NResultOK);
    EXPECT_EQ(std::string(buffer, count), "late");
    EXPECT_EQ(loop->sourceCount(), 0u);

    // Bytes a stream holds already come without any wait; its end too.
    NRef<NDataInputStream> data = NDataInputStream::streamWithData(NData::dataWithBytes("held", 4).get());
    ASSERT_EQ(
        reader->startReading(data.get(), loop.get(), buffer, sizeof(buffer), &count,
                             NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::readDone).get()),
        NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 2; }));
    EXPECT_EQ(std::string(buffer, count), "held");
    ASSERT_EQ(
        reader->startReading(data.get(), loop.get(), buffer, sizeof(buffer), &count,
                             NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::readDone).get()),
        NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 3; }));
    EXPECT_EQ(recorder->statuses()[2], NResultEOF);
    loop->stop();
}

TEST(AsyncReader, StopDropsTheReadAndLeavesTheBytes) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    ASSERT_TRUE(pair.server);
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NInputStreamAsyncReader> reader = NInputStreamAsyncReader::reader();
    NRef<NIOLoop> loop = newIOLoop();
    char buffer[16];
    uint64_t count = 0;
    ASSERT_EQ(
        reader->startReading(in.get(), loop.get(), buffer, sizeof(buffer), &count,
                             NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::readDone).get()),
        NResultOK);
    runPendingWork(loop.get());
    EXPECT_GT(recorder->retainCount(), 1u);  // the pending completion holds its target
    reader->stop();
    EXPECT_FALSE(reader->isReading());
    EXPECT_EQ(loop->sourceCount(), 0u);
    EXPECT_EQ(reader->retainCount(), 1u);
    EXPECT_EQ(recorder->retainCount(), 1u);
    ASSERT_EQ(writeAll(pair.client.get(), "kept", 4), NResultOK);
    ASSERT_EQ(pair.server->waitReadable(20.0), NResultOK);
    runPendingWork(loop.get());
    EXPECT_EQ(recorder->count(), 0u);
    ASSERT_EQ(in->readFully(buffer, 4), NResultOK);
    EXPECT_EQ(std::string(buffer, 4), "kept");
    loop->stop();
}

// ---- NIOStream ----

TEST(IOStream, ReadsExactLengthsAndNeverMore) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    ASSERT_TRUE(pair.server);
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NIOStream> stream = NIOStream::initWithSocket(loop.get(), pair.server.get(), "server direct stream");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->socketInfo().get(), pair.server.get());
    EXPECT_EQ(ncast<MStreamSocketInfo>(stream.get())->socket().get(), pair.server.get());
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NIOStream::ReadHandler> handler =
        NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::streamRead);

    // Ten bytes arriving in two parts are one read.
    ASSERT_EQ(stream->readLength(10, handler.get()), NResultOK);
    EXPECT_EQ(stream->readLength(1, handler.get()), NResultFail);  // one read at a time
    ASSERT_EQ(writeAll(pair.client.get(), "abc", 3), NResultOK);
    runPendingWork(loop.get());
    ASSERT_TRUE(runUntil(loop.get(), [&] { return pair.server->totalBytesRead() == 3; }));
    EXPECT_EQ(recorder->count(), 0u);
    // More than asked for arrives: the read takes its ten, the rest stays in the socket.
    ASSERT_EQ(writeAll(pair.client.get(), "defghijKLMNO", 12), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->statuses()[0], NResultOK);
    EXPECT_EQ(recorder->reads()[0], "abcdefghij");
    // A zero-length read is answered on the loop as well.
    ASSERT_EQ(stream->readLength(0, handler.get()), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 2; }));
    EXPECT_EQ(recorder->reads()[1], "");
    stream->stop();
    char rest[5];
    ASSERT_EQ(readExactly(pair.server.get(), rest, 5), NResultOK);
    EXPECT_EQ(std::string(rest, 5), "KLMNO");
    loop->stop();
}

TEST(IOStream, EarlyEndFailsTheRead) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv6);
    ASSERT_TRUE(pair.server);
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NIOStream> stream = NIOStream::initWithSocket(loop.get(), pair.server.get(), "client direct stream");
    NRef<Recorder> recorder = nnew<Recorder>();
    ASSERT_EQ(stream->readLength(
                  1024, NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::streamRead).get()),
              NResultOK);
    ASSERT_EQ(writeAll(pair.client.get(), "short", 5), NResultOK);
    pair.client->close();
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->statuses()[0], NResultEOF);
    EXPECT_EQ(recorder->reads()[0], "(null)");
    loop->stop();
}

TEST(IOStream, WritesCompleteInOrderAndStopDropsWhatWaits) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    ASSERT_TRUE(pair.server);
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NIOStream> stream = NIOStream::initWithSocket(loop.get(), pair.client.get(), "writer");
    NRef<Recorder> recorder = nnew<Recorder>();
    auto wrote = [&](int tag) {
        return NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::streamWrote)->bindArguments(tag);
    };
    ASSERT_EQ(stream->writeBytes("one", 3, wrote(1).get()), NResultOK);
    ASSERT_EQ(stream->writeBytes("two", 3, nullptr), NResultOK);
    ASSERT_EQ(stream->writeBytes("three", 5, wrote(3).get()), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 2; }));
    EXPECT_EQ(recorder->writeTags(), (std::vector<int>{1, 3}));
    EXPECT_EQ(recorder->statuses(), (std::vector<int32_t>{0, 0}));
    char buffer[11];
    ASSERT_EQ(readExactly(pair.server.get(), buffer, 11), NResultOK);
    EXPECT_EQ(std::string(buffer, 11), "onetwothree");

    // A read waiting when the stream stops is dropped; the socket stays open for its next owner.
    ASSERT_EQ(
        stream->readLength(4, NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::streamRead).get()),
        NResultOK);
    runPendingWork(loop.get());
    stream->stop();
    EXPECT_EQ(stream->writeBytes("x", 1, nullptr), NResultFail);
    EXPECT_EQ(
        stream->readLength(1, NSelectorBase::selectorWithMethod(recorder.get(), &Recorder::streamRead).get()),
        NResultFail);
    EXPECT_EQ(loop->sourceCount(), 0u);
    EXPECT_TRUE(waitUntil([&] { return recorder->retainCount() == 1; }));
    ASSERT_EQ(writeAll(pair.server.get(), "back", 4), NResultOK);
    ASSERT_EQ(readExactly(pair.client.get(), buffer, 4), NResultOK);
    EXPECT_EQ(std::string(buffer, 4), "back");
    EXPECT_FALSE(pair.client->isClosed());
    loop->stop();
}

// ---- the relay ----

TEST(Relay, EchoesThroughTwoSocketPairs) {
    // client <-> first pair <-> relay <-> second pair <-> echo server
    SocketPair front = connectedPair(kNSocketAddressFamilyIPv4);
    SocketPair back = connectedPair(kNSocketAddressFamilyIPv6);
    ASSERT_TRUE(front.server && back.server);
    std::thread echo([server = back.server] {
        char buffer[65536];
        for (;;) {
            uint64_t count = 0;
            NResult result = server->read(buffer, sizeof(buffer), &count);
            if (result == NResultSocketEmpty) {
                if (server->waitReadable(20.0) != NResultOK) return;
                continue;
            }
            if (result != NResultOK || writeAll(server.get(), buffer, count) != NResultOK) return;
        }
    });
    NRef<Recorder> recorder = nnew<Recorder>();
    const std::string message = streamPattern(3 << 20, 5);
    {
        LoopThread loop;
        NRef<NIORelay> relay = NIORelay::relayWithStreams(
            loop.loop(), NSocketInputStream::streamWithSocket(front.server.get()).get(),
            NSocketOutputStream::streamWithSocket(front.server.get()).get(),
            NSocketInputStream::streamWithSocket(back.client.get()).get(),
            NSocketOutputStream::streamWithSocket(back.client.get()).get(), "QDConnectorGSTunnel");
        ASSERT_TRUE(relay);
        relay->addFailureHandler(recorder.get(), &Recorder::relayFailed);
        ASSERT_EQ(relay->start(), NResultOK);
        EXPECT_EQ(relay->start(), NResultFail);

        std::thread sender(
            [&] { EXPECT_EQ(writeAll(front.client.get(), message.data(), message.size()), NResultOK); });
        std::string received(message.size(), '\0');
        EXPECT_EQ(readExactly(front.client.get(), received.data(), received.size()), NResultOK);
        sender.join();
        EXPECT_TRUE(received == message);
        EXPECT_TRUE(waitUntil([&] { return relay->bytesFromA() == message.size(); }));
        EXPECT_TRUE(waitUntil([&] { return relay->bytesFromB() == message.size(); }));

        // The client leaves: the relay ends once, with the end of its stream.
        front.client->close();
        ASSERT_TRUE(waitUntil([&] { return recorder->count() == 1; }));
        EXPECT_EQ(recorder->statuses()[0], NResultEOF);
        EXPECT_FALSE(relay->isRunning());
        EXPECT_TRUE(waitUntil([&] { return relay->retainCount() == 1; }));  // no longer holds itself
    }
    EXPECT_EQ(recorder->count(), 1u);
    back.server->close();
    echo.join();
}

TEST(Relay, WritesBlockingOutputsAndStopsQuietly) {
    SocketPair front = connectedPair(kNSocketAddressFamilyIPv4);
    SocketPair back = connectedPair(kNSocketAddressFamilyIPv4);
    ASSERT_TRUE(front.server && back.server);
    NRef<NMutableData> collected = NMutableData::data();
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NIOLoop> loop = newIOLoop();
    // B's output is a data stream: no asynchronous write, so the relay writes it with write.
    NRef<NIORelay> relay =
        NIORelay::relayWithStreams(loop.get(), NSocketInputStream::streamWithSocket(front.server.get()).get(),
                                   NSocketOutputStream::streamWithSocket(front.server.get()).get(),
                                   NSocketInputStream::streamWithSocket(back.server.get()).get(),
                                   NDataOutputStream::streamWithData(collected.get()).get(), "relay");
    relay->addFailureHandler(recorder.get(), &Recorder::relayFailed);
    ASSERT_EQ(relay->start(), NResultOK);
    ASSERT_EQ(writeAll(front.client.get(), "abc", 3), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return relay->bytesFromA() == 3; }));
    EXPECT_EQ(collected->stdString(), "abc");
    ASSERT_EQ(writeAll(back.client.get(), "xy", 2), NResultOK);
    char buffer[2];
    std::thread loopRunner([&] { runUntil(loop.get(), [&] { return relay->bytesFromB() == 2; }); });
    ASSERT_EQ(readExactly(front.client.get(), buffer, 2), NResultOK);
    loopRunner.join();
    EXPECT_EQ(std::string(buffer, 2), "xy");

    relay->stop();
    EXPECT_FALSE(relay->isRunning());
    back.client->close();
    runPendingWork(loop.get());
    EXPECT_EQ(recorder->count(), 0u);  // stopping is no failure
    EXPECT_EQ(relay->retainCount(), 1u);
    loop->stop();
}
