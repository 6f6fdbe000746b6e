// Loading storage folders that python's plistlib wrote (binary and XML, the current layout and an older
// one), what an older folder turns into, and load -> save -> load.
#include <gtest/gtest.h>

#include "ServersTestSupport.h"
#include "settings/RDPSettings.h"
#include "support/LogCapture.h"

using namespace serverstest;

namespace {

constexpr char kStorageLoadAlpha[] = "11111111-0000-0000-0000-000000000001";

class StorageLoadTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_FALSE(root_.path().empty());
        std::string output;
        ASSERT_TRUE(haveTool("python3"));
        ASSERT_TRUE(writeStorageFolder(root_.path(), variant(), GetParam(), &output)) << output;
    }
    virtual const char* variant() { return "present"; }

    NRef<QDServerStorage> loadInto(NMutableArray* servers, NRef<NMutableSet>* groups = nullptr) {
        NRef<QDServerStorage> storage = openStorage(root_.path(), keychain_.get());
        NRef<NMutableSet> changed;
        EXPECT_EQ(storage->load(servers, &changed), NResultOK);
        if (groups) *groups = changed;
        return storage;
    }

    TempFolder root_{"servers-load"};
    TempKeychain keychain_;
};

class OlderStorageLoadTest : public StorageLoadTest {
protected:
    const char* variant() override { return "old"; }
};

TEST_P(StorageLoadTest, PresentFolderLoadsEveryItemAndSkipsTheRest) {
    NRef<NMutableArray> servers = NMutableArray::array();
    NRef<NMutableSet> groups;
    NRef<QDServerStorage> storage = loadInto(servers.get(), &groups);

    ASSERT_EQ(servers->count(), 2u);
    RFBServerSettings* alpha = serverWithUid(servers.get(), kStorageLoadAlpha);
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(RFBServerSettings::hasKnownConnectionType(alpha));
    EXPECT_EQ(text(alpha->name()), "Alpha");
    EXPECT_EQ(strings(alpha->categories().get()), std::vector<std::string>({"G-ONE"}));
    NRef<NData> mac = alpha->macAddress();  // from the device part
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->length(), 6u);
    RFBServerSettings* future = serverWithUid(servers.get(), "U-ONE");
    ASSERT_NE(future, nullptr);
    EXPECT_FALSE(RFBServerSettings::hasKnownConnectionType(future));
    EXPECT_EQ(sortedMembers(groups.get()), std::vector<std::string>({"G-ONE", "__allServers__"}));

    ASSERT_EQ(storage->sshServers()->count(), 1u);
    EXPECT_EQ(text(storage->sshServerWithUid(NSTR("S-ONE"), false)->sshTunnelHost()), "jump.example");
    ASSERT_EQ(storage->rdGateways()->count(), 1u);
    EXPECT_TRUE(storage->rdGatewayWithUid(NSTR("R-ONE"), false));
    ASSERT_EQ(storage->commonCredentials()->count(), 2u);
    // Kept sorted by name, ignoring case.
    EXPECT_EQ(text(ncast<QDCommonCredential>(storage->commonCredentials()->objectAtIndexNoRetain(0))->name()),
              "Alpha cred");
    EXPECT_EQ(text(ncast<QDCommonCredential>(storage->commonCredentials()->objectAtIndexNoRetain(1))->name()),
              "beta");

    NRef<NArray> categories = storage->loadCategories();
    ASSERT_TRUE(categories);
    ASSERT_EQ(categories->count(), 1u);
    NDictionary* group = ncast<NDictionary>(categories->objectAtIndexNoRetain(0));
    EXPECT_EQ(text(group->stringForKey(kQDServerStorageGroupUIDKey)), "G-ONE");
    EXPECT_EQ(text(group->stringForKey(kQDServerStorageGroupNameKey)), "Office");
    ASSERT_TRUE(storage->lastGroupUpdate());
    EXPECT_EQ(storage->lastGroupUpdate()->longLongValue(), 1700000000123LL);
    EXPECT_EQ(strings(storage->history().get()), std::vector<std::string>({kStorageLoadAlpha, "U-ONE"}));
}

