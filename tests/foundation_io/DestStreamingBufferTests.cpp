// The streaming output buffer against destinations the test holds back, opens and fails at will.
// Nothing here depends on how fast the worker runs: every wait is for a state that must come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "foundation/io/NDestStreamingBuffer.h"
#include "foundation/thread/NThread.h"

namespace {

// Waits (up to a generous limit) until the condition holds.
bool eventually(const std::function<bool()>& condition) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A destination whose writes wait while its gate is shut, and that can be told to fail.
class GatedStream : public NOutputStream {
public:
    explicit GatedStream(bool open = true) : open_(open) {}
    NResult write(const void* bytes, uint64_t length) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        writers_.insert(NThread::currentThreadName());
        if (failure_ != NResultOK) return failure_;
        text_.append(static_cast<const char*>(bytes), length);
        return NResultOK;
    }
    void open() {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void failWith(NResult code) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = code;
    }
    std::string text() {
        std::lock_guard<std::mutex> guard(mutex_);
        return text_;
    }
    int entered() {
        std::lock_guard<std::mutex> guard(mutex_);
        return entered_;
    }
    bool writtenOnlyByTheWorker() {
        std::lock_guard<std::mutex> guard(mutex_);
        return writers_.size() == 1 && *writers_.begin() == std::string("NDestStreamingBuffer");
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    NResult failure_ = NResultOK;
    std::string text_;
    int entered_ = 0;
    std::set<std::string> writers_;
};

std::string streamingPattern(size_t count) {
    std::string out(count, ' ');
    for (size_t i = 0; i < count; ++i) out[i] = char('a' + (i * 7) % 26);
    return out;
}

TEST(DestStreamingBuffer, DrainsToASlowDestinationWhileTheWriterWaitsForRoom) {
    NRef<GatedStream> destination = nnew<GatedStream>(false);
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(destination.get(), 64);
    ASSERT_TRUE(buffer);
    MDestStreamBuffer* ring = ncast<MDestStreamBuffer>(buffer.get());
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->capacity(), 64u);
    EXPECT_TRUE(buffer->isOutputEmpty());

    const std::string message = streamingPattern(1000);
    std::atomic<bool> done{false};
    NResult writeResult = NResultFail;
    std::thread writer([&] {
        writeResult = buffer->write(message.data(), message.size());
        done = true;
    });
    // The worker is held inside the destination and the ring is full: the writer cannot be done.
    ASSERT_TRUE(eventually([&] { return destination->entered() == 1 && ring->freeSpace() == 0; }));
    EXPECT_FALSE(done);
    EXPECT_FALSE(buffer->isOutputEmpty());

    destination->open();
    writer.join();
    EXPECT_EQ(writeResult, NResultOK);
    EXPECT_EQ(buffer->flush(), NResultOK);  // returns once everything is out
    EXPECT_EQ(destination->text(), message);
    EXPECT_TRUE(buffer->isOutputEmpty());
    EXPECT_EQ(ring->freeSpace(), 64u);
    EXPECT_TRUE(destination->writtenOnlyByTheWorker());
    EXPECT_EQ(buffer->bytesWritten(), 1000u);
}

TEST(DestStreamingBuffer, FlushWaitsForTheDestinationAndAnswersAtOnceWhenEmpty) {
    NRef<GatedStream> destination = nnew<GatedStream>(false);
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(destination.get(), 32768);
    EXPECT_EQ(buffer->flush(), NResultOK);  // nothing written
    ASSERT_EQ(buffer->write("hello", 5), NResultOK);
    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        EXPECT_EQ(buffer->flush(), NResultOK);
        flushed = true;
    });
    ASSERT_TRUE(eventually([&] { return destination->entered() == 1; }));
    EXPECT_FALSE(flushed);  // the bytes are held in the destination
    destination->open();
    flusher.join();
    EXPECT_EQ(destination->text(), "hello");
}

TEST(DestStreamingBuffer, CancelEndsWaitingWritersAndFlushes) {
    NRef<GatedStream> destination = nnew<GatedStream>(false);
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(destination.get(), 16);
    const std::string message = streamingPattern(100);
    NResult writeResult = NResultOK, flushResult = NResultOK;
    std::thread writer([&] { writeResult = buffer->write(message.data(), message.size()); });
    ASSERT_TRUE(eventually([&] { return destination->entered() == 1 && buffer->freeSpace() == 0; }));
    std::thread flusher([&] { flushResult = buffer->flush(); });
    ncast<MCancellable>(buffer)->cancel();
    writer.join();
    flusher.join();
    EXPECT_EQ(writeResult, NResultCancelled);
    EXPECT_EQ(flushResult, NResultCancelled);
    EXPECT_EQ(buffer->write("x", 1), NResultCancelled);
    EXPECT_TRUE(buffer->isCancelled());
    destination->open();  // the write in progress ends; nothing more is sent
    ASSERT_TRUE(eventually([&] { return destination->text().size() == 16; }));
    EXPECT_EQ(destination->entered(), 1);
}

