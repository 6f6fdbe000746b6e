// The application settings controller: every setter stores, rewrites the settings file and announces
// the change exactly once (object: the NNull singleton); a store's external change is relayed once;
// `cancel` ends both observations; the window operations reach the windows the program registered
// (and the tray offers "Preferences" only then); the removal question names up to three computers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/QDAppSettingsController.h"
#include "app/QDDispatcher.h"
#include "app/QDTrayMenu.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

namespace {

std::string controllerTestText(NString* text) {
    return text ? NStringQt::toQString(text).toStdString() : std::string("<null>");
}

struct ControllerTestObserver : NObject {
    N_OBJECT(ControllerTestObserver)
    void* cast(const char* token) override {
        N_CAST_AS(ControllerTestObserver)
        return NObject::cast(token);
    }
    void changed(NRef<NNotification> notification) {
        ++changes;
        objects.push_back(notification->object());
    }
    int changes = 0;
    std::vector<NObject*> objects;  // compared by address only
};

class AppSettingsControllerTest : public testing::Test {
protected:
    void SetUp() override {
        settings_ = nnew<NAppSettingsGeneric>();
        ASSERT_TRUE(settings_->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        controller_ = QDAppSettingsController::shared();
        ASSERT_TRUE(controller_);
        controller_->setSettings(settings_.get());
        observer_ = nnew<ControllerTestObserver>();
        NNotificationCenter::defaultCenter()->addObserver(observer_.get(), &ControllerTestObserver::changed,
                                                          NSTR("QDAppSettingsChanged"), nullptr);
    }
    void TearDown() override {
        NNotificationCenter::defaultCenter()->removeObserver(observer_.get(), nullptr, nullptr);
        controller_->setSettings(nullptr);
        QDAppSettingsController::setWindows(QDAppSettingsWindows());
    }

    TempFolder folder_{"settings-controller"};
    NRef<NAppSettingsGeneric> settings_;
    NRef<QDAppSettingsController> controller_;
    NRef<ControllerTestObserver> observer_;
};

TEST_F(AppSettingsControllerTest, EachSetterWritesTheFileAndAnnouncesOnceWithTheNullObject) {
    const struct {
        const char* name;
        std::function<NResult(QDAppSettingsController*)> set;
        const char* key;
        int expected;  // the stored value (flags as 0 and 1)
    } cases[] = {
        {"list mode",
         [](QDAppSettingsController* c) { return c->setIntForKey(NSTR("mac.serverListMode"), 2); },
         "mac.serverListMode", 2},
        {"same list mode again",
         [](QDAppSettingsController* c) { return c->setIntForKey(NSTR("mac.serverListMode"), 2); },
         "mac.serverListMode", 2},
        {"scanner list",
         [](QDAppSettingsController* c) { return c->setBoolForKey(NSTR("mac.showScannerList"), true); },
         "mac.showScannerList", 1},
        {"column off",
         [](QDAppSettingsController* c) { return c->setBoolForKey(NSTR("isShowingOSColumn"), false); },
         "isShowingOSColumn", 0},
    };
    const std::string file = folder_.file("appsettings.plist");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(file.c_str());  // the setter writes it anew, also for an unchanged value
        observer_->changes = 0;
        observer_->objects.clear();
        EXPECT_TRUE(c.set(controller_.get()).isOK());
        EXPECT_EQ(observer_->changes, 1);
        ASSERT_EQ(observer_->objects.size(), 1u);
        EXPECT_EQ(observer_->objects.front(), static_cast<NObject*>(NNull::null().get()));
        NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
        ASSERT_TRUE(reread->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        NRef<NString> key = NString::stringWithUTF8String(c.key);
        ASSERT_TRUE(reread->objectForKey(key.get())) << "the file holds the value";
        EXPECT_EQ(reread->intForKey(key.get()), c.expected);
    }
}

TEST_F(AppSettingsControllerTest, AnExternalChangeIsAnnouncedOnceAndCancelEndsBothObservations) {
    NNotificationCenter::defaultCenter()->postNotificationName(kNAppSettingsDidChangeExternallyNotification,
                                                               nullptr, nullptr);
    EXPECT_EQ(observer_->changes, 1);
    ASSERT_EQ(observer_->objects.size(), 1u);
    EXPECT_EQ(observer_->objects.front(), static_cast<NObject*>(NNull::null().get()));

    // A second controller beside the shared one: each relays, until it is cancelled.
    NRef<QDAppSettingsController> second =
        nadoptNew(static_cast<QDAppSettingsController*>(QDAppSettingsController::create()));
    ASSERT_TRUE(second);
    const struct {
        bool cancelled;
        int relayed;
        int handled;
    } cases[] = {{false, 2, 2}, {true, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancelled);
        if (c.cancelled) second->cancel();
        observer_->changes = 0;
        LogCapture log;
        NNotificationCenter::defaultCenter()->postNotificationName(
            kNAppSettingsDidChangeExternallyNotification, nullptr, nullptr);
        EXPECT_EQ(observer_->changes, c.relayed);
        EXPECT_EQ(log.count("notification: app settings changed externally, resend internal notification."),
                  c.relayed);
        log.clear();
        NNotificationCenter::defaultCenter()->postNotificationName(NSTR("QDAppSettingsChanged"),
                                                                   NNull::null().get(), nullptr);
        EXPECT_EQ(log.count("notification: app settings changed.\n"), c.handled);
    }
}

TEST_F(AppSettingsControllerTest, TheWindowOperationsReachTheRegisteredWindows) {
    EXPECT_FALSE(QDAppSettingsController::hasSettingsWindow());
    EXPECT_FALSE(QDDispatcher::trayMenuActions().showAppSettings) << "no window, no Preferences";
    controller_->showSettings();  // nothing registered: nothing opens

    std::vector<std::string> opened;
    QDAppSettingsWindows windows;
    windows.showSettings = [&] { opened.push_back("settings"); };
    windows.showSSHTunnelsPage = [&] { opened.push_back("ssh"); };
    windows.showRDGatewaysPage = [&] { opened.push_back("rdg"); };
    windows.showCredentialsPage = [&] { opened.push_back("credentials"); };
    windows.showAdvancedSettings = [&] { opened.push_back("advanced"); };
    QDAppSettingsController::setWindows(windows);
    EXPECT_TRUE(QDAppSettingsController::hasSettingsWindow());
    controller_->showSettings();
    controller_->showSSHTunnelsPage();
    controller_->showRDGatewaysPage();
    controller_->showCredentialsPage();
    controller_->showAdvancedSettings();
    QDTrayMenuActions actions = QDDispatcher::trayMenuActions();
    ASSERT_TRUE(actions.showAppSettings);
    actions.showAppSettings();
    EXPECT_EQ(opened,
              (std::vector<std::string>{"settings", "ssh", "rdg", "credentials", "advanced", "settings"}));
}

NRef<NArray> controllerTestComputers(const std::vector<const char*>& names) {
    NRef<NMutableArray> computers = NMutableArray::array();
    for (const char* name : names) {
        NRef<NMutableDictionary> computer = NMutableDictionary::dictionary();
        if (name) computer->setObjectForKey(NString::stringWithUTF8String(name).get(), NSTR("name"));
        computers->addObject(computer.get());
    }
    return NRef<NArray>(computers.get());
}

TEST(AppSettingsController, TheRemovalMessageNamesUpToThreeComputers) {
    const struct {
        const char* title;
        std::vector<const char*> computers;
        const char* expected;
    } cases[] = {
        {nullptr, {}, "No computers currently use it."},
        {"Office", {}, "Office\n\nNo computers currently use it."},
        {nullptr, {"Alpha"}, "This computer currently uses it:\nAlpha"},
        {"Office",
         {"Alpha", "Beta", "Gamma"},
         "Office\n\nThese computers currently use it:\nAlpha, Beta, Gamma"},
        {"Office",
         {"Alpha", "Beta", "Gamma", "Delta"},
         "Office\n\nThese computers currently use it:\nAlpha, Beta, Gamma, ..."},
        {nullptr,
         {"Alpha", nullptr, "Gamma", "Delta", "Epsilon"},
         "These computers currently use it:\nAlpha, , Gamma, ..."},
    };
    for (const auto& c : cases) {
        NRef<NString> title = c.title ? NString::stringWithUTF8String(c.title) : NRef<NString>();
        NRef<NArray> computers = controllerTestComputers(c.computers);
        NRef<NString> message = QDAppSettingsController::removeDialogMessage(title.get(), computers.get());
        EXPECT_EQ(controllerTestText(message.get()), c.expected);
    }
    NRef<NString> none = QDAppSettingsController::removeDialogMessage(nullptr, nullptr);
    EXPECT_EQ(controllerTestText(none.get()), "No computers currently use it.");
}

}  // namespace
