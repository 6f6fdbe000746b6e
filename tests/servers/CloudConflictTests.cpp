// The server list over a synchronised items folder when another device changes the same items: a
// cloud file storage of the own-cloud type over two folders, this device's items folder and a second
// folder that stands for the cloud (where the other device's changes arrive). It keeps this device's
// writes pending until they are pushed, and a cloud change that meets a pending edit keeps the edit
// beside the cloud's file as "<name>.conflict", as the real storage does. Adds, changes, removals and
// renames are replayed with the list's own edit sent or not, in both event orders: the list keeps an
// unsent edit, and secrets, device parts and screenshots stay where they belong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "settings/SSHServerSettings.h"

using namespace serverstest;

namespace {

// This device's items folder synchronised with a second folder that stands for the cloud.
class TwinCloudStorage final : public NCloudFileStorage {
    N_OBJECT(TwinCloudStorage)
public:
    explicit TwinCloudStorage(const std::string& cloudFolder) : cloud_(cloudFolder) {}
    bool handlesType(int32_t type) override { return type == kNCloudFileStorageTypeOwnCloud; }
    int32_t type() override { return kNCloudFileStorageTypeOwnCloud; }
    bool isAvailable() override { return true; }
    NResult setSyncEnabled(bool enable, NString*) override {
        syncEnabled_ = enable;
        return NResultOK;
    }
    bool isSyncEnabled() override { return syncEnabled_; }
    void setIgnoredNames(NArray*) override {}
    NResult createLocalStorage(NString* path) override {
        local_ = text(path);
        std::filesystem::create_directories(local_);
        return NResultOK;
    }
    bool fileExists(NString* path) override { return exists(local(path)); }
    NResult storeData(NData* data, NString* path) override {
        NResult written =
            NFileManager::defaultManager()->writeDataToPath(data, str(local(path)).get(), nullptr, 0600);
        if (written.isOK() && syncEnabled_) {
            deletions_.erase(name(path));
            edits_.insert(name(path));
            state_ = kNCloudSyncStateSyncing;
        }
        return written;
    }
    NRef<NData> contentsAtPath(NString* path) override {
        return NFileManager::defaultManager()->contentsAtPath(str(local(path)).get());
    }
    NRef<NArray> contentsOfDirectory(NString*, NRef<NError>* error) override {
        return NFileManager::defaultManager()->contentsOfDirectoryAtPath(str(local_).get(), error);
    }
    NResult removeItem(NString* path) override {
        std::error_code failed;
        if (!std::filesystem::remove(local(path), failed)) return NResultFileNotFound;
        if (syncEnabled_) {
            edits_.erase(name(path));
            deletions_.insert(name(path));
            state_ = kNCloudSyncStateSyncing;
        }
        return NResultOK;
    }
    int32_t syncState() override { return state_; }
    void cancelRequests() override {}

    // Sends every pending change to the cloud; the storage is then up to date.
    void push() {
        for (const std::string& edit : edits_)
            std::filesystem::copy_file(local_ + "/" + edit, cloud_ + "/" + edit,
                                       std::filesystem::copy_options::overwrite_existing);
        for (const std::string& deletion : deletions_) std::filesystem::remove(cloud_ + "/" + deletion);
        edits_.clear();
        deletions_.clear();
        state_ = kNCloudSyncStateUpToDate;
        callState();
    }
    // The cloud's file (the other device changed or added it) comes down; a pending edit of it is
    // kept as "<name>.conflict". With announce false the listeners hear of it later (`announce`).
    void download(const std::string& file, bool announce = true) {
        yield(file);
        std::filesystem::copy_file(cloud_ + "/" + file, local_ + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
        if (announce) callChanged(str(file).get());
    }
    // The cloud's file is gone (the other device removed or renamed it).
    void vanish(const std::string& file, bool announce = true) {
        yield(file);
        std::filesystem::remove(local_ + "/" + file);
        if (announce) callRemoved(str(file).get());
    }
    void announceChanged(const std::string& file) { callChanged(str(file).get()); }
    void announceRemoved(const std::string& file) { callRemoved(str(file).get()); }
    bool hasPending(const std::string& file) const { return edits_.count(file) != 0; }

private:
    std::string local(NString* path) const { return local_ + "/" + name(path); }
    static std::string name(NString* path) { return text(path->lastPathComponent()); }
    void yield(const std::string& file) {
        if (!edits_.count(file)) return;
        std::filesystem::copy_file(local_ + "/" + file, local_ + "/" + file + ".conflict",
                                   std::filesystem::copy_options::overwrite_existing);
        edits_.erase(file);
    }

    std::string cloud_;
    std::string local_;
    bool syncEnabled_ = false;
    int32_t state_ = kNCloudSyncStateOff;
    std::set<std::string> edits_;
    std::set<std::string> deletions_;
};

const char kConflictAlpha[] = "11111111-0000-0000-0000-000000000001";
const std::string kConflictAlphaFile = std::string(kConflictAlpha) + ".qdserver";

class CloudConflictTest : public ::testing::Test {
protected:
    void SetUp() override { prepare(); }
    void TearDown() override {
        if (list) list->stop();
        list = nullptr;
    }

