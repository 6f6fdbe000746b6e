// The VIDEO client on its own, driven as the transport and the session drive it: the server's
// capabilities before and after ServerInfo, and playback of a recorded channel, where the reader runs
// at most one frame ahead of the pipeline and every frame still reaches the frame buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QDPTestVideoFrames.h"
#include "QDPTestVideoRig.h"
#include "foundation/NClassFactory.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/types/NMediaType.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "support/Waiting.h"

namespace {

NRef<NClassFactory> screenDecoders() {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(QDPNVSDecoder::kClass, kQDPDecoderInterface,
                                    &nclassFactoryCreate<QDPNVSDecoder>, 1);
    return factory;
}

TEST(VideoClient, ServerCapabilitiesAreEmptyUntilServerInfo) {
    QDPTestVideoRig rig(screenDecoders().get(), NIntSize{64, 64});
    EXPECT_TRUE(rig.client->serverCodecs().empty());
    EXPECT_TRUE(rig.client->serverFeatures().empty());
    QDPVideoMessageServerInfo info;
    info.codecs = {kQDPVideoCodecNVS, kQDPVideoCodecH264};
    info.serverFeatures = {kQDPVideoFeatureLockScreen};
    ASSERT_EQ(rig.deliver(QDPTestVideoRig::framed(&info)), NResultOK);
    EXPECT_EQ(rig.client->serverCodecs(), (std::vector<int64_t>{kQDPVideoCodecNVS, kQDPVideoCodecH264}));
    EXPECT_EQ(rig.client->serverFeatures(), (std::vector<int64_t>{kQDPVideoFeatureLockScreen}));
}

TEST(VideoClient, ARecordedChannelPlaysEveryFrameIntoTheFrameBuffer) {
    constexpr int32_t kSide = 64, kFrames = 6;
    QDPTestVideoRig rig(screenDecoders().get(), NIntSize{kSide, kSide});
    NRef<QDPTransportDest> destination = nnew<QDPTransportDest>();
    NRef<QDPTransportSrc> source = nnew<QDPTransportSrc>(destination.get(), nullptr, nullptr);
    ASSERT_EQ(rig.client->startRecorded(source.get(), 3), NResultOK);
    ASSERT_EQ(rig.deliver(QDPTestVideoRig::displayInfo(NIntSize{kSide, kSide})), NResultOK);
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNVS);
    type->setIntegerForKey(kNMediaTypeWidth, kSide);
    type->setIntegerForKey(kNMediaTypeHeight, kSide);
    ASSERT_EQ(rig.deliver(QDPTestVideoRig::mediaType(type.get())), NResultOK);
    // The reader: each delivery returns once at most one frame waits for the pipeline.
    std::atomic<int32_t> delivered{0};
    std::thread reader([&] {
        for (int32_t i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> picture = qdptest::blockPicture(kSide, kSide, i);
            (void)rig.deliver(
                QDPTestVideoRig::frame(type.get(), qdptest::nvsFrame(picture, kSide, kSide), i));
            EXPECT_GE(int64_t(rig.client->framesHandled()) + 2, int64_t(i + 1));
            ++delivered;
        }
    });
    EXPECT_TRUE(rig.waitForFrames(kFrames));
    reader.join();
    EXPECT_EQ(delivered, kFrames);
    std::vector<uint8_t> last = qdptest::blockPicture(kSide, kSide, kFrames - 1);
    NLockGuard guard(rig.frameBuffer->lock());
    EXPECT_EQ(
        qdptest::psnrBGRA(rig.frameBuffer->pixelData(), rig.frameBuffer->bytesPerRow(), last, kSide, kSide),
        99.0);  // exact
}

}  // namespace
