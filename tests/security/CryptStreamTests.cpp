#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SecurityTestSupport.h"
#include "foundation/containers/NData.h"
#include "security/NAESCryptor.h"
#include "security/NCryptStream.h"
#include "support/Capture.h"

namespace {

// Minimal streams over one end of a socket pair: reads never block, waits poll the socket.
class SocketInput final : public NInputStream {
    N_OBJECT(SocketInput)
public:
    explicit SocketInput(int fd) : fd_(fd) {}
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        if (count) *count = 0;
        reads++;
        ssize_t n = recv(fd_, buffer, length, MSG_DONTWAIT);
        if (n > 0) {
            if (count) *count = static_cast<uint64_t>(n);
            return NResultOK;
        }
        if (n == 0) return NResultEOF;
        return errno == EAGAIN || errno == EWOULDBLOCK ? NResultSocketEmpty : NResultFail;
    }
    NResult waitForDataWithTimeout(double seconds) override {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(seconds * 1000));
        return ready > 0 ? NResultOK : NResultSocketEmpty;
    }
    int reads = 0;

private:
    int fd_;
};

class SocketOutput final : public NOutputStream {
    N_OBJECT(SocketOutput)
public:
    explicit SocketOutput(int fd) : fd_(fd) {}
    NResult write(const void* bytes, uint64_t length) override {
        const uint8_t* at = static_cast<const uint8_t*>(bytes);
        while (length > 0) {
            ssize_t n = send(fd_, at, length, MSG_NOSIGNAL);
            if (n <= 0) return NResultFail;
            at += n;
            length -= static_cast<uint64_t>(n);
        }
        return NResultOK;
    }

private:
    int fd_;
};

// An output stream that fails every write.
class FailingOutput final : public NOutputStream {
    N_OBJECT(FailingOutput)
public:
    NResult write(const void*, uint64_t) override {
        writes++;
        return NResultSocketResetByPeer;
    }
    int writes = 0;
};

// An output stream that writes "asynchronously": it keeps each run of bytes it is handed.
class AsyncCapture final : public NOutputStream, public MOutputStreamAsyncWrite {
    N_OBJECT(AsyncCapture)
public:
    void* cast(const char* token) override {
        if (void* p = NOutputStream::cast(token)) return p;
        N_CAST_AS(MOutputStreamAsyncWrite)
        return nullptr;
    }
    NResult write(const void*, uint64_t) override { return NResultFail; }
    NResult writeAsync(NRunLoop*, const void* bytes, uint64_t length, Completion*) override {
        runs.emplace_back(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
        return NResultOK;
    }
    void cancelAsyncWrite() override { cancels++; }
    std::vector<Bytes> runs;
    int cancels = 0;
};

const Bytes kKey = fromHex("000102030405060708090a0b0c0d0e0f");

NRef<NData> keyData(const Bytes& key = kKey) {
    return NData::dataWithBytes(key.data(), key.size());
}

struct SocketPair {
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            writer = fds[0];
            reader = fds[1];
        }
    }
    ~SocketPair() {
        if (writer >= 0) close(writer);
        if (reader >= 0) close(reader);
    }
    void closeWriter() {
        close(writer);
        writer = -1;
    }
    void send(const uint8_t* bytes, size_t length) {
        while (length > 0) {
            ssize_t n = ::send(writer, bytes, length, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            bytes += n;
            length -= static_cast<size_t>(n);
        }
    }
    int writer = -1;
    int reader = -1;
};

// The wire bytes that a fresh keyed stream writes for the messages, written one by one.
Bytes wireFor(const std::vector<Bytes>& messages) {
    NRef<NCaptureStream> capture = nnew<NCaptureStream>();
    NRef<NCryptOutputStream> out = nnew<NCryptOutputStream>(capture.get());
    EXPECT_EQ(out->setKey(keyData().get()), 0);
    for (const Bytes& m : messages) EXPECT_EQ(out->write(m.data(), m.size()), 0);
    std::string text = capture->text();
    return Bytes(text.begin(), text.end());
}

Bytes joined(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& m : messages) all.insert(all.end(), m.begin(), m.end());
    return all;
}

NRef<NCryptInputStream> keyedReader(NInputStream* source) {
    NRef<NCryptInputStream> in = nnew<NCryptInputStream>(source);
    EXPECT_EQ(in->setKey(keyData().get()), 0);
    return in;
}

