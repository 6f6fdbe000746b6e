// Quick-connect texts and the two histories: the grammar (protocol words, ports, blanks, refused
// forms) and its round trip with the storage's subsetting keys; the connection history's rules (what
// is recorded, moving to the front, the limit from any starting length, what is shown) and the
// quick-connect history in the application settings (from a missing, damaged, full or overlong
// setting); the subsettings a text names and their removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NPropertyList.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDQuickConnect.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"

using namespace serverstest;

namespace {

TEST(QuickConnectText, Grammar) {
    struct Case {
        std::u16string in;
        bool ok;
        const char* machine;  // the machine uid handed out ("<null>": none)
        const char* type;
        int64_t port;
    };
    const Case cases[] = {
        {u"m1 VNC", true, "m1", "connectionTypeVNC", 5900},
        {u"m1 RDP", true, "m1", "connectionTypeRDP", 3389},
        {u"m1 TARN", true, "m1", "connectionTypeQDP", 0},
        {u"m1 RDP 3390", true, "m1", "connectionTypeRDP", 3390},
        {u"m1 VNC 5901", true, "m1", "connectionTypeVNC", 5901},
        {u"m1 TARN 4000", true, "m1", "connectionTypeQDP", 4000},
        {u"m1 VNC 0", true, "m1", "connectionTypeVNC", 0},
        {u"m1 VNC 65535", true, "m1", "connectionTypeVNC", 65535},
        {u"m1 VNC 005901", true, "m1", "connectionTypeVNC", 5901},
        // A third component that is no number gives port 0; components after it are ignored.
        {u"m1 VNC x", true, "m1", "connectionTypeVNC", 0},
        {u"m1 VNC 12x", true, "m1", "connectionTypeVNC", 0},
        {u"m1 RDP -1", true, "m1", "connectionTypeRDP", 0},
        {u"m1 RDP +3390", true, "m1", "connectionTypeRDP", 0},
        {u"m1 VNC ", true, "m1", "connectionTypeVNC", 0},
        {u"m1 VNC 5901 extra words", true, "m1", "connectionTypeVNC", 5901},
        {u"m1 VNC \u0661\u0662", true, "m1", "connectionTypeVNC", 0},
        {u"caf\u00e9-\U0001F600 TARN", true, "caf\u00e9-\U0001F600", "connectionTypeQDP", 0},
        // A number above the highest port names no connection (and never wraps around).
        {u"m1 VNC 65536", false, "m1", nullptr, 0},
        {u"m1 VNC 99999999999999999999999999", false, "m1", nullptr, 0},
        // Words are exact; SSH is no quick-connect word.
        {u"m1 vnc", false, "m1", nullptr, 0},
        {u"m1 Rdp", false, "m1", nullptr, 0},
        {u"m1 SSH", false, "m1", nullptr, 0},
        {u"m1 SSH 22", false, "m1", nullptr, 0},
        {u"m1 VNC:5901", false, "m1", nullptr, 0},
        // Blanks: every one ends a component.
        {u"m1  VNC", false, "m1", nullptr, 0},
        {u"m1\tVNC", false, "<null>", nullptr, 0},
        {u"m1 \u00a0VNC", false, "m1", nullptr, 0},
        {u" VNC", false, "", nullptr, 0},
        {u" m1 VNC", false, "", nullptr, 0},
        {u"m1", false, "<null>", nullptr, 0},
        {u"", false, "<null>", nullptr, 0},
        {u" ", false, "", nullptr, 0},
    };
    for (const Case& c : cases) {
        NRef<NString> in = NString::stringWithCharacters(c.in.data(), c.in.size());
        SCOPED_TRACE(text(in));
        NRef<NString> machine;
        NRef<QDServerInfoConnection> connection =
            QDServerInfoConnection::initWithType(kQDConnectionTypeSSH, 1);
        NResult status = QDServerList::parseQuickConnectString(in.get(), &machine, &connection);
        EXPECT_EQ(c.ok ? 0 : -1, status.code());
        EXPECT_EQ(c.machine, text(machine));
        NRef<QDServerInfoConnection> handed;
        EXPECT_EQ(c.ok, QDServerList::quickConnectConnection(in.get(), &handed));
        EXPECT_EQ(c.ok, QDServerList::quickConnectConnection(in.get(), nullptr));
        if (!c.ok) {
            EXPECT_FALSE(connection);
            EXPECT_FALSE(handed);
            continue;
        }
        ASSERT_TRUE(connection && handed);
        EXPECT_EQ(c.type, text(connection->connectionType()));
        EXPECT_EQ(c.port, connection->port());
        EXPECT_TRUE(connection->isEqual(handed.get()));
    }
    EXPECT_EQ(-1, QDServerList::parseQuickConnectString(nullptr, nullptr, nullptr).code());
    EXPECT_FALSE(QDServerList::quickConnectConnection(nullptr, nullptr));
}

// Every subsetting key the storage makes for a quick-connect type reads back as its connection, so
// a keychain service or a subsetting file names the connection it was made for.
TEST(QuickConnectText, SubsettingKeysReadBack) {
    struct Case {
        NString* type;
        int64_t port;
        const char* key;
    };
    const Case cases[] = {
        {kQDConnectionTypeVNC, 5900, "m1 VNC"}, {kQDConnectionTypeVNC, 5901, "m1 VNC 5901"},
        {kQDConnectionTypeRDP, 3389, "m1 RDP"}, {kQDConnectionTypeRDP, 3390, "m1 RDP 3390"},
        {kQDConnectionTypeQDP, 0, "m1 TARN"},   {kQDConnectionTypeVNC, 65535, "m1 VNC 65535"},
        {kQDConnectionTypeRDP, 1, "m1 RDP 1"},
    };
    for (const Case& c : cases) {
        NRef<QDServerInfoConnection> connection = QDServerInfoConnection::initWithType(c.type, c.port);
        NRef<NString> key = QDServerStorage::subsettingKeyForConnection(NSTR("m1"), connection.get());
        EXPECT_EQ(c.key, text(key));
        NRef<NString> machine;
        NRef<QDServerInfoConnection> parsed;
        ASSERT_EQ(0, QDServerList::parseQuickConnectString(key.get(), &machine, &parsed).code()) << c.key;
        EXPECT_EQ("m1", text(machine));
        EXPECT_TRUE(parsed->isEqual(connection.get())) << c.key;
    }
    // An SSH connection's key carries no port and does not read.
    NRef<QDServerInfoConnection> ssh = QDServerInfoConnection::initWithType(kQDConnectionTypeSSH, 2222);
    EXPECT_FALSE(QDServerList::quickConnectConnection(
        QDServerStorage::subsettingKeyForConnection(NSTR("m1"), ssh.get()).get(), nullptr));
}

// What the list announces of its histories.
class QuickConnectRecorder : public NObject {
    N_OBJECT(QuickConnectRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QuickConnectRecorder)
        return NObject::cast(token);
    }
    void observe(QDServerList* list) {
        list->historyObservers().addMethod(this, &QuickConnectRecorder::historyChanged);
        list->quickConnectHistoryObservers().addMethod(this, &QuickConnectRecorder::quickChanged);
    }
    void historyChanged(NRef<QDServerList>, NRef<NArray> uids) {
        ++historyCalls;
        history = strings(uids.get());
    }
    void quickChanged(NRef<QDServerList>) { ++quickCalls; }
    int historyCalls = 0;
    int quickCalls = 0;
    std::vector<std::string> history;
};

