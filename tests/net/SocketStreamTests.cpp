#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketStream.h"
#include "net/NetTestSupport.h"
#include "support/Waiting.h"

namespace {

// Bytes 0..255 repeating, offset by a seed, so misplaced bytes show.
std::string socketPattern(size_t length, int seed) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return text;
}

// Reads everything a socket sends until its end, on a thread of its own.
class Drain {
public:
    explicit Drain(NSocket* socket) : socket_(socket) {
        thread_ = std::thread([this] {
            char buffer[65536];
            for (;;) {
                uint64_t count = 0;
                NResult result = socket_->read(buffer, sizeof(buffer), &count);
                if (result == NResultSocketEmpty) {
                    if (socket_->waitReadable(20.0) != NResultOK) break;
                    continue;
                }
                if (result != NResultOK) break;
                std::lock_guard<std::mutex> guard(mutex_);
                received_.append(buffer, count);
            }
            done_ = true;
        });
    }
    ~Drain() {
        socket_->close();
        thread_.join();
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_.size();
    }
    std::string text() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    bool done() const { return done_; }

private:
    NRef<NSocket> socket_;
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
    std::atomic<bool> done_{false};
};

// Records asynchronous-write completions: which write, its status, the stream, the thread.
class WriteRecorder : public NObject {
public:
    struct Entry {
        int tag;
        int32_t status;
        NOutputStream* stream;  // compared only
        std::thread::id thread;
    };
    void written(int tag, NRef<NOutputStream> stream, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back(Entry{tag, status, stream.get(), std::this_thread::get_id()});
    }
    NRef<MOutputStreamAsyncWrite::Completion> completion(int tag) {
        return NSelectorBase::selectorWithMethod(this, &WriteRecorder::written)->bindArguments(tag);
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_.size();
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// A wrapping stream that names the stream it wraps, as decoders and decrypting streams do.
class Wrapper final : public NInputStream, public MSubstreamInfo {
public:
    explicit Wrapper(NInputStream* inner) : inner_(inner) {}
    void* cast(const char* token) override {
        if (void* p = NInputStream::cast(token)) return p;
        N_CAST_AS(MSubstreamInfo)
        return nullptr;
    }
    NResult waitForDataWithTimeout(double seconds) override {
        return inner_->waitForDataWithTimeout(seconds);
    }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        return inner_->read(buffer, length, count);
    }
    NRef<NStream> substream() override { return NRef<NStream>(inner_.get()); }

private:
    NRef<NInputStream> inner_;
};

// A socket class built over another socket, as the reliable-UDP and virtual sockets are: it has no
// descriptor of its own for a run loop to wait on.
class LayeredSocket final : public NSocket {
public:
    explicit LayeredSocket(NSocket* inner) : inner_(inner) {}
    int32_t family() override { return inner_->family(); }
    int32_t kind() override { return inner_->kind(); }
    bool isClosed() override { return inner_->isClosed(); }
    NRef<NSocketEndpoint> localEndpoint() override { return inner_->localEndpoint(); }
    NRef<NSocketEndpoint> remoteEndpoint() override { return inner_->remoteEndpoint(); }
    uint64_t totalBytesRead() override { return inner_->totalBytesRead(); }
    uint64_t totalBytesWritten() override { return inner_->totalBytesWritten(); }
    NResult bindToEndpoint(NSocketEndpoint* endpoint, uint32_t flags) override {
        return inner_->bindToEndpoint(endpoint, flags);
    }
    NResult setKeepAlive(bool on) override { return inner_->setKeepAlive(on); }
    NResult setTTL(int32_t ttl) override { return inner_->setTTL(ttl); }
    int32_t ttl(NResult* error) override { return inner_->ttl(error); }
    NResult setBroadcast(bool on) override { return inner_->setBroadcast(on); }
    NResult connect(NSocketEndpoint* endpoint, double timeout) override {
        return inner_->connect(endpoint, timeout);
    }
    NResult connect(NSocketEndpoint* endpoint) override { return inner_->connect(endpoint); }
    NResult waitForConnection(double seconds) override { return inner_->waitForConnection(seconds); }
    NResult connectAsync(NRunLoop*, NSocketEndpoint*, ConnectHandler*, const char*) override {
        return NResultFail;
    }
    void cancelConnect() override { inner_->cancelConnect(); }
    NResult waitReadable(double seconds) override { return inner_->waitReadable(seconds); }
    NResult waitWritable(double seconds) override { return inner_->waitWritable(seconds); }
    NResult read(void* buffer, uint64_t capacity, uint64_t* count) override {
        return inner_->read(buffer, capacity, count);
    }
    NResult write(const void* bytes, uint64_t length, uint64_t* count) override {
        return inner_->write(bytes, length, count);
    }
    NResult sendTo(const void* bytes, uint64_t length, int32_t flags, NSocketEndpoint* endpoint) override {
        return inner_->sendTo(bytes, length, flags, endpoint);
    }
    NResult receiveFrom(void* buffer, uint64_t capacity, uint64_t* count,
                        NRef<NSocketEndpoint>* sender) override {
        return inner_->receiveFrom(buffer, capacity, count, sender);
    }
    NResult listen(int32_t backlog, NResult* error) override { return inner_->listen(backlog, error); }
    NResult accept(NRef<NSocket>* accepted) override { return inner_->accept(accepted); }
    NResult acceptAsync(NRunLoop*, AcceptHandler*, const char*) override { return NResultFail; }
    void stopAccept() override {}
    bool isAccepting() override { return false; }
    void close() override { inner_->close(); }
    int nativeDescriptor() override { return -1; }

private:
    NRef<NSocket> inner_;
};

class SocketStreamFamily : public LoopbackFamilyTest {};

INSTANTIATE_TEST_SUITE_P(Loopback, SocketStreamFamily, kLoopbackFamilies, loopbackFamilyName);

TEST_P(SocketStreamFamily, StreamsCarryBytesAndNameTheirSocket) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(pair.client.get());
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    ASSERT_TRUE(out && in);
    EXPECT_FALSE(NSocketInputStream::streamWithSocket(nullptr));
    EXPECT_FALSE(NSocketOutputStream::streamWithSocket(nullptr));

