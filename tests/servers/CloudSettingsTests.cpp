// Cloud computers as the server list holds them: entries made from machine dictionaries of the cloud
// machine list (names, groups, notes, thumbnail permission, labels, operating system, validation),
// and the subsetting of each connection: its key, the stored one written by python's plistlib or a
// new one, caching and removal, the name it follows, and copies that never share a subsetting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NJSON.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDSettingsModelBuilder.h"
#include "settings/RFBServerSettingsKeys.h"

using namespace serverstest;

namespace {

NRef<QDServerInfo> cloudSettingsMachine(const std::string& json) {
    NRef<NData> data = NData::dataWithBytes(json.data(), json.size());
    NRef<NDictionary> machine = ncast<NDictionary>(NJSON::objectWithData(data.get()));
    EXPECT_TRUE(machine) << json;
    return QDServerInfo::serverInfoWithCloudMachine(machine.get());
}

std::string cloudSettingsValue(QDCloudSettings* entry, NString* key) {
    NRef<NObject> value = entry->objectForKey(key);
    if (!value) return "<absent>";
    if (NRef<NNumber> number = ncast<NNumber>(value)) return number->boolValue() ? "true" : "false";
    if (NRef<NArray> array = ncast<NArray>(value)) {
        std::string joined;
        for (const std::string& item : strings(array.get())) joined += (joined.empty() ? "" : ",") + item;
        return "[" + joined + "]";
    }
    return text(ncast<NString>(value));
}

NRef<QDServerInfoConnection> cloudSettingsConnection(QDCloudSettings* entry, NString* type, int64_t port) {
    NFOREACH(QDServerInfoConnection, connection, entry->connections()) {
        if (connection && connection->connectionType()->isEqual(type) && connection->port() == port)
            return connection;
    }
    return nullptr;
}

TEST(CloudSettings, EntriesFromMachineRecords) {
    struct Case {
        const char* machine;
        const char* serverUid;
        const char* name;
        const char* groups;
        const char* notes;
        const char* storeThumbnail;
        std::vector<std::string> labels;
        const char* os;
        bool nameError;
    };
    const Case cases[] = {
        {R"({"machineuid": "m1", "name": "Ann's PC", "os": "Windows 11", "groups": ["g1", "g2"],
             "info": {"notes": "desk", "privacy.storeThumbnail": 0},
             "services": [{"name": "qdp"}, {"name": "qdp_ft"}, {"name": "vnc", "port": 5901},
                          {"name": "ssh", "port": 22}]})",
         "uidm1",
         "Ann's PC",
         "[g1,g2]",
         "desk",
         "false",
         {"TARN", "FT", "VNC:5901", "SSH"},
         "windows",
         false},
        // No "info": the thumbnail may be stored; an empty group list is no group list.
        {R"({"machineuid": "m2", "name": "Mac", "os": "Mac OS X 14", "groups": [],
             "services": [{"name": "rdp", "port": 3390}, {"name": "vnc", "port": 5900}]})",
         "uidm2",
         "Mac",
         "<absent>",
         "<absent>",
         "true",
         {"VNC", "RDP:3390"},
         "macosx",
         false},
        // "info" without the key: no value at all; no name: a validation error.
        {R"({"machineuid": "m3", "os": "Haiku", "info": {}, "services": [{"name": "rdp", "port": 3389},
             {"name": "ssh", "port": 2222}]})",
         "uidm3",
         "<absent>",
         "<absent>",
         "<absent>",
         "<absent>",
         {"RDP", "SSH:2222"},
         "other",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverUid);
        NRef<QDServerInfo> info = cloudSettingsMachine(c.machine);
        ASSERT_TRUE(info);
        NRef<QDCloudSettings> entry = QDCloudSettings::cloudSettingsWithInfo(info.get(), nullptr);
        ASSERT_TRUE(entry);
        EXPECT_EQ(c.serverUid, cloudSettingsValue(entry.get(), kRFBKeyServerUid));
        EXPECT_EQ(c.name, cloudSettingsValue(entry.get(), kRFBKeyName));
        EXPECT_EQ(c.groups, cloudSettingsValue(entry.get(), kRFBKeyCategories));
        EXPECT_EQ(c.notes, cloudSettingsValue(entry.get(), kRFBKeyNotes));
        EXPECT_EQ(c.storeThumbnail, cloudSettingsValue(entry.get(), kRFBKeyPrivacyStoreThumbnail));
        EXPECT_EQ(std::string(c.serverUid).substr(3), text(entry->displayAddress()));
        EXPECT_EQ(c.labels, strings(entry->connectionTypeLabels().get()));
        EXPECT_EQ(c.os, text(entry->hostOSName()));
        EXPECT_EQ(info.get(), entry->scannedServerInfo().get());
        // Without a list no subsetting exists, so only the entry's own check speaks.
        NRef<NMutableArray> errors = entry->validate();
        EXPECT_EQ(c.nameError ? 1u : 0u, errors->count());
        NRef<NMutableDictionary> stored = entry->dictionaryRepresentation();
        EXPECT_EQ(c.serverUid, text(ncast<NString>(stored->objectForKey(NSTR("uid")))));
        EXPECT_FALSE(stored->objectForKey(kRFBKeyScannedServerInfo));
    }
    EXPECT_FALSE(QDCloudSettings::cloudSettingsWithInfo(nullptr, nullptr));
}

