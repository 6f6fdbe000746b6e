// The settings factories: the class chosen by the connection type through a class factory, stored
// dictionaries, new, cloud and discovered computers.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/QDServerInfo.h"

using namespace settingstest;

namespace {

// Protocol classes as later libraries register them: each handles one connection type.
template <const char* Type>
class OneTypeSettings : public RFBServerSettings {
public:
    bool handlesConnectionType(NString* type) override { return type && type->isEqual(str(Type).get()); }
};

constexpr char kRDP[] = "connectionTypeRDP";
constexpr char kQDP[] = "connectionTypeQDP";

class TestRDPSettings : public OneTypeSettings<kRDP> {
    N_OBJECT(TestRDPSettings)
public:
    void* cast(const char* token) override {
        N_CAST_AS(TestRDPSettings)
        return RFBServerSettings::cast(token);
    }
    static NObject* create() { return new TestRDPSettings(); }
};

class TestQDPSettings : public OneTypeSettings<kQDP> {
    N_OBJECT(TestQDPSettings)
public:
    void* cast(const char* token) override {
        N_CAST_AS(TestQDPSettings)
        return RFBServerSettings::cast(token);
    }
    static NObject* create() { return new TestQDPSettings(); }
    int64_t port() override { return port_; }
    void setPort(int64_t port) override { port_ = port; }

private:
    int64_t port_ = 0;
};

class SettingsFactories : public testing::Test {
protected:
    void SetUp() override {
        factory_ = NClassFactory::create();
        factory_->registerImplementation(TestRDPSettings::kClass, RFBServerSettings::kClass,
                                         &TestRDPSettings::create, 1);
        factory_->registerImplementation(TestQDPSettings::kClass, RFBServerSettings::kClass,
                                         &TestQDPSettings::create, 1);
    }
    NClassFactory* factory() const { return factory_.get(); }

