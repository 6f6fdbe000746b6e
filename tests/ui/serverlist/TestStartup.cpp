// The server list model's tests run on the GUI thread of one QApplication of the xcb platform on an
// Xvfb of the program's own; the process's server list lives in a storage folder of the program's own
// and the Dispatcher works over it. Made before the first test, ended after the last.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "ServerListTestSupport.h"
#include "app/QDDispatcher.h"
#include "app/QDDispatcherServerList.h"
#include "app/QDStartup.h"
#include "foundation/NStartup.h"
#include "peers/XvfbDisplay.h"
#include "support/TestFiles.h"
#include "widgets/WidgetsStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferWidgets);
}

namespace {

class ServerListDisplay : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start(folder_.path(), 1280, 900)) << "Xvfb did not start (package xvfb)";
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "ui_serverlist_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        QDServerList* list = serverlisttest::sharedServerList();
        ASSERT_TRUE(list);
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->setServerList(nnew<QDDispatcherServerList>(list).get());
    }
    void TearDown() override {
        application_.reset();
        xvfb_.stop();
    }

private:
    TempFolder folder_{"ui-serverlist"};
    TempFolder runtime_{"ui-serverlist-runtime"};
    peers::XvfbDisplay xvfb_;
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kServerListDisplay = testing::AddGlobalTestEnvironment(new ServerListDisplay);

}  // namespace
