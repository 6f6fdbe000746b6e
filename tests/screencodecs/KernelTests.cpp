// The block kernels, every form alike (plain, SSE2, AVX2 where the processor has it): against the plain
// model of their arithmetic (KernelReference.h) on edge and random blocks, against a double-precision
// inverse DCT, and the worked values of their definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "KernelReference.h"
#include "media/screencodecs/NVSKernels.h"

namespace {

struct Kernels {
    const char* name;
    NVSInverseDCTKernel idct;
    NVSColorKernel bgra;
    NVSColorKernel rgba;
    NVSInverseDCTTripleKernel idctTriple;
};

// Every form this processor runs (plain, SSE2, AVX2 where present), and the compile-time forms.
std::vector<Kernels> allForms() {
    int count = 0;
    const NVSKernels* forms = nvsKernelForms(&count);
    std::vector<Kernels> all;
    for (int i = 0; i < count; ++i)
        all.push_back({forms[i].name, forms[i].inverseDCT, forms[i].toBGRA, forms[i].toRGBA,
                       forms[i].inverseDCTTriple});
    all.push_back({"compiled", &nvsInverseDCT, &nvsYCbCrToBGRA, &nvsYCbCrToRGBA, nullptr});
    all.push_back(
        {"compiled plain", &nvsInverseDCTPlain, &nvsYCbCrToBGRAPlain, &nvsYCbCrToRGBAPlain, nullptr});
    return all;
}
const std::vector<Kernels> kForms = allForms();
const NVSBlockTriple kZeroTripleForKernelTests{};

NVSBlock blockOf(const ref::Block& values) {
    NVSBlock block;
    std::memcpy(block.v, values.data(), sizeof block.v);
    return block;
}

ref::Block filled(int16_t value) {
    ref::Block b;
    b.fill(value);
    return b;
}

ref::Block idct(const Kernels& k, const ref::Block& quant, const ref::Block& coefficients) {
    NVSBlock q = blockOf(quant), c = blockOf(coefficients), out;
    k.idct(&q, &c, &out, &kNVSTransformConstants);
    ref::Block result;
    std::memcpy(result.data(), out.v, sizeof out.v);
    return result;
}

// Pixel i's bytes as the kernel wrote them.
std::array<uint8_t, 4> pixelBytes(const NVSPixelBlock& pixels, int i) {
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &pixels.p[i], 4);
    return bytes;
}

// Blocks that reach the saturating and wrapping corners, then random ones of every size.
std::vector<std::pair<ref::Block, ref::Block>> idctCases() {
    std::vector<std::pair<ref::Block, ref::Block>> cases;
    cases.push_back({filled(16), filled(0)});
    cases.push_back({filled(1), filled(32767)});
    cases.push_back({filled(1), filled(-32768)});
    cases.push_back({filled(255), filled(-129)});  // products that wrap
    std::mt19937 random(42);
    for (int n = 0; n < 400; ++n) {
        ref::Block quant, coefficients{};
        int range = n % 4 == 0 ? 32767 : (n % 4 == 1 ? 2000 : (n % 4 == 2 ? 200 : 20));
        for (int i = 0; i < 64; ++i) {
            quant[i] = int16_t(n % 3 == 0 ? 1 : std::uniform_int_distribution<int>(1, 255)(random));
            if (n % 2 == 0 || i < 10)
                coefficients[i] = int16_t(std::uniform_int_distribution<int>(-range, range)(random));
        }
        cases.push_back({quant, coefficients});
    }
    // DC-only blocks (the transform's short way) across the range, saturation included, and blocks
    // whose AC values dequantise to 0 only modulo 2^16 (the short way must see the dequantised values).
    for (int n = 0; n < 200; ++n) {
        ref::Block quant, coefficients{};
        for (int i = 0; i < 64; ++i) quant[i] = int16_t(std::uniform_int_distribution<int>(1, 255)(random));
        coefficients[0] =
            int16_t(std::uniform_int_distribution<int>(-32768, 32767)(random) / (n % 5 == 0 ? 1 : 40));
        if (n % 4 == 1) {
            quant[9] = 256;
            coefficients[9] = int16_t(256 * std::uniform_int_distribution<int>(-100, 100)(random));
        }
        if (n % 4 == 2) coefficients[63] = 1;  // one AC value: the full transform
        cases.push_back({quant, coefficients});
    }
    return cases;
}

TEST(Kernels, InverseDCTMatchesTheArithmeticBitForBit) {
    for (const Kernels& k : kForms) {
        for (const auto& [quant, coefficients] : idctCases()) {
            ASSERT_EQ(idct(k, quant, coefficients), ref::inverseDCT(quant, coefficients)) << k.name;
        }
    }
}

