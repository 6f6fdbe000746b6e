#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread/NThread.h"
#include "net/NetTestSupport.h"
#include "net/posix/NSocketPosix.h"
#include "support/Waiting.h"

namespace {

// Records the completions and accept calls the loop makes, and the thread they came on.
class NSocketRecorder : public NObject {
public:
    void connected(NRef<NSocket> socket, int32_t result) {
        std::lock_guard<std::mutex> guard(mutex);
        connects_.push_back(result);
        connectSockets_.push_back(socket);
        threads_.push_back(NThread::currentThreadId());
    }
    void accepted(NRef<NSocket> listener, int32_t result, NRef<NSocket> socket) {
        std::lock_guard<std::mutex> guard(mutex);
        acceptResults_.push_back(result);
        acceptListeners_.push_back(listener);
        acceptedSockets_.push_back(socket);
        threads_.push_back(NThread::currentThreadId());
    }
    size_t connectCount() {
        std::lock_guard<std::mutex> guard(mutex);
        return connects_.size();
    }
    size_t acceptCount() {
        std::lock_guard<std::mutex> guard(mutex);
        return acceptResults_.size();
    }
    // A source handler: reads what the socket has.
    void readable(NRef<NRunLoop> loop, NRef<NObject> source, int32_t flags) {
        NSocket* socket = ncast<NSocket>(source.get());
        char buffer[16];
        uint64_t count = 0;
        while (socket && socket->read(buffer, sizeof(buffer), &count) == NResultOK && count > 0) {
            std::lock_guard<std::mutex> guard(mutex);
            received_.append(buffer, count);
        }
    }
    std::string receivedText() {
        std::lock_guard<std::mutex> guard(mutex);
        return received_;
    }

    // Copies taken under the lock the records are written under.
    std::vector<int32_t> connects() {
        std::lock_guard<std::mutex> guard(mutex);
        return connects_;
    }
    std::vector<NRef<NSocket>> connectSockets() {
        std::lock_guard<std::mutex> guard(mutex);
        return connectSockets_;
    }
    std::vector<int32_t> acceptResults() {
        std::lock_guard<std::mutex> guard(mutex);
        return acceptResults_;
    }
    std::vector<NRef<NSocket>> acceptListeners() {
        std::lock_guard<std::mutex> guard(mutex);
        return acceptListeners_;
    }
    std::vector<NRef<NSocket>> acceptedSockets() {
        std::lock_guard<std::mutex> guard(mutex);
        return acceptedSockets_;
    }
    std::vector<uint32_t> threads() {
        std::lock_guard<std::mutex> guard(mutex);
        return threads_;
    }

    std::mutex mutex;

private:
    std::vector<int32_t> connects_;
    std::vector<NRef<NSocket>> connectSockets_;
    std::vector<int32_t> acceptResults_;
    std::vector<NRef<NSocket>> acceptListeners_;
    std::vector<NRef<NSocket>> acceptedSockets_;
    std::vector<uint32_t> threads_;
    std::string received_;
};

NRef<NSocket::ConnectHandler> connectHandler(NSocketRecorder* recorder) {
    return NSelectorBase::selectorWithMethod(recorder, &NSocketRecorder::connected);
}

NRef<NSocket::AcceptHandler> acceptHandler(NSocketRecorder* recorder) {
    return NSelectorBase::selectorWithMethod(recorder, &NSocketRecorder::accepted);
}

class SocketFamily : public LoopbackFamilyTest {};

INSTANTIATE_TEST_SUITE_P(Loopback, SocketFamily, kLoopbackFamilies, loopbackFamilyName);

// ---- TCP, blocking and non-blocking ----

TEST_P(SocketFamily, BlockingConnectAcceptAndExchange) {
    Listener listener = listenOnLoopback(family());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->localEndpoint());  // not bound yet
    EXPECT_FALSE(client->remoteEndpoint());
    ASSERT_EQ(client->connect(listener.endpoint.get(), 20.0), NResultOK);
    NRef<NSocket> server = acceptWaiting(listener.socket.get());
    ASSERT_TRUE(server);

    EXPECT_TRUE(client->remoteEndpoint()->isEqual(listener.endpoint.get()));
    EXPECT_TRUE(server->remoteEndpoint()->isEqual(client->localEndpoint().get()));
    EXPECT_TRUE(server->localEndpoint()->isEqual(listener.endpoint.get()));
    EXPECT_TRUE(client->peerAddress()->isLoopback());
    EXPECT_EQ(server->family(), family());
    EXPECT_EQ(server->kind(), kNSocketKindTCP);