// The stored computer of the "present" folder.
constexpr char kQuickConnectAlpha[] = "11111111-0000-0000-0000-000000000001";

std::vector<std::string> quickConnectEntries(const std::string& prefix, int count) {
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) entries.push_back(prefix + std::to_string(i) + " TARN");
    return entries;
}

// Writes the history file as an older version or another device left it, with python's plistlib.
bool writeHistoryFile(const std::string& path, const std::vector<std::string>& entries) {
    std::vector<std::string> command{"python3", "-c",
                                     "import plistlib, sys\n"
                                     "open(sys.argv[1], 'wb').write(plistlib.dumps(sys.argv[2:],"
                                     " fmt=plistlib.FMT_BINARY))",
                                     path};
    command.insert(command.end(), entries.begin(), entries.end());
    std::string output;
    return runTool(command, &output) == 0;
}

NRef<NMutableArray> quickConnectArray(const std::vector<std::string>& entries) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const std::string& entry : entries) array->addObject(str(entry).get());
    return array;
}

class QuickConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
        settings = nnew<NAppSettingsGeneric>();
        (void)settings->loadFromPath(str(settingsFolder.file("appsettings.plist")).get());
        startList();
    }
    void TearDown() override {
        if (list) list->stop();
        list = nullptr;
    }
    void startList() {
        if (list) list->stop();
        QDServerList::Services services;
        services.appSettings = NRef<NAppSettings>(settings.get());
        list = newServerList(root.path(), keychain.get(), false, nullptr, services);
        list->start();
        recorder = nnew<QuickConnectRecorder>();
        recorder->observe(list.get());
    }
    // The cloud computer "m1" with TARN and VNC on 5901.
    void listCloudComputer() {
        NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
        machine->setObjectForKey(NSTR("m1"), NSTR("machineuid"));
        machine->setObjectForKey(NSTR("Ann's PC"), NSTR("name"));
        NRef<NMutableArray> services = NMutableArray::array();
        NRef<NMutableDictionary> qdp =
            NMutableDictionary::dictionaryWithObjectForKey(NSTR("qdp"), NSTR("name"));
        NRef<NMutableDictionary> vnc =
            NMutableDictionary::dictionaryWithObjectForKey(NSTR("vnc"), NSTR("name"));
        vnc->setObjectForKey(NNumber::numberWithInt(5901).get(), NSTR("port"));
        services->addObject(qdp.get());
        services->addObject(vnc.get());
        machine->setObjectForKey(services.get(), NSTR("services"));
        list->cloudServersDidChange(
            list->inetScanner(), true,
            NArray::arrayWithObject(QDServerInfo::serverInfoWithCloudMachine(machine.get()).get()));
    }
    // The history file as it is on the disk.
    std::vector<std::string> historyFile() {
        NRef<NData> data = NData::dataWithContentsOfFile(str(root.file("history.plist")).get());
        return strings(ncast<NArray>(data ? NPropertyList::propertyListWithData(data.get()) : nullptr).get());
    }
    // The quick-connect history as a fresh read of the settings file has it.
    std::vector<std::string> quickHistoryFile() {
        NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
        (void)reread->loadFromPath(str(settingsFolder.file("appsettings.plist")).get());
        NRef<NObject> value = reread->objectForKey(kQDServerListQuickConnectHistoryKey);
        NArray* array = ncast<NArray>(value.get());
        return array ? strings(array) : std::vector<std::string>{"<no array>"};
    }

    TempFolder root{"quickconnect"};
    TempFolder settingsFolder{"quickconnect-settings"};
    TempKeychain keychain;
    NRef<NAppSettingsGeneric> settings;
    NRef<QDServerList> list;
    NRef<QuickConnectRecorder> recorder;
};

