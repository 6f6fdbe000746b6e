// The list model of the stored-list pages over the process's real server list and storage: rows and
// titles by kind, the edit cycle (idle, editing a stored copy, editing a new item), what is saved and
// announced, the edit request of an incomplete item, and saves the storage refuses.
#include <gtest/gtest.h>

#include <QBrush>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <string>

#include "PreferencesTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"
#include "support/LogCapture.h"
#include "ui/preferences/QDCredentialsModel.h"

namespace {

using preferencestest::NotificationCounter;

std::string credentialsText(NString* text) {
    return text ? NStringQt::toQString(text).toStdString() : std::string();
}

void setCredentialValue(QDCredentialsModel& model, NString* key, const char* value) {
    NRef<QDCommonCredential> credential = model.currentCredential();
    ASSERT_TRUE(credential);
    (void)credential->setObjectForKey(NString::stringWithUTF8String(value).get(), key);  // always 0
    model.itemEdited(credential.get());
}

class CredentialsModel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(preferencestest::sharedServerList());
        preferencestest::removeStoredItems();
        tunnels_ = nnew<NotificationCounter>(NSTR("tunnelListChanged"));
    }
    void TearDown() override {
        tunnels_->stop();
        preferencestest::removeStoredItems();
    }
    NRef<QDServerStorage> storage() { return preferencestest::sharedStorage(); }

    NRef<NotificationCounter> tunnels_;
};

TEST_F(CredentialsModel, ANewItemTakesTheLastRowUnderItsKindsTitle) {
    const struct {
        int kind;
        const char* title;
    } cases[] = {
        {QDCredentialsModel::SSHTunnels, "<empty host>"},
        {QDCredentialsModel::RDGateways, "New RD gateway"},
        {QDCredentialsModel::Credentials, "New credentials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QDCredentialsModel model(preferencestest::sharedServerList(), c.kind);
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(model.currentRow(), -1);
        EXPECT_FALSE(model.currentIndex().isValid());
        ASSERT_TRUE(model.addNewItem());
        EXPECT_TRUE(model.isNewItem());
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.currentRow(), 0);
        EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString().toStdString(), c.title);
        EXPECT_EQ(model.itemAtRow(0).get(), model.currentItem().get());
        // Exactly one of the typed accessors answers.
        EXPECT_EQ(static_cast<bool>(model.currentSSHServer()), c.kind == QDCredentialsModel::SSHTunnels);
        EXPECT_EQ(static_cast<bool>(model.currentRDGateway()), c.kind == QDCredentialsModel::RDGateways);
        EXPECT_EQ(static_cast<bool>(model.currentCredential()), c.kind == QDCredentialsModel::Credentials);
    }
    EXPECT_EQ(tunnels_->count, 0);
}

TEST_F(CredentialsModel, AddingWhileAnUntouchedNewItemIsCurrentDropsItSilently) {
    for (int kind :
         {QDCredentialsModel::SSHTunnels, QDCredentialsModel::RDGateways, QDCredentialsModel::Credentials}) {
        SCOPED_TRACE(kind);
        QDCredentialsModel model(preferencestest::sharedServerList(), kind);
        QSignalSpy requests(&model, &QDCredentialsModel::showEditRequestWithText);
        LogCapture log;
        ASSERT_TRUE(model.addNewItem());
        NRef<NString> first = model.currentUid();
        ASSERT_TRUE(model.addNewItem());
        NRef<NString> second = model.currentUid();
        ASSERT_TRUE(first && second);
        EXPECT_FALSE(first->isEqual(second.get()));
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(requests.count(), 0);
        EXPECT_TRUE(log.mentions("new settings, nothing was entered, just remove settings."));
        // Leaving the fresh one drops it too: back to idle, nothing stored.
        EXPECT_TRUE(model.finishEditing());
        EXPECT_FALSE(model.currentItem());
        EXPECT_EQ(model.rowCount(), 0);
    }
    EXPECT_EQ(storage()->sshServers()->count() + storage()->rdGateways()->count() +
                  storage()->commonCredentials()->count(),
              0u);
    EXPECT_EQ(tunnels_->count, 0);
}

