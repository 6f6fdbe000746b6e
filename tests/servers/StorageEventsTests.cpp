// The storage's events from its file storage, the sync method switch, and the working folder of a
// signed-in account beside the local one.
#include <gtest/gtest.h>

#include "ServersTestSupport.h"
#include "settings/QDConnectionTypes.h"
#include "support/LogCapture.h"

using namespace serverstest;

namespace {

// A file storage whose events the test raises.
class StorageEventsSource final : public NCloudFileStorage {
    N_OBJECT(StorageEventsSource)
public:
    bool handlesType(int32_t) override { return true; }
    int32_t type() override { return kNCloudFileStorageTypeLocal; }
    bool isAvailable() override { return true; }
    NResult setSyncEnabled(bool enable, NString*) override {
        syncEnabled = enable;
        return NResultOK;
    }
    bool isSyncEnabled() override { return syncEnabled; }
    void setIgnoredNames(NArray* names) override { ignored = NRef<NArray>(names); }
    NResult createLocalStorage(NString*) override { return NResultOK; }
    bool fileExists(NString*) override { return false; }
    NResult storeData(NData*, NString*) override { return NResultOK; }
    NRef<NData> contentsAtPath(NString*) override { return nullptr; }
    NRef<NArray> contentsOfDirectory(NString*, NRef<NError>*) override { return NArray::array(); }
    NResult removeItem(NString*) override { return NResultOK; }
    int32_t syncState() override { return kNCloudSyncStateUpToDate; }
    void cancelRequests() override { ++cancels; }

    void raiseAll() {
        callAdded(NSTR("a.qdserver"));
        callChanged(NSTR("b.qdserver"));
        callRemoved(NSTR("c.qdserver"));
        callError(-1, NSTR("Unknown error"));
        callState();
    }

    bool syncEnabled = false;
    int cancels = 0;
    NRef<NArray> ignored;
};

struct StorageEventsLog : public NObject {
    N_OBJECT(StorageEventsLog)
    void changed(NRef<QDServerStorage>, NRef<NString> name) { lines.push_back("changed " + text(name)); }
    void removed(NRef<QDServerStorage>, NRef<NString> name) { lines.push_back("removed " + text(name)); }
    void state(NRef<QDServerStorage>, int32_t value) { lines.push_back("state " + std::to_string(value)); }
    void failed(NRef<QDServerStorage>, int32_t code, NRef<NString> message) {
        lines.push_back("failed " + std::to_string(code) + " " + text(message));
    }
    std::vector<std::string> lines;
};

TEST(StorageEvents, FileStorageEventsReachTheListsInOrderUntilDetached) {
    TempFolder root("servers-events");
    TempKeychain keychain;
    NRef<StorageEventsSource> source = nnew<StorageEventsSource>();
    NRef<QDServerStorage> storage = openStorage(root.path(), keychain.get(), source.get());
    EXPECT_FALSE(source->syncEnabled);
    ASSERT_TRUE(source->ignored);
    EXPECT_EQ(strings(source->ignored.get()),
              std::vector<std::string>({"kNCloudFileStorageApplePreviousCloudItems.plist",
                                        ".cloudFileStorageDropboxState.plist", ".DS_Store"}));
    NRef<StorageEventsLog> log = nnew<StorageEventsLog>();
    storage->itemDidChange().addMethod(log.get(), &StorageEventsLog::changed);
    storage->itemDidRemove().addMethod(log.get(), &StorageEventsLog::removed);
    storage->syncStateDidChange().addMethod(log.get(), &StorageEventsLog::state);
    storage->cloudDidFail().addMethod(log.get(), &StorageEventsLog::failed);
    source->raiseAll();
    EXPECT_EQ(log->lines,
              std::vector<std::string>({"changed a.qdserver", "changed b.qdserver", "removed c.qdserver",
                                        "failed -1 Unknown error", "state 3"}));
    storage->stopSync();
    EXPECT_EQ(source->cancels, 1);

    // Another file storage replaces this one: its events no longer reach the storage.
    NRef<StorageEventsSource> next = nnew<StorageEventsSource>();
    storage->enableCloudSyncWithStorage(next.get(), kQDServerStorageSyncCloud, true);
    EXPECT_TRUE(next->syncEnabled);
    log->lines.clear();
    source->raiseAll();
    EXPECT_TRUE(log->lines.empty());
    next->raiseAll();
    EXPECT_EQ(log->lines.size(), 5u);
    storage->removeListenersForTarget(log.get());
}

TEST(StorageEvents, CloudMethodWithoutAccountTokensLeavesSyncOff) {
    TempFolder root("servers-events");
    TempKeychain keychain;
    NRef<StorageEventsSource> source = nnew<StorageEventsSource>();
    LogCapture log;
    NRef<QDServerStorage> storage = nnew<QDServerStorage>();
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    storage->initWithFolder(str(root.path()).get(), names.get(), keychain.get(), nullptr);
    storage->enableCloudSyncWithStorage(source.get(), kQDServerStorageSyncCloud, false);
    EXPECT_FALSE(source->syncEnabled);
    EXPECT_TRUE(log.mentions("disabling cloud sync 3 has gs auth 0"));
}

TEST(StorageEvents, AccountFolderAndLocalFolderKeepTheirOwnLists) {
    TempFolder root("servers-account");
    TempKeychain keychain;
    auto saveOne = [&](QDServerStorage* storage, const char* name) {
        NRef<NMutableArray> servers = NMutableArray::array();
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, str(name).get(), NSTR("10.3.3.3"), storage->keychain().get());
        NResult status;
        EXPECT_TRUE(storage->saveServer(servers.get(), settings.get(), &status));
        EXPECT_EQ(storage->addHistoryEntry(settings->serverUid().get()), NResultOK);
    };
    auto namesIn = [&](const char* accountId) {
        NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
        names->setCloudUserID(accountId ? str(accountId).get() : nullptr);
        NRef<QDServerStorage> storage = nnew<QDServerStorage>();
        storage->initWithFolder(str(root.path()).get(), names.get(), keychain.get(), nullptr);
        storage->enableCloudSync(kQDServerStorageSyncLocal, false);
        return storage;
    };
    {
        NRef<QDServerStorage> local = namesIn(nullptr);
        saveOne(local.get(), "Local computer");
        NRef<QDServerStorage> account = namesIn("user-42");
        saveOne(account.get(), "Account computer");
    }
    for (const char* accountId : {static_cast<const char*>(nullptr), "user-42"}) {
        NRef<QDServerStorage> storage = namesIn(accountId);
        NRef<NMutableArray> servers = NMutableArray::array();
        ASSERT_EQ(storage->load(servers.get(), nullptr), NResultOK);
        ASSERT_EQ(servers->count(), 1u);
        EXPECT_EQ(text(ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(0))->name()),
                  accountId ? "Account computer" : "Local computer");
        EXPECT_EQ(storage->history()->count(), 1u);
    }
    EXPECT_TRUE(exists(root.file("user-42/servers")));
    EXPECT_TRUE(exists(root.file("history.plist")));
    EXPECT_TRUE(exists(root.file("user-42/history.plist")));
}

}  // namespace