    // Nothing there yet: the read says so at once, and a short wait runs out.
    char buffer[64];
    uint64_t count = 99;
    EXPECT_EQ(server->read(buffer, sizeof(buffer), &count), NResultSocketEmpty);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(server->waitReadable(0), NResultSocketEmpty);

    ASSERT_EQ(writeAll(client.get(), "hello", 5), NResultOK);
    ASSERT_EQ(readExactly(server.get(), buffer, 5), NResultOK);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    ASSERT_EQ(writeAll(server.get(), "world!", 6), NResultOK);
    ASSERT_EQ(readExactly(client.get(), buffer, 6), NResultOK);
    EXPECT_EQ(std::string(buffer, 6), "world!");
    EXPECT_EQ(client->totalBytesWritten(), 5u);
    EXPECT_EQ(client->totalBytesRead(), 6u);

    // The peer's end reads as -103 once it arrived.
    client->close();
    EXPECT_TRUE(client->isClosed());
    ASSERT_EQ(server->waitReadable(20.0), NResultOK);
    EXPECT_EQ(server->read(buffer, sizeof(buffer), &count), NResultEOF);
    // A closed socket refuses further work.
    EXPECT_EQ(client->read(buffer, sizeof(buffer), &count), NResultFail);
    EXPECT_EQ(client->write("x", 1, &count), NResultFail);
    EXPECT_EQ(client->connect(listener.endpoint.get(), 1.0), NResultFail);
}

// Whether this process's TCP socket bound to the local port sends without delay (TCP_NODELAY);
// -1 when no such socket is open.
int socketTestNoDelayOfLocalPort(uint16_t port) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (dirent* entry = readdir(folder)) {
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor <= 2) continue;
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
            continue;
        const uint16_t bound = address.ss_family == AF_INET6
                                   ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        int listening = 0;
        socklen_t listeningLength = sizeof(listening);
        if (bound != port ||
            getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) != 0 || listening)
            continue;
        int on = 0;
        socklen_t onLength = sizeof(on);
        if (getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, &onLength) == 0) found = on ? 1 : 0;
    }
    closedir(folder);
    return found;
}

// Both ends of a connection send what is written at once: a small message (an update request, a
// key) never waits for the acknowledgement of the one before it.
TEST_P(SocketFamily, BothEndsOfAConnectionSendWithoutDelay) {
    Listener listener = listenOnLoopback(family());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    ASSERT_TRUE(client);
    ASSERT_EQ(client->connect(listener.endpoint.get(), 20.0), NResultOK);
    NRef<NSocket> server = acceptWaiting(listener.socket.get());
    ASSERT_TRUE(server);
    EXPECT_EQ(socketTestNoDelayOfLocalPort(uint16_t(client->localEndpoint()->port())), 1)
        << "the connecting end";
    // The accepted end shares the listener's port; the listener itself is left out.
    EXPECT_EQ(socketTestNoDelayOfLocalPort(uint16_t(listener.endpoint->port())), 1) << "the accepted end";
}

TEST_P(SocketFamily, NonBlockingConnectCompletesThroughWaitForConnection) {
    Listener listener = listenOnLoopback(family());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    NResult started = client->connect(listener.endpoint.get());
    ASSERT_TRUE(started == NResultOK || started == NResultSocketInProgress) << started;
    EXPECT_EQ(client->waitForConnection(20.0), NResultOK);
    // Once connected, asking again answers at once.
    EXPECT_EQ(client->waitForConnection(0), NResultOK);
    EXPECT_TRUE(acceptWaiting(listener.socket.get()));
}