TEST_F(CredentialsModel, LeavingAStoredItemUnchangedSavesAndAnnouncesNothing) {
    NRef<QDCommonCredential> stored = preferencestest::storeCredential("Office", "office", "s3cret");
    QDCredentialsModel model(preferencestest::sharedServerList(), QDCredentialsModel::Credentials);
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_TRUE(model.selectRow(0));
    EXPECT_FALSE(model.isNewItem());
    EXPECT_EQ(model.currentRow(), 0);
    // The current item is a copy, not the stored object.
    EXPECT_NE(model.currentItem().get(),
              static_cast<NObject*>(storage()->commonCredentialWithUid(stored->uid().get(), false).get()));
    LogCapture log;
    EXPECT_TRUE(model.selectRow(-1));
    EXPECT_TRUE(log.mentions("nothing was changed, not saving."));
    EXPECT_FALSE(log.mentions("saving settings."));
    EXPECT_FALSE(model.currentItem());
    EXPECT_EQ(tunnels_->count, 0);
}

// Counts the server list's shared-credential observers' calls.
struct CredentialObserver : NObject {
    N_OBJECT(CredentialObserver)
    void* cast(const char* token) override {
        N_CAST_AS(CredentialObserver)
        return NObject::cast(token);
    }
    static void changed(CredentialObserver* self, NRef<QDServerList>) { ++self->calls; }
    int calls = 0;
};

TEST_F(CredentialsModel, AChangedStoredItemIsSavedOnceWhenLeftAndTheRowFollowsTheEdit) {
    NRef<QDCommonCredential> stored = preferencestest::storeCredential("Office", "office", "s3cret");
    NRef<CredentialObserver> observer = nnew<CredentialObserver>();
    QDServerList* list = preferencestest::sharedServerList();
    list->commonCredentialsObservers().addFunction(observer.get(), &CredentialObserver::changed);
    QDCredentialsModel model(list, QDCredentialsModel::Credentials);
    ASSERT_TRUE(model.selectRow(0));
    setCredentialValue(model, kQDCredentialKeyName, "Home");
    // The list shows the edit; the storage still holds the old name.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Home"));
    EXPECT_EQ(credentialsText(storage()->commonCredentialWithUid(stored->uid().get(), false)->name().get()),
              "Office");
    EXPECT_EQ(tunnels_->count, 0);

    LogCapture log;
    EXPECT_TRUE(model.selectRow(-1));
    EXPECT_TRUE(log.mentions("valid settings."));
    EXPECT_TRUE(log.mentions("saving settings."));
    EXPECT_EQ(credentialsText(storage()->commonCredentialWithUid(stored->uid().get(), false)->name().get()),
              "Home");
    EXPECT_EQ(tunnels_->count, 1);
    EXPECT_EQ(tunnels_->lastObject.get(), static_cast<NObject*>(NNull::null().get()));
    EXPECT_EQ(observer->calls, 1);
    EXPECT_FALSE(model.currentItem());
    list->commonCredentialsObservers().removeSelectorsForTarget(observer.get());
}

