// The wire connection, its chunked decoder and the pool of kept-alive connections: framings and codings
// against the scripted server, the fields every request carries, reuse seen in the server's connection
// count, the retry after a server-side close, and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HTTPClientTestSupport.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NDataStreams.h"
#include "http/NHTTPChunkedInputStream.h"
#include "http/NHTTPConnectionManager.h"
#include "http/NHTTPHeader.h"
#include "net/NProxyInfo.h"
#include "support/LogCapture.h"

using namespace httptest;

namespace {

// ---- the chunked decoder over bytes in memory ----

// Reads the whole decoded body with reads of `step` bytes: the last result (NResultEOF at a proper end).
NResult decodeChunked(const std::string& wire, uint64_t step, std::string* body) {
    NRef<NHTTPChunkedInputStream> stream = nnew<NHTTPChunkedInputStream>();
    EXPECT_EQ(
        NResultOK,
        stream->setSourceStream(
            NDataInputStream::streamWithData(NData::dataWithBytes(wire.data(), wire.size()).get()).get()));
    std::string buffer(step, '\0');
    for (int guard = 0; guard < 100000; ++guard) {
        uint64_t n = 0;
        const NResult result = stream->read(buffer.data(), step, &n);
        EXPECT_LE(n, step);
        body->append(buffer.data(), n);
        if (result != NResultOK) return result;
    }
    return NResultFail;
}

TEST(HTTPChunked, DecodesWellFormedBodies) {
    struct Case {
        const char* name;
        std::string wire;
        std::string body;
    } cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"extension after a space", "5 ;x=1\r\nhello\r\n0\r\n\r\n", "hello"},
        {"extension after a semicolon", "5;name=\"v\"\r\nhello\r\n0\r\n\r\n", "hello"},
        {"upper-case hex and two chunks", "A\r\n0123456789\r\n3\r\nabc\r\n0\r\n\r\n", "0123456789abc"},
        {"bare line feeds", "3\nabc\n0\n\n", "abc"},
        {"trailer fields are read and dropped", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\n", "abc"},
        {"empty body", "0\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        for (uint64_t step : {uint64_t(1), uint64_t(3), uint64_t(8192)}) {
            std::string body;
            EXPECT_EQ(NResultEOF, decodeChunked(c.wire, step, &body)) << c.name << " step " << step;
            EXPECT_EQ(c.body, body) << c.name << " step " << step;
        }
    }
}

TEST(HTTPChunked, RefusesBrokenFraming) {
    struct Case {
        const char* name;
        std::string wire;
        NResult result;
    } cases[] = {
        {"no digits", "\r\nabc\r\n0\r\n\r\n", NResultFail},
        {"junk in the size", "5x\r\nhello\r\n0\r\n\r\n", NResultFail},
        {"data longer than the size", "3\r\nabcd\r\n0\r\n\r\n", NResultFail},
        {"size beyond 32 bits", "100000000\r\nabc\r\n", NResultOverflow},
        {"ends inside a chunk", "5\r\nhel", NResultIncomplete},
        {"ends before the last chunk", "3\r\nabc\r\n", NResultIncomplete},
        {"ends before the final blank line", "3\r\nabc\r\n0\r\n", NResultIncomplete},
        {"endless size line", std::string(kNHTTPChunkLineLimit + 10, '1'), NResultFail},
    };
    for (const Case& c : cases) {
        std::string body;
        EXPECT_EQ(c.result, decodeChunked(c.wire, 4, &body)) << c.name;
    }
}

// ---- the pool ----

NRef<NHTTPConnectionEntry> entryFor(const char* host, int port, const char* scheme, NProxyInfo* proxy,
                                    bool verifies) {
    NRef<NData> empty = NData::dataWithBytes("", 0);
    return nnew<NHTTPConnectionEntry>(
        NHostEndpoint::endpointWithHost(ns(host).get(), port).get(), ns(scheme).get(), proxy, verifies,
        nullptr, NDataInputStream::streamWithData(empty.get()).get(),
        NDataOutputStream::streamWithData(NMutableData::data().get()).get(), false);
}

