#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/core/MRunLoopSource.h"
#include "foundation/core/NSelector.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NFileInputStream.h"
#include "foundation/thread/NRunLoop.h"

namespace {

// An input stream that follows a script. Each read takes the next step: bytes (handed out at most
// as many as asked, the rest stays) or a result code. Waits answer what `onWait` says (0 by default)
// and are recorded.
class ScriptedStream : public NInputStream {
public:
    struct Step {
        std::string bytes;
        NResult code = NResultOK;
    };
    std::deque<Step> steps;
    std::vector<double> waits;
    std::function<NResult(ScriptedStream*, double)> onWait;

    void give(const std::string& bytes) { steps.push_back(Step{bytes, NResultOK}); }
    void answer(NResult code) { steps.push_back(Step{std::string(), code}); }

    NResult waitForDataWithTimeout(double seconds) override {
        waits.push_back(seconds);
        return onWait ? onWait(this, seconds) : NResultOK;
    }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        *count = 0;
        if (steps.empty()) return NResultEmpty;
        Step& step = steps.front();
        if (step.code != NResultOK) {
            NResult code = step.code;
            steps.pop_front();
            return code;
        }
        uint64_t n = std::min<uint64_t>(length, step.bytes.size());
        std::memcpy(buffer, step.bytes.data(), n);
        step.bytes.erase(0, n);
        if (step.bytes.empty()) steps.pop_front();
        addBytesRead(n);
        *count = n;
        return NResultOK;
    }
};

std::string text(const char* buffer, uint64_t count) {
    return std::string(buffer, count);
}

TEST(InputStream, ReadFullyGathersAcrossReadsAndWaits) {
    NRef<ScriptedStream> stream = nnew<ScriptedStream>();
    stream->give("ab");
    stream->answer(NResultEmpty);
    stream->give("cde");
    stream->answer(NResultEmpty);
    stream->give("fgh");
    char buffer[6];
    uint64_t total = 99;
    EXPECT_EQ(stream->readFully(buffer, 6, &total), NResultOK);
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(text(buffer, 6), "abcdef");
    EXPECT_EQ(stream->waits.size(), 2u);
    EXPECT_EQ(stream->bytesRead(), 6u);
    // What was not asked for stays in the stream.
    EXPECT_EQ(stream->readFully(buffer, 2, &total), NResultOK);
    EXPECT_EQ(text(buffer, 2), "gh");
}

TEST(InputStream, ReadFullyEndsWithThePartialCountOrTheFailure) {
    struct Case {
        NResult last;
        NResult expected;
    } cases[] = {{NResultEOF, NResultEOF},
                 {NResultFileIOError, NResultFileIOError},
                 {NResultCancelled, NResultCancelled}};
    for (const Case& c : cases) {
        NRef<ScriptedStream> stream = nnew<ScriptedStream>();
        stream->give("abc");
        stream->answer(NResultEmpty);
        stream->answer(c.last);
        char buffer[10];
        uint64_t total = 0;
        EXPECT_EQ(stream->readFully(buffer, sizeof buffer, &total), c.expected);
        EXPECT_EQ(total, 3u);
        EXPECT_EQ(text(buffer, 3), "abc");
    }
    // A failing wait ends the call with its code, too.
    NRef<ScriptedStream> stream = nnew<ScriptedStream>();
    stream->onWait = [](ScriptedStream*, double) { return NResultFileAccessDenied; };
    char buffer[4];
    EXPECT_EQ(stream->readFully(buffer, 4, nullptr), NResultFileAccessDenied);
    EXPECT_EQ(stream->readFully(buffer, 0, nullptr), NResultOK);
}

TEST(InputStream, ReadFullyAnswersCancelledAfterAWait) {
    NRef<ScriptedStream> stream = nnew<ScriptedStream>();
    stream->give("x");
    stream->onWait = [](ScriptedStream* s, double) {
        s->cancel();
        return NResultEmpty;
    };
    char buffer[4];
    uint64_t total = 0;
    EXPECT_EQ(stream->readFully(buffer, 4, &total), NResultCancelled);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(stream->waits.size(), 1u);
}

