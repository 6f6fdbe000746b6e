// The remote connector: target rules, direct connects on loopback with Wake-on-LAN and MAC learning,
// the self-connect guard, the proxy path through tinyproxy, the gateway wait and cancel (also of a
// connect to an address that never answers, inside a namespace of the test's own).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "ConnectionTestSupport.h"
#include "FakeGateway.h"
#include "connection/NARPQuery.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorInterfaces.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NDataStreams.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/NSocketConnector.h"
#include "netpath/NetNamespaceLinux.h"
#include "peers/PeerProcess.h"
#include "peers/ProxyPeers.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/SSHServerSettings.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

// ---- target rules ----

struct TargetCase {
    const char* name;
    NString* type;
    const char* tunnelHost;  // null: no tunnel
    int32_t tunnelPort;      // 0: unset
    bool gatewayOn;
    const char* mappedTo;  // host map entry for the computer's address; "" an empty entry
    const char* host;
    int32_t port;
};

TEST(RemoteConnector, ChoosesTheTarget) {
    const TargetCase cases[] = {
        {"own address", kQDConnectionTypeVNC, nullptr, 0, false, nullptr, "box.lan", 5901},
        {"RD gateway", kQDConnectionTypeRDP, nullptr, 0, true, nullptr, "gw.lan", 8443},
        {"RD gateway off", kQDConnectionTypeRDP, nullptr, 0, false, nullptr, "box.lan", 5901},
        {"tunnel wins over the gateway", kQDConnectionTypeRDP, "ssh.lan", 2222, true, nullptr, "ssh.lan",
         2222},
        {"blank tunnel host", kQDConnectionTypeVNC, " \t", 0, false, nullptr, "box.lan", 22},
        {"host map", kQDConnectionTypeVNC, nullptr, 0, false, "10.1.2.3", "10.1.2.3", 5901},
        {"empty host map entry", kQDConnectionTypeVNC, nullptr, 0, false, "", "box.lan", 5901},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RFBServerSettings> settings = computer(c.type, "box.lan", 5901);
        (void)settings->setObjectForKey(NNumber::numberWithBool(c.gatewayOn).get(), NSTR("rdp.tsgEnabled"));
        (void)settings->setObjectForKey(NSTR("gw.lan"), NSTR("rdp.tsgHost"));
        (void)settings->setObjectForKey(NNumber::numberWithInt(8443).get(), NSTR("rdp.tsgPort"));
        NRef<SSHServerSettings> tunnel;
        if (c.tunnelHost) {
            tunnel = SSHServerSettings::itemWithKeychain(nullptr);
            tunnel->setSSHTunnelHost(text(c.tunnelHost).get());
            if (c.tunnelPort) tunnel->setSSHTunnelPort(NNumber::numberWithInt(c.tunnelPort).get());
        }
        NRef<NMutableDictionary> hostMap;
        if (c.mappedTo) {
            hostMap = NMutableDictionary::dictionary();
            NRef<NMutableArray> addresses = NMutableArray::array();
            if (*c.mappedTo) addresses->addObject(text(c.mappedTo).get());
            hostMap->setObjectForKey(addresses.get(), NSTR("box.lan"));
        }
        NRef<QDRemoteConnector> connector =
            QDRemoteConnector::create(settings.get(), tunnel.get(), hostMap.get(), 0);
        NRef<NString> host;
        int32_t port = -1;
        connector->hostAndPort(&host, &port);
        ASSERT_TRUE(host);
        EXPECT_EQ(std::string(host->UTF8String()), c.host);
        EXPECT_EQ(port, c.port);
    }
}

// ---- direct connects on loopback ----

