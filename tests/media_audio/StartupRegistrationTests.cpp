#include <gtest/gtest.h>

#include "media/audio/AudioOutStartup.h"
#include "platform/coreaudio/NCoreAudioApi.h"
#include "support/StartupChecks.h"

namespace {

// The audio output and the audio devices, under their interfaces; the stand-in's enumerator class is
// registered by the start-up step.
TEST(StartupRegistrations, TheSoundClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferMediaAudio);
    EXPECT_TRUE(ncomIsClassRegistered(kNClassIdAudioDeviceEnumerator));
}

}  // namespace