// Reads everything that can be had now (in reads of `piece` bytes) and appends it.
NResult drain(NCryptInputStream* in, Bytes* into, size_t piece = 4096) {
    std::vector<uint8_t> buffer(piece);
    for (;;) {
        uint64_t count = 0;
        NResult status = in->read(buffer.data(), buffer.size(), &count);
        into->insert(into->end(), buffer.begin(), buffer.begin() + static_cast<long>(count));
        if (status != NResultOK) return status;
        EXPECT_GT(count, 0u);
    }
}

// Decrypts a whole wire with the command-line tool (AES-128-CBC, zero IV) and splits it into the
// messages the frames carry, after checking the opening block is there.
std::vector<Bytes> framesDecodedByTheTool(const Bytes& wire) {
    Bytes plain;
    EXPECT_TRUE(runOpenSSL(
        {"enc", "-d", "-aes-128-cbc", "-nopad", "-K", toHex(kKey), "-iv", "00000000000000000000000000000000"},
        wire, &plain));
    EXPECT_EQ(plain.size(), wire.size());
    std::vector<Bytes> messages;
    size_t at = 16;  // the opening block
    while (at + 16 <= plain.size()) {
        size_t n = (size_t{plain[at]} << 8) | plain[at + 1];
        Bytes m(plain.begin() + static_cast<long>(at) + 2,
                plain.begin() + static_cast<long>(at) + 2 + std::min<size_t>(n, 14));
        size_t frame = 16 * ((n + 2 + 15) / 16);
        if (n > 14)
            m.insert(m.end(), plain.begin() + static_cast<long>(at) + 16,
                     plain.begin() + static_cast<long>(at) + 16 + (n - 14));
        messages.push_back(m);
        at += frame;
    }
    EXPECT_EQ(at, plain.size());
    return messages;
}

}  // namespace

TEST(CryptStream, WireSizesOfWrites) {
    // The first write carries the opening block as well.
    EXPECT_EQ(wireFor({Bytes(1, 'x')}).size(), 32u);
    const std::pair<size_t, size_t> sizes[] = {{1, 16},  {14, 16}, {15, 32},
                                               {30, 32}, {31, 48}, {32766, 32768}};
    for (const auto& [n, wire] : sizes) {
        Bytes two = wireFor({Bytes(1, 'x'), patternBytes(n)});
        EXPECT_EQ(two.size() - 32, wire) << n;
    }
    // 40000 bytes go out as chunks of 32766 and 7234 bytes, each with its header block.
    EXPECT_EQ(wireFor({patternBytes(40000)}).size(), 16u + 32768u + 7248u);
    // Writing nothing sends nothing, not even the opening block.
    EXPECT_TRUE(wireFor({Bytes()}).empty());
}

TEST(CryptStream, WireFormatDecryptsWithTheOpenSSLTool) {
    std::vector<Bytes> messages = {Bytes(1, 'a'),       patternBytes(14, 2), patternBytes(15, 3),
                                   patternBytes(30, 4), patternBytes(31, 5), patternBytes(40000, 6)};
    Bytes wire = wireFor(messages);
    std::vector<Bytes> expected(messages.begin(), messages.end() - 1);
    expected.emplace_back(messages.back().begin(), messages.back().begin() + 32766);
    expected.emplace_back(messages.back().begin() + 32766, messages.back().end());
    EXPECT_EQ(framesDecodedByTheTool(wire), expected);
}

TEST(CryptStream, TheCallersBytesStayUnchanged) {
    Bytes message = patternBytes(1000, 9), copy = message;
    wireFor({message});
    EXPECT_EQ(message, copy);
}

