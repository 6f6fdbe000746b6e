// Proxies end to end: the socket connector through real proxies started on loopback ports
// (tinyproxy for CONNECT with and without Basic authentication, microsocks and danted for SOCKS 5 with
// user and password) to an echo server, byte for byte; the CONNECT client against scripted answers;
// and the proxy checker's success, failure and cancel.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/containers/NBase64.h"
#include "foundation/text/NString.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPProxyClient.h"
#include "net/NProxyInfo.h"
#include "net/NSocket.h"
#include "net/NSocketConnector.h"
#include "net/NSocketEndpoint.h"
#include "net/NetTestSupport.h"
#include "net/QDProxyChecker.h"
#include "net/posix/NProxySettingsPosix.h"
#include "peers/ProxyPeers.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

NRef<NProxyInfo> proxyInfo(const char* type, int port, const char* user = nullptr,
                           const char* password = nullptr) {
    return NProxyInfo::proxyWithType(NString::stringWithUTF8String(type).get(), NSTR("127.0.0.1"), port,
                                     user ? NString::stringWithUTF8String(user).get() : nullptr,
                                     password ? NString::stringWithUTF8String(password).get() : nullptr);
}

// A connector through the proxy to host:port; the proxy clients come from the class factory. Loopback
// targets are local: the tests make the connector use the proxy for them anyway.
NResult connectThrough(NProxyInfo* proxy, const char* host, int port, NRef<NSocketConnector>* out = nullptr) {
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    connector->setProxy(proxy);
    connector->setProxiesLocalHosts(true);
    NResult result =
        connector->connectToEndpoint(NHostEndpoint::endpointWithHost(str(host).get(), port).get(), 20.0);
    if (out) *out = connector;
    return result;
}

// Sends every byte value in chunks through the connection and reads each chunk back: empty when the
// echo was exact, else what went wrong.
std::string echoProblem(NSocketConnector* connector) {
    NRef<NInputStream> input = connector->inputStream();
    NRef<NOutputStream> output = connector->outputStream();
    if (!input || !output) return "no streams";
    std::string sent;
    for (int i = 0; i < 70000; ++i) sent.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
    const size_t chunk = 7000;
    for (size_t at = 0; at < sent.size(); at += chunk) {
        const std::string piece = sent.substr(at, chunk);
        if (output->write(piece.data(), piece.size()) != NResultOK)
            return "write failed at " + std::to_string(at);
        std::string back;
        while (back.size() < piece.size()) {
            if (input->waitForDataWithTimeout(20.0) != NResultOK)
                return "nothing came back at " + std::to_string(at);
            char buffer[8192];
            uint64_t count = 0;
            NResult result =
                input->read(buffer, std::min<uint64_t>(sizeof buffer, piece.size() - back.size()), &count);
            if (result != NResultOK) return "read failed with " + std::to_string(result.code());
            back.append(buffer, count);
        }
        if (back != piece) return "different bytes in the chunk at " + std::to_string(at);
    }
    return std::string();
}

// ---- real proxies ----

TEST(ProxyPeers, TinyproxyConnect) {
    peers::TempDir folder;
    peers::PeerProcess proxy;
    int port = 0;
    ASSERT_TRUE(peers::startTinyproxy(proxy, folder.path(), false, &port)) << proxy.log();
    peers::EchoServer echo;
    ASSERT_TRUE(echo.valid());
    for (const char* kind : {"https", "http"}) {
        NRef<NSocketConnector> connector;
        ASSERT_EQ(connectThrough(proxyInfo(kind, port).get(), "127.0.0.1", echo.port(), &connector),
                  NResultOK)
            << kind;
        EXPECT_TRUE(connector->usedProxy());
        EXPECT_EQ(echoProblem(connector.get()), "") << kind;
    }
    EXPECT_EQ(echo.connections(), 2);
}