TEST(HTTPConnectionPool, MatchesOnEndpointSchemeProxyAndCertificateCheck) {
    NRef<NProxyInfo> proxy =
        NProxyInfo::proxyWithType(ns("http").get(), ns("127.0.0.1").get(), 3128, nullptr, nullptr);
    NRef<NProxyInfo> otherProxy =
        NProxyInfo::proxyWithType(ns("http").get(), ns("127.0.0.1").get(), 3129, nullptr, nullptr);
    struct Case {
        const char* name;
        const char* host;
        int port;
        const char* scheme;
        NProxyInfo* proxy;
        bool verifies;
        bool reused;
    } cases[] = {
        {"same key", "example.test", 8080, "http", nullptr, true, true},
        {"other host", "other.test", 8080, "http", nullptr, true, false},
        {"host in other letter case", "EXAMPLE.test", 8080, "http", nullptr, true, false},
        {"other port", "example.test", 8081, "http", nullptr, true, false},
        {"other scheme", "example.test", 8080, "https", nullptr, true, false},
        {"through a proxy", "example.test", 8080, "http", proxy.get(), true, false},
        {"certificate not checked", "example.test", 8080, "http", nullptr, false, false},
    };
    NRef<NHTTPConnectionManager> trusting = nnew<NHTTPConnectionManager>();
    trusting->returnConnection(entryFor("example.test", 8080, "http", nullptr, true).get());
    EXPECT_FALSE(
        trusting->takeConnection(NHostEndpoint::endpointWithHost(ns("example.test").get(), 8080).get(),
                                 ns("http").get(), nullptr, true, ns("/tmp/test-ca.crt").get()))
        << "other trusted certificates";
    for (const Case& c : cases) {
        NRef<NHTTPConnectionManager> pool = nnew<NHTTPConnectionManager>();
        NRef<NHTTPConnectionEntry> entry = entryFor("example.test", 8080, "http", nullptr, true);
        pool->returnConnection(entry.get());
        NRef<NHTTPConnectionEntry> taken =
            pool->takeConnection(NHostEndpoint::endpointWithHost(ns(c.host).get(), c.port).get(),
                                 ns(c.scheme).get(), c.proxy, c.verifies);
        EXPECT_EQ(c.reused, taken.get() == entry.get()) << c.name;
        EXPECT_EQ(c.reused ? 0u : 1u, pool->idleCount()) << c.name << ": others stay";
    }
    // Proxies compare by value, null-safely.
    NRef<NHTTPConnectionManager> pool = nnew<NHTTPConnectionManager>();
    pool->returnConnection(entryFor("h", 1, "http", proxy.get(), true).get());
    NRef<NHostEndpoint> endpoint = NHostEndpoint::endpointWithHost(ns("h").get(), 1);
    EXPECT_FALSE(pool->takeConnection(endpoint.get(), ns("http").get(), otherProxy.get(), true));
    EXPECT_FALSE(pool->takeConnection(endpoint.get(), ns("http").get(), nullptr, true));
    NRef<NProxyInfo> equal =
        NProxyInfo::proxyWithType(ns("http").get(), ns("127.0.0.1").get(), 3128, nullptr, nullptr);
    EXPECT_TRUE(pool->takeConnection(endpoint.get(), ns("http").get(), equal.get(), true));
}

TEST(HTTPConnectionPool, IdleRulesOnAnInjectedClock) {
    double now = 1000.0;
    NRef<NHTTPConnectionManager> pool = nnew<NHTTPConnectionManager>();
    pool->setClock([&] { return now; });
    NRef<NHostEndpoint> endpoint = NHostEndpoint::endpointWithHost(ns("h").get(), 80);
    auto take = [&] { return pool->takeConnection(endpoint.get(), ns("http").get(), nullptr, true); };

    // 59.9 seconds idle: reused; 60.0: dropped.
    NRef<NHTTPConnectionEntry> first = entryFor("h", 80, "http", nullptr, true);
    pool->returnConnection(first.get());
    now += 59.9;
    EXPECT_EQ(first.get(), take().get());
    pool->returnConnection(first.get());
    now += kNHTTPConnectionIdleLimit;
    EXPECT_FALSE(take());
    EXPECT_EQ(0u, pool->idleCount());

    // Oldest first; a stale entry ahead of a fresh one is dropped in the same call.
    NRef<NHTTPConnectionEntry> stale = entryFor("h", 80, "http", nullptr, true);
    NRef<NHTTPConnectionEntry> older = entryFor("h", 80, "http", nullptr, true);
    NRef<NHTTPConnectionEntry> newer = entryFor("h", 80, "http", nullptr, true);
    pool->returnConnection(stale.get());
    now += 61.0;
    pool->returnConnection(older.get());
    pool->returnConnection(newer.get());
    pool->returnConnection(entryFor("other", 80, "http", nullptr, true).get());
    EXPECT_EQ(older.get(), take().get());
    EXPECT_EQ(newer.get(), take().get());
    EXPECT_FALSE(take());
    EXPECT_EQ(1u, pool->idleCount()) << "the other endpoint's entry stays";

    // The pool is bounded; the oldest go first.
    pool->removeAllConnections();
    NRef<NHTTPConnectionEntry> oldest = entryFor("h", 80, "http", nullptr, true);
    pool->returnConnection(oldest.get());
    for (uint64_t i = 0; i < kNHTTPConnectionPoolCapacity; ++i)
        pool->returnConnection(entryFor("h", 80, "http", nullptr, true).get());
    EXPECT_EQ(kNHTTPConnectionPoolCapacity, pool->idleCount());
    EXPECT_NE(oldest.get(), take().get());
}

