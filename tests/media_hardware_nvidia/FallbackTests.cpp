// The decoder chain on a machine without NVIDIA's driver components (nothing registered under their
// library names): the shared CUVID manager is unavailable, the NVIDIA decoder refuses the stream with
// its log line and says it has no capabilities, and the software decoder takes the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NvidiaTestSupport.h"
#include "foundation/NClassFactory.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/hardware/NVidiaCUvidManager.h"
#include "media/hardware/NVidiaH264Decoder.h"
#include "media/transforms/NMediaTransform.h"
#include "support/StartupChecks.h"

void ntestStartupOffer(NStartupCatalog& catalog);  // the program's offer (NvidiaTestSupport.cpp)

namespace nvtest {
namespace {

// The manager by its class name and the decoder in the video decoders' chain beside the software
// decoder, as the system's table has them.
TEST(StartupRegistrations, TheNvidiaDecodingFollowsTheTable) {
    startupchecks::expectStartupRegistrations(&ntestStartupOffer);
}

TEST(DecoderChain, WithoutTheDriverTheStreamFallsBackToTheSoftwareDecoder) {
    LogCapture log;
    NRef<NClassFactory> factory = NClassFactory::shared();
    ASSERT_EQ(factory->implementationCount(NVideoDecoder::kClass), 2);
    NComPtr<MD3D11Device> rendererDevice = makeDevice();
    ASSERT_TRUE(rendererDevice);
    NRef<NVideoAdapterContextDX11> adapter =
        NVideoAdapterContextDX11::contextWithDevice(rendererDevice.get(), nullptr);
    NRef<NMediaType> type = avccType(64, 36, false);

    // As the video channel chooses: every implementation in turn, the adapter first, then the type.
    std::vector<std::string> tried, accepted;
    for (int32_t i = 0; i < factory->implementationCount(NVideoDecoder::kClass); ++i) {
        NRef<NMediaTransform> decoder(
            ncast<NMediaTransform>(factory->createObject(NVideoDecoder::kClass, i).get()));
        ASSERT_TRUE(decoder);
        tried.push_back(decoder->className());
        if (MVideoAdapter* video = ncast<MVideoAdapter>(decoder.get())) {
            EXPECT_EQ(video->setVideoAdapterContext(adapter.get()).code(), 0);
        }
        if (MH264DecoderParams* params = ncast<MH264DecoderParams>(decoder.get())) {
            int64_t capacity = 0;
            bool hardware = ncast<MHardwareCodecParams>(decoder.get()) != nullptr;
            EXPECT_EQ(params->maxMacroblocks(&capacity).code(), hardware ? -1 : 0);
        }
        if (decoder->setSourceType(type.get()).isOK()) accepted.push_back(decoder->className());
    }
    std::sort(tried.begin(), tried.end());
    EXPECT_EQ(tried, (std::vector<std::string>{"NOpenH264Decoder", "NVidiaH264Decoder"}));
    EXPECT_EQ(accepted, (std::vector<std::string>{"NOpenH264Decoder"}));
    EXPECT_TRUE(log.contains("[NvH264Dec       ] library is not initialized.")) << log.text();

    NRef<NVidiaCUvidManager> manager = NVidiaCUvidManager::shared();
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_EQ(NVidiaCUvidManager::shared().get(), manager.get()) << "one manager for the process";
    EXPECT_TRUE(log.contains("[NvCUvidMgr      ] failed to initialize nvapi with result [-2]."))
        << log.text();
    EXPECT_EQ(manager->contextForDevice(rendererDevice.get()), nullptr);
}

}  // namespace
}  // namespace nvtest
