// WebSocket against python3's websockets package (Debian python3-websockets) in both roles: its client
// against the server's WebSocket streams (an echo owner), and its echo server against the WebSocket
// client, plain and over TLS. Text and binary messages, fragmented messages both ways, a message with a
// 64-bit length, ping and pong, the close handshake with its code. The package enforces masking both
// ways (a client frame without a mask fails its server), so every echo shows the masks are right.
// Also the client's handshake in isolation: the request, the answer checks, the key.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NRandom.h"
#include "http/NWebSocketClient.h"
#include "http/NWebSocketStreams.h"
#include "http/ServerTestSupport.h"
#include "peers/OpenSSLPeers.h"
#include "peers/PeerProcess.h"
#include "support/LiveThreads.h"
#include "support/LogCapture.h"

using servertest::ServerFixture;

namespace {

// The system's python, where python3-websockets installs.
constexpr const char* kPython = "/usr/bin/python3";

const char kClientScript[] = R"(
import asyncio, sys, websockets
async def main(uri):
    async with websockets.connect(uri, max_size=2**22) as ws:
        await ws.send("hello")
        print("text", await ws.recv())
        await ws.send(b"\x00\x01\x02")
        print("binary", (await ws.recv()).hex())
        await ws.send([b"ab", b"cd", b"ef"])
        print("fragmented", (await ws.recv()).decode())
        await ws.send(["fr", "ag"])
        print("fragmented text", await ws.recv())
        big = bytes(range(256)) * 400
        await ws.send(big)
        print("big", (await ws.recv()) == big)
        await asyncio.wait_for(await ws.ping(b"p1"), 20)
        print("pong")
        await ws.close(code=1001, reason="done")
        print("closed", ws.close_code, ws.close_reason)
asyncio.run(main(sys.argv[1]))
)";

const char kServerScript[] = R"(
import asyncio, sys, ssl, websockets
async def echo(ws, path=None):
    async for message in ws:
        await ws.send(message)
async def main(port, cert, key):
    context = None
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    async with websockets.serve(echo, "127.0.0.1", port, ssl=context, ping_interval=None, max_size=2**22):
        await asyncio.Future()
asyncio.run(main(int(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else None, sys.argv[3] if len(sys.argv) > 3 else None))
)";

// Echoes every message it reads on the server's WebSocket streams (binary ones in two fragments),
// answers pings with their payload and a close with the same code, then closes the connection; a read
// that fails closes it too.
class EchoOwner : public NObject {
public:
    explicit EchoOwner(NRunLoop* loop) : loop_(loop) {}
    std::atomic<bool> opened{false};
    std::atomic<bool> closed{false};
    std::atomic<int> closeCode{0};
    std::atomic<int> failedReads{0};

    void onWebSocket(NRef<NHTTPAsyncServer>, NRef<NHTTPRequest>, NRef<NWebSocketInputStream> in,
                     NRef<NWebSocketOutputStream> out) {
        in_ = in;
        out_ = out;
        opened = true;
        NRef<NWebSocketInputStream::MessageHandler> handler =
            NSelectorBase::selectorWithMethod(this, &EchoOwner::onRead);
        EXPECT_EQ(in->startMessageReader(loop_.get(), handler.get()), NResultOK);
    }

private:
    void onRead(NRef<NWebSocketInputStream>, int32_t status, int32_t opcode, const uint8_t* bytes,
                uint64_t count, bool final) {
        if (status != NResultOK) {
            if (NRef<NSocket> socket = in_->socket()) socket->close();
            ++failedReads;
            return;
        }
        pending_.append(reinterpret_cast<const char*>(bytes), count);
        if (!final) return;
        std::string message;
        message.swap(pending_);
        if (opcode == kNWebSocketOpcodePing) {
            EXPECT_EQ(out_->sendPong(loop_.get(), message.data(), message.size(), nullptr), NResultOK);
        } else if (opcode == kNWebSocketOpcodeClose) {
            uint16_t code = 0;
            NRef<NString> reason;
            EXPECT_TRUE(NWebSocketFrame::parseClosePayload(reinterpret_cast<const uint8_t*>(message.data()),
                                                           message.size(), &code, &reason));
            closeCode = code;
            NRef<MOutputStreamAsyncWrite::Completion> done =
                NSelectorBase::selectorWithMethod(this, &EchoOwner::onClosed);
            EXPECT_EQ(out_->sendClose(loop_.get(), code, reason.get(), done.get()), NResultOK);
        } else if (opcode == kNWebSocketOpcodeBinary && message.size() >= 2) {
            const size_t half = message.size() / 2;
            EXPECT_EQ(
                out_->sendFrame(loop_.get(), kNWebSocketOpcodeBinary, false, message.data(), half, nullptr),
                NResultOK);
            EXPECT_EQ(out_->sendFrame(loop_.get(), kNWebSocketOpcodeContinuation, true, message.data() + half,
                                      message.size() - half, nullptr),
                      NResultOK);
        } else {
            EXPECT_EQ(out_->sendFrame(loop_.get(), static_cast<uint8_t>(opcode), true, message.data(),
                                      message.size(), nullptr),
                      NResultOK);
        }
    }
    void onClosed(NRef<NOutputStream>, int32_t) {
        in_->stopMessageReader();
        if (NRef<NSocket> socket = in_->socket()) socket->close();
        closed = true;
    }

