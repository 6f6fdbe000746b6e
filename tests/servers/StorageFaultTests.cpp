// Writes that fail: the file on disk keeps its old content, the caller and the write-failure listeners
// hear of it, and memory goes back to what the file holds, so the next save writes again.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "ServersTestSupport.h"
#include "foundation/io/NFileHandle.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RDPSettings.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"

using namespace serverstest;

namespace {

struct StorageFaultRecorder : public NObject {
    N_OBJECT(StorageFaultRecorder)
    void failed(NRef<QDServerStorage>, int32_t code, NRef<NString> name) {
        codes.push_back(code);
        names.push_back(text(name));
    }
    std::vector<int32_t> codes;
    std::vector<std::string> names;
};

class StorageFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root_.path().empty());
        files_ = nnew<FaultyFileStorage>();
        storage_ = openStorage(root_.path(), keychain_.get(), files_.get());
        storage_->writeDidFail().addMethod(recorder_.get(), &StorageFaultRecorder::failed);
        servers_ = NMutableArray::array();
        original_ = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, NSTR("Original"), NSTR("10.1.1.1"), storage_->keychain().get());
        NResult status;
        ASSERT_TRUE(storage_->saveServer(servers_.get(), original_.get(), &status));
        ASSERT_EQ(status, NResultOK);
        uid_ = text(original_->serverUid());
        itemPath_ = root_.file("servers/" + uid_ + ".qdserver");
        devicePath_ = root_.file("deviceSettings/" + uid_ + ".qdserver");
        itemBytes_ = readFile(itemPath_);
        ASSERT_FALSE(itemBytes_.empty());
    }
    void TearDown() override { storage_->removeListenersForTarget(recorder_.get()); }

    NRef<RFBServerSettings> renamed(const char* name) {
        NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(original_.get());
        copy->setName(str(name).get());
        return copy;
    }
    std::string nameInList() { return text(serverWithUid(servers_.get(), uid_)->name()); }

    TempFolder root_{"servers-fault"};
    TempKeychain keychain_;
    NRef<FaultyFileStorage> files_;
    NRef<QDServerStorage> storage_;
    NRef<StorageFaultRecorder> recorder_ = nnew<StorageFaultRecorder>();
    NRef<NMutableArray> servers_;
    NRef<RFBServerSettings> original_;
    std::string uid_, itemPath_, devicePath_, itemBytes_;
};

// Each way an item write can fail: a refused write, a full disk, a write that died before its rename.
struct StorageFaultCase {
    const char* label;
    NResult failure;
    bool torn;
};

class StorageItemWriteFaultTest : public StorageFaultTest,
                                  public ::testing::WithParamInterface<StorageFaultCase> {};

TEST_P(StorageItemWriteFaultTest, OldFileSurvivesAndTheSaveCanBeRepeated) {
    files_->writeFailure = GetParam().failure;
    files_->tornWrites = GetParam().torn;
    NRef<RFBServerSettings> changed = renamed("Changed");
    NResult status;
    EXPECT_FALSE(storage_->saveServer(servers_.get(), changed.get(), &status));
    EXPECT_EQ(status, GetParam().failure);
    EXPECT_EQ(readFile(itemPath_), itemBytes_);
    EXPECT_EQ(nameInList(), "Original");
    ASSERT_EQ(recorder_->codes.size(), 1u);
    EXPECT_EQ(recorder_->codes[0], GetParam().failure.code());
    EXPECT_EQ(recorder_->names[0], uid_ + ".qdserver");
    // A half-written temporary file is never read as an item.
    NRef<NMutableArray> loaded = NMutableArray::array();
    NRef<QDServerStorage> other = openStorage(root_.path(), keychain_.get());
    ASSERT_EQ(other->load(loaded.get(), nullptr), NResultOK);
    ASSERT_EQ(loaded->count(), 1u);
    EXPECT_EQ(text(ncast<RFBServerSettings>(loaded->objectAtIndexNoRetain(0))->name()), "Original");

    // Once writes work again, saving the same settings writes them.
    files_->writeFailure = NResultOK;
    files_->tornWrites = false;
    EXPECT_TRUE(storage_->saveServer(servers_.get(), changed.get(), &status));
    EXPECT_EQ(status, NResultOK);
    EXPECT_EQ(nameInList(), "Changed");
    EXPECT_NE(readFile(itemPath_), itemBytes_);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StorageItemWriteFaultTest,
    ::testing::Values(StorageFaultCase{"refused", NResultFail, false},
                      StorageFaultCase{"diskFull", NFileHandle::resultForErrno(ENOSPC), false},
                      StorageFaultCase{"tornBeforeRename", NResultFail, true}),
    [](const ::testing::TestParamInfo<StorageFaultCase>& paramInfo) { return paramInfo.param.label; });