// ---- framings and codings against the server ----

TEST(HTTPWire, FramingsAndCodings) {
    struct Case {
        const char* path;
        const char* method;
        std::string body;
        NResult result;
    } cases[] = {
        {"/len?n=20000", "GET", pattern(20000), NResultOK},
        {"/len?n=0", "GET", "", NResultOK},
        {"/len?n=100", "HEAD", "", NResultOK},
        {"/nocontent", "GET", "", NResultOK},
        {"/interim", "GET", "after interim answers", NResultOK},
        {"/chunked?n=5000", "GET", pattern(5000), NResultOK},
        {"/chunked?n=5000&te=Chunked", "GET", pattern(5000), NResultOK},
        {"/chunked?n=3000&trailer=1", "GET", pattern(3000), NResultOK},
        {"/chunked?n=70000&gzip=1", "GET", pattern(70000), NResultOK},
        {"/chunked?n=7000&gzip=1&ce=GZIP", "GET", pattern(7000), NResultOK},
        {"/coded?n=50000&ce=gzip", "GET", pattern(50000), NResultOK},
        {"/coded?n=50000&ce=deflate", "GET", pattern(50000), NResultOK},
        {"/coded?n=50000&ce=Deflate", "GET", pattern(50000), NResultOK},
        {"/eof?n=30000", "GET", pattern(30000), NResultOK},
        // An early end is never a whole body.
        {"/short?n=100", "GET", pattern(100), NResultIncomplete},
        {"/chunked?n=3000&nolast=1", "GET", pattern(3000), NResultIncomplete},
        {"/coded?n=50000&cut=1", "GET", "", NResultZLibError},
        {"/badlength?v=abc", "GET", "", NResultFail},
    };
    for (const Case& c : cases) {
        NRef<Recorder> recorder = fetch(request(plainURL(c.path), c.method).get());
        const std::string ending = c.result == NResultOK ? "finish" : "error";
        EXPECT_EQ(c.result.code(), recorder->error.code()) << c.path;
        if (c.result != NResultFail) {
            const std::string expected =
                "socket,response" + std::string(c.body.empty() ? "" : ",data") + "," + ending;
            if (c.result != NResultZLibError) {
                EXPECT_EQ(expected, recorder->sequence()) << c.path;
                EXPECT_TRUE(recorder->body == c.body) << c.path;
            }
        } else {
            EXPECT_EQ("error", recorder->sequence()) << c.path << ": the header is refused";
        }
        for (size_t piece : recorder->pieces) EXPECT_LE(piece, kNHTTPBodyReadSize) << c.path;
    }
}

TEST(HTTPWire, BodyArrivesInReadsOfAtMost8192Bytes) {
    NRef<Recorder> recorder = fetch(request(plainURL("/len?n=20000")).get());
    EXPECT_EQ((std::vector<size_t>{8192, 8192, 3616}), recorder->pieces);
}

TEST(HTTPWire, InflatedBodiesAreBounded) {
    NRef<NHTTPSimpleConnection> wire =
        nnew<NHTTPSimpleConnection>(request(plainURL("/bomb?n=8000000")).get(), false);
    wire->setMaximumDecodedLength(1 << 20);
    NRef<Recorder> recorder = nnew<Recorder>();
    recorder->listenToWire(wire.get());
    EXPECT_EQ(NResultOK, wire->runSynchronously());
    EXPECT_EQ("socket,response,data,error", recorder->sequence());
    EXPECT_EQ(NResultOverflow.code(), recorder->error.code());
    EXPECT_LE(recorder->body.size(), size_t(1) << 20);
}

// The fields every request carries, whatever the caller's request held under those names.
TEST(HTTPWire, RequestFields) {
    for (bool keepAlive : {true, false}) {
        NRef<NHTTPRequest> caller = request(plainURL("/echo"));
        caller->header()->setValueForField(NSTR("Connection"), NSTR("Upgrade"));
        caller->header()->setValueForField(NSTR("Accept-Encoding"), NSTR("br"));
        NRef<Recorder> recorder = fetch(caller.get(), keepAlive ? 0u : uint32_t(kNHTTPConnectionNoKeepAlive));
        const std::string& echo = recorder->body;
        const std::string host = "\"Host\", \"127.0.0.1:" + std::to_string(plainServer().port()) + "\"";
        EXPECT_NE(std::string::npos, echo.find(host)) << echo;
        EXPECT_NE(std::string::npos, echo.find("\"Accept-Encoding\", \"gzip\"")) << echo;
        EXPECT_NE(std::string::npos, echo.find(keepAlive ? "\"Keep-Alive\"" : "\"Close\"")) << echo;
        EXPECT_EQ("Upgrade", sv(caller->header()->valueForField(NSTR("Connection")).get()))
            << "caller's request unchanged";
    }
}

