// The relay tunnel connector: a local entry point on 127.0.0.1 whose connections each get their own
// separate relay through the relay client and the agent's virtual dispatcher to a TCP service (an
// echo server standing in for the remote desktop), a relay the agent refuses, and stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <thread>

#include "QDPTestRelayAgent.h"
#include "peerlink/QDConnectorTunnelImpl.h"
#include "peerlink/RelayTestSupport.h"
#include "peers/ProxyPeers.h"

namespace tunnelconnectortest {
namespace {

using relaytest::ClientRig;
using relaytest::FakePath;

class FailureLog : public NObject {
    N_OBJECT(FailureLog)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FailureLog)
        return NObject::cast(token);
    }
    static void failed(FailureLog* self, NRef<QDConnectorTunnel>, int32_t code) {
        std::lock_guard<std::mutex> hold(self->mutex);
        self->codes.push_back(code);
    }
    std::vector<int32_t> snapshot() {
        std::lock_guard<std::mutex> hold(mutex);
        return codes;
    }
    std::mutex mutex;
    std::vector<int32_t> codes;
};

// A relay client through a cloud tunnel path to the agent, and a tunnel connector in front of it.
struct TunnelRig {
    peers::EchoServer echo;
    NRef<FakePath> path = nnew<FakePath>(kQDHyperModeRelay, peertest::testKey(4).get());
    ClientRig rig{path.get()};
    std::unique_ptr<QDPTestRelayAgent> agent;
    NRef<QDConnectorTunnelImpl> tunnel;
    NRef<FailureLog> failures = nnew<FailureLog>();

    explicit TunnelRig(const QDPTestRelayAgent::Options& options) {
        agent = std::make_unique<QDPTestRelayAgent>(rig.server, options);
        agent->start();
        EXPECT_EQ(rig.client->sendClientHello(false), NResultOK);
        tunnel = NRef<QDConnectorTunnelImpl>(ncast<QDConnectorTunnelImpl>(
            NClassFactory::shared()->createObject(QDConnectorTunnel::kClass).get()));
        tunnel->failedCallbacks().addFunction(failures.get(), &FailureLog::failed);
        NRef<NSocketEndpoint> target = NSocketEndpoint::endpointWithIPv4(htonl(0x0A000005), echo.port());
        EXPECT_EQ(tunnel->start(rig.client.get(), target.get()), NResultOK);
    }
    ~TunnelRig() {
        tunnel->stop();
        rig.client->cancel();
        agent->stop();
    }
    NRef<NSocket> connectEntry() {
        NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        EXPECT_EQ(socket->connect(tunnel->entryAddress().get(), 20.0), NResultOK);
        return socket;
    }
};

void expectEchoed(NSocket* socket, const std::vector<uint8_t>& data) {
    std::thread writer([&] { EXPECT_EQ(writeAll(socket, data.data(), data.size()), NResultOK); });
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(readExactly(socket, back.data(), back.size()), NResultOK);
    writer.join();
    EXPECT_TRUE(back == data);
}

TEST(TunnelConnector, EachConnectionGetsItsOwnRelay) {
    TunnelRig t{QDPTestRelayAgent::Options{}};
    ASSERT_TRUE(t.echo.valid());
    NRef<NSocketEndpoint> entry = t.tunnel->entryAddress();
    ASSERT_TRUE(entry);
    EXPECT_EQ(peertest::sv(entry->address()->stringValue()), "127.0.0.1");
    EXPECT_NE(entry->port(), 0);
    EXPECT_NE(entry->port(), t.echo.port());

    NRef<NSocket> first = t.connectEntry();
    NRef<NSocket> second = t.connectEntry();
    std::vector<uint8_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13 + 1);
    std::thread other([&] { expectEchoed(second.get(), {4, 5, 6}); });
    expectEchoed(first.get(), big);
    other.join();
    ASSERT_TRUE(waitUntil([&] { return t.echo.connections() == 2 && t.tunnel->relayCount() == 2; }));

    // Closing one leaves the other running.
    first->close();
    ASSERT_TRUE(waitUntil([&] { return t.tunnel->relayCount() == 1; }));
    expectEchoed(second.get(), {7, 7, 7, 7});
    EXPECT_TRUE(t.failures->snapshot().empty());

    // Every relay asked for the target's port as a separate relay.
    int relayRequests = 0;
    for (const auto& message : t.agent->received()) {
        if (message.first != 2) continue;
        ++relayRequests;
        EXPECT_EQ(message.second,
                  (std::vector<uint8_t>{0, 0, uint8_t(t.echo.port() & 0xff), uint8_t(t.echo.port() >> 8)}));
    }
    EXPECT_EQ(relayRequests, 2);

    // Stopped, the entry point takes no more connections and the relays end.
    t.tunnel->stop();
    EXPECT_EQ(t.tunnel->relayCount(), 0u);
    NRef<NSocket> late = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    EXPECT_NE(late->connect(entry.get(), 20.0), NResultOK);
    uint8_t byte = 0;
    EXPECT_NE(readExactly(second.get(), &byte, 1), NResultOK);
}

TEST(TunnelConnector, RefusedRelayEndsAccepting) {
    QDPTestRelayAgent::Options options;
    options.relayErrorCode = -10113;
    options.relayErrorText = "port closed";
    TunnelRig t{options};
    NRef<NSocket> first = t.connectEntry();
    ASSERT_TRUE(waitUntil([&] { return !t.failures->snapshot().empty(); }));
    EXPECT_EQ(t.failures->snapshot(), std::vector<int32_t>{-10113});
    // The accepted connection is closed and no further one is taken.
    uint8_t byte = 0;
    EXPECT_NE(readExactly(first.get(), &byte, 1), NResultOK);
    EXPECT_FALSE(t.tunnel->isAccepting());
    EXPECT_EQ(t.tunnel->relayCount(), 0u);
}

}  // namespace
}  // namespace tunnelconnectortest
