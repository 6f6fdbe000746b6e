// The settings window's OK and Cancel and its Keyboard page as a real window on the tests' Xvfb: OK
// writes the pages' keys (only those, in their order, then the file), posts "QDAppSettingsChanged"
// and has the key mapper save once; Cancel drops every edit, the keyboard page's ticks included; the
// actions that act at once stay in force, and a cloud keychain whose deletion fails stays as it was;
// the keyboard page edits working copies of the four profiles.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "PreferencesTestSupport.h"
#include "app/QDAppSettingsController.h"
#include "cloud/NCloudFileStorage.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileManager.h"
#include "foundation/qt/NStringQt.h"
#include "keyboard/QDKeyMapper.h"
#include "keyboard/QDShortcutMapping.h"
#include "support/LogCapture.h"
#include "ui/preferences/QDAppSettingsDialog.h"

namespace {

using preferencestest::MessageBoxAnswerer;
using preferencestest::NotificationCounter;

QDAppSettingsDialog* openApplyWindow() {
    QDAppSettingsDialog::showShared();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    return window;
}

void closeApplyWindow() {
    if (QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow()) window->done(QDialog::Rejected);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void clickButton(QDAppSettingsDialog* window, const char* name) {
    auto* button = window->findChild<QPushButton*>(QString::fromUtf8(name));
    ASSERT_TRUE(button) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// The stored application settings as "key=description" lines.
std::map<std::string, std::string> storedSnapshot() {
    std::map<std::string, std::string> snapshot;
    auto* store = ncast<NAppSettingsGeneric>(NAppSettings::sharedSettings().get());
    if (!store) return snapshot;
    NRef<NMutableDictionary> copy = store->dictionaryCopy();
    NRef<NMutableArray> keys = copy->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        auto* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        NRef<NObject> value = copy->objectForKey(key);
        NRef<NString> text = value ? value->description() : NRef<NString>();
        snapshot[key->UTF8String()] = text ? text->UTF8String() : std::string();
    }
    return snapshot;
}

std::set<std::string> changedKeys(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after) {
    std::set<std::string> changed;
    for (const auto& entry : after) {
        auto found = before.find(entry.first);
        if (found == before.end() || found->second != entry.second) changed.insert(entry.first);
    }
    for (const auto& entry : before)
        if (!after.count(entry.first)) changed.insert(entry.first);
    return changed;
}

// The key mapper's stored profiles as text, to tell whether anything reached them.
std::string storedKeyMappings() {
    NRef<NObject> stored = NAppSettings::sharedSettings()->objectForKey(NSTR("keyMappings"));
    NRef<NString> text = stored ? stored->description() : NRef<NString>();
    return text ? text->UTF8String() : std::string();
}

class ApplySettings : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(preferencestest::sharedServerList());
        closeApplyWindow();
        mapper_ = QDKeyMapper::shared();
        ASSERT_TRUE(mapper_);
        for (NString* profile :
             {NSTR("macTARN"), NSTR("macSS"), NSTR("winTARN"), NSTR("other"), NSTR("winRDP")})
            mapper_->resetProfile(profile);
        mapper_->saveProfiles();
    }
    void TearDown() override { closeApplyWindow(); }
    NRef<QDKeyMapper> mapper_;
};

