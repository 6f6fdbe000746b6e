#include "media/transforms/NH264Levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

struct LevelLimits {
    int32_t level;
    int64_t macroblocks;
    NH264PictureSize picture;
};

constexpr LevelLimits kLevels[] = {
    {13, 396, {352, 288}},     {30, 1620, {720, 576}},    {31, 3600, {1280, 720}},  {32, 5120, {1280, 1024}},
    {40, 8192, {1920, 1080}},  {41, 8192, {1920, 1080}},  {42, 8704, {1920, 1080}}, {50, 22080, {3680, 1536}},
    {51, 36864, {4096, 2160}}, {52, 36864, {4096, 2160}},
};

const LevelLimits* limits(int32_t level) {
    for (const LevelLimits& entry : kLevels)
        if (entry.level == level) return &entry;
    return nullptr;
}

constexpr int64_t kMacroblockSide = 16;
constexpr int64_t kSmallPictureLimit = 691199;  // pixels
constexpr int64_t kSmallPictureRate = 307200;   // bits per second
constexpr double kPixelsPerMacroblock = 256;
constexpr double kMacroblocksPerUnit = 2700;
constexpr double kRatePerUnit = 200000;
constexpr double kRateScale = 0.6;
constexpr double kQualityWeight = 2 * 0.7;
constexpr double kQualityFloor = 0.5;

double roundUpToMacroblock(int64_t side) {
    return std::ceil(static_cast<double>(side) / kMacroblockSide) * kMacroblockSide;
}

}  // namespace

int64_t nh264MaxMacroblocksForLevel(int32_t level) {
    const LevelLimits* entry = limits(level);
    return entry ? entry->macroblocks : 0;
}

NH264PictureSize nh264PictureSizeForLevel(int32_t level) {
    const LevelLimits* entry = limits(level);
    return entry ? entry->picture : NH264PictureSize{0, 0};
}

int64_t nh264TargetBitRate(int64_t width, int64_t height, double quality) {
    double pixels =
        static_cast<double>(roundUpToMacroblock(width)) * static_cast<double>(roundUpToMacroblock(height));
    if (pixels <= kSmallPictureLimit) return kSmallPictureRate;
    double rate = pixels / kPixelsPerMacroblock / kMacroblocksPerUnit * kRatePerUnit * kRateScale *
                  (1 + kQualityWeight * (std::max(quality, kQualityFloor) - kQualityFloor));
    // Sizes no picture has would overflow the conversion: the largest rate stands for them.
    constexpr double kLargestRate = 9.2e18;
    return rate < kLargestRate ? static_cast<int64_t>(rate) : static_cast<int64_t>(kLargestRate);
}