    NRef<NRunLoop> loop_;
    NRef<NWebSocketInputStream> in_;
    NRef<NWebSocketOutputStream> out_;
    std::string pending_;
};

// Frames that break the protocol, after a good one where the case needs it (hexadecimal, unmasked; the
// scripts mask a client's), as python's websockets package sends and reads them only when told to:
// the other end must fail the connection with 1002.
const char* const kBrokenFrames[][2] = {
    {"an orphan continuation", "800161"},
    {"RSV1 without an extension", "c20161"},
    {"an unknown opcode", "830161"},
    {"a text frame inside a fragmented binary message", "0201618101 62"},
};

std::string hexWithoutBlanks(const char* text) {
    std::string hex;
    for (const char* c = text; *c; ++c)
        if (*c != ' ') hex += *c;
    return hex;
}

// A client that writes the frames raw (masked), then reports the close code it got.
const char kBrokenClientScript[] = R"(
import asyncio, os, sys, websockets
def masked(frames):
    out, at = b"", 0
    while at < len(frames):
        head, n = frames[at], frames[at + 1]
        key = os.urandom(4)
        body = bytes(b ^ key[i % 4] for i, b in enumerate(frames[at + 2:at + 2 + n]))
        out += bytes([head, 0x80 | n]) + key + body
        at += 2 + n
    return out
async def main(uri, frames):
    async with websockets.connect(uri) as ws:
        ws.transport.write(masked(bytes.fromhex(frames)))
        try:
            await asyncio.wait_for(ws.recv(), 20)
            await asyncio.wait_for(ws.recv(), 20)
            print("still open")
        except websockets.ConnectionClosed:
            print("closed", ws.close_code)
asyncio.run(main(sys.argv[1], sys.argv[2]))
)";

// A server that writes the frames of the path ("/<hex>") raw, then logs the close code it got.
const char kBrokenServerScript[] = R"(
import asyncio, sys, websockets
async def broken(ws, path=None):
    path = path if path is not None else ws.path
    ws.transport.write(bytes.fromhex(path[1:]))
    try:
        await asyncio.wait_for(ws.recv(), 20)
        print("still open", flush=True)
    except websockets.ConnectionClosed:
        print("closed", path[1:], ws.close_code, flush=True)
async def main(port):
    async with websockets.serve(broken, "127.0.0.1", port, ping_interval=None):
        await asyncio.Future()
asyncio.run(main(int(sys.argv[1])))
)";

struct Message {
    int32_t opcode = -1;
    std::string payload;
    NResult failure = NResultOK;
};

// Reads one whole message, or one control frame, waiting as needed.
Message readMessage(NWebSocketInputStream* in) {
    Message message;
    char buffer[4096];
    for (int guard = 0; guard < 100000; ++guard) {
        uint64_t n = 0;
        NResult status = in->read(buffer, sizeof buffer, &n);
        if (status == NResultEmpty) {
            NResult waited = in->waitForDataWithTimeout(20.0);
            if (waited != NResultOK) {
                message.failure = waited;
                return message;
            }
            continue;
        }
        if (status != NResultOK && status != NResultWebSocketTextFrame &&
            status != NResultWebSocketControlFrame) {
            message.failure = status;
            return message;
        }
        int32_t opcode = 0;
        bool final = false;
        bool announcement = false;
        in->lastReadInfo(&opcode, &final, &announcement);
        if (announcement) continue;
        message.opcode = opcode;
        message.payload.append(buffer, n);
        if (final) return message;
    }
    message.failure = NResultFail;
    return message;
}