TEST(ProxyPeers, TinyproxyBasicAuth) {
    peers::TempDir folder;
    peers::PeerProcess proxy;
    int port = 0;
    ASSERT_TRUE(peers::startTinyproxy(proxy, folder.path(), true, &port)) << proxy.log();
    peers::EchoServer echo;
    ASSERT_TRUE(echo.valid());
    LogCapture log;

    NRef<NSocketConnector> connector;
    ASSERT_EQ(connectThrough(proxyInfo("https", port, peers::kTinyproxyUser, peers::kTinyproxyPassword).get(),
                             "127.0.0.1", echo.port(), &connector),
              NResultOK);
    EXPECT_EQ(echoProblem(connector.get()), "");
    // The same proxy as the environment would name it.
    NRef<NProxyInfo> fromEnvironment =
        NProxySettingsPosix::settingsWithEnvironment(
            {{"https_proxy", std::string("http://") + peers::kTinyproxyUser + ":" +
                                 peers::kTinyproxyPassword + "@127.0.0.1:" + std::to_string(port) + "/"}})
            ->proxyForScheme(NSTR("https"));
    ASSERT_TRUE(fromEnvironment);
    ASSERT_EQ(connectThrough(fromEnvironment.get(), "127.0.0.1", echo.port(), &connector), NResultOK);
    EXPECT_EQ(echoProblem(connector.get()), "");

    // tinyproxy answers wrong credentials with 401 and missing ones with 407.
    EXPECT_EQ(connectThrough(proxyInfo("https", port, peers::kTinyproxyUser, "wrong").get(), "127.0.0.1",
                             echo.port()),
              NResultProxyInvalidCredentials);
    EXPECT_EQ(connectThrough(proxyInfo("https", port).get(), "127.0.0.1", echo.port()),
              NResultProxyAuthRequired);
    EXPECT_EQ(echo.connections(), 2);

    const std::string pair = std::string(peers::kTinyproxyUser) + ":" + peers::kTinyproxyPassword;
    EXPECT_FALSE(log.mentions(peers::kTinyproxyPassword));
    EXPECT_FALSE(log.mentions(text(NBase64::stringWithBytes(pair.data(), pair.size()).get())));
    EXPECT_TRUE(log.mentions("CONNECT"));  // the exchange was logged, without its secrets
    EXPECT_TRUE(log.mentions("password <REDACTED>"));
}

TEST(ProxyPeers, MicrosocksUserPassword) {
    peers::TempDir folder;
    peers::PeerProcess proxy;
    int port = 0;
    ASSERT_TRUE(peers::startMicrosocks(proxy, folder.path(), &port)) << proxy.log();
    peers::EchoServer echo;
    ASSERT_TRUE(echo.valid());
    LogCapture log;

    // An address, and a name the proxy resolves.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        NRef<NSocketConnector> connector;
        ASSERT_EQ(
            connectThrough(proxyInfo("socks", port, peers::kMicrosocksUser, peers::kMicrosocksPassword).get(),
                           host, echo.port(), &connector),
            NResultOK)
            << host;
        EXPECT_EQ(echoProblem(connector.get()), "") << host;
    }
    EXPECT_EQ(connectThrough(proxyInfo("socks", port, peers::kMicrosocksUser, "wrong").get(), "127.0.0.1",
                             echo.port()),
              NResultProxyInvalidCredentials);
    EXPECT_EQ(connectThrough(proxyInfo("socks", port).get(), "127.0.0.1", echo.port()),
              NResultProxyAuthRequired);
    // The same proxy as the environment would name it, for plain connections.
    NRef<NProxyInfo> fromEnvironment =
        NProxySettingsPosix::settingsWithEnvironment(
            {{"ALL_PROXY", std::string("socks5h://") + peers::kMicrosocksUser + ":" +
                               peers::kMicrosocksPassword + "@127.0.0.1:" + std::to_string(port)}})
            ->proxyForScheme(NSTR("tcp"));
    ASSERT_TRUE(fromEnvironment);
    NRef<NSocketConnector> connector;
    ASSERT_EQ(connectThrough(fromEnvironment.get(), "127.0.0.1", echo.port(), &connector), NResultOK);
    EXPECT_EQ(echoProblem(connector.get()), "");
    EXPECT_FALSE(log.mentions(peers::kMicrosocksPassword));
}

