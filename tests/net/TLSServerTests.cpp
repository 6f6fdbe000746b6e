// The TLS server role: serving `openssl s_client` and `curl`, anonymous TLS between our own client and
// server, reads driven by a run loop that never block it, and set-ups that fail without ever carrying
// the connection on in clear.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "TLSTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NIOLoop.h"
#include "net/NInputStreamAsyncReader.h"
#include "net/NSSLCertificate.h"
#include "net/openssl/NOpenSSLHelper.h"
#include "support/LogCapture.h"
#include "support/TestText.h"

namespace {

using Handler = std::function<void(NSSLStream* tls)>;

// Serves one connection of the listener on a thread of its own: TLS server set-up with the
// certificate and key, then the handler, then the closing alert and the end of the connection.
class OneConnection {
public:
    OneConnection(NData* certificatePEM, NData* keyPEM, uint32_t options, Handler handler)
        : listener_(listenOnLoopback(kNSocketAddressFamilyIPv4)) {
        NRef<NData> certificate(certificatePEM), key(keyPEM);
        thread_ = std::thread([this, certificate, key, options, handler] {
            StreamEnd end = streamsOf(acceptWaiting(listener_.socket.get()));
            if (!end.socket) return;
            NRef<NSSLStream> tls = NSSLStream::newStream();
            setupStatus =
                tls->setupServer(end.input.get(), end.output.get(), certificate.get(), key.get(), options);
            if (setupStatus == NResultOK) {
                handler(tls.get());
                (void)tls->shutdown();  // best effort: the connection is closed next
            }
            end.socket->close();
        });
    }
    ~OneConnection() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
        if (listener_.socket) listener_.socket->close();
    }
    int port() const { return listener_.endpoint ? listener_.endpoint->port() : -1; }

    std::atomic<int32_t> setupStatus{NResultFail};

private:
    Listener listener_;
    std::thread thread_;
};

// Reads a line and answers it reversed.
void reverseOneLine(NSSLStream* tls, std::string* received) {
    std::string line;
    if (readUntil(tls->inputStream().get(), "\n", &line) != NResultOK) return;
    *received = line;
    std::string answer(line.rbegin() + 1, line.rend());
    (void)writeText(tls->outputStream().get(), answer + "\n");  // the client checks what it reads back
}

struct MadeCertificate {
    NRef<NData> certificate;
    NRef<NData> key;
};

MadeCertificate madeCertificate(int32_t kind = kNSSLKeyRSA2048) {
    MadeCertificate made;
    NRef<NArray> names = NArray::arrayWithObjects(NSTR("localhost"), NSTR("127.0.0.1"));
    EXPECT_EQ(NOpenSSLHelper::createSelfSignedCertificate(NSTR("Quendal listener"), names.get(), 2, kind,
                                                          &made.certificate, &made.key),
              NResultOK);
    return made;
}

}  // namespace

