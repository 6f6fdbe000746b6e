// The server list's lookups and group operations over a storage folder written by python's plistlib:
// group indexes from outside are checked ("All computers" stays first), removing a group takes it
// out of every computer on disk, and the small parsers (item file names, service records) answer
// what their input holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"
#include "support/QtTestSupport.h"

using namespace serverstest;

namespace {

const char kQueriesAlpha[] = "11111111-0000-0000-0000-000000000001";

class QueriesRecorder : public NObject {
    N_OBJECT(QueriesRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QueriesRecorder)
        return NObject::cast(token);
    }
    void reloaded(NRef<QDServerList>) { ++reloads; }
    void updated(NRef<QDServerList>, NRef<QDNetScanner> scanner) { updates.push_back(text(scanner->uid())); }
    int reloads = 0;
    std::vector<std::string> updates;
};

class QueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
        list = newServerList(root.path(), keychain.get());
        list->start();
        list->scannersReloadedObservers().addMethod(recorder.get(), &QueriesRecorder::reloaded);
        list->scannerUpdatedObservers().addMethod(recorder.get(), &QueriesRecorder::updated);
    }
    void TearDown() override {
        if (list) list->stop();
    }

    NRef<QDNetScannerStored> group(const char* uid, const char* name) {
        return QDNetScannerStored::create(str(uid).get(), str(name).get(), list.get());
    }
    std::vector<std::string> scannerUids() {
        std::vector<std::string> uids;
        NFOREACH(QDNetScanner, scanner, list->scanners()) uids.push_back(text(scanner->uid()));
        return uids;
    }
    std::vector<std::string> storedGroupUids() {
        std::vector<std::string> uids;
        NFOREACH(NDictionary, record, list->storage()->loadCategories()) {
            uids.push_back(text(ncast<NString>(record->objectForKey(kQDServerStorageGroupUIDKey))));
        }
        return uids;
    }
    // Alpha's groups as its file on disk holds them.
    std::vector<std::string> alphaGroupsOnDisk() {
        NRef<QDServerStorage> other = openStorage(root.path(), keychain.get());
        NRef<NMutableArray> servers = NMutableArray::array();
        NRef<NMutableSet> changed;
        EXPECT_EQ(NResultOK, other->load(servers.get(), &changed));
        RFBServerSettings* alpha = serverWithUid(servers.get(), kQueriesAlpha);
        return alpha ? strings(alpha->categories().get()) : std::vector<std::string>{"<no alpha>"};
    }

    TempFolder root{"queries"};
    TempKeychain keychain;
    NRef<QDServerList> list;
    NRef<QueriesRecorder> recorder = nnew<QueriesRecorder>();
};