TEST(RemoteConnector, ConnectsDirectlyWakesAndLearnsTheMacAddress) {
    Listener listener = listenOn("127.0.0.1");
    ASSERT_GT(listener.port, 0);
    TempFolder folder("arp");
    std::ofstream(folder.file("arp")) << "IP address HW type Flags HW address Mask Device\n"
                                      << "127.0.0.1 0x1 0x2 02:00:5e:10:20:30 * lo\n";
    NRef<RecordingWakeOnLAN> wol = nnew<RecordingWakeOnLAN>();

    // Without a MAC address nothing is woken; the peer's address is learned from the table.
    NRef<RFBServerSettings> settings = computer(kQDConnectionTypeVNC, "127.0.0.1", listener.port);
    settings->setAgentUseAgentKind(kRFBAgentUseAgentNone);
    NRef<QDRemoteConnector> connector = QDRemoteConnector::create(settings.get(), nullptr, nullptr, 0);
    connector->setWakeOnLAN(wol.get());
    connector->setARPQuery(NARPQuery::createWithTablePath(folder.nfile("arp").get()).get());
    ASSERT_EQ(connector->connectDirect(nullptr).code(), NResultOK.code());
    EXPECT_TRUE(connector->inputStream());
    EXPECT_TRUE(connector->outputStream());
    EXPECT_TRUE(connector->socketConnector()->socket());
    EXPECT_EQ(connector->endpoint()->port(), listener.port);
    EXPECT_TRUE(wol->sentMacs().empty());
    NRef<NObject> learned = settings->objectForKey(kRFBKeyMacAddress);
    ASSERT_TRUE(ncast<NString>(learned.get()));
    EXPECT_EQ(std::string(ncast<NString>(learned.get())->UTF8String()), "02:00:5e:10:20:30");

    // The next connect wakes the learned address first.
    NRef<QDRemoteConnector> again = QDRemoteConnector::create(settings.get(), nullptr, nullptr, 0);
    again->setWakeOnLAN(wol.get());
    ASSERT_EQ(again->connectTCP(false).code(), NResultOK.code());
    EXPECT_EQ(wol->sentMacs(), (std::vector<std::string>{std::string("\x02\x00\x5e\x10\x20\x30", 6)}));
}

TEST(RemoteConnector, RefusedAndBadTargetsFail) {
    // A port nobody listens on (bound, never listening).
    Listener closed;
    closed.socket = NSocket::tcpSocketBoundToEndpoint(
        NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 0).get());
    ASSERT_TRUE(closed.socket);
    NRef<RFBServerSettings> refused =
        computer(kQDConnectionTypeVNC, "127.0.0.1", closed.socket->localEndpoint()->port());
    NRef<QDRemoteConnector> connector = QDRemoteConnector::create(refused.get(), nullptr, nullptr, 0);
    connector->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
    EXPECT_TRUE(connector->connectDirect(nullptr).failed());
    EXPECT_FALSE(connector->inputStream());

    // A computer without an address.
    NRef<RFBServerSettings> empty = computer(kQDConnectionTypeVNC, "", 5901);
    (void)empty->setObjectForKey(nullptr, kRFBKeyAddress);
    NRef<QDRemoteConnector> none = QDRemoteConnector::create(empty.get(), nullptr, nullptr, 0);
    EXPECT_TRUE(none->connectDirect(nullptr).failed());

    // A cancelled connector connects no more.
    Listener listener = listenOn("127.0.0.1");
    NRef<QDRemoteConnector> cancelled = QDRemoteConnector::create(
        computer(kQDConnectionTypeVNC, "127.0.0.1", listener.port).get(), nullptr, nullptr, 0);
    cancelled->cancel();
    EXPECT_EQ(cancelled->connectDirect(nullptr).code(), NResultCancelled.code());
}

// ---- namespaces of the test's own ----

std::unique_ptr<netpath::NetNamespace> makeNamespace(const char* address, std::string* reason) {
    if (!netpath::pathEmulationAvailable(reason)) return nullptr;
    return netpath::NetNamespace::create("qdtun0", address, 24, reason);
}

// Runs the connect on a thread inside the namespace, so that its sockets are made there.
NResult connectInside(const netpath::NetNamespace& space, QDRemoteConnector* connector, bool tcp) {
    std::atomic<int32_t> result{NResultFail.code()};
    std::thread connecting([&] {
        if (!space.enter()) return;
        result = (tcp ? connector->connectTCP(false) : connector->connectDirect(nullptr)).code();
    });
    connecting.join();
    return NResult(result.load());
}

TEST(RemoteConnector, RefusesToControlItsOwnScreen) {
    std::string reason;
    std::unique_ptr<netpath::NetNamespace> space = makeNamespace("10.231.0.1", &reason);
    if (!space) GTEST_SKIP() << "no network namespace: " << reason;
    // Port 5900 is free in a namespace of our own.
    Listener screen = netpath::runInside(*space, [] { return listenOn("127.0.0.1", 5900); });
    ASSERT_EQ(screen.port, 5900);
    Listener other = netpath::runInside(*space, [] { return listenOn("127.0.0.1"); });
    ASSERT_GT(other.port, 0);
    Listener own = netpath::runInside(*space, [] { return listenOn("10.231.0.1", 5900); });
    ASSERT_EQ(own.port, 5900);

    struct Case {
        const char* address;
        int32_t port;
        NString* agentKind;
        int32_t expected;
    };
    const Case cases[] = {
        {"127.0.0.1", 5900, kRFBAgentUseAgentNone, NResultRFBControllingOwnScreen.code()},
        {"10.231.0.1", 5900, kRFBAgentUseAgentNone, NResultRFBControllingOwnScreen.code()},  // own address
        {"127.0.0.1", other.port, kRFBAgentUseAgentNone, NResultOK.code()},
        {"127.0.0.1", 5900, kRFBAgentUseCloud, NResultOK.code()},  // an agent serves it, not the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << ":" << c.port);
        NRef<RFBServerSettings> settings = computer(kQDConnectionTypeVNC, c.address, c.port);
        settings->setAgentUseAgentKind(c.agentKind);
        NRef<QDRemoteConnector> connector = QDRemoteConnector::create(settings.get(), nullptr, nullptr, 0);
        connector->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
        EXPECT_EQ(connectInside(*space, connector.get(), false).code(), c.expected);
    }
}