    // A started list over a folder whose items folder is synchronised with the cloud folder; the
    // other device's storage works on the cloud folder. Alpha has a secret, a device part and a
    // screenshot, and both sides hold the same files.
    void prepare() {
        TearDown();
        folder = std::make_unique<TempFolder>("conflict");
        otherFolder = std::make_unique<TempFolder>("conflict-other");
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root().path(), "present", "binary", &output)) << output;
        list = newServerList(root().path(), keychain.get());
        list->start();
        twin = nnew<TwinCloudStorage>(otherFolder->file("servers"));
        std::filesystem::create_directories(otherFolder->file("servers"));
        list->storage()->enableCloudSyncWithStorage(twin.get(), kQDServerStorageSyncCloud, true);
        ASSERT_TRUE(twin->isSyncEnabled());
        giveLocalRemains(list.get(), root().path(), kConflictAlpha);
        if (::testing::Test::HasFatalFailure()) return;
        // The cloud gets everything this device has.
        for (const std::string& name : visibleNames(root().file("servers")))
            std::filesystem::copy_file(root().file("servers/" + name), otherFolder->file("servers/" + name),
                                       std::filesystem::copy_options::overwrite_existing);
        twin->push();
        other = openStorage(otherFolder->path(), keychain.get());
        otherServers = NMutableArray::array();
        NRef<NMutableSet> groups;
        ASSERT_EQ(NResultOK, other->load(otherServers.get(), &groups));
        ASSERT_TRUE(remainsIntact());
    }

    TempFolder& root() { return *folder; }
    std::string alphaName() {
        RFBServerSettings* alpha = serverWithUid(list->servers().get(), kConflictAlpha);
        return alpha ? text(alpha->name()) : std::string("<gone>");
    }
    bool hasSecret() { return list->storageKeychain()->dataForService(str(kConflictAlpha).get()) != nullptr; }
    bool remainsIntact() {
        return hasSecret() &&
               exists(root().file(std::string("deviceSettings/") + kConflictAlpha + ".qdserver")) &&
               exists(root().file(std::string("screenshots/thumb_") + kConflictAlpha + ".png"));
    }
    // This device renames Alpha (the edit goes to the items folder, pending until pushed).
    void localEdit(const std::string& name) {
        NRef<RFBServerSettings> copy =
            RFBServerSettings::settingsCopy(serverWithUid(list->servers().get(), kConflictAlpha));
        copy->setName(str(name).get());
        NResult saved = NResultFail;
        (void)list->saveServer(copy.get(), &saved);
        ASSERT_EQ(NResultOK, saved);
    }
    // The other device renames Alpha in the cloud folder.
    void otherEdit(const std::string& name) {
        NRef<RFBServerSettings> copy =
            RFBServerSettings::settingsCopy(serverWithUid(otherServers.get(), kConflictAlpha));
        copy->setName(str(name).get());
        NResult saved = NResultFail;
        (void)other->saveServer(otherServers.get(), copy.get(), &saved);
        ASSERT_EQ(NResultOK, saved);
    }

    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<TempFolder> otherFolder;
    TempKeychain keychain;
    NRef<QDServerList> list;
    NRef<TwinCloudStorage> twin;
    NRef<QDServerStorage> other;
    NRef<NMutableArray> otherServers;
};

