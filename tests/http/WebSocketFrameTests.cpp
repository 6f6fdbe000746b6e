// WebSocket frames in memory: the header forms the output writes in both roles, what the input stream
// hands out frame by frame (binary, text, control frames, fragments, masks read in pieces), the refusals
// that keep a reader from trusting a peer's lengths, close payloads, the accept value of RFC 6455, and
// a failing random generator.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/thread/NRunLoop.h"
#include "http/HTTPTestSupport.h"
#include "http/NWebSocketFrame.h"
#include "http/NWebSocketStreams.h"

namespace {

std::string frame(uint8_t byte0, const std::string& payload, bool masked = false,
                  const std::string& key = "") {
    std::string out(1, static_cast<char>(byte0));
    const uint64_t n = payload.size();
    const char mask = masked ? char(0x80) : 0;
    if (n <= 125) {
        out += char(mask | char(n));
    } else if (n <= 65535) {
        out += char(mask | 126);
        out += char(n >> 8);
        out += char(n & 0xff);
    } else {
        out += char(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += char((n >> shift) & 0xff);
    }
    std::string body = payload;
    if (masked) {
        out += key;
        for (size_t i = 0; i < body.size(); ++i) body[i] = char(body[i] ^ key[i % 4]);
    }
    return out + body;
}

struct Read {
    int32_t status;
    std::string bytes;
};

// Reads the stream to its end with reads of at most `maximum` bytes.
std::vector<Read> readAll(NInputStream* stream, uint64_t maximum) {
    std::vector<Read> reads;
    std::vector<char> buffer(maximum);
    for (int guard = 0; guard < 10000; ++guard) {
        uint64_t count = 0;
        NResult status = stream->read(buffer.data(), maximum, &count);
        if (status == NResultEOF) break;
        reads.push_back({status.code(), std::string(buffer.data(), count)});
        if (status != NResultOK && status != NResultWebSocketTextFrame &&
            status != NResultWebSocketControlFrame)
            break;
    }
    return reads;
}

NRef<NWebSocketInputStream> inputOver(const std::string& wire, bool requiresMasking = false) {
    return nnew<NWebSocketInputStream>(NDataInputStream::streamWithData(data(wire).get()).get(),
                                       requiresMasking);
}

ssize_t failingSource(void*, size_t, unsigned int) {
    errno = EIO;
    return -1;
}

}  // namespace

TEST(WebSocketFrames, OutputHeaderFormsInBothRoles) {
    struct Case {
        uint64_t length;
        uint8_t lengthCode;
        uint64_t headerLength;  // without the key
    };
    const Case cases[] = {{0, 0, 2}, {125, 125, 2}, {126, 126, 4}, {65535, 126, 4}, {65536, 127, 10}};
    for (bool masking : {false, true}) {
        for (const Case& c : cases) {
            NRef<NMutableData> sink = NMutableData::data();
            NRef<NWebSocketOutputStream> out =
                nnew<NWebSocketOutputStream>(NDataOutputStream::streamWithData(sink.get()).get(), masking);
            const std::string payload(c.length, 'p');
            ASSERT_EQ(out->write(payload.data(), payload.size()), NResultOK);
            const std::string wire = bytes(sink.get());
            const uint64_t header = c.headerLength + (masking ? 4 : 0);
            ASSERT_EQ(wire.size(), header + c.length) << c.length;
            EXPECT_EQ(uint8_t(wire[0]), 0x82) << "FIN and the binary opcode";
            EXPECT_EQ(uint8_t(wire[1]) & 0x7f, c.lengthCode) << c.length;
            EXPECT_EQ((uint8_t(wire[1]) & 0x80) != 0, masking);
            EXPECT_EQ(out->bytesWritten(), wire.size());
            // Read back in the other role: the payload comes out unmasked.
            std::vector<Read> reads = readAll(inputOver(wire, masking).get(), 1 << 20);
            std::string back;
            for (const Read& r : reads)
                if (r.status == 0) back += r.bytes;
            EXPECT_TRUE(back == payload) << c.length;
        }
    }
}

TEST(WebSocketFrames, EveryClientFrameHasItsOwnKey) {
    NRef<NMutableData> sink = NMutableData::data();
    NRef<NWebSocketOutputStream> out =
        nnew<NWebSocketOutputStream>(NDataOutputStream::streamWithData(sink.get()).get(), true);
    ASSERT_EQ(out->write("abcd", 4), NResultOK);
    ASSERT_EQ(out->write("abcd", 4), NResultOK);
    const std::string wire = bytes(sink.get());
    ASSERT_EQ(wire.size(), 20u);
    EXPECT_NE(wire.substr(2, 8), wire.substr(12, 8)) << "a new key (and so new masked bytes) per frame";
}

TEST(WebSocketFrames, InputHandsOutFramesOneAtATime) {
    struct Case {
        const char* name;
        std::string wire;
        uint64_t maximum;
        std::vector<Read> expected;
    };
    const std::string big(300, 'b');
    const std::string key = "\x01\x02\x03\x04";
    const Case cases[] = {
        {"binary in pieces",
         frame(0x82, big),
         100,
         {{0, big.substr(0, 100)}, {0, big.substr(100, 100)}, {0, big.substr(200)}}},
        {"empty binary message", frame(0x82, ""), 100, {{0, ""}}},
        {"empty binary message, then data", frame(0x82, "") + frame(0x82, "xy"), 100, {{0, ""}, {0, "xy"}}},
        {"fragments ending in an empty frame",
         frame(0x02, "ab") + frame(0x00, "") + frame(0x80, ""),
         100,
         {{0, "ab"}, {0, ""}}},
        {"text", frame(0x81, "hello"), 100, {{-151, "hello"}}},
        {"ping with payload", frame(0x89, "pp"), 100, {{-150, ""}, {-150, "pp"}}},
        {"empty ping", frame(0x89, ""), 100, {{-150, ""}, {-150, ""}}},
        {"fragmented binary around a ping",
         frame(0x02, "ab") + frame(0x89, "") + frame(0x80, "cd"),
         100,
         {{0, "ab"}, {-150, ""}, {-150, ""}, {0, "cd"}}},
        {"fragmented text", frame(0x01, "ab") + frame(0x80, "cd"), 100, {{-151, "ab"}, {-151, "cd"}}},
        {"masked, read in pieces",
         frame(0x82, "masked payload", true, key),
         3,
         {{0, "mas"}, {0, "ked"}, {0, " pa"}, {0, "ylo"}, {0, "ad"}}},
    };
    for (const Case& c : cases) {
        std::vector<Read> reads = readAll(inputOver(c.wire).get(), c.maximum);
        ASSERT_EQ(reads.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].status, c.expected[i].status) << c.name << " read " << i;
            EXPECT_TRUE(reads[i].bytes == c.expected[i].bytes) << c.name << " read " << i;
        }
    }
}

