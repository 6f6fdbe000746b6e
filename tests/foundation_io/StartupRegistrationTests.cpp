#include <gtest/gtest.h>

#include "foundation/io/FoundationIOStartup.h"
#include "support/StartupChecks.h"

namespace {

TEST(StartupRegistrations, TheStreamsAndPlatformLayersClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferFoundationIO);
}

}  // namespace