TEST(CloudSettings, SubsettingTitles) {
    struct Case {
        NString* type;
        int64_t port;
        const char* title;
    };
    const Case cases[] = {
        {kQDConnectionTypeVNC, 5900, "subsettingsVNC"}, {kQDConnectionTypeVNC, 5901, "subsettingsVNC:5901"},
        {kQDConnectionTypeRDP, 3389, "subsettingsRDP"}, {kQDConnectionTypeRDP, 3390, "subsettingsRDP:3390"},
        {kQDConnectionTypeSSH, 22, "subsettingsSSH"},   {kQDConnectionTypeSSH, 2222, "subsettingsSSH:2222"},
        {kQDConnectionTypeQDP, 0, "subsettingsTARN"},   {kQDConnectionTypeQDP, 4000, "subsettingsTARN"},
        {kQDConnectionTypeUnknown, 1, "<null>"},
    };
    for (const Case& c : cases) {
        NRef<QDServerInfoConnection> connection = QDServerInfoConnection::initWithType(c.type, c.port);
        EXPECT_EQ(c.title, text(QDCloudSettings::subsettingName(connection.get()))) << text(c.type) << c.port;
    }
}

class CloudSubsettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
        // The stored subsetting of the VNC connection on 5901, as another device wrote it.
        ASSERT_EQ(0, runTool({"python3", "-c",
                              "import plistlib, sys\n"
                              "open(sys.argv[1], 'wb').write(plistlib.dumps({'serverUid': 'm1 VNC 5901',"
                              " 'connectionType': 'connectionTypeVNC', 'address': 'm1', 'port': 5901,"
                              " 'notes': 'stored on the other device'}, fmt=plistlib.FMT_BINARY))",
                              root.file("servers/m1 VNC 5901.qdsubsettings")},
                             &output))
            << output;
        list = newServerList(root.path(), keychain.get(), false);
        list->start();
        info = cloudSettingsMachine(R"({"machineuid": "m1", "name": "Ann's PC", "os": "Linux",
            "services": [{"name": "qdp"}, {"name": "vnc", "port": 5901}, {"name": "rdp", "port": 3389}]})");
        ASSERT_TRUE(info);
        entry = QDCloudSettings::cloudSettingsWithInfo(info.get(), list.get());
    }
    void TearDown() override {
        if (list) list->stop();
    }

    TempFolder root{"cloudsettings"};
    TempKeychain keychain;
    NRef<QDServerList> list;
    NRef<QDServerInfo> info;
    NRef<QDCloudSettings> entry;
};