TEST_P(SocketFamily, ClosedPortIsRefused) {
    // A bound socket that does not listen holds the port: connects to it are refused.
    NRef<NSocket> holder = NSocket::tcpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    ASSERT_TRUE(holder);
    NRef<NSocketEndpoint> closed = holder->localEndpoint();
    ASSERT_TRUE(closed);

    EXPECT_EQ(NSocket::tcpSocket(family())->connect(closed.get(), 20.0), NResultSocketConnectionRefused);

    NRef<NSocket> polled = NSocket::tcpSocket(family());
    NResult started = polled->connect(closed.get());
    if (started == NResultSocketInProgress) started = polled->waitForConnection(20.0);
    EXPECT_EQ(started, NResultSocketConnectionRefused);

    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketRecorder> recorder = nnew<NSocketRecorder>();
    NRef<NSocket> async = NSocket::tcpSocket(family());
    ASSERT_EQ(async->connectAsync(loop.get(), closed.get(), connectHandler(recorder.get()).get(), "refused"),
              NResultSocketInProgress);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->connectCount() == 1; }));
    EXPECT_EQ(recorder->connects()[0], NResultSocketConnectionRefused);
    EXPECT_EQ(recorder->connectSockets()[0].get(), async.get());
    loop->stop();
}

TEST_P(SocketFamily, PairedBindsOfBothFamiliesShareAPort) {
    // IPv6 sockets are IPv6 only unless asked otherwise, so the IPv4 and IPv6 any-address binds of
    // one port do not collide; a dual-stack IPv6 socket does collide with the IPv4 one. The port the
    // system picks for IPv4 may be held on IPv6 by another process of the machine: then another port.
    NRef<NSocket> v4, v6;
    int32_t port = 0;
    for (int attempt = 0; attempt < 50 && !v6; ++attempt) {
        v4 = NSocket::tcpSocketBoundToEndpoint(
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Any().get(), 0).get());
        ASSERT_TRUE(v4);
        port = v4->localEndpoint()->port();
        NRef<NSocketEndpoint> v6any =
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv6Any().get(), port);
        NRef<NSocket> dual = NSocket::socketWithFamily(kNSocketAddressFamilyIPv6, kNSocketKindTCP, true);
        EXPECT_EQ(dual->bindToEndpoint(v6any.get(), 0), NResultSocketAddressInUse);
        v6 = NSocket::tcpSocketBoundToEndpoint(v6any.get());
    }
    ASSERT_TRUE(v6) << "no port free on both families in 50 tries";
    EXPECT_EQ(v6->localEndpoint()->port(), port);
    // The same port on one family twice is taken.
    EXPECT_FALSE(NSocket::tcpSocketBoundToEndpoint(loopbackEndpoint(family(), port).get()));
}

// ---- asynchronous connect and accept on an I/O run loop ----

TEST_P(SocketFamily, AsynchronousConnectAcceptAndReadOnTheLoop) {
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketRecorder> recorder = nnew<NSocketRecorder>();
    Listener listener = listenOnLoopback(family());
    ASSERT_EQ(listener.socket->acceptAsync(loop.get(), acceptHandler(recorder.get()).get(), "test accept"),
              NResultOK);
    EXPECT_TRUE(listener.socket->isAccepting());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    ASSERT_EQ(client->connectAsync(loop.get(), listener.endpoint.get(), connectHandler(recorder.get()).get(),
                                   nullptr),
              NResultSocketInProgress);
    // A second connect while one is pending is refused; the first goes on.
    EXPECT_EQ(client->connectAsync(loop.get(), listener.endpoint.get(), connectHandler(recorder.get()).get(),
                                   nullptr),
              NResultFail);
    ASSERT_TRUE(
        runUntil(loop.get(), [&] { return recorder->connectCount() == 1 && recorder->acceptCount() == 1; }));
    EXPECT_EQ(recorder->connects()[0], NResultOK);
    EXPECT_EQ(recorder->connectSockets()[0].get(), client.get());
    EXPECT_EQ(recorder->acceptResults()[0], NResultOK);
    EXPECT_EQ(recorder->acceptListeners()[0].get(), listener.socket.get());
    NRef<NSocket> server = recorder->acceptedSockets()[0];
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->remoteEndpoint()->isEqual(client->localEndpoint().get()));
    for (uint32_t thread : recorder->threads()) EXPECT_EQ(thread, NThread::currentThreadId());

    // The accepted socket is a run-loop source of its own: its data arrives through the loop.
    NRef<NRunLoop::SourceHandler> reader =
        NSelectorBase::selectorWithMethod(recorder.get(), &NSocketRecorder::readable);
    ASSERT_EQ(loop->addSource(server.get(), reader.get(), kNRunLoopEventRead, "reader"), NResultOK);
    ASSERT_EQ(writeAll(client.get(), "ping", 4), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->receivedText() == "ping"; }));
    EXPECT_EQ(loop->removeSource(server.get(), kNRunLoopEventRead), NResultOK);
    listener.socket->stopAccept();
    EXPECT_FALSE(listener.socket->isAccepting());
    // Nothing of the sockets is left on the loop.
    EXPECT_EQ(loop->sourceCount(), 0u);
    loop->stop();
}

