// The pixel row kernels: every form this processor runs gives, for each of the nine conversions, the
// bytes of the per-pixel conversions of NPixelFormat.h, for every short width around the vector steps
// and a full-HD row, from and to unaligned addresses, on random pixels and on each channel's edge
// values; no kernel writes past its row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/imaging/NPixelFormat.h"
#include "media/imaging/NPixelRows.h"

namespace {

using namespace npixel;

struct RowKernelCase {
    const char* name;
    NPixelRowKernel NPixelRowKernels::*kernel;
    int inBytes, outBytes;
    uint32_t (*reference)(uint32_t);  // one input pixel (a 16-bit word zero-extended) to one output
};

const RowKernelCase kRowKernelCases[] = {
    {"swapRedBlue", &NPixelRowKernels::swapRedBlue, 4, 4, [](uint32_t p) { return swapRedBlue(p); }},
    {"to555", &NPixelRowKernels::to555, 4, 2, [](uint32_t p) { return uint32_t(to555(p)); }},
    {"to565", &NPixelRowKernels::to565, 4, 2, [](uint32_t p) { return uint32_t(to565(p)); }},
    {"bgraTo555", &NPixelRowKernels::bgraTo555, 4, 2,
     [](uint32_t p) { return uint32_t(to555(swapRedBlue(p))); }},
    {"bgraTo565", &NPixelRowKernels::bgraTo565, 4, 2,
     [](uint32_t p) { return uint32_t(to565(swapRedBlue(p))); }},
    {"from555ToRGBA", &NPixelRowKernels::from555ToRGBA, 2, 4,
     [](uint32_t v) { return from555(uint16_t(v)); }},
    {"from555ToBGRA", &NPixelRowKernels::from555ToBGRA, 2, 4,
     [](uint32_t v) { return swapRedBlue(from555(uint16_t(v))); }},
    {"from565ToRGBA", &NPixelRowKernels::from565ToRGBA, 2, 4,
     [](uint32_t v) { return from565(uint16_t(v)); }},
    {"from565ToBGRA", &NPixelRowKernels::from565ToBGRA, 2, 4,
     [](uint32_t v) { return swapRedBlue(from565(uint16_t(v))); }},
};

uint32_t loadPixel(const uint8_t* p, int bytes) {
    return bytes == 4 ? load32(p) : uint32_t(load16(p));
}

TEST(PixelRowKernels, EveryFormGivesThePerPixelConversions) {
    int formCount = 0;
    const NPixelRowKernels* forms = npixelRowKernelForms(&formCount);
    ASSERT_GE(formCount, 1);
    EXPECT_STREQ(forms[0].name, "plain");
    EXPECT_STREQ(npixelRowKernels().name, forms[formCount - 1].name);

    std::vector<int64_t> widths;
    for (int64_t w = 0; w <= 40; ++w) widths.push_back(w);
    for (int64_t w : {63, 64, 65, 1923}) widths.push_back(w);
    // Each channel's edges: every byte value 0, 1, 7, 8, 127, 128, 247, 248, 254, 255 somewhere.
    static const uint8_t kEdgeBytes[] = {0, 1, 3, 4, 7, 8, 31, 32, 127, 128, 247, 248, 251, 252, 254, 255};
    std::mt19937 random(20261216);
    constexpr uint8_t kGuard = 0xA5;

    for (int f = 0; f < formCount; ++f) {
        for (const RowKernelCase& c : kRowKernelCases) {
            for (int64_t width : widths) {
                for (int offset : {0, 1, 3}) {
                    for (bool edges : {false, true}) {
                        SCOPED_TRACE(std::string(forms[f].name) + " " + c.name + " width " +
                                     std::to_string(width) + " offset " + std::to_string(offset) +
                                     (edges ? " edges" : " random"));
                        std::vector<uint8_t> in(size_t(width * c.inBytes + offset));
                        for (size_t i = 0; i < in.size(); ++i)
                            in[i] =
                                edges ? kEdgeBytes[(i * 7 + i / 16) % sizeof kEdgeBytes] : uint8_t(random());
                        std::vector<uint8_t> out(size_t(width * c.outBytes + offset + 32), kGuard);
                        (forms[f].*c.kernel)(out.data() + offset, in.data() + offset, width);
                        for (int64_t x = 0; x < width; ++x) {
                            uint32_t expected =
                                c.reference(loadPixel(in.data() + offset + x * c.inBytes, c.inBytes));
                            uint32_t got = loadPixel(out.data() + offset + x * c.outBytes, c.outBytes);
                            ASSERT_EQ(got, expected) << "pixel " << x;
                        }
                        for (int i = 0; i < offset; ++i) ASSERT_EQ(out[size_t(i)], kGuard);
                        for (size_t i = size_t(width * c.outBytes + offset); i < out.size(); ++i)
                            ASSERT_EQ(out[i], kGuard) << "written past the row at byte " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