// The python echo server on a free port, plain or with TLS.
struct PythonServer {
    peers::TempDir folder;
    peers::PeerProcess process;
    int port = 0;

    bool start(const std::string& certificate = "", const std::string& key = "") {
        if (!folder.valid() || !peers::writeFile(folder.file("server.py"), kServerScript)) return false;
        return peers::startOnFreePort(
            process,
            [&](int p) {
                std::vector<std::string> arguments = {kPython, folder.file("server.py"), std::to_string(p)};
                if (!certificate.empty()) arguments.insert(arguments.end(), {certificate, key});
                return arguments;
            },
            folder.file("server.log"), &port);
    }
};

NRef<NURL> interopURL(const std::string& text) {
    return NURL::URLWithString(str(text).get());
}

// Sends the messages of the exchange and checks each echo.
void exchange(NWebSocketClient* client) {
    NRef<NWebSocketOutputStream> out = client->outputStream();
    NRef<NWebSocketInputStream> in = client->inputStream();
    ASSERT_TRUE(out && in);
    EXPECT_TRUE(out->isMasking());
    ASSERT_EQ(out->write("\x00\x01\x02", 3), NResultOK);
    Message binary = readMessage(in.get());
    EXPECT_EQ(binary.opcode, kNWebSocketOpcodeBinary);
    EXPECT_TRUE(binary.payload == std::string("\x00\x01\x02", 3));
    ASSERT_EQ(out->writeFrame(kNWebSocketOpcodeText, false, "fr", 2), NResultOK);
    ASSERT_EQ(out->writeFrame(kNWebSocketOpcodePing, true, "mid", 3), NResultOK);
    ASSERT_EQ(out->writeFrame(kNWebSocketOpcodeContinuation, true, "ag", 2), NResultOK);
    Message pong = readMessage(in.get());
    EXPECT_EQ(pong.opcode, kNWebSocketOpcodePong);
    EXPECT_EQ(pong.payload, "mid");
    Message text = readMessage(in.get());
    EXPECT_EQ(text.opcode, kNWebSocketOpcodeText);
    EXPECT_EQ(text.payload, "frag");
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    ASSERT_EQ(out->write(big.data(), big.size()), NResultOK);
    Message bigEcho = readMessage(in.get());
    EXPECT_TRUE(bigEcho.payload == big) << bigEcho.payload.size();
    NRef<NMutableData> close = NWebSocketFrame::closePayload(kNWebSocketCloseNormal, NSTR("bye"));
    ASSERT_EQ(out->writeFrame(kNWebSocketOpcodeClose, true, close->bytes(), close->length()), NResultOK);
    Message closing = readMessage(in.get());
    EXPECT_EQ(closing.opcode, kNWebSocketOpcodeClose);
    uint16_t code = 0;
    NRef<NString> reason;
    EXPECT_TRUE(NWebSocketFrame::parseClosePayload(reinterpret_cast<const uint8_t*>(closing.payload.data()),
                                                   closing.payload.size(), &code, &reason));
    EXPECT_EQ(code, kNWebSocketCloseNormal);
    EXPECT_EQ(readMessage(in.get()).failure, NResultEOF) << "the server closes after the close handshake";
}

// The system name of the asynchronous TLS handshake's thread ("NWebSocketClientTLS", cut to 15 bytes).
const char kHandshakeThreadName[] = "NWebSocketClien";

class InteropCompletion : public NObject {
public:
    std::atomic<int> status{1};
    // The handshake threads still running when the completion came: the client joins its thread
    // first, so that an owner ending the process right after the completion leaves none behind.
    std::atomic<int> handshakeThreads{-1};
    void done(NRef<NWebSocketClient>, int32_t result) {
        handshakeThreads = liveThreadsNamed(kHandshakeThreadName);
        status = result;
    }
};

