// The single steps of start-up that need no application object: default settings, the OpenGL and
// update-feed switches, the legacy keychain's re-keying, the platform helper's log file, alerts and
// updater set-up, and the machine-wide settings folder's checks and elevation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/QDDefaultAppSettings.h"
#include "app/QDMachineSettings.h"
#include "app/QDPlatformHelper.h"
#include "app/QDQApplication.h"
#include "app/QDStartup.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "platform/device/NElevation.h"
#include "security/NKeychainGeneric.h"
#include "support/TestFiles.h"
#include "update/NUpdater.h"

namespace {

NRef<NString> startupStepsText(const char* text) {
    return NString::stringWithUTF8String(text);
}

NRef<NArray> startupStepsArguments(std::initializer_list<const char*> texts) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const char* text : texts) array->addObject(startupStepsText(text).get());
    return NRef<NArray>(array.get());
}

NRef<NAppSettingsGeneric> startupStepsSettings(const TempFolder& folder) {
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    EXPECT_TRUE(settings->loadFromPath(folder.nfile("appsettings.plist").get()).isOK());
    return settings;
}

std::string startupStepsString(NAppSettings* settings, const char* key) {
    NRef<NString> value = settings->stringForKey(startupStepsText(key).get());
    return value ? value->UTF8String() : "<none>";
}

TEST(DefaultAppSettings, FirstStartWritesEveryDefault) {
    TempFolder folder("defaults");
    NRef<NAppSettingsGeneric> settings = startupStepsSettings(folder);
    ASSERT_TRUE(qdRegisterDefaultAppSettings(settings.get()).isOK());
    // Written beside the caller; what the file holds once written, read by a new store.
    settings->flushPendingWrites();
    NRef<NAppSettingsGeneric> reread = startupStepsSettings(folder);
    EXPECT_EQ(reread->dictionaryCopy()->count(), 53u);
    EXPECT_TRUE(reread->boolForKey(NSTR("isShowingIconInDock")));
    EXPECT_FALSE(reread->boolForKey(NSTR("isViewerAutofocusEnabled")));
    EXPECT_EQ(reread->intForKey(NSTR("webapi.port")), 8181);
    EXPECT_EQ(reread->intForKey(NSTR("mac.mainWindowWidth")), 1000);
    EXPECT_DOUBLE_EQ(reread->doubleForKey(NSTR("multiViewerGridItemWidth")), 0.0);
    EXPECT_EQ(startupStepsString(reread.get(), "syncMethod"), "sync.folder");
    EXPECT_EQ(startupStepsString(reread.get(), "appcastChannel"), "standard");
    EXPECT_EQ(startupStepsString(reread.get(), "webapi.address"), "127.0.0.1");
    EXPECT_FALSE(reread->hasObjectForKey(NSTR("mac.cloudSyncServers")));
    EXPECT_FALSE(reread->hasObjectForKey(NSTR("adv.useDevelGS")));
}

TEST(DefaultAppSettings, StoredValuesStayAndBadTextsAreRepaired) {
    struct Case {
        const char* key;
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {"syncMethod", "sync.qdcloud", "sync.qdcloud"},  {"syncMethod", "sync.icloud", "sync.folder"},
        {"appcastChannel", "testing", "testing"},        {"appcastChannel", "nightly", "standard"},
        {"webapi.port", "not a number", "not a number"},  // another type is left alone
    };
    for (const Case& entry : cases) {
        TempFolder folder("defaults");
        NRef<NAppSettingsGeneric> settings = startupStepsSettings(folder);
        settings->setObjectForKey(startupStepsText(entry.stored).get(), startupStepsText(entry.key).get());
        settings->setBoolForKey(false, NSTR("isShowingIconInDock"));
        ASSERT_TRUE(qdRegisterDefaultAppSettings(settings.get()).isOK());
        EXPECT_EQ(startupStepsString(settings.get(), entry.key), entry.expected)
            << entry.key << " " << entry.stored;
        EXPECT_FALSE(settings->boolForKey(NSTR("isShowingIconInDock")));
    }
}

TEST(DefaultAppSettings, OldCloudSwitchMovesToSyncMethodAndObsoleteKeyGoes) {
    TempFolder folder("defaults");
    NRef<NAppSettingsGeneric> settings = startupStepsSettings(folder);
    settings->setBoolForKey(true, NSTR("mac.cloudSyncServers"));
    settings->setBoolForKey(true, NSTR("adv.useDevelGS"));
    ASSERT_TRUE(qdRegisterDefaultAppSettings(settings.get()).isOK());
    EXPECT_EQ(startupStepsString(settings.get(), "syncMethod"), "sync.icloud");
    EXPECT_FALSE(settings->hasObjectForKey(NSTR("mac.cloudSyncServers")));
    EXPECT_FALSE(settings->hasObjectForKey(NSTR("adv.useDevelGS")));
    // The next start repairs the migrated value.
    ASSERT_TRUE(qdRegisterDefaultAppSettings(settings.get()).isOK());
    EXPECT_EQ(startupStepsString(settings.get(), "syncMethod"), "sync.folder");
}