TEST(ProxyPeers, DantedUserPassword) {
    const std::string unavailable = peers::dantedUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    peers::TempDir folder;
    peers::PeerProcess proxy;
    int port = 0;
    ASSERT_TRUE(peers::startDanted(proxy, folder.path(), &port)) << proxy.log();
    peers::EchoServer echo;
    ASSERT_TRUE(echo.valid());

    NRef<NSocketConnector> connector;
    ASSERT_EQ(
        connectThrough(proxyInfo("socks", port, peers::kSystemTestUser, peers::kSystemTestPassword).get(),
                       "127.0.0.1", echo.port(), &connector),
        NResultOK);
    EXPECT_EQ(echoProblem(connector.get()), "");
    EXPECT_EQ(connectThrough(proxyInfo("socks", port, peers::kSystemTestUser, "wrong").get(), "127.0.0.1",
                             echo.port()),
              NResultProxyInvalidCredentials);
    EXPECT_EQ(connectThrough(proxyInfo("socks", port).get(), "127.0.0.1", echo.port()),
              NResultProxyAuthRequired);
}

// ---- the CONNECT client against scripted answers ----

struct ConnectOutcome {
    NResult result = NResultOK;
    std::string request;   // what the proxy received
    std::string tunneled;  // what the tunnel's input gave first
};

// With `tunnelBytes`, what the tunnel's input gives first is read too.
ConnectOutcome scriptedConnect(NProxyInfo* proxy, const char* host, const std::string& answer,
                               bool closeAfter, bool tunnelBytes = false) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    ConnectOutcome outcome;
    EXPECT_EQ(writeAll(pair.server.get(), answer.data(), answer.size()), NResultOK);
    if (closeAfter) pair.server->close();
    NRef<NHTTPProxyClient> client = nnew<NHTTPProxyClient>();
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    outcome.result =
        client->openTunnel(pair.client.get(), proxy, str(host).get(), 443, 20.0, &input, &output);
    if (tunnelBytes && outcome.result == NResultOK && input->waitForDataWithTimeout(20.0) == NResultOK) {
        char buffer[64];
        uint64_t count = 0;
        if (input->read(buffer, sizeof buffer, &count) == NResultOK) outcome.tunneled.assign(buffer, count);
    }
    pair.client->close();
    if (!closeAfter) {
        char buffer[512];
        for (;;) {
            uint64_t count = 0;
            NResult result = pair.server->read(buffer, sizeof buffer, &count);
            if (result == NResultSocketEmpty && pair.server->waitReadable(20.0) == NResultOK) continue;
            if (result != NResultOK || count == 0) break;
            outcome.request.append(buffer, count);
        }
    }
    return outcome;
}

TEST(HTTPProxyClient, RequestAndTunnelBytes) {
    NRef<NProxyInfo> plain = proxyInfo("https", 3128);
    ConnectOutcome opened = scriptedConnect(plain.get(), "example.test",
                                            "HTTP/1.1 200 Connection established\r\n\r\nfirst", false, true);
    EXPECT_EQ(opened.result, NResultOK);
    EXPECT_EQ(opened.request, "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n");
    EXPECT_EQ(opened.tunneled, "first");  // bytes behind the answer belong to the tunnel

    NRef<NProxyInfo> secured = proxyInfo("https", 3128, "Aladdin", "open sesame");
    ConnectOutcome authorised = scriptedConnect(secured.get(), "::1", "HTTP/1.0 200 OK\r\n\r\n", false);
    EXPECT_EQ(authorised.result, NResultOK);
    EXPECT_EQ(authorised.request,
              "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");

    for (const char* bad : {"a b", "evil\r\nX-Injected: 1", "", "tab\there"})
        EXPECT_EQ(scriptedConnect(plain.get(), bad, "", false).result, NResultInvalidArguments) << bad;
}