TEST_F(CredentialsModel, AnIncompleteItemAsksAndIsKeptOrDropped) {
    const struct {
        const char* name;
        bool stored;   // a copy of a stored item, else a new item
        bool discard;  // the answer
    } cases[] = {
        {"new item, keep editing", false, false},
        {"new item, discard", false, true},
        {"stored copy, keep editing", true, false},
        {"stored copy, discard", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferencestest::removeStoredItems();
        QDCredentialsModel model(preferencestest::sharedServerList(), QDCredentialsModel::Credentials);
        QStringList asked;
        QObject::connect(&model, &QDCredentialsModel::showEditRequestWithText, [&](const QString& text) {
            asked.append(text);
            model.setDiscardInvalid(c.discard);
        });
        NRef<QDCommonCredential> stored;
        if (c.stored) {
            stored = preferencestest::storeCredential("Office", "office", "s3cret");
            ASSERT_TRUE(model.selectRow(0));
            setCredentialValue(model, kQDCredentialKeyPassword, "");
        } else {
            ASSERT_TRUE(model.addNewItem());
            setCredentialValue(model, kQDCredentialKeyUsername, "someone");
        }
        NRef<NString> uid = model.currentUid();
        EXPECT_EQ(model.data(model.currentIndex(), Qt::ForegroundRole).value<QBrush>(), QBrush(Qt::gray));

        EXPECT_EQ(model.selectRow(-1), c.discard);
        ASSERT_EQ(asked.size(), 1);
        // A new item lacks name and password; the stored copy only its password.
        EXPECT_EQ(asked.first(), c.stored ? QStringLiteral("Check fields:\nPassword")
                                          : QStringLiteral("Check fields:\nName\nPassword"));
        if (c.discard) {
            EXPECT_FALSE(model.currentItem());
        } else {
            ASSERT_TRUE(model.currentItem());
            EXPECT_TRUE(model.currentUid()->isEqual(uid.get()));
        }
        EXPECT_EQ(model.rowCount(), (c.stored || !c.discard) ? 1 : 0);
        // The stored item is never touched by an incomplete edit.
        if (c.stored)
            EXPECT_EQ(credentialsText(
                          storage()->commonCredentialWithUid(stored->uid().get(), false)->password().get()),
                      "s3cret");
        else
            EXPECT_EQ(storage()->commonCredentials()->count(), 0u);
    }
    EXPECT_EQ(tunnels_->count, 0);
}

TEST_F(CredentialsModel, ACredentialFieldTypedIntoAndClearedMakesTheItemNonEmpty) {
    QDCredentialsModel model(preferencestest::sharedServerList(), QDCredentialsModel::Credentials);
    QSignalSpy requests(&model, &QDCredentialsModel::showEditRequestWithText);
    ASSERT_TRUE(model.addNewItem());
    setCredentialValue(model, kQDCredentialKeyNotes, "");
    // No receiver answers: the item stays for further editing.
    EXPECT_FALSE(model.finishEditing());
    EXPECT_EQ(requests.count(), 1);
    EXPECT_TRUE(model.currentItem());
}

TEST_F(CredentialsModel, EmptinessOfNewGatewaysFollowsTheirFields) {
    // A text value, or else a number (flags as 0 and 1).
    const struct {
        const char* name;
        int kind;
        NString* key;
        const char* text;
        int number;
    } cases[] = {
        {"SSH host", QDCredentialsModel::SSHTunnels, kRFBKeySSHTunnelHost, "ssh.example", 0},
        {"SSH public key", QDCredentialsModel::SSHTunnels, kRFBKeySSHTunnelAuthType,
         "ssh.tunnelAuthType.publickey", 0},
        {"SSH password", QDCredentialsModel::SSHTunnels, kRFBKeySSHTunnelPassword, "x", 0},
        {"RDG port", QDCredentialsModel::RDGateways, kRDGKeyPort, nullptr, 443},
        {"RDG own credentials", QDCredentialsModel::RDGateways, kRDGKeyUseSameCredentials, nullptr, 0},
        {"RDG domain", QDCredentialsModel::RDGateways, kRDGKeyDomain, "corp", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDCredentialsModel model(preferencestest::sharedServerList(), c.kind);
        ASSERT_TRUE(model.addNewItem());
        QDSettingsModel* item = ncast<QDSettingsModel>(model.currentItem().get());
        ASSERT_TRUE(item);
        // An SSH server or RD gateway whose empty fields are stored empty still counts as empty.
        if (c.kind == QDCredentialsModel::RDGateways) (void)item->setObjectForKey(NSTR(""), kRDGKeyUsername);
        NRef<NObject> value = c.text ? NRef<NObject>(NString::stringWithUTF8String(c.text).get())
                                     : NRef<NObject>(NNumber::numberWithInt(c.number).get());
        (void)item->setObjectForKey(value.get(), c.key);
        model.itemEdited(model.currentItem().get());
        QSignalSpy requests(&model, &QDCredentialsModel::showEditRequestWithText);
        LogCapture log;
        (void)model.finishEditing();  // incomplete: kept or saved, never dropped as empty
        EXPECT_FALSE(log.mentions("nothing was entered")) << log.text();
        preferencestest::removeStoredItems();
    }
}

TEST_F(CredentialsModel, RemovingAnUnsavedNewItemStillAnnouncesIt) {
    QDCredentialsModel model(preferencestest::sharedServerList(), QDCredentialsModel::SSHTunnels);
    QSignalSpy errors(&model, &QDCredentialsModel::showErrorWithText);
    QSignalSpy reloads(&model, &QDCredentialsModel::modelReloaded);
    ASSERT_TRUE(model.addNewItem());
    (void)model.removeCurrentItem();  // not found: it was never stored
    EXPECT_FALSE(model.currentItem());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(tunnels_->count, 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_GE(reloads.count(), 2);
}

TEST_F(CredentialsModel, RemovingAStoredItemTakesItOutOfTheStorage) {
    NRef<QDCommonCredential> stored = preferencestest::storeCredential("Office", "office", "s3cret");
    QDCredentialsModel model(preferencestest::sharedServerList(), QDCredentialsModel::Credentials);
    ASSERT_TRUE(model.selectRow(0));
    EXPECT_TRUE(model.removeCurrentItem().isOK());
    EXPECT_FALSE(storage()->commonCredentialWithUid(stored->uid().get(), false));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(tunnels_->count, 1);
}

// The items folder replaced by a plain file: every item write fails, also for root.
class BrokenItemsFolder {
public:
    explicit BrokenItemsFolder(QDServerStorage* storage)
        : path_(credentialsText(storage->itemsFolderPath().get())), aside_(path_ + ".aside") {
        std::filesystem::rename(path_, aside_);
        std::ofstream(path_) << "not a folder";
    }
    ~BrokenItemsFolder() { restore(); }
    void restore() {
        if (restored_) return;
        restored_ = true;
        std::filesystem::remove(path_);
        std::filesystem::rename(aside_, path_);
    }

private:
    std::string path_;
    std::string aside_;
    bool restored_ = false;
};

TEST_F(CredentialsModel, ASaveTheStorageRefusesKeepsTheItemUnderEditAndSaysSo) {
    QDCredentialsModel model(preferencestest::sharedServerList(), QDCredentialsModel::Credentials);
    QSignalSpy errors(&model, &QDCredentialsModel::showErrorWithText);
    ASSERT_TRUE(model.addNewItem());
    setCredentialValue(model, kQDCredentialKeyName, "Office");
    setCredentialValue(model, kQDCredentialKeyPassword, "s3cret");
    NRef<NString> uid = model.currentUid();
    {
        BrokenItemsFolder broken(storage().get());
        EXPECT_FALSE(model.finishEditing());
        EXPECT_FALSE(model.selectRow(-1));
        EXPECT_FALSE(model.addNewItem());
    }
    EXPECT_EQ(errors.count(), 3);
    ASSERT_TRUE(model.currentItem());
    EXPECT_TRUE(model.currentUid()->isEqual(uid.get()));
    EXPECT_TRUE(model.isNewItem());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(tunnels_->count, 0);
    // Once the storage takes it, the same edit is stored.
    EXPECT_TRUE(model.finishEditing());
    EXPECT_TRUE(storage()->commonCredentialWithUid(uid.get(), false));
    EXPECT_EQ(tunnels_->count, 1);
}

TEST_F(CredentialsModel, ARemovalWhoseComputersCannotBeSavedIsAnnouncedAndReported) {
    NRef<QDCommonCredential> stored = preferencestest::storeCredential("Office", "office", "s3cret");
    NRef<RFBServerSettings> computer = preferencestest::storeComputerUsingCredential("Alpha", stored.get());
    ASSERT_EQ(preferencestest::sharedServerList()->serversUsingCommonCredential(stored->uid().get())->count(),
              1u);
    QDCredentialsModel model(preferencestest::sharedServerList(), QDCredentialsModel::Credentials);
    QSignalSpy errors(&model, &QDCredentialsModel::showErrorWithText);
    ASSERT_TRUE(model.selectRow(0));
    {
        BrokenItemsFolder broken(storage().get());
        EXPECT_FALSE(model.removeCurrentItem().isOK());
    }
    // The item went; the user hears that a computer still refers to it.
    EXPECT_FALSE(storage()->commonCredentialWithUid(stored->uid().get(), false));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(model.currentItem());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(tunnels_->count, 1);
    preferencestest::removeComputer(computer.get());
}

}  // namespace