TEST_F(CloudConflictTest, ChangesMeetLocalEditsInBothOrders) {
    enum Order { kLocalFirst, kCloudFirst };
    struct Case {
        const char* what;
        bool sent;    // the local edit went up before the cloud change came down
        Order order;  // which of the two happened first
        const char* nameAfter;
        bool conflictCopy;
    };
    const Case cases[] = {
        {"local edit unsent, cloud change later", false, kLocalFirst, "Mine", true},
        {"local edit sent, cloud change later", true, kLocalFirst, "Theirs", false},
        {"cloud change first, local edit later", false, kCloudFirst, "Mine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) prepare();
        if (c.order == kLocalFirst) {
            localEdit("Mine");
            if (c.sent) twin->push();
            otherEdit("Theirs");
            twin->download(kConflictAlphaFile);
        } else {
            otherEdit("Theirs");
            twin->download(kConflictAlphaFile);
            EXPECT_EQ("Theirs", alphaName());
            localEdit("Mine");
        }
        EXPECT_EQ(c.nameAfter, alphaName());
        EXPECT_EQ(c.conflictCopy, exists(root().file("servers/" + kConflictAlphaFile + ".conflict")));
        EXPECT_TRUE(remainsIntact());
        // The kept edit goes up with the next save, also of the same settings.
        if (c.conflictCopy) {
            EXPECT_FALSE(twin->hasPending(kConflictAlphaFile));
            localEdit("Mine");
            EXPECT_TRUE(twin->hasPending(kConflictAlphaFile));
        }
        // A later cloud change, with nothing pending, is the cloud's again.
        twin->push();
        otherEdit("Theirs again");
        twin->download(kConflictAlphaFile);
        EXPECT_EQ("Theirs again", alphaName());
        EXPECT_TRUE(remainsIntact());
    }
}

TEST_F(CloudConflictTest, RemovalsAndRenamesMeetLocalEdits) {
    enum Step { kVanishOld, kAnnounceRemoved, kArriveNew, kAnnounceNew };
    struct Case {
        const char* what;
        bool unsent;
        bool rename;
        std::vector<Step> steps;
        const char* nameOnEvents;  // Alpha's name after the events ("<gone>": not in the list)
        bool staysAfterLoad;
    };
    const std::string renamed = std::string(kConflictAlpha) + ".moved.qdserver";
    const Case cases[] = {
        {"removed, nothing pending", false, false, {kVanishOld, kAnnounceRemoved}, "<gone>", false},
        // The unsent edit stays in the list; unless it is saved again, a later load finds Alpha gone.
        {"removed, local edit unsent", true, false, {kVanishOld, kAnnounceRemoved}, "Mine", false},
        {"renamed, new file first",
         false,
         true,
         {kArriveNew, kAnnounceNew, kVanishOld, kAnnounceRemoved},
         "Alpha",
         true},
        {"renamed, removal first",
         false,
         true,
         {kVanishOld, kAnnounceRemoved, kArriveNew, kAnnounceNew},
         "Alpha",
         true},
        {"renamed, both on disk before the events",
         false,
         true,
         {kVanishOld, kArriveNew, kAnnounceRemoved, kAnnounceNew},
         "Alpha",
         true},
        {"renamed with a local edit unsent, removal first",
         true,
         true,
         {kVanishOld, kAnnounceRemoved, kArriveNew, kAnnounceNew},
         "Alpha",
         true},
        {"renamed with a local edit unsent, new file first",
         true,
         true,
         {kArriveNew, kAnnounceNew, kVanishOld, kAnnounceRemoved},
         "Mine",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) prepare();
        if (c.unsent) localEdit("Mine");
        // The other device's rename: the same item under another file name.
        if (c.rename)
            std::filesystem::copy_file(otherFolder->file("servers/" + kConflictAlphaFile),
                                       otherFolder->file("servers/" + renamed));
        for (Step step : c.steps) {
            switch (step) {
                case kVanishOld:
                    twin->vanish(kConflictAlphaFile, false);
                    break;
                case kAnnounceRemoved:
                    twin->announceRemoved(kConflictAlphaFile);
                    break;
                case kArriveNew:
                    twin->download(renamed, false);
                    break;
                case kAnnounceNew:
                    twin->announceChanged(renamed);
                    break;
            }
        }
        EXPECT_EQ(c.nameOnEvents, alphaName());
        // Nothing this device keeps of Alpha goes on an event.
        EXPECT_TRUE(remainsIntact());
        // A later load: only a computer that is truly gone loses its remains.
        twin->push();
        list->reloadServers();
        EXPECT_EQ(c.staysAfterLoad, alphaName() != "<gone>");
        if (c.staysAfterLoad)
            EXPECT_TRUE(remainsIntact());
        else
            EXPECT_FALSE(hasSecret());
    }
}

// A cloud connection's subsetting saved here and changed by the other device before it went up: the
// cloud computer keeps handing out this device's edit; once nothing is pending, the cloud's is read.
TEST_F(CloudConflictTest, SubsettingEditsMeetCloudChanges) {
    NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
    machine->setObjectForKey(NSTR("m1"), NSTR("machineuid"));
    NRef<NMutableDictionary> vncService =
        NMutableDictionary::dictionaryWithObjectForKey(NSTR("vnc"), NSTR("name"));
    vncService->setObjectForKey(NNumber::numberWithInt(5901).get(), NSTR("port"));
    machine->setObjectForKey(NArray::arrayWithObject(vncService.get()).get(), NSTR("services"));
    list->cloudServersDidChange(
        nullptr, true,
        NArray::arrayWithObject(QDServerInfo::serverInfoWithCloudMachine(machine.get()).get()));
    const std::string file = "m1 VNC 5901.qdsubsettings";
    auto notes = [&] {
        NRef<RFBServerSettings> handed = list->cloudSettingsForServer(NSTR("m1 VNC 5901"), nullptr);
        return handed ? text(handed->stringForKey(kRFBKeyNotes)) : std::string("<none>");
    };
    auto edit = [&](const char* value) {
        NRef<RFBServerSettings> subsetting = list->cloudSettingsForServer(NSTR("m1 VNC 5901"), nullptr);
        ASSERT_TRUE(subsetting);
        (void)subsetting->setObjectForKey(str(value).get(), kRFBKeyNotes);
        NResult saved = NResultFail;
        (void)list->saveServer(subsetting.get(), &saved);
        ASSERT_EQ(NResultOK, saved);
    };
    auto otherWrites = [&](const char* value) {
        NRef<QDServerInfoConnection> vnc = QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, 5901);
        NRef<RFBServerSettings> theirs = RFBServerSettings::cloudSettingsWithConnectionType(
            kQDConnectionTypeVNC, NSTR("subsetting"), NSTR("m1"), other->keychain().get());
        theirs->setPort(5901);
        (void)theirs->setObjectForKey(str(value).get(), kRFBKeyNotes);
        ASSERT_EQ(NResultOK,
                  other->writeItemData(theirs->sharedSettingsData().get(),
                                       QDServerStorage::subsettingFileName(NSTR("m1"), vnc.get()).get()));
    };

    edit("mine");
    EXPECT_EQ("mine", notes());
    otherWrites("theirs");
    twin->download(file);
    EXPECT_EQ("mine", notes());
    EXPECT_TRUE(exists(root().file("servers/" + file + ".conflict")));
    // Saving it again sends it.
    edit("mine");
    EXPECT_TRUE(twin->hasPending(file));

    // Sent; the other device's next change is read.
    twin->push();
    otherWrites("theirs again");
    twin->download(file);
    EXPECT_EQ("theirs again", notes());
}