// What is recorded: a TARN text always, another text only with its cloud computer, a stored
// computer's uid; nothing else, and then no observer runs.
TEST_F(QuickConnectTest, HistoryRecordsWhatResolves) {
    struct Case {
        const char* entry;
        bool cloud;  // the cloud computer m1 is listed
        bool recorded;
    };
    const Case cases[] = {
        {"m9 TARN", false, true},
        {"m9 VNC", false, false},
        {"m1 VNC 5901", false, false},
        {"m1 VNC 5901", true, true},
        {"m1 TARN", true, true},
        {"m1 vnc 5901", true, false},
        {kQuickConnectAlpha, false, true},
        {"U-ONE", false, true},
        {"no-such-computer", true, false},
        {"uidm1", true, false},  // a cloud computer's own uid names no connection
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        startList();
        ASSERT_EQ(NResultOK, list->storage()->clearHistory());
        if (c.cloud) listCloudComputer();
        recorder->historyCalls = 0;
        list->addToHistory(str(c.entry).get());
        std::vector<std::string> expected;
        if (c.recorded) expected.push_back(c.entry);
        EXPECT_EQ(expected, historyFile());
        EXPECT_EQ(expected, strings(list->history().get()));
        EXPECT_EQ(c.recorded ? 1 : 0, recorder->historyCalls);
        if (c.recorded) {
            EXPECT_EQ(expected, recorder->history);
        }
    }
    list->addToHistory(nullptr);
    EXPECT_EQ(std::vector<std::string>{}, historyFile());
}

