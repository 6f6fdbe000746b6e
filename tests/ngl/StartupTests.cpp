#include <gtest/gtest.h>

#include "ngl/NGLStartup.h"
#include "support/StartupChecks.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNGL);
}

namespace {

TEST(StartupRegistrations, TheNGLProgramRegistersWhatItLinks) {
    startupchecks::expectStartupRegistrations(&nstartupOfferNGL);
}

}  // namespace
