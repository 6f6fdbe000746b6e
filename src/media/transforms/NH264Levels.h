// H.264 level helpers shared by the decoders and the encoder. A level is written as ten times its
// number (13 = level 1.3, 40 = level 4).
#pragma once

#include <cstdint>

struct NH264PictureSize {
    int64_t width;
    int64_t height;
};

// The largest frame in macroblocks of the level (MaxFS of the standard's level limits); 0 for levels
// not in the table.
int64_t nh264MaxMacroblocksForLevel(int32_t level);
// A representative picture size of the level; 0 x 0 for levels not in the table.
NH264PictureSize nh264PictureSizeForLevel(int32_t level);
// A target bit rate in bits per second for a picture of width x height and a quality factor:
// 307200 up to 691199 pixels (sides rounded up to multiples of 16), else growing with the picture's
// macroblocks and the quality above 0.5.
int64_t nh264TargetBitRate(int64_t width, int64_t height, double quality);
