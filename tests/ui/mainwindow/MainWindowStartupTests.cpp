#include <gtest/gtest.h>

#include "support/StartupChecks.h"
#include "ui/mainwindow/MainWindowStartup.h"

// This program's offer: the application's classes and the main window's (TestStartup.cpp).
void ntestStartupOffer(NStartupCatalog& catalog);

namespace {

TEST(StartupRegistrations, TheMainWindowsClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&ntestStartupOffer);
}

}  // namespace