TEST_P(StorageLoadTest, LoadSaveLoadKeepsTheContent) {
    NRef<NMutableArray> servers = NMutableArray::array();
    NRef<QDServerStorage> storage = loadInto(servers.get());
    for (uint64_t i = 0; i < servers->count(); ++i)
        ASSERT_EQ(storage->writeServerFile(ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i))),
                  NResultOK);
    ASSERT_EQ(storage->saveSSHServer(storage->sshServerWithUid(NSTR("S-ONE"), false).get()), NResultOK);
    ASSERT_EQ(storage->saveRDGateway(storage->rdGatewayWithUid(NSTR("R-ONE"), false).get()), NResultOK);
    ASSERT_EQ(storage->saveCommonCredential(storage->commonCredentialWithUid(NSTR("C-ONE"), false).get()),
              NResultOK);
    ASSERT_EQ(storage->writeCategories(storage->loadCategories().get()), NResultOK);
    // Every file the storage wrote is the owner's alone, also where python's file was wider.
    EXPECT_EQ(modeOf(root_.file("servers/U-ONE.qdserver")), 0600u);
    EXPECT_EQ(modeOf(root_.file(std::string("deviceSettings/") + kStorageLoadAlpha + ".qdserver")), 0600u);
    EXPECT_EQ(modeOf(root_.file("deviceSettings/categories.plist")), 0600u);

    NRef<NMutableArray> again = NMutableArray::array();
    NRef<QDServerStorage> reloaded = loadInto(again.get());
    ASSERT_EQ(again->count(), servers->count());
    for (uint64_t i = 0; i < servers->count(); ++i) {
        RFBServerSettings* before = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
        RFBServerSettings* after = serverWithUid(again.get(), text(before->serverUid()));
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(before->dictionaryRepresentation()->isEqual(after->dictionaryRepresentation().get()))
            << text(before->serverUid());
    }
    EXPECT_TRUE(storage->sshServerWithUid(NSTR("S-ONE"), false)
                    ->publicDictionary()
                    ->isEqual(reloaded->sshServerWithUid(NSTR("S-ONE"), false)->publicDictionary().get()));
    EXPECT_TRUE(storage->loadCategories()->isEqual(reloaded->loadCategories().get()));
    EXPECT_EQ(reloaded->commonCredentials()->count(), 2u);
    // The window state's number-like keys survive as text keys.
    RFBServerSettings* alpha = serverWithUid(again.get(), kStorageLoadAlpha);
    NRef<NDictionary> app = alpha->genericAppSpecificSettings();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->dictionaryForKey(NSTR("windowState")));
}

TEST_P(OlderStorageLoadTest, OlderFolderIsMigratedInMemoryOnly) {
    std::string legacyBytes = readFile(root_.file("servers/legacy-name.qdserver"));
    LogCapture log;
    NRef<NMutableArray> servers = NMutableArray::array();
    NRef<QDServerStorage> storage = loadInto(servers.get());
    ASSERT_EQ(servers->count(), 3u);

    // Two computers with equal inline tunnels share one new SSH server item, beside the stored one.
    ASSERT_EQ(storage->sshServers()->count(), 2u);
    RFBServerSettings* bravo = serverWithUid(servers.get(), "B-ONE");
    RFBServerSettings* bravo2 = serverWithUid(servers.get(), "B-TWO");
    ASSERT_TRUE(bravo && bravo2);
    EXPECT_FALSE(bravo->boolForKey(kRFBKeySSHUseTunnel));
    NRef<NString> tunnelUid = bravo->sshTunnelUID();
    ASSERT_TRUE(tunnelUid);
    EXPECT_TRUE(tunnelUid->isEqual(bravo2->sshTunnelUID().get()));
    NRef<SSHServerSettings> tunnel = storage->sshServerWithUid(tunnelUid.get(), false);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(text(tunnel->sshTunnelHost()), "jump.old");
    int sshFiles = 0;
    for (const std::string& name : visibleNames(root_.file("servers")))
        if (name.size() > 10 && name.substr(name.size() - 10) == ".sshserver") ++sshFiles;
    EXPECT_EQ(sshFiles, 2);
    // The computer file keeps its older form until the computer is saved.
    EXPECT_EQ(readFile(root_.file("servers/legacy-name.qdserver")), legacyBytes);
    EXPECT_EQ(strings(bravo->categories().get()), std::vector<std::string>({"G-OLD"}));

    // The inline RD gateway became an item too.
    RDPSettings* delta = ncast<RDPSettings>(serverWithUid(servers.get(), "D-ONE"));
    ASSERT_TRUE(delta);
    EXPECT_FALSE(delta->boolForKey(kRDPKeyTsgEnabled));
    ASSERT_EQ(storage->rdGateways()->count(), 1u);
    NRef<NString> gatewayUid = delta->stringForKey(kRFBKeyRDPTsgUID);
    ASSERT_TRUE(gatewayUid);
    EXPECT_TRUE(storage->rdGatewayWithUid(gatewayUid.get(), false));

    // The old key file went into the keychain and was then removed.
    NRef<SSHServerSettings> keyed = storage->sshServerWithUid(NSTR("K-ONE"), true);
    ASSERT_TRUE(keyed);
    NRef<NData> key = keyed->sshTunnelPrivateKeyPathContent();
    ASSERT_TRUE(key);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->bytes()), key->length()),
              "-----BEGIN OPENSSH PRIVATE KEY-----\nold key\n");
    EXPECT_FALSE(exists(root_.file("sshKeys/K-ONE")));

    // The group list falls back to the older file, read in its older form.
    NRef<NArray> groups = storage->loadCategories();
    EXPECT_TRUE(log.mentions("Don't have the new categories, using old file"));
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->count(), 1u);
    NDictionary* group = ncast<NDictionary>(groups->objectAtIndexNoRetain(0));
    EXPECT_EQ(text(group->stringForKey(kQDServerStorageGroupUIDKey)), "G-OLD");
    EXPECT_EQ(text(group->stringForKey(kQDServerStorageGroupNameKey)), "Old group");
    EXPECT_EQ(text(group->stringForKey(kQDServerStorageGroupTypeKey)), "kNetScannerTypeStored");
    // Once written, the current file is read; the older one is left alone.
    ASSERT_EQ(storage->writeCategories(groups.get()), NResultOK);
    log.clear();
    EXPECT_TRUE(storage->loadCategories()->isEqual(groups.get()));
    EXPECT_FALSE(log.mentions("Don't have the new categories"));
    EXPECT_TRUE(exists(root_.file("servers/__categories__.plist")));

    // A long history from an older version comes back to the limit on the next entry.
    EXPECT_EQ(storage->history()->count(), 25u);
    ASSERT_EQ(storage->addHistoryEntry(NSTR("entry-24")), NResultOK);
    EXPECT_EQ(storage->history()->count(), kQDServerStorageHistoryLimit);
    EXPECT_EQ(text(ncast<NString>(storage->history()->objectAtIndexNoRetain(0))), "entry-24");
}

