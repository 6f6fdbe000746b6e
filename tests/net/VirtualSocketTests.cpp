// Virtual sockets over one stream pair: channel zero and relays, flow control, cancel, bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketDispatcherVirtual.h"
#include "net/NSocketNUDP.h"
#include "net/NSocketStream.h"
#include "net/NUDPWire.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

NRef<NSocketEndpoint> virtualEndpoint(int32_t port) {
    return NSocketEndpoint::endpointWithIPv4(0, port);
}

// Two connected sockets (TCP on 127.0.0.1, or reliable UDP) and a dispatcher on each end.
struct Link {
    NRef<NSocket> near, far;
    NRef<NSocketDispatcherVirtual> client, agent;

    void start() {
        client = NSocketDispatcherVirtual::dispatcherWithStreams(
            NSocketInputStream::streamWithSocket(near.get()).get(),
            NSocketOutputStream::streamWithSocket(near.get()).get());
        agent = NSocketDispatcherVirtual::dispatcherWithStreams(
            NSocketInputStream::streamWithSocket(far.get()).get(),
            NSocketOutputStream::streamWithSocket(far.get()).get());
        ASSERT_TRUE(client && agent);
    }
    void stop() {
        if (client) client->cancel();
        if (agent) agent->cancel();
        if (near) near->close();
        if (far) far->close();
        client.reset();
        agent.reset();
        near.reset();
        far.reset();
    }
};

Link tcpLink() {
    Link link;
    Listener listener = listenOnLoopback(kNSocketAddressFamilyIPv4);
    link.near = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    EXPECT_EQ(link.near->connect(listener.endpoint.get(), 20.0), NResultOK);
    link.far = acceptWaiting(listener.socket.get());
    EXPECT_TRUE(link.far);
    link.start();
    return link;
}

Link nudpLink() {
    Link link;
    NRef<NSocketNUDP> listener =
        NSocketNUDP::socketBoundToEndpoint(loopbackEndpoint(kNSocketAddressFamilyIPv4, 0).get());
    NRef<NSocketNUDP> client =
        NSocketNUDP::socketBoundToEndpoint(loopbackEndpoint(kNSocketAddressFamilyIPv4, 0).get());
    EXPECT_EQ(listener->listen(10), NResultOK);
    NResult connected = NResultFail;
    std::thread connecting([&] { connected = client->connect(listener->localEndpoint().get(), 20.0); });
    EXPECT_EQ(listener->waitReadable(20.0), NResultOK);
    EXPECT_EQ(listener->accept(&link.far), NResultOK);
    connecting.join();
    EXPECT_EQ(connected, NResultOK);
    listener->close();
    link.near = NRef<NSocket>(client.get());
    link.start();
    return link;
}

// A listening virtual socket of the agent on a port.
NRef<NSocket> listenOn(NSocketDispatcherVirtual* dispatcher, int32_t port) {
    NRef<NSocket> socket = dispatcher->createSocket();
    EXPECT_EQ(socket->bindToEndpoint(virtualEndpoint(port).get(), 0), NResultOK);
    EXPECT_EQ(socket->listen(10), NResultOK);
    return socket;
}

// Sends `out` and receives `expected` bytes on one socket at the same time.
void exchange(NSocket* socket, const std::vector<uint8_t>& out, size_t expected, std::vector<uint8_t>* in) {
    std::thread writer([&] { EXPECT_EQ(writeAll(socket, out.data(), out.size()), NResultOK); });
    in->resize(expected);
    EXPECT_EQ(readExactly(socket, in->data(), expected), NResultOK);
    writer.join();
}

