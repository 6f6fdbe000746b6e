// The import of the local storage into the signed-in account's storage, over a real local folder
// written by python's plistlib and an account folder behind a stand-in of the cloud file storage: all
// kinds land in the account's folder bound to its keychain, a second import copies nothing, the
// source's bytes never change, and a failing SSH server save ends the import with nothing of it left.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/io/NJSON.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"

using namespace serverstest;

namespace {

// How often each of the list's item lists and the group rebuild were raised.
class StorageImportRecorder : public NObject {
    N_OBJECT(StorageImportRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StorageImportRecorder)
        return NObject::cast(token);
    }
    void observe(QDServerList* list) {
        list->sshServersObservers().addMethod(this, &StorageImportRecorder::ssh);
        list->rdGatewaysObservers().addMethod(this, &StorageImportRecorder::rdg);
        list->commonCredentialsObservers().addMethod(this, &StorageImportRecorder::cred);
        list->scannersReloadedObservers().addMethod(this, &StorageImportRecorder::groups);
    }
    void ssh(NRef<QDServerList>) { events.push_back("ssh"); }
    void rdg(NRef<QDServerList>) { events.push_back("rdg"); }
    void cred(NRef<QDServerList>) { events.push_back("cred"); }
    void groups(NRef<QDServerList>) { events.push_back("groups"); }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
};

// Every file under the folder with its bytes, leaving out the subfolder given.
std::map<std::string, std::string> storageImportFiles(const std::string& root, const std::string& skip) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (path.rfind(skip, 0) == 0 || !entry.is_regular_file()) continue;
        files[path] = readFile(path);
    }
    return files;
}

std::vector<int64_t> storageImportCounts(QDStorageImportStats* stats) {
    if (!stats) return {};
    return {stats->serverCount,           stats->sshServerCount, stats->rdGatewayCount,
            stats->commonCredentialCount, stats->groupCount,     stats->subsettingCount};
}

class StorageImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
        // A secret of the local storage's shared credential, stored as the local storage keeps it.
        NRef<QDServerStorage> local = openStorage(root.path(), keychain.get());
        NRef<NMutableArray> servers = NMutableArray::array();
        ASSERT_EQ(NResultOK, local->load(servers.get(), nullptr));
        NRef<QDCommonCredential> credential = local->commonCredentialWithUid(NSTR("C-ONE"), true);
        ASSERT_TRUE(credential);
        (void)credential->setObjectForKey(NSTR("shared secret"), kQDCredentialKeyPassword);
        ASSERT_EQ(NResultOK, local->saveCommonCredential(credential.get()));
    }
    void TearDown() override {
        if (list) list->stop();
    }
    // A list signed in to the account, its folder behind the stand-in of the cloud file storage; an
    // empty account name is the program's own list before any sign-in.
    void makeList(const char* account) {
        NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
        if (account) names->setCloudUserID(str(account).get());
        list = newServerList(root.path(), keychain.get(), false, names.get());
        list->start();
        if (account && *account) {
            files = nnew<FaultyFileStorage>();
            files->state = kNCloudSyncStateUpToDate;
            list->storage()->enableCloudSyncWithStorage(files.get(), kQDServerStorageSyncCloud, true);
        }
        recorder->observe(list.get());
    }

    TempFolder root{"storageimport"};
    TempKeychain keychain;
    NRef<QDServerList> list;
    NRef<FaultyFileStorage> files;
    NRef<StorageImportRecorder> recorder = nnew<StorageImportRecorder>();
};

