// The video kernels (4:2:0 row pairs into 32-bit pixels): the plain form gives the converter matrix's
// pixels computed here in 32 bits as the converter's header states it, and BT.601 limited range within
// 1.25 steps of the exact matrix (its two terms are rounded apart; black and white exactly); every vector
// form gives the plain form's, for every short width and a full-HD one, single rows, both byte orders and any
// alpha, on random planes and on the planes' edge values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "media/video/NVideoKernels.h"

namespace {

using Kernel = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint8_t,
                        uint32_t*, uint32_t*);

// The matrix in 32 bits: clamp(((Y - 16) * 256 + term) >> 8, 0, 255).
uint32_t expectedPixel(uint8_t y, uint8_t u, uint8_t v, bool rgb, uint8_t alpha) {
    auto channel = [](int32_t s) {
        s >>= 8;
        return uint32_t(s < 0 ? 0 : (s > 255 ? 255 : s));
    };
    const int32_t c = (int32_t(y) - 16) * 256, cu = int32_t(u) - 128, cv = int32_t(v) - 128;
    const uint32_t r = channel(c + 292 * cv), g = channel(c - 100 * cu - 148 * cv), b = channel(c + 519 * cu);
    return (rgb ? r | b << 16 : b | r << 16) | g << 8 | uint32_t(alpha) << 24;
}

struct Planes {
    std::vector<uint8_t> y0, y1, u, v;
};

Planes videoKernelPlanes(std::mt19937& random, int32_t width, bool edges) {
    static const uint8_t kEdges[] = {0, 1, 15, 16, 17, 127, 128, 129, 235, 240, 254, 255};
    std::uniform_int_distribution<int> byte(0, 255);
    Planes p{std::vector<uint8_t>(size_t(width)), std::vector<uint8_t>(size_t(width)),
             std::vector<uint8_t>(size_t(width + 1) / 2), std::vector<uint8_t>(size_t(width + 1) / 2)};
    size_t i = 0;
    for (std::vector<uint8_t>* plane : {&p.y0, &p.y1, &p.u, &p.v})
        for (uint8_t& b : *plane) b = edges ? kEdges[(i++ * 7) % std::size(kEdges)] : uint8_t(byte(random));
    return p;
}

// Both rows (or the first alone) through a kernel; one word past each row shows nothing is written
// beyond it.
std::vector<uint32_t> runVideoKernel(Kernel kernel, const Planes& p, int32_t width, bool single,
                                     uint8_t alpha) {
    std::vector<uint32_t> out(size_t(2 * width + 2), 0xDEADBEEF);
    kernel(p.y0.data(), single ? nullptr : p.y1.data(), p.u.data(), p.v.data(), width, alpha, out.data(),
           single ? nullptr : out.data() + width + 1);
    return out;
}

TEST(VideoKernels, ThePlainFormGivesTheMatrixPixels) {
    std::mt19937 random(264);
    int count = 0;
    const NVideoKernels& plain = nvideoKernelForms(&count)[0];
    for (bool rgb : {false, true}) {
        for (int32_t width : {1, 2, 3, 17, 33}) {
            Planes p = videoKernelPlanes(random, width, width % 2 == 1);
            std::vector<uint32_t> out =
                runVideoKernel(rgb ? plain.toRGBA : plain.toBGRA, p, width, false, 0xFF);
            for (int32_t x = 0; x < width; ++x) {
                EXPECT_EQ(out[size_t(x)],
                          expectedPixel(p.y0[size_t(x)], p.u[size_t(x / 2)], p.v[size_t(x / 2)], rgb, 0xFF))
                    << width << " at " << x;
                EXPECT_EQ(out[size_t(width + 1 + x)],
                          expectedPixel(p.y1[size_t(x)], p.u[size_t(x / 2)], p.v[size_t(x / 2)], rgb, 0xFF))
                    << width << " at " << x;
            }
            EXPECT_EQ(out[size_t(width)], 0xDEADBEEFu);
        }
    }
}

// BT.601 limited range in floating point on 8-bit code values (luma from 16, chroma about 128): channels
// 0 to 255, unrounded.
void bt601(uint8_t y, uint8_t u, uint8_t v, double rgb[3]) {
    const double l = 1.1643 * (y - 16) / 255.0, cu = (u - 128) / 255.0, cv = (v - 128) / 255.0;
    const double exact[3] = {l + 1.5958 * cv, l - 0.39173 * cu - 0.8129 * cv, l + 2.017 * cu};
    for (int c = 0; c < 3; ++c) rgb[c] = std::fmin(255.0, std::fmax(0.0, exact[c] * 255.0));
}

// The luma and chroma terms are each rounded to whole steps on their own, so a channel may lie a little
// more than one step from the exact value.
constexpr double kBT601Tolerance = 1.25;