// Restores the process-wide proxy settings when the test ends.
struct ProxySettingsScope {
    NRef<NProxySettings> saved = NProxySettings::currentSettings();
    ~ProxySettingsScope() { NProxySettings::setCurrentSettings(saved.get()); }
};

TEST(RemoteConnector, GoesThroughTheProxyUnlessTunnelledOrDirect) {
    std::string reason;
    std::unique_ptr<netpath::NetNamespace> space = makeNamespace("10.232.0.1", &reason);
    if (!space) GTEST_SKIP() << "no network namespace: " << reason;
    peers::TempDir folder;
    peers::PeerProcess proxy;
    int proxyPort = 0;
    // tinyproxy runs inside the namespace, where the computer's address is not this machine's
    // loopback, so the connector does not go around the proxy.
    ASSERT_TRUE(netpath::runInside(*space, [&] {
        return peers::startTinyproxy(proxy, folder.path(), false, &proxyPort);
    })) << proxy.log();
    Listener target = netpath::runInside(*space, [] { return listenOn("10.232.0.1"); });
    ASSERT_GT(target.port, 0);

    ProxySettingsScope scope;
    NRef<NProxySettingsCustom> proxies = nnew<NProxySettingsCustom>();
    proxies->addProxy(
        NProxyInfo::proxyWithType(NSTR("https"), NSTR("127.0.0.1"), proxyPort, nullptr, nullptr).get());
    NProxySettings::setCurrentSettings(proxies.get());

    NRef<RFBServerSettings> settings = computer(kQDConnectionTypeVNC, "10.232.0.1", target.port);
    NRef<QDRemoteConnector> viaProxy = QDRemoteConnector::create(settings.get(), nullptr, nullptr, 0);
    viaProxy->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
    ASSERT_EQ(connectInside(*space, viaProxy.get(), true).code(), NResultOK.code());
    EXPECT_TRUE(viaProxy->socketConnector()->usedProxy());
    EXPECT_EQ(viaProxy->socketConnector()->socket()->remoteEndpoint()->port(), proxyPort);

    // `connectDirect` never takes the proxy.
    NRef<QDRemoteConnector> direct = QDRemoteConnector::create(settings.get(), nullptr, nullptr, 0);
    direct->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
    ASSERT_EQ(connectInside(*space, direct.get(), false).code(), NResultOK.code());
    EXPECT_FALSE(direct->socketConnector()->usedProxy());
    EXPECT_EQ(direct->socketConnector()->socket()->remoteEndpoint()->port(), target.port);
    (void)proxy.stop();
}

TEST(RemoteConnector, CancelEndsAConnectToASilentAddressAtOnce) {
    std::string reason;
    std::unique_ptr<netpath::NetNamespace> space = makeNamespace("10.233.0.1", &reason);
    if (!space) GTEST_SKIP() << "no network namespace: " << reason;
    // 10.233.0.2 lies behind the TUN device, which nobody reads: the connect would wait 30 s.
    NRef<RFBServerSettings> settings = computer(kQDConnectionTypeVNC, "10.233.0.2", 5900);
    NRef<QDRemoteConnector> connector = QDRemoteConnector::create(settings.get(), nullptr, nullptr, 0);
    connector->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{0};
    std::thread connecting([&] {
        if (space->enter()) result = connector->connectDirect(nullptr).code();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] {
        NRef<NSocketConnector> socketConnector = connector->socketConnector();
        return done.load() || (socketConnector && socketConnector->isConnecting());
    }));
    EXPECT_FALSE(done.load());
    connector->cancel();
    // Far sooner than the 30-second time-out.
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, kQDRemoteConnectorTimeout / 2));
    connecting.join();
    EXPECT_EQ(result.load(), NResultCancelled.code());
}

}  // namespace