TEST_F(StorageImportTest, EverythingLandsInTheAccountOnceAndTheSourceStaysAsItWas) {
    makeList("acct-1");
    const std::string account = root.file("acct-1");
    const std::map<std::string, std::string> sourceBefore = storageImportFiles(root.path(), account);
    ASSERT_FALSE(sourceBefore.empty());
    EXPECT_TRUE(list->checkLocalStorageImport());

    NResult status = NResultFail;
    NRef<QDStorageImportStats> stats;
    list->importLocalStorage(&status, &stats);
    EXPECT_EQ(NResultOK, status);
    EXPECT_EQ((std::vector<int64_t>{2, 1, 1, 2, 1, 0}), storageImportCounts(stats.get()));
    EXPECT_EQ((std::vector<std::string>{"ssh", "rdg", "cred", "groups"}), recorder->take());
    EXPECT_EQ((std::vector<std::string>{"11111111-0000-0000-0000-000000000001.qdserver", "C-ONE.commoncred",
                                        "C-TWO.commoncred", "R-ONE.rdgateway", "S-ONE.sshserver",
                                        "U-ONE.qdserver"}),
              visibleNames(account + "/servers"));
    EXPECT_TRUE(list->scannerForCategoryUID(NSTR("G-ONE")));
    EXPECT_TRUE(serverWithUid(list->servers().get(), "11111111-0000-0000-0000-000000000001"));

    // The imported items are the account storage's, bound to its keychain, with their secrets.
    NRef<QDCommonCredential> imported = list->storage()->commonCredentialWithUid(NSTR("C-ONE"), false);
    ASSERT_TRUE(imported);
    EXPECT_EQ(static_cast<NKeychain*>(list->storage()->keychain().get()), imported->keychain().get());
    EXPECT_EQ(static_cast<NKeychain*>(list->storage()->keychain().get()),
              list->storage()->sshServerWithUid(NSTR("S-ONE"), false)->keychain().get());
    EXPECT_EQ(static_cast<NKeychain*>(list->storage()->keychain().get()),
              serverWithUid(list->servers().get(), "11111111-0000-0000-0000-000000000001")->keychain().get());
    {
        NRef<QDServerStorage> reread = nnew<QDServerStorage>();
        NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
        names->setCloudUserID(NSTR("acct-1"));
        reread->initWithFolder(str(root.path()).get(), names.get(), keychain.get(), nullptr);
        reread->enableCloudSync(kQDServerStorageSyncLocal, false);
        NRef<NMutableArray> servers = NMutableArray::array();
        ASSERT_EQ(NResultOK, reread->load(servers.get(), nullptr));
        EXPECT_EQ(2u, servers->count());
        EXPECT_EQ("shared secret", text(ncast<NString>(reread->commonCredentialWithUid(NSTR("C-ONE"), false)
                                                           ->objectForKey(kQDCredentialKeyPassword)
                                                           .get())));
        EXPECT_EQ(1u, reread->loadCategories()->count());
    }

    // Again: every uid is there already.
    list->importLocalStorage(&status, &stats);
    EXPECT_EQ(NResultOK, status);
    EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 0, 0, 0}), storageImportCounts(stats.get()));
    EXPECT_TRUE(recorder->take().empty());

    EXPECT_EQ(sourceBefore, storageImportFiles(root.path(), account));
}

TEST_F(StorageImportTest, AFailingSSHServerSaveLeavesNothingOfTheImport) {
    makeList("acct-2");
    const std::string account = root.file("acct-2");
    files->writeFailure = NResultFail;
    NResult status = NResultOK;
    NRef<QDStorageImportStats> stats;
    list->importLocalStorage(&status, &stats);
    EXPECT_TRUE(status.failed());
    ASSERT_TRUE(stats);
    EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 0, 0, 0}), storageImportCounts(stats.get()));
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(std::vector<std::string>{}, visibleNames(account + "/servers"));
    EXPECT_EQ(0u, list->storage()->sshServers()->count());
    EXPECT_FALSE(list->scannerForCategoryUID(NSTR("G-ONE")));
    EXPECT_EQ(0u, list->servers()->count());

    // Once the account's folder takes writes again, the whole import goes through.
    files->writeFailure = NResultOK;
    list->importLocalStorage(&status, &stats);
    EXPECT_EQ(NResultOK, status);
    EXPECT_EQ((std::vector<int64_t>{2, 1, 1, 2, 1, 0}), storageImportCounts(stats.get()));
}

// An older local folder (inline tunnels, a key in "sshKeys", the older group file) is only read: its
// key reaches the account's keychain through the imported item, and no file of it changes.
TEST_F(StorageImportTest, AnOlderSourceIsOnlyRead) {
    TempFolder older("storageimport-old");
    std::string output;
    ASSERT_TRUE(writeStorageFolder(older.path(), "old", "xml", &output)) << output;
    const std::map<std::string, std::string> before = storageImportFiles(older.path(), older.file("acct-1"));
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    names->setCloudUserID(NSTR("acct-1"));
    list = newServerList(older.path(), keychain.get(), false, names.get());
    list->start();

    NResult status = NResultFail;
    NRef<QDStorageImportStats> stats;
    list->importLocalStorage(&status, &stats);
    EXPECT_EQ(NResultOK, status);
    ASSERT_TRUE(stats);
    EXPECT_EQ(3, stats->serverCount);
    EXPECT_EQ(1, stats->sshServerCount);
    EXPECT_EQ(1, stats->groupCount);
    EXPECT_EQ(before, storageImportFiles(older.path(), older.file("acct-1")));
    NRef<SSHServerSettings> keyed = list->storage()->sshServerWithUid(NSTR("K-ONE"), false);
    ASSERT_TRUE(keyed);
    NRef<NData> key = keyed->sshTunnelPrivateKeyPathContent();
    ASSERT_TRUE(key);
    EXPECT_EQ("-----BEGIN OPENSSH PRIVATE KEY-----\nold key\n",
              std::string(reinterpret_cast<const char*>(key->bytes()), key->length()));
}