TEST_F(QueriesTest, GroupOperationsCheckTheirIndexes) {
    NRef<NMutableArray> added = NMutableArray::array();
    added->addObject(group("G-TWO", "Lab").get());
    added->addObject(group("G-THREE", "Home").get());
    list->addScanners(added.get());
    const std::vector<std::string> groups = {"__allServers__", "G-ONE", "G-TWO", "G-THREE"};
    ASSERT_EQ(groups, scannerUids());
    EXPECT_EQ((std::vector<std::string>{"G-ONE", "G-TWO", "G-THREE"}), storedGroupUids());
    EXPECT_EQ((std::vector<std::string>{"G-ONE", "G-TWO", "G-THREE"}), strings(list->categoryUIDs().get()));

    struct Refused {
        const char* what;
        std::function<bool()> call;
    };
    const Refused refused[] = {
        {"remove 0", [&] { return list->removeScannerAtIndex(0); }},
        {"remove past the end", [&] { return list->removeScannerAtIndex(4); }},
        {"remove NNotFound", [&] { return list->removeScannerAtIndex(NNotFound); }},
        {"move from 0", [&] { return list->moveScanner(0, 2); }},
        {"move to 0", [&] { return list->moveScanner(2, 0); }},
        {"move past the end", [&] { return list->moveScanner(1, 4); }},
        {"move from past the end", [&] { return list->moveScanner(9, 1); }},
    };
    const int reloads = recorder->reloads;
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(r.call());
        EXPECT_EQ(groups, scannerUids());
    }
    EXPECT_EQ(reloads, recorder->reloads);
    EXPECT_EQ((std::vector<std::string>{"G-ONE", "G-TWO", "G-THREE"}), storedGroupUids());

    ASSERT_TRUE(list->moveScanner(3, 1));
    EXPECT_EQ((std::vector<std::string>{"__allServers__", "G-THREE", "G-ONE", "G-TWO"}), scannerUids());
    EXPECT_EQ((std::vector<std::string>{"G-THREE", "G-ONE", "G-TWO"}), storedGroupUids());

    // Removing a group takes every occurrence out of its members, on disk too.
    list->setServerCategories(NArray::arrayWithObjects(NSTR("G-ONE"), NSTR("G-TWO"), NSTR("G-ONE")).get(),
                              str(kQueriesAlpha).get());
    ASSERT_EQ((std::vector<std::string>{"G-ONE", "G-TWO", "G-ONE"}), alphaGroupsOnDisk());
    recorder->updates.clear();
    list->removeScanner(group("G-ONE", "renamed copy").get());
    EXPECT_EQ((std::vector<std::string>{"__allServers__", "G-THREE", "G-TWO"}), scannerUids());
    EXPECT_EQ((std::vector<std::string>{"G-THREE", "G-TWO"}), storedGroupUids());
    EXPECT_EQ(std::vector<std::string>{"G-TWO"}, alphaGroupsOnDisk());
    EXPECT_NE(std::find(recorder->updates.begin(), recorder->updates.end(), "G-TWO"),
              recorder->updates.end());

    // A renamed copy replaces its group; a scanner of no group changes nothing.
    list->replaceScanner(group("G-TWO", "Lab 2").get());
    EXPECT_EQ("Lab 2", text(list->categoryName(NSTR("G-TWO"))));
    list->replaceScanner(group("G-NONE", "Nowhere").get());
    EXPECT_EQ((std::vector<std::string>{"__allServers__", "G-THREE", "G-TWO"}), scannerUids());
    EXPECT_EQ((std::vector<std::string>{"Home", "Lab 2"}),
              strings(list->categoryNames(NArray::arrayWithObjects(NSTR("__allServers__"), NSTR("G-THREE"),
                                                                   NSTR("G-X"), NSTR("G-TWO"))
                                              .get())
                          .get()));

    // Without notify the file is written and nothing is announced.
    recorder->updates.clear();
    list->setServerCategories(NArray::arrayWithObject(NSTR("G-THREE")).get(), str(kQueriesAlpha).get(),
                              false);
    EXPECT_TRUE(recorder->updates.empty());
    EXPECT_EQ(std::vector<std::string>{"G-THREE"}, alphaGroupsOnDisk());
}