void channelZeroAndRelays(Link& link) {
    NRef<NSocket> zeroListener = listenOn(link.agent.get(), 0);
    NRef<NSocket> relayListener = listenOn(link.agent.get(), 1);
    NRef<NIOLoop> loop = newIOLoop();
    struct Target : NObject {
        void* cast(const char* token) override { return NObject::cast(token); }
        std::vector<NRef<NSocket>> relays;
        void onAccept(NRef<NSocket>, int32_t result, NRef<NSocket> socket) {
            EXPECT_EQ(result, NResultOK);
            relays.push_back(socket);
        }
    };
    NRef<Target> target = nnew<Target>();
    ASSERT_EQ(relayListener->acceptAsync(
                  loop.get(), NSelectorBase::selectorWithMethod(target.get(), &Target::onAccept).get()),
              NResultOK);

    // Channel zero: the control messages move onto virtual socket 0.
    NRef<NSocket> zero = link.client->createSocket();
    ASSERT_EQ(zero->connect(virtualEndpoint(0).get(), 60.0), NResultOK);
    NRef<NSocket> agentZero = acceptWaiting(zeroListener.get());
    ASSERT_TRUE(agentZero);
    EXPECT_TRUE(zero->remoteEndpoint()->isEqual(virtualEndpoint(0).get()));
    ASSERT_EQ(writeAll(zero.get(), "\x02\x08", 2), NResultOK);
    char control[2];
    ASSERT_EQ(readExactly(agentZero.get(), control, 2), NResultOK);
    EXPECT_EQ(control[1], 8);

    // Three relays, each larger than a virtual socket's window, in both directions at once.
    const size_t sizes[] = {700000, 300001, 5};
    std::vector<NRef<NSocket>> relays;
    for (int i = 0; i < 3; ++i) {
        NRef<NSocket> relay = link.client->createSocket();
        ASSERT_EQ(relay->connect(virtualEndpoint(1).get(), 60.0), NResultOK);
        relays.push_back(relay);
    }
    ASSERT_TRUE(runUntil(loop.get(), [&] { return target->relays.size() == 3; }));
    std::vector<std::thread> threads;
    std::vector<std::vector<uint8_t>> up(3), down(3), gotUp(3), gotDown(3);
    for (size_t i = 0; i < 3; ++i) {
        up[i] = pattern(10 + i, sizes[i]);
        down[i] = pattern(20 + i, sizes[2 - i]);
    }
    // Accepted relays arrive in the order of their connects.
    for (size_t i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] { exchange(relays[i].get(), up[i], down[i].size(), &gotDown[i]); });
        threads.emplace_back([&, i] { exchange(target->relays[i].get(), down[i], up[i].size(), &gotUp[i]); });
    }
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(gotUp[i] == up[i]) << i;
        EXPECT_TRUE(gotDown[i] == down[i]) << i;
    }

    // A port nobody listens on refuses.
    NRef<NSocket> nowhere = link.client->createSocket();
    EXPECT_EQ(nowhere->connect(virtualEndpoint(7).get(), 60.0), NResultSocketConnectionRefused);

    // A relay's close reaches the other end as the end of its stream.
    relays[2]->close();
    char byte;
    uint64_t count = 0;
    EXPECT_EQ(target->relays[2]->waitReadable(20.0), NResultOK);
    EXPECT_EQ(target->relays[2]->read(&byte, 1, &count), NResultEOF);
    relayListener->stopAccept();
}

}  // namespace

TEST(VirtualSockets, ChannelZeroAndRelaysOverTCP) {
    Link link = tcpLink();
    channelZeroAndRelays(link);
    link.stop();
}

TEST(VirtualSockets, ChannelZeroAndRelaysOverReliableUDP) {
    Link link = nudpLink();
    channelZeroAndRelays(link);
    link.stop();
    EXPECT_TRUE(waitUntil([] { return NUDP::runningEngines() == 0; }));
}

