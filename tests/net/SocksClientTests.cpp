// The SOCKS 5 client against a scripted proxy on a loopback connection: the bytes it sends, and what
// every kind of answer (refusals, broken replies, an early end, silence) gives. The real proxies are
// in the http tests (tests/http/ProxyTests.cpp).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/text/NString.h"
#include "net/NProxyInfo.h"
#include "net/NSocket.h"
#include "net/NSocksProxyClient.h"
#include "net/NetTestSupport.h"
#include "support/Waiting.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

const std::string kNoAuth = bytes({5, 0});
const std::string kUserPass = bytes({5, 2});
const std::string kAuthOK = bytes({1, 0});
// A successful CONNECT reply with an IPv4 bound address.
const std::string kConnected = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90});

NRef<NProxyInfo> socksProxy(const char* user, const char* password) {
    return NProxyInfo::proxyWithType(NSTR("socks"), NSTR("127.0.0.1"), 1080,
                                     user ? NString::stringWithUTF8String(user).get() : nullptr,
                                     password ? NString::stringWithUTF8String(password).get() : nullptr);
}

// Reads what the client sent until it closes its side, on a thread of its own.
std::string drain(NSocket* socket) {
    std::string received;
    char buffer[512];
    for (;;) {
        uint64_t count = 0;
        NResult result = socket->read(buffer, sizeof buffer, &count);
        if (result == NResultSocketEmpty) {
            if (socket->waitReadable(20.0) != NResultOK) break;
            continue;
        }
        if (result != NResultOK || count == 0) break;
        received.append(buffer, count);
    }
    return received;
}

struct Exchange {
    NResult result = NResultOK;
    std::string sent;      // what the proxy received
    std::string tunneled;  // what the tunnel's input gave after success
};

// The proxy's answer is written before the client starts (it fits the socket's buffer); with
// `closeAfter` the proxy then ends the connection.
Exchange socksExchange(NProxyInfo* proxy, const std::string& answer, bool closeAfter,
                       const char* host = "example.test", double timeout = 20.0, bool tunnelBytes = false) {
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    Exchange outcome;
    EXPECT_EQ(writeAll(pair.server.get(), answer.data(), answer.size()), NResultOK);
    if (closeAfter) pair.server->close();
    NRef<NSocksProxyClient> client = nnew<NSocksProxyClient>();
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    outcome.result = client->openTunnel(pair.client.get(), proxy, NString::stringWithUTF8String(host).get(),
                                        8080, timeout, &input, &output);
    if (outcome.result == NResultOK && tunnelBytes) {
        char buffer[64];
        uint64_t count = 0;
        if (input->waitForDataWithTimeout(20.0) == NResultOK &&
            input->read(buffer, sizeof buffer, &count) == NResultOK)
            outcome.tunneled.assign(buffer, count);
    }
    pair.client->close();
    if (!closeAfter) outcome.sent = drain(pair.server.get());
    return outcome;
}

TEST(SocksClient, SendsTheGreetingCredentialsAndConnectRequest) {
    // Credentials offered and given; a name goes as a name, an address as an address.
    Exchange named =
        socksExchange(socksProxy("user", "pw").get(), kUserPass + kAuthOK + kConnected + "tunnel", false,
                      "example.test", 20.0, true);
    EXPECT_EQ(named.result, NResultOK);
    EXPECT_EQ(named.tunneled, "tunnel");  // nothing of the tunnel was taken as part of the reply
    EXPECT_EQ(named.sent, bytes({5, 2, 0, 2}) + bytes({1, 4}) + "user" + bytes({2}) + "pw" +
                              bytes({5, 1, 0, 3, 12}) + "example.test" + bytes({0x1f, 0x90}));

    Exchange v4 = socksExchange(socksProxy(nullptr, nullptr).get(), kNoAuth + kConnected, false, "10.1.2.3");
    EXPECT_EQ(v4.result, NResultOK);
    EXPECT_EQ(v4.sent, bytes({5, 1, 0}) + bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x1f, 0x90}));

    Exchange v6 = socksExchange(socksProxy(nullptr, nullptr).get(), kNoAuth + kConnected, false, "::1");
    EXPECT_EQ(v6.result, NResultOK);
    EXPECT_EQ(v6.sent.substr(3, 4), bytes({5, 1, 0, 4}));
    EXPECT_EQ(v6.sent.size(), 3u + 4u + 16u + 2u);

    // Bound addresses of every type are read whole.
    const std::vector<std::string> bound = {bytes({5, 0, 0, 3, 3}) + "abc" + bytes({0, 1}),
                                            bytes({5, 0, 0, 4}) + std::string(16, '\1') + bytes({0, 1})};
    for (const std::string& reply : bound) {
        Exchange e = socksExchange(socksProxy(nullptr, nullptr).get(), kNoAuth + reply + "T", false,
                                   "example.test", 20.0, true);
        EXPECT_EQ(e.result, NResultOK);
        EXPECT_EQ(e.tunneled, "T");
    }
}

