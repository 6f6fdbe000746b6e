#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NProxyInfo.h"
#include "net/NSocketAddressResolverPlatform.h"
#include "net/NSocketConnector.h"
#include "net/NSocketFactory.h"
#include "net/NSocketStream.h"
#include "net/NetTestSupport.h"
#include "support/Waiting.h"

namespace {

// Makes TCP sockets and notes the family of each, in order.
class RecordingFactory : public NObject, public NSocketFactory {
public:
    void* cast(const char* token) override {
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(NSocketFactory)
        return nullptr;
    }
    NRef<NSocket> createSocket(int32_t family) override {
        std::lock_guard<std::mutex> guard(mutex_);
        families_.push_back(family);
        return NSocket::tcpSocket(family);
    }
    std::vector<int32_t> families() {
        std::lock_guard<std::mutex> guard(mutex_);
        return families_;
    }

private:
    std::mutex mutex_;
    std::vector<int32_t> families_;
};

// A proxy client for "https" proxies that asks for nothing on the wire: it notes what it was asked
// and answers the socket's streams, or the failure it was told to give.
class FakeProxyClient : public NObject, public NProxyClient {
public:
    void* cast(const char* token) override {
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(NProxyClient)
        return nullptr;
    }
    bool handlesProxy(NProxyInfo* proxy) override { return proxy->isType(kNProxyTypeHTTPS); }
    NResult openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port, double timeout,
                       NRef<NInputStream>* input, NRef<NOutputStream>* output) override {
        tunnels.push_back(std::string(host->UTF8String()) + ":" + std::to_string(port));
        if (failure != NResultOK) return failure;
        *input = NRef<NInputStream>(NSocketInputStream::streamWithSocket(socket));
        *output = NRef<NOutputStream>(NSocketOutputStream::streamWithSocket(socket));
        return NResultOK;
    }
    void cancelTunnel() override {}

    std::vector<std::string> tunnels;
    NResult failure = NResultOK;
};

class ConnectRecorder : public NObject {
public:
    void connected(NRef<NSocketConnector> connector, int32_t status) {
        std::lock_guard<std::mutex> guard(mutex);
        statuses_.push_back(status);
        threads_.push_back(std::this_thread::get_id());
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return statuses_.size();
    }
    // Copies taken under the lock the records are written under.
    std::vector<int32_t> statuses() {
        std::lock_guard<std::mutex> guard(mutex);
        return statuses_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> guard(mutex);
        return threads_;
    }

    std::mutex mutex;

private:
    std::vector<int32_t> statuses_;
    std::vector<std::thread::id> threads_;
};

// Holds a name lookup back until released (installed with the resolver's test hook).
struct HeldLookup {
    static std::mutex mutex;
    static std::condition_variable changed;
    static bool entered;
    static bool released;
    static void hook(NString*) {
        std::unique_lock<std::mutex> guard(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [] { return released; });
    }
};
std::mutex HeldLookup::mutex;
std::condition_variable HeldLookup::changed;
bool HeldLookup::entered = false;
bool HeldLookup::released = false;

NRef<NArray> addresses(std::initializer_list<int32_t> families) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (int32_t family : families)
        list->addObject((family == kNSocketAddressFamilyIPv4 ? NSocketAddress::ipv4Loopback()
                                                             : NSocketAddress::ipv6Loopback())
                            .get());
    return list;
}

// A port of the family's loopback address that refuses connections: bound, never listening. Kept
// bound while the holder lives, so nobody else can listen there.
NRef<NSocket> refusingPort(int32_t family, int32_t port) {
    return NSocket::tcpSocketBoundToEndpoint(loopbackEndpoint(family, port).get());
}

// A listener on one family's loopback address and a refusing port with the same number on the
// other's. The number is free on the second address only by chance (another program, or another
// test program running beside this one, may hold it there), so new ports are tried until one is.
struct ListenerAndRefusingTwin {
    Listener listener;
    NRef<NSocket> refusing;
};