TEST_P(SocketFamily, ArmedAcceptStaysArmedUntilStopped) {
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketRecorder> recorder = nnew<NSocketRecorder>();
    Listener listener = listenOnLoopback(family());
    ASSERT_EQ(listener.socket->acceptAsync(loop.get(), acceptHandler(recorder.get()).get()), NResultOK);
    std::vector<NRef<NSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(NSocket::tcpSocket(family()));
        ASSERT_EQ(clients.back()->connect(listener.endpoint.get(), 20.0), NResultOK);
    }
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->acceptCount() == 3; }));
    // Arming again changes nothing: still one handler per connection.
    NRef<NSocketRecorder> other = nnew<NSocketRecorder>();
    EXPECT_EQ(listener.socket->acceptAsync(loop.get(), acceptHandler(other.get()).get()), NResultOK);
    clients.push_back(NSocket::tcpSocket(family()));
    ASSERT_EQ(clients.back()->connect(listener.endpoint.get(), 20.0), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->acceptCount() == 4; }));
    EXPECT_EQ(other->acceptCount(), 0u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder->acceptResults()[i], NResultOK);
        ASSERT_TRUE(recorder->acceptedSockets()[i]);
        EXPECT_TRUE(
            recorder->acceptedSockets()[i]->remoteEndpoint()->isEqual(clients[i]->localEndpoint().get()));
    }

    // Stopped, the loop leaves the next connection waiting for whoever takes it.
    listener.socket->stopAccept();
    clients.push_back(NSocket::tcpSocket(family()));
    ASSERT_EQ(clients.back()->connect(listener.endpoint.get(), 20.0), NResultOK);
    (void)loop->runForTimeInterval(0.05);  // runs the loop for its work; its answer is not under test
    EXPECT_EQ(recorder->acceptCount(), 4u);
    NRef<NSocket> waiting = acceptWaiting(listener.socket.get());
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->remoteEndpoint()->isEqual(clients.back()->localEndpoint().get()));
    loop->stop();
}

TEST_P(SocketFamily, AcceptFailureIsReportedOnceAndEndsTheArming) {
    // A socket that does not listen cannot accept: the system reports it ready and the accept fails.
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketRecorder> recorder = nnew<NSocketRecorder>();
    NRef<NSocket> notListening = NSocket::tcpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    ASSERT_EQ(notListening->acceptAsync(loop.get(), acceptHandler(recorder.get()).get()), NResultOK);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->acceptCount() == 1; }));
    (void)loop->runForTimeInterval(0.05);  // runs the loop for its work; its answer is not under test
    EXPECT_EQ(recorder->acceptCount(), 1u);
    EXPECT_LT(recorder->acceptResults()[0], 0);
    EXPECT_FALSE(recorder->acceptedSockets()[0]);
    EXPECT_FALSE(notListening->isAccepting());
    EXPECT_EQ(loop->sourceCount(), 0u);
    loop->stop();
}

TEST_P(SocketFamily, AsynchronousOutcomeKnownAtOnceStillArrivesOnTheLoop) {
    // An IPv6-only socket cannot reach an IPv4 address: the system says so at once, and the
    // completion still comes from the loop.
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketRecorder> recorder = nnew<NSocketRecorder>();
    Listener listener = listenOnLoopback(kNSocketAddressFamilyIPv4);
    NRef<NSocket> v6only = NSocket::tcpSocket(kNSocketAddressFamilyIPv6);
    ASSERT_EQ(v6only->connectAsync(loop.get(), listener.endpoint.get(), connectHandler(recorder.get()).get(),
                                   nullptr),
              NResultSocketInProgress);
    EXPECT_EQ(recorder->connectCount(), 0u);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->connectCount() == 1; }));
    EXPECT_EQ(recorder->connects()[0], NResultSocketHostUnreachable);
    // A dual-stack IPv6 socket reaches it.
    NRef<NSocket> dual = NSocket::socketWithFamily(kNSocketAddressFamilyIPv6, kNSocketKindTCP, true);
    ASSERT_EQ(dual->connectAsync(loop.get(), listener.endpoint.get(), connectHandler(recorder.get()).get(),
                                 nullptr),
              NResultSocketInProgress);
    ASSERT_TRUE(runUntil(loop.get(), [&] { return recorder->connectCount() == 2; }));
    EXPECT_EQ(recorder->connects()[1], NResultOK);
    EXPECT_EQ(describe(dual->remoteEndpoint().get()), describe(listener.endpoint.get()));
    loop->stop();
}