TEST(HTTPProxyClient, AnswersAndTheirResults) {
    struct Row {
        const char* what;
        bool credentials;
        std::string answer;
        bool closeAfter;
        NResult expected;
    };
    const std::string basic = "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";
    const std::vector<Row> rows = {
        {"204 opens too", false, "HTTP/1.1 204 No Content\r\n\r\n", false, NResultOK},
        {"407 without credentials", false, "HTTP/1.1 407 Proxy Authentication Required\r\n" + basic + "\r\n",
         false, NResultProxyAuthRequired},
        {"401 without credentials", false, "HTTP/1.1 401 Unauthorized\r\n\r\n", false,
         NResultProxyAuthRequired},
        {"407 with credentials, Basic offered", true, "HTTP/1.1 407 Denied\r\n" + basic + "\r\n", false,
         NResultProxyInvalidCredentials},
        {"407 with credentials, Basic among others", true,
         "HTTP/1.1 407 Denied\r\nProxy-Authenticate: Digest realm=\"a\", Basic realm=\"b\"\r\n\r\n", false,
         NResultProxyInvalidCredentials},
        {"407 with credentials, no challenge", true, "HTTP/1.1 407 Denied\r\n\r\n", false,
         NResultProxyInvalidCredentials},
        {"407 with credentials, only other schemes", true,
         "HTTP/1.1 407 Denied\r\nProxy-Authenticate: Negotiate\r\nProxy-Authenticate: Digest realm=\"x\", "
         "qop=\"auth\", nonce=\"basic\"\r\n\r\n",
         false, NResultProxyInvalidAuthType},
        {"401 with credentials", true, "HTTP/1.1 401 Unauthorized\r\n\r\n", false,
         NResultProxyInvalidCredentials},
        {"403", false, "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nnope!", false,
         NResultProxyInvalidResponse},
        {"502", true, "HTTP/1.1 502 Bad Gateway\r\n\r\n", false, NResultProxyInvalidResponse},
        {"not HTTP", false, "SSH-2.0-test\r\n\r\n", false, NResultProxyInvalidResponse},
        {"a SOCKS answer", false, std::string("\x05\x00", 2), true, NResultProxyInvalidResponse},
        {"closed without an answer", false, "", true, NResultProxyInvalidResponse},
        {"closed inside the header", false, "HTTP/1.1 200 OK\r\nVia: x", true, NResultProxyInvalidResponse},
        {"a header line too long", false,
         "HTTP/1.1 200 OK\r\nX: " + std::string(kNHTTPMaxLineLength + 100, 'a'), false,
         NResultProxyInvalidResponse},
    };
    for (const Row& row : rows) {
        NRef<NProxyInfo> proxy = row.credentials ? proxyInfo("https", 1, "u", "p") : proxyInfo("https", 1);
        EXPECT_EQ(scriptedConnect(proxy.get(), "example.test", row.answer, row.closeAfter).result,
                  row.expected)
            << row.what;
    }
}

TEST(HTTPProxyClient, TimeOutAndCancel) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    NRef<NHTTPProxyClient> client = nnew<NHTTPProxyClient>();
    NRef<NProxyInfo> proxy = proxyInfo("https", 1);
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    EXPECT_EQ(
        client->openTunnel(pair.client.get(), proxy.get(), NSTR("example.test"), 443, 0.2, &input, &output),
        NResultTimeout);

    // A proxy that takes the connection and never answers, left by cancelling the connector.
    Listener silent = listenOnLoopback(kNSocketAddressFamilyIPv4);
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    connector->setProxy(proxyInfo("https", silent.endpoint->port()).get());
    NResult result = NResultOK;
    std::thread worker([&] {
        result =
            connector->connectToEndpoint(NHostEndpoint::endpointWithHost(NSTR("example.test"), 443).get(), 0);
    });
    NRef<NSocket> accepted = acceptWaiting(silent.socket.get());
    ASSERT_TRUE(accepted);
    char request[8];
    ASSERT_EQ(readExactly(accepted.get(), request, sizeof request), NResultOK);  // "CONNECT ": it waits now
    connector->cancel();
    worker.join();
    EXPECT_EQ(result, NResultCancelled);
}

// ---- the proxy checker ----