ListenerAndRefusingTwin listenBesideARefusingTwin(int32_t family, int32_t twinFamily) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        ListenerAndRefusingTwin pair;
        pair.listener = listenOnLoopback(family);
        if (!pair.listener.endpoint) break;
        pair.refusing = refusingPort(twinFamily, pair.listener.endpoint->port());
        if (pair.refusing) return pair;
    }
    ADD_FAILURE() << "no port number free on both loopback addresses";
    return {};
}

// Refusing ports with one number on both loopback addresses (tried as above); the number is answered.
int32_t refusingOnBoth(NRef<NSocket>* four, NRef<NSocket>* six) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *six = refusingPort(kNSocketAddressFamilyIPv6, 0);
        NRef<NSocketEndpoint> bound = *six ? (*six)->localEndpoint() : nullptr;
        if (!bound) break;
        *four = refusingPort(kNSocketAddressFamilyIPv4, bound->port());
        if (*four) return bound->port();
    }
    ADD_FAILURE() << "no port number free on both loopback addresses";
    return 0;
}

}  // namespace

TEST(Connector, TriesTheAddressesInOrderWithTheFactorysSockets) {
    // The listener is on 127.0.0.1 only; the same port on ::1 refuses.
    ListenerAndRefusingTwin pair =
        listenBesideARefusingTwin(kNSocketAddressFamilyIPv4, kNSocketAddressFamilyIPv6);
    ASSERT_TRUE(pair.refusing);
    const Listener& listener = pair.listener;
    const int32_t port = listener.endpoint->port();
    NRef<RecordingFactory> factory = nnew<RecordingFactory>();
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    ASSERT_EQ(
        connector->connectToAddresses(addresses({kNSocketAddressFamilyIPv6, kNSocketAddressFamilyIPv4}).get(),
                                      port, NSTR("loopback"), 20.0, factory.get()),
        NResultOK);
    EXPECT_EQ(factory->families(),
              (std::vector<int32_t>{kNSocketAddressFamilyIPv6, kNSocketAddressFamilyIPv4}));
    ASSERT_TRUE(connector->socket());
    EXPECT_TRUE(connector->socket()->remoteEndpoint()->isEqual(listener.endpoint.get()));
    EXPECT_EQ(std::string(connector->host()->UTF8String()), "loopback");
    EXPECT_EQ(connector->port(), port);
    EXPECT_FALSE(connector->usedProxy());
    EXPECT_FALSE(connector->isConnecting());

    // The streams are the connection's.
    NRef<NSocket> server = acceptWaiting(listener.socket.get());
    ASSERT_TRUE(server);
    ASSERT_EQ(connector->outputStream()->write("hi", 2), NResultOK);
    char buffer[2];
    ASSERT_EQ(readExactly(server.get(), buffer, 2), NResultOK);
    EXPECT_EQ(std::string(buffer, 2), "hi");
    EXPECT_EQ(NSocketInputStream::socketOfStream(connector->inputStream().get()).get(),
              connector->socket().get());

    // The first address that connects wins: in the other order the second is never tried.
    NRef<RecordingFactory> second = nnew<RecordingFactory>();
    NRef<NSocketConnector> other = NSocketConnector::connector();
    ASSERT_EQ(
        other->connectToAddresses(addresses({kNSocketAddressFamilyIPv4, kNSocketAddressFamilyIPv6}).get(),
                                  port, nullptr, 20.0, second.get()),
        NResultOK);
    EXPECT_EQ(second->families(), (std::vector<int32_t>{kNSocketAddressFamilyIPv4}));
    EXPECT_EQ(std::string(other->host()->UTF8String()), "127.0.0.1");
}

