// A plain model of the block kernels' arithmetic, written element by element from the rules (32-bit
// integers, explicit saturation, wrapping and floor of the high products), so the tests do not hold
// the kernels to themselves.
#pragma once

#include <array>
#include <cstdint>

namespace ref {

using Block = std::array<int16_t, 64>;

inline int32_t sat(int32_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}
inline int32_t wrap(int32_t v) {
    return int32_t(int16_t(uint16_t(uint32_t(v) & 0xFFFF)));
}
// floor(a k / 65536)
inline int32_t m(int32_t a, int32_t k) {
    int64_t p = int64_t(a) * k;
    return int32_t(p >= 0 ? p / 65536 : -((-p + 65535) / 65536));
}
inline int32_t r(int32_t a, int32_t k) {
    return sat(m(a, k) + a);
}

inline std::array<int32_t, 8> transform(const std::array<int32_t, 8>& x) {
    const int32_t K0 = -29126, K1 = -11044, K2 = -19195, K3 = 25080, K4 = -4988, K5 = 12785, K6 = -1259;
    int32_t a = sat(x[3] - x[5]), b = sat(x[3] + x[5]);
    int32_t a2 = r(a, K2), b2 = r(b, K2);
    int32_t u = sat(x[7] - a2), v = sat(x[7] + a2), w = sat(x[1] - b2), t = sat(x[1] + b2);
    int32_t O0 = wrap(r(t, K6) + m(v, K5)), O1 = wrap(r(v, K6) - m(t, K5));
    int32_t O2 = sat(r(w, K1) - r(u, K0)), O3 = sat(r(w, K0) + r(u, K1));
    int32_t f0 = r(sat(x[0] - x[4]), K2), f1 = r(sat(x[0] + x[4]), K2);
    int32_t g0 = sat(r(x[2], K4) + m(x[6], K3)), g1 = sat(r(x[6], K4) - m(x[2], K3));
    int32_t E0 = sat(f1 + g0), E3 = sat(f1 - g0), Ea = sat(f0 - g1), Eb = sat(g1 + f0);
    return {sat(E0 + O0), sat(Ea + O2), sat(Eb + O3), sat(E3 - O1),
            sat(E3 + O1), sat(Eb - O3), sat(Ea - O2), sat(E0 - O0)};
}

inline Block inverseDCT(const Block& quant, const Block& coefficients) {
    int32_t D[64], P[8][8];
    for (int i = 0; i < 64; ++i) D[i] = wrap(int32_t(coefficients[i]) * quant[i]);
    for (int c = 0; c < 8; ++c) {
        std::array<int32_t, 8> x;
        for (int k = 0; k < 8; ++k) x[k] = D[8 * k + c];
        std::array<int32_t, 8> y = transform(x);
        for (int n = 0; n < 8; ++n) P[n][c] = y[n];
    }
    Block samples{};
    for (int row = 0; row < 8; ++row) {
        std::array<int32_t, 8> x;
        for (int k = 0; k < 8; ++k) x[k] = P[row][k];
        std::array<int32_t, 8> z = transform(x);
        for (int j = 0; j < 8; ++j) samples[8 * j + row] = int16_t(z[j]);
    }
    return samples;
}

// One pixel: bytes R, G, B, 255 from samples Y, Cb, Cr.
inline std::array<uint8_t, 4> color(int16_t Y, int16_t Cb, int16_t Cr) {
    const int32_t C0 = 8192, C1 = 18734, C2 = -22554, C3 = -14942, C4 = 26345, C5 = 32;
    int32_t y = wrap(Y + C0), cb = Cb, cr = Cr;
    int32_t R = sat(sat(cr + y) + m(cr, C4));
    int32_t G = sat(sat(m(cb, C2) + y) + sat(m(cr, C1) - cr));
    int32_t B = sat(sat(cb + y) + sat(m(cb, C3) + cb));
    auto level = [&](int32_t v) {
        int32_t s = sat(v + C5);
        s = s >= 0 ? s / 64 : -((-s + 63) / 64);  // arithmetic shift right by 6
        return uint8_t(s < 0 ? 0 : (s > 255 ? 255 : s));
    };
    return {level(R), level(G), level(B), 255};
}

}  // namespace ref