TEST_F(ApplySettings, OKWritesThePagesKeysOnlyAndAnnouncesTwice) {
    for (bool cloudAllowed : {false, true}) {
        SCOPED_TRACE(cloudAllowed ? "cloud allowed" : "cloud not allowed");
        preferencestest::CloudPolicy policy(cloudAllowed);
        NRef<NAppSettings> settings = NAppSettings::sharedSettings();
        settings->setObjectForKey(NSTR("standard"), NSTR("appcastChannel"));
        settings->setBoolForKey(false, NSTR("verboseLogs"));
        settings->setIntForKey(7, NSTR("kQDSettingsKeyDefaultConnectionMode"));  // no item shows it
        settings->setBoolForKey(true, NSTR("isP2PUDPEnabled"));
        settings->setBoolForKey(true, NSTR("uploadConnInfo"));
        (void)settings->synchronize();
        QDAppSettingsDialog* window = openApplyWindow();
        ASSERT_TRUE(window);
        const auto before = storedSnapshot();
        NRef<NotificationCounter> counter = nnew<NotificationCounter>(NSTR("QDAppSettingsChanged"));
        LogCapture log;
        window->findChild<QCheckBox*>(QStringLiteral("verboseLogs"))->setChecked(true);
        window->findChild<QComboBox*>(QStringLiteral("autoclose"))->setCurrentIndex(2);  // 3 minutes
        clickButton(window, "okButton");
        counter->stop();
        EXPECT_EQ(counter->count, 2);  // the window's, then the key mapper's save
        EXPECT_FALSE(QDAppSettingsDialog::sharedWindow());
        EXPECT_FALSE(log.mentions("updater"));
        const auto changed = changedKeys(before, storedSnapshot());
        std::set<std::string> allowed = {"isShowingIconInMenubar",
                                         "isShowingServerListAtStart",
                                         "verboseLogs",
                                         "kQDSettingsKeySaveCredentialsByDefault",
                                         "shouldConfirmViewerClose",
                                         "kQDSettingsKeyDefaultConnectionMode",
                                         "assistMode",
                                         "isDefaultSyncClipboard",
                                         "isInputLockIndicatorEnabled",
                                         "isClipboardNotifierEnabled",
                                         "pauseViewerOnHide",
                                         "win.fullscreenByMaximization",
                                         "isViewerAutofocusEnabled",
                                         "viewer.blackBackground",
                                         "enableAutoreconnect",
                                         "disableHWDecoders",
                                         "viewerAutocloseTimeout",
                                         "isAutoShowingChatWindow",
                                         "isP2PUDPEnabled",
                                         "isP2PLocalTCPEnabled",
                                         "keyMappings"};
        if (cloudAllowed) allowed.insert("uploadConnInfo");
        for (const std::string& key : changed) EXPECT_TRUE(allowed.count(key)) << key << " was written";
        EXPECT_TRUE(changed.count("verboseLogs"));
        EXPECT_FALSE(changed.count("appcastChannel"));  // unchanged channel: not written
        EXPECT_EQ(settings->longLongForKey(NSTR("viewerAutocloseTimeout")), 3);
        EXPECT_EQ(settings->intForKey(NSTR("kQDSettingsKeyDefaultConnectionMode")), 0);
        if (!cloudAllowed) {
            EXPECT_FALSE(settings->boolForKey(NSTR("isP2PUDPEnabled")));
            EXPECT_TRUE(settings->boolForKey(NSTR("uploadConnInfo")));  // not touched
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    NAppSettings::sharedSettings()->setBoolForKey(false, NSTR("verboseLogs"));
}

TEST_F(ApplySettings, OKWritesThePagesKeysInTheirOrderThenTheFile) {
    preferencestest::RecordingAppSettings* recorder = preferencestest::recordingSettings();
    ASSERT_TRUE(recorder) << "the recording settings store is not in place";
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    // The update check stays off while the channel changes: nothing is fetched.
    settings->setBoolForKey(true, NSTR("adv.disableCheckForUpdates"));
    const struct {
        bool cloudAllowed;
        bool betaChanged;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cloudAllowed ? "cloud allowed" : "cloud not allowed") +
                     (c.betaChanged ? ", beta updates switched" : ", beta updates as stored"));
        preferencestest::CloudPolicy policy(c.cloudAllowed);
        settings->setObjectForKey(NSTR("standard"), NSTR("appcastChannel"));
        (void)settings->synchronize();
        QDAppSettingsDialog* window = openApplyWindow();
        ASSERT_TRUE(window);
        if (c.betaChanged)
            window->findChild<QCheckBox*>(QStringLiteral("offerBetaUpdates"))->setChecked(true);
        std::vector<std::string> expected = {"isShowingIconInMenubar", "isShowingServerListAtStart",
                                             "verboseLogs"};
        if (window->findChild<QCheckBox*>(QStringLiteral("saveCredentialsByDefault")))
            expected.push_back("kQDSettingsKeySaveCredentialsByDefault");
        for (const char* key :
             {"shouldConfirmViewerClose", "kQDSettingsKeyDefaultConnectionMode", "assistMode",
              "isDefaultSyncClipboard", "isInputLockIndicatorEnabled", "isClipboardNotifierEnabled",
              "pauseViewerOnHide", "win.fullscreenByMaximization", "isViewerAutofocusEnabled",
              "viewer.blackBackground", "enableAutoreconnect", "disableHWDecoders", "viewerAutocloseTimeout"})
            expected.push_back(key);
        if (c.cloudAllowed) expected.push_back("uploadConnInfo");
        expected.push_back("isAutoShowingChatWindow");
        if (c.betaChanged) expected.push_back("appcastChannel");
        for (const char* key : {"isP2PUDPEnabled", "isP2PLocalTCPEnabled", "(written)"})
            expected.push_back(key);

        recorder->startRecording();
        clickButton(window, "okButton");
        const std::vector<std::string> writes = recorder->stopRecording();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_GE(writes.size(), expected.size()) << testing::PrintToString(writes);
        // The window's own pass first, ended by one write of the file; then the key mapper's save.
        EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + long(expected.size())), expected)
            << testing::PrintToString(writes);
        const std::vector<std::string> after(writes.begin() + long(expected.size()), writes.end());
        EXPECT_EQ(std::count(after.begin(), after.end(), std::string("keyMappings")), 1)
            << testing::PrintToString(writes);
        NRef<NString> channel = settings->stringForKey(NSTR("appcastChannel"));
        ASSERT_TRUE(channel);
        EXPECT_STREQ(channel->UTF8String(), c.betaChanged ? "testing" : "standard");
    }
    settings->setObjectForKey(NSTR("standard"), NSTR("appcastChannel"));
    settings->removeObjectForKey(NSTR("adv.disableCheckForUpdates"));
    (void)settings->synchronize();
}