// ---- reuse ----

int connectionsAfter(const std::vector<std::string>& paths, uint32_t flags) {
    NHTTPConnectionManager::sharedManager()->removeAllConnections();
    const int before = plainServer().connections();
    for (const std::string& path : paths) {
        NRef<Recorder> recorder = fetch(request(plainURL(path)).get(), flags);
        EXPECT_EQ("finish", recorder->events.empty() ? "" : recorder->events.back()) << path;
    }
    return plainServer().connections() - before;
}

TEST(HTTPWire, KeptAliveConnectionsAreReused) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        uint32_t flags;
        int connections;
    } cases[] = {
        {"three requests, one connection", {"/len?n=10", "/chunked?n=10", "/coded?n=100"}, 0, 1},
        {"keep-alive off", {"/len?n=10", "/len?n=10", "/len?n=10"}, kNHTTPConnectionNoKeepAlive, 3},
        {"a body read to the end is never pooled", {"/eof?n=10", "/len?n=10"}, 0, 2},
        {"\"Connection: CLOSE\"", {"/connection?v=CLOSE", "/len?n=10"}, 0, 2},
        {"a 204 keeps the connection", {"/nocontent", "/len?n=10"}, 0, 1},
        {"an HTTP/1.0 answer is never pooled", {"/http10", "/len?n=10"}, 0, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.connections, connectionsAfter(c.paths, c.flags)) << c.name;
}

TEST(HTTPWire, RetriesOnceWhenTheServerClosedAPooledConnection) {
    LogCapture log;
    EXPECT_EQ(2, connectionsAfter({"/then-close", "/len?n=10"}, 0));
    const int retries = log.count("sending request fail") + log.count("reading response fail");
    EXPECT_EQ(1, retries) << log.text();
}

// cancel while the worker waits for body bytes: nothing more is raised.
TEST(HTTPWire, NoEventAfterCancel) {
    NRef<NHTTPSimpleConnection> wire = nnew<NHTTPSimpleConnection>(request(plainURL("/slow")).get(), true);
    NRef<Recorder> recorder = nnew<Recorder>();
    recorder->listenToWire(wire.get());
    recorder->cancelOnData = wire.get();
    std::thread worker([&] { (void)wire->runSynchronously(); });  // always 0
    worker.join();
    EXPECT_EQ("socket,response,data", recorder->sequence());
    EXPECT_EQ(1u, recorder->pieces.size());
}

// Counts the final events of a wire connection on its worker.
class WireEnd : public NObject {
    N_OBJECT(WireEnd)
public:
    std::atomic<int> ends{0};
    void* cast(const char* token) override {
        N_CAST_AS(WireEnd)
        return NObject::cast(token);
    }
    void listen(NHTTPSimpleConnection* wire) {
        wire->finishHandlers().addMethod(this, &WireEnd::onFinish);
        wire->errorHandlers().addMethod(this, &WireEnd::onError);
    }

private:
    void onFinish(NRef<NHTTPSimpleConnection> wire) {
        wire->joinWorker();  // on the worker itself: nothing to wait for, and no deadlock
        ++ends;
    }
    void onError(NRef<NHTTPSimpleConnection>, NRef<NError>) { ++ends; }
};

TEST(HTTPWire, JoinWorkerWaitsForTheWorkersEnd) {
    ASSERT_TRUE(waitUntil([] { return liveThreadsNamed(kWireThreadName) == 0; }));
    NRef<NHTTPSimpleConnection> wire =
        nnew<NHTTPSimpleConnection>(request(plainURL("/len?n=100000")).get(), false);
    NRef<WireEnd> end = nnew<WireEnd>();
    end->listen(wire.get());
    wire->joinWorker();  // not started: returns at once
    wire->start();
    ASSERT_TRUE(waitUntil([&] { return end->ends.load() != 0; }));
    wire->joinWorker();
    EXPECT_EQ(0, liveThreadsNamed(kWireThreadName));
    wire->joinWorker();  // joined: returns at once
    EXPECT_EQ(1, end->ends.load());
}

TEST(HTTPWire, EndpointIsFixedOnceStarted) {
    NRef<NHTTPSimpleConnection> wire =
        nnew<NHTTPSimpleConnection>(request(plainURL("/len?n=1")).get(), false);
    wire->start();
    EXPECT_EQ(NResultNotReady,
              wire->setEndpoint(NHostEndpoint::endpointWithHost(ns("127.0.0.1").get(), 1).get()));
    wire->cancel();
}

}  // namespace
