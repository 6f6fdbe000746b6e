// Synthetic 1920x1080 screen pictures and the NVS and MVS streams that code them, for the screen codec
// benchmark: a picture shaped like a desktop (flat window areas, gradients, fine text-like detail),
// its blocks as coefficients (a double-precision forward transform, quantised as the decoders expect),
// and a bit writer with the codes of both formats.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/screencodecs/NVSHuffman.h"
#include "media/screencodecs/NVSKernels.h"
#include "media/screencodecs/QDPNVSDecoder.h"

namespace screenbench {

constexpr int kWidth = 1920, kHeight = 1080, kColumns = kWidth / 8, kRows = kHeight / 8;

// The picture, R, G, B per pixel.
inline std::vector<uint8_t> desktopPicture() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            bool window = x > 200 && x < 1400 && y > 100 && y < 900;
            bool text = window && y > 300 && y < 700 && ((x / 2 + y / 3) % 7 == 0 || (x * 3 + y) % 11 == 0);
            if (text) {
                p[0] = p[1] = p[2] = 20;
            } else if (window) {
                p[0] = 0xF0, p[1] = 0xF0, p[2] = 0xE8;
            } else {
                p[0] = uint8_t(40 + y / 12), p[1] = uint8_t(80 + x / 16), p[2] = uint8_t(160 + (x + y) / 40);
            }
        }
    }
    return rgb;
}

class Bits {
public:
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    std::vector<uint8_t> finish(int padBytes = 2) {
        std::vector<uint8_t> out = bytes_;
        out.insert(out.end(), size_t(padBytes), 0);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t used_ = 0;
};

// The Y, Cb, Cr samples of block (bx, by) in 1/64 of a level, centred on 0, row-major.
inline void blockSamples(const std::vector<uint8_t>& rgb, int bx, int by, std::array<double, 64>* ycc) {
    for (int i = 0; i < 64; ++i) {
        const uint8_t* p = &rgb[(size_t(by * 8 + i / 8) * kWidth + bx * 8 + i % 8) * 3];
        double r = p[0], g = p[1], b = p[2];
        ycc[0][i] = 64 * (0.299 * r + 0.587 * g + 0.114 * b - 128);
        ycc[1][i] = 64 * (-0.168736 * r - 0.331264 * g + 0.5 * b);
        ycc[2][i] = 64 * (0.5 * r - 0.418688 * g - 0.081312 * b);
    }
}

// The decoders' transform inverted: D[8h + v] = 1/16 sum c_h c_v s(x, y) cos((2x+1)h pi/16) cos((2y+1)v
// pi/16).
inline std::array<double, 64> forwardDCT(const std::array<double, 64>& s) {
    const double pi = std::acos(-1.0);
    std::array<double, 64> d{};
    for (int h = 0; h < 8; ++h)
        for (int v = 0; v < 8; ++v) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += s[8 * y + x] * std::cos((2 * x + 1) * h * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
            d[8 * h + v] = sum * (h ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) / 16;
        }
    return d;
}

// Huffman codes (symbol -> code, length) of a specification.
struct Codes {
    explicit Codes(const NVSHuffmanTableDef& tableDef) {
        uint32_t c = 0;
        int index = 0;
        for (int length = 1; length <= 16; ++length, c <<= 1)
            for (int i = 0; i < tableDef.counts[length]; ++i)
                code[tableDef.values[index]] = c++, size[tableDef.values[index++]] = length;
    }
    void put(Bits& bits, uint8_t symbol) const { bits.put(code[symbol], size[symbol]); }
    uint32_t code[256] = {};
    int size[256] = {};
};

inline int sizeOf(int v) {
    int n = 0;
    for (unsigned a = unsigned(v < 0 ? -v : v); a; a >>= 1) ++n;
    return n;
}

inline void valueBits(Bits& bits, int v) {
    int n = sizeOf(v);
    if (n) bits.put(uint32_t(v < 0 ? v + (1 << n) - 1 : v), n);
}

constexpr int kNVSQuant = 8;

inline bool isFlat(const std::vector<uint8_t>& rgb, int bx, int by) {
    const uint8_t* first = &rgb[(size_t(by * 8) * kWidth + bx * 8) * 3];
    for (int i = 0; i < 64; ++i) {
        const uint8_t* p = &rgb[(size_t(by * 8 + i / 8) * kWidth + bx * 8 + i % 8) * 3];
        if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) return false;
    }
    return true;
}

inline std::array<int16_t, 64> nvsQuant(const uint8_t* typical) {
    std::array<int16_t, 64> q;
    for (int i = 0; i < 64; ++i) q[i] = int16_t(2 * std::clamp((typical[i] / 2) * kNVSQuant, 16, 16384));
    return q;
}

// One coefficient block of the frame: the DC and the whole AC band with the typical codes.
inline void nvsBlock(Bits& bits, const std::array<double, 64> (&ycc)[3]) {
    static const Codes dc[2] = {Codes(kNVSTypicalLuminanceDC), Codes(kNVSTypicalChrominanceDC)};
    static const Codes ac[2] = {Codes(kNVSTypicalLuminanceAC), Codes(kNVSTypicalChrominanceAC)};
    static const std::array<int16_t, 64> quant[2] = {nvsQuant(kNVSTypicalLuminanceQuant),
                                                     nvsQuant(kNVSTypicalChrominanceQuant)};
    bits.put(NVS_JPEG, 4);
    bits.put(0b10, 2);
    for (int c = 0; c < 3; ++c) {
        int t = c ? 1 : 0;
        std::array<double, 64> d = forwardDCT(ycc[c]);
        int values[64];
        for (int k = 0; k < 64; ++k) {
            int p = kNVSStorageOrder[k];
            values[k] = std::clamp(int(std::lround(d[p] / quant[t][p])), -1023, 1023);
        }
        dc[t].put(bits, uint8_t(sizeOf(values[0])));
        valueBits(bits, values[0]);
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            if (values[k] == 0) {
                ++run;
                continue;
            }
            for (; run > 15; run -= 16) ac[t].put(bits, 0xF0);
            ac[t].put(bits, uint8_t(run << 4 | sizeOf(values[k])));
            valueBits(bits, values[k]);
            run = 0;
        }
        if (run) ac[t].put(bits, 0x00);
    }
}

// A frame of the picture: one rectangle over it, flat blocks as fills when `fills`, the rest as new
// coefficient blocks with all 64 positions.
inline std::vector<uint8_t> nvsFrame(const std::vector<uint8_t>& rgb, bool fills) {
    Bits bits;
    bits.put(0b010, 3);
    bits.put(kNVSQuant, 6);
    bits.put(0, 2), bits.put(0, 13), bits.put(0, 13), bits.put(kWidth, 16), bits.put(kHeight, 16),
        bits.put(63, 6);
    for (int by = 0; by < kRows; ++by) {
        for (int bx = 0; bx < kColumns; ++bx) {
            if (fills && isFlat(rgb, bx, by)) {
                const uint8_t* p = &rgb[(size_t(by * 8) * kWidth + bx * 8) * 3];
                bits.put(NVS_FILL_COLOR, 4);
                bits.put(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], 24);
                continue;
            }
            std::array<double, 64> ycc[3];
            blockSamples(rgb, bx, by, ycc);
            nvsBlock(bits, ycc);
        }
    }
    bits.put(2, 2);
    return bits.finish();
}

}  // namespace screenbench