TEST_F(ApplySettings, CancelWritesNothingAndTheTraySwitchesStayReachable) {
    QDAppSettingsDialog* window = openApplyWindow();
    ASSERT_TRUE(window);
    auto* tray = window->findChild<QCheckBox*>(QStringLiteral("showIconInTray"));
    auto* list = window->findChild<QCheckBox*>(QStringLiteral("showServerListAtStart"));
    tray->setChecked(true);
    list->setChecked(false);
    tray->setChecked(false);
    EXPECT_TRUE(list->isChecked());  // never both off
    list->setChecked(false);
    EXPECT_TRUE(tray->isChecked());
    const auto before = storedSnapshot();
    NRef<NotificationCounter> counter = nnew<NotificationCounter>(NSTR("QDAppSettingsChanged"));
    window->findChild<QCheckBox*>(QStringLiteral("verboseLogs"))->toggle();
    clickButton(window, "cancelButton");
    counter->stop();
    EXPECT_EQ(counter->count, 0);
    EXPECT_FALSE(QDAppSettingsDialog::sharedWindow());
    EXPECT_TRUE(changedKeys(before, storedSnapshot()).empty());
}

TEST_F(ApplySettings, ResetOfStoredPasswordsAsksFirst) {
    NRef<QDCommonCredential> credential = preferencestest::storeCredential("Reset me", "user", "secret-1");
    QDAppSettingsDialog* window = openApplyWindow();
    ASSERT_TRUE(window);
    {
        MessageBoxAnswerer answers({QStringLiteral("No")});
        clickButton(window, "resetPasswords");
        EXPECT_TRUE(answers.allAnswered());
    }
    NRef<QDCommonCredential> stored =
        preferencestest::sharedStorage()->commonCredentialWithUid(credential->uid().get(), false);
    ASSERT_TRUE(stored);
    NRef<NObject> value = stored->objectForKey(kQDCredentialKeyPassword);
    auto* password = ncast<NString>(value.get());
    ASSERT_TRUE(password);
    EXPECT_STREQ(password->UTF8String(), "secret-1");
    {
        MessageBoxAnswerer answers({QStringLiteral("Yes")});
        clickButton(window, "resetPasswords");
        ASSERT_TRUE(answers.allAnswered());
        EXPECT_EQ(answers.asked()[0],
                  QStringLiteral("Reset stored passwords|Your stored passwords will be reset. "
                                 "Do you want to proceed?"));
    }
    stored = preferencestest::sharedStorage()->commonCredentialWithUid(credential->uid().get(), false);
    NRef<NObject> after = stored ? stored->objectForKey(kQDCredentialKeyPassword) : NRef<NObject>();
    auto* text = ncast<NString>(after.get());
    EXPECT_TRUE(!text || text->length() == 0);
    closeApplyWindow();
    preferencestest::removeStoredItems();
}