TEST(TLSServer, ServesOpenSSLClients) {
    const peers::TestPKI& pki = testPKI();
    peers::TempDir folder;
    MadeCertificate made = madeCertificate();
    ASSERT_TRUE(peers::writeFile(folder.file("made.crt"), bytesOf(made.certificate.get())));
    struct Case {
        const char* what;
        NRef<NData> certificate, key;
        std::vector<std::string> verify;
    } cases[] = {
        {"chain made by the tool",
         fileData(pki.file("server-chain.crt")),
         fileData(pki.file("server.key")),
         {"-CAfile", pki.file("ca.crt"), "-verify_hostname", "localhost"}},
        {"our own self-signed certificate",
         made.certificate,
         made.key,
         {"-CAfile", folder.file("made.crt"), "-verify_ip", "127.0.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string received;
        OneConnection server(c.certificate.get(), c.key.get(), 0,
                             [&](NSSLStream* tls) { reverseOneLine(tls, &received); });
        std::vector<std::string> arguments = {"openssl",
                                              "s_client",
                                              "-connect",
                                              "127.0.0.1:" + std::to_string(server.port()),
                                              "-verify_return_error",
                                              "-quiet"};
        arguments.insert(arguments.end(), c.verify.begin(), c.verify.end());
        // With -quiet the client keeps reading after its input ends, until the server closes.
        peers::CommandResult r = peers::runCommand(arguments, "hello from s_client\n", 30.0);
        server.join();
        EXPECT_EQ(server.setupStatus, NResultOK);
        EXPECT_TRUE(r.ok()) << r.errors;
        EXPECT_EQ(r.output, "tneilc_s morf olleh\n");
        EXPECT_EQ(received, "hello from s_client\n");
    }
}

TEST(TLSServer, ServesCurl) {
    const peers::TestPKI& pki = testPKI();
    peers::TempDir folder;
    MadeCertificate made = madeCertificate(kNSSLKeyECP256);
    ASSERT_TRUE(peers::writeFile(folder.file("made.crt"), bytesOf(made.certificate.get())));
    struct Case {
        const char* what;
        NRef<NData> certificate, key;
        std::string trusted;
        std::string host;
    } cases[] = {
        {"chain made by the tool, by name", fileData(pki.file("server-chain.crt")),
         fileData(pki.file("server.key")), pki.file("ca.crt"), "localhost"},
        {"our own self-signed certificate, by address", made.certificate, made.key, folder.file("made.crt"),
         "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string request;
        const std::string body = "served over TLS\n";
        OneConnection server(c.certificate.get(), c.key.get(), 0, [&](NSSLStream* tls) {
            if (readUntil(tls->inputStream().get(), "\r\n\r\n", &request) != NResultOK) return;
            // The client checks what it reads back.
            (void)writeText(tls->outputStream().get(),
                            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        });
        std::string port = std::to_string(server.port());
        peers::CommandResult r = peers::runCommand({"curl", "-sS", "--max-time", "20", "--cacert", c.trusted,
                                                    "--resolve", "localhost:" + port + ":127.0.0.1",
                                                    "https://" + c.host + ":" + port + "/path?q=1"});
        server.join();
        EXPECT_TRUE(r.ok()) << r.errors;
        EXPECT_EQ(r.output, body);
        EXPECT_EQ(request.rfind("GET /path?q=1 HTTP/1.1\r\n", 0), 0u) << request;
    }
}

TEST(TLSServer, AnonymousBetweenOurClientAndServer) {
    ConnectedPair pair = connectedPair();
    ASSERT_TRUE(pair.client.socket && pair.server.socket);
    std::string received;
    NRef<NSSLStream> server = NSSLStream::newStream();
    ASSERT_EQ(server->setupServer(pair.server.input.get(), pair.server.output.get(), nullptr, nullptr,
                                  kNSSLOptionAnonymous),
              NResultOK);
    std::thread serving([&] { reverseOneLine(server.get(), &received); });

    NRef<NSSLStream> client = NSSLStream::newStream();
    // The session's options for anonymous TLS.
    ASSERT_EQ(client->start(pair.client.input.get(), pair.client.output.get(), NSTR("unknown"),
                            0xD0 | kNSSLOptionAnonymous),
              NResultOK);
    EXPECT_EQ(writeText(client->outputStream().get(), "anonymous\n"), NResultOK);
    std::string answer;
    EXPECT_EQ(readUntil(client->inputStream().get(), "\n", &answer), NResultOK);
    serving.join();
    EXPECT_EQ(answer, "suomynona\n");
    EXPECT_EQ(received, "anonymous\n");
    EXPECT_EQ(textOf(client->protocolVersion().get()), "TLSv1.2");
    std::string cipher = textOf(client->cipherName().get());
    EXPECT_TRUE(cipher.rfind("ADH-", 0) == 0 || cipher.rfind("AECDH-", 0) == 0) << cipher;
    EXPECT_FALSE(client->peerCertificate());
    EXPECT_TRUE(server->isServer());
    EXPECT_TRUE(server->isHandshakeComplete());
}

TEST(TLSServer, AnonymousNeedsBothSidesAndNoCheck) {
    const peers::TestPKI& pki = testPKI();
    struct Case {
        const char* what;
        uint32_t serverOptions;
        uint32_t clientOptions;
        NResult expected;
    } cases[] = {
        {"anonymous client asking for a check", kNSSLOptionAnonymous, kNSSLOptionAnonymous,
         NResultSSLInvalidCertificateChain},
        {"anonymous client, server with a certificate", 0, kNSSLOptionAnonymous | kNSSLOptionNoVerify,
         NResultSSLNegotiationFailed},
        {"client of certificates, anonymous server", kNSSLOptionAnonymous, kNSSLOptionNoVerify,
         NResultSSLNegotiationFailed},
    };
    for (const Case& c : cases) {
        ConnectedPair pair = connectedPair();
        NRef<NSSLStream> server = NSSLStream::newStream();
        ASSERT_EQ(server->setupServer(pair.server.input.get(), pair.server.output.get(),
                                      fileData(pki.file("server-chain.crt")).get(),
                                      fileData(pki.file("server.key")).get(), c.serverOptions),
                  NResultOK);
        std::atomic<int32_t> serverStatus{NResultOK};
        std::thread serving([&] {
            char byte;
            uint64_t count = 0;
            NResult status = NResultOK;
            while (status == NResultOK || status == NResultSocketEmpty) {
                status = server->inputStream()->read(&byte, 1, &count);
                if (status == NResultSocketEmpty) status = server->inputStream()->waitForData();
            }
            serverStatus = status;
        });
        NRef<NSSLStream> client = NSSLStream::newStream();
        EXPECT_EQ(client->start(pair.client.input.get(), pair.client.output.get(), NSTR("localhost"),
                                c.clientOptions),
                  c.expected)
            << c.what;
        pair.client.socket->close();
        serving.join();
        // The server never took the connection for a good one.
        EXPECT_TRUE(serverStatus == NResultSSLNegotiationFailed || serverStatus == NResultEOF) << c.what;
    }
}

namespace {

// An output stream that keeps what it is given until the test lets it go, a few bytes at a time.
class GateStream final : public NOutputStream {
    N_OBJECT(GateStream)
public:
    NResult write(const void* bytes, uint64_t length) override {
        std::lock_guard<std::mutex> guard(mutex_);
        held_.append(static_cast<const char*>(bytes), length);
        return NResultOK;
    }
    std::string take(size_t most) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string part = held_.substr(0, most);
        held_.erase(0, part.size());
        return part;
    }

private:
    std::mutex mutex_;
    std::string held_;
};

// The server side of the run-loop test: what the loop's handler saw.
struct LoopServer : public NObject {
    NRef<NSSLStream> tls;
    std::string received;
    bool answered = false;
    NResult failure = NResultOK;
    int completions = 0;
    NResult completionStatus = NResultFail;
    NOutputStream* completedStream = nullptr;

    void readable(NRef<NRunLoop> loop, NRef<NObject> source, int32_t flags) {
        char buffer[256];
        for (;;) {
            uint64_t count = 0;
            NResult status = tls->inputStream()->read(buffer, sizeof(buffer), &count);
            received.append(buffer, count);
            if (status == NResultSocketEmpty) break;
            if (status != NResultOK) {
                failure = status;
                // The handler is leaving on a failure already.
                (void)loop->removeSource(source.get(), kNRunLoopEventRead);
                return;
            }
        }
        if (!answered && received.find('\n') != std::string::npos) {
            answered = true;
            MOutputStreamAsyncWrite* async = ncast<MOutputStreamAsyncWrite>(tls->outputStream().get());
            ASSERT_TRUE(async);
            auto done = NSelectorWithTarget::selectorWithMethod(this, &LoopServer::written);
            EXPECT_EQ(async->writeAsync(loop.get(), "gnip\n", 5, done.get()), NResultOK);
            // An empty write still completes, after the one before it.
            EXPECT_EQ(async->writeAsync(loop.get(), nullptr, 0, done.get()), NResultOK);
        }
    }
    void written(NRef<NOutputStream> stream, int32_t status) {
        completions++;
        completionStatus = status;
        completedStream = stream.get();
    }
    void tick(NRef<NRunLoop>, int32_t) { ticks++; }
    int ticks = 0;
};

}  // namespace

TEST(TLSServer, RunLoopReadsNeverBlockTheLoop) {
    // The client's bytes reach the server a few at a time, moved by the thread that runs the server's
    // loop: a read that waited for a whole record would stop the loop, and with it the bytes.
    ConnectedPair pair = connectedPair();
    ASSERT_TRUE(pair.client.socket && pair.server.socket);
    MadeCertificate made = madeCertificate(kNSSLKeyECP256);
    NRef<NIOLoop> loop = newIOLoop();
    NRef<LoopServer> server = nnew<LoopServer>();
    server->tls = NSSLStream::newStream();
    ASSERT_EQ(server->tls->setupServer(pair.server.input.get(), pair.server.output.get(),
                                       made.certificate.get(), made.key.get()),
              NResultOK);
    NRef<NSSLInputStream> input = server->tls->inputStream();
    auto handler = NSelectorWithTarget::selectorWithMethod(server.get(), &LoopServer::readable);
    ASSERT_EQ(loop->addSource(input->nativeSource().get(), handler.get(), kNRunLoopEventRead, "tls test"),
              NResultOK);
    auto tick = NSelectorWithTarget::selectorWithMethod(server.get(), &LoopServer::tick);
    NRunLoopTimerHandle timer = loop->scheduleTimer(tick.get(), 0.001, true, "tls test tick");

    NRef<GateStream> gate = nnew<GateStream>();
    std::string answer;
    NResult clientStatus = NResultFail;
    std::thread client([&] {
        NRef<NSSLStream> tls = NSSLStream::newStream();
        clientStatus =
            tls->start(pair.client.input.get(), gate.get(), NSTR("localhost"), kNSSLOptionNoVerify);
        if (clientStatus != NResultOK) return;
        (void)writeText(tls->outputStream().get(), "ping\n");  // a failure shows in the read that follows
        clientStatus = readUntil(tls->inputStream().get(), "\n", &answer);
    });
    int pieces = 0;
    bool done = runUntil(loop.get(), [&] {
        std::string part = gate->take(7);
        if (!part.empty()) {
            pieces++;
            EXPECT_EQ(writeAll(pair.client.socket.get(), part.data(), part.size()), NResultOK);
        }
        return server->completions == 2 || server->failure != NResultOK;
    });
    client.join();
    timer.invalidate();
    // Cleanup: the source may have removed itself.
    (void)loop->removeSource(input->nativeSource().get(), kNRunLoopEventRead);

    EXPECT_TRUE(done);
    EXPECT_EQ(server->failure, NResultOK);
    EXPECT_EQ(server->received, "ping\n");
    EXPECT_EQ(clientStatus, NResultOK);
    EXPECT_EQ(answer, "gnip\n");
    // The records came in many pieces, each moved on only after the loop had its turn: the loop
    // never waited for the rest of a record. Its timer kept running meanwhile.
    EXPECT_GT(pieces, 40);
    EXPECT_GT(server->ticks, 0);
    EXPECT_EQ(server->completions, 2);
    EXPECT_EQ(server->completionStatus, NResultOK);
    EXPECT_EQ(server->completedStream, static_cast<NOutputStream*>(server->tls->outputStream().get()));
    loop->stop();
}

TEST(TLSServer, FailedSetUpNeverCarriesOnInClear) {
    const peers::TestPKI& pki = testPKI();
    struct Case {
        const char* what;
        NRef<NData> certificate, key;
    } cases[] = {
        {"key of another certificate", fileData(pki.file("server.crt")), fileData(pki.file("self.key"))},
        {"no key", fileData(pki.file("server.crt")), nullptr},
        {"no certificate", nullptr, fileData(pki.file("server.key"))},
        {"certificate text broken", ndata("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"),
         fileData(pki.file("server.key"))},
        {"key text broken", fileData(pki.file("server.crt")), ndata("-----BEGIN PRIVATE KEY-----\nAA\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectedPair pair = connectedPair();
        // A client that speaks in clear: its request must never come out of the TLS side.
        ASSERT_EQ(writeText(pair.client.output.get(), "GET / HTTP/1.0\r\n\r\n"), NResultOK);
        NRef<NSSLStream> server = NSSLStream::newStream();
        EXPECT_EQ(server->setupServer(pair.server.input.get(), pair.server.output.get(), c.certificate.get(),
                                      c.key.get()),
                  NResultSSLNegotiationFailed);
        NRef<NSSLInputStream> input = server->inputStream();
        NRef<NSSLOutputStream> output = server->outputStream();
        ASSERT_TRUE(input && output);
        char buffer[64];
        uint64_t count = 1;
        EXPECT_EQ(input->read(buffer, sizeof(buffer), &count), NResultSSLNegotiationFailed);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(input->waitForDataWithTimeout(1.0), NResultSSLNegotiationFailed);
        EXPECT_EQ(writeText(output.get(), "secret answer"), NResultSSLNegotiationFailed);
        EXPECT_EQ(input->poll(kNRunLoopSourceRead), kNRunLoopSourceError);
        // The server drops the connection: the client sees its end and nothing else.
        pair.server.socket->close();
        std::string seen;
        EXPECT_EQ(readUntil(pair.client.input.get(), "never", &seen), NResultEOF);
        EXPECT_EQ(seen, "");
    }
    // Without streams there is nothing to carry.
    NRef<NSSLStream> empty = NSSLStream::newStream();
    EXPECT_EQ(empty->setupServer(nullptr, nullptr, nullptr, nullptr), NResultInvalidArguments);
    EXPECT_FALSE(empty->inputStream());
}

TEST(TLSServer, ClientSpeakingInClearIsDropped) {
    const peers::TestPKI& pki = testPKI();
    ConnectedPair pair = connectedPair();
    NRef<NSSLStream> server = NSSLStream::newStream();
    ASSERT_EQ(server->setupServer(pair.server.input.get(), pair.server.output.get(),
                                  fileData(pki.file("server-chain.crt")).get(),
                                  fileData(pki.file("server.key")).get()),
              NResultOK);
    ASSERT_EQ(writeText(pair.client.output.get(), "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n"), NResultOK);
    std::string request;
    EXPECT_EQ(readUntil(server->inputStream().get(), "\r\n\r\n", &request), NResultSSLNegotiationFailed);
    EXPECT_EQ(request, "");
    EXPECT_FALSE(server->isHandshakeComplete());
    // What went back, if anything, is a TLS alert record, never text.
    pair.server.socket->close();
    std::string back;
    (void)readUntil(pair.client.input.get(), "never", &back);  // reads whatever comes back before the end
    EXPECT_TRUE(back.empty() || back[0] == '\x15') << back;
}

TEST(TLSServer, KeysNeverReachTheLog) {
    const peers::TestPKI& pki = testPKI();
    peers::TempDir folder;
    // An encrypted key is refused at once: nobody is asked for its password.
    peers::CommandResult encrypted = peers::runCommand(
        {"openssl", "pkey", "-in", pki.file("server.key"), "-aes256", "-passout", "pass:Pass-phrase-1"});
    ASSERT_TRUE(encrypted.ok()) << encrypted.errors;
    std::string key = peers::readFile(pki.file("server.key"));
    std::string keyBody = key.substr(key.find('\n') + 1, 48);
    std::string encryptedBody = encrypted.output.substr(encrypted.output.find('\n') + 1, 48);

    LogCapture log;
    struct Case {
        NRef<NData> key;
        NResult expected;
    } cases[] = {
        {fileData(pki.file("server.key")), NResultOK},
        {ndata(encrypted.output), NResultSSLNegotiationFailed},
        {fileData(pki.file("self.key")), NResultSSLNegotiationFailed},
    };
    for (const Case& c : cases) {
        ConnectedPair pair = connectedPair();
        NRef<NSSLStream> server = NSSLStream::newStream();
        EXPECT_EQ(server->setupServer(pair.server.input.get(), pair.server.output.get(),
                                      fileData(pki.file("server-chain.crt")).get(), c.key.get()),
                  c.expected);
    }
    EXPECT_TRUE(log.mentions("<REDACTED>"));
    EXPECT_FALSE(log.mentions(keyBody));
    EXPECT_FALSE(log.mentions(encryptedBody));
    EXPECT_FALSE(log.mentions("PRIVATE KEY"));
    EXPECT_FALSE(log.mentions("Pass-phrase-1"));
}

TEST(TLSServer, BothSidesWriteAndReadAtOnce) {
    // Each side writes 8 MiB on one thread while another thread reads what the other side writes. The
    // sockets' buffers fill up long before either write ends, so a reader that waited behind its own
    // side's blocked writer would stop both.
    constexpr size_t kSize = 8u << 20;
    MadeCertificate made = madeCertificate(kNSSLKeyECP256);
    ConnectedPair pair = connectedPair();
    ASSERT_TRUE(pair.client.socket && pair.server.socket);
    NRef<NSSLStream> server = NSSLStream::newStream();
    ASSERT_EQ(server->setupServer(pair.server.input.get(), pair.server.output.get(), made.certificate.get(),
                                  made.key.get()),
              NResultOK);
    NRef<NSSLStream> client = NSSLStream::newStream();
    std::thread handshaking([&] { EXPECT_EQ(server->handshake(), NResultOK); });
    ASSERT_EQ(client->initClient(pair.client.input.get(), pair.client.output.get(), NSTR("localhost"),
                                 kNSSLOptionNoVerify),
              NResultOK);
    ASSERT_EQ(client->handshake(), NResultOK);
    handshaking.join();

    auto pattern = [](size_t size, uint32_t seed) {
        std::string bytes(size, '\0');
        uint32_t x = seed;
        for (char& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        return bytes;
    };
    const std::string fromClient = pattern(kSize, 1), fromServer = pattern(kSize, 2);
    std::string atServer, atClient;
    auto readAll = [](NSSLStream* tls, std::string* into) {
        std::vector<char> buffer(65536);
        while (into->size() < kSize) {
            uint64_t count = 0;
            NResult status = tls->inputStream()->read(buffer.data(), buffer.size(), &count);
            into->append(buffer.data(), count);
            if (status == NResultSocketEmpty) status = tls->inputStream()->waitForData();
            if (status != NResultOK) return status;
        }
        return NResultOK;
    };
    NResult serverRead = NResultFail, clientRead = NResultFail, serverWrite = NResultFail,
            clientWrite = NResultFail;
    std::thread threads[] = {
        std::thread([&] { serverRead = readAll(server.get(), &atServer); }),
        std::thread([&] { clientRead = readAll(client.get(), &atClient); }),
        std::thread([&] { serverWrite = writeText(server->outputStream().get(), fromServer); }),
        std::thread([&] { clientWrite = writeText(client->outputStream().get(), fromClient); }),
    };
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(serverWrite, NResultOK);
    EXPECT_EQ(clientWrite, NResultOK);
    EXPECT_EQ(serverRead, NResultOK);
    EXPECT_EQ(clientRead, NResultOK);
    EXPECT_TRUE(atServer == fromClient);
    EXPECT_TRUE(atClient == fromServer);
    EXPECT_EQ(server->outputStream()->bytesWritten(), kSize);
    EXPECT_EQ(client->inputStream()->bytesRead(), kSize);

    // The closing alert ends the other side's reading.
    EXPECT_EQ(client->shutdown(), NResultOK);
    std::string rest;
    EXPECT_EQ(readUntil(server->inputStream().get(), "never", &rest), NResultEOF);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(writeText(client->outputStream().get(), "after the end"), NResultFail);
}

namespace {

// Takes one small piece per call of a run-loop handler.
struct OnePiecePerCall : public NObject {
    NRef<NInputStream> stream;
    std::string collected;
    void readable(NRef<NRunLoop>, NRef<NObject>, int32_t) {
        char piece[1000];
        uint64_t count = 0;
        (void)stream->read(piece, sizeof(piece), &count);  // nothing read leaves count at 0
        collected.append(piece, count);
    }
};

// Collects a stream's bytes through the asynchronous reader, a small piece per read.
struct PieceCollector : public NObject {
    NRef<NInputStreamAsyncReader> reader = NInputStreamAsyncReader::reader();
    NRef<NInputStream> stream;
    NRef<NRunLoop> loop;
    char piece[1000];
    uint64_t count = 0;
    std::string collected;
    NResult last = NResultOK;

    NResult next() {
        return reader->startReading(
            stream.get(), loop.get(), piece, sizeof(piece), &count,
            NSelectorWithTarget::selectorWithMethod(this, &PieceCollector::done).get());
    }
    void done(int32_t status) {
        last = status;
        if (status != NResultOK) return;
        collected.append(piece, count);
        last = next();
    }
};

}  // namespace

TEST(TLSServer, AsynchronousReaderTakesBytesWaitingInsideTheTLSLayer) {
    // One write of 40000 bytes makes three records, which reach the server at once. After the first
    // small read the rest waits decrypted or buffered inside the TLS layer while the socket is quiet:
    // the run loop must still hear that the stream has bytes.
    MadeCertificate made = madeCertificate(kNSSLKeyECP256);
    ConnectedPair pair = connectedPair();
    NRef<NSSLStream> server = NSSLStream::newStream();
    ASSERT_EQ(server->setupServer(pair.server.input.get(), pair.server.output.get(), made.certificate.get(),
                                  made.key.get()),
              NResultOK);
    std::thread handshaking([&] { EXPECT_EQ(server->handshake(), NResultOK); });
    NRef<NSSLStream> client = NSSLStream::newStream();
    ASSERT_EQ(client->start(pair.client.input.get(), pair.client.output.get(), NSTR("localhost"),
                            kNSSLOptionNoVerify),
              NResultOK);
    handshaking.join();
    std::string message(40000, '\0');
    for (size_t i = 0; i < message.size(); i++) message[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(writeText(client->outputStream().get(), message), NResultOK);

    NRef<NIOLoop> loop = newIOLoop();
    NRef<PieceCollector> collector = nnew<PieceCollector>();
    collector->stream = server->inputStream();
    collector->loop = loop;
    ASSERT_EQ(collector->next(), NResultOK);
    EXPECT_TRUE(runUntil(loop.get(), [&] { return collector->collected.size() >= message.size(); }));
    EXPECT_TRUE(collector->collected == message);
    EXPECT_EQ(collector->last, NResultOK);
    collector->reader->stop();

    // A handler that takes one piece per call has the stream itself watched (a polled source).
    ASSERT_EQ(writeText(client->outputStream().get(), message), NResultOK);
    NRef<OnePiecePerCall> handler = nnew<OnePiecePerCall>();
    handler->stream = server->inputStream();
    NRunLoopSourceHandle watching = loop->scheduleSource(
        server->inputStream().get(),
        NSelectorWithTarget::selectorWithMethod(handler.get(), &OnePiecePerCall::readable).get(),
        kNRunLoopEventRead, "one piece");
    ASSERT_TRUE(watching.isValid());
    EXPECT_TRUE(runUntil(loop.get(), [&] { return handler->collected.size() >= message.size(); }));
    EXPECT_TRUE(handler->collected == message);
    watching.invalidate();
    loop->stop();
}