TEST(StartupSwitches, AppcastArgument) {
    struct Case {
        std::initializer_list<const char*> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {{"--appcast=http://127.0.0.1/a.xml"}, "http://127.0.0.1/a.xml"},
        {{"--appcast=http://a/1", "x", "--appcast:http://b/2"}, "http://b/2"},  // the last wins
        {{"--appcast"}, nullptr},                                               // too short
        {{"--appcast="}, nullptr},                                              // an empty address is none
        {{"--appcasting"}, "ng"},  // 10th character skipped unseen
        {{"--managed", "quendal://host"}, nullptr},
    };
    for (const Case& entry : cases) {
        NRef<NString> url = qdAppcastURLFromArguments(startupStepsArguments(entry.arguments).get());
        if (!entry.expected) {
            EXPECT_FALSE(url);
        } else {
            ASSERT_TRUE(url);
            EXPECT_STREQ(url->UTF8String(), entry.expected);
        }
    }
}

TEST(StartupSwitches, OpenGLChoiceIsStoredUntilChanged) {
    TempFolder folder("opengl");
    NRef<NAppSettingsGeneric> settings = startupStepsSettings(folder);
    EXPECT_TRUE(qdApplyOpenGLSwitches(startupStepsArguments({"--gl:desktop", "--disable-context"}).get(),
                                      settings.get(), false));
    NRef<NAppSettingsGeneric> reread = startupStepsSettings(folder);
    EXPECT_EQ(startupStepsString(reread.get(), "kQDSettingQtOpenGLType"), "kQDQtOpenGLDesktop");
    EXPECT_TRUE(reread->boolForKey(NSTR("kQDSettingDisableOGLContextKostyl")));
    // The adapters' wish is stored too, and stays until "--gl:auto".
    EXPECT_TRUE(
        qdApplyOpenGLSwitches(startupStepsArguments({"--enable-context"}).get(), settings.get(), true));
    EXPECT_EQ(startupStepsString(settings.get(), "kQDSettingQtOpenGLType"), "kQDQtOpenGLAngle");
    EXPECT_FALSE(settings->hasObjectForKey(NSTR("kQDSettingDisableOGLContextKostyl")));
    EXPECT_TRUE(qdApplyOpenGLSwitches(startupStepsArguments({"--gl:auto"}).get(), settings.get(), false));
    EXPECT_FALSE(startupStepsSettings(folder)->hasObjectForKey(NSTR("kQDSettingQtOpenGLType")));
}

TEST(StartupSwitches, FailedWriteIsReported) {
    TempFolder folder("opengl");
    NRef<NAppSettingsGeneric> settings = startupStepsSettings(folder);
    // The settings file's place is taken by a folder: nothing can be written there.
    ASSERT_EQ(mkdir(folder.file("appsettings.plist").c_str(), 0700), 0);
    EXPECT_FALSE(
        qdApplyOpenGLSwitches(startupStepsArguments({"--disable-context"}).get(), settings.get(), false));
}