TEST(SocksClient, RefusalsAndBrokenAnswers) {
    struct Row {
        const char* what;
        bool credentials;
        std::string answer;
        bool closeAfter;
        NResult expected;
    };
    const std::vector<Row> rows = {
        {"no method acceptable, no credentials", false, bytes({5, 0xff}), false, NResultProxyAuthRequired},
        {"no method acceptable, credentials", true, bytes({5, 0xff}), false, NResultProxyInvalidAuthType},
        {"credentials refused", true, kUserPass + bytes({1, 1}), false, NResultProxyInvalidCredentials},
        {"closed instead of answering the credentials", true, kUserPass, true,
         NResultProxyInvalidCredentials},
        {"a method that was not offered", false, kUserPass, false, NResultProxyInvalidResponse},
        {"GSSAPI chosen", true, bytes({5, 1}), false, NResultProxyInvalidResponse},
        {"not SOCKS 5", false, bytes({4, 0}), false, NResultProxyInvalidResponse},
        {"an HTTP answer", false, "HTTP/1.1 400 Bad Request\r\n\r\n", false, NResultProxyInvalidResponse},
        {"wrong version in the reply", false, kNoAuth + bytes({4, 0, 0, 1, 1, 2, 3, 4, 0, 1}), false,
         NResultProxyInvalidResponse},
        {"unknown address type", false, kNoAuth + bytes({5, 0, 0, 9, 1, 2}), false,
         NResultProxyInvalidResponse},
        {"ended before the choice", false, bytes({5}), true, NResultProxyInvalidResponse},
        {"ended inside the reply", false, kNoAuth + bytes({5, 0, 0, 1, 127}), true,
         NResultProxyInvalidResponse},
        {"ended inside a bound name", false, kNoAuth + bytes({5, 0, 0, 3, 200}) + "ab", true,
         NResultProxyInvalidResponse},
        {"general failure", false, kNoAuth + bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0}), false, NResultFail},
        {"not allowed", false, kNoAuth + bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}), false,
         NResultSocketConnectionRefused},
        {"network unreachable", false, kNoAuth + bytes({5, 3, 0, 1, 0, 0, 0, 0, 0, 0}), false,
         NResultSocketHostUnreachable},
        {"host unreachable", false, kNoAuth + bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0}), false,
         NResultSocketHostUnreachable},
        {"refused", false, kNoAuth + bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), false,
         NResultSocketConnectionRefused},
        {"TTL expired", false, kNoAuth + bytes({5, 6, 0, 1, 0, 0, 0, 0, 0, 0}), false, NResultTimeout},
        {"command not supported", false, kNoAuth + bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0}), false,
         NResultProxyInvalidResponse},
        {"unknown reply code", false, kNoAuth + bytes({5, 0x42, 0, 1, 0, 0, 0, 0, 0, 0}), false, NResultFail},
    };
    for (const Row& row : rows) {
        NRef<NProxyInfo> proxy = row.credentials ? socksProxy("u", "p") : socksProxy(nullptr, nullptr);
        EXPECT_EQ(socksExchange(proxy.get(), row.answer, row.closeAfter).result, row.expected) << row.what;
    }
}

TEST(SocksClient, ArgumentsTimeOutAndCancel) {
    std::string longName(256, 'a');
    EXPECT_EQ(socksExchange(socksProxy(nullptr, nullptr).get(), kNoAuth, false, longName.c_str()).result,
              NResultInvalidArguments);
    EXPECT_EQ(socksExchange(socksProxy(longName.c_str(), "p").get(), kUserPass, false).result,
              NResultInvalidArguments);
    // A proxy that never answers: the time-out ends the wait.
    EXPECT_EQ(socksExchange(socksProxy(nullptr, nullptr).get(), "", false, "example.test", 0.2).result,
              NResultTimeout);

    // Cancelled from another thread while waiting for the silent proxy.
    SocketPair pair = connectedPair(kNSocketAddressFamilyIPv4);
    NRef<NSocksProxyClient> client = nnew<NSocksProxyClient>();
    NRef<NProxyInfo> proxy = socksProxy(nullptr, nullptr);
    NResult result = NResultOK;
    std::thread worker([&] {
        NRef<NInputStream> input;
        NRef<NOutputStream> output;
        result =
            client->openTunnel(pair.client.get(), proxy.get(), NSTR("example.test"), 1, 0, &input, &output);
    });
    char greeting[3];
    ASSERT_EQ(readExactly(pair.server.get(), greeting, sizeof greeting), NResultOK);  // it is waiting now
    client->cancelTunnel();
    worker.join();
    EXPECT_EQ(result, NResultCancelled);
    EXPECT_FALSE(
        client->handlesProxy(NProxyInfo::proxyWithType(NSTR("https"), NSTR("h"), 1, nullptr, nullptr).get()));
    EXPECT_TRUE(client->handlesProxy(proxy.get()));
}

}  // namespace