// ---- cancelling a connect ----

TEST_P(SocketFamily, CancelledAsynchronousConnectDeliversNothingAndIsAbandoned) {
    FullListener full = fullListener(family());
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketRecorder> recorder = nnew<NSocketRecorder>();
    NRef<NSocket> client = NSocket::tcpSocket(family());
    ASSERT_EQ(client->connectAsync(loop.get(), full.listener.endpoint.get(),
                                   connectHandler(recorder.get()).get(), "pending"),
              NResultSocketInProgress);
    (void)loop->runForTimeInterval(0.05);     // runs the loop for its work; its answer is not under test
    EXPECT_EQ(recorder->connectCount(), 0u);  // the queue is full: the connect is pending
    EXPECT_EQ(loop->sourceCount(), 1u);
    client->cancelConnect();
    EXPECT_EQ(loop->sourceCount(), 0u);
    // The attempt was dissolved in the system too: the socket connects elsewhere at once.
    Listener other = listenOnLoopback(family());
    EXPECT_EQ(client->connect(other.endpoint.get(), 20.0), NResultOK);
    (void)loop->runForTimeInterval(0.05);  // runs the loop for its work; its answer is not under test
    EXPECT_EQ(recorder->connectCount(), 0u);
    // Cancelling a connected socket changes nothing.
    client->cancelConnect();
    EXPECT_TRUE(client->remoteEndpoint());
    loop->stop();
}

TEST_P(SocketFamily, BlockingConnectTimesOut) {
    FullListener full = fullListener(family());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    EXPECT_EQ(client->connect(full.listener.endpoint.get(), 0.2), NResultTimeout);
    // The attempt was abandoned: the socket can connect again.
    Listener other = listenOnLoopback(family());
    EXPECT_EQ(client->connect(other.endpoint.get(), 20.0), NResultOK);
}

TEST_P(SocketFamily, CancelEndsABlockingConnectAtOnce) {
    FullListener full = fullListener(family());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    std::atomic<bool> done{false};
    NResult result = NResultOK;
    std::thread connecting([&] {
        result = client->connect(full.listener.endpoint.get(), 600.0);
        done = true;
    });
    // Each cancel either finds the connect waiting (and ends it) or comes before it began (nothing).
    EXPECT_TRUE(waitUntil([&] {
        client->cancelConnect();
        return done.load();
    }));
    connecting.join();
    EXPECT_EQ(result, NResultCancelled);
}

TEST_P(SocketFamily, CancellingTheThreadEndsItsWaits) {
    FullListener full = fullListener(family());
    struct Outcome : NObject {
        NRef<NSocket> socket;
        NRef<NSocket> quiet;  // a datagram socket nobody sends to
        NRef<NSocketEndpoint> endpoint;
        std::atomic<int32_t> connect{1};
        std::atomic<int32_t> wait{1};
    };
    NRef<Outcome> outcome = nnew<Outcome>();
    outcome->socket = NSocket::tcpSocket(family());
    outcome->quiet = NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    outcome->endpoint = full.listener.endpoint;
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        outcome.get(), +[](Outcome* o) {
            o->connect = o->socket->connect(o->endpoint.get(), 600.0);
            // Once the thread is cancelled, its later waits answer -3 at once.
            o->wait = o->quiet->waitReadable(600.0);
        });
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "connecting", false);
    thread->start();
    EXPECT_TRUE(waitUntil([&] {
        thread->cancel();
        return outcome->wait.load() != 1;
    }));
    thread->join();
    EXPECT_EQ(outcome->connect.load(), NResultCancelled);
    EXPECT_EQ(outcome->wait.load(), NResultCancelled);
}