ssize_t interopFailingSource(void*, size_t, unsigned int) {
    errno = EIO;
    return -1;
}

}  // namespace

TEST(WebSocketInterop, PythonClientAgainstTheServer) {
    ServerFixture fixture;
    NRef<EchoOwner> owner = nnew<EchoOwner>(fixture.loop());
    fixture.server->webSocketHandlers().addMethod(owner.get(), &EchoOwner::onWebSocket);
    fixture.start();
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid() && peers::writeFile(folder.file("client.py"), kClientScript));
    peers::CommandResult run = peers::runCommand(
        {kPython, folder.file("client.py"), "ws://127.0.0.1:" + std::to_string(fixture.port()) + "/ws"}, "",
        120.0);
    EXPECT_TRUE(run.ok()) << run.output << run.errors;
    EXPECT_EQ(run.output,
              "text hello\n"
              "binary 000102\n"
              "fragmented abcdef\n"
              "fragmented text frag\n"
              "big True\n"
              "pong\n"
              "closed 1001 done\n")
        << run.errors;
    EXPECT_TRUE(waitUntil([&] { return owner->closed.load(); }));
    EXPECT_EQ(owner->closeCode.load(), kNWebSocketCloseGoingAway);
}

// Both roles fail a connection whose peer breaks the protocol, with the close code the peer reads.
TEST(WebSocketInterop, FramesThatBreakTheProtocolCloseWithItsCode) {
    {
        SCOPED_TRACE("the server against python's client");
        ServerFixture fixture;
        NRef<EchoOwner> owner = nnew<EchoOwner>(fixture.loop());
        fixture.server->webSocketHandlers().addMethod(owner.get(), &EchoOwner::onWebSocket);
        fixture.start();
        peers::TempDir folder;
        ASSERT_TRUE(folder.valid() && peers::writeFile(folder.file("client.py"), kBrokenClientScript));
        for (const auto& broken : kBrokenFrames) {
            SCOPED_TRACE(broken[0]);
            peers::CommandResult run = peers::runCommand(
                {kPython, folder.file("client.py"), "ws://127.0.0.1:" + std::to_string(fixture.port()) + "/",
                 hexWithoutBlanks(broken[1])},
                "", 120.0);
            EXPECT_TRUE(run.ok()) << run.errors;
            EXPECT_EQ(run.output, "closed 1002\n") << run.errors;
        }
        // Every failed read has reached the owner before the owner goes.
        EXPECT_TRUE(waitUntil([&] { return owner->failedReads.load() == int(std::size(kBrokenFrames)); }));
    }
    SCOPED_TRACE("the client against python's server");
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid() && peers::writeFile(folder.file("server.py"), kBrokenServerScript));
    peers::PeerProcess process;
    int port = 0;
    ASSERT_TRUE(peers::startOnFreePort(
        process,
        [&](int p) {
            return std::vector<std::string>{kPython, folder.file("server.py"), std::to_string(p)};
        },
        folder.file("server.log"), &port))
        << process.log();
    for (const auto& broken : kBrokenFrames) {
        SCOPED_TRACE(broken[0]);
        const std::string hex = hexWithoutBlanks(broken[1]);
        NRef<NWebSocketClient> client = NWebSocketClient::create();
        ASSERT_EQ(client->connectToURL(interopURL("ws://127.0.0.1:" + std::to_string(port) + "/" + hex).get(),
                                       20.0),
                  NResultOK);
        NRef<NWebSocketInputStream> in = client->inputStream();
        Message message = readMessage(in.get());
        while (message.failure == NResultOK) message = readMessage(in.get());  // the good frames first
        EXPECT_EQ(message.failure, NResultWebSocketProtocolError);
        EXPECT_EQ(in->failureCloseCode(), kNWebSocketCloseProtocolError);
        // The connection ends as an owner ends it after a failed read; python has read the close first.
        client->close();
        if (NRef<NSocket> socket = in->socket()) socket->close();
        EXPECT_TRUE(waitUntil([&] {
            return process.log().find("closed " + hex + " 1002") != std::string::npos;
        })) << process.log();
    }
}