// The entry goes to the front without repeats and at most ten stay, whatever the file held before.
TEST_F(QuickConnectTest, HistoryLimitFromAnyStartingLength) {
    struct Case {
        int startLength;
        int existingAt;  // index of the added entry in the starting history, -1: a new entry
    };
    const Case cases[] = {{0, -1}, {1, 0},   {9, -1},  {9, 8},   {10, -1}, {10, 9},
                          {10, 0}, {11, -1}, {11, 10}, {25, -1}, {25, 3},  {25, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startLength) + "/" + std::to_string(c.existingAt));
        std::vector<std::string> start = quickConnectEntries("q", c.startLength);
        ASSERT_TRUE(writeHistoryFile(root.file("history.plist"), start));
        startList();
        ASSERT_EQ(start, strings(list->storage()->history().get()));
        const std::string entry = c.existingAt < 0 ? "new TARN" : start[c.existingAt];
        list->addToHistory(str(entry).get());
        std::vector<std::string> expected{entry};
        for (const std::string& old : start) {
            if (old != entry && expected.size() < kQDServerStorageHistoryLimit) expected.push_back(old);
        }
        EXPECT_EQ(expected, historyFile());
        EXPECT_EQ(expected, strings(list->history().get()));
    }
}

// Shown are the entries that still resolve, in order; the cloud ones follow the machine list.
TEST_F(QuickConnectTest, HistoryShowsWhatStillResolves) {
    const std::vector<std::string> stored = {"m1 VNC 5901", "gone",   "m2 RDP", kQuickConnectAlpha,
                                             "m7 TARN",     "m1 RDP", "m1 vnc"};
    ASSERT_TRUE(writeHistoryFile(root.file("history.plist"), stored));
    startList();
    bool dropped = false;
    EXPECT_EQ((std::vector<std::string>{kQuickConnectAlpha, "m7 TARN"}),
              strings(list->historyServerUids(&dropped).get()));
    EXPECT_TRUE(dropped);
    listCloudComputer();
    // The machine offers no RDP, but a subsetting can be made for any quick-connect connection.
    EXPECT_EQ((std::vector<std::string>{"m1 VNC 5901", kQuickConnectAlpha, "m7 TARN", "m1 RDP"}),
              strings(list->history().get()));
    list->cloudServersDidChange(list->inetScanner(), false, NArray::array());
    EXPECT_EQ((std::vector<std::string>{kQuickConnectAlpha, "m7 TARN"}), strings(list->history().get()));
    // Nothing is removed from the file by showing it.
    EXPECT_EQ(stored, historyFile());

    recorder->historyCalls = 0;
    list->clearHistory();
    EXPECT_EQ(std::vector<std::string>{}, historyFile());
    EXPECT_EQ(1, recorder->historyCalls);
    EXPECT_EQ(std::vector<std::string>{}, recorder->history);
}