// The local choices for the account's cloud connections come along: a subsetting of a connection the
// account's cloud computer has, written before on this computer, is imported with its device part; one
// the account already has, and one of a connection no cloud computer offers, are left alone.
TEST_F(StorageImportTest, SubsettingsOfTheAccountsCloudConnections) {
    std::string output;
    ASSERT_EQ(
        0, runTool(
               {"python3", "-c",
                "import os, plistlib, sys\n"
                "root = sys.argv[1]\n"
                "def put(rel, value):\n"
                "    path = os.path.join(root, rel)\n"
                "    os.makedirs(os.path.dirname(path), exist_ok=True)\n"
                "    open(path, 'wb').write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))\n"
                "def sub(key, kind, port, notes):\n"
                "    return {'serverUid': key, 'connectionType': kind, 'port': port, 'notes': notes,\n"
                "            'address': 'm1.machines.quendal-cloud.net'}\n"
                "put('servers/m1 VNC 5901.qdsubsettings', sub('m1 VNC 5901', 'connectionTypeVNC', 5901,"
                " 'local vnc'))\n"
                "put('deviceSettings/m1 VNC 5901.qdsubsettings', {'hideLocalCursor': True})\n"
                "put('servers/m1 RDP.qdsubsettings', sub('m1 RDP', 'connectionTypeRDP', 3389, 'local rdp'))\n"
                "put('servers/m1 RDP 4000.qdsubsettings', sub('m1 RDP 4000', 'connectionTypeRDP', 4000,"
                " 'no such connection'))\n"
                "put('acct-1/servers/m1 RDP.qdsubsettings', sub('m1 RDP', 'connectionTypeRDP', 3389,"
                " 'account rdp'))\n",
                root.path()},
               &output))
        << output;
    makeList("acct-1");
    NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
    machine->setObjectForKey(NSTR("m1"), NSTR("machineuid"));
    NRef<NMutableArray> services = NMutableArray::array();
    for (const char* json : {R"({"name": "vnc", "port": 5901})", R"({"name": "rdp", "port": 3389})"}) {
        NRef<NData> data = NData::dataWithBytes(json, strlen(json));
        services->addObject(NJSON::objectWithData(data.get()).get());
    }
    machine->setObjectForKey(services.get(), NSTR("services"));
    list->cloudServersDidChange(
        nullptr, true,
        NArray::arrayWithObject(QDServerInfo::serverInfoWithCloudMachine(machine.get()).get()));
    ASSERT_TRUE(list->serverWithMachineUID(NSTR("m1")));

    NResult status = NResultFail;
    NRef<QDStorageImportStats> stats;
    list->importLocalStorage(&status, &stats);
    EXPECT_EQ(NResultOK, status);
    ASSERT_TRUE(stats);
    EXPECT_EQ(1, stats->subsettingCount);
    NRef<QDServerInfoConnection> vnc = QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, 5901);
    NRef<QDServerInfoConnection> rdp = QDServerInfoConnection::initWithType(kQDConnectionTypeRDP, 3389);
    NRef<RFBServerSettings> imported = list->storage()->loadSubsetting(NSTR("m1"), vnc.get());
    ASSERT_TRUE(imported);
    EXPECT_EQ("local vnc", text(imported->stringForKey(kRFBKeyNotes)));
    EXPECT_TRUE(exists(root.file("acct-1/deviceSettings/m1 VNC 5901.qdsubsettings")));
    NRef<RFBServerSettings> kept = list->storage()->loadSubsetting(NSTR("m1"), rdp.get());
    ASSERT_TRUE(kept);
    EXPECT_EQ("account rdp", text(kept->stringForKey(kRFBKeyNotes)));
    EXPECT_FALSE(exists(root.file("acct-1/servers/m1 RDP 4000.qdsubsettings")));
    // The cloud computer hands out the imported one.
    NRef<RFBServerSettings> handed = list->cloudSettingsForServer(NSTR("m1 VNC 5901"), nullptr);
    ASSERT_TRUE(handed);
    EXPECT_EQ("local vnc", text(handed->stringForKey(kRFBKeyNotes)));

    // Again: nothing more to import.
    list->importLocalStorage(&status, &stats);
    EXPECT_EQ(0, stats->subsettingCount);
}

// The program names its storage with an empty account name until someone signs in: the local
// storage is then the list's own, and nothing is offered or imported.
TEST_F(StorageImportTest, AnEmptyAccountNameIsNoAccount) {
    makeList("");
    EXPECT_FALSE(list->checkLocalStorageImport());
    NResult status = NResultOK;
    list->importLocalStorage(&status, nullptr);
    EXPECT_EQ(-1, status.code());
}

TEST_F(StorageImportTest, WithoutAnAccountThereIsNothingToImportInto) {
    makeList(nullptr);
    EXPECT_FALSE(list->checkLocalStorageImport());
    NResult status = NResultOK;
    NRef<QDStorageImportStats> stats;
    list->importLocalStorage(&status, &stats);
    EXPECT_EQ(-1, status.code());
    EXPECT_FALSE(stats);
    // An account whose local storage is empty has nothing to offer either.
    TempFolder empty("storageimport-empty");
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    names->setCloudUserID(NSTR("acct-1"));
    NRef<QDServerList> other = newServerList(empty.path(), keychain.get(), false, names.get());
    other->start();
    EXPECT_FALSE(other->checkLocalStorageImport());
    other->stop();
}

}  // namespace