// What breaks the protocol fails the stream for good, after the good frames before it were read, and
// the connection's output gets a close frame with the protocol error's code and nothing after it.
TEST(WebSocketFrames, InputFailsTheConnectionOnWhatBreaksTheProtocol) {
    struct Case {
        const char* name;
        std::string wire;
        bool requiresMasking;
        std::vector<Read> before;  // the reads that come before the failure
    };
    const Case cases[] = {
        {"64-bit length with its top bit", std::string("\x82\x7f\x80\0\0\0\0\0\0\0", 10), false, {}},
        {"ping over 125 bytes", frame(0x89, std::string(126, 'x')), false, {}},
        {"fragmented close", frame(0x08, ""), false, {}},
        {"unmasked frame to a server", frame(0x82, "abc"), true, {}},
        {"continuation without a message", frame(0x80, "ab"), false, {}},
        {"continuation after a whole message", frame(0x82, "ab") + frame(0x80, "cd"), false, {{0, "ab"}}},
        {"RSV1 without an extension", frame(0xC2, "ab"), false, {}},
        {"RSV3 on a ping", frame(0x99, ""), false, {}},
        {"data opcode 3", frame(0x83, "ab"), false, {}},
        {"control opcode 11", frame(0x8B, ""), false, {}},
        {"binary inside a fragmented message", frame(0x02, "ab") + frame(0x82, "cd"), false, {{0, "ab"}}},
        {"text inside a fragmented message, after a ping",
         frame(0x01, "ab") + frame(0x89, "") + frame(0x81, "cd"),
         false,
         {{-151, "ab"}, {-150, ""}, {-150, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NWebSocketInputStream> in = inputOver(c.wire, c.requiresMasking);
        NRef<NMutableData> wire = NMutableData::data();
        NRef<NDataOutputStream> sent = NDataOutputStream::streamWithData(wire.get());
        NRef<NWebSocketOutputStream> out = nnew<NWebSocketOutputStream>(sent.get(), false);
        in->setReplyStream(out.get());
        char buffer[16];
        for (const Read& expected : c.before) {
            uint64_t count = 0;
            EXPECT_EQ(in->read(buffer, sizeof buffer, &count).code(), expected.status);
            EXPECT_EQ(std::string(buffer, count), expected.bytes);
        }
        EXPECT_EQ(in->failureCloseCode(), 0);
        uint64_t count = 0;
        EXPECT_EQ(in->read(buffer, sizeof buffer, &count), NResultWebSocketProtocolError);
        EXPECT_EQ(in->read(buffer, sizeof buffer, &count), NResultWebSocketProtocolError) << "again";
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(in->failureCloseCode(), kNWebSocketCloseProtocolError);
        EXPECT_EQ(bytes(wire.get()), std::string("\x88\x02\x03\xea", 4)) << "close 1002";
        EXPECT_EQ(out->write("late", 4), NResultCancelled) << "nothing after the close";
    }
}

TEST(WebSocketFrames, ControlFramesAndClosePayloads) {
    NRef<NMutableData> sink = NMutableData::data();
    NRef<NWebSocketOutputStream> out =
        nnew<NWebSocketOutputStream>(NDataOutputStream::streamWithData(sink.get()).get(), false);
    EXPECT_EQ(out->writeFrame(kNWebSocketOpcodeClose, true, nullptr, 0), NResultOK);
    NRef<NMutableData> payload = NWebSocketFrame::closePayload(kNWebSocketCloseGoingAway, str("bye").get());
    EXPECT_EQ(bytes(payload.get()), std::string("\x03\xe9"
                                                "bye"));
    uint16_t code = 0;
    NRef<NString> reason;
    ASSERT_TRUE(NWebSocketFrame::parseClosePayload(payload->bytes(), payload->length(), &code, &reason));
    EXPECT_EQ(code, kNWebSocketCloseGoingAway);
    EXPECT_EQ(text(reason.get()), "bye");
    ASSERT_TRUE(NWebSocketFrame::parseClosePayload(nullptr, 0, &code, &reason));
    EXPECT_EQ(code, kNWebSocketCloseNoStatus);
    EXPECT_FALSE(NWebSocketFrame::parseClosePayload(payload->bytes(), 1, &code, &reason));
    // A long reason is cut to the 123 bytes a control frame leaves, at a character boundary.
    std::string longReason;
    for (int i = 0; i < 100; ++i) longReason += "\xc3\xa9";  // "é", two bytes each
    NRef<NMutableData> cut = NWebSocketFrame::closePayload(kNWebSocketCloseNormal, str(longReason).get());
    EXPECT_EQ(cut->length(), 2u + 122u);
    EXPECT_TRUE(NWebSocketFrame::parseClosePayload(cut->bytes(), cut->length(), &code, &reason));
    // Control frames larger than 125 bytes are never sent.
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    const std::string tooLong(126, 'x');
    EXPECT_EQ(out->sendPing(loop.get(), tooLong.data(), tooLong.size(), nullptr), NResultInvalidArguments);
}

TEST(WebSocketFrames, AcceptValueOfTheRFC) {
    // RFC 6455, section 1.3.
    EXPECT_EQ(text(NWebSocketFrame::acceptValueForKey(NSTR("dGhlIHNhbXBsZSBub25jZQ==")).get()),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    NRef<NString> key = NWebSocketFrame::newKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->length(), 24u);
    EXPECT_NE(text(key.get()), text(NWebSocketFrame::newKey().get()));
}

TEST(WebSocketFrames, FailingGeneratorSendsNoFrame) {
    NRef<NMutableData> sink = NMutableData::data();
    NRef<NWebSocketOutputStream> client =
        nnew<NWebSocketOutputStream>(NDataOutputStream::streamWithData(sink.get()).get(), true);
    NRef<NWebSocketOutputStream> server =
        nnew<NWebSocketOutputStream>(NDataOutputStream::streamWithData(sink.get()).get(), false);
    NRandomSource former = nrandomSetSourceForTesting(&failingSource);
    const NResult masked = client->write("abc", 3);
    const NResult unmasked = server->write("abc", 3);
    NRef<NString> key = NWebSocketFrame::newKey();
    nrandomSetSourceForTesting(former);
    EXPECT_EQ(masked, NResultFail);
    EXPECT_EQ(unmasked, NResultOK) << "the server role draws no key";
    EXPECT_EQ(sink->length(), 5u) << "only the server's frame went out";
    EXPECT_FALSE(key);
}