    // Both answer their socket, and casts reach every part.
    EXPECT_EQ(ncast<MStreamSocketInfo>(in.get())->socket().get(), pair.server.get());
    EXPECT_EQ(ncast<MStreamSocketInfo>(out.get())->socket().get(), pair.client.get());
    EXPECT_TRUE(ncast<NStream>(in.get()) && ncast<MCancellable>(in.get()) &&
                ncast<MRunLoopSourcePoll>(in.get()));
    EXPECT_TRUE(ncast<NOutputStream>(out.get()) && ncast<MOutputStreamAsyncWrite>(out.get()) &&
                ncast<MCancellable>(out.get()));
    EXPECT_EQ(in->nativeSource().get(), ncast<MRunLoopSource>(pair.server.get()));
    EXPECT_TRUE(in->localEndpoint()->isEqual(pair.server->localEndpoint().get()));
    EXPECT_TRUE(in->remoteEndpoint()->isEqual(pair.client->localEndpoint().get()));

    char buffer[16];
    uint64_t count = 99;
    EXPECT_EQ(in->read(buffer, sizeof(buffer), &count), NResultEmpty);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(in->waitForDataWithTimeout(0), NResultEmpty);
    EXPECT_EQ(in->poll(kNRunLoopSourceRead), 0);

    ASSERT_EQ(out->write("hello", 5), NResultOK);
    EXPECT_EQ(in->waitForDataWithTimeout(20.0), NResultOK);
    EXPECT_EQ(in->poll(kNRunLoopSourceRead), kNRunLoopSourceRead);
    ASSERT_EQ(in->readFully(buffer, 5), NResultOK);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(out->bytesWritten(), 5u);
    EXPECT_EQ(in->bytesRead(), 5u);
    EXPECT_EQ(in->totalBytesRead(), 5u);  // the socket's statistics
    EXPECT_EQ(in->totalBytesWritten(), 0u);

    // The peer's end: -103 from then on, for reads, waits and the run-loop poll.
    pair.client->close();
    EXPECT_EQ(in->waitForDataWithTimeout(20.0), NResultOK);
    EXPECT_EQ(in->read(buffer, sizeof(buffer), &count), NResultEOF);
    EXPECT_EQ(in->waitForDataWithTimeout(20.0), NResultEOF);
    EXPECT_EQ(in->poll(kNRunLoopSourceRead), kNRunLoopSourceEnd);
}

