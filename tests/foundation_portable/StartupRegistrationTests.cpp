#include <gtest/gtest.h>

#include "foundation/NStartup.h"
#include "support/StartupChecks.h"

namespace {

TEST(StartupRegistrations, TheFoundationAloneFollowsTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferFoundation);
}

}  // namespace