TEST_F(StorageFaultTest, FailedDevicePartLeavesBothFilesAndTheList) {
    std::string deviceBytes = readFile(devicePath_);
    // The device folder is gone and a plain file stands in its place: every write into it fails.
    std::filesystem::remove_all(root_.file("deviceSettings"));
    ASSERT_TRUE(writeFile(root_.file("deviceSettings"), "in the way"));
    NResult status;
    EXPECT_FALSE(storage_->saveServer(servers_.get(), renamed("Changed").get(), &status));
    EXPECT_TRUE(status.failed());
    EXPECT_EQ(readFile(itemPath_), itemBytes_);
    EXPECT_EQ(nameInList(), "Original");
    EXPECT_EQ(recorder_->codes.size(), 1u);
    EXPECT_EQ(files_->writes, 1);  // only the first save reached the items folder
    (void)deviceBytes;
}

// The list holds the object it was saved with; its user changes that very object and saves it again
// (a session saving the settings it works on). What counts is what the files hold: the change is
// written, the password reaches the keychain, and only a save without a change writes nothing.
TEST_F(StorageFaultTest, TheListsOwnObjectChangedInPlaceIsWritten) {
    ASSERT_EQ(serverWithUid(servers_.get(), uid_), original_.get());
    RFBSettings* vnc = ncast<RFBSettings>(original_.get());
    ASSERT_TRUE(vnc);
    vnc->setSecurityType(kRFBSecurityVNCPassword);
    vnc->setVNCPassword(NSTR("typed at connect"));
    vnc->setNeedStoreAuth(true);
    const int writesBefore = files_->writes;
    NResult status;
    EXPECT_TRUE(storage_->saveServer(servers_.get(), original_.get(), &status));
    EXPECT_EQ(status, NResultOK);
    EXPECT_EQ(files_->writes, writesBefore + 1);
    EXPECT_NE(readFile(itemPath_), itemBytes_);

    // What another opening of the folder reads: the security type and the password.
    NRef<NMutableArray> loaded = NMutableArray::array();
    NRef<QDServerStorage> other = openStorage(root_.path(), keychain_.get());
    ASSERT_EQ(other->load(loaded.get(), nullptr), NResultOK);
    RFBSettings* read = ncast<RFBSettings>(serverWithUid(loaded.get(), uid_));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->securityType(), kRFBSecurityVNCPassword);
    EXPECT_EQ(text(read->vncPassword()), "typed at connect");

    // Saved again without a change, as the same object or as an equal copy: nothing is written.
    for (NRef<RFBServerSettings> same : {original_, RFBServerSettings::settingsCopy(original_.get())}) {
        LogCapture log;
        EXPECT_FALSE(storage_->saveServer(servers_.get(), same.get(), &status));
        EXPECT_EQ(status, NResultOK);
        EXPECT_TRUE(log.contains("[QDServerStorage ] settings were not changed, not saving")) << log.text();
    }
    EXPECT_EQ(files_->writes, writesBefore + 1);

    // A change of groups in place returns the groups of both versions, the old ones read from what was
    // written.
    NRef<NArray> group = NArray::arrayWithObject(NSTR("G-NEW"));
    original_->setCategories(group.get());
    NRef<NMutableSet> groups = storage_->saveServer(servers_.get(), original_.get(), &status);
    ASSERT_TRUE(groups);
    EXPECT_EQ(sortedMembers(groups.get()), (std::vector<std::string>{"G-NEW", "__allServers__"}));
    EXPECT_EQ(files_->writes, writesBefore + 2);

    // The element of a load (of which the storage keeps no copy), changed in place and saved.
    read->setName(NSTR("Renamed in place"));
    EXPECT_TRUE(other->saveServer(loaded.get(), read, &status));
    EXPECT_EQ(status, NResultOK);
    NRef<NMutableArray> reread = NMutableArray::array();
    ASSERT_EQ(openStorage(root_.path(), keychain_.get())->load(reread.get(), nullptr), NResultOK);
    ASSERT_TRUE(serverWithUid(reread.get(), uid_));
    EXPECT_EQ(text(serverWithUid(reread.get(), uid_)->name()), "Renamed in place");
}

