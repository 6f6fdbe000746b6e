// The main-window tests run on the GUI thread of one QApplication of the xcb platform, on an Xvfb of
// the program's own with openbox managing its windows; the process's server list lives in a storage
// folder of the program's own and the Dispatcher imports into it. Made before the first test, ended
// after the last.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "MainWindowTestSupport.h"
#include "app/QDDispatcher.h"
#include "app/QDDispatcherServerList.h"
#include "app/QDMainWindowController.h"
#include "app/QDMasterPassword.h"
#include "app/QDStartup.h"
#include "app/QDTrayMenu.h"
#include "foundation/NStartup.h"
#include "peers/WindowManagerPeer.h"
#include "peers/XvfbDisplay.h"
#include "support/TestFiles.h"
#include "ui/mainwindow/MainWindowStartup.h"
#include "ui/mainwindow/QDMainWindowQt.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferMainWindow);
}

namespace {

peers::XvfbDisplay* gMainWindowXvfb = nullptr;

class MainWindowDisplay : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start(folder_.path(), 1280, 900)) << "Xvfb did not start (package xvfb)";
        gMainWindowXvfb = &xvfb_;
        ASSERT_TRUE(windowManager_.start(xvfb_.display(), folder_.path())) << windowManager_.log();
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "ui_mainwindow_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // The shared server list first: the controller binds its view to it when it is made.
        QDServerList* list = mainwindowtest::sharedServerList();
        ASSERT_TRUE(list);
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->setServerList(nnew<QDDispatcherServerList>(list).get());
        qdInstallMainWindow();
    }
    void TearDown() override {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->destroyWindow();
        if (NRef<QDMasterPasswordController> gate = QDMasterPasswordController::shared())
            gate->closeRequester();
        if (NRef<QDTrayMenuController> tray = QDTrayMenuController::shared()) tray->destroyQtSide();
        application_.reset();
        gMainWindowXvfb = nullptr;
        windowManager_.stop();
        xvfb_.stop();
    }

private:
    TempFolder folder_{"ui-mainwindow"};
    TempFolder runtime_{"ui-mainwindow-runtime"};
    peers::XvfbDisplay xvfb_;
    peers::WindowManagerPeer windowManager_;
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kMainWindowDisplay = testing::AddGlobalTestEnvironment(new MainWindowDisplay);

}  // namespace

bool mainwindowtest::screenshot(peers::XvfbDisplay::Screenshot* shot) {
    return gMainWindowXvfb && gMainWindowXvfb->screenshot(shot);
}
