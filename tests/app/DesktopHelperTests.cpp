// The platform helper's texts and installer start, the master password's stored form and checks,
// and the application settings controller: what needs no window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

#include "app/QDAppSettingsController.h"
#include "app/QDDesktopIntegration.h"
#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "keyboard/QDShortcutMapping.h"
#include "support/QtTestSupport.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

NRef<NString> desktopHelperText(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string desktopHelperString(NString* text) {
    return text ? text->UTF8String() : "<none>";
}

TEST(DesktopHelper, ModifierAndShortcutTexts) {
    struct {
        const char* name;
        const char* shown;
    } modifiers[] = {{"modifier_shift", "Shift"}, {"modifier_alt", "Alt"},
                     {"modifier_ctrl", "Ctrl"},   {"modifier_cmd", "Cmd"},
                     {"modifier_win", "Win"},     {"modifier_null", "modifier_null"}};
    for (const auto& item : modifiers)
        EXPECT_EQ(
            desktopHelperString(QDPlatformHelper::modifierTitle(desktopHelperText(item.name).get()).get()),
            item.shown);

    constexpr uint16_t kF5 = 0xFFC2;
    struct {
        uint16_t modifiers;
        const char* text;
    } shortcuts[] = {
        {0, "F5"},
        {kQDModifierShift | kQDModifierCtrl, "Ctrl+Shift+F5"},  // Ctrl comes before Shift
        {kQDModifierCmd | kQDModifierWin | kQDModifierAlt | kQDModifierShift | kQDModifierCtrl,
         "Ctrl+Shift+Alt+Win+Cmd+F5"},
    };
    for (const auto& item : shortcuts) {
        NRef<QDShortcutMapping> mapping =
            nnew<QDShortcutMapping>(item.modifiers, kF5, kQDModifierAlt, kF5, true);
        EXPECT_EQ(desktopHelperString(QDPlatformHelper::sourceShortcutText(mapping.get()).get()), item.text);
        EXPECT_EQ(desktopHelperString(QDPlatformHelper::targetShortcutText(mapping.get()).get()), "Alt+F5");
    }
    EXPECT_FALSE(QDPlatformHelper::sourceShortcutText(nullptr));
}

TEST(DesktopHelper, OnlyAProgramInTheVerifiedFolderIsStartedWithItsArgumentsAsGiven) {
    TempFolder folder("installer");
    std::string verified = folder.file("verified");
    ASSERT_EQ(mkdir(verified.c_str(), 0700), 0);
    std::string record = folder.file("started with");
    // The installer writes its arguments, one a line, where the test reads them.
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                         ".part'\nmv '" + record + ".part' '" + record + "'\n";
    ASSERT_TRUE(writeFile(verified + "/setup", script));
    ASSERT_TRUE(writeFile(folder.file("outside"), script));
    ASSERT_EQ(symlink((verified + "/setup").c_str(), (verified + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((verified + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(verified + "/sub/setup", script));

    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    for (std::string refused : {folder.file("outside"), verified + "/link", verified + "/sub/setup",
                                verified + "/../outside", verified + "/missing", verified})
        EXPECT_FALSE(helper->startVerifiedInstaller(desktopHelperText(refused).get(), verified)) << refused;
    EXPECT_FALSE(helper->startVerifiedInstaller(desktopHelperText(verified + "/setup").get(), ""));
    EXPECT_FALSE(readFile(record).size());

    ASSERT_TRUE(helper->startVerifiedInstaller(desktopHelperText(verified + "/setup").get(), verified));
    ASSERT_TRUE(pumpUntil([&] { return !readFile(record).empty(); }, 120.0));
    std::string arguments = readFile(record);
    EXPECT_EQ(arguments.compare(0, 9, "/INSTDIR="), 0) << arguments;
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), '\n'), 1);  // one argument, unquoted
    struct stat status {};
    ASSERT_EQ(stat((verified + "/setup").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// Iterations of the stored forms whose count a test does not check.
constexpr int32_t kDesktopHelperFewIterations = 1000;

// The master password in a settings file of the test's own.
class MasterPasswordStore : public testing::Test {
protected:
    void SetUp() override {
        settings_ = nnew<NAppSettingsGeneric>();
        ASSERT_TRUE(settings_->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        gate_ = nadoptNew(static_cast<QDMasterPasswordController*>(QDMasterPasswordController::create()));
        gate_->setSettings(settings_.get());
        gate_->setClock([this] { return now_; });
    }
    // Lets the wait after a wrong password pass.
    void passWait() { now_ += gate_->remainingWaitMilliseconds(); }

    std::string stored() {
        return desktopHelperString(settings_->stringForKey(NSTR("masterPassword")).get());
    }
    std::string storedInFile() {
        NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
        EXPECT_TRUE(reread->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        return desktopHelperString(reread->stringForKey(NSTR("masterPassword")).get());
    }

    TempFolder folder_{"masterpw-store"};
    NRef<NAppSettingsGeneric> settings_;
    NRef<QDMasterPasswordController> gate_;
    int64_t now_ = 1000;
};

TEST_F(MasterPasswordStore, PasswordIsKeptAsASaltedSlowDigestAndChecked) {
    EXPECT_FALSE(gate_->isSet());
    EXPECT_TRUE(gate_->isUnlocked());
    EXPECT_FALSE(gate_->verify(NSTR("")));  // no password: nothing matches

    ASSERT_TRUE(gate_->setPassword(NSTR("p\xC3\xA4ss word")));
    std::string first = storedInFile();
    EXPECT_EQ(first.compare(0, 21, "pbkdf2-sha256$600000$"), 0) << first;
    EXPECT_EQ(first.find("p\xC3\xA4ss"), std::string::npos);
    EXPECT_TRUE(gate_->isSet());
    EXPECT_FALSE(gate_->isUnlocked());  // the requester was never answered in this run
    EXPECT_TRUE(gate_->verify(NSTR("p\xC3\xA4ss word")));
    EXPECT_FALSE(gate_->isUnlocked());  // a check without the requester does not unlock

    // The rest on forms of fewer iterations: a check of the full count takes seconds on a busy machine.
    gate_->setIterations(kDesktopHelperFewIterations);
    ASSERT_TRUE(gate_->setPassword(NSTR("p\xC3\xA4ss word")));
    std::string fewer = storedInFile();
    EXPECT_EQ(fewer.compare(0, 19, "pbkdf2-sha256$1000$"), 0) << fewer;
    for (const char* wrong : {"p\xC3\xA4ss Word", "p\xC3\xA4ss word ", ""}) {
        EXPECT_FALSE(gate_->verify(desktopHelperText(wrong).get()));
        passWait();
    }
    EXPECT_TRUE(gate_->verify(NSTR("p\xC3\xA4ss word")));  // a stored form carries its own count

    ASSERT_TRUE(gate_->setPassword(NSTR("p\xC3\xA4ss word")));
    EXPECT_NE(storedInFile(), fewer);  // a fresh salt each time

    // Damaged stored forms match nothing.
    for (const char* damaged : {"pbkdf2-sha256$0$00$00", "pbkdf2-sha256$x$00$00", "pbkdf2-sha256$1$zz$00",
                                "pbkdf2-sha256$1$0011", "pbkdf2-sha256$1$00$0011"}) {
        settings_->setObjectForKey(desktopHelperText(damaged).get(), NSTR("masterPassword"));
        EXPECT_FALSE(gate_->verify(NSTR(""))) << damaged;
        passWait();
    }

    ASSERT_TRUE(gate_->setPassword(NSTR("")));  // empty: no password, key gone from the file
    EXPECT_EQ(storedInFile(), "<none>");
    EXPECT_FALSE(gate_->isSet());
}

TEST_F(MasterPasswordStore, OldFastDigestIsAcceptedOnceAndReplaced) {
    gate_->setIterations(kDesktopHelperFewIterations);  // the renewed form's count does not matter here
    // The form earlier versions stored, made here by Python's hashlib on the salted UTF-8 bytes.
    std::string computed =
        desktopHelperString(QDMasterPasswordController::legacyStoredForm(NSTR("secret")).get());
    std::string python;
    ASSERT_EQ(runTool({"python3", "-c",
                       "import hashlib;print(hashlib.md5(b'secretmintyorangeflakes').hexdigest().upper())"},
                      &python),
              0);
    EXPECT_EQ(computed + "\n", python);

    std::string lower = computed;
    for (char& c : lower) c = char(tolower(c));
    settings_->setObjectForKey(desktopHelperText(lower).get(), NSTR("masterPassword"));
    EXPECT_FALSE(gate_->verify(NSTR("secret")));  // the old form was compared exactly
    passWait();
    settings_->setObjectForKey(desktopHelperText(computed).get(), NSTR("masterPassword"));
    EXPECT_FALSE(gate_->verify(NSTR("Secret")));
    passWait();
    EXPECT_TRUE(gate_->verify(NSTR("secret")));
    EXPECT_EQ(storedInFile().compare(0, 14, "pbkdf2-sha256$"), 0);
    EXPECT_TRUE(gate_->verify(NSTR("secret")));
}

// A change asked for in the running program: the check of the current password and the new digest run
// on a thread of their own, the answer comes on the GUI thread; a wrong current password changes
// nothing and counts no failure.
TEST_F(MasterPasswordStore, AChangeIsCheckedAwayFromTheGUIThreadAndAnsweredOnIt) {
    gate_->setIterations(kDesktopHelperFewIterations);
    struct Case {
        const char* stored;  // null: no password set
        const char* current;
        const char* replacement;
        bool matched;
        const char* after;  // the password that matches afterwards; null: none is set
    };
    const Case cases[] = {
        {nullptr, nullptr, "first-1", true, "first-1"}, {"old-2", "old-2", "new-2", true, "new-2"},
        {"old-3", "wrong", "new-3", false, "old-3"},    {"old-4", "", "new-4", false, "old-4"},
        {"old-5", "old-5", "", true, nullptr},
    };
    const std::thread::id gui = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current ? c.current : "<none>");
        ASSERT_TRUE(gate_->setPassword(c.stored ? desktopHelperText(c.stored).get() : nullptr));
        bool answered = false, matched = false, written = false;
        std::thread::id answeredOn;
        gate_->changePassword(c.current ? desktopHelperText(c.current).get() : nullptr,
                              desktopHelperText(c.replacement).get(), [&](bool m, bool w) {
                                  answered = true;
                                  matched = m;
                                  written = w;
                                  answeredOn = std::this_thread::get_id();
                              });
        EXPECT_FALSE(answered) << "answered before the event loop ran";
        ASSERT_TRUE(pumpUntil([&] { return answered; }));
        EXPECT_EQ(answeredOn, gui);
        EXPECT_EQ(matched, c.matched);
        EXPECT_EQ(written, c.matched);
        EXPECT_EQ(gate_->failedAttempts(), 0);
        if (c.after) {
            EXPECT_TRUE(gate_->matches(desktopHelperText(c.after).get()));
            EXPECT_EQ(storedInFile().compare(0, 14, "pbkdf2-sha256$"), 0);
        } else {
            EXPECT_FALSE(gate_->isSet());
            EXPECT_EQ(storedInFile(), "<none>");
        }
    }
}

// A settings file that cannot be written (a folder has its place): the answer says so.
TEST_F(MasterPasswordStore, AFailedWriteIsAnswered) {
    gate_->setIterations(kDesktopHelperFewIterations);
    ASSERT_EQ(mkdir(folder_.file("appsettings.plist").c_str(), 0700), 0);
    EXPECT_FALSE(gate_->setPassword(NSTR("p\xC3\xA4ss word")));
    EXPECT_FALSE(gate_->setPassword(nullptr));
}

struct DesktopHelperObserver : NObject {
    int changes = 0;
    void changed(NRef<NNotification>) { ++changes; }
};

TEST(DesktopHelper, SettingsControllerWritesAndAnnouncesEachChange) {
    TempFolder folder("settings-controller");
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    ASSERT_TRUE(settings->loadFromPath(folder.nfile("appsettings.plist").get()).isOK());
    NRef<QDAppSettingsController> controller = QDAppSettingsController::shared();
    ASSERT_TRUE(controller);
    controller->setSettings(settings.get());
    NRef<DesktopHelperObserver> observer = nnew<DesktopHelperObserver>();
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    center->addObserver(observer.get(), &DesktopHelperObserver::changed, NSTR("QDAppSettingsChanged"),
                        nullptr);
    EXPECT_TRUE(controller->setBoolForKey(NSTR("adv.disableCheckForUpdates"), true).isOK());
    EXPECT_TRUE(controller->setIntForKey(NSTR("webapi.port"), 8282).isOK());
    EXPECT_TRUE(controller->setStringForKey(NSTR("appcastChannel"), NSTR("testing")).isOK());
    EXPECT_EQ(observer->changes, 3);
    NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
    ASSERT_TRUE(reread->loadFromPath(folder.nfile("appsettings.plist").get()).isOK());
    EXPECT_TRUE(reread->boolForKey(NSTR("adv.disableCheckForUpdates")));
    EXPECT_EQ(reread->intForKey(NSTR("webapi.port")), 8282);
    EXPECT_EQ(desktopHelperString(reread->stringForKey(NSTR("appcastChannel")).get()), "testing");
    EXPECT_TRUE(controller->removeKey(NSTR("webapi.port")).isOK());
    EXPECT_EQ(observer->changes, 4);
    center->removeObserver(observer.get(), nullptr, nullptr);
    controller->setSettings(nullptr);
}

// A web engine module that is not there is a logged failure, answered again without a second try.
TEST(DesktopHelper, AMissingWebEngineModuleLeavesTheEngineUnloaded) {
    TempFolder folder("webengine");
    const std::string missing = folder.file("libquendal_webengine.so");
    EXPECT_FALSE(qdLoadWebEngine(missing.c_str()));
    EXPECT_FALSE(qdWebEngineLoaded());
    EXPECT_FALSE(qdWebEngineHasScheme("quendal"));
    ASSERT_TRUE(writeFile(missing, "not a module"));
    EXPECT_FALSE(qdLoadWebEngine(missing.c_str()));  // once per process
    EXPECT_FALSE(qdWebEngineLoaded());
}

}  // namespace
