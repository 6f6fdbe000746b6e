// This test program registers the chat and the widget kit and runs its tests on the GUI thread of a
// QApplication on an Xvfb of its own (xcb), so that windows are real X windows that can be shown,
// activated and read back from the screen.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "chat/ChatStartup.h"
#include "chat_qt/ChatWindowTestSupport.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "support/TestFiles.h"
#include "widgets/WidgetsStartup.h"

namespace {

TempFolder& chatWindowRuntimeFolder() {
    static TempFolder folder("xdg-runtime");
    return folder;
}

}  // namespace

peers::XvfbDisplay& chatwindowtest::screen() {
    static peers::XvfbDisplay display;
    return display;
}

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferChat);
    catalog.include(nstartupOfferWidgets);
    catalog.include(nstartupOfferFoundationQt);
}

bool ntestNeedsQtApplication() {
    return true;
}

std::unique_ptr<QCoreApplication> ntestMakeApplication(int& argc, char** argv) {
    if (::testing::GTEST_FLAG(list_tests)) return std::make_unique<QCoreApplication>(argc, argv);
    const std::string folder = chatWindowRuntimeFolder().path();
    if (!chatwindowtest::screen().start(folder, 1024, 768)) {
        std::fprintf(stderr, "Xvfb did not start (package xvfb): %s\n",
                     chatwindowtest::screen().log().c_str());
        std::abort();
    }
    setenv("DISPLAY", chatwindowtest::screen().display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendal"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    return application;
}