TEST(Connector, EveryAddressFailingGivesTheLastFailure) {
    NRef<NSocket> refusing4, refusing6;
    const int32_t port = refusingOnBoth(&refusing4, &refusing6);
    ASSERT_TRUE(refusing4 && refusing6);
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    EXPECT_EQ(
        connector->connectToAddresses(addresses({kNSocketAddressFamilyIPv4, kNSocketAddressFamilyIPv6}).get(),
                                      port, nullptr, 20.0),
        NResultSocketConnectionRefused);
    EXPECT_FALSE(connector->socket());
    EXPECT_FALSE(connector->inputStream());

    // Bad endpoints and ports, and hosts without addresses.
    EXPECT_EQ(connector->connectToEndpoint(NSTR("not an endpoint"), 1.0), NResultInvalidArguments);
    EXPECT_EQ(
        connector->connectToEndpoint(NHostEndpoint::endpointWithHost(NSTR("127.0.0.1"), 70000).get(), 1.0),
        NResultInvalidArguments);
    EXPECT_EQ(connector->connectToEndpoint(
                  NHostEndpoint::endpointWithHost(NSTR("nonexistent.invalid"), 80).get(), 20.0),
              NResultRFBAddressResolveError);
}

TEST(Connector, ResolvesHostNames) {
    // "localhost" may give ::1, 127.0.0.1 or both, in any order: only 127.0.0.1 answers.
    ListenerAndRefusingTwin pair =
        listenBesideARefusingTwin(kNSocketAddressFamilyIPv4, kNSocketAddressFamilyIPv6);
    ASSERT_TRUE(pair.refusing);
    const Listener& listener = pair.listener;
    NRef<RecordingFactory> factory = nnew<RecordingFactory>();
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    ASSERT_EQ(connector->connectToEndpoint(
                  NHostEndpoint::endpointWithHost(NSTR("localhost"), listener.endpoint->port()).get(), 20.0,
                  factory.get()),
              NResultOK);
    EXPECT_TRUE(connector->socket()->remoteEndpoint()->isEqual(listener.endpoint.get()));
    ASSERT_FALSE(factory->families().empty());
    EXPECT_EQ(factory->families().back(), kNSocketAddressFamilyIPv4);
    EXPECT_EQ(std::string(connector->host()->UTF8String()), "localhost");

    // A numeric endpoint is used as it is.
    NRef<NSocketConnector> direct = NSocketConnector::connector();
    ASSERT_EQ(direct->connectToEndpoint(listener.endpoint.get(), 20.0), NResultOK);
    EXPECT_EQ(std::string(direct->host()->UTF8String()), "127.0.0.1");
}

TEST(Connector, CancelEndsAConnectInProgress) {
    FullListener full = fullListener(kNSocketAddressFamilyIPv6);
    NRef<RecordingFactory> factory = nnew<RecordingFactory>();
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    std::atomic<int32_t> result{1};
    std::thread connecting(
        [&] { result = connector->connectToEndpoint(full.listener.endpoint.get(), 30.0, factory.get()); });
    // The socket is made just before its connect begins; a cancel from then on ends it.
    ASSERT_TRUE(waitUntil([&] { return !factory->families().empty(); }));
    EXPECT_TRUE(connector->isConnecting());
    connector->cancel();
    connecting.join();
    EXPECT_EQ(result.load(), NResultCancelled);
    EXPECT_TRUE(connector->isCancelled());
    EXPECT_FALSE(connector->socket());
    // Cancelled for good.
    EXPECT_EQ(connector->connectToEndpoint(full.listener.endpoint.get(), 1.0), NResultCancelled);

    // A connect that runs out of time is given up.
    NRef<NSocketConnector> patient = NSocketConnector::connector();
    EXPECT_EQ(patient->connectToEndpoint(full.listener.endpoint.get(), 0.2), NResultTimeout);
}

TEST(Connector, CancelEndsAResolutionInProgress) {
    HeldLookup::entered = false;
    HeldLookup::released = false;
    NSocketAddressResolverPosix::setLookupHookForTesting(&HeldLookup::hook);
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    std::atomic<int32_t> result{1};
    std::thread connecting([&] {
        result = connector->connectToEndpoint(NHostEndpoint::endpointWithHost(NSTR("held.invalid"), 80).get(),
                                              30.0);
    });
    {
        std::unique_lock<std::mutex> guard(HeldLookup::mutex);
        ASSERT_TRUE(HeldLookup::changed.wait_for(guard, std::chrono::seconds(20),
                                                 [] { return HeldLookup::entered; }));
    }
    connector->cancel();
    connecting.join();  // while the lookup itself is still held
    EXPECT_EQ(result.load(), NResultCancelled);
    {
        std::lock_guard<std::mutex> guard(HeldLookup::mutex);
        HeldLookup::released = true;
    }
    HeldLookup::changed.notify_all();
    NSocketAddressResolverPosix::setLookupHookForTesting(nullptr);
}