TEST_P(SocketStreamFamily, ReadFullyCollectsSplitReads) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    const std::string message = socketPattern(10, 3);
    char buffer[10] = {};
    std::atomic<int32_t> result{1};
    uint64_t total = 0;
    std::thread reader([&] { result = in->readFully(buffer, sizeof(buffer), &total); });
    // The first part is read before the rest is even sent: the call goes on waiting.
    ASSERT_EQ(writeAll(pair.client.get(), message.data(), 3), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return in->bytesRead() == 3; }));
    EXPECT_EQ(result.load(), 1);
    ASSERT_EQ(writeAll(pair.client.get(), message.data() + 3, 4), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return in->bytesRead() == 7; }));
    ASSERT_EQ(writeAll(pair.client.get(), message.data() + 7, 3), NResultOK);
    reader.join();
    EXPECT_EQ(result.load(), NResultOK);
    EXPECT_EQ(total, 10u);
    EXPECT_EQ(std::string(buffer, 10), message);
}

TEST_P(SocketStreamFamily, ReadFullyStopsAtTheEndWithWhatCame) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    ASSERT_EQ(writeAll(pair.client.get(), "abcd", 4), NResultOK);
    pair.client->close();
    char buffer[10];
    uint64_t total = 0;
    EXPECT_EQ(in->readFully(buffer, sizeof(buffer), &total), NResultEOF);
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_P(SocketStreamFamily, ReadFullyRunsOutOfTime) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    in->setTimeout(0.1);
    ASSERT_EQ(writeAll(pair.client.get(), "ab", 2), NResultOK);
    char buffer[4];
    uint64_t total = 0;
    EXPECT_EQ(in->readFully(buffer, sizeof(buffer), &total), NResultTimeout);
    EXPECT_EQ(total, 2u);
}

TEST_P(SocketStreamFamily, CancelEndsWaitsAndLaterWork) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    std::atomic<int32_t> waited{1};
    std::atomic<int32_t> readAll{1};
    std::thread waiter([&] { waited = in->waitForDataWithTimeout(-1.0); });  // no limit
    std::thread reader([&] {
        char buffer[4];
        readAll = in->readFully(buffer, sizeof(buffer));
    });
    in->cancel();
    waiter.join();
    reader.join();
    EXPECT_EQ(waited.load(), NResultCancelled);
    EXPECT_EQ(readAll.load(), NResultCancelled);
    char buffer[4];
    uint64_t count = 0;
    EXPECT_EQ(in->read(buffer, sizeof(buffer), &count), NResultCancelled);

    // A blocking write stuck on a full socket ends as well.
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(pair.client.get());
    std::atomic<int32_t> wrote{1};
    const std::string big = socketPattern(32 << 20, 1);
    std::thread writer([&] { wrote = out->write(big.data(), big.size()); });
    ASSERT_TRUE(waitUntil([&] { return out->bytesWritten() > 0; }));
    out->cancel();
    writer.join();
    EXPECT_EQ(wrote.load(), NResultCancelled);
    EXPECT_EQ(out->write("x", 1), NResultCancelled);
    EXPECT_EQ(out->writeAsync(newIOLoop().get(), "x", 1, nullptr), NResultCancelled);
}

TEST_P(SocketStreamFamily, BlockingWriteRunsOutOfTimeWhenNothingIsTaken) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(pair.client.get());
    out->setTimeout(0.1);
    const std::string big = socketPattern(32 << 20, 1);
    EXPECT_EQ(out->write(big.data(), big.size()), NResultTimeout);
    EXPECT_GT(out->bytesWritten(), 0u);
    EXPECT_LT(out->bytesWritten(), big.size());
    // Half a write went out: nothing may follow it.
    EXPECT_EQ(out->write("x", 1), NResultTimeout);
    EXPECT_EQ(out->writeAsync(newIOLoop().get(), "x", 1, nullptr), NResultTimeout);
}