TEST_P(OlderStorageLoadTest, SavingRenamesTheOlderFileOfTheSameComputerOnly) {
    NRef<NMutableArray> servers = NMutableArray::array();
    NRef<QDServerStorage> storage = loadInto(servers.get());
    // A file whose name merely contains the uid is another computer's business.
    ASSERT_TRUE(
        writeFile(root_.file("servers/B-ONE-copy.qdserver"), readFile(root_.file("servers/B-TWO.qdserver"))));
    NRef<RFBServerSettings> bravo = RFBServerSettings::settingsCopy(serverWithUid(servers.get(), "B-ONE"));
    bravo->setName(NSTR("Bravo renamed"));
    NResult status;
    NRef<NMutableSet> groups = storage->saveServer(servers.get(), bravo.get(), &status);
    ASSERT_EQ(status, NResultOK);
    ASSERT_TRUE(groups);
    EXPECT_TRUE(exists(root_.file("servers/B-ONE.qdserver")));
    EXPECT_FALSE(exists(root_.file("servers/legacy-name.qdserver")));
    EXPECT_TRUE(exists(root_.file("servers/B-ONE-copy.qdserver")));
    EXPECT_TRUE(exists(root_.file("servers/B-TWO.qdserver")));
    // Saved in the current form: the tunnel is a reference now.
    NRef<NObject> saved =
        NPropertyList::propertyListWithContentsOfFile(root_.nfile("servers/B-ONE.qdserver").get());
    NDictionary* savedDictionary = ncast<NDictionary>(saved.get());
    ASSERT_TRUE(savedDictionary);
    EXPECT_FALSE(savedDictionary->boolForKey(kRFBKeySSHUseTunnel));
    EXPECT_TRUE(savedDictionary->stringForKey(kRFBKeySSHTunnelUID));

    // Saving the same settings again changes nothing and writes nothing.
    LogCapture log;
    EXPECT_FALSE(storage->saveServer(servers.get(), bravo.get(), &status));
    EXPECT_EQ(status, NResultOK);
    EXPECT_TRUE(log.mentions("data was not changed"));
}

INSTANTIATE_TEST_SUITE_P(Forms, StorageLoadTest, ::testing::Values("binary", "xml"));
INSTANTIATE_TEST_SUITE_P(Forms, OlderStorageLoadTest, ::testing::Values("binary", "xml"));

}  // namespace