// A stream whose wait blocks until another thread cancels it.
class BlockingStream : public NInputStream {
public:
    std::promise<void> waiting;
    NResult waitForDataWithTimeout(double) override {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting.set_value();
        woken_.wait(lock, [this] { return isCancelled(); });
        return NResultCancelled;
    }
    NResult read(void*, uint64_t, uint64_t* count) override {
        *count = 0;
        return NResultEmpty;
    }
    void cancel() override {
        NInputStream::cancel();
        std::lock_guard<std::mutex> lock(mutex_);
        woken_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
};

TEST(InputStream, CancelFromAnotherThreadEndsAWaitingReadFully) {
    NRef<BlockingStream> stream = nnew<BlockingStream>();
    std::future<void> waiting = stream->waiting.get_future();
    NResult result = NResultOK;
    std::thread reader([&] {
        char buffer[8];
        result = stream->readFully(buffer, sizeof buffer, nullptr);
    });
    waiting.wait();
    ncast<MCancellable>(stream.get())->cancel();
    reader.join();
    EXPECT_EQ(result, NResultCancelled);
}

TEST(InputStream, ReadFullyTimesOutCountingFromTheStartOfTheCall) {
    // Nothing comes: one wait for the whole time-out, then -2.
    NRef<ScriptedStream> silent = nnew<ScriptedStream>();
    silent->setTimeout(0.05);
    silent->onWait = [](ScriptedStream*, double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return NResultEmpty;
    };
    char buffer[1000];
    uint64_t total = 7;
    EXPECT_EQ(silent->readFully(buffer, 10, &total), NResultTimeout);
    EXPECT_EQ(total, 0u);
    ASSERT_EQ(silent->waits.size(), 1u);
    EXPECT_LE(silent->waits[0], 0.05);

    // Bytes trickle in, one there at the start and one after each short wait: the call still ends once
    // the time-out has passed since its start, and every wait is given only what is left of it. The
    // time-out is fifty of the waits long: a second wait comes unless the thread stalls for a second.
    NRef<ScriptedStream> trickle = nnew<ScriptedStream>();
    trickle->setTimeout(1.0);
    trickle->give("z");
    trickle->onWait = [](ScriptedStream* s, double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 0.02)));
        s->give("z");
        return NResultOK;
    };
    EXPECT_EQ(trickle->readFully(buffer, sizeof buffer, &total), NResultTimeout);
    EXPECT_GE(total, 1u);
    EXPECT_LT(total, sizeof buffer);
    ASSERT_GE(trickle->waits.size(), 2u);
    EXPECT_LE(trickle->waits[0], 1.0);
    for (size_t i = 1; i < trickle->waits.size(); ++i) EXPECT_LT(trickle->waits[i], trickle->waits[i - 1]);
}

TEST(InputStream, WaitUsesTheStoredTimeoutUnderBothNames) {
    NRef<ScriptedStream> stream = nnew<ScriptedStream>();
    EXPECT_EQ(stream->timeout(), 60.0);
    stream->setTimeout(7.5);
    (void)stream->waitForData();              // the script's answer is not under test
    (void)stream->wait();                     // the script's answer is not under test
    (void)stream->pollReadWithTimeout(0.25);  // the script's answer is not under test
    EXPECT_EQ(stream->waits, (std::vector<double>{7.5, 7.5, 0.25}));
    EXPECT_FALSE(stream->nativeSource());
    EXPECT_FALSE(stream->runLoopSource());
}

TEST(InputStream, PollAdapterMapsAZeroTimeoutWait) {
    struct Case {
        NResult wait;
        int32_t readiness;
    } cases[] = {{NResultOK, 1},      {NResultEOF, 8},       {NResultEmpty, 0},
                 {NResultTimeout, 0}, {NResultCancelled, 4}, {NResultFileIOError, 4}};
    for (const Case& c : cases) {
        NRef<ScriptedStream> stream = nnew<ScriptedStream>();
        NResult answer = c.wait;
        stream->onWait = [answer](ScriptedStream*, double) { return answer; };
        EXPECT_EQ(stream->poll(1), c.readiness) << c.wait;
        EXPECT_EQ(stream->poll(3), c.readiness) << c.wait;
        EXPECT_EQ(stream->waits, (std::vector<double>{0.0, 0.0}));
        // Without read interest the stream cannot serve the poll, and is not asked.
        EXPECT_EQ(stream->poll(2), 4);
        EXPECT_EQ(stream->waits.size(), 2u);
    }
}