TEST_P(SocketStreamFamily, AsynchronousWritesCompleteInOrderOnTheirRunLoops) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(pair.client.get());
    NRef<WriteRecorder> recorder = nnew<WriteRecorder>();
    LoopThread first;
    LoopThread second;
    // Large writes fill the socket, so the later ones queue behind them and go out from the loop;
    // the second loop carries the middle one.
    const std::vector<std::string> parts = {socketPattern(16 << 20, 1), socketPattern(100, 2),
                                            socketPattern(3 << 20, 3), socketPattern(1, 4),
                                            socketPattern(0, 5)};
    std::string expected;
    for (size_t i = 0; i < parts.size(); ++i) {
        NIOLoop* loop = i == 1 ? second.loop() : first.loop();
        ASSERT_EQ(out->writeAsync(loop, parts[i].data(), parts[i].size(), recorder->completion(int(i)).get()),
                  NResultOK);
        expected += parts[i];
    }
    EXPECT_GT(out->pendingAsyncBytes(), 0u);  // the first write alone does not fit
    {
        Drain drain(pair.server.get());
        ASSERT_TRUE(waitUntil([&] { return recorder->count() == parts.size(); }));
        ASSERT_TRUE(waitUntil([&] { return drain.size() == expected.size(); }));
        EXPECT_TRUE(drain.text() == expected);
    }
    // Each completion ran on its write's loop; those of the first loop came in the order of their
    // writes (the second loop's may come before or after them).
    std::vector<int> firstOrder;
    int secondCount = 0;
    for (const WriteRecorder::Entry& entry : recorder->entries()) {
        EXPECT_EQ(entry.status, NResultOK);
        EXPECT_EQ(entry.stream, static_cast<NOutputStream*>(out.get()));
        if (entry.tag == 1) {
            ++secondCount;
            EXPECT_EQ(entry.thread, second.threadId());
        } else {
            firstOrder.push_back(entry.tag);
            EXPECT_EQ(entry.thread, first.threadId());
        }
    }
    EXPECT_EQ(secondCount, 1);
    EXPECT_EQ(firstOrder, (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(out->pendingAsyncBytes(), 0u);
    EXPECT_EQ(out->bytesWritten(), expected.size());
    // Nothing is left on the loops, and the stream no longer holds itself.
    EXPECT_TRUE(waitUntil([&] { return first.loop()->sourceCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return out->retainCount() == 1; }));
}

TEST_P(SocketStreamFamily, BlockingWriteGoesBehindPendingAsynchronousWrites) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(pair.client.get());
    LoopThread loop;
    const std::string head = socketPattern(8 << 20, 7);
    ASSERT_EQ(out->writeAsync(loop.loop(), head.data(), head.size(), nullptr), NResultOK);
    ASSERT_GT(out->pendingAsyncBytes(), 0u);
    Drain drain(pair.server.get());
    ASSERT_EQ(out->write("tail", 4), NResultOK);
    EXPECT_EQ(out->pendingAsyncBytes(), 0u);
    ASSERT_TRUE(waitUntil([&] { return drain.size() == head.size() + 4; }));
    EXPECT_TRUE(drain.text() == head + "tail");
}

TEST_P(SocketStreamFamily, AsynchronousWriteFailureReachesEveryQueuedWrite) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(pair.client.get());
    NRef<WriteRecorder> recorder = nnew<WriteRecorder>();
    NRef<NIOLoop> loop = newIOLoop();
    // The peer does not read, so the socket fills and both writes wait; then it goes away with
    // unread data, which resets the connection.
    const std::string big = socketPattern(16 << 20, 9);
    ASSERT_EQ(out->writeAsync(loop.get(), big.data(), big.size(), recorder->completion(0).get()), NResultOK);
    ASSERT_EQ(out->writeAsync(loop.get(), "more", 4, recorder->completion(1).get()), NResultOK);
    ASSERT_GT(out->pendingAsyncBytes(), 4u);
    pair.server->close();
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 2; }));
    std::vector<WriteRecorder::Entry> entries = recorder->entries();
    EXPECT_EQ(entries[0].tag, 0);
    EXPECT_EQ(entries[1].tag, 1);
    EXPECT_LT(entries[0].status, 0);
    EXPECT_EQ(entries[1].status, entries[0].status);
    // The stream is broken now: both kinds of write say so at once.
    EXPECT_EQ(out->writeAsync(loop.get(), "x", 1, recorder->completion(2).get()), entries[0].status);
    EXPECT_EQ(out->write("x", 1), entries[0].status);
    EXPECT_EQ(out->pendingAsyncBytes(), 0u);
    EXPECT_EQ(loop->sourceCount(), 0u);
    loop->stop();
}