TEST_P(SocketFamily, CloseEndsAWaitInProgress) {
    Listener listener = listenOnLoopback(family());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    ASSERT_EQ(client->connect(listener.endpoint.get(), 20.0), NResultOK);
    NRef<NSocket> server = acceptWaiting(listener.socket.get());
    std::atomic<bool> done{false};
    NResult result = NResultOK;
    std::thread waiting([&] {
        result = client->waitReadable(-1.0);
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] {
        client->close();
        return done.load();
    }));
    waiting.join();
    // -3 when the wait had begun, -1 when the socket was closed before it.
    EXPECT_TRUE(result == NResultCancelled || result == NResultFail) << result;
}

// ---- UDP ----

TEST_P(SocketFamily, DatagramsGoBothWays) {
    NRef<NSocket> a = NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    NRef<NSocket> b = NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family(), 0).get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->kind(), kNSocketKindUDP);
    char buffer[64];
    uint64_t count = 7;
    NRef<NSocketEndpoint> sender;
    EXPECT_EQ(b->receiveFrom(buffer, sizeof(buffer), &count, &sender), NResultSocketEmpty);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(sender);

    ASSERT_EQ(a->sendTo("datagram", 8, 0, b->localEndpoint().get()), NResultOK);
    ASSERT_EQ(b->waitReadable(20.0), NResultOK);
    ASSERT_EQ(b->receiveFrom(buffer, sizeof(buffer), &count, &sender), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "datagram");
    ASSERT_TRUE(sender);
    EXPECT_TRUE(sender->isEqual(a->localEndpoint().get()));

    // The answer goes back to the sender; an empty datagram is a datagram too.
    ASSERT_EQ(b->sendTo("", 0, 0, sender.get()), NResultOK);
    ASSERT_EQ(a->waitReadable(20.0), NResultOK);
    count = 7;
    ASSERT_EQ(a->receiveFrom(buffer, sizeof(buffer), &count, nullptr), NResultOK);
    EXPECT_EQ(count, 0u);

    // A datagram longer than the buffer is reported, its head delivered and the rest gone.
    std::string big(100, 'z');
    ASSERT_EQ(a->sendTo(big.data(), big.size(), 0, b->localEndpoint().get()), NResultOK);
    ASSERT_EQ(b->waitReadable(20.0), NResultOK);
    EXPECT_EQ(b->receiveFrom(buffer, 10, &count, &sender), NResultOverflow);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(std::string(buffer, 10), std::string(10, 'z'));
    EXPECT_EQ(b->receiveFrom(buffer, sizeof(buffer), &count, &sender), NResultSocketEmpty);
}

TEST(Socket, DualStackDatagramSocketTalksToIPv4) {
    NRef<NSocket> dual = NSocket::socketWithFamily(kNSocketAddressFamilyIPv6, kNSocketKindUDP, true);
    ASSERT_TRUE(dual);
    ASSERT_EQ(dual->bindToEndpoint(
                  NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv6Any().get(), 0).get(), 0),
              NResultOK);
    NRef<NSocket> v4 =
        NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(kNSocketAddressFamilyIPv4, 0).get());
    ASSERT_EQ(v4->sendTo("four", 4, 0,
                         loopbackEndpoint(kNSocketAddressFamilyIPv4, dual->localEndpoint()->port()).get()),
              NResultOK);
    ASSERT_EQ(dual->waitReadable(20.0), NResultOK);
    char buffer[16];
    uint64_t count = 0;
    NRef<NSocketEndpoint> sender;
    ASSERT_EQ(dual->receiveFrom(buffer, sizeof(buffer), &count, &sender), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "four");
    // The IPv4 peer is reported as an IPv4 endpoint, and answering it works the same way.
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->family(), kNSocketAddressFamilyIPv4);
    EXPECT_TRUE(sender->isEqual(v4->localEndpoint().get()));
    ASSERT_EQ(dual->sendTo("back", 4, 0, sender.get()), NResultOK);
    ASSERT_EQ(v4->waitReadable(20.0), NResultOK);
    ASSERT_EQ(v4->receiveFrom(buffer, sizeof(buffer), &count, nullptr), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "back");
}

// ---- arguments, options, signals ----