namespace {

// ---- sub-connectors ----

NRef<NClassFactory> factoryWithGateway() {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(FakeGateway::kClass, QDConnectorGS::kClass, &FakeGateway::create, 1);
    return factory;
}

NRef<RFBServerSettings> cloudComputer() {
    NRef<RFBServerSettings> settings = computer(kQDConnectionTypeQDP, "box.lan", 5950);
    settings->setAgentUseAgentKind(kRFBAgentUseCloud);
    settings->setAgentMachineUID(NSTR("machine-1"));
    return settings;
}

// Runs connectThroughGateway on a thread of its own.
struct GatewayConnect {
    explicit GatewayConnect(QDRemoteConnector* connector)
        : thread([this, connector] {
              result = connector->connectThroughGateway().code();
              done = true;
          }) {}
    ~GatewayConnect() {
        if (thread.joinable()) thread.join();
    }
    std::atomic<int32_t> result{1};
    std::atomic<bool> done{false};
    std::thread thread;
};

TEST(RemoteConnector, WaitsForTheGatewayAnswer) {
    NRef<NClassFactory> factory = factoryWithGateway();
    const uint32_t options = kQDConnectionOptionFileTransferOnly | kQDConnectionOptionNoPeerUDP;
    for (int32_t answer : {0, -10120}) {
        SCOPED_TRACE(answer);
        NRef<QDRemoteConnector> connector =
            QDRemoteConnector::create(cloudComputer().get(), nullptr, nullptr, options, factory.get());
        NRef<FakeGateway> gateway(ncast<FakeGateway>(connector->gatewayConnector().get()));
        ASSERT_TRUE(gateway);
        GatewayConnect connect(connector.get());
        ASSERT_TRUE(waitUntil([&] { return gateway->hasStarted(); }));
        EXPECT_FALSE(connect.done.load());
        EXPECT_EQ(gateway->startedMachine(), "machine-1");
        EXPECT_EQ(gateway->startFlags(), (std::vector<bool>{true, true, false}));
        gateway->answer(answer);
        ASSERT_TRUE(waitUntil([&] { return connect.done.load(); }));
        EXPECT_EQ(connect.result.load(), answer);
        EXPECT_EQ(bool(connector->inputStream()), answer == 0);
        EXPECT_EQ(bool(connector->dataPath()), answer == 0);
    }
}

TEST(RemoteConnector, CancelEndsTheGatewayWaitAtOnce) {
    NRef<NClassFactory> factory = factoryWithGateway();
    NRef<QDRemoteConnector> connector =
        QDRemoteConnector::create(cloudComputer().get(), nullptr, nullptr, 0, factory.get());
    NRef<FakeGateway> gateway(ncast<FakeGateway>(connector->gatewayConnector().get()));
    ASSERT_TRUE(gateway);
    {
        GatewayConnect connect(connector.get());
        ASSERT_TRUE(waitUntil([&] { return gateway->hasStarted(); }));
        connector->cancel();  // the gateway never answers
        ASSERT_TRUE(waitUntil([&] { return connect.done.load(); }));
        EXPECT_EQ(connect.result.load(), NResultCancelled.code());
    }
    EXPECT_TRUE(gateway->cancelled.load());
    // The connector is off the gateway's lists: a late answer reaches nobody.
    EXPECT_TRUE(gateway->connected.isEmpty());
    gateway->answer(0);
    EXPECT_FALSE(connector->inputStream());
}

TEST(RemoteConnector, PathsWithoutTheirConnectorFailClearly) {
    // No gateway connector registered: no wait that could never end.
    NRef<QDRemoteConnector> cloud =
        QDRemoteConnector::create(cloudComputer().get(), nullptr, nullptr, 0, NClassFactory::create().get());
    EXPECT_FALSE(cloud->gatewayConnector());
    EXPECT_EQ(cloud->connectThroughGateway().code(), NResultNotImplemented.code());

    // An SSH tunnel without an SSH connector fails after the TCP connect.
    Listener listener = listenOn("127.0.0.1");
    NRef<SSHServerSettings> tunnel = SSHServerSettings::itemWithKeychain(nullptr);
    tunnel->setSSHTunnelHost(NSTR("127.0.0.1"));
    tunnel->setSSHTunnelPort(NNumber::numberWithInt(listener.port).get());
    NRef<QDRemoteConnector> tunnelled =
        QDRemoteConnector::create(computer(kQDConnectionTypeVNC, "box.lan", 5901).get(), tunnel.get(),
                                  nullptr, 0, NClassFactory::create().get());
    tunnelled->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
    EXPECT_FALSE(tunnelled->sshConnector());
    EXPECT_EQ(tunnelled->connectTCP(true).code(), NResultNotImplemented.code());
    EXPECT_EQ(tunnelled->endpoint()->port(), listener.port);
}

}  // namespace

