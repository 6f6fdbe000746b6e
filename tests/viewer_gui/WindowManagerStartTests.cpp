// The window manager the window tests start on the private display is ready when its start returns:
// a window that another client maps right afterwards is taken in. (openbox names itself on the root
// window before its event loop runs; a window mapped in between stayed unmapped until some other event
// reached openbox, which in a test may be never.)
#include <gtest/gtest.h>

#include <string>

#include "ViewerGuiSupport.h"
#include "peers/PeerProcess.h"
#include "peers/WindowManagerPeer.h"
#include "support/QtTestSupport.h"

using namespace viewergui;

TEST(WindowManagerStart, AWindowMappedRightAfterTheStartIsTakenIn) {
    ASSERT_TRUE(display());
    peers::TempDir folder;
    peers::WindowManagerPeer manager;
    ASSERT_TRUE(manager.start(display()->display(), folder.path())) << manager.log();
    const std::string title = "mapped-right-after-the-start";
    peers::PeerProcess client;
    ASSERT_TRUE(
        client.start({"xlogo", "-title", title, "-geometry", "40x40+300+300"}, folder.file("xlogo.log")))
        << "xlogo did not start (package x11-apps)";
    std::string state;
    EXPECT_TRUE(pumpUntil(
        [&] {
            state = peers::runCommand({"xprop", "-name", title, "WM_STATE"}).output;
            return state.find("window state: Normal") != std::string::npos;
        },
        60.0))
        << state << manager.log();
    client.stop();
    EXPECT_GE(manager.stop(), -1);
}
