// The server list answering changes another device made to the shared items folder: the other
// device's files are written beside the list's (as synchronisation delivers them) and the storage's
// events are handed to the list in the order the test gives. Adds, changes, removals and renames in
// both event orders must leave the list right and the local remains (secrets, device part,
// screenshots) in place until a later load finds the computer truly gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/QtTestSupport.h"

using namespace serverstest;

namespace {

const char kRemoteAlpha[] = "11111111-0000-0000-0000-000000000001";

class RemoteChangesTest : public ::testing::Test {
protected:
    void SetUp() override { prepare(); }
    void TearDown() override {
        if (list) list->stop();
        list = nullptr;
    }

    // A fresh folder and a started list over it.
    void prepare() {
        TearDown();
        folder = std::make_unique<TempFolder>("remote");
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root().path(), "present", "binary", &output)) << output;
        list = newServerList(root().path(), keychain.get());
        list->start();
        // Alpha gets a secret and a screenshot; its device part came with the folder.
        giveLocalRemains(list.get(), root().path(), kRemoteAlpha);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(hasSecret());
        ASSERT_TRUE(hasDevicePart());
        ASSERT_TRUE(hasScreenshot());
    }

    TempFolder& root() { return *folder; }
    std::string itemPath(const std::string& name) { return root().file("servers/" + name); }
    bool hasAlpha() { return serverWithUid(list->servers().get(), kRemoteAlpha) != nullptr; }
    bool hasSecret() { return list->storageKeychain()->dataForService(str(kRemoteAlpha).get()) != nullptr; }
    bool hasDevicePart() {
        return exists(root().file(std::string("deviceSettings/") + kRemoteAlpha + ".qdserver"));
    }
    bool hasScreenshot() {
        return exists(root().file(std::string("screenshots/thumb_") + kRemoteAlpha + ".png"));
    }
    bool remainsIntact() { return hasSecret() && hasDevicePart() && hasScreenshot(); }
    bool remainsGone() { return !hasSecret() && !hasDevicePart() && !hasScreenshot(); }

    void changed(const std::string& name) { list->storageItemDidChange(list->storage(), str(name)); }
    void removed(const std::string& name) { list->storageItemDidRemove(list->storage(), str(name)); }

    std::unique_ptr<TempFolder> folder;
    TempKeychain keychain;
    NRef<QDServerList> list;
};

const std::string kRemoteAlphaFile = std::string(kRemoteAlpha) + ".qdserver";

TEST_F(RemoteChangesTest, AddAndChangeFromAnotherDevice) {
    // The other device adds a computer and renames Alpha.
    NRef<QDServerStorage> other = openStorage(root().path(), keychain.get());
    NRef<NMutableArray> otherServers = NMutableArray::array();
    NRef<NMutableSet> groups;
    ASSERT_EQ(NResultOK, other->load(otherServers.get(), &groups));
    NRef<RFBServerSettings> added = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("Added"), NSTR("127.0.0.5"), other->keychain().get());
    NResult saved = NResultFail;
    (void)other->saveServer(otherServers.get(), added.get(), &saved);
    ASSERT_EQ(NResultOK, saved);
    NRef<RFBServerSettings> renamed =
        RFBServerSettings::settingsCopy(serverWithUid(otherServers.get(), kRemoteAlpha));
    renamed->setName(NSTR("Alpha renamed"));
    (void)other->saveServer(otherServers.get(), renamed.get(), &saved);
    ASSERT_EQ(NResultOK, saved);

    changed(text(added->serverUid()) + ".qdserver");
    changed(kRemoteAlphaFile);
    EXPECT_TRUE(serverWithUid(list->servers().get(), text(added->serverUid())));
    RFBServerSettings* alpha = serverWithUid(list->servers().get(), kRemoteAlpha);
    ASSERT_TRUE(alpha);
    EXPECT_EQ("Alpha renamed", text(alpha->name()));
    EXPECT_TRUE(remainsIntact());

    // The other device changes Alpha's password: the keychain event makes the list read it again
    // (the list's Alpha has read its secrets already).
    RFBSettings* before = ncast<RFBSettings>(serverWithUid(list->servers().get(), kRemoteAlpha));
    ASSERT_TRUE(before);
    ASSERT_EQ("s3cret", text(before->vncPassword()));
    NRef<RFBServerSettings> otherAlpha =
        RFBServerSettings::settingsCopy(serverWithUid(otherServers.get(), kRemoteAlpha));
    RFBSettings* otherVNC = ncast<RFBSettings>(otherAlpha.get());
    ASSERT_TRUE(otherVNC);
    otherVNC->setVNCPassword(NSTR("changed elsewhere"));
    (void)other->saveServer(otherServers.get(), otherAlpha.get(), &saved);
    ASSERT_EQ(NResultOK, saved);
    NRef<NMutableDictionary> item =
        NMutableDictionary::dictionaryWithObjectForKey(str(kRemoteAlpha).get(), kNKeychainAttrService);
    list->keychainItemsDidChange(list->storage(), NArray::arrayWithObject(item.get()));
    RFBSettings* listAlpha = ncast<RFBSettings>(serverWithUid(list->servers().get(), kRemoteAlpha));
    ASSERT_TRUE(listAlpha);
    EXPECT_EQ("changed elsewhere", text(listAlpha->vncPassword()));

    // A file caught half-written keeps the last good computer.
    std::ofstream(itemPath(kRemoteAlphaFile), std::ios::trunc) << "bplist00";
    changed(kRemoteAlphaFile);
    alpha = serverWithUid(list->servers().get(), kRemoteAlpha);
    ASSERT_TRUE(alpha);
    EXPECT_EQ("Alpha renamed", text(alpha->name()));
}

// Removal and renames in both event orders. A rename gives Alpha's file another name with the same
// uid; a removal deletes it. Local remains go only at a later load after a true removal.
TEST_F(RemoteChangesTest, RemovalsAndRenamesInBothOrders) {
    enum Step { kDelete, kMove, kStash, kUnstash, kAddEvent, kRemoveEvent };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool alphaStays;
    };
    const Case cases[] = {
        {"removal", {kDelete, kRemoveEvent}, false},
        {"rename, new file first", {kMove, kAddEvent, kRemoveEvent}, true},
        {"rename, removal first", {kStash, kRemoveEvent, kUnstash, kAddEvent}, true},
    };
    const std::string moved = std::string(kRemoteAlpha) + ".renamed.qdserver";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) prepare();
        const std::string stash = root().file("stash.qdserver");
        for (Step step : c.steps) {
            switch (step) {
                case kDelete:
                    std::filesystem::remove(itemPath(kRemoteAlphaFile));
                    break;
                case kMove:
                    std::filesystem::rename(itemPath(kRemoteAlphaFile), itemPath(moved));
                    break;
                case kStash:
                    std::filesystem::rename(itemPath(kRemoteAlphaFile), stash);
                    break;
                case kUnstash:
                    std::filesystem::rename(stash, itemPath(moved));
                    break;
                case kAddEvent:
                    changed(moved);
                    break;
                case kRemoveEvent:
                    removed(kRemoteAlphaFile);
                    break;
            }
        }
        EXPECT_EQ(c.alphaStays, hasAlpha());
        // Nothing local is deleted on the event itself.
        EXPECT_TRUE(remainsIntact());
        // A later load: the orphan sweep purges the remains of a computer that is truly gone.
        list->reloadServers();
        EXPECT_EQ(c.alphaStays, hasAlpha());
        if (c.alphaStays)
            EXPECT_TRUE(remainsIntact());
        else
            EXPECT_TRUE(remainsGone());
    }
}

}  // namespace
