// The TLS client against `openssl s_server` on loopback ports: trusted chains connect, every kind of
// untrusted certificate gets its own code, the option word selects protocols and ciphers.
#include <gtest/gtest.h>

#include <thread>

#include "TLSTestSupport.h"
#include "foundation/containers/NArray.h"
#include "net/NSSLCertificate.h"

namespace {

// The servers, started once for the suite and stopped by their ids at its end.
struct Servers {
    peers::TempDir logs;
    peers::PeerProcess chain, self, old;
    int chainPort = -1, selfPort = -1, oldPort = -1;
};
Servers* gServers = nullptr;

class TLSClient : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const peers::TestPKI& pki = testPKI();
        gServers = new Servers;
        Servers& s = *gServers;
        EXPECT_TRUE(peers::startSServer(s.chain, s.logs.file("chain.log"), pki.file("server.crt"),
                                        pki.file("server.key"), pki.file("int.crt"), {}, &s.chainPort));
        EXPECT_TRUE(peers::startSServer(s.self, s.logs.file("self.log"), pki.file("self.crt"),
                                        pki.file("self.key"), std::string(), {}, &s.selfPort));
        // A server of the old kind: TLS 1.1 only, which needs the lowest security level.
        EXPECT_TRUE(peers::startSServer(s.old, s.logs.file("old.log"), pki.file("server.crt"),
                                        pki.file("server.key"), pki.file("int.crt"),
                                        {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}, &s.oldPort));
    }
    static void TearDownTestSuite() {
        delete gServers;  // stops each server by its id
        gServers = nullptr;
    }

    // A client over a new connection to the port: the stream and its start's status.
    struct Client {
        StreamEnd end;
        NRef<NSSLStream> tls;
        NResult status = NResultFail;
    };
    static Client start(int port, const char* host, uint32_t options, const char* trusted = "ca.crt") {
        Client c;
        c.end = connectToLoopback(port);
        EXPECT_TRUE(c.end.socket) << "cannot connect to port " << port;
        c.tls = NSSLStream::newStream();
        EXPECT_TRUE(c.tls);
        if (!c.end.socket || !c.tls) return c;
        if (trusted) {
            EXPECT_EQ(c.tls->setTrustedCertificatesFile(nstring(testPKI().file(trusted)).get()), NResultOK);
        }
        c.status = c.tls->start(c.end.input.get(), c.end.output.get(), host ? nstring(host).get() : nullptr,
                                options);
        return c;
    }

    // One line through the server, which answers it reversed.
    static std::string echo(NSSLStream* tls, const std::string& line) {
        EXPECT_EQ(writeText(tls->outputStream().get(), line + "\n"), NResultOK);
        std::string answer;
        EXPECT_EQ(readUntil(tls->inputStream().get(), "\n", &answer), NResultOK);
        return answer;
    }
};

TEST_F(TLSClient, TrustedChainConnectsByNameAndByAddress) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        Client c = start(gServers->chainPort, host, 0);
        ASSERT_EQ(c.status, NResultOK);
        EXPECT_TRUE(c.tls->isHandshakeComplete());
        EXPECT_FALSE(c.tls->isServer());
        EXPECT_EQ(textOf(c.tls->protocolVersion().get()), "TLSv1.3");
        EXPECT_EQ(echo(c.tls.get(), "hello"), "olleh\n");
        EXPECT_EQ(echo(c.tls.get(), std::string(3000, 'a') + "b"), "b" + std::string(3000, 'a') + "\n");

        NRef<NSSLCertificate> peer = c.tls->peerCertificate();
        ASSERT_TRUE(peer);
        EXPECT_EQ(textOf(peer->subjectCommonName().get()), "localhost");
        NRef<NArray> chain = c.tls->peerCertificateChain();
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->count(), 2u);
        EXPECT_TRUE(peer->isEqual(chain->objectAtIndexNoRetain(0)));

        // The TLS streams sit over the socket streams, and say so.
        NRef<NSSLInputStream> input = c.tls->inputStream();
        EXPECT_TRUE(ncast<NSSLInputStream>(input.get()));
        EXPECT_EQ(NSocketInputStream::socketOfStream(input.get()).get(), c.end.socket.get());
        EXPECT_GT(input->bytesRead(), 0u);
        EXPECT_EQ(c.tls->shutdown(), NResultOK);
    }
}