TEST(VideoKernels, TheBT601FormIsWithinASmallStepOfTheMatrix) {
    int count = 0;
    const NVideoKernels& plain = nvideoKernelForms(&count)[0];
    // Every Y with every 17th chroma pair: one row, one pixel each.
    for (int y = 0; y < 256; ++y)
        for (int u = 0; u < 256; u += 17)
            for (int v = 0; v < 256; v += 17) {
                const uint8_t py = uint8_t(y), pu = uint8_t(u), pv = uint8_t(v);
                uint32_t out = 0;
                plain.bt601ToBGRA(&py, nullptr, &pu, &pv, 1, 0x7F, &out, nullptr);
                double want[3];
                bt601(py, pu, pv, want);
                const int got[3] = {int(out >> 16 & 0xFF), int(out >> 8 & 0xFF), int(out & 0xFF)};
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::fabs(got[c] - want[c]), kBT601Tolerance)
                        << y << " " << u << " " << v << " channel " << c;
                ASSERT_EQ(out >> 24, 0x7Fu);
            }
    // Black, white and the limits of the range.
    struct Case {
        uint8_t y, u, v;
        uint32_t bgra;
    };
    const Case cases[] = {{16, 128, 128, 0xFF000000},
                          {235, 128, 128, 0xFFFFFFFF},
                          {0, 128, 128, 0xFF000000},
                          {255, 128, 128, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        uint32_t out = 0;
        plain.bt601ToBGRA(&c.y, nullptr, &c.u, &c.v, 1, 0xFF, &out, nullptr);
        EXPECT_EQ(out, c.bgra) << int(c.y);
    }
}

TEST(VideoKernels, EveryVectorFormGivesThePlainPixels) {
    std::mt19937 random(1264);
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
    widths.push_back(1920), widths.push_back(1921), widths.push_back(1279);
    int count = 0;
    const NVideoKernels* forms = nvideoKernelForms(&count);
    ASSERT_GE(count, 1);
    EXPECT_EQ(std::string(forms[0].name), "plain");
#if defined(__x86_64__)
    EXPECT_GE(count, 2) << "SSE2 is part of every x86-64 processor";
#endif
    // The converter's matrix in both byte orders, and BT.601.
    struct Kind {
        const char* name;
        Kernel NVideoKernels::*kernel;
    };
    const Kind kinds[] = {{"BGRA", &NVideoKernels::toBGRA},
                          {"RGBA", &NVideoKernels::toRGBA},
                          {"BT.601 BGRA", &NVideoKernels::bt601ToBGRA}};
    for (int f = 1; f < count; ++f)
        for (const Kind& kind : kinds)
            for (int32_t width : widths)
                for (int block = 0; block < 3; ++block) {
                    Planes p = videoKernelPlanes(random, width, block == 0);
                    const uint8_t alpha = block == 2 ? 0 : 0xFF;
                    const bool single = block == 1;
                    EXPECT_EQ(runVideoKernel(forms[f].*kind.kernel, p, width, single, alpha),
                              runVideoKernel(forms[0].*kind.kernel, p, width, single, alpha))
                        << forms[f].name << " " << kind.name << " width " << width << " block " << block;
                }
}

}  // namespace

namespace {

// The 2VUY packing and the chroma split of every form against the words and bytes computed here, for
// every short width around the vector steps and a full-HD row; a guard past each row shows nothing
// is written beyond it.
TEST(VideoKernels, EveryFormPacks2VUYAndSplitsChromaExactly) {
    std::mt19937 random(2);
    int count = 0;
    const NVideoKernels* forms = nvideoKernelForms(&count);
    std::vector<int32_t> widths;
    for (int32_t w = 0; w <= 40; ++w) widths.push_back(w);
    for (int32_t w : {63, 64, 65, 1919, 1920}) widths.push_back(w);
    for (int f = 0; f < count; ++f) {
        for (int32_t width : widths) {
            SCOPED_TRACE(std::string(forms[f].name) + " width " + std::to_string(width));
            const int32_t pairs = (width + 1) / 2;
            Planes p = videoKernelPlanes(random, width, false);
            std::vector<uint32_t> words(size_t(pairs + 1), 0xDEADBEEF);
            forms[f].to2VUY(p.y0.data(), p.u.data(), p.v.data(), width, words.data());
            for (int32_t i = 0; i < pairs; ++i) {
                const uint8_t y0 = p.y0[size_t(2 * i)];
                const uint8_t y1 = 2 * i + 1 < width ? p.y0[size_t(2 * i + 1)] : y0;
                const uint32_t expected = uint32_t(p.u[size_t(i)]) | uint32_t(y0) << 8 |
                                          uint32_t(p.v[size_t(i)]) << 16 | uint32_t(y1) << 24;
                ASSERT_EQ(words[size_t(i)], expected) << "word " << i;
            }
            ASSERT_EQ(words[size_t(pairs)], 0xDEADBEEFu);

            std::vector<uint8_t> interleaved(size_t(2 * pairs));
            for (uint8_t& b : interleaved) b = uint8_t(random());
            std::vector<uint8_t> u(size_t(pairs + 1), 0xA5), v(size_t(pairs + 1), 0xA5);
            forms[f].splitChroma(interleaved.data(), pairs, u.data(), v.data());
            for (int32_t i = 0; i < pairs; ++i) {
                ASSERT_EQ(u[size_t(i)], interleaved[size_t(2 * i)]) << "pair " << i;
                ASSERT_EQ(v[size_t(i)], interleaved[size_t(2 * i + 1)]) << "pair " << i;
            }
            ASSERT_EQ(u[size_t(pairs)], 0xA5);
            ASSERT_EQ(v[size_t(pairs)], 0xA5);
        }
    }
}

}  // namespace