TEST(Connector, CancellingTheThreadCancelsTheConnect) {
    FullListener full = fullListener(kNSocketAddressFamilyIPv4);
    NRef<RecordingFactory> factory = nnew<RecordingFactory>();
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    std::atomic<int32_t> result{1};
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        connector.get(),
        +[](NSocketConnector* c, NSocketEndpoint* endpoint, RecordingFactory* f, std::atomic<int32_t>* out) {
            *out = c->connectToEndpoint(endpoint, 30.0, f);
        },
        full.listener.endpoint.get(), factory.get(), &result);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "connecting", false);
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return !factory->families().empty(); }));
    thread->cancel();
    thread->join();
    EXPECT_EQ(result.load(), NResultCancelled);
}

TEST(Connector, GoesThroughTheProxyOnlyWhenOneIsSetAndTheHostIsNotLocal) {
    Listener proxyListener = listenOnLoopback(kNSocketAddressFamilyIPv4);
    Listener target = listenOnLoopback(kNSocketAddressFamilyIPv6);
    NRef<NProxyInfo> proxy = NProxyInfo::proxyWithType(
        NSTR("https"), NSTR("127.0.0.1"), proxyListener.endpoint->port(), NSTR("user"), NSTR("secret"));
    EXPECT_EQ(describe(proxy.get()).find("secret"), std::string::npos);  // the password never shows
    NRef<FakeProxyClient> client = nnew<FakeProxyClient>();

    // A remote host: the connection goes to the proxy, which is asked for the host; the host itself
    // is never looked up.
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    connector->setProxy(proxy.get());
    connector->setProxyClient(client.get());
    ASSERT_EQ(connector->connectToEndpoint(
                  NHostEndpoint::endpointWithHost(NSTR("far.example.invalid"), 443).get(), 20.0),
              NResultOK);
    EXPECT_EQ(client->tunnels, (std::vector<std::string>{"far.example.invalid:443"}));
    EXPECT_TRUE(connector->socket()->remoteEndpoint()->isEqual(proxyListener.endpoint.get()));
    EXPECT_TRUE(nisEqualObjects(connector->usedProxy().get(), proxy.get()));
    EXPECT_EQ(std::string(connector->host()->UTF8String()), "far.example.invalid");

    // This machine's hosts are reached directly ("localhost" may name either loopback address: only
    // the IPv4 one answers on that port).
    ListenerAndRefusingTwin pair =
        listenBesideARefusingTwin(kNSocketAddressFamilyIPv4, kNSocketAddressFamilyIPv6);
    ASSERT_TRUE(pair.refusing);
    const Listener& target4 = pair.listener;
    const std::vector<std::pair<const char*, NSocketEndpoint*>> locals = {
        {"::1", target.endpoint.get()},
        {"localhost", target4.endpoint.get()},
        {"127.0.0.1", target4.endpoint.get()}};
    for (const auto& local : locals) {
        NRef<NSocketConnector> direct = NSocketConnector::connector();
        direct->setProxy(proxy.get());
        direct->setProxyClient(client.get());
        ASSERT_EQ(direct->connectToEndpoint(
                      NHostEndpoint::endpointWithHost(NString::stringWithUTF8String(local.first).get(),
                                                      local.second->port())
                          .get(),
                      20.0),
                  NResultOK)
            << local.first;
        EXPECT_TRUE(direct->socket()->remoteEndpoint()->isEqual(local.second));
        EXPECT_FALSE(direct->usedProxy());
    }
    EXPECT_EQ(client->tunnels.size(), 1u);

    // A tunnel the proxy refuses fails the connect; a kind no client speaks is not attempted.
    client->failure = -703;
    NRef<NSocketConnector> refused = NSocketConnector::connector();
    refused->setProxy(proxy.get());
    refused->setProxyClient(client.get());
    EXPECT_EQ(refused->connectToEndpoint(
                  NHostEndpoint::endpointWithHost(NSTR("far.example.invalid"), 443).get(), 20.0),
              -703);
    EXPECT_FALSE(refused->socket());
    NRef<NSocketConnector> socks = NSocketConnector::connector();
    socks->setProxy(NProxyInfo::proxyWithType(NSTR("socks"), NSTR("127.0.0.1"),
                                              proxyListener.endpoint->port(), nullptr, nullptr)
                        .get());
    socks->setProxyClient(client.get());
    EXPECT_EQ(socks->connectToEndpoint(
                  NHostEndpoint::endpointWithHost(NSTR("far.example.invalid"), 443).get(), 20.0),
              NResultNotImplemented);
}

