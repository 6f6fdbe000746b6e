#include <gtest/gtest.h>

#include "media/imaging/qt/MediaQtStartup.h"
#include "support/StartupChecks.h"

namespace {

// The platform bitmap, the fonts and the image coders, with the decoder and encoder chains in the
// table's order (PNG before Qt; JPEG before PNG).
TEST(StartupRegistrations, TheMediaClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferMediaQt);
}

}  // namespace
