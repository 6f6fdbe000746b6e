// The HTTP server against hostile clients on loopback: headers and bodies trickled a byte at a time
// are dropped at the request's deadline (on an injected clock) while other clients are served; the
// connection caps (in all and per client address) make room by dropping the connection that has
// waited longest, slow bodies included, and close a newcomer when every connection is busy; headers of many
// or long fields are refused, and what the server holds for a header stays within a small multiple of its
// counted length (measured through the sanitizers' allocator).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/NResult.h"
#include "http/ServerTestSupport.h"
#include "support/HeapGrowth.h"
#include "support/LogCapture.h"

using servertest::fakeClock;
using servertest::gFakeNow;
using servertest::kSecond;
using servertest::RawClient;
using servertest::ServerFixture;
using servertest::statusLine;

namespace {

// One request on a connection of its own: the whole answer (the server closes after it).
std::string exchangeAlone(int port, const std::string& request) {
    RawClient client(port);
    if (!client.connected() || client.send(request) != NResultOK) return "not sent";
    std::string response;
    return client.readToEnd(&response) ? response : "no end";
}

// Waits until the sweep has run twice more, so one has seen the clock as it is now.
bool waitForTwoSweeps(NHTTPAsyncServer* server) {
    const uint64_t start = server->sweepCount();
    return waitUntil([&] { return server->sweepCount() >= start + 2; });
}

// "name: v" lines of `count` fields, each `line` bytes with its line end.
std::string fieldLines(uint64_t count, uint64_t line) {
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        std::string name = "X-F" + std::to_string(i);
        text += name + ": " + std::string(line - name.size() - 4, 'v') + "\r\n";
    }
    return text;
}

}  // namespace