TEST(Connector, LocalHosts) {
    for (const char* local : {"localhost", "LocalHost", "localhost.", "db.localhost", " 127.0.0.1 ",
                              "127.8.9.10", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(NSocketConnector::isLocalHost(NString::stringWithUTF8String(local).get())) << local;
    for (const char* remote : {"example.com", "localhost.example.com", "mylocalhost", "10.0.0.1", "::2", "",
                               "128.0.0.1", "::ffff:10.0.0.1", "::127.0.0.1"})
        EXPECT_FALSE(NSocketConnector::isLocalHost(NString::stringWithUTF8String(remote).get())) << remote;
    EXPECT_FALSE(NSocketConnector::isLocalHost(nullptr));
}

TEST(Connector, ConnectsAsynchronouslyOnTheRunLoop) {
    // A loopback connect can end before the second start is tried: the first one waits on a full
    // backlog until that check is done, then gets in when the filler is taken off the queue.
    FullListener waiting = fullListener(kNSocketAddressFamilyIPv4);
    Listener& listener = waiting.listener;
    NRef<NIOLoop> loop = newIOLoop();
    NRef<ConnectRecorder> recorder = nnew<ConnectRecorder>();
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    NRef<NSocketConnector::Completion> completion =
        NSelectorBase::selectorWithMethod(recorder.get(), &ConnectRecorder::connected);
    ASSERT_EQ(connector->startWithResolver(loop.get(), NSTR("127.0.0.1"), listener.endpoint->port(),
                                           completion.get()),
              NResultOK);
    EXPECT_EQ(connector->startWithResolver(loop.get(), NSTR("127.0.0.1"), listener.endpoint->port(),
                                           completion.get()),
              NResultFail);  // one at a time
    NRef<NSocket> filler;
    ASSERT_EQ(listener.socket->accept(&filler), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->statuses()[0], NResultOK);
    EXPECT_EQ(recorder->threads()[0], std::this_thread::get_id());
    EXPECT_TRUE(connector->socket()->remoteEndpoint()->isEqual(listener.endpoint.get()));
    EXPECT_TRUE(connector->inputStream() && connector->outputStream());

    // Cancelled before it finished: no completion.
    FullListener full = fullListener(kNSocketAddressFamilyIPv4);
    NRef<NSocketConnector> cancelled = NSocketConnector::connector();
    ASSERT_EQ(cancelled->startWithResolver(loop.get(), NSTR("127.0.0.1"), full.listener.endpoint->port(),
                                           completion.get()),
              NResultOK);
    cancelled->cancel();
    ASSERT_TRUE(waitUntil([&] { return !cancelled->isConnecting(); }));
    (void)loop->runForTimeInterval(0.01);  // runs the loop for its work; its answer is not under test
    EXPECT_EQ(recorder->count(), 1u);
    EXPECT_TRUE(waitUntil([&] { return recorder->retainCount() == 1; }));

    EXPECT_EQ(connector->startWithResolver(nullptr, NSTR("h"), 1, completion.get()), NResultInvalidArguments);
    EXPECT_EQ(connector->startWithResolver(loop.get(), NSTR("h"), -1, completion.get()),
              NResultInvalidArguments);
    loop->stop();
}
