// This test program registers the QDP library, the file manager window, the widget kit and the
// foundation's Qt layer, and runs
// its tests on the GUI thread of a QApplication on an Xvfb of its own (xcb), so that the file manager
// window is a real X window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FileManagerWindowTestSupport.h"
#include "filemanager/qt/FileManagerQtStartup.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "qdp/QDPStartup.h"
#include "support/TestFiles.h"
#include "widgets/WidgetsStartup.h"

namespace {

TempFolder& fxwindowRuntimeFolder() {
    static TempFolder folder("xdg-runtime");
    return folder;
}

}  // namespace

peers::XvfbDisplay& fxwindowtest::screen() {
    static peers::XvfbDisplay display;
    return display;
}

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferFileManagerQt);  // the file manager under "QDFXController"
    catalog.include(nstartupOfferWidgets);
    catalog.include(nstartupOfferFoundationQt);
}

bool ntestNeedsQtApplication() {
    return true;
}

std::unique_ptr<QCoreApplication> ntestMakeApplication(int& argc, char** argv) {
    if (::testing::GTEST_FLAG(list_tests)) return std::make_unique<QCoreApplication>(argc, argv);
    const std::string folder = fxwindowRuntimeFolder().path();
    if (!fxwindowtest::screen().start(folder, 1280, 1024)) {
        std::fprintf(stderr, "Xvfb did not start (package xvfb): %s\n", fxwindowtest::screen().log().c_str());
        std::abort();
    }
    setenv("DISPLAY", fxwindowtest::screen().display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    // No session bus: showing a file falls back to the desktop's opener, which the tests replace.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendal"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    return application;
}
