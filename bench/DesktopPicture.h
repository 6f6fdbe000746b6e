// The benchmarks' sample desktop picture: a flat window in the top third, a gradient band in the
// middle and a band of fine detail below, so that coders meet each kind of content.
#pragma once

#include <cstdint>

// Byte `channel` (0 red, 1 green, 2 blue) of pixel (x, y) of the picture, `height` rows high.
inline uint8_t desktopPictureSample(int64_t x, int64_t y, int channel, int64_t height) {
    if (y < height / 3) return channel == 2 ? 0xE0 : 0xF0;
    if (y < 2 * height / 3) return uint8_t((x * (channel + 1) + y) / 6);
    return ((x / 3 + y / 2) % 5 == 0) ? uint8_t(40 * channel) : 0xFF;
}