TEST(WebSocketInterop, ClientAgainstPythonServer) {
    PythonServer python;
    ASSERT_TRUE(python.start()) << python.process.log();
    NRef<NWebSocketClient> client = NWebSocketClient::create();
    ASSERT_TRUE(client);
    ASSERT_EQ(client->connectToURL(
                  interopURL("ws://127.0.0.1:" + std::to_string(python.port) + "/echo").get(), 20.0),
              NResultOK);
    exchange(client.get());
}

TEST(WebSocketInterop, AsynchronousClientOverTLS) {
    peers::TempDir folder;
    peers::TestPKI pki;
    std::string failure;
    ASSERT_TRUE(folder.valid() && pki.make(folder.path(), &failure)) << failure;
    PythonServer python;
    ASSERT_TRUE(python.start(pki.file("server-chain.crt"), pki.file("server.key"))) << python.process.log();
    LoopThread loop;
    NRef<InteropCompletion> completion = nnew<InteropCompletion>();
    NRef<NWebSocketClient> client = NWebSocketClient::create();
    client->setTrustedCertificatesFile(str(pki.file("ca.crt")).get());
    NRef<NWebSocketClient::Completion> done =
        NSelectorBase::selectorWithMethod(completion.get(), &InteropCompletion::done);
    ASSERT_EQ(client->connectToURLAsync(
                  loop.loop(), interopURL("wss://127.0.0.1:" + std::to_string(python.port) + "/").get(),
                  done.get()),
              NResultOK);
    ASSERT_TRUE(waitUntil([&] { return completion->status.load() != 1; }));
    ASSERT_EQ(completion->status.load(), 0);
    EXPECT_EQ(completion->handshakeThreads.load(), 0) << "the handshake's thread ended before the completion";
    exchange(client.get());
    client->close();
    // Without trusting the test authority the certificate is refused (0xE00 checks it).
    NRef<InteropCompletion> refused = nnew<InteropCompletion>();
    NRef<NWebSocketClient> untrusting = NWebSocketClient::create();
    NRef<NWebSocketClient::Completion> refusedDone =
        NSelectorBase::selectorWithMethod(refused.get(), &InteropCompletion::done);
    ASSERT_EQ(untrusting->connectToURLAsync(
                  loop.loop(), interopURL("wss://127.0.0.1:" + std::to_string(python.port) + "/").get(),
                  refusedDone.get()),
              NResultOK);
    ASSERT_TRUE(waitUntil([&] { return refused->status.load() != 1; }));
    EXPECT_EQ(refused->status.load(), NResultSSLInvalidCertificateChain);
    EXPECT_EQ(refused->handshakeThreads.load(), 0) << "the handshake's thread ended before the completion";
}

TEST(WebSocketInterop, AsynchronousTLSHandshakeLeavesTheLoopFreeAndCloseEndsIt) {
    // A peer that takes the connection and never answers the TLS handshake.
    Listener silent = listenOnLoopback(kNSocketAddressFamilyIPv4);
    LoopThread loop;
    NRef<InteropCompletion> completion = nnew<InteropCompletion>();
    NRef<NWebSocketClient> client = NWebSocketClient::create();
    NRef<NWebSocketClient::Completion> done =
        NSelectorBase::selectorWithMethod(completion.get(), &InteropCompletion::done);
    ASSERT_EQ(
        client->connectToURLAsync(
            loop.loop(), interopURL("wss://127.0.0.1:" + std::to_string(silent.endpoint->port()) + "/").get(),
            done.get()),
        NResultOK);
    NRef<NSocket> peer = acceptWaiting(silent.socket.get());
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->waitReadable(20.0), NResultOK) << "the client hello came";
    // The loop runs other work while the handshake waits.
    std::atomic<bool> ran{false};
    NRef<NObject> anchor = nnew<NObject>();
    loop.loop()->performSelector(
        NSelectorWithTarget::initWithFunctionAndArguments(
            anchor.get(), +[](NObject*, std::atomic<bool>* flag) { *flag = true; }, &ran)
            .get(),
        false);
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(completion->status.load(), 1) << "still connecting";
    EXPECT_EQ(liveThreadsNamed(kHandshakeThreadName), 1) << "the handshake waits on a thread of its own";
    client->close();
    ASSERT_TRUE(waitUntil([&] { return completion->status.load() != 1; }));
    EXPECT_EQ(completion->status.load(), NResultCancelled);
    EXPECT_EQ(completion->handshakeThreads.load(), 0) << "the handshake's thread ended before the completion";
}