// The triple kernels (Y with the luminance table, Cb and Cr with the chrominance table; AVX2 takes Cb
// and Cr together) give each block what the single transform gives, whether both, one or neither of the
// paired blocks takes the short way.
TEST(Kernels, TheTripleTransformGivesEachBlockItsOwnValues) {
    std::vector<std::pair<ref::Block, ref::Block>> cases = idctCases();
    ASSERT_GE(cases.size(), 3u);
    for (const Kernels& k : kForms) {
        if (!k.idctTriple) continue;
        for (size_t i = 0; i + 2 < cases.size(); ++i) {
            const auto& [quantY, y] = cases[i];
            const auto& [quantC, cb] = cases[i + 1];
            const ref::Block& cr = cases[(i * 7 + 2) % cases.size()].second;
            NVSBlock qy = blockOf(quantY), qc = blockOf(quantC);
            NVSBlockTriple coefficients, samples;
            coefficients.y = blockOf(y), coefficients.cb = blockOf(cb), coefficients.cr = blockOf(cr);
            k.idctTriple(&qy, &qc, &coefficients, &samples, &kNVSTransformConstants);
            ref::Block got;
            std::memcpy(got.data(), samples.y.v, sizeof samples.y.v);
            ASSERT_EQ(got, ref::inverseDCT(quantY, y)) << k.name << " case " << i;
            std::memcpy(got.data(), samples.cb.v, sizeof samples.cb.v);
            ASSERT_EQ(got, ref::inverseDCT(quantC, cb)) << k.name << " case " << i;
            std::memcpy(got.data(), samples.cr.v, sizeof samples.cr.v);
            ASSERT_EQ(got, ref::inverseDCT(quantC, cr)) << k.name << " case " << i;
        }
    }
}

// With values far from saturation the fixed-point transform is the two-dimensional inverse DCT
// (sum over h, v of c_h c_v D cos((2 column + 1) h pi / 16) cos((2 row + 1) v pi / 16), c_0 = 1 / sqrt 2)
// to within half a pixel level (32 units of 1/64), with the small downward bias of its floored
// products.
TEST(Kernels, InverseDCTApproximatesTheTransform) {
    std::mt19937 random(7);
    const double pi = std::acos(-1.0);
    double worst = 0, bias = 0;
    int count = 0;
    for (int n = 0; n < 200; ++n) {
        ref::Block quant = filled(1), coefficients{};
        for (int i = 0; i < 64; ++i)
            coefficients[i] =
                int16_t(std::uniform_int_distribution<int>(-300, 300)(random) / (1 + i / 8 + i % 8));
        ref::Block got = idct(kForms[0], quant, coefficients);
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                double sum = 0;
                for (int h = 0; h < 8; ++h)
                    for (int v = 0; v < 8; ++v)
                        sum += (h ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) * coefficients[8 * h + v] *
                               std::cos((2 * column + 1) * h * pi / 16) *
                               std::cos((2 * row + 1) * v * pi / 16);
                worst = std::max(worst, std::fabs(sum - got[8 * row + column]));
                bias += got[8 * row + column] - sum;
                ++count;
            }
        }
    }
    EXPECT_LT(worst, 32.0);
    EXPECT_LT(std::fabs(bias / count), 2.0);
}

TEST(Kernels, InverseDCTWorkedValues) {
    for (const Kernels& k : kForms) {
        EXPECT_EQ(idct(k, filled(16), filled(0)), filled(0)) << k.name;
        ref::Block dc{};
        dc[0] = 100;
        EXPECT_EQ(idct(k, filled(16), dc), filled(799)) << k.name;  // D[0] = 1600
        dc[0] = -100;
        EXPECT_EQ(idct(k, filled(16), dc), filled(-801)) << k.name;
        // Storage position 8 is the first horizontal frequency: rows vary, columns do not.
        ref::Block horizontal{};
        horizontal[8] = 40;
        ref::Block samples = idct(k, filled(16), horizontal);
        for (int row = 1; row < 8; ++row)
            for (int column = 0; column < 8; ++column) EXPECT_EQ(samples[8 * row + column], samples[column]);
        EXPECT_GT(samples[0], samples[7]);
        ref::Block vertical{};
        vertical[1] = 40;
        samples = idct(k, filled(16), vertical);
        for (int row = 0; row < 8; ++row)
            for (int column = 1; column < 8; ++column) EXPECT_EQ(samples[8 * row + column], samples[8 * row]);
        EXPECT_GT(samples[0], samples[56]);
    }
}

