// The legacy-storage import offer's decisions and answers: when the controller offers the import,
// its text, what "Don't show again" leaves in the settings file for the next run, and the main window
// controller's report of an import that cannot run. (The window itself: app_dialogs' tests.)
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "app/QDMainWindowController.h"
#include "app/QDStorageDialog.h"
#include "foundation/io/NAppSettings.h"
#include "servers/QDServerList.h"
#include "servers/QDStorageImport.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

namespace {

const char kMessage[] =
    "Quendal uses separate storage for each account. You can import computers and settings from the "
    "legacy storage by using the File > Import legacy storage menu. If you want to import them now, "
    "click Import.";

class StorageDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        settings = loadSettings();
        controller = NRef<QDStorageDialogController>::adoptNew(
            static_cast<QDStorageDialogController*>(QDStorageDialogController::create()));
        QDStorageDialogController::Environment environment;
        environment.appSettings = settings;
        environment.legacyStorageNeedsImport = [this] {
            ++asked;
            return legacyHoldsData;
        };
        environment.importLegacyStorage = [this] { ++imports; };
        environment.productName = [] { return NString::stringWithUTF8String("Quendal"); };
        environment.showWindow = [this](QDStorageDialogController*) { ++windowsShown; };
        controller->setEnvironment(environment);
    }
    // The settings as a new run of the program reads them from their file.
    NRef<NAppSettingsGeneric> loadSettings() {
        NRef<NAppSettingsGeneric> loaded = nnew<NAppSettingsGeneric>();
        (void)loaded->loadFromPath(folder.nfile("settings.plist").get());
        return loaded;
    }

    TempFolder folder{"storage-offer"};
    NRef<NAppSettingsGeneric> settings;
    NRef<QDStorageDialogController> controller;
    int asked = 0;
    bool legacyHoldsData = true;
    int imports = 0;
    int windowsShown = 0;
};

TEST_F(StorageDialogTest, TheOfferIsMadeOnlyWhenTheLegacyStorageHoldsSomethingAndNotRefused) {
    struct Case {
        const char* name;
        bool refused;
        bool holdsData;
        bool answer;
        int asked;
        int shown;
    };
    const Case cases[] = {
        {"refused earlier: the server list is not asked", true, true, true, 0, 0},
        {"nothing to import: asked again later", false, false, false, 1, 0},
        {"something to import: shown", false, true, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setBoolForKey(c.refused, kQDKeyDoNotShowStorageImportDialog);
        legacyHoldsData = c.holdsData;
        asked = 0;
        windowsShown = 0;
        EXPECT_EQ(controller->showIfNeeded(), c.answer);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(windowsShown, c.shown);
    }
}

TEST_F(StorageDialogTest, TheTextNamesTheProduct) {
    EXPECT_EQ(std::string(controller->storageImportMessage()->UTF8String()), kMessage);
}

TEST_F(StorageDialogTest, DoNotShowAgainLastsIntoTheNextRunAndCancelDoesNot) {
    // Cancel changes nothing: the next run offers again.
    ASSERT_TRUE(controller->showIfNeeded());
    SetUp();
    asked = 0;
    EXPECT_TRUE(controller->showIfNeeded());
    EXPECT_EQ(asked, 1);
    // "Don't show again" is written to the file at once.
    controller->doNotShowAgain();
    SetUp();
    asked = 0;
    windowsShown = 0;
    EXPECT_TRUE(controller->showIfNeeded());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(windowsShown, 0);
    // Import runs the import (which sets the key itself once it succeeded).
    controller->importLegacyStorage();
    EXPECT_EQ(imports, 1);
}

TEST(LegacyImportTest, AnImportThatCannotRunIsReportedAndTheOfferStays) {
    NRef<QDMainWindowController> mainWindow = QDMainWindowController::shared();
    ASSERT_TRUE(mainWindow);
    NRef<QDServerList> list = nnew<QDServerList>();  // no account: its storage is the legacy one
    mainWindow->setServerList(list.get());
    std::vector<std::string> shown;
    mainWindow->setMessagePresenter(
        [&](const QString&, const QString& text) { shown.push_back(text.toStdString()); });
    mainWindow->legacyImportFinished();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Import failed with error: -", 0), 0u) << shown[0];
    mainWindow->setMessagePresenter(nullptr);
    mainWindow->setServerList(nullptr);
}

TEST(LegacyImportTest, TheOutcomeIsToldAndOnlyASuccessEndsTheOffer) {
    NRef<QDMainWindowController> mainWindow = QDMainWindowController::shared();
    NRef<NAppSettings> shared = NAppSettings::sharedSettings();
    ASSERT_TRUE(mainWindow && shared);
    NRef<NObject> before = shared->objectForKey(kQDKeyDoNotShowStorageImportDialog);
    struct Case {
        const char* name;
        int32_t status;
        int64_t servers;
        int64_t groups;
        const char* text;
        bool offerEnds;
    };
    const Case cases[] = {
        {"failed", -5, 0, 0, "Import failed with error: -5.", false},
        {"nothing new", 0, 0, 0, "No new data was found.", true},
        {"something new", 0, 2, 1, "Your data was successfully imported!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared->setBoolForKey(false, kQDKeyDoNotShowStorageImportDialog);
        std::vector<std::string> shown;
        mainWindow->setMessagePresenter(
            [&](const QString& title, const QString& text) { shown.push_back(text.toStdString()); });
        NRef<QDStorageImportStats> stats = nnew<QDStorageImportStats>();
        stats->serverCount = c.servers;
        stats->groupCount = c.groups;
        LogCapture log;
        mainWindow->reportLegacyImport(NResult(c.status), stats.get());
        EXPECT_EQ(shown, std::vector<std::string>{c.text});
        EXPECT_EQ(shared->boolForKey(kQDKeyDoNotShowStorageImportDialog), c.offerEnds);
        if (c.status == 0) {
            EXPECT_TRUE(log.mentions("Imported " + std::to_string(c.servers) +
                                     " computers, 0 SSH gateways, 0 RD gateways, 0 common credentials, " +
                                     std::to_string(c.groups) + " groups, 0 cloud computer settings."));
        }
    }
    mainWindow->setMessagePresenter(nullptr);
    shared->setObjectForKey(before.get(), kQDKeyDoNotShowStorageImportDialog);
}

}  // namespace