TEST(CryptStream, RoundTripOverASocketPair) {
    SocketPair pair;
    ASSERT_GE(pair.reader, 0);
    NRef<SocketOutput> socketOut = nnew<SocketOutput>(pair.writer);
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptOutputStream> out = nnew<NCryptOutputStream>(socketOut.get());
    NRef<NCryptInputStream> in = keyedReader(socketIn.get());
    ASSERT_EQ(out->setKey(keyData().get()), 0);

    // Before anything arrives: nothing, and a wait that times out.
    uint8_t buffer[64];
    uint64_t count = 99;
    EXPECT_EQ(in->read(buffer, sizeof buffer, &count), NResultSocketEmpty);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(in->waitForDataWithTimeout(0.01), 0);

    std::vector<Bytes> messages = {patternBytes(20, 1), patternBytes(1, 2), patternBytes(100000, 3),
                                   patternBytes(16, 4), patternBytes(17, 5)};
    for (const Bytes& m : messages) ASSERT_EQ(out->write(m.data(), m.size()), 0);
    EXPECT_EQ(out->bytesWritten(), joined(messages).size());
    ASSERT_EQ(in->waitForDataWithTimeout(1.0), 0);

    // Odd read sizes across message and block boundaries.
    Bytes got;
    std::vector<uint8_t> piece(777);
    while (got.size() < joined(messages).size()) {
        ASSERT_EQ(in->waitForDataWithTimeout(1.0), 0);
        NResult status = in->read(piece.data(), piece.size(), &count);
        ASSERT_TRUE(status == NResultOK || status == NResultSocketEmpty) << status;
        got.insert(got.end(), piece.begin(), piece.begin() + static_cast<long>(count));
    }
    EXPECT_EQ(got, joined(messages));
    EXPECT_EQ(in->bytesRead(), got.size());

    // After the writer closes, the source's end comes through.
    pair.closeWriter();
    EXPECT_EQ(in->read(buffer, sizeof buffer, &count), NResultEOF);
    EXPECT_EQ(count, 0u);
}

TEST(CryptStream, ReadsSplitAtEveryByteBoundary) {
    std::vector<Bytes> messages = {patternBytes(1, 1),  patternBytes(14, 2), patternBytes(15, 3),
                                   patternBytes(30, 4), patternBytes(31, 5), patternBytes(100, 6)};
    Bytes wire = wireFor(messages), plain = joined(messages);
    for (size_t split = 0; split <= wire.size(); split++) {
        SCOPED_TRACE(split);
        SocketPair pair;
        NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
        NRef<NCryptInputStream> in = keyedReader(socketIn.get());
        Bytes got;
        pair.send(wire.data(), split);
        EXPECT_EQ(drain(in.get(), &got), NResultSocketEmpty);
        pair.send(wire.data() + split, wire.size() - split);
        EXPECT_EQ(drain(in.get(), &got), NResultSocketEmpty);
        ASSERT_EQ(got, plain);
    }
}

TEST(CryptStream, ByteByByteArrivalAndSmallReads) {
    std::vector<Bytes> messages = {patternBytes(5, 1), patternBytes(40000, 2), patternBytes(33, 3)};
    Bytes wire = wireFor(messages), plain = joined(messages);
    for (size_t readSize : {size_t{1}, size_t{7}, size_t{16}, size_t{4096}, size_t{65536}}) {
        SCOPED_TRACE(readSize);
        SocketPair pair;
        NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
        NRef<NCryptInputStream> in = keyedReader(socketIn.get());
        Bytes got;
        // Byte by byte for the first frames and around the chunk boundary, larger pieces elsewhere.
        size_t at = 0;
        while (at < wire.size()) {
            bool fine = at < 200 || (at > 32700 && at < 32900) || at > wire.size() - 100;
            size_t n = std::min(fine ? size_t{1} : size_t{1000}, wire.size() - at);
            pair.send(wire.data() + at, n);
            at += n;
            EXPECT_EQ(drain(in.get(), &got, readSize), NResultSocketEmpty);
        }
        EXPECT_EQ(got, plain);
    }
}

TEST(CryptStream, ShortReadsFromOneMessage) {
    // 20 bytes: 14 in the header block, 6 in the last block.
    Bytes message = patternBytes(20, 7), wire = wireFor({message});
    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = keyedReader(socketIn.get());
    pair.send(wire.data(), wire.size());
    uint8_t buffer[32];
    uint64_t count = 0;
    ASSERT_EQ(in->read(buffer, 5, &count), 0);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(Bytes(buffer, buffer + 5), Bytes(message.begin(), message.begin() + 5));
    ASSERT_EQ(in->read(buffer, sizeof buffer, &count), 0);
    ASSERT_EQ(count, 15u);
    EXPECT_EQ(Bytes(buffer, buffer + 15), Bytes(message.begin() + 5, message.end()));
    EXPECT_EQ(in->read(buffer, 0, &count), NResultSocketEmpty);
    EXPECT_EQ(in->read(buffer, sizeof buffer, &count), NResultSocketEmpty);
}