// SSH servers, RD gateways and shared credentials another device removed keep their secrets until
// the sweep of a later load finds them truly gone; a rename keeps them for good.
TEST_F(CloudConflictTest, SharedItemSecretsWaitForTheSweep) {
    struct Case {
        const char* what;
        const char* file;
        bool renamed;
    };
    const Case cases[] = {
        {"SSH server removed", "S-ONE.sshserver", false},
        {"RD gateway removed", "R-ONE.rdgateway", false},
        {"shared credential removed", "C-ONE.commoncred", false},
        {"SSH server renamed", "S-ONE.sshserver", true},
        {"shared credential renamed", "C-ONE.commoncred", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) prepare();
        const std::string file = c.file;
        const std::string uid = file.substr(0, file.find('.'));
        const std::string extension = file.substr(file.find('.') + 1);
        std::string service;
        if (extension == "sshserver") service = text(kSSHKeychainLabelPrefix) + uid;
        if (extension == "rdgateway") service = text(kRDGKeychainLabelPrefix) + uid;
        if (extension == "commoncred") service = text(kQDCredentialKeychainLabelPrefix) + uid;
        NKeychain* secrets = list->storageKeychain().get();
        auto hasItemSecret = [&] { return secrets->dataForService(str(service).get()) != nullptr; };
        auto listed = [&] {
            if (extension == "sshserver")
                return list->storage()->sshServerWithUid(str(uid).get(), false) != nullptr;
            if (extension == "rdgateway")
                return list->storage()->rdGatewayWithUid(str(uid).get(), false) != nullptr;
            return list->storage()->commonCredentialWithUid(str(uid).get(), false) != nullptr;
        };
        // The item's secret, as its own save writes it.
        ASSERT_EQ(NResultOK,
                  secrets->setDataForService(str(service).get(), NMutableDictionary::dictionary().get(),
                                             NData::dataWithBytes("pw", 2).get()));
        ASSERT_TRUE(hasItemSecret());
        ASSERT_TRUE(listed());

        const std::string moved = uid + ".moved." + extension;
        if (c.renamed)
            std::filesystem::copy_file(otherFolder->file("servers/" + file),
                                       otherFolder->file("servers/" + moved));
        twin->vanish(file);
        EXPECT_FALSE(listed());
        EXPECT_TRUE(hasItemSecret());  // not on the event
        if (c.renamed) {
            twin->download(moved);
            EXPECT_TRUE(listed());
        }
        twin->push();
        list->reloadServers();
        EXPECT_EQ(c.renamed, listed());
        EXPECT_EQ(c.renamed, hasItemSecret());
        EXPECT_TRUE(remainsIntact());
        // The sweep ran once: a second load changes nothing.
        list->reloadServers();
        EXPECT_EQ(c.renamed, hasItemSecret());
    }
}

}  // namespace
