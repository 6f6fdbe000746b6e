// The HTTP server on loopback ports, against curl and a raw socket: the keep-alive rule and the fields
// it adds, the body limit, requests that cannot be framed, the idle sweep on an injected clock, Basic
// credentials, HTTPS with a certificate chain and with a generated certificate, and WebSocket upgrades
// answered as ordinary requests or refused.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>

#include "foundation/core/NResult.h"
#include "http/NWebSocketStreams.h"
#include "http/ServerTestSupport.h"
#include "peers/OpenSSLPeers.h"
#include "peers/PeerProcess.h"
#include "support/LogCapture.h"

using servertest::count;
using servertest::curl;
using servertest::fakeClock;
using servertest::gFakeNow;
using servertest::kSecond;
using servertest::RawClient;
using servertest::ServerFixture;
using servertest::statusLine;

TEST(HTTPServer, KeepAliveOnlyWhenAskedForWithDateAndServer) {
    ServerFixture fixture;
    fixture.start();
    // Asked for (in any letter case): one connection serves both requests.
    peers::CommandResult kept = curl({"-H", "Connection: KEEP-alive", fixture.url("/a"), fixture.url("/b")});
    ASSERT_TRUE(kept.ok()) << kept.errors;
    EXPECT_EQ(kept.output, "hellohello");
    EXPECT_EQ(count(kept.errors, "< Connection: keep-alive"), 2) << kept.errors;
    EXPECT_EQ(count(kept.errors, "Re-using existing connection"), 1) << kept.errors;
    EXPECT_EQ(count(kept.errors, "< Server: NHTTPAsyncServer/1.0"), 2);
    const std::regex date(
        "< Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT");
    EXPECT_TRUE(std::regex_search(kept.errors, date)) << kept.errors;
    // HTTP/1.1 without the field: closed after each answer.
    peers::CommandResult closed = curl({fixture.url("/a"), fixture.url("/b")});
    ASSERT_TRUE(closed.ok()) << closed.errors;
    EXPECT_EQ(count(closed.errors, "< Connection: close"), 2) << closed.errors;
    EXPECT_EQ(count(closed.errors, "Re-using existing connection"), 0) << closed.errors;
    // The owner's "Connection" is replaced; its "Date" and "Server" are kept.
    peers::CommandResult owner = curl({fixture.url("/owner")});
    ASSERT_TRUE(owner.ok()) << owner.errors;
    EXPECT_NE(owner.errors.find("< Connection: close"), std::string::npos) << owner.errors;
    EXPECT_NE(owner.errors.find("< Server: Owner/2"), std::string::npos);
    EXPECT_NE(owner.errors.find("< Date: Sun, 6 Nov 1994 08:49:37 GMT"), std::string::npos);
    EXPECT_EQ(fixture.owner->requests.load(), 5);
}

TEST(HTTPServer, BodyLimitClosesOneByteOver) {
    ServerFixture fixture;
    fixture.start();
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    const int64_t limit = fixture.server->maxContentLength();
    ASSERT_EQ(limit, 524288);
    for (int64_t size : {limit, limit + 1}) {
        const std::string path = folder.file("body-" + std::to_string(size));
        ASSERT_TRUE(peers::writeFile(path, std::string(static_cast<size_t>(size), 'b')));
        peers::CommandResult result =
            curl({"-H", "Expect:", "--data-binary", "@" + path, fixture.url("/echo")});
        if (size == limit) {
            ASSERT_TRUE(result.ok()) << result.errors;
            EXPECT_EQ(result.output, "524288 bytes");
        } else {
            EXPECT_NE(result.exitCode, 0) << "one byte over: closed without an answer";
            EXPECT_EQ(result.errors.find("< HTTP/1.1"), std::string::npos) << result.errors;
        }
    }
    EXPECT_EQ(fixture.owner->requests.load(), 1);
}