TEST(CryptStream, OneLongReadTakesTheMessagesAndNoFiller) {
    // Bodies that end on a block's end, a byte before or after it, and chunks of the longest length,
    // each read in one call behind a buffer longer than the bytes: the reader decrypts runs of whole
    // blocks straight into the caller's buffer, and must stop short of a last block that carries
    // filler, and of the next chunk's header.
    for (size_t n : {15, 29, 30, 31, 46, 47, 48, 1000, 32765, 32766, 32767, 70001}) {
        SCOPED_TRACE(n);
        std::vector<Bytes> messages = {patternBytes(n, uint8_t(n)), patternBytes(3, 8)};
        Bytes wire = wireFor(messages), plain = joined(messages);
        SocketPair pair;
        NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
        NRef<NCryptInputStream> in = keyedReader(socketIn.get());
        pair.send(wire.data(), wire.size());
        std::vector<uint8_t> buffer(plain.size() + 64, 0xee);
        uint64_t count = 0;
        ASSERT_EQ(in->read(buffer.data(), buffer.size(), &count), 0);
        ASSERT_EQ(count, plain.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(count)), plain);
        EXPECT_EQ(buffer[count], 0xee);
    }
}

namespace {

// Frames made by hand: the opening block, then a header block per message (with any length the
// reader accepts) and its body blocks, all through one chain.
Bytes handMadeWire(const std::vector<std::pair<uint16_t, Bytes>>& frames) {
    NRef<NAESCryptorCBC> c = NAESCryptorCBC::cryptorWithKey(kKey.data(), 128, nullptr);
    Bytes plain(16, 0x42);
    for (const auto& [announced, body] : frames) {
        Bytes header(16, 0);
        header[0] = static_cast<uint8_t>(announced >> 8);
        header[1] = static_cast<uint8_t>(announced);
        size_t share = std::min<size_t>(body.size(), 14);
        std::copy(body.begin(), body.begin() + static_cast<long>(share), header.begin() + 2);
        plain.insert(plain.end(), header.begin(), header.end());
        Bytes rest(body.begin() + static_cast<long>(share), body.end());
        rest.resize(16 * ((rest.size() + 15) / 16), 0x99);
        plain.insert(plain.end(), rest.begin(), rest.end());
    }
    Bytes wire(plain.size());
    c->encryptBytes(plain.data(), static_cast<int64_t>(plain.size()), wire.data());
    return wire;
}

}  // namespace

TEST(CryptStream, ReaderTakesEmptyMessagesAndLengthsBeyondTheWritersChunk) {
    Bytes big = patternBytes(65535, 8);
    Bytes wire =
        handMadeWire({{0, {}}, {3, bytesOf("abc")}, {0, {}}, {65535, big}, {14, patternBytes(14, 9)}});
    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = keyedReader(socketIn.get());
    Bytes got;
    // Sent in two halves so that no socket buffer limit is met.
    pair.send(wire.data(), wire.size() / 2);
    (void)drain(in.get(), &got, 1000);  // the bytes gathered are what is checked
    pair.send(wire.data() + wire.size() / 2, wire.size() - wire.size() / 2);
    EXPECT_EQ(drain(in.get(), &got, 1000), NResultSocketEmpty);
    Bytes expected = bytesOf("abc");
    expected.insert(expected.end(), big.begin(), big.end());
    Bytes tail = patternBytes(14, 9);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(got, expected);
}