TEST(HTTPServerHostile, TrickledRequestsAreDroppedAtTheirDeadlineWhileOthersAreServed) {
    constexpr int kSlowClients = 8;
    struct Case {
        const char* what;
        std::string begin;    // sent at once
        std::string trickle;  // then a byte each second
    };
    const Case cases[] = {
        {"a trickled header", "GET / HTTP/1.1\r\n", "X-Slow: 1234567890"},
        {"a trickled body", "PUT /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n", "1234567890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gFakeNow = 1000 * kSecond;
        ServerFixture fixture;
        fixture.server->setClock(&fakeClock);
        fixture.server->setSweepInterval(0.01);
        fixture.server->setRequestTimeout(5);
        fixture.start();
        NHTTPAsyncServer* server = fixture.server.get();

        // A kept-alive client that is served, then stays silent well past the deadline: a request not
        // begun waits under the idle rule only.
        RawClient quiet(fixture.port());
        ASSERT_TRUE(quiet.connected());
        ASSERT_EQ(quiet.send("GET / HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\n\r\n"), NResultOK);
        std::string first;
        ASSERT_TRUE(quiet.readUntil("hello", &first));

        // Slow clients begin their requests, then add a byte each second.
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < kSlowClients; ++i) {
            slow.push_back(std::make_unique<RawClient>(fixture.port()));
            ASSERT_TRUE(slow.back()->connected());
            ASSERT_EQ(slow.back()->send(c.begin), NResultOK);
        }
        ASSERT_TRUE(waitUntil([&] { return server->partialRequestCount() == kSlowClients; }));
        for (int second = 1; second <= 5; ++second) {
            gFakeNow += kSecond;
            for (auto& client : slow) ASSERT_EQ(client->send(c.trickle.substr(second - 1, 1)), NResultOK);
            ASSERT_TRUE(waitForTwoSweeps(server));
            // Exactly as long as the deadline at the last step: all still open.
            ASSERT_EQ(server->connectionCount(), uint64_t(kSlowClients) + 1) << "second " << second;
            if (second == 3) {
                // A fresh client is served meanwhile.
                EXPECT_EQ(statusLine(exchangeAlone(fixture.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n")),
                          "HTTP/1.1 200 OK");
                ASSERT_TRUE(
                    waitUntil([&] { return server->connectionCount() == uint64_t(kSlowClients) + 1; }));
            }
        }
        LogCapture log;
        gFakeNow += 1;
        ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));
        for (auto& client : slow) {
            std::string rest;
            EXPECT_TRUE(client->readToEnd(&rest));
            EXPECT_TRUE(rest.empty()) << "dropped unanswered: " << rest;
        }
        EXPECT_TRUE(log.mentions("dropping a connection whose request is late"));
        EXPECT_FALSE(log.mentions("dropping old connection"));

        // The quiet client was left alone, and is served again.
        EXPECT_EQ(server->partialRequestCount(), 0u);
        ASSERT_EQ(quiet.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
        std::string second;
        EXPECT_TRUE(quiet.readToEnd(&second));
        EXPECT_EQ(statusLine(second), "HTTP/1.1 200 OK");
        EXPECT_EQ(fixture.owner->requests.load(), 3);
    }
}

// 300 connections sending their bodies slowly, from one address or each from its own, on a clock that
// stands still (no deadline ever passes): a fresh client is still served at once, since the
// connections whose requests are still coming count as waiting and make room for it. One address
// never holds more than its share.
TEST(HTTPServerHostile, ASlowBodyAttackLeavesAFreshClientServed) {
    constexpr int kAttackers = 300;
    const std::string begin = "PUT /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\nx";
    for (bool ownAddresses : {false, true}) {
        SCOPED_TRACE(ownAddresses ? "each from its own address" : "all from 127.0.0.1");
        gFakeNow = 1000 * kSecond;
        ServerFixture fixture;
        fixture.server->setClock(&fakeClock);
        fixture.start();
        NHTTPAsyncServer* server = fixture.server.get();
        std::vector<std::unique_ptr<RawClient>> attack;
        for (int i = 0; i < kAttackers; ++i) {
            // 127.0.1.1, 127.0.1.2, ...: every 127/8 address is this machine's.
            const std::string source =
                ownAddresses ? "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250)
                             : "";
            attack.push_back(std::make_unique<RawClient>(fixture.port(), source));
            ASSERT_TRUE(attack.back()->connected()) << i;
            (void)attack.back()->send(begin);  // a connection made room for may be closed already
            gFakeNow += 1;                     // each waits less than the one before
        }
        const uint64_t cap =
            ownAddresses ? kNHTTPAsyncServerMaxConnections : kNHTTPAsyncServerMaxConnectionsPerClient;
        ASSERT_TRUE(waitUntil([&] { return server->partialRequestCount() == cap; }))
            << server->partialRequestCount();
        EXPECT_EQ(server->connectionCount(), cap);
        EXPECT_EQ(statusLine(exchangeAlone(fixture.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n")),
                  "HTTP/1.1 200 OK");
        EXPECT_EQ(fixture.owner->requests.load(), 1) << "no slow body was ever complete";
    }
}

TEST(HTTPServerHostile, TheConnectionCapDropsTheConnectionWaitingLongest) {
    gFakeNow = 1000 * kSecond;
    ServerFixture fixture;
    fixture.server->setClock(&fakeClock);
    fixture.server->setMaxConnections(3);
    fixture.start();
    NHTTPAsyncServer* server = fixture.server.get();
    auto connect = [&](uint64_t expected) {
        auto client = std::make_unique<RawClient>(fixture.port());
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == expected; }));
        gFakeNow += kSecond;  // each connection waits a second less than the one before
        return client;
    };
    auto expectDropped = [](RawClient* client) {
        std::string rest;
        EXPECT_TRUE(client->readToEnd(&rest));
        EXPECT_TRUE(rest.empty()) << rest;
    };

    std::unique_ptr<RawClient> silent = connect(1);
    std::unique_ptr<RawClient> partial = connect(2);
    ASSERT_EQ(partial->send("GET / HT"), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return server->partialRequestCount() == 1; }));
    std::unique_ptr<RawClient> busy = connect(3);
    ASSERT_EQ(busy->send("GET /later HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return fixture.owner->kept().size() == 1; }));

    // Over the cap: the silent connection, oldest of those waiting, makes room; the newcomer is served.
    {
        LogCapture log;
        RawClient fourth(fixture.port());
        expectDropped(silent.get());
        ASSERT_EQ(fourth.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
        std::string response;
        EXPECT_TRUE(fourth.readToEnd(&response));
        EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
        EXPECT_TRUE(log.mentions("too many connections, dropping the one waiting longest"));
    }
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 2; }));

    // Filled again: the partial header is now the one waiting longest.
    std::unique_ptr<RawClient> fifth = connect(3);
    std::unique_ptr<RawClient> sixth = std::make_unique<RawClient>(fixture.port());
    expectDropped(partial.get());
    ASSERT_TRUE(
        waitUntil([&] { return server->connectionCount() == 3 && server->partialRequestCount() == 0; }));

    // Every connection busy: a newcomer is closed at once and nothing else is touched.
    ASSERT_EQ(fifth->send("GET /later HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
    ASSERT_EQ(sixth->send("GET /later HTTP/1.1\r\nHost: a\r\n\r\n"), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return fixture.owner->kept().size() == 3; }));
    {
        LogCapture log;
        RawClient refused(fixture.port());
        expectDropped(&refused);
        EXPECT_TRUE(log.mentions("too many connections, all busy"));
    }
    EXPECT_EQ(server->connectionCount(), 3u);
    // The busy ones are answered as usual; then there is room again.
    for (const NRef<NHTTPAsyncServerConnection>& connection : fixture.owner->kept())
        server->writeResponse(connection.get(), NHTTPResponse::responseWithBody(NSTR("late")).get(), false);
    for (RawClient* client : {busy.get(), fifth.get(), sixth.get()}) {
        std::string response;
        EXPECT_TRUE(client->readToEnd(&response));
        EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(statusLine(exchangeAlone(fixture.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n")),
              "HTTP/1.1 200 OK");
}

TEST(HTTPServerHostile, ManyOrLongFieldsAreRefusedAndAHeaderHeldStaysSmall) {
    struct Case {
        const char* what;
        uint64_t fields;     // besides "Host"
        uint64_t line;       // bytes of each field line
        uint64_t maxLength;  // the server's limits (0 for the defaults)
        uint64_t maxFields;
        bool served;
    };
    const Case cases[] = {
        // "Host" is one of the fields.
        {"the default most fields", kNHTTPAsyncServerMaxHeaderFields - 1, 16, 0, 0, true},
        {"one field more", kNHTTPAsyncServerMaxHeaderFields, 16, 0, 0, false},
        {"100,000 short fields (1.3 MB)", 100000, 13, 0, 0, false},
        {"fields over the default length", 40, 1000, 0, 0, false},
        {"a line longer than the default length", 1, 40000, 0, 0, false},
        {"10,000 short fields under raised limits", 10000, 13, kNHTTPMaxHeaderLength, 1000000, true},
        {"100,000 short fields under raised limits", 100000, 13, kNHTTPMaxHeaderLength, 1000000, false},
        {"900 KB of long fields under raised limits", 900, 1000, kNHTTPMaxHeaderLength, 1000000, true},
    };
    // What a header may cost the server: a small multiple of its length as the parser counts it (a
    // short field line counts as kNHTTPFieldLineCharge), besides what any connection costs (its read
    // buffer, the room kept for bytes held over, its streams).
    constexpr int64_t kFactor = 6;
    constexpr int64_t kConnectionCost = 96 * 1024;
    const bool counting = HeapGrowth::available();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerFixture fixture;
        if (c.maxLength) fixture.server->setMaxHeaderLength(c.maxLength);
        if (c.maxFields) fixture.server->setMaxHeaderFields(c.maxFields);
        fixture.start();
        const std::string request =
            "GET /later HTTP/1.1\r\nHost: a\r\n" + fieldLines(c.fields, c.line) + "\r\n";
        // What the parser counts the header as: every field line at least kNHTTPFieldLineCharge.
        const uint64_t counted =
            request.size() + c.fields * (c.line < kNHTTPFieldLineCharge ? kNHTTPFieldLineCharge - c.line : 0);
        HeapGrowth heap;
        heap.start();
        RawClient client(fixture.port());
        ASSERT_TRUE(client.connected());
        // A refused header may be cut off while it is still being sent.
        const NResult sent = client.send(request);
        if (c.served) {
            ASSERT_EQ(sent, NResultOK);
            ASSERT_TRUE(waitUntil([&] { return fixture.owner->kept().size() == 1; }));
            const int64_t held = heap.current();
            if (counting) {
                EXPECT_LT(held, kFactor * int64_t(counted) + kConnectionCost) << "held " << held;
            }
            fixture.server->writeResponse(fixture.owner->kept()[0].get(),
                                          NHTTPResponse::responseWithBody(NSTR("ok")).get(), false);
            std::string response;
            EXPECT_TRUE(client.readToEnd(&response));
            EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
        } else {
            std::string response;
            // The answer is 400; a client still sending may see the connection reset before it.
            if (client.readToEnd(&response) && !response.empty())
                EXPECT_EQ(statusLine(response), "HTTP/1.1 400 Bad Request");
            else
                EXPECT_NE(sent, NResultOK);
            EXPECT_TRUE(fixture.owner->kept().empty());
            ASSERT_TRUE(waitUntil([&] { return fixture.server->connectionCount() == 0; }));
        }
        // A refused header never costs more than one at the limit.
        const uint64_t limit = c.maxLength ? c.maxLength : kNHTTPAsyncServerMaxHeaderLength;
        if (counting) {
            EXPECT_LT(heap.peakGrowth(), kFactor * int64_t(std::min(counted, limit)) + kConnectionCost)
                << "peak " << heap.peakGrowth();
        }
    }
}