TEST(HTTPServer, RequestsThatCannotBeFramedAreAnsweredAndClosed) {
    struct Case {
        const char* name;
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"garbage request line", "GARBAGE\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"empty request line", "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"relative target without Host", "GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"chunked body",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required"},
        {"gzip-coded body", "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nxxxx",
         "HTTP/1.1 400 Bad Request"},
    };
    ServerFixture fixture;
    fixture.start();
    for (const Case& c : cases) {
        RawClient client(fixture.port());
        ASSERT_TRUE(client.connected());
        ASSERT_EQ(client.send(c.request), NResultOK);
        std::string response;
        EXPECT_TRUE(client.readToEnd(&response)) << c.name;
        EXPECT_EQ(statusLine(response), c.status) << c.name;
        EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos) << c.name;
        EXPECT_EQ(count(response, "HTTP/1.1 "), 1) << c.name << ": nothing behind it was taken for a request";
    }
    EXPECT_EQ(fixture.owner->requests.load(), 0);
}

TEST(HTTPServer, LengthsFrameBodiesAndPipelinedRequests) {
    ServerFixture fixture;
    fixture.start();
    RawClient client(fixture.port());
    ASSERT_TRUE(client.connected());
    // An empty body, a body whose field is in lower case, then a request closing the connection.
    ASSERT_EQ(client.send(
                  "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"
                  "POST /echo HTTP/1.1\r\nHost: a\r\ncontent-length: 5\r\nConnection: keep-alive\r\n\r\nhello"
                  "GET / HTTP/1.1\r\nHost: a\r\n\r\n"),
              NResultOK);
    std::string response;
    EXPECT_TRUE(client.readToEnd(&response));
    EXPECT_EQ(count(response, "HTTP/1.1 200 OK"), 3) << response;
    const size_t empty = response.find("0 bytes");
    const size_t five = response.find("5 bytes");
    const size_t hello = response.find("hello");
    EXPECT_TRUE(empty != std::string::npos && five > empty && hello > five) << response;
    EXPECT_EQ(fixture.owner->requests.load(), 3);
}