TEST(CryptStream, BytesDeliveredBeforeTheEndAreNotLost) {
    // The writer sends one message and closes: the read that meets the end still hands over the
    // message; the next read reports the end.
    Bytes message = patternBytes(40, 3), wire = wireFor({message});
    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = keyedReader(socketIn.get());
    pair.send(wire.data(), wire.size());
    pair.closeWriter();
    uint8_t buffer[100];
    uint64_t count = 0;
    ASSERT_EQ(in->read(buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(Bytes(buffer, buffer + count), message);
    EXPECT_EQ(in->read(buffer, sizeof buffer, &count), NResultEOF);
    EXPECT_EQ(count, 0u);
}

TEST(CryptStream, ReadyWhenAWholeBlockIsBufferedEvenIfTheSourceIsQuiet) {
    // Two messages arrive together; after the first is read, the second waits in the stream's own
    // buffer: the stream must say so rather than wait on the quiet socket.
    Bytes first = patternBytes(10, 1), second = patternBytes(10, 2), wire = wireFor({first, second});
    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = keyedReader(socketIn.get());
    pair.send(wire.data(), wire.size());
    uint8_t buffer[10];
    ASSERT_EQ(in->readFully(buffer, 10), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 10), first);
    EXPECT_EQ(in->waitForDataWithTimeout(0), 0);
    ASSERT_EQ(in->readFully(buffer, 10), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 10), second);
    EXPECT_LT(in->waitForDataWithTimeout(0), 0);
}

