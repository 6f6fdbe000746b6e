// The connection base: the session factory, what initialisation keeps and creates, the defaults of a
// fresh connection, the option bits and the callback lists.
#include <gtest/gtest.h>

#include <thread>

#include "ConnectionTestSupport.h"
#include "FakeGateway.h"
#include "FakeSession.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NDataStreams.h"
#include "net/NSocketConnector.h"
#include "net/NSocketStream.h"
#include "settings/QDRemoteConnectionInitArgs.h"

namespace {

// Stands for the gateway's connection-report service.
class FakeReportService : public NObject {
    N_OBJECT(QDConnInfoGS)
public:
    static NObject* create() { return new FakeReportService(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeReportService)
        return NObject::cast(token);
    }
};

NRef<NClassFactory> sessions() {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(FakeSession::kClass, QDRemoteConnection::kClass, &FakeSession::create, 1);
    factory->registerClass(FakeReportService::kClass, &FakeReportService::create);
    return factory;
}

NRef<QDRemoteConnectionInitArgs> argsFor(NString* type, uint32_t options) {
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = computer(type, "box.lan", 5901);
    args->options = options;
    return args;
}

struct AcceptScope {
    explicit AcceptScope(NString* type) { FakeSession::acceptedType = type; }
    ~AcceptScope() { FakeSession::acceptedType = nullptr; }
};

TEST(RemoteConnection, FactoryPicksTheSessionThatAcceptsTheSettings) {
    NRef<NClassFactory> factory = sessions();
    AcceptScope accept(kQDConnectionTypeVNC);
    NRef<QDRemoteConnection> vnc =
        QDRemoteConnection::connectionWithSettings(argsFor(kQDConnectionTypeVNC, 0).get(), factory.get());
    ASSERT_TRUE(vnc);
    EXPECT_TRUE(ncast<FakeSession>(vnc.get()));
    EXPECT_TRUE(vnc->connector());
    EXPECT_FALSE(
        QDRemoteConnection::connectionWithSettings(argsFor(kQDConnectionTypeQDP, 0).get(), factory.get()));
    EXPECT_FALSE(QDRemoteConnection::connectionWithSettings(nullptr, factory.get()));
    EXPECT_FALSE(QDRemoteConnection::connectionWithSettings(argsFor(kQDConnectionTypeVNC, 0).get(),
                                                            NClassFactory::create().get()));
}

TEST(RemoteConnection, InitialisationKeepsTheArgumentsAndCreatesTheReportService) {
    NRef<NClassFactory> factory = sessions();
    struct Case {
        NString* type;
        uint32_t options;
        bool reports;
    } cases[] = {
        {kQDConnectionTypeVNC, 0, true},
        {kQDConnectionTypeVNC, kQDConnectionOptionNoConnectionReports, false},
        {kQDConnectionTypeQDP, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type->UTF8String() << " " << c.options);
        NRef<QDRemoteConnectionInitArgs> args = argsFor(c.type, c.options);
        args->viewerAutoCloseTime = 90.0;
        NRef<QDRemoteConnection> connection =
            QDRemoteConnection::connectionWithSettings(args.get(), factory.get());
        ASSERT_TRUE(connection);
        EXPECT_EQ(bool(connection->reportService()), c.reports);
        EXPECT_EQ(connection->options(), c.options);
        EXPECT_EQ(connection->autoCloseTimeout(), 90 * 1000000LL);
        // The connection keeps a copy of the settings, which its connector shares.
        ASSERT_TRUE(connection->settings());
        EXPECT_NE(connection->settings().get(), args->settings.get());
        EXPECT_EQ(connection->connector()->settings().get(), connection->settings().get());
    }
}

TEST(RemoteConnection, FreshConnectionDefaults) {
    NRef<FakeSession> connection = nnew<FakeSession>();
    NRef<QDRemoteConnectionInitArgs> args = argsFor(kQDConnectionTypeVNC, kQDConnectionOptionsSharing);
    ASSERT_TRUE(connection->initWithArgs(args.get()).isOK());
    EXPECT_EQ(connection->pointerPosition().x, -1);
    EXPECT_EQ(connection->pointerPosition().y, -1);
    EXPECT_EQ(connection->secondaryPosition().x, 0);
    EXPECT_EQ(connection->serverScale(), 1.0);
    EXPECT_EQ(connection->setServerScale(2.0, 0).code(), NResultFail.code());
    EXPECT_EQ(connection->serverScaleState().code(), NResultFail.code());
    EXPECT_FALSE(connection->hasActiveFileTransfers());
    EXPECT_FALSE(connection->supportsLockScreen());
    EXPECT_FALSE(connection->connectionTitle());
    EXPECT_FALSE(connection->connectionStatistics());
    EXPECT_FALSE(connection->transportName());  // no gateway path
    EXPECT_EQ(connection->autoCloseTimeout(), -1000000);
    EXPECT_TRUE(ncast<MQDRemoteConnectionInfo>(connection.get()));
    EXPECT_FALSE(connection->renderer());
    EXPECT_EQ(connection->sendPointerMove(1, 2, 3).code(), NResultOK.code());
    EXPECT_EQ(connection->take(), "p1(2,3)m");
}

TEST(RemoteConnection, OptionBits) {
    struct Case {
        uint32_t options;
        bool clipboard, dragAndDrop, fileTransfer, autosync, sleep;
    } cases[] = {
        {0, false, false, false, true, true},
        {kQDConnectionOptionsSharing, true, true, true, true, true},
        {kQDConnectionOptionNoClipboardAutosync | kQDConnectionOptionNoSleepNotifications, false, false,
         false, false, false},
        {kQDConnectionOptionsMultiViewer, false, false, false, true, true},
    };
    EXPECT_EQ(kQDConnectionOptionsMultiViewer, 0x804008u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        NRef<FakeSession> connection = nnew<FakeSession>();
        ASSERT_TRUE(connection->initWithArgs(argsFor(kQDConnectionTypeVNC, c.options).get()).isOK());
        EXPECT_EQ(connection->isClipboardEnabled(), c.clipboard);
        EXPECT_EQ(connection->isDragAndDropEnabled(), c.dragAndDrop);
        EXPECT_EQ(connection->isFileTransferEnabled(), c.fileTransfer);
        EXPECT_EQ(connection->isClipboardAutosyncEnabled(), c.autosync);
        EXPECT_EQ(connection->isSleepNotificationEnabled(), c.sleep);
    }
}

void countEvent(NObject* counter, NRef<QDRemoteConnection>) {
    static_cast<NMutableDictionary*>(counter)->setObjectForKey(NSTR("seen"), NSTR("event"));
}

TEST(RemoteConnection, RemovingObserversKeepsTheFileChannelList) {
    NRef<FakeSession> connection = nnew<FakeSession>();
    NRef<NMutableDictionary> bellSeen = NMutableDictionary::dictionary();
    NRef<NMutableDictionary> fileSeen = NMutableDictionary::dictionary();
    connection->callbacks().bell.addFunction(static_cast<NObject*>(bellSeen.get()), &countEvent);
    connection->callbacks().fileChannelReady.addFunction(static_cast<NObject*>(fileSeen.get()), &countEvent);
    connection->removeAllObservers();
    EXPECT_TRUE(connection->callbacks().bell.isEmpty());
    connection->callbacks().bell.perform(NRef<QDRemoteConnection>(connection.get()));
    connection->callbacks().fileChannelReady.perform(NRef<QDRemoteConnection>(connection.get()));
    EXPECT_EQ(bellSeen->count(), 0u);
    EXPECT_EQ(fileSeen->count(), 1u);
    connection->callbacks().fileChannelReady.removeAll();
}

}  // namespace