namespace {

TEST(RemoteConnector, PolicyForbidsCloudConnections) {
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    ASSERT_TRUE(policy);
    const bool saved = policy->cloudEnabled();
    policy->setCloudEnabled(false);
    NRef<QDRemoteConnector> connector =
        QDRemoteConnector::create(cloudComputer().get(), nullptr, nullptr, 0, factoryWithGateway().get());
    NRef<FakeGateway> gateway(ncast<FakeGateway>(connector->gatewayConnector().get()));
    EXPECT_EQ(connector->connectThroughGateway().code(), NResultCloudConnectionsDisabled.code());
    policy->setCloudEnabled(saved);
    EXPECT_FALSE(gateway->hasStarted());
}

}  // namespace

namespace {

// An SSH connector whose channel is a canned stream; it can be told to fail its handshake.
class FakeSSH : public NObject, public QDConnectorSSH {
    N_OBJECT(FakeSSH)
public:
    static NObject* create() { return new FakeSSH(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeSSH)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDConnectorSSH)
        return nullptr;
    }
    NResult connect(RFBServerSettings*, SSHServerSettings* tunnel, NSocket* socket, bool useTunnel,
                    bool isQuiet) override {
        sawSocket = socket != nullptr && tunnel != nullptr && useTunnel;
        quiet = isQuiet;
        if (onConnect) onConnect();
        return NResult(handshake);
    }
    NResult directTCPIP(NRef<NInputStream>* input, NRef<NOutputStream>*) override {
        *input =
            NRef<NInputStream>(NDataInputStream::streamWithData(NData::dataWithBytes("s", 1).get()).get());
        return NResultOK;
    }
    void removeAllObservers() override {}
    void cancel() override {}

    int32_t handshake = 0;
    bool sawSocket = false;
    bool quiet = false;
    std::function<void()> onConnect;
};

TEST(RemoteConnector, ContinuesThroughTheSSHTunnel) {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(FakeSSH::kClass, QDConnectorSSH::kClass, &FakeSSH::create, 1);
    Listener listener = listenOn("127.0.0.1");
    NRef<SSHServerSettings> tunnel = SSHServerSettings::itemWithKeychain(nullptr);
    tunnel->setSSHTunnelHost(NSTR("127.0.0.1"));
    tunnel->setSSHTunnelPort(NNumber::numberWithInt(listener.port).get());
    struct Case {
        const char* name;
        int32_t handshake;
        bool cancelDuringHandshake;
        int32_t expected;
    } cases[] = {
        {"through", 0, false, NResultOK.code()},
        {"handshake fails", -2050, false, -2050},
        {"cancelled meanwhile", 0, true, NResultCancelled.code()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<QDRemoteConnector> connector = QDRemoteConnector::create(
            computer(kQDConnectionTypeVNC, "box.lan", 5901).get(), tunnel.get(), nullptr, 0, factory.get());
        connector->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
        NRef<FakeSSH> ssh(ncast<FakeSSH>(connector->tunnelConnector().get()));
        ASSERT_TRUE(ssh);
        ssh->handshake = c.handshake;
        if (c.cancelDuringHandshake) ssh->onConnect = [&] { connector->cancel(); };
        EXPECT_EQ(connector->connectTCP(true).code(), c.expected);
        EXPECT_TRUE(ssh->sawSocket);
        EXPECT_TRUE(ssh->quiet);
        EXPECT_EQ(bool(connector->inputStream()), c.expected == 0);
        // The tunnel's socket never goes through the proxy.
        EXPECT_FALSE(connector->socketConnector()->usedProxy());
    }
}

TEST(RemoteConnector, MalformedHostMapEntriesAreIgnored) {
    NRef<NMutableDictionary> hostMap = NMutableDictionary::dictionary();
    hostMap->setObjectForKey(NSTR("10.0.0.1"), NSTR("a.lan"));  // not an array
    hostMap->setObjectForKey(NMutableArray::arrayWithObject(NNumber::numberWithInt(7).get()).get(),
                             NSTR("b.lan"));
    for (const char* host : {"a.lan", "b.lan"}) {
        NRef<QDRemoteConnector> connector = QDRemoteConnector::create(
            computer(kQDConnectionTypeVNC, host, 5901).get(), nullptr, hostMap.get(), 0);
        NRef<NString> target;
        int32_t port = 0;
        connector->hostAndPort(&target, &port);
        EXPECT_EQ(std::string(target->UTF8String()), host);
    }
}

}  // namespace