TEST_F(TLSClient, UntrustedServersGetTheirOwnCodes) {
    struct Case {
        const char* what;
        int port;
        const char* host;
        const char* trusted;
        NResult expected;
    } cases[] = {
        {"self-signed", gServers->selfPort, "localhost", "ca.crt", NResultSSLSelfSignedCertificate},
        {"self-signed, nothing added", gServers->selfPort, "localhost", nullptr,
         NResultSSLSelfSignedCertificate},
        {"wrong host name", gServers->chainPort, "wrong.example", "ca.crt", NResultSSLInvalidCommonName},
        {"wrong address", gServers->chainPort, "127.0.0.2", "ca.crt", NResultSSLInvalidCommonName},
        {"no host to check", gServers->chainPort, nullptr, "ca.crt", NResultSSLInvalidCommonName},
        {"unknown authority", gServers->chainPort, "localhost", nullptr, NResultSSLInvalidCertificateChain},
        {"unknown authority, other file", gServers->chainPort, "localhost", "self.crt",
         NResultSSLInvalidCertificateChain},
    };
    for (const Case& c : cases) {
        Client client = start(c.port, c.host, 0, c.trusted);
        EXPECT_EQ(client.status, c.expected) << c.what;
        EXPECT_FALSE(client.tls->isHandshakeComplete()) << c.what;
        // Nothing can be sent or read over the failed connection.
        if (client.tls->outputStream()) {
            EXPECT_EQ(writeText(client.tls->outputStream().get(), "x\n"), c.expected) << c.what;
            uint64_t count = 1;
            char byte;
            EXPECT_EQ(client.tls->inputStream()->read(&byte, 1, &count), c.expected) << c.what;
            EXPECT_EQ(count, 0u);
        }
    }
    ASSERT_TRUE(nsslResultMessage(NResultSSLSelfSignedCertificate));
    EXPECT_STREQ(nsslResultMessage(NResultSSLNegotiationFailed), "SSL/TLS negotiation failed.");
    EXPECT_STREQ(nsslResultMessage(NResultSSLInvalidCertificateChain), "Invalid SSL certificate chain");
    EXPECT_STREQ(nsslResultMessage(NResultSSLInvalidCommonName), "Invalid SSL certificate common name");
    EXPECT_STREQ(nsslResultMessage(NResultSSLSelfSignedCertificate), "Invalid SSL self-signed certificate");
    EXPECT_EQ(nsslResultMessage(-12004), nullptr);
}

TEST_F(TLSClient, ATrustedFileRewrittenBetweenConnectionsCountsAsRewritten) {
    // Connections one after another name the same file of trusted certificates while its content
    // changes: each is judged by the file as it is at its start, whatever an earlier one kept.
    peers::TempDir folder;
    const std::string trusted = folder.file("trusted.pem");
    const std::string authority = peers::readFile(testPKI().file("ca.crt"));
    const std::string unrelated = peers::readFile(testPKI().file("self.crt"));
    ASSERT_FALSE(authority.empty());
    ASSERT_FALSE(unrelated.empty());
    const struct {
        const std::string& content;
        NResult expected;
    } steps[] = {{authority, NResultOK},
                 {unrelated, NResultSSLInvalidCertificateChain},
                 {authority, NResultOK},
                 {unrelated, NResultSSLInvalidCertificateChain}};
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << step++);
        ASSERT_TRUE(peers::writeFile(trusted, s.content));
        StreamEnd end = connectToLoopback(gServers->chainPort);
        ASSERT_TRUE(end.socket);
        NRef<NSSLStream> tls = NSSLStream::newStream();
        ASSERT_EQ(tls->setTrustedCertificatesFile(nstring(trusted).get()), NResultOK);
        EXPECT_EQ(tls->start(end.input.get(), end.output.get(), NSTR("localhost"), 0), s.expected);
    }
}

TEST_F(TLSClient, SkippingTheCheckConnectsOnlyWhenAsked) {
    Client checked = start(gServers->selfPort, "localhost", 0, nullptr);
    EXPECT_EQ(checked.status, NResultSSLSelfSignedCertificate);
    Client wrongName = start(gServers->chainPort, "wrong.example", 0, nullptr);
    EXPECT_EQ(wrongName.status, NResultSSLInvalidCertificateChain);

    Client unchecked = start(gServers->selfPort, "localhost", kNSSLOptionNoVerify, nullptr);
    ASSERT_EQ(unchecked.status, NResultOK);
    EXPECT_EQ(echo(unchecked.tls.get(), "unchecked"), "dekcehcnu\n");
    // The session's usual options: reserved bits and no check, any host text.
    Client session = start(gServers->chainPort, "unknown", 0xD0, nullptr);
    ASSERT_EQ(session.status, NResultOK);
    EXPECT_EQ(echo(session.tls.get(), "vnc"), "cnv\n");
}

