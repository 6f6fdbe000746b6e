// The session viewer tests' start-up: the application's and the viewer's classes, and the GUI thread's
// event loop for the holder's and the session's events (a QApplication: some tests make the program's
// own windows, on the offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/QDStartup.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "viewer/qt/session/ViewerStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferViewer);
}

bool ntestNeedsQtApplication() {
    return true;
}

std::unique_ptr<QCoreApplication> ntestMakeApplication(int& argc, char** argv) {
    // Listing the tests loads no platform (the listing runs without the leak suppressions).
    if (::testing::GTEST_FLAG(list_tests)) return std::make_unique<QCoreApplication>(argc, argv);
    return std::make_unique<QApplication>(argc, argv);
}
