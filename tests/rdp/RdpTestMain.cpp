// The test program's start: the RDP client's registrations and an Xvfb of its own with the xcb
// platform, so the viewers' windows are real windows.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include "RdpTestSupport.h"
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "peerlink/PeerLinkStartup.h"
#include "peers/XvfbDisplay.h"
#include "rdp/qt/RDPStartup.h"
#include "support/TestFiles.h"

namespace {

// The program's X server and Qt's runtime folder: made before the application object, and gone after
// it (the server is made second, so it is stopped first).
TempFolder& runtimeFolder() {
    static TempFolder folder("xdg-runtime");
    return folder;
}

}  // namespace

peers::XvfbDisplay& rdptest::screen() {
    static peers::XvfbDisplay display;
    return display;
}

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferFoundationIO);
    catalog.include(nstartupOfferRDP);
    catalog.include(nstartupOfferPeerLink);  // the cloud gateway's connector and data path
}

bool ntestNeedsQtApplication() {
    return true;
}

std::unique_ptr<QCoreApplication> ntestMakeApplication(int& argc, char** argv) {
    if (::testing::GTEST_FLAG(list_tests)) return std::make_unique<QCoreApplication>(argc, argv);
    if (!rdptest::screen().start(runtimeFolder().path(), 1600, 1200)) {
        std::fprintf(stderr, "Xvfb did not start (package xvfb): %s\n", rdptest::screen().log().c_str());
        std::abort();
    }
    setenv("DISPLAY", rdptest::screen().display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", runtimeFolder().path().c_str(), 1);
    return std::make_unique<QApplication>(argc, argv);
}