TEST_F(CloudSubsettingTest, SubsettingsAreStoredOrNewCachedAndFollowTheEntry) {
    NRef<QDServerInfoConnection> vnc = cloudSettingsConnection(entry.get(), kQDConnectionTypeVNC, 5901);
    NRef<QDServerInfoConnection> rdp = cloudSettingsConnection(entry.get(), kQDConnectionTypeRDP, 3389);
    ASSERT_TRUE(vnc && rdp);

    // The stored one, read from its file.
    NRef<RFBServerSettings> stored = entry->subsettingForConnection(vnc.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ("stored on the other device", text(stored->stringForKey(kRFBKeyNotes)));
    EXPECT_EQ("m1 VNC 5901", text(stored->serverUid()));
    EXPECT_EQ("Ann's PC", text(stored->stringForKey(kRFBKeyName)));
    EXPECT_EQ(stored.get(), entry->subsettingForConnection(vnc.get()).get());

    // A new one: its type and port, the machine, marked as a subsetting, not written.
    NRef<RFBServerSettings> fresh = entry->subsettingForConnection(rdp.get());
    ASSERT_TRUE(fresh);
    EXPECT_EQ("connectionTypeRDP", text(fresh->stringForKey(NSTR("connectionType"))));
    EXPECT_EQ(3389, fresh->port());
    EXPECT_EQ("m1 RDP", text(fresh->serverUid()));
    EXPECT_TRUE(fresh->boolForKey(kQDServerStorageIsSubsettingKey));
    EXPECT_FALSE(exists(root.file("servers/m1 RDP.qdsubsettings")));

    // Renaming the entry renames what is handed out afterwards.
    (void)entry->setObjectForKey(NSTR("Ann's laptop"), kRFBKeyName);
    EXPECT_EQ("Ann's laptop", text(entry->subsettingForConnection(rdp.get())->stringForKey(kRFBKeyName)));

    // A copy has subsettings of its own.
    NRef<QDCloudSettings> copy = ncast<QDCloudSettings>(entry->copy());
    ASSERT_TRUE(copy);
    NRef<RFBServerSettings> copied = copy->cachedSubsetting(vnc.get());
    ASSERT_TRUE(copied);
    EXPECT_NE(stored.get(), copied.get());
    EXPECT_EQ("m1 VNC 5901", text(copied->serverUid()));
    EXPECT_EQ("uidm1", text(copy->serverUid()));

    // Removed from the cache, it is fetched again.
    entry->removeSubsetting(vnc.get());
    EXPECT_FALSE(entry->cachedSubsetting(vnc.get()));
    NRef<RFBServerSettings> again = entry->subsettingForConnection(vnc.get());
    ASSERT_TRUE(again);
    EXPECT_NE(stored.get(), again.get());

    // The own protocol first; every connection's subsetting in order.
    NRef<RFBServerSettings> connect = entry->connectionSettings();
    ASSERT_TRUE(connect);
    EXPECT_EQ("m1 TARN", text(connect->serverUid()));
    EXPECT_EQ(3u, entry->subsettingsForConnections()->count());
    EXPECT_EQ(0u, entry->validate()->count());
}

TEST_F(CloudSubsettingTest, OnlyRemoteDesktopGivesNoConnectionSettings) {
    NRef<QDServerInfo> rdpOnly = cloudSettingsMachine(
        R"({"machineuid": "m9", "name": "RDP box", "services": [{"name": "rdp", "port": 3389}]})");
    NRef<QDCloudSettings> box = QDCloudSettings::cloudSettingsWithInfo(rdpOnly.get(), list.get());
    EXPECT_FALSE(box->connectionSettings());
    EXPECT_EQ(1u, box->subsettingsForConnections()->count());
}

}  // namespace