TEST_F(StorageFaultTest, FailedGatewayWriteKeepsListAndKeychain) {
    NRef<SSHServerSettings> server = SSHServerSettings::itemWithKeychain(storage_->keychain().get());
    server->setSSHTunnelHost(NSTR("jump.example"));
    server->setSSHTunnelUsername(NSTR("me"));
    server->setSSHTunnelPassword(NSTR("tunnel secret"));
    files_->writeFailure = NResultFail;
    EXPECT_EQ(storage_->saveSSHServer(server.get()), NResultFail);
    EXPECT_EQ(storage_->sshServers()->count(), 0u);
    EXPECT_FALSE(storage_->keychain()->dataForService(server->keychainLabel().get()));
    ASSERT_EQ(recorder_->names.size(), 1u);

    files_->writeFailure = NResultOK;
    EXPECT_EQ(storage_->saveSSHServer(server.get()), NResultOK);
    EXPECT_EQ(storage_->sshServers()->count(), 1u);
    EXPECT_TRUE(storage_->keychain()->dataForService(server->keychainLabel().get()));
    // Nothing secret reached the file.
    std::string bytes = readFile(root_.file("servers/" + text(server->uid()) + ".sshserver"));
    EXPECT_EQ(bytes.find("tunnel secret"), std::string::npos);
    EXPECT_EQ(modeOf(root_.file("servers/" + text(server->uid()) + ".sshserver")), 0600u);

    bool removed = true;
    EXPECT_EQ(storage_->removeSSHServer(NSTR("no such uid"), &removed), NResultNotFound);
    EXPECT_FALSE(removed);
    EXPECT_EQ(storage_->removeSSHServer(server->uid().get(), &removed), NResultOK);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(exists(root_.file("servers/" + text(server->uid()) + ".sshserver")));
}

TEST_F(StorageFaultTest, FailedHistoryWriteKeepsTheHistoryInMemory) {
    ASSERT_EQ(storage_->addHistoryEntry(NSTR("first")), NResultOK);
    EXPECT_EQ(modeOf(root_.file("history.plist")), 0600u);
    std::filesystem::remove(root_.file("history.plist"));
    std::filesystem::create_directory(root_.file("history.plist"));  // no file can be written there
    EXPECT_TRUE(storage_->addHistoryEntry(NSTR("second")).failed());
    EXPECT_EQ(strings(storage_->history().get()), std::vector<std::string>({"first"}));
    ASSERT_EQ(recorder_->names.size(), 1u);
    EXPECT_EQ(recorder_->names[0], "history.plist");
}

