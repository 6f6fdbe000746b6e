#include <gtest/gtest.h>

#include "support/StartupChecks.h"
#include "ui/mainwindow/MainWindowStartup.h"

namespace {

TEST(StartupRegistrations, TheMainWindowsClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferMainWindow);
}

}  // namespace