TEST(LegacyKeychain, ItemsAreReencodedOnceAndNoLongerNeedTheLegacyKey) {
    TempFolder folder("keychain");
    NRef<NData> legacyKey = qdLegacyKeychainKey();
    ASSERT_TRUE(legacyKey);
    ASSERT_EQ(legacyKey->length(), 16u);
    NRef<NData> secret = NData::dataWithBytes("p@ss w\"rd", 9);
    // An items file as an older version wrote it: one item in the legacy encoding.
    {
        NRef<NKeychainGeneric> writer = nnew<NKeychainGeneric>();
        writer->setDefaultKeyPath(folder.nfile("writer.key").get());
        ASSERT_TRUE(writer->openAtPath(folder.nfile("scratch.plist").get(), legacyKey.get(), nullptr).isOK());
        NRef<NData> encrypted;
        ASSERT_TRUE(writer->encryptItemDataLegacy(secret.get(), &encrypted).isOK());
        NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
        item->setObjectForKey(kNKeychainGenericClassGenericPassword, kNKeychainGenericClass);
        item->setObjectForKey(NSTR("old-service"), kNKeychainGenericService);
        item->setObjectForKey(encrypted.get(), kNKeychainGenericData);
        item->setBoolForKey(true, kNKeychainGenericIsEncrypted);
        NRef<NArray> items = NArray::arrayWithObject(item.get());
        NRef<NData> bytes = NPropertyList::dataWithPropertyList(items.get());
        ASSERT_TRUE(writeFile(folder.file("keychain.plist"),
                              std::string(reinterpret_cast<const char*>(bytes->bytes()), bytes->length())));
    }
    {
        NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
        keychain->setDefaultKeyPath(folder.nfile("user.key").get());
        ASSERT_TRUE(
            keychain->openAtPath(folder.nfile("keychain.plist").get(), legacyKey.get(), nullptr).isOK());
        int32_t count = 0;
        ASSERT_TRUE(keychain->reencodeLegacyItems(&count).isOK());
        EXPECT_EQ(count, 1);
        ASSERT_TRUE(keychain->reencodeLegacyItems(&count).isOK());
        EXPECT_EQ(count, 0);  // once only
    }
    // Opened with another legacy key, the item still reads: it is in the user's current encoding now.
    uint8_t otherKey[16] = {1};
    NRef<NKeychainGeneric> reopened = nnew<NKeychainGeneric>();
    reopened->setDefaultKeyPath(folder.nfile("user.key").get());
    ASSERT_TRUE(reopened
                    ->openAtPath(folder.nfile("keychain.plist").get(),
                                 NData::dataWithBytes(otherKey, 16).get(), nullptr)
                    .isOK());
    NRef<NData> read = reopened->dataForService(NSTR("old-service"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(secret.get()));
}

TEST(PlatformHelper, LogFolderIsClearedOnceThenTheLogRotates) {
    TempFolder folder("helper");
    std::string home = folder.path();
    std::string logs = home + "/Quendal/logs";
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.c_str(), 1), 0);
    ASSERT_EQ(system(("mkdir -p " + logs + " && echo old > " + logs + "/old.log").c_str()), 0);
    NRef<QDPlatformHelper> helper =
        nadoptNew(static_cast<QDPlatformHelper*>(QDPlatformHelperPosix::create()));
    NRef<NAppSettingsGeneric> settings = startupStepsSettings(folder);
    helper->setupFileLogger(settings.get());
    EXPECT_TRUE(settings->boolForKey(NSTR("isUsingLogRotate")));
    EXPECT_TRUE(readFile(logs + "/old.log").empty());  // the old folder went once
    ASSERT_TRUE(helper->logFilePath());
    EXPECT_EQ(std::string(helper->logFilePath()->UTF8String()), logs + "/Quendal.log");
    nlog("PHelperTest", nullptr, kNLogLevelInfo, "a line for the file");
    nlog("PHelperTest", nullptr, kNLogLevelDebug, "a debug line the info file leaves out");
    helper = nullptr;  // closes the file output
    std::string text = readFile(logs + "/Quendal.log");
    EXPECT_NE(text.find("a line for the file"), std::string::npos);
    EXPECT_EQ(text.find("a debug line"), std::string::npos);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(PlatformHelper, ScriptedAlertsAnswerInOrderAndQuitAsksNobodyWithoutWindows) {
    NRef<QDPlatformHelper> helper =
        nadoptNew(static_cast<QDPlatformHelper*>(QDPlatformHelperPosix::create()));
    helper->setScriptedAlertAnswers({1, 0, 7});
    EXPECT_EQ(helper->showAlert(NSTR("t"), NSTR("x"), NSTR("Yes"), NSTR("No"), NSTR("Cancel"),
                                kQDAlertStyleQuestion),
              1);
    EXPECT_EQ(helper->showAlert(NSTR("t"), NSTR("x"), NSTR("Yes"), NSTR("No"), nullptr, kQDAlertStyleWarning),
              0);
    EXPECT_EQ(helper->showAlert(NSTR("t"), NSTR("x"), NSTR("Yes"), NSTR("No"), nullptr, kQDAlertStyleWarning),
              1);  // out of range: closed
    EXPECT_EQ(helper->showAlert(NSTR("t"), NSTR("x"), NSTR("OK"), nullptr, nullptr, 0),
              0);  // none left: closed
    EXPECT_EQ(helper->scriptedAlertsShown(), 4);
}