TEST(InputStream, ReadToEndCollectsInSteps) {
    std::string all;
    for (int i = 0; i < 5000; ++i) all.push_back(static_cast<char>('a' + i % 26));
    NRef<ScriptedStream> stream = nnew<ScriptedStream>();
    for (size_t at = 0; at < all.size(); at += 700) {
        stream->give(all.substr(at, 700));
        stream->answer(NResultEmpty);
    }
    stream->answer(NResultEOF);
    NRef<NMutableData> data = stream->readToEnd();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->stdString(), all);

    // A failure on the way, or a first wait that finds nothing, gives nothing.
    NRef<ScriptedStream> failing = nnew<ScriptedStream>();
    failing->give("abc");
    failing->answer(NResultFileIOError);
    EXPECT_FALSE(failing->readToEnd());
    NRef<ScriptedStream> silent = nnew<ScriptedStream>();
    silent->onWait = [](ScriptedStream*, double) { return NResultEmpty; };
    EXPECT_FALSE(silent->readToEnd());
    // An empty stream gives empty data.
    NRef<ScriptedStream> empty = nnew<ScriptedStream>();
    empty->answer(NResultEOF);
    NRef<NMutableData> none = empty->readToEnd();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->length(), 0u);
}

TEST(DataStreams, DataFromAStreamKeepsTheLastPartialStep) {
    for (uint64_t size : {0u, 1u, 2048u, 2049u, 5000u}) {
        NRef<NMutableData> source = NMutableData::dataWithLength(size);
        for (uint64_t i = 0; i < size; ++i) source->mutableBytes()[i] = static_cast<uint8_t>(i * 7);
        NRef<NDataInputStream> stream = NDataInputStream::streamWithData(source.get());
        NRef<NData> data = NData::dataWithContentsOfStream(stream.get());
        ASSERT_TRUE(data) << size;
        EXPECT_TRUE(data->isEqual(source.get())) << size;
    }
    EXPECT_FALSE(NData::dataWithContentsOfStream(nullptr));
}

TEST(DataStreams, InputReadsSeeksAndEnds) {
    NRef<NData> data = NData::dataWithBytes("0123456789", 10);
    NRef<NDataInputStream> stream = NDataInputStream::streamWithData(data.get());
    ASSERT_TRUE(stream);
    MStreamSeeking* seeking = ncast<MStreamSeeking>(stream.get());
    ASSERT_TRUE(seeking);
    EXPECT_EQ(seeking->length(), 10);
    char buffer[8];
    uint64_t count = 0;
    EXPECT_EQ(stream->read(buffer, 4, &count), NResultOK);
    EXPECT_EQ(text(buffer, count), "0123");
    EXPECT_EQ(seeking->position(), 4);
    EXPECT_EQ(seeking->seek(8), NResultOK);
    EXPECT_EQ(stream->waitForDataWithTimeout(0), NResultOK);
    EXPECT_EQ(stream->read(buffer, 8, &count), NResultOK);
    EXPECT_EQ(text(buffer, count), "89");
    EXPECT_EQ(stream->waitForDataWithTimeout(0), NResultEOF);
    EXPECT_EQ(stream->read(buffer, 8, &count), NResultEOF);
    EXPECT_EQ(count, 0u);
    // Out of range: nothing moves.
    EXPECT_LT(seeking->seek(11), 0);
    EXPECT_LT(seeking->seek(-1), 0);
    EXPECT_EQ(seeking->position(), 10);
    EXPECT_EQ(seeking->seek(0), NResultOK);
    EXPECT_EQ(stream->readFully(buffer, 8, &count), NResultOK);
    EXPECT_EQ(stream->readFully(buffer, 8, &count), NResultEOF);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(stream->bytesRead(), 16u);
    stream->cancel();
    EXPECT_EQ(stream->waitForDataWithTimeout(0), NResultCancelled);
    EXPECT_FALSE(NDataInputStream::streamWithData(nullptr));
}