TEST(WebSocketClientHandshake, RequestAndKey) {
    NRef<NWebSocketClientGeneric> client = nnew<NWebSocketClientGeneric>();
    NRef<NMutableDictionary> extra = NMutableDictionary::dictionary();
    extra->setObjectForKey(NSTR("VTMTUNNELROUTE=r1"), NSTR("Cookie"));
    client->setHeaders(extra.get());
    const std::string first = bytes(client->buildUpgradeRequest(interopURL("ws://h/path?q=1").get()).get());
    const std::string second = bytes(client->buildUpgradeRequest(interopURL("wss://h/other").get()).get());
    EXPECT_EQ(first.rfind("GET /path?q=1 HTTP/1.1\r\n", 0), 0u) << first;
    EXPECT_NE(first.find("Host: h:80\r\n"), std::string::npos);
    EXPECT_NE(second.find("Host: h:443\r\n"), std::string::npos);
    for (const char* field : {"Upgrade: websocket\r\n", "Connection: Upgrade\r\n",
                              "Sec-WebSocket-Version: 13\r\n", "Cookie: VTMTUNNELROUTE=r1\r\n"})
        EXPECT_NE(first.find(field), std::string::npos) << field;
    const std::string key = "Sec-WebSocket-Key: " + text(client->key().get()) + "\r\n";
    EXPECT_NE(first.find(key), std::string::npos);
    EXPECT_NE(second.find(key), std::string::npos) << "every connect of a client sends the same key";
}

TEST(WebSocketClientHandshake, AnswerChecks) {
    NRef<NWebSocketClientGeneric> client = nnew<NWebSocketClientGeneric>();
    NRef<NString> accept = NWebSocketFrame::acceptValueForKey(client->key().get());
    NRef<NString> otherAccept = NWebSocketFrame::acceptValueForKey(NWebSocketFrame::newKey().get());
    struct Case {
        const char* name;
        int32_t status;
        const char* connection;
        const char* upgrade;
        NString* accept;
        bool ok;
        const char* logLine;  // null: none expected
    };
    const Case cases[] = {
        {"right", 101, "Upgrade", "WebSocket", accept.get(), true, nullptr},
        {"other letter case", 101, "UPGRADE", "websocket", accept.get(), true, nullptr},
        {"two connection tokens", 101, "keep-alive, Upgrade", "websocket", accept.get(), false,
         "web socket response fail"},
        {"no accept", 101, "Upgrade", "websocket", nullptr, false, "web socket response fail"},
        {"another key's accept", 101, "Upgrade", "websocket", otherAccept.get(), false, "accept key fail"},
        {"status 200", 200, "Upgrade", "websocket", accept.get(), false, nullptr},
    };
    for (const Case& c : cases) {
        NRef<NHTTPResponse> response = NHTTPResponse::responseWithStatus(c.status, nullptr, nullptr, nullptr);
        response->header()->setValueForField(NSTR("Connection"), str(c.connection).get());
        response->header()->setValueForField(NSTR("Upgrade"), str(c.upgrade).get());
        if (c.accept) response->header()->setValueForField(NSTR("Sec-WebSocket-Accept"), c.accept);
        LogCapture log;
        EXPECT_EQ(client->checkUpgradeResponse(response.get()) == NResultOK, c.ok) << c.name;
        for (const char* line : {"web socket response fail", "accept key fail"})
            EXPECT_EQ(log.mentions(line), c.logLine && std::string(c.logLine) == line)
                << c.name << ": " << line;
    }
}

TEST(WebSocketClientHandshake, FailingGeneratorMeansNoConnect) {
    Listener listener = listenOnLoopback(kNSocketAddressFamilyIPv4);
    NRandomSource former = nrandomSetSourceForTesting(&interopFailingSource);
    NRef<NWebSocketClient> client = NWebSocketClient::create();
    const NResult result = client->connectToURL(
        interopURL("ws://127.0.0.1:" + std::to_string(listener.endpoint->port()) + "/").get(), 20.0);
    nrandomSetSourceForTesting(former);
    EXPECT_EQ(result, NResultFail);
    EXPECT_EQ(listener.socket->waitReadable(0), NResultSocketEmpty) << "nobody connected";
}