namespace {

TEST(RemoteConnection, TransportNameFollowsTheGatewayPath) {
    NRef<NClassFactory> factory = sessions();
    factory->registerImplementation(FakeGateway::kClass, QDConnectorGS::kClass, &FakeGateway::create, 1);
    const std::pair<int32_t, const char*> modes[] = {{kQDHyperModeTCP, "TCP"},
                                                     {kQDHyperModeUDP, "UDP"},
                                                     {kQDHyperModeRelay, "Relay"},
                                                     {4, nullptr},
                                                     {0, nullptr}};
    for (const auto& [mode, expected] : modes) {
        SCOPED_TRACE(mode);
        NRef<QDRemoteConnectionInitArgs> args = argsFor(kQDConnectionTypeQDP, 0);
        args->settings->setAgentUseAgentKind(kRFBAgentUseCloud);
        NRef<QDRemoteConnection> connection =
            QDRemoteConnection::connectionWithSettings(args.get(), factory.get());
        ASSERT_TRUE(connection);
        NRef<QDRemoteConnector> connector = connection->connector();
        NRef<FakeGateway> gateway(ncast<FakeGateway>(connector->gatewayConnector().get()));
        ASSERT_TRUE(gateway);
        gateway->pathMode = mode;
        EXPECT_FALSE(connection->transportName());  // not connected yet
        std::thread answering([&] {
            while (!gateway->hasStarted()) std::this_thread::yield();
            gateway->answer(0);
        });
        ASSERT_TRUE(connector->connectThroughGateway().isOK());
        answering.join();
        NRef<NString> name = connection->transportName();
        EXPECT_EQ(name ? std::string(name->UTF8String()) : std::string("none"), expected ? expected : "none");
        NRef<NDictionary> description = connector->transportDescription();
        ASSERT_TRUE(description);
        EXPECT_EQ(description->intForKey(NSTR("mode")), mode);
    }
}

}  // namespace

namespace {

TEST(RemoteConnection, FindsTheSocketBeneathAStream) {
    Listener listener = listenOn("127.0.0.1");
    NRef<QDRemoteConnector> connector = QDRemoteConnector::create(
        computer(kQDConnectionTypeVNC, "127.0.0.1", listener.port).get(), nullptr, nullptr, 0);
    connector->setWakeOnLAN(nnew<RecordingWakeOnLAN>().get());
    ASSERT_TRUE(connector->connectDirect(nullptr).isOK());
    NRef<NInputStream> input = connector->inputStream();
    NRef<NSocket> socket = QDRemoteConnection::socketOfStream(input.get());
    EXPECT_EQ(socket.get(), connector->socketConnector()->socket().get());
    EXPECT_EQ(static_cast<NInputStream*>(QDRemoteConnection::socketInputStreamOf(input.get()).get()),
              input.get());

    NRef<NDataInputStream> data = NDataInputStream::streamWithData(NData::dataWithBytes("x", 1).get());
    EXPECT_FALSE(QDRemoteConnection::socketOfStream(data.get()));
    EXPECT_FALSE(QDRemoteConnection::socketInputStreamOf(data.get()));
    EXPECT_FALSE(QDRemoteConnection::socketInputStreamOf(nullptr));
}

}  // namespace