TEST(HTTPServer, IdleSweepOnAnInjectedClock) {
    gFakeNow = 1000 * kSecond;
    ServerFixture fixture;
    fixture.server->setClock(&fakeClock);
    fixture.server->setSweepInterval(0.01);
    fixture.start();
    RawClient client(fixture.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(waitUntil([&] { return fixture.server->connectionCount() == 1; }));
    // Idle exactly as long as the limit: kept through two sweeps.
    gFakeNow += 60 * kSecond;
    const uint64_t sweeps = fixture.server->sweepCount();
    ASSERT_TRUE(waitUntil([&] { return fixture.server->sweepCount() >= sweeps + 2; }));
    EXPECT_EQ(fixture.server->connectionCount(), 1u);
    // A microsecond more: dropped at the next sweep, and the client sees the end.
    LogCapture log;
    gFakeNow += 1;
    ASSERT_TRUE(waitUntil([&] { return fixture.server->connectionCount() == 0; }));
    std::string rest;
    EXPECT_TRUE(client.readToEnd(&rest));
    EXPECT_TRUE(rest.empty());
    EXPECT_TRUE(log.mentions("dropping old connection"));
}

TEST(HTTPServer, StoppingKeepsOpenConnectionsAndTheirAnswers) {
    ServerFixture fixture;
    fixture.start();
    RawClient client(fixture.port());
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(client.send("GET /later HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return fixture.owner->kept().size() == 1; }));
    fixture.server->stop();
    EXPECT_EQ(fixture.server->connectionCount(), 1u);
    {
        LogCapture log;
        fixture.server->logConnections();
        EXPECT_TRUE(log.mentions("connections:"));
        EXPECT_TRUE(log.mentions("127.0.0.1"));
        EXPECT_TRUE(log.mentions("----"));
    }
    // The owner answers later, from another thread.
    fixture.server->writeResponse(fixture.owner->kept()[0].get(),
                                  NHTTPResponse::responseWithBody(NSTR("late")).get(), false);
    std::string response;
    EXPECT_TRUE(client.readToEnd(&response));
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
    EXPECT_NE(response.find("\r\n\r\nlate"), std::string::npos);
    // No new connection is served after stop.
    peers::CommandResult refused = curl({"--max-time", "2", fixture.url("/")});
    EXPECT_EQ(refused.errors.find("< HTTP/1.1"), std::string::npos);
}

TEST(HTTPServer, InternalServerErrorAndMissingHandler) {
    {
        ServerFixture fixture;
        fixture.start();
        RawClient client(fixture.port());
        ASSERT_TRUE(client.connected());
        ASSERT_EQ(client.send("GET /later HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
        ASSERT_TRUE(waitUntil([&] { return fixture.owner->kept().size() == 1; }));
        fixture.server->sendInternalServerError(fixture.owner->kept()[0].get());
        std::string response;
        EXPECT_TRUE(client.readToEnd(&response));
        EXPECT_EQ(statusLine(response), "HTTP/1.1 500 Internal Server Error");
        EXPECT_NE(response.find("Internal server error"), std::string::npos);
        EXPECT_EQ(response.find("Server:"), std::string::npos) << "the 500 carries no added field";
    }
    ServerFixture fixture;
    fixture.start(false);
    RawClient client(fixture.port());
    ASSERT_EQ(client.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
    std::string response;
    EXPECT_TRUE(client.readToEnd(&response));
    EXPECT_TRUE(response.empty()) << "no handler: closed without an answer";
}

TEST(HTTPServer, BasicCredentialsOverCurl) {
    ServerFixture fixture;
    fixture.start();
    struct Case {
        std::vector<std::string> arguments;
        std::string code;
    };
    const std::string right = std::string(servertest::kUser) + ":" + servertest::kPassword;
    const Case cases[] = {
        {{"-u", right}, "200"},
        {{"-u", std::string(servertest::kUser) + ":wrong"}, "401"},
        {{}, "401"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", "/dev/null", "-w", "%{http_code}", fixture.url("/auth")});
        peers::CommandResult result = curl(arguments);
        EXPECT_EQ(result.output, c.code) << result.errors;
    }
}

TEST(HTTPServer, BasicCredentialRules) {
    struct Case {
        const char* name;
        const char* authorization;  // null: no field
        const char* user;
        const char* password;
        bool open;
        bool authorized;
    };
    // "user:pass" is "dXNlcjpwYXNz"; "ab:c" is "YWI6Yw==".
    const Case cases[] = {
        {"no credentials configured", nullptr, nullptr, "pass", false, false},
        {"no credentials, open by request", nullptr, "user", nullptr, true, true},
        {"right", "Basic dXNlcjpwYXNz", "user", "pass", false, true},
        {"any separating character", "Basic:dXNlcjpwYXNz", "user", "pass", false, true},
        {"scheme in lower case", "basic dXNlcjpwYXNz", "user", "pass", false, false},
        {"wrong password", "Basic dXNlcjpwYXNx", "user", "pass", false, false},
        {"padding required", "Basic YWI6Yw", "ab", "c", false, false},
        {"with padding", "Basic YWI6Yw==", "ab", "c", false, true},
        {"no field", nullptr, "user", "pass", false, false},
        {"nothing after the scheme", "Basic ", "user", "pass", false, false},
    };
    for (const Case& c : cases) {
        NRef<NHTTPRequest> request =
            NHTTPRequest::requestWithURL(NURL::URLWithString(NSTR("http://a/")).get(), nullptr);
        if (c.authorization)
            request->header()->setValueForField(NSTR("Authorization"), str(c.authorization).get());
        NRef<NString> user = c.user ? str(c.user) : nullptr;
        NRef<NString> password = c.password ? str(c.password) : nullptr;
        EXPECT_EQ(request->isAuthorizedBasic(user.get(), password.get(), c.open), c.authorized) << c.name;
    }
}

TEST(HTTPServer, HTTPSWithAChainAndWithAGeneratedCertificate) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    peers::TestPKI pki;
    std::string failure;
    ASSERT_TRUE(pki.make(folder.path(), &failure)) << failure;
    ServerFixture fixture;
    NRef<NSocket> chained = fixture.listen();
    NRef<NSocket> generated = fixture.listen();
    fixture.server->addSSLInfo(chained.get(),
                               NData::dataWithContentsOfFile(str(pki.file("server-chain.crt")).get()).get(),
                               NData::dataWithContentsOfFile(str(pki.file("server.key")).get()).get());
    NRef<NData> certificate;
    ASSERT_EQ(
        fixture.server->addSelfSignedSSLInfo(generated.get(), NSTR("127.0.0.1"), nullptr, 1, &certificate),
        NResultOK);
    ASSERT_TRUE(peers::writeFile(folder.file("generated.crt"), bytes(certificate.get())));
    fixture.start();
    const std::string chainedURL =
        "https://127.0.0.1:" + std::to_string(chained->localEndpoint()->port()) + "/a";
    const std::string generatedURL =
        "https://127.0.0.1:" + std::to_string(generated->localEndpoint()->port()) + "/a";
    peers::CommandResult viaChain = curl({"--cacert", pki.file("ca.crt"), chainedURL});
    EXPECT_TRUE(viaChain.ok()) << viaChain.errors;
    EXPECT_EQ(viaChain.output, "hello");
    peers::CommandResult viaGenerated = curl({"--cacert", folder.file("generated.crt"), "-H",
                                              "Connection: keep-alive", generatedURL, generatedURL});
    EXPECT_TRUE(viaGenerated.ok()) << viaGenerated.errors;
    EXPECT_EQ(viaGenerated.output, "hellohello");
    EXPECT_EQ(count(viaGenerated.errors, "Re-using existing connection"), 1) << viaGenerated.errors;
    // An untrusted certificate is refused by curl; plain HTTP on the TLS port gets no answer.
    peers::CommandResult untrusted = curl({generatedURL});
    EXPECT_NE(untrusted.exitCode, 0);
    peers::CommandResult plain =
        curl({"http://127.0.0.1:" + std::to_string(generated->localEndpoint()->port()) + "/a"});
    EXPECT_EQ(plain.errors.find("< HTTP/1.1 200"), std::string::npos) << plain.errors;
    EXPECT_EQ(fixture.owner->requests.load(), 3);
}

namespace {

const char kUpgrade[] =
    "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: %s\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: %d\r\n\r\n";

std::string upgradeRequest(const char* upgrade, int version) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, kUpgrade, upgrade, version);
    return buffer;
}

class WebSocketOwner : public NObject {
public:
    std::atomic<int> upgrades{0};
    bool accept = true;
    void onUpgrade(NRef<NHTTPAsyncServer> server, NRef<NHTTPAsyncServerConnection> connection,
                   NRef<NHTTPRequest> request) {
        server->upgradeToWebSocket(connection.get(), request.get(), accept);
    }
    void onWebSocket(NRef<NHTTPAsyncServer>, NRef<NHTTPRequest>, NRef<NWebSocketInputStream>,
                     NRef<NWebSocketOutputStream>) {
        ++upgrades;
    }
};

}  // namespace

TEST(HTTPServer, WebSocketUpgradesAnsweredRefusedOrServedAsRequests) {
    struct Case {
        const char* name;
        bool webSocketHandler;
        bool accept;
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"upgrade", true, true, upgradeRequest("WebSocket", 13), "HTTP/1.1 101 Switching Protocols"},
        {"refused", true, false, upgradeRequest("websocket", 13), "HTTP/1.1 403 Forbidden"},
        {"version 12", true, true, upgradeRequest("websocket", 12), "HTTP/1.1 200 OK"},
        {"second protocol", true, true, upgradeRequest("websocket, h2c", 13), "HTTP/1.1 200 OK"},
        {"no WebSocket handler", false, true, upgradeRequest("websocket", 13), "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        ServerFixture fixture;
        NRef<WebSocketOwner> owner = nnew<WebSocketOwner>();
        owner->accept = c.accept;
        if (c.webSocketHandler) {
            fixture.server->webSocketUpgradeHandlers().addMethod(owner.get(), &WebSocketOwner::onUpgrade);
            fixture.server->webSocketHandlers().addMethod(owner.get(), &WebSocketOwner::onWebSocket);
        }
        fixture.start();
        RawClient client(fixture.port());
        ASSERT_TRUE(client.connected());
        ASSERT_EQ(client.send(c.request), NResultOK);
        std::string response;
        ASSERT_TRUE(client.readUntil("\r\n\r\n", &response)) << c.name;
        EXPECT_EQ(statusLine(response), c.status) << c.name;
        if (c.status == "HTTP/1.1 101 Switching Protocols") {
            EXPECT_NE(response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                      std::string::npos);
            EXPECT_EQ(response.find("Date:"), std::string::npos);
            EXPECT_EQ(response.find("Server:"), std::string::npos);
            EXPECT_TRUE(waitUntil([&] { return owner->upgrades.load() == 1; }));
            EXPECT_EQ(fixture.server->connectionCount(), 0u) << "the connection left the server";
        }
        if (c.status == "HTTP/1.1 403 Forbidden") {
            EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos);
            std::string rest;
            EXPECT_TRUE(client.readToEnd(&rest)) << "closed after the refusal";
        }
    }
}