TEST(CryptStream, KeysAreRequiredAndMustHoldSixteenBytes) {
    NRef<NCaptureStream> capture = nnew<NCaptureStream>();
    NRef<NCryptOutputStream> out = nnew<NCryptOutputStream>(capture.get());
    EXPECT_EQ(out->write("abc", 3), NResultNotReady);
    EXPECT_EQ(out->setKey(NData::dataWithBytes("short", 5).get()), NResultInvalidArguments);
    EXPECT_EQ(out->setKey(nullptr), NResultInvalidArguments);
    EXPECT_EQ(out->write("abc", 3), NResultNotReady);
    EXPECT_TRUE(capture->text().empty());
    // Only the first 16 bytes of a longer key count.
    Bytes longKey = kKey;
    longKey.insert(longKey.end(), {1, 2, 3, 4});
    ASSERT_EQ(out->setKey(keyData(longKey).get()), 0);
    ASSERT_EQ(out->write("abc", 3), 0);

    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = nnew<NCryptInputStream>(socketIn.get());
    std::string text = capture->text();
    pair.send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t buffer[8];
    uint64_t count = 0;
    EXPECT_EQ(in->read(buffer, sizeof buffer, &count), NResultNotReady);
    ASSERT_EQ(in->setKey(keyData().get()), 0);
    ASSERT_EQ(in->read(buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(Bytes(buffer, buffer + count), bytesOf("abc"));
}

TEST(CryptStream, ASecondKeyRestartsOnlyTheChain) {
    // After setKey again the writer's chain starts over from a zero IV, but no second opening block
    // is sent: a reader keyed again at the same point follows.
    NRef<NCaptureStream> capture = nnew<NCaptureStream>();
    NRef<NCryptOutputStream> out = nnew<NCryptOutputStream>(capture.get());
    EXPECT_EQ(out->setKey(keyData().get()), NResultOK);
    EXPECT_EQ(out->write("first", 5), NResultOK);
    size_t firstWire = capture->text().size();
    EXPECT_EQ(out->setKey(keyData().get()), NResultOK);
    EXPECT_EQ(out->write("second", 6), NResultOK);
    std::string text = capture->text();
    EXPECT_EQ(text.size(), firstWire + 16);

    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = keyedReader(socketIn.get());
    Bytes got;
    pair.send(reinterpret_cast<const uint8_t*>(text.data()), firstWire);
    (void)drain(in.get(), &got);  // the bytes gathered are what is checked
    EXPECT_EQ(got, bytesOf("first"));
    EXPECT_EQ(in->setKey(keyData().get()), NResultOK);
    pair.send(reinterpret_cast<const uint8_t*>(text.data()) + firstWire, text.size() - firstWire);
    got.clear();
    (void)drain(in.get(), &got);  // the bytes gathered are what is checked
    EXPECT_EQ(got, bytesOf("second"));
}

TEST(CryptStream, GarbageCiphertextNeverCrashesTheReader) {
    // A wrong key or corrupt bytes give wrong lengths and bytes, never a fault.
    Bytes noise = patternBytes(200000, 77);
    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = keyedReader(socketIn.get());
    Bytes got;
    for (size_t at = 0; at < noise.size(); at += 4099) {
        pair.send(noise.data() + at, std::min<size_t>(4099, noise.size() - at));
        (void)drain(in.get(), &got, 333);  // the bytes gathered are what is checked
    }
    EXPECT_LE(got.size(), noise.size());
}

TEST(CryptStream, DestinationFailureEndsTheWrite) {
    NRef<FailingOutput> failing = nnew<FailingOutput>();
    NRef<NCryptOutputStream> out = nnew<NCryptOutputStream>(failing.get());
    EXPECT_EQ(out->setKey(keyData().get()), NResultOK);
    Bytes message = patternBytes(70000, 1);
    EXPECT_EQ(out->write(message.data(), message.size()), NResultSocketResetByPeer);
    EXPECT_EQ(failing->writes, 1);
    EXPECT_EQ(out->bytesWritten(), 0u);
}

TEST(CryptStream, AsyncWriteHandsAllChunksOverAsOneRun) {
    NRef<AsyncCapture> async = nnew<AsyncCapture>();
    NRef<NCryptOutputStream> out = nnew<NCryptOutputStream>(async.get());
    EXPECT_EQ(out->setKey(keyData().get()), NResultOK);
    Bytes message = patternBytes(40000, 4), small = bytesOf("tail");
    ASSERT_EQ(out->writeAsync(nullptr, message.data(), message.size(), nullptr), 0);
    ASSERT_EQ(out->writeAsync(nullptr, small.data(), small.size(), nullptr), 0);
    ASSERT_EQ(async->runs.size(), 2u);
    EXPECT_EQ(async->runs[0].size(), 16u + 32768u + 7248u);
    EXPECT_EQ(async->runs[1].size(), 16u);
    out->cancelAsyncWrite();
    EXPECT_EQ(async->cancels, 1);

    Bytes wire = async->runs[0];
    wire.insert(wire.end(), async->runs[1].begin(), async->runs[1].end());
    std::vector<Bytes> frames = framesDecodedByTheTool(wire);
    ASSERT_EQ(frames.size(), 3u);
    Bytes all = joined(frames), expected = message;
    expected.insert(expected.end(), small.begin(), small.end());
    EXPECT_EQ(all, expected);

    // A destination without asynchronous writes refuses.
    NRef<NCaptureStream> plain = nnew<NCaptureStream>();
    NRef<NCryptOutputStream> syncOnly = nnew<NCryptOutputStream>(plain.get());
    EXPECT_EQ(syncOnly->setKey(keyData().get()), NResultOK);
    EXPECT_EQ(syncOnly->writeAsync(nullptr, "x", 1, nullptr), NResultNotImplemented);
}

TEST(CryptStream, CastsSubstreamsAndCancel) {
    NRef<NCaptureStream> capture = nnew<NCaptureStream>();
    NRef<NCryptOutputStream> out = nnew<NCryptOutputStream>(capture.get());
    EXPECT_NE(ncast<NOutputStream>(out.get()), nullptr);
    EXPECT_NE(ncast<NStream>(out.get()), nullptr);
    EXPECT_NE(ncast<MCancellable>(out.get()), nullptr);
    EXPECT_NE(ncast<MOutputStreamAsyncWrite>(out.get()), nullptr);
    ASSERT_NE(ncast<MSubstreamInfo>(out.get()), nullptr);
    EXPECT_EQ(ncast<MSubstreamInfo>(out.get())->substream().get(), static_cast<NStream*>(capture.get()));
    out->cancel();
    EXPECT_TRUE(out->isCancelled());
    EXPECT_TRUE(capture->isCancelled());

    SocketPair pair;
    NRef<SocketInput> socketIn = nnew<SocketInput>(pair.reader);
    NRef<NCryptInputStream> in = nnew<NCryptInputStream>(socketIn.get());
    EXPECT_NE(ncast<NInputStream>(in.get()), nullptr);
    EXPECT_NE(ncast<NStream>(in.get()), nullptr);
    EXPECT_NE(ncast<MCancellable>(in.get()), nullptr);
    ASSERT_NE(ncast<MSubstreamInfo>(in.get()), nullptr);
    EXPECT_EQ(in->substream().get(), static_cast<NStream*>(socketIn.get()));
    // Cancelling ends waits at once and reaches the source, whose own waits end too.
    in->cancel();
    EXPECT_TRUE(in->isCancelled());
    EXPECT_TRUE(socketIn->isCancelled());
    EXPECT_EQ(in->waitForDataWithTimeout(5.0), NResultCancelled);
}