TEST(Socket, PortsOutsideTheRangeAreRefusedWhenUsed) {
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NSocketRecorder> recorder = nnew<NSocketRecorder>();
    for (int32_t port : {70000, 65536, -1}) {
        SCOPED_TRACE(port);
        NRef<NSocketEndpoint> endpoint = loopbackEndpoint(kNSocketAddressFamilyIPv4, port);
        ASSERT_TRUE(endpoint);
        EXPECT_FALSE(NSocket::tcpSocketBoundToEndpoint(endpoint.get()));
        EXPECT_FALSE(NSocket::udpSocketBoundToEndpoint(endpoint.get()));
        NRef<NSocket> tcp = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        EXPECT_EQ(tcp->bindToEndpoint(endpoint.get(), 0), NResultInvalidArguments);
        EXPECT_EQ(tcp->connect(endpoint.get(), 1.0), NResultInvalidArguments);
        EXPECT_EQ(tcp->connect(endpoint.get()), NResultInvalidArguments);
        EXPECT_EQ(
            tcp->connectAsync(loop.get(), endpoint.get(), connectHandler(recorder.get()).get(), nullptr),
            NResultInvalidArguments);
        NRef<NSocket> udp = NSocket::socketWithFamily(kNSocketAddressFamilyIPv4, kNSocketKindUDP, false);
        EXPECT_EQ(udp->sendTo("x", 1, 0, endpoint.get()), NResultInvalidArguments);
    }
    // An IPv4 socket has no way to an IPv6 endpoint.
    EXPECT_EQ(NSocket::tcpSocket(kNSocketAddressFamilyIPv4)
                  ->connect(loopbackEndpoint(kNSocketAddressFamilyIPv6, 9).get()),
              NResultInvalidArguments);
    EXPECT_FALSE(NSocket::socketWithFamily(3, kNSocketKindTCP, false));
    EXPECT_FALSE(NSocket::socketWithFamily(kNSocketAddressFamilyIPv4, 2, false));
    (void)loop->runForTimeInterval(0.02);  // runs the loop for its work; its answer is not under test
    EXPECT_EQ(recorder->connectCount(), 0u);
    loop->stop();
}

TEST_P(SocketFamily, KeepAliveAndTimeToLive) {
    NRef<NSocket> socket = NSocket::tcpSocket(family());
    EXPECT_EQ(socket->setKeepAlive(true), NResultOK);
    int value = 0;
    socklen_t length = sizeof(value);
    ASSERT_EQ(getsockopt(socket->nativeDescriptor(), SOL_SOCKET, SO_KEEPALIVE, &value, &length), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(socket->setKeepAlive(false), NResultOK);
    ASSERT_EQ(getsockopt(socket->nativeDescriptor(), SOL_SOCKET, SO_KEEPALIVE, &value, &length), 0);
    EXPECT_EQ(value, 0);

    NResult error = NResultFail;
    EXPECT_EQ(socket->setTTL(17), NResultOK);
    EXPECT_EQ(socket->ttl(&error), 17);
    EXPECT_EQ(error, NResultOK);
    EXPECT_EQ(socket->setTTL(0), NResultInvalidArguments);
    EXPECT_EQ(socket->setTTL(256), NResultInvalidArguments);
    EXPECT_EQ(socket->ttl(nullptr), 17);

    socket->close();
    EXPECT_EQ(socket->nativeDescriptor(), -1);
    EXPECT_EQ(socket->setKeepAlive(true), NResultFail);
    EXPECT_EQ(socket->ttl(&error), -1);
    EXPECT_EQ(error, NResultFail);
}

TEST_P(SocketFamily, WritingToAGoneConnectionFailsWithoutASignal) {
    Listener listener = listenOnLoopback(family());
    NRef<NSocket> client = NSocket::tcpSocket(family());
    ASSERT_EQ(client->connect(listener.endpoint.get(), 20.0), NResultOK);
    NRef<NSocket> server = acceptWaiting(listener.socket.get());
    ASSERT_TRUE(server);
    server->close();
    // The process-wide SIGPIPE setting is put back to the default for the length of this test: only
    // the sockets' own MSG_NOSIGNAL keeps the process alive.
    struct sigaction previous {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &fallback, &previous), 0);
    NResult result = NResultOK;
    for (int i = 0; i < 200 && result == NResultOK; ++i) {
        uint64_t written = 0;
        result = client->write("data", 4, &written);
        // The peer's reset arrives after the first write; wait for it before the next.
        if (result == NResultOK) (void)client->waitReadable(20.0);  // only waits for the reset to arrive
    }
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(result, NResultSocketResetByPeer);
}

}  // namespace
