// The six built-in pictures of the Apple cursor encoding, drawn from simple shapes. Colours are
// black, white and greys, whose 32-bit values read the same in RGBA and BGRA order.
#include <vector>

#include "rfb/decoders/RFBDecoderAppleCursor.h"

namespace {

constexpr uint32_t kClear = 0;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kShadow = 0x50000000u;
constexpr uint32_t kGreyEdge = 0x80808080u;

enum : int32_t { kArrow = 0, kIBeam = 1, kHidden = 2, kAlias = 3, kCopy = 4, kWhiteArrow = 5 };

// The arrow's body with its tip at (0, 0): a head widening one pixel every row down to row 10, and
// a tail leaning right below it.
bool inArrow(int dx, int dy) {
    if (dy < 0 || dx < 0) return false;
    if (dy <= 10) return dx <= dy * 7 / 10;
    if (dy <= 15) return dx >= (dy - 10) / 2 + 2 && dx <= (dy - 10) / 2 + 4;
    return false;
}

bool nearArrow(int dx, int dy) {
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            if (inArrow(dx + ox, dy + oy)) return true;
        }
    }
    return false;
}

void drawArrow(std::vector<uint32_t>& pixels, int side, int tip, uint32_t body, uint32_t outline,
               bool shaded) {
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int dx = x - tip, dy = y - tip;
            uint32_t& p = pixels[size_t(y * side + x)];
            if (inArrow(dx, dy)) {
                // A little lighter towards the tail.
                uint32_t level = shaded ? uint32_t(dy * 3) : 0;
                p = body == kBlack ? (kBlack | level << 16 | level << 8 | level) : body;
            } else if (nearArrow(dx, dy)) {
                p = outline;
            } else if (shaded && nearArrow(dx - 2, dy - 2)) {
                p = kShadow;
            }
        }
    }
}

void drawBadge(std::vector<uint32_t>& pixels, int side, bool plus) {
    for (int y = 10; y < 16; ++y) {
        for (int x = 10; x < 16; ++x) {
            bool edge = x == 10 || x == 15 || y == 10 || y == 15;
            bool mark =
                plus ? (x == 12 || x == 13 || y == 12 || y == 13) && !edge : (x - 10 == 15 - y) && !edge;
            pixels[size_t(y * side + x)] = edge ? kBlack : mark ? kBlack : kWhite;
        }
    }
}

void drawIBeam(std::vector<uint32_t>& pixels, int side) {
    for (int y = 2; y < 14; ++y) {
        bool serif = y == 2 || y == 13;
        for (int x = serif ? 5 : 7; x <= (serif ? 10 : 8); ++x) pixels[size_t(y * side + x)] = kBlack;
        if (!serif) {
            pixels[size_t(y * side + 6)] = kGreyEdge;
            pixels[size_t(y * side + 9)] = kGreyEdge;
        }
    }
}

}  // namespace

std::vector<uint32_t> rfbPredefinedCursorPixels(int32_t number, NIntSize* size, NIntPoint* hotspot) {
    int side = number == kArrow ? 24 : 16;
    int spot = number == kArrow || number == kIBeam || number == kHidden ? 4 : 1;
    std::vector<uint32_t> pixels(size_t(side * side), kClear);
    switch (number) {
        case kIBeam:
            drawIBeam(pixels, side);
            break;
        case kHidden:
            break;
        case kAlias:
        case kCopy:
            drawArrow(pixels, side, spot, kBlack, kWhite, false);
            drawBadge(pixels, side, number == kCopy);
            break;
        case kWhiteArrow:
            drawArrow(pixels, side, spot, kWhite, kBlack, false);
            break;
        default:
            drawArrow(pixels, side, spot, kBlack, kWhite, true);
            break;
    }
    *size = NIntSize{side, side};
    *hotspot = NIntPoint{spot, spot};
    return pixels;
}