// "qcHistory": from whatever the setting holds, the entry goes to the front, repeats and non-texts
// leave, at most ten stay, the file is written and the observers hear of it.
TEST_F(QuickConnectTest, QuickConnectHistoryFromAnySetting) {
    struct Case {
        const char* name;
        NRef<NObject> setting;  // null: missing
        std::vector<std::string> expected;
    };
    std::vector<std::string> ten = quickConnectEntries("m", 10);
    std::vector<std::string> tenAfter{"new"};
    tenAfter.insert(tenAfter.end(), ten.begin(), ten.begin() + 9);
    std::vector<std::string> overlong = quickConnectEntries("m", 25);
    std::vector<std::string> overlongAfter{"new"};
    overlongAfter.insert(overlongAfter.end(), overlong.begin(), overlong.begin() + 9);
    NRef<NMutableArray> mixed = quickConnectArray({"a", "new", "b", "new"});
    mixed->insertObjectAtIndex(NNumber::numberWithInt(7).get(), 1);
    const Case cases[] = {
        {"missing", nullptr, {"new"}},
        {"not an array", NRef<NObject>(NSTR("new")), {"new"}},
        {"empty", NRef<NObject>(NArray::array().get()), {"new"}},
        {"full", NRef<NObject>(quickConnectArray(ten).get()), tenAfter},
        {"overlong", NRef<NObject>(quickConnectArray(overlong).get()), overlongAfter},
        {"present last of ten",
         NRef<NObject>(quickConnectArray([&] {
                           std::vector<std::string> v = ten;
                           v[9] = "new";
                           return v;
                       }())
                           .get()),
         [&] {
             std::vector<std::string> v{"new"};
             v.insert(v.end(), ten.begin(), ten.begin() + 9);
             return v;
         }()},
        {"repeats and a number", NRef<NObject>(mixed.get()), {"new", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setObjectForKey(c.setting.get(), kQDServerListQuickConnectHistoryKey);
        recorder->quickCalls = 0;
        list->addQuickConnectHistory(NSTR("new"));
        EXPECT_EQ(c.expected, strings(list->quickConnectHistory().get()));
        EXPECT_EQ(c.expected, quickHistoryFile());
        EXPECT_EQ(1, recorder->quickCalls);
    }
    // Nothing to record: nothing changes and nobody hears of it.
    recorder->quickCalls = 0;
    list->addQuickConnectHistory(nullptr);
    list->addQuickConnectHistory(NSTR(""));
    EXPECT_EQ(0, recorder->quickCalls);
    EXPECT_EQ((std::vector<std::string>{"new", "a", "b"}), strings(list->quickConnectHistory().get()));

    // The quick-connect history is the application's, not the account's.
    startList();
    EXPECT_EQ((std::vector<std::string>{"new", "a", "b"}), strings(list->quickConnectHistory().get()));
    settings->setObjectForKey(NSTR("damaged"), kQDServerListQuickConnectHistoryKey);
    EXPECT_EQ(0u, list->quickConnectHistory()->count());
}

// A text names a cloud connection's subsetting; removing it drops the cached one and its files,
// also when the cloud computer is gone.
TEST_F(QuickConnectTest, SubsettingsNamedByTexts) {
    listCloudComputer();
    NRef<QDCloudSettings> cloud;
    NRef<RFBServerSettings> subsetting = list->cloudSettingsForServer(NSTR("m1 VNC 5901"), &cloud);
    ASSERT_TRUE(subsetting && cloud);
    EXPECT_EQ("m1", text(cloud->machineUID()));
    EXPECT_EQ("m1 VNC 5901", text(subsetting->serverUid()));
    EXPECT_EQ(cloud.get(), list->cloudServerWithUid(NSTR("m1 VNC 5901")).get());
    EXPECT_EQ(subsetting.get(), list->cloudSettingsForServer(NSTR("m1 VNC 5901"), nullptr).get());
    for (const char* other : {"m2 VNC", "m1 vnc 5901", "m1", "", " VNC 5901"}) {
        NRef<QDCloudSettings> none = cloud;
        EXPECT_FALSE(list->cloudSettingsForServer(str(other).get(), &none)) << other;
        EXPECT_FALSE(none) << other;
        EXPECT_FALSE(list->cloudServerWithUid(str(other).get())) << other;
    }

    // Saved, then removed by its text: the cached one goes and so do both files.
    (void)subsetting->setObjectForKey(NSTR("a note"), kRFBKeyNotes);
    NResult saved = NResultFail;
    (void)list->saveServer(subsetting.get(), &saved);
    ASSERT_EQ(NResultOK, saved);
    const std::string item = root.file("servers/m1 VNC 5901.qdsubsettings");
    ASSERT_TRUE(exists(item));
    NRef<RFBServerSettings> cached = list->cloudSettingsForServer(NSTR("m1 VNC 5901"), nullptr);
    EXPECT_EQ("a note", text(cached->stringForKey(kRFBKeyNotes)));
    list->removeCloudSubsetting(NSTR("m1 VNC 5901"));
    EXPECT_FALSE(exists(item));
    EXPECT_FALSE(exists(root.file("deviceSettings/m1 VNC 5901.qdsubsettings")));
    NRef<RFBServerSettings> fresh = list->cloudSettingsForServer(NSTR("m1 VNC 5901"), nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_NE(cached.get(), fresh.get());
    EXPECT_EQ("<null>", text(fresh->stringForKey(kRFBKeyNotes)));

    // The cloud computer gone, the file still goes; a text that does not read removes nothing.
    (void)fresh->setObjectForKey(NSTR("again"), kRFBKeyNotes);
    (void)list->saveServer(fresh.get(), &saved);
    ASSERT_TRUE(exists(item));
    list->cloudServersDidChange(list->inetScanner(), false, NArray::array());
    list->removeCloudSubsetting(NSTR("m1 vnc 5901"));
    list->removeCloudSubsetting(NSTR("m1  VNC 5901"));
    EXPECT_TRUE(exists(item));
    list->removeCloudSubsetting(NSTR("m1 VNC 5901"));
    EXPECT_FALSE(exists(item));
    list->removeCloudSubsetting(NSTR("m1 VNC 5901"));  // already gone: nothing to do
}

}  // namespace
