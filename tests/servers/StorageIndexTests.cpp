// Saves find a computer in the list's array by its uid through the storage's uid index: whatever else
// changed the array between two saves (removals, insertions, other objects put in place, a uid changed
// in place on an element), a save replaces the computer where it stands, a new one is appended, and
// the array never holds a uid twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServersTestSupport.h"
#include "settings/QDConnectionTypes.h"

using namespace serverstest;

namespace {

class StorageIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root_.path().empty());
        storage_ = openStorage(root_.path(), keychain_.get());
        servers_ = NMutableArray::array();
    }

    NRef<RFBServerSettings> computer(const char* name) {
        return RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeVNC, str(name).get(),
                                                             NSTR("10.1.1.1"), storage_->keychain().get());
    }
    // Saves the settings; true when they were written.
    bool save(RFBServerSettings* settings) {
        NResult status = NResultFail;
        NRef<NMutableSet> groups = storage_->saveServer(servers_.get(), settings, &status);
        EXPECT_EQ(status, NResultOK);
        return groups != nullptr;
    }
    // A renamed copy of the array's element with the uid, saved.
    void rename(RFBServerSettings* original, const char* name) {
        NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(original);
        copy->setName(str(name).get());
        EXPECT_TRUE(save(copy.get()));
    }
    // The names of the array's elements in order.
    std::string names() {
        std::string shown;
        for (uint64_t i = 0; i < servers_->count(); ++i) {
            auto* element = ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(i));
            shown += (i ? " " : "") + (element ? text(element->name()) : std::string("?"));
        }
        return shown;
    }

    TempFolder root_{"servers-index"};
    TempKeychain keychain_;
    NRef<QDServerStorage> storage_;
    NRef<NMutableArray> servers_;
};

TEST_F(StorageIndexTest, SavesFindTheComputerWhateverChangedTheArray) {
    NRef<RFBServerSettings> a = computer("a"), b = computer("b"), c = computer("c"), d = computer("d");
    for (RFBServerSettings* each : {a.get(), b.get(), c.get()}) ASSERT_TRUE(save(each));
    EXPECT_EQ(names(), "a b c");
    rename(b.get(), "b2");
    EXPECT_EQ(names(), "a b2 c");

    // Removed and inserted behind the storage's back.
    servers_->removeObjectAtIndex(0);
    rename(c.get(), "c2");
    EXPECT_EQ(names(), "b2 c2");
    servers_->insertObjectAtIndex(a.get(), 0);
    rename(a.get(), "a2");
    EXPECT_EQ(names(), "a2 b2 c2");

    // Another computer put in the place of one: the one put there is found, the one it replaced is new.
    servers_->replaceObjectAtIndexWithObject(2, d.get());
    rename(d.get(), "d2");
    EXPECT_EQ(names(), "a2 b2 d2");
    rename(c.get(), "c3");
    EXPECT_EQ(names(), "a2 b2 d2 c3");

    // An element whose uid was changed in place, saved as itself: it stays where it is, once.
    auto* element = ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(1));
    ASSERT_TRUE(element);
    element->setServerUid(NSTR("a-new-uid-for-b"));
    element->setName(NSTR("b3"));
    EXPECT_TRUE(save(element));
    EXPECT_EQ(names(), "a2 b3 d2 c3");
    rename(element, "b4");
    EXPECT_EQ(names(), "a2 b4 d2 c3");

    // An unchanged save writes nothing and moves nothing; a removed computer saved again comes back
    // at the end.
    NRef<RFBServerSettings> same =
        RFBServerSettings::settingsCopy(ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(0)));
    EXPECT_FALSE(save(same.get()));
    servers_->removeObjectAtIndex(0);
    EXPECT_TRUE(save(a.get()));
    EXPECT_EQ(names(), "b4 d2 c3 a");
}

}  // namespace
