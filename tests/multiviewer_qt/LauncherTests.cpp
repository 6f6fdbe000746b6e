// The program's road into the multi-viewer: the Dispatcher's "observe in multi-viewer" over two real
// desktops (Xtigervnc on 127.0.0.1, no password) makes the launcher the class factory offers, which
// opens the real multi-viewer window; the window is listed in the main window's Window menu, both
// computers connect, and closing the window lets the Dispatcher drop the launcher and the menu forget
// the window.
#include <memory>
#include <string>
#include <vector>

#include "MultiViewerQtSupport.h"
#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/text/NString.h"
#include "multiviewer/qt/QDMultiViewerQtLauncher.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "rfb/RFBConnection.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBSettings.h"
#include "support/Waiting.h"

namespace mvqt {
namespace {

constexpr double kLauncherPeerWait = 120.0;
constexpr int kLauncherComputers = 2;

class DispatcherMultiViewer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        for (int i = 0; i < kLauncherComputers; ++i) {
            servers.push_back(std::make_unique<peers::TigerVNCServer>());
            peers::TigerVNCOptions options;
            options.width = 320;
            options.height = 240;
            ASSERT_TRUE(servers.back()->start(folder.path(), options)) << servers.back()->log();
        }
    }
    void TearDown() override {
        // A window a failed test left open closes when the Dispatcher lets its launcher go.
        dispatcher = nullptr;
        pumpPosted();
        for (const NRef<QDRemoteConnection>& s : sessions) {
            if (RFBConnection* rfb = ncast<RFBConnection>(s.get())) {
                EXPECT_TRUE(waitUntil([&] { return rfb->isThreadFinished(); }, kLauncherPeerWait));
            }
        }
        sessions.clear();
        mainWindow = nullptr;
        pumpPosted();
    }

    NRef<RFBServerSettings> computer(int i) {
        NRef<NString> name = NString::stringWithUTF8String(("desk" + std::to_string(i)).c_str());
        NRef<RFBServerSettings> s = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, name.get(), NSTR("127.0.0.1"), nullptr);
        ncast<RFBSettings>(s.get())->setPort(servers[size_t(i)]->port());
        return s;
    }

    peers::TempDir folder;
    std::vector<std::unique_ptr<peers::TigerVNCServer>> servers;
    NRef<QDMainWindowController> mainWindow = NRef<QDMainWindowController>::adoptNew(
        static_cast<QDMainWindowController*>(QDMainWindowController::create()));
    NRef<QDDispatcher> dispatcher = nnew<QDDispatcher>();
    std::vector<NRef<QDRemoteConnection>> sessions;
};

TEST_F(DispatcherMultiViewer, OpensTheWindowListsItInTheWindowMenuAndDropsItWhenClosed) {
    NRef<NMutableArray> items = NMutableArray::array();
    for (int i = 0; i < kLauncherComputers; ++i) items->addObject(computer(i).get());
    dispatcher->openMultiViewer(items.get());

    NRef<NArray> open = dispatcher->multiViewerControllers();
    ASSERT_EQ(open->count(), 1u);
    auto* launcher = ncast<QDMultiViewerQtLauncher>(open->objectAtIndexNoRetain(0));
    ASSERT_TRUE(launcher);
    NRef<QDMultiViewerController> controller(launcher->controller());
    ASSERT_TRUE(controller && controller->isStarted());
    NRef<MQDMultiViewerWindow> shown = controller->window();
    auto* window = ncast<QDQtMultiViewer>(shown.get());
    ASSERT_TRUE(window && window->window());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Quendal - Observing (2)"));

    const std::vector<QDWindowsMenuEntry*> listed = mainWindow->windowsMenuEntries();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], static_cast<QDWindowsMenuEntry*>(window));
    EXPECT_EQ(listed[0]->windowsMenuTitle(), QStringLiteral("Quendal - Observing (2)"));

    ASSERT_TRUE(pumpUntil(
        [&] {
            for (int i = 0; i < kLauncherComputers; ++i)
                if (controller->itemAction(i) != kQDMVActionConnected) return false;
            return true;
        },
        kLauncherPeerWait));
    for (int i = 0; i < kLauncherComputers; ++i)
        if (NRef<QDRemoteConnection> s = controller->connectionAtIndex(i)->connection())
            sessions.push_back(s);
    EXPECT_EQ(sessions.size(), size_t(kLauncherComputers));

    window->window()->close();
    ASSERT_TRUE(
        pumpUntil([&] { return dispatcher->multiViewerControllers()->count() == 0; }, kLauncherPeerWait));
    EXPECT_TRUE(mainWindow->windowsMenuEntries().empty());
    EXPECT_FALSE(controller->window());
}

}  // namespace
}  // namespace mvqt