TEST_F(TLSClient, ProtocolVersionsFollowTheOptionWord) {
    struct Case {
        const char* what;
        int port;
        uint32_t options;
        NResult expected;
        const char* version;
    } cases[] = {
        {"old server, default options", gServers->oldPort, 0, NResultSSLNegotiationFailed, nullptr},
        {"old server, old-server mode", gServers->oldPort, kNSSLOptionAllCiphers, NResultOK, "TLSv1.1"},
        {"old server, TLS 1.1 refused", gServers->oldPort, kNSSLOptionAllCiphers | kNSSLOptionNoTLS11,
         NResultSSLNegotiationFailed, nullptr},
        {"old server, TLS 1.0 and 1.1 refused", gServers->oldPort,
         kNSSLOptionAllCiphers | kNSSLOptionNoTLS10 | kNSSLOptionNoTLS11, NResultSSLNegotiationFailed,
         nullptr},
        {"old server, only TLS 1.0 refused", gServers->oldPort, kNSSLOptionAllCiphers | kNSSLOptionNoTLS10,
         NResultOK, "TLSv1.1"},
        {"old server, TLS 1.2 at least", gServers->oldPort, kNSSLOptionAllCiphers | kNSSLOptionMinimumTLS12,
         NResultSSLNegotiationFailed, nullptr},
        {"anonymous client, server with a certificate", gServers->chainPort,
         kNSSLOptionAnonymous | kNSSLOptionNoVerify, NResultSSLNegotiationFailed, nullptr},
        {"modern server, old-server mode", gServers->chainPort, kNSSLOptionAllCiphers, NResultOK, "TLSv1.3"},
        {"modern server, the WebSocket options", gServers->chainPort, 0xE00, NResultOK, "TLSv1.3"},
    };
    for (const Case& c : cases) {
        Client client = start(c.port, "localhost", c.options);
        EXPECT_EQ(client.status, c.expected) << c.what;
        if (c.version && client.status == NResultOK) {
            EXPECT_EQ(textOf(client.tls->protocolVersion().get()), c.version) << c.what;
            EXPECT_EQ(echo(client.tls.get(), "abc"), "cba\n") << c.what;
        }
    }
}

TEST_F(TLSClient, HandshakeEndsByTimeOutOrCancel) {
    // A listener that takes the connection and never answers.
    Listener silent = listenOnLoopback(kNSocketAddressFamilyIPv4);
    ASSERT_TRUE(silent.socket);

    StreamEnd timed = connectToLoopback(silent.endpoint->port());
    NRef<NSSLStream> tls = NSSLStream::newStream();
    ASSERT_EQ(tls->initClient(timed.input.get(), timed.output.get(), NSTR("localhost"), kNSSLOptionNoVerify),
              NResultOK);
    tls->inputStream()->setTimeout(0.2);
    EXPECT_EQ(tls->handshake(), NResultTimeout);

    StreamEnd cancelled = connectToLoopback(silent.endpoint->port());
    NRef<NSSLStream> waiting = NSSLStream::newStream();
    ASSERT_EQ(waiting->initClient(cancelled.input.get(), cancelled.output.get(), NSTR("localhost"),
                                  kNSSLOptionNoVerify),
              NResultOK);
    NResult status = NResultOK;
    std::thread handshaking([&] { status = waiting->handshake(); });
    // The handshake has sent its first message once the server side can read it.
    NRef<NSocket> serverSide = acceptWaiting(silent.socket.get());
    ASSERT_TRUE(serverSide);
    ASSERT_EQ(serverSide->waitReadable(20.0), NResultOK);
    waiting->cancel();
    handshaking.join();
    EXPECT_EQ(status, NResultCancelled);
}

TEST_F(TLSClient, SetUpMistakesAreRefused) {
    // No handshake happens here: a connection to a listener that never answers does.
    Listener silent = listenOnLoopback(kNSocketAddressFamilyIPv4);
    StreamEnd end = connectToLoopback(silent.endpoint->port());
    NRef<NSSLStream> tls = NSSLStream::newStream();
    EXPECT_EQ(tls->handshake(), NResultInvalidArguments);
    EXPECT_FALSE(tls->inputStream());
    EXPECT_EQ(tls->initClient(nullptr, end.output.get(), NSTR("localhost"), 0), NResultInvalidArguments);
    ASSERT_EQ(tls->setTrustedCertificatesFile(NSTR("/nonexistent/ca.crt")), NResultOK);
    EXPECT_EQ(tls->initClient(end.input.get(), end.output.get(), NSTR("localhost"), 0), NResultFileNotFound);
    EXPECT_EQ(tls->handshake(), NResultFileNotFound);
    // One set-up per stream.
    EXPECT_EQ(tls->initClient(end.input.get(), end.output.get(), NSTR("localhost"), 0),
              NResultInvalidArguments);
    EXPECT_EQ(tls->setTrustedCertificatesFile(NSTR("/tmp/x")), NResultInvalidArguments);
    EXPECT_EQ(tls->setupServer(end.input.get(), end.output.get(), nullptr, nullptr, kNSSLOptionAnonymous),
              NResultInvalidArguments);

    // A host holding a zero character cannot be checked: it would be cut short.
    const char16_t units[] = u"localhost\0.evil";
    NRef<NString> host = NString::stringWithCharacters(units, 15);
    ASSERT_EQ(host->length(), 15u);
    NRef<NSSLStream> zero = NSSLStream::newStream();
    EXPECT_EQ(zero->initClient(end.input.get(), end.output.get(), host.get(), 0),
              NResultSSLInvalidCommonName);
    NRef<NSSLStream> unchecked = NSSLStream::newStream();
    EXPECT_EQ(unchecked->initClient(end.input.get(), end.output.get(), host.get(), kNSSLOptionNoVerify),
              NResultOK);
}

}  // namespace