TEST_F(QueriesTest, Lookups) {
    EXPECT_EQ(list->allServersScanner().get(), list->scannerForCategoryUID(NSTR("__allServers__")).get());
    EXPECT_FALSE(list->categoryName(NSTR("__allServers__")));
    NRef<NString> unifiedUid = list->unifiedScanner()->uid();
    EXPECT_EQ(static_cast<QDNetScanner*>(list->unifiedScanner().get()),
              list->scannerWithUid(unifiedUid.get()).get());
    EXPECT_EQ(1u, list->scannersInSection(1)->count());
    EXPECT_FALSE(list->scannersInSection(2));
    EXPECT_TRUE(list->serverWithUid(str(kQueriesAlpha).get()));
    EXPECT_FALSE(list->serverWithUid(NSTR("nobody")));

    // Shared-item users: RD gateways only for RDP computers.
    for (NString* type : {kQDConnectionTypeVNC, kQDConnectionTypeRDP}) {
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            type, NSTR("user"), NSTR("127.0.0.9"), list->storageKeychain().get());
        (void)settings->setObjectForKey(NSTR("R-ONE"), kRFBKeyRDPTsgUID);
        (void)settings->setObjectForKey(NSTR("S-ONE"), kRFBKeySSHTunnelUID);
        list->servers()->addObject(settings.get());
    }
    EXPECT_EQ(1u, list->serversUsingRDGateway(NSTR("R-ONE"))->count());
    EXPECT_EQ(2u, list->serversUsingSSHServer(NSTR("S-ONE"))->count());

    struct NameCase {
        const char* name;
        const char* uid;
    };
    const NameCase names[] = {
        {"11111111-0000-0000-0000-000000000001.qdserver", kQueriesAlpha},
        {"/folder/servers/ABC.sshserver", "ABC"},
        {"m1 VNC 5901.qdsubsettings", "VNC 5901"},
        {"two words.qdserver", "words"},
        {"%002ehidden.qdserver", ".hidden"},
        {".DS_Store", "<null>"},
        {"README", "<null>"},
    };
    for (const NameCase& c : names)
        EXPECT_EQ(c.uid, text(QDServerList::uidOfItemFileName(str(c.name).get()))) << c.name;

    auto address = [](const char* host, int port) {
        NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
        if (host) record->setObjectForKey(str(host).get(), NSTR("address"));
        if (port >= 0) record->setObjectForKey(NNumber::numberWithInt(port).get(), NSTR("port"));
        return record;
    };
    struct ServiceCase {
        const char* hostName;
        NRef<NArray> addresses;
        bool answer;
        std::string host;
        int32_t port;
    };
    const ServiceCase services[] = {
        {"pc.local", NArray::arrayWithObject(address("127.0.0.7", 5900).get()), true, "pc.local", 5900},
        {"pc.local", NArray::array(), false, "pc.local", -1},
        {nullptr, NArray::arrayWithObject(address("127.0.0.7", 5901).get()), true, "127.0.0.7", 5901},
        {nullptr, nullptr, false, "<null>", -1},
        {nullptr, NArray::arrayWithObject(address("127.0.0.7", -1).get()), false, "<null>", -1},
    };
    for (const ServiceCase& c : services) {
        NRef<NMutableDictionary> service = NMutableDictionary::dictionary();
        if (c.hostName) service->setObjectForKey(str(c.hostName).get(), NSTR("hostName"));
        if (c.addresses) service->setObjectForKey(c.addresses.get(), NSTR("serviceAddresses"));
        NRef<NString> host;
        int32_t port = -1;
        EXPECT_EQ(c.answer, QDServerList::serviceHostAndPort(service.get(), &host, &port)) << c.host;
        EXPECT_EQ(c.host, text(host));
        EXPECT_EQ(c.port, port);
    }
}

}  // namespace

namespace {

// A cloud computer's subsetting is saved as its subsetting file; removing the computer keeps it in
// the list (until the next machine list) and takes it out of the account, with its subsetting files,
// only on the caller's confirmation.
TEST_F(QueriesTest, CloudComputersLeaveTheAccountOnlyWhenConfirmed) {
    NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
    machine->setObjectForKey(NSTR("m1"), NSTR("machineuid"));
    NRef<NMutableDictionary> service = NMutableDictionary::dictionary();
    service->setObjectForKey(NSTR("vnc"), NSTR("name"));
    service->setObjectForKey(NNumber::numberWithInt(5901).get(), NSTR("port"));
    machine->setObjectForKey(NArray::arrayWithObject(service.get()).get(), NSTR("services"));
    list->cloudServersDidChange(
        list->inetScanner(), true,
        NArray::arrayWithObject(QDServerInfo::serverInfoWithCloudMachine(machine.get()).get()));
    NRef<QDCloudSettings> cloud = list->serverWithMachineUID(NSTR("m1"));
    ASSERT_TRUE(cloud);
    ASSERT_EQ(1u, cloud->connections()->count());
    NRef<QDServerInfoConnection> connection =
        ncast<QDServerInfoConnection>(cloud->connections()->objectAtIndex(0));
    NRef<RFBServerSettings> subsetting = cloud->subsettingForConnection(connection.get());
    ASSERT_TRUE(subsetting);
    (void)subsetting->setObjectForKey(NSTR("a note"), kRFBKeyNotes);
    NResult saved = NResultFail;
    (void)list->saveServer(subsetting.get(), &saved);
    ASSERT_EQ(NResultOK, saved);
    NRef<NString> file = QDServerStorage::subsettingFileName(NSTR("m1"), connection.get());
    const std::string path = root.file("servers/" + text(file));
    ASSERT_TRUE(exists(path));

    NRef<NString> uid = cloud->serverUid();
    list->removeServerWithUid(uid.get(), false);
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(list->serverWithUid(uid.get()));
    list->removeServerWithUid(uid.get(), true);
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(list->serverWithUid(uid.get()));  // until the account's next machine list
}

}  // namespace
