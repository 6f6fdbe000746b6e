// The video kernels (4:2:0 row pairs into 32-bit pixels): the plain form gives the matrix's pixels
// computed here in 32 bits as the converter's header states it, and every vector form the plain form's,
// for every short width and a full-HD one, single rows, both byte orders and any alpha, on random
// planes and on the planes' edge values.
#include <gtest/gtest.h>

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
    for (int f = 1; f < count; ++f)
        for (bool rgb : {false, true})
            for (int32_t width : widths)
                for (int block = 0; block < 3; ++block) {
                    Planes p = videoKernelPlanes(random, width, block == 0);
                    const uint8_t alpha = block == 2 ? 0 : 0xFF;
                    const bool single = block == 1;
                    EXPECT_EQ(
                        runVideoKernel(rgb ? forms[f].toRGBA : forms[f].toBGRA, p, width, single, alpha),
                        runVideoKernel(rgb ? forms[0].toRGBA : forms[0].toBGRA, p, width, single, alpha))
                        << forms[f].name << (rgb ? " RGBA" : " BGRA") << " width " << width << " block "
                        << block;
                }
}

}  // namespace
