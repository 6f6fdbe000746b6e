// The discovered-computer record: connection order, equality, the cloud uid, the cloud list, and the
// storage names.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "foundation/core/NRange.h"
#include "settings/QDServerInfo.h"

using namespace settingstest;

namespace {

std::vector<std::string> connectionList(QDServerInfo* info) {
    std::vector<std::string> out;
    NRef<NMutableArray> connections = info->connections();
    for (uint64_t i = 0; i < connections->count(); ++i) {
        QDServerInfoConnection* c = ncast<QDServerInfoConnection>(connections->objectAtIndexNoRetain(i));
        out.push_back(text(c->connectionType()) + ":" + std::to_string(c->port()));
    }
    return out;
}

NRef<NString> infoCloudHost(const char* uid) {
    return NString::stringWithFormat(NSTR("%s%N"), uid, kQDCloudDomainSuffix);
}

}  // namespace

TEST(ServerInfo, ConnectionsStaySorted) {
    NRef<QDServerInfo> info = QDServerInfo::initWithName(NSTR("Box"), NSTR("box.local"));
    (void)info->addConnection(kQDConnectionTypeSSH, 22);
    (void)info->addConnection(kQDConnectionTypeRDP, 3390);
    (void)info->addVNCConnection(5901, 3, 8);
    (void)info->addVNCConnection(5900, 3, 8);
    EXPECT_EQ(connectionList(info.get()),
              (std::vector<std::string>{"connectionTypeVNC:5900", "connectionTypeVNC:5901",
                                        "connectionTypeRDP:3390", "connectionTypeSSH:22"}));
    (void)info->addConnection(kQDConnectionTypeRDP, 3389);
    (void)info->addConnection(kQDConnectionTypeSSH, 2222);
    std::vector<std::string> list = connectionList(info.get());
    EXPECT_EQ(list[2], "connectionTypeRDP:3389");
    EXPECT_EQ(list[3], "connectionTypeRDP:3390");
    EXPECT_EQ(list[4], "connectionTypeSSH:22");
    EXPECT_EQ(list[5], "connectionTypeSSH:2222");

    EXPECT_EQ(info->indexOfConnectionWithType(kQDConnectionTypeRDP), 2u);
    EXPECT_EQ(info->indexOfConnectionWithTypeAndPort(kQDConnectionTypeVNC, 5901), 1u);
    EXPECT_EQ(info->indexOfConnectionWithTypeAndPort(kQDConnectionTypeVNC, 5999), NNotFound);
    EXPECT_EQ(info->indexOfConnectionWithType(kQDConnectionTypeQDP), NNotFound);
    EXPECT_EQ(info->remoteControlConnections()->count(), 4u);
}

TEST(ServerInfo, ConnectionRanksAndEquality) {
    struct Case {
        NString* type;
        int64_t port;
        int64_t rank;
    };
    const Case cases[] = {
        {kQDConnectionTypeVNC, 5900, 0},   {kQDConnectionTypeVNC, 5901, 1},
        {kQDConnectionTypeRDP, 3389, 100}, {kQDConnectionTypeRDP, 1, 101},
        {kQDConnectionTypeSSH, 22, 200},   {kQDConnectionTypeSSH, 23, 201},
        {kQDConnectionTypeQDP, 0, 0},      {nullptr, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.type) + ":" + std::to_string(c.port));
        NRef<QDServerInfoConnection> connection = QDServerInfoConnection::initWithType(c.type, c.port);
        EXPECT_EQ(connection->sortRank(), c.rank);
        EXPECT_TRUE(connection->tcp());
        EXPECT_EQ(connection->storedServerUid(), nullptr);
        NRef<QDServerInfoConnection> twin = QDServerInfoConnection::initWithType(c.type, c.port, 3, 889);
        twin->setStoredServerUid(NSTR("S-1"));
        twin->setTCP(false);
        EXPECT_TRUE(connection->isEqual(twin.get()));
        NRef<QDServerInfoConnection> otherPort = QDServerInfoConnection::initWithType(c.type, c.port + 1);
        EXPECT_FALSE(connection->isEqual(otherPort.get()));
        EXPECT_FALSE(connection->isEqual(NSTR("connectionTypeVNC")));
    }
    NRef<QDServerInfoConnection> untyped = QDServerInfoConnection::initWithType(nullptr, 0);
    std::string description = text(untyped->description());
    EXPECT_EQ(description.substr(0, 25), "<QDServerInfoConnection {");
    EXPECT_EQ(description.substr(description.size() - 8), "}: NULL>") << description;
}

TEST(ServerInfo, CloudUIDAndOnlineState) {
    struct Case {
        NRef<NString> host;
        const char* uid;
        bool online;
        bool advertised;
        bool onLocalNetwork;
        bool withConnection;
        bool isOnline;
    };
    const Case cases[] = {
        {infoCloudHost("M-1"), "M-1", false, false, false, true, false},
        {infoCloudHost("M-1"), "M-1", true, false, false, false, true},
        {infoCloudHost("M-1"), "M-1", false, true, false, false, true},
        {str("box.local"), "<null>", false, false, false, true, true},
        {str("box.local"), "<null>", false, false, true, false, true},
        {str("box.local"), "<null>", false, false, false, false, false},
        {NString::stringWithFormat(NSTR("a%Nb"), kQDCloudDomainSuffix), "<null>", false, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.host));
        NRef<QDServerInfo> info = QDServerInfo::initWithName(NSTR("n"), c.host.get());
        EXPECT_EQ(text(info->cloudMachineUID()), c.uid);
        info->setOnline(c.online);
        info->setAdvertised(c.advertised);
        info->setOnLocalNetwork(c.onLocalNetwork);
        if (c.withConnection) (void)info->addVNCConnection(5900, 0, 0);
        EXPECT_EQ(info->isOnline(), c.isOnline);
    }
}

