#include <gtest/gtest.h>

#include "foundation/NClassFactory.h"
#include "foundation/NStartup.h"
#include "media/mediafoundation/MFStartup.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "media/mediafoundation/NMFApiLoader.h"
#include "support/StartupChecks.h"

// The program offers the media-library codecs (tests/support/test_main.cpp).
void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.include(nstartupOfferMediaFoundation);
}

namespace {

TEST(StartupRegistrations, TheLoaderAndTheDecoderFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferMediaFoundation);
}

// The sound channel asks for audio decoders by interface name and tries them in order: the AAC decoder
// comes from the factory, and its loader found the stand-in's libraries by their registered names.
TEST(StartupRegistrations, TheAACDecoderIsAnAudioDecoderOverTheLoadedLibrary) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    ASSERT_GE(factory->implementationCount(kNClassFactoryName, NAudioDecoder::kClass), 1);
    NRef<NObject> first = factory->createObject(kNClassFactoryName, NAudioDecoder::kClass, 0);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->className(), "NMFAACDecoder");
    NRef<NMFApiLoader> loader = NMFApiLoader::shared();
    ASSERT_TRUE(loader);
    EXPECT_TRUE(loader->isLoaded());
    EXPECT_FALSE(loader->isDXGILoaded());
}

}  // namespace
