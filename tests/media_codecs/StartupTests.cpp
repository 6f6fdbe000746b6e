#include <gtest/gtest.h>

#include "foundation/NStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "support/StartupChecks.h"

// The program offers the codecs (tests/support/test_main.cpp).
void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.include(nstartupOfferMediaCodecs);
}

namespace {

// The H.264 decoder in the video decoders' chain, the Opus decoder in the audio decoders' chain and the
// encoder under "NAudioEncoder", as the system's table has them.
TEST(StartupRegistrations, TheCodecsFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferMediaCodecs);
}

}  // namespace