TEST_F(ApplySettings, KeychainDialogsByState) {
    const std::pair<int32_t, int> cases[] = {{kNCloudKeychainNoCloudKeychain, 1},
                                             {kNCloudKeychainPasswordNeeded, 2},
                                             {kNCloudKeychainPasswordWrong, 0},
                                             {kNCloudKeychainActive, 0},
                                             {kNCloudKeychainOff, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(QDAppSettingsDialog::keychainDialogForState(c.first), c.second) << c.first;
}

TEST_F(ApplySettings, StorageChoiceAndKeychainDeletionActAtOnce) {
    preferencestest::CloudPolicy policy(true);
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    settings->setObjectForKey(NSTR("sync.qdcloud"), NSTR("syncMethod"));
    settings->setBoolForKey(true, NSTR("isCloudKeychainEnabled"));
    QDAppSettingsDialog* window = openApplyWindow();
    ASSERT_TRUE(window);
    auto* local = window->findChild<QRadioButton*>(QStringLiteral("syncLocally"));
    ASSERT_TRUE(local);
    NRef<NotificationCounter> counter = nnew<NotificationCounter>(NSTR("QDAppSettingsChanged"));
    QTest::mouseClick(local, Qt::LeftButton);
    counter->stop();
    EXPECT_EQ(counter->count, 1);
    NRef<NString> method = settings->stringForKey(NSTR("syncMethod"));
    ASSERT_TRUE(method);
    EXPECT_STREQ(method->UTF8String(), "sync.folder");

    {
        MessageBoxAnswerer answers({QStringLiteral("No")});
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "deleteKeychainPasswordAction"));
        EXPECT_TRUE(answers.allAnswered());
        EXPECT_EQ(answers.asked().size(), 1u);
    }
    {
        // Deleted: the password is forgotten and the keychain switched off at once.
        MessageBoxAnswerer answers({QStringLiteral("Yes")});
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "deleteKeychainPasswordAction"));
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked()[0],
                  QStringLiteral("Delete cloud keychain|You will keep the credentials you have on "
                                 "your device and delete the credentials from the cloud. Do "
                                 "you want to continue?"));
        EXPECT_FALSE(settings->boolForKey(NSTR("isCloudKeychainEnabled")));
    }
    clickButton(window, "cancelButton");
    method = settings->stringForKey(NSTR("syncMethod"));
    EXPECT_STREQ(method->UTF8String(), "sync.folder");  // Cancel does not undo it
    settings->removeObjectForKey(NSTR("isCloudKeychainEnabled"));
}

// A file storage over a local folder that keeps every file: its removals fail, as those of a storage
// that has gone read-only or offline do. It reports itself synchronised, so a keychain over it opens.
class UndeletableFileStorage final : public NCloudFileStorage {
    N_OBJECT(UndeletableFileStorage)
public:
    bool handlesType(int32_t) override { return true; }
    int32_t type() override { return kNCloudFileStorageTypeLocal; }
    bool isAvailable() override { return true; }
    NResult setSyncEnabled(bool, NString*) override { return NResultOK; }
    bool isSyncEnabled() override { return false; }
    void setIgnoredNames(NArray*) override {}
    NResult createLocalStorage(NString* path) override {
        folder_ = NRef<NString>(path);
        NResult made = manager()->createDirectory(path, true);
        return made == NResultFileExists ? NResult(NResultOK) : made;
    }
    bool fileExists(NString* path) override { return manager()->fileExistsAtPath(local(path).get()); }
    NResult storeData(NData* data, NString* path) override {
        return manager()->writeDataToPath(data, local(path).get(), nullptr, 0600);
    }
    NRef<NData> contentsAtPath(NString* path) override {
        return manager()->contentsAtPath(local(path).get());
    }
    NRef<NArray> contentsOfDirectory(NString*, NRef<NError>* error) override {
        return manager()->contentsOfDirectoryAtPath(folder_.get(), error);
    }
    NResult removeItem(NString*) override {
        ++refusedRemovals;
        return NResultFileReadOnlyFS;
    }
    int32_t syncState() override { return kNCloudSyncStateUpToDate; }
    void cancelRequests() override {}

    int refusedRemovals = 0;

private:
    static NRef<NFileManager> manager() { return NFileManager::defaultManager(); }
    NRef<NString> local(NString* path) { return folder_->stringByAppendingPathComponent(path); }
    NRef<NString> folder_;
};