TEST_P(SocketStreamFamily, CancelledAsynchronousWritesDropTheirCompletions) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(pair.client.get());
    NRef<WriteRecorder> recorder = nnew<WriteRecorder>();
    NRef<NIOLoop> loop = newIOLoop();
    const std::string big = socketPattern(16 << 20, 5);
    ASSERT_EQ(out->writeAsync(loop.get(), big.data(), big.size(), recorder->completion(0).get()), NResultOK);
    ASSERT_GT(out->pendingAsyncBytes(), 0u);
    EXPECT_EQ(loop->sourceCount(), 1u);
    EXPECT_GT(out->retainCount(), 1u);  // the pending write holds the stream
    out->cancelAsyncWrite();
    EXPECT_EQ(out->pendingAsyncBytes(), 0u);
    EXPECT_EQ(loop->sourceCount(), 0u);
    EXPECT_EQ(out->retainCount(), 1u);
    // The loop runs a marker posted after the cancel; the dropped completion never comes.
    std::atomic<bool> marker{false};
    NRef<NVoidSelector> mark = NSelectorWithTarget::initWithFunctionAndArguments(
        recorder.get(), +[](WriteRecorder*, std::atomic<bool>* flag) { *flag = true; }, &marker);
    loop->performSelector(mark.get(), false);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return marker.load(); }));
    EXPECT_EQ(recorder->count(), 0u);
    // The stream takes new writes.
    EXPECT_EQ(out->writeAsync(loop.get(), "z", 1, recorder->completion(1).get()), NResultOK);
    loop->stop();
    // Refused arguments and states are answered directly.
    EXPECT_EQ(out->writeAsync(nullptr, "z", 1, nullptr), NResultInvalidArguments);
    EXPECT_EQ(out->writeAsync(loop.get(), nullptr, 1, nullptr), NResultInvalidArguments);
}

TEST_P(SocketStreamFamily, SocketOfStreamWalksDownWrappers) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<NSocketInputStream> in = NSocketInputStream::streamWithSocket(pair.server.get());
    NRef<Wrapper> once = nnew<Wrapper>(in.get());
    NRef<Wrapper> twice = nnew<Wrapper>(once.get());
    EXPECT_EQ(NSocketInputStream::socketOfStream(in.get()).get(), pair.server.get());
    EXPECT_EQ(NSocketInputStream::socketOfStream(twice.get()).get(), pair.server.get());
    NRef<NDataInputStream> data = NDataInputStream::streamWithData(NData::dataWithBytes("x", 1).get());
    EXPECT_FALSE(NSocketInputStream::socketOfStream(nnew<Wrapper>(data.get()).get()));
    EXPECT_FALSE(NSocketInputStream::socketOfStream(nullptr));
}

TEST_P(SocketStreamFamily, AsynchronousWritesWorkOverSocketsWithoutADescriptor) {
    SocketPair pair = connectedPair(family());
    ASSERT_TRUE(pair.server);
    NRef<LayeredSocket> layered = nnew<LayeredSocket>(pair.client.get());
    NRef<NSocketOutputStream> out = NSocketOutputStream::streamWithSocket(layered.get());
    NRef<WriteRecorder> recorder = nnew<WriteRecorder>();
    LoopThread loop;
    const std::string big = socketPattern(16 << 20, 6);
    ASSERT_EQ(out->writeAsync(loop.loop(), big.data(), big.size(), recorder->completion(0).get()), NResultOK);
    ASSERT_GT(out->pendingAsyncBytes(), 0u);  // it has to wait for room, asked in every pass
    Drain drain(pair.server.get());
    ASSERT_TRUE(waitUntil([&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->entries()[0].status, NResultOK);
    ASSERT_TRUE(waitUntil([&] { return drain.size() == big.size(); }));
    EXPECT_TRUE(drain.text() == big);
}

}  // namespace