TEST(PlatformHelper, UpdaterFeedByChannelAndOverride) {
    TempFolder folder("updater");
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    ASSERT_TRUE(settings->loadFromPath(folder.nfile("appsettings.plist").get()).isOK());
    settings->setBoolForKey(true, NSTR("adv.disableCheckForUpdates"));  // no check may leave this machine
    NRef<QDPlatformHelper> helper =
        nadoptNew(static_cast<QDPlatformHelper*>(QDPlatformHelperPosix::create()));
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    helper->setAppcastOverride(NSTR("http://127.0.0.1:9/feed.xml"));
    settings->setObjectForKey(NSTR("testing"), NSTR("appcastChannel"));
    NRef<NString> feed = helper->updaterSettings();  // the override does not apply to testing
    ASSERT_TRUE(feed);
    EXPECT_STREQ(feed->UTF8String(), "https://updates.vostrel.com/updates/kwsm-linux/appcast-testing.xml");
    EXPECT_DOUBLE_EQ(updater->checkInterval(), 1800.0);
    settings->setObjectForKey(NSTR("standard"), NSTR("appcastChannel"));
    feed = helper->updaterSettings();
    ASSERT_TRUE(feed);
    EXPECT_STREQ(feed->UTF8String(), "http://127.0.0.1:9/feed.xml");
    EXPECT_DOUBLE_EQ(updater->checkInterval(), 86400.0);
    helper->setAppcastOverride(NSTR("file:///etc/passwd"));  // no web address: the standard feed stays
    feed = helper->updaterSettings();
    ASSERT_TRUE(feed);
    EXPECT_STREQ(feed->UTF8String(), "https://updates.vostrel.com/updates/kwsm-linux/appcast.xml");
    NRef<QDPlatformHelperPosix> posix =
        nadoptNew(static_cast<QDPlatformHelperPosix*>(QDPlatformHelperPosix::create()));
    EXPECT_TRUE(posix->osVersionString()->length() > 0);
}

TEST(MachineSettings, OnlyARootFolderClosedToOthersIsUsed) {
    TempFolder folder("machine");
    struct Case {
        const char* name;
        mode_t mode;
        bool directory;
        bool safe;
    };
    const Case cases[] = {
        {"shared", 02770, true, true},          {"private", 0700, true, true},
        {"world-readable", 02775, true, false}, {"world-writable", 02777, true, false},
        {"a file", 0600, false, false},
    };
    for (const Case& entry : cases) {
        std::string path = folder.file(entry.name);
        if (entry.directory) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            ASSERT_TRUE(writeFile(path, "x"));
        }
        ASSERT_EQ(chmod(path.c_str(), entry.mode), 0);
        EXPECT_EQ(qdIsSafeCommonSettingsFolder(path, getuid()), entry.safe) << entry.name;
    }
    ASSERT_EQ(symlink(folder.file("shared").c_str(), folder.file("link").c_str()), 0);
    EXPECT_FALSE(qdIsSafeCommonSettingsFolder(folder.file("link"), getuid()));
    EXPECT_FALSE(qdIsSafeCommonSettingsFolder(folder.file("shared"), getuid() + 1));  // not the owner's

    if (geteuid() == 0) {
        std::string made = folder.file("made/Quendal");
        ASSERT_TRUE(qdCreateCommonSettingsFolder(made).isOK());
        struct stat info {};
        ASSERT_EQ(stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 02770u);
        EXPECT_TRUE(qdIsSafeCommonSettingsFolder(made));
        QDMachineSettingsLock lock;
        EXPECT_TRUE(lock.acquire(made));
    }
}

TEST(Elevation, ArgumentsReachTheProgramAsTheyAre) {
    // "env" stands in for the elevating launcher: it runs the program with the arguments it is given.
    const std::string tricky = "a b; touch /tmp/never \"$HOME\" `id`";
    EXPECT_TRUE(
        NElevation::runElevated("/bin/sh", {"-c", "test \"$1\" = \"$2\"", "sh", tricky, tricky}, "env")
            .isOK());
    EXPECT_EQ(NElevation::runElevated("/bin/sh", {"-c", "exit 3"}, "env").code(), -3);
    EXPECT_EQ(NElevation::runElevated("/bin/sh", {"-c", "exit 126"}, "env").code(),
              NResultElevationRefused.code());
    EXPECT_EQ(NElevation::runElevated("/bin/true", {}, "quendal-no-such-launcher").code(),
              NResultFileNotFound.code());
    EXPECT_EQ(NElevation::isUserAdmin(), geteuid() == 0);
}

}  // namespace

namespace {

TEST(FactoryCleaning, WaitsWhileDelayedWorkIsPendingAndReturnsAtOnceWithoutIt) {
    EXPECT_EQ(qdWaitForFactoryIdle(0.05), 1);
    NRef<NClassFactory> factory = NClassFactory::shared();
    NRef<NObject> object = nnew<NObject>();
    factory->releaseAfterDelay(object.get(), 0.3);
    object = nullptr;
    int32_t counter = qdWaitForFactoryIdle(0.05);
    EXPECT_GE(counter, 2);  // looked again at least once before the release was due
    EXPECT_FALSE(factory->hasPendingDelayedCalls());
}

}  // namespace