TEST_F(ApplySettings, AFailedKeychainDeletionShowsAnErrorAndKeepsThePasswordAndTheSetting) {
    preferencestest::CloudPolicy policy(true);
    QDServerList* list = preferencestest::sharedServerList();
    NRef<QDServerStorage> storage = preferencestest::sharedStorage();
    NRef<UndeletableFileStorage> undeletable = nnew<UndeletableFileStorage>();
    storage->enableCloudSyncWithStorage(undeletable.get(), kQDServerStorageSyncLocal, false);
    NRef<NKeychainCloud> keychain = list->cloudKeychain();
    ASSERT_TRUE(keychain);
    ASSERT_EQ(list->setCloudKeychainPassword(NSTR("keychain-pass-1"), false).code(), NResultOK);
    ASSERT_EQ(keychain->state(), kNCloudKeychainActive);
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    settings->setBoolForKey(true, NSTR("isCloudKeychainEnabled"));
    (void)settings->synchronize();

    QDAppSettingsDialog* window = openApplyWindow();
    ASSERT_TRUE(window);
    {
        MessageBoxAnswerer answers({QStringLiteral("Yes"), QStringLiteral("OK")});
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "deleteKeychainPasswordAction"));
        ASSERT_EQ(answers.asked().size(), 2u);
        EXPECT_EQ(answers.asked()[1],
                  QStringLiteral("Delete cloud keychain|The cloud keychain could not be deleted (%1). Check "
                                 "the connection and try again.")
                      .arg(NResultFail.code()));
    }
    EXPECT_GT(undeletable->refusedRemovals, 0);
    // Nothing was deleted: the keychain stays open with its password, and switched on.
    EXPECT_TRUE(settings->boolForKey(NSTR("isCloudKeychainEnabled")));
    NRef<NDictionary> query = NDictionary::dictionaryWithObjectsAndKeys(
        kNKeychainClassGenericPassword, kNKeychainAttrClass, kQDServerStorageCloudKeychainService,
        kNKeychainAttrService);
    NRef<NData> password;
    ASSERT_EQ(list->keychain()->dataMatching(query.get(), &password).code(), NResultOK);
    ASSERT_TRUE(password);
    EXPECT_EQ(std::string(password->bytes(), password->bytes() + password->length()), "keychain-pass-1");
    EXPECT_EQ(keychain->state(), kNCloudKeychainActive);
    clickButton(window, "cancelButton");

    (void)list->setCloudKeychainPassword(nullptr, false);
    storage->enableCloudSync(kQDServerStorageSyncLocal, false);
    settings->removeObjectForKey(NSTR("isCloudKeychainEnabled"));
    (void)settings->synchronize();
}

// ---- the Keyboard page ----

NRef<NArray> workingList(QDAppSettingsDialog* window, const char* profile) {
    return window->profileShortcuts()->arrayForKey(NString::stringWithUTF8String(profile).get());
}

TEST_F(ApplySettings, KeyboardPageFollowsTheChosenProfile) {
    QDAppSettingsDialog* window = openApplyWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->keyboardProfileCombo()->currentIndex(), 0);
    EXPECT_EQ(window->currentKeyboardProfile(), QStringLiteral("macTARN"));
    const int macMode = mapper_->modeForProfile(NSTR("macTARN"));
    EXPECT_EQ(window->smartKeyboardButton()->isChecked(), macMode == 0);
    EXPECT_EQ(window->rawKeysButton()->isChecked(), macMode == 2);
    EXPECT_EQ(window->keyMappingsTable()->rowCount(),
              static_cast<int>(mapper_->shortcutsForProfile(NSTR("macTARN"))->count()));
    EXPECT_EQ(window->keyMappingsTable()->horizontalHeaderItem(1)->text(), QStringLiteral("Local"));

    window->keyboardProfileCombo()->setCurrentIndex(1);  // "Mac - Screen Sharing"
    EXPECT_EQ(window->currentKeyboardProfile(), QStringLiteral("macSS"));
    EXPECT_FALSE(window->smartKeyboardButton()->isEnabled());
    ASSERT_EQ(mapper_->modeForProfile(NSTR("macSS")), 2);
    EXPECT_TRUE(window->rawKeysButton()->isChecked());
    EXPECT_TRUE(window->inputModeDescription()->text().startsWith(QStringLiteral("Sends the raw codes")));
    EXPECT_FALSE(window->removeKeyMappingButton()->isEnabled());

    // A mode set from code is no choice; only the user's toggle stores it.
    window->keyboardProfileCombo()->setCurrentIndex(2);  // "Windows/Linux - TARN"
    NRef<NDictionary> params = window->profileParams()->dictionaryForKey(NSTR("winTARN"));
    const int32_t before = params->numberForKey(NSTR("mode"))->intValue();
    QRadioButton* other = before == 0 ? window->rawKeysButton() : window->smartKeyboardButton();
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(params->numberForKey(NSTR("mode"))->intValue(), before == 0 ? 2 : 0);

    // An unknown profile keeps the current one.
    LogCapture log;
    window->selectKeyboardProfile(QStringLiteral("winRDP"));
    EXPECT_EQ(window->currentKeyboardProfile(), QStringLiteral("winTARN"));
    EXPECT_TRUE(log.mentions("unsupported mapping profile [winRDP]."));
}

