// The settings-window tests run on the GUI thread of one QApplication of the xcb platform, on an Xvfb
// of the program's own with openbox managing its windows; the application settings live in a folder
// of the program's own, in a store that can record the order of its writes. Made before the first
// test, ended after the last.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "PreferencesTestSupport.h"
#include "app/QDStartup.h"
#include "app/QDTrayMenu.h"
#include "foundation/NStartup.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/QtEventFilter.h"
#include "peers/WindowManagerPeer.h"
#include "peers/XvfbDisplay.h"
#include "support/TestFiles.h"
#include "ui/preferences/PreferencesStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    // Offered first, so it takes the place of the plain store the foundation offers.
    catalog.offer(NAppSettingsGeneric::kClass, &preferencestest::RecordingAppSettings::create,
                  NAppSettings::kClass);
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferUIPreferences);
}

namespace {

peers::XvfbDisplay* gPreferencesXvfb = nullptr;

class PreferencesDisplay : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start(folder_.path(), 1024, 768)) << "Xvfb did not start (package xvfb)";
        gPreferencesXvfb = &xvfb_;
        ASSERT_TRUE(windowManager_.start(xvfb_.display(), folder_.path())) << windowManager_.log();
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "ui_preferences_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // As the program's application object does: selectors posted for the main run loop (proxy
        // checks, the gateway session) reach the GUI thread through the filter.
        filter_ = std::make_unique<QtEventFilter>();
        application_->installEventFilter(filter_.get());
        NRef<NAppSettings> settings = NAppSettings::sharedSettings();
        ASSERT_TRUE(settings);
        ASSERT_TRUE(settings->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        qdInstallPreferencesWindows();
    }
    void TearDown() override {
        // The shared tray controller (made by the tray's tests) keeps Qt objects, which go only while the
        // application exists: the class factory lets the controller go after it.
        if (NRef<QDTrayMenuController> tray = QDTrayMenuController::shared()) tray->destroyQtSide();
        filter_.reset();
        application_.reset();
        gPreferencesXvfb = nullptr;
        windowManager_.stop();
        xvfb_.stop();
    }

private:
    TempFolder folder_{"ui-preferences"};
    TempFolder runtime_{"ui-preferences-runtime"};
    peers::XvfbDisplay xvfb_;
    peers::WindowManagerPeer windowManager_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<QtEventFilter> filter_;  // goes before the application
};

testing::Environment* const kPreferencesDisplay = testing::AddGlobalTestEnvironment(new PreferencesDisplay);

}  // namespace

bool preferencestest::screenshot(peers::XvfbDisplay::Screenshot* shot) {
    return gPreferencesXvfb && gPreferencesXvfb->screenshot(shot);
}