    NRef<NClassFactory> factory_;
};

NRef<NString> cloudHost(const char* uid) {
    return NString::stringWithFormat(NSTR("%s%N"), uid, kQDCloudDomainSuffix);
}

TEST_F(SettingsFactories, ClassByConnectionType) {
    struct Case {
        const char* type;  // null: no "connectionType"
        const char* className;
        const char* typeAfter;
    };
    const Case cases[] = {
        {"connectionTypeRDP", "TestRDPSettings", "connectionTypeRDP"},
        {"connectionTypeQDP", "TestQDPSettings", "connectionTypeQDP"},
        {"connectionTypeSSH", "RFBServerSettings", "connectionTypeSSH"},
        {"connectionTypeUnknown", "RFBServerSettings", "connectionTypeUnknown"},
        {"connectionTypeFromTheFuture", "RFBServerSettings", "connectionTypeFromTheFuture"},
        {nullptr, "RFBServerSettings", "connectionTypeVNC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "none");
        NRef<NMutableDictionary> stored =
            c.type ? dict({{"connectionType", c.type}}) : NMutableDictionary::dictionary();
        NRef<RFBServerSettings> settings =
            RFBServerSettings::settingsWithDictionary(stored.get(), nullptr, false, factory());
        EXPECT_STREQ(settings->className(), c.className);
        EXPECT_EQ(text(settings->stringForKey(kRFBKeyConnectionType)), c.typeAfter);
        EXPECT_EQ(settings->keychain(), nullptr);
    }
    // A damaged file: a connection type that is no string gives the base class.
    NRef<NMutableDictionary> damaged = NMutableDictionary::dictionary();
    damaged->setObjectForKey(NNumber::numberWithInt(3).get(), kRFBKeyConnectionType);
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithDictionary(damaged.get(), nullptr, false, factory());
    EXPECT_STREQ(settings->className(), "RFBServerSettings");
    EXPECT_EQ(settings->stringForKey(kRFBKeyConnectionType), nullptr);
    EXPECT_NE(RFBServerSettings::settingsWithDictionary(nullptr, nullptr, false, factory()), nullptr);
}

TEST_F(SettingsFactories, LocalDictionaryWinsAndFlagsFollowTheData) {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithDictionary(
        dict({{"connectionType", "connectionTypeRDP"}, {"name", "shared"}}).get(),
        dict({{"name", "local"}}).get(), true, factory());
    EXPECT_EQ(text(settings->name()), "local");
    EXPECT_TRUE(settings->secretsLoaded());
    EXPECT_FALSE(settings->secretsModified());

    NRef<RFBServerSettings> withSecret = RFBServerSettings::settingsWithDictionary(
        dict({{"ssh.tunnelPassword", "x"}}).get(), nullptr, false, factory());
    EXPECT_TRUE(withSecret->secretsModified());
}

TEST_F(SettingsFactories, NewAndCloudComputers) {
    TempKeychain keychain;
    NRef<RFBServerSettings> plain = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeRDP, NSTR("Desk"), NSTR("desk.example"), keychain.get(), factory());
    EXPECT_STREQ(plain->className(), "TestRDPSettings");
    EXPECT_EQ(text(plain->name()), "Desk");
    EXPECT_EQ(text(plain->address()), "desk.example");
    EXPECT_EQ(plain->keychain().get(), keychain.get());

    NRef<RFBServerSettings> cloud = RFBServerSettings::cloudSettingsWithConnectionType(
        kQDConnectionTypeQDP, NSTR("Cloud"), NSTR("M-7"), keychain.get(), factory());
    EXPECT_EQ(text(cloud->agentUseAgentKind()), "agent.useCloud");
    EXPECT_EQ(text(cloud->agentMachineUID()), "M-7");
    EXPECT_TRUE(cloud->address()->isEqual(cloudHost("M-7").get()));
}

TEST_F(SettingsFactories, FromDiscoveredComputers) {
    NRef<QDServerInfo> local = QDServerInfo::initWithName(NSTR("Lab"), NSTR("lab.local"));
    NRef<QDServerInfoConnection> vnc = local->addVNCConnection(5901, 3, 8);
    NRef<QDServerInfoConnection> ssh = local->addConnection(kQDConnectionTypeSSH, 22);
    NRef<QDServerInfoConnection> udp = local->addQDPConnection(5950, false);
    NRef<QDServerInfoConnection> other = local->addConnection(NSTR("connectionTypeFromTheFuture"), 1);
    NRef<QDServerInfo> cloud = QDServerInfo::initWithName(NSTR("Far"), cloudHost("M-3").get());
    NRef<QDServerInfoConnection> cloudQDP = cloud->addQDPConnection(0, true);

    struct Case {
        QDServerInfo* info;
        QDServerInfoConnection* connection;
        const char* name;
        const char* className;
        const char* protocol;  // "qdp.protocol"
        const char* agentKind;
    };
    const Case cases[] = {
        {local.get(), vnc.get(), "Lab (VNC)", "RFBServerSettings", "<null>", "agent.useAgentNone"},
        {local.get(), ssh.get(), "Lab", "RFBServerSettings", "<null>", "agent.useAgentNone"},
        {local.get(), udp.get(), "Lab (TARN)", "TestQDPSettings", "qdp.protocol.udp", "agent.useAgentNone"},
        {local.get(), nullptr, "Lab", "RFBServerSettings", "<null>", "agent.useAgentNone"},
        {cloud.get(), cloudQDP.get(), "Far (TARN)", "TestQDPSettings", "<null>", "agent.useCloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RFBServerSettings> settings =
            RFBServerSettings::settingsWithServerInfo(c.info, c.connection, true, nullptr, factory());
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(text(settings->name()), c.name);
        EXPECT_STREQ(settings->className(), c.className);
        EXPECT_EQ(text(settings->stringForKey(kRFBKeyQDPProtocol)), c.protocol);
        EXPECT_EQ(text(settings->agentUseAgentKind()), c.agentKind);
        EXPECT_EQ(settings->scannedServerInfo().get(), c.info);
        EXPECT_EQ(settings->scannedServerInfoConnection().get(), c.connection);
    }
    NRef<RFBServerSettings> fromCloud =
        RFBServerSettings::settingsWithServerInfo(cloud.get(), cloudQDP.get(), false, nullptr, factory());
    EXPECT_EQ(text(fromCloud->name()), "Far");
    EXPECT_EQ(text(fromCloud->agentMachineUID()), "M-3");
    NRef<RFBServerSettings> fromUDP =
        RFBServerSettings::settingsWithServerInfo(local.get(), udp.get(), false, nullptr, factory());
    EXPECT_EQ(fromUDP->port(), 5950);
    EXPECT_EQ(RFBServerSettings::settingsWithServerInfo(local.get(), other.get(), true, nullptr, factory()),
              nullptr);
}

TEST_F(SettingsFactories, KnownConnectionTypesAndCopies) {
    struct Case {
        const char* type;
        bool known;
    };
    const Case cases[] = {{"connectionTypeVNC", true},      {"connectionTypeRDP", true},
                          {"connectionTypeQDP", true},      {"connectionTypeSSH", false},
                          {"connectionTypeUnknown", false}, {"other", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            str(c.type).get(), nullptr, nullptr, nullptr, factory());
        EXPECT_EQ(RFBServerSettings::hasKnownConnectionType(settings.get()), c.known);
    }
    // The shared factory has none of the test classes: a copy there is of the base class.
    TempKeychain keychain;
    NRef<RFBServerSettings> rdp = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeRDP, NSTR("Desk"), nullptr, keychain.get(), factory());
    NRef<RFBServerSettings> copied = RFBServerSettings::settingsCopy(rdp.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->keychain().get(), keychain.get());
    EXPECT_TRUE(nisEqualObjects(copied->dictionary().get(), rdp->dictionary().get()));
    EXPECT_EQ(RFBServerSettings::settingsCopy(nullptr), nullptr);
}

}  // namespace