NVSBlockTriple triple(const ref::Block& y, const ref::Block& cb, const ref::Block& cr) {
    NVSBlockTriple t;
    t.y = blockOf(y), t.cb = blockOf(cb), t.cr = blockOf(cr);
    return t;
}

TEST(Kernels, ColorConversionMatchesTheArithmeticBitForBit) {
    std::mt19937 random(3);
    std::vector<NVSBlockTriple> cases = {triple(filled(32767), filled(32767), filled(-32768)),
                                         triple(filled(-32768), filled(-32768), filled(32767))};
    for (int n = 0; n < 300; ++n) {
        ref::Block b[3];
        int range = n % 2 ? 32767 : 9000;
        for (ref::Block& block : b)
            for (int16_t& v : block) v = int16_t(std::uniform_int_distribution<int>(-range, range)(random));
        cases.push_back(triple(b[0], b[1], b[2]));
    }
    for (const Kernels& k : kForms) {
        for (const NVSBlockTriple& t : cases) {
            NVSPixelBlock bgra, rgba;
            k.bgra(&t, &bgra, &kNVSColorConstants);
            k.rgba(&t, &rgba, &kNVSColorConstants);
            for (int i = 0; i < 64; ++i) {
                std::array<uint8_t, 4> want = ref::color(t.y.v[i], t.cb.v[i], t.cr.v[i]);
                ASSERT_EQ(pixelBytes(rgba, i), want) << k.name << " pixel " << i;
                std::array<uint8_t, 4> swapped = {want[2], want[1], want[0], want[3]};
                ASSERT_EQ(pixelBytes(bgra, i), swapped) << k.name << " pixel " << i;
            }
        }
    }
}

TEST(Kernels, ColorConversionWorkedValues) {
    struct Case {
        int16_t y, cb, cr;
        std::array<uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {0, 0, 0, {128, 128, 128, 255}},    // all-zero samples are mid grey
        {799, 0, 0, {140, 140, 140, 255}},  // the DC-only block above
        {0, 0, 3200, {198, 92, 128, 255}},  // red-leaning
        {32767, 0, 0, {0, 0, 0, 255}},      // the level shift wraps: black, not white
    };
    for (const Kernels& k : kForms) {
        for (const Case& c : cases) {
            NVSBlockTriple t = triple(filled(c.y), filled(c.cb), filled(c.cr));
            NVSPixelBlock bgra, rgba;
            k.bgra(&t, &bgra, &kNVSColorConstants);
            k.rgba(&t, &rgba, &kNVSColorConstants);
            for (int i = 0; i < 64; i += 9) {
                EXPECT_EQ(pixelBytes(rgba, i), c.rgba) << k.name << " y " << c.y;
                EXPECT_EQ(pixelBytes(bgra, i), (std::array<uint8_t, 4>{c.rgba[2], c.rgba[1], c.rgba[0], 255}))
                    << k.name << " y " << c.y;
            }
        }
    }
}

// The block copies, the clear and the pixel-row store (vector stores where SSE2 is there) give what a
// plain copy and a zeroed block give, and the row store writes its 32 bytes at every alignment of the
// frame-buffer row and nothing beside them.
TEST(Kernels, BlockCopiesClearsAndPixelRowsAreExactCopies) {
    std::mt19937 random(467);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int n = 0; n < 20; ++n) {
        NVSBlockTriple from, to, cleared;
        for (NVSBlock* b :
             {&from.y, &from.cb, &from.cr, &to.y, &to.cb, &to.cr, &cleared.y, &cleared.cb, &cleared.cr})
            for (int16_t& v : b->v) v = int16_t(value(random));
        nvsCopyBlockTriple(&to, &from);
        EXPECT_EQ(std::memcmp(&to, &from, sizeof to), 0) << "case " << n;
        nvsClearBlockTriple(&cleared);
        EXPECT_EQ(std::memcmp(&cleared, &kZeroTripleForKernelTests, sizeof cleared), 0) << "case " << n;
    }
    NVSPixelBlock pixels;
    for (uint32_t& p : pixels.p) p = uint32_t(random());
    for (int offset = 0; offset < 16; ++offset) {
        std::vector<uint8_t> row(64, 0xA5), want(row);
        std::memcpy(want.data() + offset, &pixels.p[8], 32);
        nvsCopyPixelRow(row.data() + offset, &pixels.p[8]);
        EXPECT_EQ(row, want) << "offset " << offset;
    }
}

}  // namespace