TEST_F(ApplySettings, KeyboardEditsReachTheKeyMapperOnlyThroughOK) {
    const std::string stored = storedKeyMappings();
    const uint64_t macCount = mapper_->shortcutsForProfile(NSTR("macTARN"))->count();
    ASSERT_GE(macCount, 2u);
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QDAppSettingsDialog* window = openApplyWindow();
        ASSERT_TRUE(window);
        QTableWidget* table = window->keyMappingsTable();
        // Untick the first row, remove the second.
        QTableWidgetItem* tick = table->item(0, 0);
        const bool wasEnabled = tick->checkState() == Qt::Checked;
        tick->setCheckState(wasEnabled ? Qt::Unchecked : Qt::Checked);
        emit table->itemClicked(tick);
        EXPECT_NE(
            ncast<QDShortcutMapping>(workingList(window, "macTARN")->objectAtIndexNoRetain(0))->isEnabled(),
            wasEnabled);
        EXPECT_FALSE(window->removeKeyMappingButton()->isEnabled());
        table->selectRow(1);
        EXPECT_TRUE(window->removeKeyMappingButton()->isEnabled());
        QTest::mouseClick(window->removeKeyMappingButton(), Qt::LeftButton);
        EXPECT_EQ(table->rowCount(), static_cast<int>(macCount - 1));
        EXPECT_FALSE(window->removeKeyMappingButton()->isEnabled());  // refilled: nothing selected
        // Nothing reached the key mapper yet, not even the tick.
        NRef<NMutableArray> live = mapper_->shortcutsForProfile(NSTR("macTARN"));
        EXPECT_EQ(live->count(), macCount);
        EXPECT_EQ(ncast<QDShortcutMapping>(live->objectAtIndexNoRetain(0))->isEnabled(), wasEnabled);

        NRef<NotificationCounter> counter = nnew<NotificationCounter>(NSTR("QDAppSettingsChanged"));
        clickButton(window, ok ? "okButton" : "cancelButton");
        counter->stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        live = mapper_->shortcutsForProfile(NSTR("macTARN"));
        if (!ok) {
            EXPECT_EQ(counter->count, 0);
            EXPECT_EQ(storedKeyMappings(), stored);
            EXPECT_EQ(live->count(), macCount);
            EXPECT_EQ(ncast<QDShortcutMapping>(live->objectAtIndexNoRetain(0))->isEnabled(), wasEnabled);
        } else {
            EXPECT_EQ(counter->count, 2);
            EXPECT_NE(storedKeyMappings(), stored);
            EXPECT_EQ(live->count(), macCount - 1);
            EXPECT_NE(ncast<QDShortcutMapping>(live->objectAtIndexNoRetain(0))->isEnabled(), wasEnabled);
        }
    }
}

TEST_F(ApplySettings, ResetToDefaultsChangesOnlyTheCurrentProfile) {
    // Stored profiles that differ from the defaults.
    for (NString* profile : {NSTR("macTARN"), NSTR("winTARN")}) {
        NRef<NMutableArray> list = mapper_->shortcutsForProfile(profile);
        if (list->count() == 0) continue;
        list->removeObjectAtIndex(0);
        mapper_->setShortcutsForProfile(profile, list.get(), false);
    }
    mapper_->saveProfiles();
    const uint64_t winCount = mapper_->shortcutsForProfile(NSTR("winTARN"))->count();
    const uint64_t defaults = mapper_->defaultShortcutsForProfile(NSTR("macTARN"))->count();
    ASSERT_GE(defaults, 1u);
    QDAppSettingsDialog* window = openApplyWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->keyMappingsTable()->rowCount(), static_cast<int>(defaults - 1));
    clickButton(window, "resetKeyMappings");
    EXPECT_EQ(window->keyMappingsTable()->rowCount(), static_cast<int>(defaults));
    EXPECT_EQ(workingList(window, "winTARN")->count(), winCount);
    EXPECT_EQ(mapper_->shortcutsForProfile(NSTR("macTARN"))->count(), defaults - 1);  // not before OK
}

}  // namespace