TEST(VirtualSockets, CancelFailsEverySocket) {
    Link link = tcpLink();
    NRef<NSocket> listener = listenOn(link.agent.get(), 1);
    NRef<NSocket> relay = link.client->createSocket();
    ASSERT_EQ(relay->connect(virtualEndpoint(1).get(), 60.0), NResultOK);
    NRef<NSocket> pending = link.client->createSocket();
    NRef<NSocket> listening = listenOn(link.client.get(), 5);

    std::atomic<int32_t> waited{1};
    std::thread waiter([&] { waited = relay->waitReadable(-1); });
    LogCapture log;
    link.client->cancel();
    waiter.join();
    EXPECT_TRUE(log.contains("[NSocketDispatche] cancelling"));
    EXPECT_EQ(waited.load(), NResultOK);  // the wait ends: the socket has an outcome to read
    char byte;
    uint64_t count = 0;
    EXPECT_EQ(relay->read(&byte, 1, &count), NResultCancelled);
    EXPECT_EQ(relay->write("x", 1, &count), NResultCancelled);
    EXPECT_EQ(pending->connect(virtualEndpoint(1).get(), 1.0), NResultCancelled);
    EXPECT_EQ(listening->waitReadable(1.0), NResultOK);
    NRef<NSocket> none;
    EXPECT_EQ(listening->accept(&none), NResultSocketEmpty);
    EXPECT_FALSE(link.client->createSocket());
    EXPECT_EQ(link.client->result(), NResultCancelled);
    EXPECT_TRUE(link.client->isCancelled());
    link.stop();
}

TEST(VirtualSockets, BadInputEndsTheDispatcherCleanly) {
    auto frame = [](uint8_t type, uint32_t id, std::vector<uint8_t> payload) {
        std::vector<uint8_t> out(9);
        out[0] = type;
        nudp::putU32(out.data() + 1, id);
        nudp::putU32(out.data() + 5, uint32_t(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    const std::vector<uint8_t> hello = frame(0, 0, {1});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"another version", frame(0, 0, {2})},
        {"no hello first", frame(1, 1, {0, 0, 0, 0, 1, 0})},
        {"length beyond the limit",
         [&] {
             auto bytes = hello;
             auto big = frame(4, 1, {});
             nudp::putU32(big.data() + 5, 0x7FFFFFFF);
             bytes.insert(bytes.end(), big.begin(), big.end());
             return bytes;
         }()},
        {"unknown type",
         [&] {
             auto bytes = hello;
             auto bad = frame(42, 1, {});
             bytes.insert(bytes.end(), bad.begin(), bad.end());
             return bytes;
         }()},
        {"data beyond the window",
         [&] {
             // Opens socket 1 (announcing a window), then sends data it was never granted room for:
             // the agent answers the open, then 300000 bytes arrive without credit.
             auto bytes = hello;
             auto open = frame(1, 1, {1, 0, 0, 0, 4, 0});
             bytes.insert(bytes.end(), open.begin(), open.end());
             for (int i = 0; i < 5; ++i) {
                 auto data = frame(4, 1, std::vector<uint8_t>(65536, 0x55));
                 bytes.insert(bytes.end(), data.begin(), data.end());
             }
             return bytes;
         }()},
        {"cut short",
         [&] {
             auto bytes = hello;
             auto data = frame(4, 1, {1, 2});
             bytes.insert(bytes.end(), data.begin(), data.end() - 1);
             return bytes;
         }()},
    };
    for (Case& c : cases) {
        Listener listener = listenOnLoopback(kNSocketAddressFamilyIPv4);
        NRef<NSocket> raw = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        ASSERT_EQ(raw->connect(listener.endpoint.get(), 20.0), NResultOK);
        NRef<NSocket> far = acceptWaiting(listener.socket.get());
        NRef<NSocketDispatcherVirtual> agent = NSocketDispatcherVirtual::dispatcherWithStreams(
            NSocketInputStream::streamWithSocket(far.get()).get(),
            NSocketOutputStream::streamWithSocket(far.get()).get());
        NRef<NSocket> relayListener = listenOn(agent.get(), 1);
        EXPECT_EQ(writeAll(raw.get(), c.bytes.data(), c.bytes.size()), NResultOK);
        if (std::string(c.name) == "cut short") raw->close();
        EXPECT_TRUE(waitUntil([&] { return agent->result() != NResultOK; })) << c.name;
        EXPECT_NE(agent->result(), NResultCancelled) << c.name;
        EXPECT_FALSE(agent->createSocket()) << c.name;
        agent->cancel();
        raw->close();
        far->close();
    }
}