TEST(ServerInfo, RecordEquality) {
    NRef<QDServerInfo> a = QDServerInfo::initWithName(NSTR("n"), NSTR("h"));
    NRef<QDServerInfo> b = QDServerInfo::initWithName(NSTR("n"), NSTR("h"));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->copy().get(), a->self());
    (void)a->addConnection(kQDConnectionTypeRDP, 3389);
    EXPECT_FALSE(a->isEqual(b.get()));
    (void)b->addConnection(kQDConnectionTypeRDP, 3389);
    EXPECT_TRUE(a->isEqual(b.get()));
    b->setSessionCount(2);
    EXPECT_FALSE(a->isEqual(b.get()));
    NRef<QDServerInfo> renamed = QDServerInfo::initWithName(NSTR("m"), NSTR("h"));
    NRef<QDServerInfo> nameless = QDServerInfo::initWithName(nullptr, NSTR("h"));
    NRef<QDServerInfo> nameless2 = QDServerInfo::initWithName(nullptr, NSTR("h"));
    EXPECT_FALSE(renamed->isEqual(nameless.get()));
    EXPECT_TRUE(nameless->isEqual(nameless2.get()));
    EXPECT_FALSE(a->isEqual(NSTR("n")));
    EXPECT_EQ(a->sessionCount(), -1);
}

TEST(ServerInfo, FromTheCloudMachineList) {
    NRef<NMutableDictionary> machine =
        dict({{"name", "Far"}, {"machineuid", "M-5"}, {"os", "Microsoft Windows 11"}, {"os_name", "11 Pro"}});
    machine->setBoolForKey(true, NSTR("is_online"));
    machine->setObjectForKey(NNumber::numberWithInt(3).get(), NSTR("session_count"));
    machine->setObjectForKey(
        NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(0x101).get(), NSTR("chat")).get(),
        NSTR("capabilities"));
    NRef<NMutableDictionary> permissions = NMutableDictionary::dictionary();
    permissions->setBoolForKey(true, NSTR("allow_system_actions"));
    machine->setObjectForKey(permissions.get(), NSTR("permissions"));
    NRef<NMutableArray> services = NMutableArray::array();
    const std::pair<const char*, int> serviceList[] = {
        {"qdp", 0}, {"qdp_ft", 0}, {"rdp", 3389}, {"unknown", 1}};
    for (const auto& [name, port] : serviceList) {
        NRef<NMutableDictionary> service = dict({{"name", name}});
        service->setObjectForKey(NNumber::numberWithInt(port).get(), NSTR("port"));
        services->addObject(service.get());
    }
    services->addObject(NSTR("not a dictionary"));
    machine->setObjectForKey(services.get(), NSTR("services"));

    NRef<QDServerInfo> info = QDServerInfo::serverInfoWithCloudMachine(machine.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text(info->cloudMachineUID()), "M-5");
    EXPECT_EQ(text(info->os()), "windows");
    EXPECT_EQ(info->sessionCount(), 3);
    EXPECT_TRUE(info->isOnline());
    EXPECT_TRUE(info->isChatAvailable());
    EXPECT_TRUE(info->allowsSystemActions());
    EXPECT_FALSE(info->allowsSystemReporting());
    EXPECT_TRUE(info->hasQDPService());
    EXPECT_TRUE(info->hasQDPFileTransferService());
    EXPECT_EQ(connectionList(info.get()),
              (std::vector<std::string>{"connectionTypeQDP:0", "connectionTypeRDP:3389"}));
    EXPECT_EQ(info->indexOfConnectionWithTypeAndPort(kQDConnectionTypeQDP, 0), 0u);

    // A damaged entry: values of the wrong types read as absent.
    NRef<NMutableDictionary> damaged = NMutableDictionary::dictionary();
    damaged->setObjectForKey(NNumber::numberWithInt(1).get(), NSTR("name"));
    damaged->setObjectForKey(NSTR("x"), NSTR("services"));
    damaged->setObjectForKey(NSTR("y"), NSTR("capabilities"));
    NRef<QDServerInfo> empty = QDServerInfo::serverInfoWithCloudMachine(damaged.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->name(), nullptr);
    EXPECT_EQ(empty->connections()->count(), 0u);
    EXPECT_FALSE(empty->isChatAvailable());
    EXPECT_EQ(QDServerInfo::serverInfoWithCloudMachine(nullptr), nullptr);
}

TEST(ServerInfo, Description) {
    NRef<QDServerInfo> info = QDServerInfo::initWithName(NSTR("Box"), NSTR("box.local"));
    info->setOS(NSTR("linux"));
    (void)info->addConnection(kQDConnectionTypeSSH, 22);
    EXPECT_EQ(text(info->description()),
              "<QDServerInfo: name Box host box.local os linux  connectionTypeSSH on 22\n:>>>");
}

TEST(ServerInfo, StorageNames) {
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    NRef<NObject> copied = names->copy();
    QDServerStorageNames* copy = ncast<QDServerStorageNames>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, names.get());
    EXPECT_EQ(copy->firstName(), nullptr);
    EXPECT_EQ(text(copy->serversFolder()), "servers");
    EXPECT_EQ(text(copy->screenshotsFolder()), "screenshots");
    EXPECT_EQ(text(copy->sshKeysFolder()), "sshKeys");
    EXPECT_EQ(text(copy->deviceSettingsFolder()), "deviceSettings");
}