TEST(DestStreamingBuffer, SetDestinationFirstWritesWhatWasWrittenBefore) {
    // As a session does when it turns encryption on right after its last plain message.
    NRef<GatedStream> plain = nnew<GatedStream>(false);
    NRef<GatedStream> encrypted = nnew<GatedStream>();
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(plain.get(), 32768);
    ASSERT_EQ(buffer->write("security type", 13), NResultOK);
    ASSERT_EQ(buffer->write(" 18", 3), NResultOK);
    NResult switched = NResultFail;
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        switched = buffer->setDestination(encrypted.get());
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return plain->entered() >= 1; }));
    EXPECT_FALSE(done);  // still waiting for the plain destination
    plain->open();
    switcher.join();
    EXPECT_EQ(switched, NResultOK);
    EXPECT_EQ(plain->text(), "security type 18");
    EXPECT_EQ(buffer->destination().get(), static_cast<NOutputStream*>(encrypted.get()));
    ASSERT_EQ(buffer->write("hello over tls", 14), NResultOK);
    EXPECT_EQ(buffer->flush(), NResultOK);
    EXPECT_EQ(encrypted->text(), "hello over tls");
    EXPECT_EQ(plain->text(), "security type 18");
}

TEST(DestStreamingBuffer, WithoutADestinationBytesWaitForTheNextOne) {
    NRef<GatedStream> first = nnew<GatedStream>();
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(first.get(), 1024);
    ASSERT_EQ(buffer->write("one", 3), NResultOK);
    EXPECT_EQ(buffer->setDestination(nullptr), NResultOK);  // flushes into `first`, then detaches
    EXPECT_EQ(first->text(), "one");
    ASSERT_EQ(buffer->write("two", 3), NResultOK);
    EXPECT_EQ(buffer->flush(), NResultNotReady);  // nowhere to go
    EXPECT_FALSE(buffer->isOutputEmpty());
    NRef<GatedStream> second = nnew<GatedStream>();
    EXPECT_EQ(buffer->setDestination(second.get()), NResultOK);
    EXPECT_EQ(buffer->flush(), NResultOK);
    EXPECT_EQ(second->text(), "two");
    EXPECT_EQ(first->text(), "one");
}

class FailureListener : public NObject {
    N_OBJECT(FailureListener)
public:
    void failed(NRef<NDestStreamingBuffer> buffer, int32_t code) {
        if (buffer && NThread::currentThreadName() == std::string("NDestStreamingBuffer")) seen = code;
    }
    std::atomic<int> seen{0};
};

TEST(DestStreamingBuffer, ADestinationFailureIsReportedAndStaysUntilANewDestination) {
    NRef<GatedStream> broken = nnew<GatedStream>();
    broken->failWith(NResultSocketResetByPeer);
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(broken.get(), 1024);
    NRef<FailureListener> listener = nnew<FailureListener>();
    buffer->addFailureSelector(
        NSelectorBase::selectorWithMethod(listener.get(), &FailureListener::failed).get());
    ASSERT_EQ(buffer->write("lost", 4), NResultOK);
    ASSERT_TRUE(eventually([&] { return listener->seen.load() != 0; }));
    EXPECT_EQ(listener->seen.load(), NResultSocketResetByPeer);
    EXPECT_EQ(buffer->flush(), NResultSocketResetByPeer);
    EXPECT_EQ(buffer->write("more", 4), NResultSocketResetByPeer);

    NRef<GatedStream> fresh = nnew<GatedStream>();
    EXPECT_EQ(buffer->setDestination(fresh.get()), NResultSocketResetByPeer);  // what became of the old bytes
    ASSERT_EQ(buffer->write("again", 5), NResultOK);
    EXPECT_EQ(buffer->flush(), NResultOK);
    EXPECT_EQ(fresh->text(), "again");
    buffer->removeFailureSelectorsForTarget(listener.get());
}

TEST(DestStreamingBuffer, BytesWrittenBeforeTheLastReleaseStillArrive) {
    NRef<GatedStream> destination = nnew<GatedStream>(false);
    {
        NRef<NDestStreamingBuffer> buffer =
            NDestStreamingBuffer::bufferWithDestination(destination.get(), 256);
        ASSERT_EQ(buffer->write("last words", 10), NResultOK);
        EXPECT_GE(destination->retainCount(), 2u);
    }
    destination->open();
    // The buffer goes once its worker has written everything, and lets the destination go.
    ASSERT_TRUE(eventually([&] { return destination->retainCount() == 1; }));
    EXPECT_EQ(destination->text(), "last words");
}

TEST(DestStreamingBuffer, AWriterWithoutProgressTimesOut) {
    NRef<GatedStream> destination = nnew<GatedStream>(false);
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(destination.get(), 8);
    buffer->setTimeout(0.05);
    const std::string message = streamingPattern(20);
    EXPECT_EQ(buffer->write(message.data(), message.size()), NResultTimeout);
    buffer->cancel();
    buffer = nullptr;
    destination->open();
    ASSERT_TRUE(eventually([&] { return destination->retainCount() == 1; }));
}

TEST(DestStreamingBuffer, CreationAndCasts) {
    EXPECT_FALSE(NDestStreamingBuffer::bufferWithDestination(nnew<GatedStream>().get(), 0));
    NRef<NDestStreamingBuffer> buffer = NDestStreamingBuffer::bufferWithDestination(nullptr, 10);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(ncast<MOutputStreamFlush>(buffer));
    EXPECT_TRUE(ncast<NOutputStream>(buffer));
    EXPECT_TRUE(ncast<MSubstreamInfo>(buffer));
    EXPECT_FALSE(buffer->destination());
    EXPECT_EQ(buffer->write(nullptr, 1), NResultInvalidArguments);
    EXPECT_EQ(buffer->write("abc", 0), NResultOK);
}

}  // namespace
