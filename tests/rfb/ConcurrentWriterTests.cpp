// Three threads write messages at once, as the session thread, the GUI thread and the file-transfer
// thread do: on the wire every message stays whole, plain and encrypted (where the record numbers
// and the cipher chain must follow the order records were written in). Also runs under
// ThreadSanitizer (scripts/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "RFBTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NDestStreamingBuffer.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "security/NAESCryptor.h"

namespace {

constexpr int kThreads = 3;
constexpr int kMessagesPerThread = 200;

// Writer t sends, per round: a ClientCutText (two writes), a PointerEvent (one) and a FileCopy (two)
// whose fields name the thread and the round.
void writeRounds(RFBNetworkDest* dest, int thread, std::atomic<int>* failures) {
    for (int i = 0; i < kMessagesPerThread; ++i) {
        std::string text =
            "t" + std::to_string(thread) + "-" + std::to_string(i) + std::string(size_t(i % 37), 'x');
        std::string payload(size_t(1 + (i * 7) % 50), char('a' + thread));
        if (dest->sendClientCutText(text.data(), uint32_t(text.size())).failed()) ++*failures;
        if (dest->sendPointerEvent(uint8_t(thread), uint16_t(i), uint16_t(thread)).failed()) ++*failures;
        if (dest->sendAppleFileCopy(uint16_t(thread), uint16_t(i), 7, payload.data(),
                                    uint32_t(payload.size()))
                .failed())
            ++*failures;
    }
}

// Walks the messages: every one must be whole and each thread's rounds must come in order.
void expectWholeMessages(const Bytes& wire) {
    int nextRound[kThreads] = {};
    size_t at = 0;
    int expectedKind[kThreads] = {};  // 0 cut text, 1 pointer, 2 file copy
    while (at < wire.size()) {
        uint8_t type = wire[at];
        int thread = -1, round = -1;
        if (type == 6) {
            ASSERT_LE(at + 8, wire.size());
            uint32_t n = rfbReadU32(&wire[at + 4]);
            ASSERT_LE(at + 8 + n, wire.size());
            std::string text(wire.begin() + long(at + 8), wire.begin() + long(at + 8 + n));
            ASSERT_EQ(text[0], 't') << "a cut text interleaved at " << at;
            thread = text[1] - '0';
            round = std::stoi(text.substr(3));
            ASSERT_EQ(text, "t" + std::to_string(thread) + "-" + std::to_string(round) +
                                std::string(size_t(round % 37), 'x'));
            ASSERT_EQ(expectedKind[thread], 0);
            at += 8 + n;
        } else if (type == 5) {
            ASSERT_LE(at + 6, wire.size());
            thread = wire[at + 1];
            round = rfbReadU16(&wire[at + 2]);
            ASSERT_EQ(rfbReadU16(&wire[at + 4]), thread);
            ASSERT_EQ(expectedKind[thread], 1);
            at += 6;
        } else if (type == 34) {
            ASSERT_LE(at + 14, wire.size());
            uint32_t n = rfbReadU32(&wire[at + 2]) - 8;
            thread = rfbReadU16(&wire[at + 6]);
            round = rfbReadU16(&wire[at + 8]);
            ASSERT_EQ(n, uint32_t(1 + (round * 7) % 50));
            ASSERT_LE(at + 14 + n, wire.size());
            for (uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(wire[at + 14 + k], 'a' + thread) << "interleaved at " << at;
            ASSERT_EQ(expectedKind[thread], 2);
            at += 14 + n;
        } else {
            FAIL() << "no message starts with " << int(type) << " at " << at;
        }
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        ASSERT_EQ(round, nextRound[thread]);
        expectedKind[thread] = (expectedKind[thread] + 1) % 3;
        if (expectedKind[thread] == 0) ++nextRound[thread];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextRound[t], kMessagesPerThread) << t;
}

void runThreeWriters(RFBNetworkDest* dest) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(writeRounds, dest, t, &failures);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace

TEST(RFBConcurrentWriters, ThreeWritersNeverInterleave) {
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    runThreeWriters(dest.get());
    expectWholeMessages(stream->all());
}

TEST(RFBConcurrentWriters, ThreeEncryptingWritersKeepRecordsInOrder) {
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    NRef<NAESCryptorCBC> encrypt = NAESCryptorCBC::cryptorWithKey(kTestKey.data(), 128, kTestIV.data());
    ASSERT_EQ(dest->enableEncryption(encrypt.get()).code(), 0);
    runThreeWriters(dest.get());
    EXPECT_EQ(dest->recordCounter(), uint32_t(kThreads * kMessagesPerThread * 5));

    Bytes wire = stream->all();
    NRef<NData> data = NData::dataWithBytes(wire.data(), wire.size());
    NRef<RFBNetworkSource> source =
        RFBNetworkSource::sourceWithStream(NDataInputStream::streamWithData(data.get()).get());
    NRef<NAESCryptorCBC> decrypt = NAESCryptorCBC::cryptorWithKey(kTestKey.data(), 128, kTestIV.data());
    ASSERT_EQ(source->enableDecryption(decrypt.get()).code(), 0);
    Bytes plain;
    uint8_t byte;
    while (source->readExactly(&byte, 1).isOK()) plain.push_back(byte);
    expectWholeMessages(plain);
}

namespace {

// Blocks every write until cancelled, as a socket does whose peer stopped reading.
class BlockedOutputStream : public NOutputStream {
    N_OBJECT(BlockedOutputStream)
public:
    void* cast(const char* token) override {
        N_CAST_AS(BlockedOutputStream)
        return NOutputStream::cast(token);
    }
    NResult write(const void*, uint64_t) override {
        std::unique_lock<std::mutex> hold(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return cancelled_; });
        return NResultCancelled;
    }
    void cancel() override {
        NOutputStream::cancel();
        std::lock_guard<std::mutex> hold(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    void waitUntilEntered() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool cancelled_ = false;
};

}  // namespace

// The session cancels from another thread while a writer is stuck in the stream holding the
// destination's lock: cancel must reach the stream without waiting for that lock.
TEST(RFBConcurrentWriters, CancelReachesAWriterBlockedInTheStream) {
    NRef<BlockedOutputStream> stream = nnew<BlockedOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    NResult result = NResultOK;
    std::thread writer([&] { result = dest->sendClientCutText("stuck", 5); });
    stream->waitUntilEntered();
    dest->cancel();
    writer.join();
    EXPECT_EQ(result.code(), NResultCancelled.code());
    EXPECT_TRUE(stream->isCancelled());
}

TEST(RFBConcurrentWriters, SendBufferEmptyFollowsTheRing) {
    NRef<NMutableData> sink = NMutableData::data();
    NRef<NDestStreamingBuffer> ring = NDestStreamingBuffer::bufferWithDestination(
        NDataOutputStream::streamWithData(sink.get()).get(), 32768);
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(ring.get());
    ASSERT_EQ(dest->sendKeyEvent(true, 0x20).code(), 0);
    ASSERT_EQ(ring->flush().code(), 0);
    EXPECT_TRUE(dest->isSendBufferEmpty());
    EXPECT_EQ(hexOf(bytesOfData(sink.get())), "0401000000000020");
    ring->cancel();
    // A stream without a ring never holds anything back.
    NRef<RFBNetworkDest> plain = RFBNetworkDest::destWithStream(nnew<RecordingOutputStream>().get());
    EXPECT_TRUE(plain->isSendBufferEmpty());
}
