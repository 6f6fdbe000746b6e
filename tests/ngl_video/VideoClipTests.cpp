// A clip made by ffmpeg (libx264) goes the whole road: OpenH264 decodes it into planar 4:2:0 frames,
// the sprite uploads and draws them on llvmpipe, and the read-back is compared with ffmpeg's own RGBA
// conversion of the same frame (bilinear, full chroma interpolation). The two still bring chroma to
// full size in slightly different ways, so the comparison bounds the mean difference per channel and
// the share of channels more than 8 apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "VideoTestSupport.h"
#include "foundation/containers/NData.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media_codecs/CodecClips.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

using namespace videotest;

namespace {

TEST(VideoSpriteClip, AnH264ClipDecodedAndDrawnMatchesFFmpegsConversion) {
    if (!codecclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)";
    TempFolder folder("video-clip");
    const int width = 64, height = 48;
    // Smooth colour gradients: where the picture has no sharp chroma edges, the two ways of bringing
    // chroma to full size agree closely.
    std::string clipFile = folder.file("gradients.h264"), rgbaFile = folder.file("frame.rgba");
    std::string output;
    ASSERT_EQ(
        runTool({"ffmpeg",    "-nostdin", "-hide_banner", "-loglevel", "error",
                 "-y",        "-f",       "lavfi",        "-i",        "gradients=size=64x48:n=3:seed=7",
                 "-frames:v", "1",        "-c:v",         "libx264",   "-profile:v",
                 "baseline",  "-pix_fmt", "yuv420p",      "-bsf:v",    "h264_metadata=aud=insert",
                 "-f",        "h264",     clipFile},
                &output),
        0)
        << output;
    ASSERT_EQ(runTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", clipFile,
                       "-frames:v", "1", "-sws_flags", "bilinear+accurate_rnd+full_chroma_int", "-f",
                       "rawvideo", "-pix_fmt", "rgba", rgbaFile},
                      &output),
              0)
        << output;
    codecclips::H264Clip clip;
    codecclips::splitClip(readFile(clipFile), &clip);
    ASSERT_FALSE(clip.accessUnits.empty());
    std::string reference = readFile(rgbaFile);
    ASSERT_EQ(reference.size(), size_t(width) * height * 4);

    NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
    ASSERT_EQ(decoder->setOutputType(NMediaType::videoTypeWithFormat(kNMediaFormatYV12).get()), NResultOK);
    NRef<NMutableMediaType> stream = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    stream->setIntForKey(kNMediaTypeWidth, width);
    stream->setIntForKey(kNMediaTypeHeight, height);
    stream->setDataForKey(kNMediaTypeExtraDataAnnexB,
                          NData::dataWithBytes(clip.parameterSets.data(), clip.parameterSets.size()).get());
    ASSERT_EQ(decoder->setSourceType(stream.get()), NResultOK);
    const codecclips::Bytes& unit = clip.accessUnits[0];
    ASSERT_EQ(decoder->writeSample(
                  NMediaSample::sampleWithBytes(nullptr, unit.data(), unit.size(), 0, 0.0, nullptr).get(), 0),
              NResultOK);
    NRef<NMediaSample> picture = decoder->readSample();
    ASSERT_TRUE(picture);

    VideoScene scene(width, height, true);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(width, height);
    sprite->setSample(picture.get());
    std::vector<uint8_t> pixels = scene.frame();
    double total = 0;
    int far = 0;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            RGB got = scene.at(pixels, x, row, height);
            for (size_t k = 0; k < 3; ++k) {
                int want = uint8_t(reference[(size_t(row) * width + x) * 4 + k]);
                int difference = std::abs(got[k] - want);
                total += difference;
                if (difference > 8) ++far;
            }
        }
    double mean = total / (width * height * 3);
    RecordProperty("mean_difference", std::to_string(mean));
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(far, width * height * 3 / 20) << "more than 5 % of the channels differ by more than 8";
}

}  // namespace
