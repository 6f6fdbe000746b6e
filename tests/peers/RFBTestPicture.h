// The known picture the RFB test server serves and the tests compare against: solid blocks (which
// the subrectangle encodings turn into few rectangles), gradients and a band of noise (which they
// cannot), so every decoding path draws something. Also the area the server moves when asked for a
// CopyRect. Plain functions, shared by the server program and the tests.
#pragma once

#include <cstdint>

namespace rfbtest {

struct Rgb {
    uint8_t r, g, b;
};

inline Rgb picturePixel(int x, int y) {
    if (((x / 23) + (y / 17)) % 3 == 0) {
        int block = (x / 23) * 7 + (y / 17) * 13;
        return Rgb{uint8_t(block * 37), uint8_t(block * 91 + 40), uint8_t(255 - block * 11)};
    }
    if (y % 40 < 6) {
        uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        h ^= h >> 13;
        return Rgb{uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16)};
    }
    return Rgb{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)};
}

// The area the server moves (by the CopyRect of its key event): from (x, y) by (dx, dy).
struct CopyMove {
    int x, y, width, height, dx, dy;
};
constexpr CopyMove kCopyMove{10, 12, 61, 37, 29, 21};
// The key whose press makes the server move the area.
constexpr uint32_t kCopyKey = 'c';

// The picture after the move.
inline Rgb movedPicturePixel(int x, int y) {
    const CopyMove& m = kCopyMove;
    if (x >= m.x + m.dx && x < m.x + m.dx + m.width && y >= m.y + m.dy && y < m.y + m.dy + m.height) {
        return picturePixel(x - m.dx, y - m.dy);
    }
    return picturePixel(x, y);
}

// A desktop-like picture for the decoder benchmarks: a flat background, windows with title bars and
// lines of glyph-like strokes, and a smooth photo-like area; what a remote screen mostly shows.
inline Rgb desktopPixel(int x, int y) {
    bool textWindow = x >= 80 && x < 1100 && y >= 60 && y < 820;
    bool photoWindow = x >= 1300 && x < 1780 && y >= 600 && y < 894;
    if (photoWindow) {
        if (y < 624) return Rgb{220, 220, 224};
        int d = (x - 1540) * (x - 1540) / 64 + (y - 760) * (y - 760) / 48;
        return Rgb{uint8_t(x / 4 + d / 40), uint8_t(y / 4 + 30), uint8_t(200 - d / 30 % 200)};
    }
    if (textWindow) {
        if (y < 84) return Rgb{200, 204, 210};
        int line = (y - 84) / 18, row = (y - 84) % 18, cell = (x - 80) / 8, column = (x - 80) % 8;
        uint32_t h = uint32_t(line * 131 + cell) * 2654435761u;
        bool space = (h >> 28) < 3 || cell % 90 > 70 - line % 30;
        bool stroke = !space && row >= 4 && row < 15 && column < 6 && ((h >> (row + column)) & 1);
        return stroke ? Rgb{30, 30, 36} : Rgb{255, 255, 255};
    }
    return Rgb{40, 92, 140};
}

}  // namespace rfbtest