class CheckRecorder : public QDProxyCheckerDelegate {
public:
    void proxyCheckDidStart() override {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back("start");
    }
    void proxyCheckDidFinish(int32_t result) override {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back("finish " + std::to_string(result));
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// Runs a check through the proxy to the echo server until the result came on the loop.
std::vector<std::string> runCheck(NProxyInfo* proxy, int targetPort, int32_t* result = nullptr) {
    NRef<NIOLoop> loop = newIOLoop();
    CheckRecorder recorder;
    NRef<QDProxyChecker> checker = nnew<QDProxyChecker>(&recorder);
    checker->setTarget(NSTR("127.0.0.1"), targetPort);
    checker->setRunLoop(loop.get());
    checker->check(proxy);
    EXPECT_EQ(recorder.events(), std::vector<std::string>{"start"});  // at once, on this thread
    EXPECT_TRUE(runUntil(loop.get(), [&] { return recorder.events().size() == 2; }));
    EXPECT_FALSE(checker->isChecking());
    if (result) *result = checker->result();
    checker->check(proxy);  // one checker runs one test
    runPendingWork(loop.get());
    loop->stop();
    return recorder.events();
}

TEST(ProxyChecker, SucceedsThroughTheProxyAndFailsWithItsAnswer) {
    peers::TempDir folder;
    peers::PeerProcess proxy;
    int port = 0;
    ASSERT_TRUE(peers::startTinyproxy(proxy, folder.path(), true, &port)) << proxy.log();
    peers::EchoServer echo;
    ASSERT_TRUE(echo.valid());
    LogCapture log;

    int32_t result = -1;
    EXPECT_EQ(runCheck(proxyInfo("https", port, peers::kTinyproxyUser, peers::kTinyproxyPassword).get(),
                       echo.port(), &result),
              (std::vector<std::string>{"start", "finish 0"}));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(waitUntil([&] { return echo.connections() == 1; }));  // the proxy reached the target
    for (const char* line :
         {"] ctor {", "] check.", "] thread started.", "] check is done.", "] thread finished."})
        EXPECT_TRUE(waitUntil([&] { return log.mentions(line); })) << line;
    EXPECT_FALSE(log.mentions(peers::kTinyproxyPassword));

    EXPECT_EQ(runCheck(proxyInfo("https", port, peers::kTinyproxyUser, "wrong").get(), echo.port()),
              (std::vector<std::string>{"start", "finish -701"}));
    // A proxy that is not there.
    Listener closed = listenOnLoopback(kNSocketAddressFamilyIPv4);
    const int closedPort = closed.endpoint->port();
    closed.socket->close();
    EXPECT_EQ(runCheck(proxyInfo("socks", closedPort).get(), echo.port()),
              (std::vector<std::string>{"start",
                                        "finish " + std::to_string(NResultSocketConnectionRefused.code())}));

    // No proxy: nothing at all.
    CheckRecorder idle;
    NRef<QDProxyChecker> checker = nnew<QDProxyChecker>(&idle);
    checker->check(nullptr);
    EXPECT_TRUE(idle.events().empty());
    EXPECT_EQ(checker->result(), -1);
}

TEST(ProxyChecker, CancelSuppressesTheDelegate) {
    Listener silent = listenOnLoopback(kNSocketAddressFamilyIPv4);
    NRef<NIOLoop> loop = newIOLoop();
    CheckRecorder recorder;
    LogCapture log;
    NRef<QDProxyChecker> checker = nnew<QDProxyChecker>(&recorder);
    checker->setTarget(NSTR("127.0.0.1"), 9);
    checker->setRunLoop(loop.get());
    checker->check(proxyInfo("https", silent.endpoint->port()).get());
    NRef<NSocket> accepted = acceptWaiting(silent.socket.get());
    ASSERT_TRUE(accepted);
    char request[8];
    ASSERT_EQ(readExactly(accepted.get(), request, sizeof request),
              NResultOK);  // the check waits for an answer
    EXPECT_TRUE(checker->isChecking());
    checker->cancel();
    checker->cancel();  // once is enough
    ASSERT_TRUE(waitUntil([&] { return log.mentions("] thread finished."); }));
    runPendingWork(loop.get());
    EXPECT_EQ(recorder.events(), std::vector<std::string>{"start"});
    EXPECT_EQ(log.countLines("[ProxyChecker    ] cancel."), 1) << log.text();
    EXPECT_FALSE(log.mentions("check is done."));
    EXPECT_FALSE(checker->isChecking());
    loop->stop();
}

}  // namespace