TEST_F(StorageFaultTest, ThumbnailsOffAndRemovalTakeTheComputersFiles) {
    NRef<NData> png = NData::dataWithBytes("png", 3);
    for (const char* prefix : {"thumb_", "screen_"})
        ASSERT_EQ(storage_->screenshotStorage()->setDataForKey(
                      png.get(), str(std::string(prefix) + uid_ + ".png").get()),
                  NResultOK);
    NRef<RFBServerSettings> private_ = renamed("Private");
    private_->setPrivacyStoreThumbnail(false);
    NResult status;
    ASSERT_TRUE(storage_->saveServer(servers_.get(), private_.get(), &status));
    EXPECT_TRUE(visibleNames(root_.file("screenshots")).empty());

    EXPECT_TRUE(exists(devicePath_));
    storage_->removeServer(private_.get(), true);
    EXPECT_FALSE(exists(itemPath_));
    EXPECT_FALSE(exists(devicePath_));
}

TEST_F(StorageFaultTest, ListingFailureIsTheLoadStatus) {
    files_->listFailure = NResultFail;
    NRef<NMutableArray> loaded = NMutableArray::array();
    EXPECT_EQ(storage_->load(loaded.get(), nullptr), NResultFail);
    EXPECT_EQ(loaded->count(), 0u);
}

TEST_F(StorageFaultTest, UnknownConnectionTypeIsSavedWithoutSecrets) {
    NRef<NMutableDictionary> values = NMutableDictionary::dictionary();
    values->setObjectForKey(NSTR("connectionTypeFuture"), kRFBKeyConnectionType);
    values->setObjectForKey(NSTR("F-ONE"), kRFBKeyServerUid);
    values->setObjectForKey(NSTR("future.example"), NSTR("address"));
    values->setObjectForKey(NSTR("vnc secret"), kRFBKeyVNCPassword);
    values->setObjectForKey(NSTR("rdp secret"), kRDPKeyPassword);
    values->setObjectForKey(NSTR("tunnel secret"), kRFBKeySSHTunnelPassword);
    NRef<RFBServerSettings> future = RFBServerSettings::settingsWithDictionary(values.get(), nullptr, true);
    ASSERT_TRUE(future);
    ASSERT_EQ(storage_->writeServerFile(future.get()), NResultOK);
    std::string bytes = readFile(root_.file("servers/F-ONE.qdserver"));
    EXPECT_NE(bytes.find("future.example"), std::string::npos);
    for (const char* secret : {"vnc secret", "rdp secret", "tunnel secret"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(exists(root_.file("deviceSettings/F-ONE.qdserver")));
}

TEST_F(StorageFaultTest, HistoryLimitHoldsForAnyStartingLength) {
    for (uint64_t start : {0u, 1u, 9u, 10u, 11u, 40u}) {
        NRef<NMutableArray> initial = NMutableArray::array();
        for (uint64_t i = 0; i < start; ++i)
            initial->addObject(NString::stringWithFormat(NSTR("old-%d"), (int)i).get());
        TempFolder folder("servers-history");
        NRef<QDServerStorage> storage = openStorage(folder.path(), keychain_.get(), nullptr, initial.get());
        ASSERT_EQ(storage->history()->count(), start);
        ASSERT_EQ(storage->addHistoryEntry(NSTR("new")), NResultOK);
        EXPECT_EQ(storage->history()->count(), std::min<uint64_t>(start + 1, kQDServerStorageHistoryLimit))
            << start;
        EXPECT_EQ(text(ncast<NString>(storage->history()->objectAtIndexNoRetain(0))), "new");
        // An entry already there moves to the front instead of appearing twice.
        ASSERT_EQ(storage->addHistoryEntry(NSTR("new")), NResultOK);
        EXPECT_EQ(storage->history()->count(), std::min<uint64_t>(start + 1, kQDServerStorageHistoryLimit));
        NRef<NObject> onDisk =
            NPropertyList::propertyListWithContentsOfFile(folder.nfile("history.plist").get());
        EXPECT_TRUE(storage->history()->isEqual(onDisk.get()));
    }
}

}  // namespace