TEST(DataStreams, CastsAnswerTheStreamAndItsParts) {
    NRef<NDataInputStream> input = NDataInputStream::streamWithData(NData::dataWithBytes("a", 1).get());
    for (const char* token :
         {NDataInputStream::kClass, NInputStream::kClass, NStream::kClass, NObject::kClass})
        EXPECT_EQ(input->cast(token), static_cast<void*>(input.get())) << token;
    EXPECT_EQ(ncast<MCancellable>(input.get()), static_cast<MCancellable*>(input.get()));
    EXPECT_EQ(ncast<MStreamSeeking>(input.get()), static_cast<MStreamSeeking*>(input.get()));
    EXPECT_EQ(ncast<MRunLoopSourcePoll>(input.get()), static_cast<MRunLoopSourcePoll*>(input.get()));
    EXPECT_EQ(ncast<MRunLoopSource>(input.get()), static_cast<MRunLoopSource*>(input.get()));
    EXPECT_FALSE(input->cast(NOutputStream::kClass));

    NRef<NMutableData> sink = NMutableData::dataWithBytes("x", 1);
    NRef<NDataOutputStream> output = NDataOutputStream::streamWithData(sink.get());
    ASSERT_TRUE(output);
    for (const char* token : {NDataOutputStream::kClass, NOutputStream::kClass, NStream::kClass})
        EXPECT_EQ(output->cast(token), static_cast<void*>(output.get())) << token;
    EXPECT_TRUE(ncast<MCancellable>(output.get()));
    EXPECT_FALSE(output->cast(NInputStream::kClass));
    EXPECT_EQ(output->write("yz", 2), NResultOK);
    EXPECT_EQ(output->write(nullptr, 0), NResultOK);
    EXPECT_EQ(sink->stdString(), "xyz");
    EXPECT_EQ(output->bytesWritten(), 2u);
    EXPECT_FALSE(NDataOutputStream::streamWithData(nullptr));
}

// Collects what a run loop reports for a stream and reads it, until the end.
class StreamWatcher : public NObject {
public:
    std::vector<int32_t> flags;
    std::string received;
    static void ready(StreamWatcher* self, NRef<NRunLoop> loop, NRef<NObject> source, int32_t readiness) {
        self->flags.push_back(readiness);
        NInputStream* stream = ncast<NInputStream>(source.get());
        char buffer[4];
        uint64_t count = 0;
        while (stream->read(buffer, sizeof buffer, &count) == NResultOK) self->received.append(buffer, count);
        if (readiness & (kNRunLoopSourceEnd | kNRunLoopSourceError)) {
            EXPECT_EQ(loop->removeSource(source.get(), kNRunLoopEventRead), NResultOK);
            loop->stop();
        }
    }
};

TEST(InputStream, ARunLoopPollsTheStreamAsASource) {
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    NRef<NFileInputStream> stream = NFileInputStream::inputStreamWithFileHandle(
        NFileHandle::fileHandleWithDescriptor(pipes[0], true).get());
    ASSERT_EQ(write(pipes[1], "hello, loop", 11), 11);
    close(pipes[1]);
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    ASSERT_TRUE(loop);
    NRef<StreamWatcher> watcher = nnew<StreamWatcher>();
    auto handler = NSelectorBase::selectorWithFunction(watcher.get(), &StreamWatcher::ready);
    ASSERT_EQ(loop->addSource(stream.get(), handler.get(), kNRunLoopEventRead, "stream"), NResultOK);
    (void)loop->runForTimeInterval(10);  // the stream's handler stops the loop
    EXPECT_EQ(watcher->received, "hello, loop");
    EXPECT_EQ(watcher->flags, (std::vector<int32_t>{kNRunLoopSourceRead, kNRunLoopSourceEnd}));
    EXPECT_EQ(loop->sourceCount(), 0u);
}

}  // namespace
