#include "platform/direct3d/ND3D11CpuRaster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// ---- formats ----

float cpuHalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half >> 15) << 31;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | exponent << 23 | mantissa << 13;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else {
        bits = sign | (exponent - 15 + 127) << 23 | mantissa << 13;
    }
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

uint16_t cpuFloatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFF;
    if (((bits >> 23) & 0xFF) == 0xFF) return uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    if (exponent >= 31) return uint16_t(sign | 0x7C00);
    if (exponent <= 0) {
        if (exponent < -10) return sign;
        mantissa |= 0x800000;
        const uint32_t shift = uint32_t(14 - exponent);
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1) ++half;  // round half up
        return uint16_t(sign | half);
    }
    uint32_t half = uint32_t(exponent) << 10 | mantissa >> 13;
    if (mantissa & 0x1000) ++half;  // round half up (carries into the exponent as it should)
    return uint16_t(sign | half);
}

inline float cpuUnorm8(uint8_t value) {
    return float(value) * (1.0f / 255.0f);
}

inline uint8_t cpuToUnorm8(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return uint8_t(value * 255.0f + 0.5f);
}

inline uint32_t cpuToUnorm(float value, uint32_t max) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return max;
    return uint32_t(value * float(max) + 0.5f);
}

// ---- fixed point ----

constexpr int64_t kCpuSubpixels = 256;  // positions snap to 1/256 of a pixel

// std::llround (the nearest integer, halves away from zero) without the call into the library: the
// value less its part towards zero is exact below 2^52, so the same integer comes out; larger values,
// infinities and NaN go to std::llround itself.
inline int64_t cpuRound(double value) {
    if (!(std::fabs(value) < 4503599627370496.0)) return std::llround(value);
    const int64_t whole = int64_t(value);
    const double rest = value - double(whole);
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

// Asks the cache for the bytes [from, to) of a texture row that a later pixel row of the span loops
// reads: the rows a scaled picture samples lie apart, and each new one would otherwise begin with
// misses the processor's own prefetching cannot foresee. Changes no result.
inline void cpuPrefetch(const uint8_t* from, const uint8_t* to) {
#if defined(__SSE2__)
    for (; from < to; from += 64) _mm_prefetch(reinterpret_cast<const char*>(from), _MM_HINT_T0);
#else
    (void)from, (void)to;
#endif
}

inline int64_t cpuFloorDiv(int64_t numerator, int64_t denominator) {  // denominator > 0
    int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && (numerator < 0)) --quotient;
    return quotient;
}

inline int64_t cpuCeilDiv(int64_t numerator, int64_t denominator) {  // denominator > 0
    return -cpuFloorDiv(-numerator, denominator);
}

// ---- the 8-bit blends of the span loops ----

// x × a / 255, rounded (x, a in 0..255).
inline uint32_t cpuMul255(uint32_t x, uint32_t a) {
    const uint32_t v = x * a + 128;
    return (v + (v >> 8)) >> 8;
}

enum class CpuFastBlend : uint8_t { kNone, kCopy, kAlpha, kPremultiplied };

// The 8-bit form of one channel group's blend (colour or alpha), kNone when the loops do not have it.
CpuFastBlend cpuFastBlendOf(bool enabled, ND3D11Blend source, ND3D11Blend destination, ND3D11BlendOp op) {
    if (!enabled) return CpuFastBlend::kCopy;
    if (op != kND3D11BlendOpAdd) return CpuFastBlend::kNone;
    if (source == kND3D11BlendOne && destination == kND3D11BlendZero) return CpuFastBlend::kCopy;
    if (source == kND3D11BlendSrcAlpha && destination == kND3D11BlendInvSrcAlpha) return CpuFastBlend::kAlpha;
    if (source == kND3D11BlendOne && destination == kND3D11BlendInvSrcAlpha)
        return CpuFastBlend::kPremultiplied;
    return CpuFastBlend::kNone;
}

inline uint32_t cpuBlendChannel(CpuFastBlend blend, uint32_t s, uint32_t d, uint32_t sa) {
    switch (blend) {
        case CpuFastBlend::kAlpha:
            return cpuMul255(s, sa) + cpuMul255(d, 255 - sa);
        case CpuFastBlend::kPremultiplied:
            return std::min<uint32_t>(255, s + cpuMul255(d, 255 - sa));
        default:
            return s;
    }
}

// Blends a row of (r, g, b, a) sources into a row of target texels (`order`: the target's byte of each
// channel), one loop per pair of blends.
template <CpuFastBlend Colour, CpuFastBlend Alpha>
void cpuBlendRowWith(uint8_t* target, const uint8_t* source, int count, const int order[4]) {
    const int r = order[0], g = order[1], b = order[2], a = order[3];
    for (int i = 0; i < count; ++i, target += 4, source += 4) {
        const uint32_t sa = source[3];
        target[r] = uint8_t(cpuBlendChannel(Colour, source[0], target[r], sa));
        target[g] = uint8_t(cpuBlendChannel(Colour, source[1], target[g], sa));
        target[b] = uint8_t(cpuBlendChannel(Colour, source[2], target[b], sa));
        target[a] = uint8_t(cpuBlendChannel(Alpha, sa, target[a], sa));
    }
}

void cpuBlendRow(CpuFastBlend colour, CpuFastBlend alpha, uint8_t* target, const uint8_t* source, int count,
                 const int order[4]) {
    if (colour == CpuFastBlend::kCopy && alpha == CpuFastBlend::kCopy) {
        if (order[0] == 0 && order[2] == 2) {
            std::memcpy(target, source, size_t(count) * 4);
            return;
        }
        for (int i = 0; i < count; ++i, target += 4, source += 4) {
            target[order[0]] = source[0];
            target[order[1]] = source[1];
            target[order[2]] = source[2];
            target[order[3]] = source[3];
        }
        return;
    }
    using B = CpuFastBlend;
    if (colour == B::kAlpha && alpha == B::kAlpha)
        return cpuBlendRowWith<B::kAlpha, B::kAlpha>(target, source, count, order);
    if (colour == B::kPremultiplied && alpha == B::kPremultiplied)
        return cpuBlendRowWith<B::kPremultiplied, B::kPremultiplied>(target, source, count, order);
    if (colour == B::kAlpha && alpha == B::kPremultiplied)
        return cpuBlendRowWith<B::kAlpha, B::kPremultiplied>(target, source, count, order);
    if (colour == B::kPremultiplied && alpha == B::kAlpha)
        return cpuBlendRowWith<B::kPremultiplied, B::kAlpha>(target, source, count, order);
    if (colour == B::kCopy && alpha == B::kAlpha)
        return cpuBlendRowWith<B::kCopy, B::kAlpha>(target, source, count, order);
    if (colour == B::kCopy && alpha == B::kPremultiplied)
        return cpuBlendRowWith<B::kCopy, B::kPremultiplied>(target, source, count, order);
    if (colour == B::kAlpha && alpha == B::kCopy)
        return cpuBlendRowWith<B::kAlpha, B::kCopy>(target, source, count, order);
    return cpuBlendRowWith<B::kPremultiplied, B::kCopy>(target, source, count, order);
}

// ---- vertices on the screen ----

struct CpuScreenVertex {
    float x, y, z;          // pixels from the top left; depth after the viewport's range
    float rhw;              // 1 / w
    int64_t fx, fy;         // x, y in subpixels
    const float* varyings;  // the vertex stage's
};

struct CpuClipVertex {
    float position[4];
    float varyings[kND3D11CpuMaxVaryings];
};

// The interpolation of a triangle's values over the screen: value(x, y) = base + dx·(x − x0) + dy·(y − y0)
// for each of the varyings (each over w when the triangle is in perspective), the depth and 1/w.
struct CpuPlanes {
    uint32_t count = 0;  // varyings
    bool perspective = false;
    float x0 = 0, y0 = 0;
    float base[kND3D11CpuMaxVaryings + 2];
    float dx[kND3D11CpuMaxVaryings + 2];
    float dy[kND3D11CpuMaxVaryings + 2];
    uint32_t flat = 0;
    float flatValues[kND3D11CpuMaxVaryings];
    // Index of the depth and of 1/w in the arrays.
    uint32_t depthIndex() const { return kND3D11CpuMaxVaryings; }
    uint32_t rhwIndex() const { return kND3D11CpuMaxVaryings + 1; }
};

class CpuRasterizer {
public:
    explicit CpuRasterizer(const ND3D11CpuDraw& draw) : draw_(draw) {
        setUpClipRect();
        texelBytes_ = nd3d11CpuTexelBytes(draw.target.format);
        varyings_ = draw.vertex ? std::min(draw.vertex->varyings, kND3D11CpuMaxVaryings) : 0;
        flat_ = draw.vertex ? draw.vertex->flat : 0;
        depthOn_ = draw.depth.format == ND3D11CpuTexelFormat::kDepth24S8 && draw.depth.texels &&
                   (draw.depthStencil.depthEnable || draw.depthStencil.stencilEnable);
        const ND3D11RenderTargetBlendDesc& b = draw.blend;
        colourBlend_ = cpuFastBlendOf(b.blendEnable, b.srcBlend, b.destBlend, b.blendOp);
        alphaBlend_ = cpuFastBlendOf(b.blendEnable, b.srcBlendAlpha, b.destBlendAlpha, b.blendOpAlpha);
        const bool fourBytes = draw.target.format == ND3D11CpuTexelFormat::kRGBA8 ||
                               draw.target.format == ND3D11CpuTexelFormat::kBGRA8;
        fastUsable_ = draw.pixel && draw.pixel->form.kind != ND3D11CpuPixelForm::kGeneral && fourBytes &&
                      !depthOn_ && colourBlend_ != CpuFastBlend::kNone &&
                      alphaBlend_ != CpuFastBlend::kNone &&
                      b.renderTargetWriteMask == kND3D11ColorWriteEnableAll;
        if (draw.target.format == ND3D11CpuTexelFormat::kBGRA8) {
            order_[0] = 2;
            order_[2] = 0;
        }
    }

    bool usable() const {
        return draw_.target.texels && texelBytes_ != 0 && draw_.vertex && draw_.pixel && draw_.pixel->pixel &&
               clipRight_ > clipLeft_ && clipBottom_ > clipTop_;
    }
    uint64_t shaded() const { return shaded_; }

    void triangle(const ND3D11CpuVertexOut& a, const ND3D11CpuVertexOut& b, const ND3D11CpuVertexOut& c);
    void line(const ND3D11CpuVertexOut& a, const ND3D11CpuVertexOut& b);
    void point(const ND3D11CpuVertexOut& a);

private:
    void setUpClipRect();
    bool toScreen(const float position[4], const float* varyings, CpuScreenVertex* out) const;
    void rasterizeTriangle(const CpuScreenVertex& a, const CpuScreenVertex& b, const CpuScreenVertex& c);
    void setUpPlanes(const CpuScreenVertex* v, CpuPlanes* planes) const;
    void shadeSpan(const CpuPlanes& planes, int32_t y, int32_t left, int32_t right, bool front);
    bool fastSpan(const CpuPlanes& planes, int32_t y, int32_t left, int32_t right);
    const ND3D11CpuBilinearColumn* bilinearColumns(const CpuPlanes& planes, const ND3D11CpuTexture& texture,
                                                   uint32_t uv, int32_t y, int32_t left);
    void shadePixel(const CpuPlanes& planes, const float* values, int32_t x, int32_t y, bool front);
    bool depthStencilTest(int32_t x, int32_t y, float depth, bool front);
    void blendAndStore(int32_t x, int32_t y, const float source[4]);

    const ND3D11CpuDraw& draw_;
    int32_t clipLeft_ = 0, clipTop_ = 0, clipRight_ = 0, clipBottom_ = 0;
    uint32_t texelBytes_ = 0;
    uint32_t varyings_ = 0;
    uint32_t flat_ = 0;
    bool depthOn_ = false;
    bool fastUsable_ = false;
    CpuFastBlend colourBlend_ = CpuFastBlend::kCopy;
    CpuFastBlend alphaBlend_ = CpuFastBlend::kCopy;
    int order_[4] = {0, 1, 2, 3};  // the byte of red, green, blue, alpha in a target texel
    uint64_t shaded_ = 0;
    // The triangle being drawn: its pixel columns and rows, and the bilinear columns of its samples
    // (made at the first span that wants them; 0 not yet, 1 made, -1 the triangle cannot have them).
    int32_t triangleLeft_ = 0, triangleRight_ = -1, triangleRows_ = 0;
    int columnsState_ = 0;
    std::vector<ND3D11CpuBilinearColumn> columns_;
};

void CpuRasterizer::setUpClipRect() {
    const ND3D11Viewport& v = draw_.viewport;
    double left = std::max(0.0, std::ceil(double(v.topLeftX) - 0.5));
    double top = std::max(0.0, std::ceil(double(v.topLeftY) - 0.5));
    double right = std::min(double(draw_.target.width), std::ceil(double(v.topLeftX) + v.width - 0.5));
    double bottom = std::min(double(draw_.target.height), std::ceil(double(v.topLeftY) + v.height - 0.5));
    if (draw_.rasterizer.scissorEnable) {
        left = std::max(left, double(draw_.scissor.left));
        top = std::max(top, double(draw_.scissor.top));
        right = std::min(right, double(draw_.scissor.right));
        bottom = std::min(bottom, double(draw_.scissor.bottom));
    }
    clipLeft_ = int32_t(left);
    clipTop_ = int32_t(top);
    clipRight_ = int32_t(std::max(left, right));
    clipBottom_ = int32_t(std::max(top, bottom));
}

bool CpuRasterizer::toScreen(const float p[4], const float* varyings, CpuScreenVertex* out) const {
    if (!(p[3] > 0.0f)) return false;
    const ND3D11Viewport& v = draw_.viewport;
    const float rhw = 1.0f / p[3];
    out->x = v.topLeftX + (p[0] * rhw + 1.0f) * 0.5f * v.width;
    out->y = v.topLeftY + (1.0f - p[1] * rhw) * 0.5f * v.height;
    out->z = v.minDepth + p[2] * rhw * (v.maxDepth - v.minDepth);
    out->rhw = rhw;
    if (!std::isfinite(out->x) || !std::isfinite(out->y)) return false;
    out->fx = cpuRound(double(out->x) * kCpuSubpixels);
    out->fy = cpuRound(double(out->y) * kCpuSubpixels);
    out->x = float(out->fx) / kCpuSubpixels;
    out->y = float(out->fy) / kCpuSubpixels;
    out->varyings = varyings;
    return true;
}

// Clipping against planes in clip space: near (z ≥ 0), far (z ≤ w), and a guard band far outside the
// viewport that keeps screen positions within what the fixed-point arithmetic holds.
constexpr float kCpuGuardBand = 64.0f;

float cpuPlaneDistance(const CpuClipVertex& v, int plane) {
    const float* p = v.position;
    switch (plane) {
        case 0:
            return p[2];
        case 1:
            return p[3] - p[2];
        case 2:
            return kCpuGuardBand * p[3] + p[0];
        case 3:
            return kCpuGuardBand * p[3] - p[0];
        case 4:
            return kCpuGuardBand * p[3] + p[1];
        default:
            return kCpuGuardBand * p[3] - p[1];
    }
}

void CpuRasterizer::triangle(const ND3D11CpuVertexOut& a, const ND3D11CpuVertexOut& b,
                             const ND3D11CpuVertexOut& c) {
    const ND3D11CpuVertexOut* corners[3] = {&a, &b, &c};
    // Entirely inside every plane (nearly always): no copies.
    bool inside = true;
    for (const ND3D11CpuVertexOut* corner : corners) {
        const float* p = corner->position;
        if (!(p[3] > 0.0f) || (draw_.rasterizer.depthClipEnable && (p[2] < 0.0f || p[2] > p[3])) ||
            std::fabs(p[0]) > kCpuGuardBand * p[3] || std::fabs(p[1]) > kCpuGuardBand * p[3])
            inside = false;
    }
    if (inside) {
        CpuScreenVertex s[3];
        for (int i = 0; i < 3; ++i)
            if (!toScreen(corners[i]->position, corners[i]->varyings, &s[i])) return;
        rasterizeTriangle(s[0], s[1], s[2]);
        return;
    }
    // Sutherland-Hodgman over the planes; flat varyings keep the first vertex's values, which the
    // planes take from the first screen vertex (the clipped polygon keeps vertex a first when a lies
    // inside; otherwise the flat values are copied into every new vertex below).
    CpuClipVertex polygon[2][12];
    int count = 3;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(polygon[0][i].position, corners[i]->position, sizeof(float) * 4);
        std::memcpy(polygon[0][i].varyings, corners[i]->varyings, sizeof(float) * varyings_);
    }
    int from = 0;
    const int firstPlane = draw_.rasterizer.depthClipEnable ? 0 : 2;
    for (int plane = firstPlane; plane < 6 && count > 0; ++plane) {
        CpuClipVertex* in = polygon[from];
        CpuClipVertex* out = polygon[1 - from];
        int made = 0;
        for (int i = 0; i < count && made < 11; ++i) {
            const CpuClipVertex& p = in[i];
            const CpuClipVertex& q = in[(i + 1) % count];
            const float dp = cpuPlaneDistance(p, plane), dq = cpuPlaneDistance(q, plane);
            if (dp >= 0) out[made++] = p;
            if ((dp >= 0) != (dq >= 0) && made < 11) {
                const float t = dp / (dp - dq);
                CpuClipVertex& m = out[made++];
                for (int k = 0; k < 4; ++k)
                    m.position[k] = p.position[k] + t * (q.position[k] - p.position[k]);
                for (uint32_t k = 0; k < varyings_; ++k)
                    m.varyings[k] = (flat_ >> k & 1) ? corners[0]->varyings[k]
                                                     : p.varyings[k] + t * (q.varyings[k] - p.varyings[k]);
            }
        }
        count = made;
        from = 1 - from;
    }
    if (count < 3) return;
    CpuClipVertex* polygonOut = polygon[from];
    for (int i = 0; i < count; ++i)
        for (uint32_t k = 0; k < varyings_; ++k)
            if (flat_ >> k & 1) polygonOut[i].varyings[k] = corners[0]->varyings[k];
    CpuScreenVertex s[12];
    for (int i = 0; i < count; ++i)
        if (!toScreen(polygonOut[i].position, polygonOut[i].varyings, &s[i])) return;
    for (int i = 1; i + 1 < count; ++i) rasterizeTriangle(s[0], s[i], s[i + 1]);
}

void CpuRasterizer::setUpPlanes(const CpuScreenVertex* v, CpuPlanes* planes) const {
    planes->count = varyings_;
    planes->flat = flat_;
    planes->x0 = v[0].x;
    planes->y0 = v[0].y;
    planes->perspective = std::fabs(v[0].rhw - v[1].rhw) > 1e-6f * std::fabs(v[0].rhw) ||
                          std::fabs(v[0].rhw - v[2].rhw) > 1e-6f * std::fabs(v[0].rhw);
    const float x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y;
    const float x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y;
    const float det = x1 * y2 - x2 * y1;
    const float inverse = det != 0.0f ? 1.0f / det : 0.0f;
    auto plane = [&](uint32_t index, float a0, float a1, float a2) {
        planes->base[index] = a0;
        planes->dx[index] = ((a1 - a0) * y2 - (a2 - a0) * y1) * inverse;
        planes->dy[index] = ((a2 - a0) * x1 - (a1 - a0) * x2) * inverse;
    };
    for (uint32_t k = 0; k < varyings_; ++k) {
        if (flat_ >> k & 1) {
            planes->flatValues[k] = v[0].varyings[k];
            plane(k, v[0].varyings[k], v[0].varyings[k], v[0].varyings[k]);
            continue;
        }
        if (planes->perspective)
            plane(k, v[0].varyings[k] * v[0].rhw, v[1].varyings[k] * v[1].rhw, v[2].varyings[k] * v[2].rhw);
        else
            plane(k, v[0].varyings[k], v[1].varyings[k], v[2].varyings[k]);
    }
    plane(planes->depthIndex(), v[0].z, v[1].z, v[2].z);
    plane(planes->rhwIndex(), v[0].rhw, v[1].rhw, v[2].rhw);
}

void CpuRasterizer::rasterizeTriangle(const CpuScreenVertex& a, const CpuScreenVertex& b,
                                      const CpuScreenVertex& c) {
    // Twice the area, y down: positive for a triangle clockwise on the screen.
    const int64_t area = (b.fx - a.fx) * (c.fy - a.fy) - (b.fy - a.fy) * (c.fx - a.fx);
    if (area == 0) return;
    const bool clockwise = area > 0;
    const bool front = draw_.rasterizer.frontCounterClockwise ? !clockwise : clockwise;
    if ((draw_.rasterizer.cullMode == kND3D11CullBack && !front) ||
        (draw_.rasterizer.cullMode == kND3D11CullFront && front))
        return;
    // The first vertex stays first (flat varyings); the other two in the order that makes the area
    // positive.
    const CpuScreenVertex v[3] = {a, clockwise ? b : c, clockwise ? c : b};
    CpuPlanes planes;
    setUpPlanes(v, &planes);

    // Edge i from v[i] to v[i + 1]: E(p) = (bx − ax)(py − ay) − (by − ay)(px − ax), positive inside.
    struct Edge {
        int64_t a;   // dE/dx per subpixel
        int64_t f0;  // E at the centre of pixel column 0 of the row, plus the tie bias
    } edges[3];
    int64_t minY = std::min({v[0].fy, v[1].fy, v[2].fy}), maxY = std::max({v[0].fy, v[1].fy, v[2].fy});
    int64_t minX = std::min({v[0].fx, v[1].fx, v[2].fx}), maxX = std::max({v[0].fx, v[1].fx, v[2].fx});
    // Pixel rows and columns whose centres can lie inside.
    int64_t top = std::max<int64_t>(clipTop_, cpuCeilDiv(minY - kCpuSubpixels / 2, kCpuSubpixels));
    int64_t bottom = std::min<int64_t>(clipBottom_ - 1, cpuFloorDiv(maxY - kCpuSubpixels / 2, kCpuSubpixels));
    int64_t leftBound = std::max<int64_t>(clipLeft_, cpuCeilDiv(minX - kCpuSubpixels / 2, kCpuSubpixels));
    int64_t rightBound =
        std::min<int64_t>(clipRight_ - 1, cpuFloorDiv(maxX - kCpuSubpixels / 2, kCpuSubpixels));
    if (top > bottom || leftBound > rightBound) return;
    triangleLeft_ = int32_t(leftBound);
    triangleRight_ = int32_t(rightBound);
    triangleRows_ = int32_t(bottom - top + 1);
    columnsState_ = 0;
    for (int32_t y = int32_t(top); y <= int32_t(bottom); ++y) {
        const int64_t centreY = int64_t(y) * kCpuSubpixels + kCpuSubpixels / 2;
        int64_t left = leftBound, right = rightBound;
        for (int i = 0; i < 3; ++i) {
            const CpuScreenVertex& p = v[i];
            const CpuScreenVertex& q = v[(i + 1) % 3];
            const int64_t dEdx = -(q.fy - p.fy);
            const int64_t dEdy = q.fx - p.fx;
            // A pixel centre exactly on the edge counts for a left edge (the inside lies to its right)
            // and a top edge (horizontal, the inside below): Direct3D's top-left rule.
            const int64_t bias = (dEdx > 0 || (dEdx == 0 && dEdy > 0)) ? 1 : 0;
            edges[i].a = dEdx;
            edges[i].f0 = dEdy * (centreY - p.fy) + dEdx * (kCpuSubpixels / 2 - p.fx) + bias;
            // Inside: f0 + x·a·256 ≥ 1.
            const int64_t step = dEdx * kCpuSubpixels;
            if (step > 0) {
                left = std::max(left, cpuCeilDiv(1 - edges[i].f0, step));
            } else if (step < 0) {
                right = std::min(right, cpuFloorDiv(edges[i].f0 - 1, -step));
            } else if (edges[i].f0 < 1) {
                left = right + 1;
            }
        }
        if (left <= right) shadeSpan(planes, y, int32_t(left), int32_t(right), front);
    }
}

void CpuRasterizer::shadeSpan(const CpuPlanes& planes, int32_t y, int32_t left, int32_t right, bool front) {
    if (fastUsable_ && !planes.perspective && fastSpan(planes, y, left, right)) return;
    const uint32_t values = kND3D11CpuMaxVaryings + 2;
    float at[kND3D11CpuMaxVaryings + 2];
    const float cy = float(y) + 0.5f - planes.y0;
    const float cx = float(left) + 0.5f - planes.x0;
    for (uint32_t k = 0; k < values; ++k) {
        if (k >= planes.count && k < kND3D11CpuMaxVaryings) continue;
        at[k] = planes.base[k] + planes.dx[k] * cx + planes.dy[k] * cy;
    }
    for (int32_t x = left; x <= right; ++x) {
        shadePixel(planes, at, x, y, front);
        for (uint32_t k = 0; k < values; ++k) {
            if (k >= planes.count && k < kND3D11CpuMaxVaryings) continue;
            at[k] += planes.dx[k];
        }
    }
}

void CpuRasterizer::shadePixel(const CpuPlanes& planes, const float* values, int32_t x, int32_t y,
                               bool front) {
    const float depth = values[planes.depthIndex()];
    if (depthOn_ && !depthStencilTest(x, y, depth, front)) return;
    float varyings[kND3D11CpuMaxVaryings];
    const float w = planes.perspective ? 1.0f / values[planes.rhwIndex()] : 1.0f;
    for (uint32_t k = 0; k < planes.count; ++k)
        varyings[k] = (planes.flat >> k & 1) ? planes.flatValues[k] : values[k] * w;
    ND3D11CpuPixelIn in;
    in.position[0] = float(x) + 0.5f;
    in.position[1] = float(y) + 0.5f;
    in.varyings = varyings;
    in.constants = draw_.pixelConstants;
    in.textures = draw_.textures;
    float colour[4] = {0, 0, 0, 0};
    draw_.pixel->pixel(in, colour);
    blendAndStore(x, y, colour);
    ++shaded_;
}

bool cpuCompare(ND3D11ComparisonFunc func, uint32_t a, uint32_t b) {
    switch (func) {
        case kND3D11ComparisonNever:
            return false;
        case kND3D11ComparisonLess:
            return a < b;
        case kND3D11ComparisonEqual:
            return a == b;
        case kND3D11ComparisonLessEqual:
            return a <= b;
        case kND3D11ComparisonGreater:
            return a > b;
        case kND3D11ComparisonNotEqual:
            return a != b;
        case kND3D11ComparisonGreaterEqual:
            return a >= b;
        default:
            return true;
    }
}

uint32_t cpuStencilOp(ND3D11StencilOp op, uint32_t value, uint32_t ref) {
    switch (op) {
        case kND3D11StencilOpZero:
            return 0;
        case kND3D11StencilOpReplace:
            return ref & 0xFF;
        case kND3D11StencilOpIncrSat:
            return std::min<uint32_t>(255, value + 1);
        case kND3D11StencilOpDecrSat:
            return value == 0 ? 0 : value - 1;
        case kND3D11StencilOpInvert:
            return ~value & 0xFF;
        case kND3D11StencilOpIncr:
            return (value + 1) & 0xFF;
        case kND3D11StencilOpDecr:
            return (value - 1) & 0xFF;
        default:
            return value;
    }
}

bool CpuRasterizer::depthStencilTest(int32_t x, int32_t y, float depth, bool front) {
    const ND3D11DepthStencilDesc& d = draw_.depthStencil;
    if (x >= draw_.depth.width || y >= draw_.depth.height) return true;
    uint8_t* cell = draw_.depth.texels + size_t(y) * draw_.depth.pitch + size_t(x) * 4;
    uint32_t stored;
    std::memcpy(&stored, cell, 4);
    uint32_t storedDepth = stored & 0xFFFFFF, stencil = stored >> 24;
    // Depth bias in units of the 24-bit buffer's smallest step.
    if (draw_.rasterizer.depthBias != 0) depth += float(draw_.rasterizer.depthBias) / 16777215.0f;
    const uint32_t fragment = cpuToUnorm(std::clamp(depth, 0.0f, 1.0f), 0xFFFFFF);
    const ND3D11DepthStencilOpDesc& face = front ? d.frontFace : d.backFace;
    bool stencilPass = true;
    if (d.stencilEnable)
        stencilPass =
            cpuCompare(face.stencilFunc, draw_.stencilRef & d.stencilReadMask, stencil & d.stencilReadMask);
    const bool depthPass = !d.depthEnable || cpuCompare(d.depthFunc, fragment, storedDepth);
    uint32_t newStencil = stencil;
    if (d.stencilEnable) {
        const ND3D11StencilOp op = !stencilPass ? face.stencilFailOp
                                   : !depthPass ? face.stencilDepthFailOp
                                                : face.stencilPassOp;
        const uint32_t changed = cpuStencilOp(op, stencil, draw_.stencilRef);
        newStencil = (stencil & ~uint32_t(d.stencilWriteMask)) | (changed & d.stencilWriteMask);
    }
    const bool pass = stencilPass && depthPass;
    uint32_t newDepth = storedDepth;
    if (pass && d.depthEnable && d.depthWriteMask == kND3D11DepthWriteMaskAll) newDepth = fragment;
    const uint32_t written = (newStencil & 0xFF) << 24 | newDepth;
    if (written != stored) std::memcpy(cell, &written, 4);
    return pass;
}

float cpuFactor(ND3D11Blend blend, const float source[4], const float destination[4], int channel) {
    switch (blend) {
        case kND3D11BlendZero:
            return 0.0f;
        case kND3D11BlendOne:
            return 1.0f;
        case kND3D11BlendSrcColor:
            return source[channel];
        case kND3D11BlendInvSrcColor:
            return 1.0f - source[channel];
        case kND3D11BlendSrcAlpha:
            return source[3];
        case kND3D11BlendInvSrcAlpha:
            return 1.0f - source[3];
        case kND3D11BlendDestAlpha:
            return destination[3];
        case kND3D11BlendInvDestAlpha:
            return 1.0f - destination[3];
        case kND3D11BlendDestColor:
            return destination[channel];
        case kND3D11BlendInvDestColor:
            return 1.0f - destination[channel];
    }
    return 0.0f;
}

float cpuBlendOp(ND3D11BlendOp op, float source, float destination, float sourceFactor,
                 float destinationFactor) {
    switch (op) {
        case kND3D11BlendOpSubtract:
            return source * sourceFactor - destination * destinationFactor;
        case kND3D11BlendOpRevSubtract:
            return destination * destinationFactor - source * sourceFactor;
        case kND3D11BlendOpMin:
            return std::min(source, destination);
        case kND3D11BlendOpMax:
            return std::max(source, destination);
        default:
            return source * sourceFactor + destination * destinationFactor;
    }
}

void CpuRasterizer::blendAndStore(int32_t x, int32_t y, const float source[4]) {
    uint8_t* texel = draw_.target.texels + size_t(y) * draw_.target.pitch + size_t(x) * texelBytes_;
    const ND3D11RenderTargetBlendDesc& b = draw_.blend;
    float out[4];
    float destination[4];
    nd3d11CpuLoadTexel(draw_.target.format, texel, destination);
    if (!b.blendEnable) {
        std::memcpy(out, source, sizeof out);
    } else {
        // Sources are clamped as a unorm target clamps them before blending.
        float s[4];
        for (int i = 0; i < 4; ++i) s[i] = std::clamp(source[i], 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i)
            out[i] = cpuBlendOp(b.blendOp, s[i], destination[i], cpuFactor(b.srcBlend, s, destination, i),
                                cpuFactor(b.destBlend, s, destination, i));
        out[3] =
            cpuBlendOp(b.blendOpAlpha, s[3], destination[3], cpuFactor(b.srcBlendAlpha, s, destination, 3),
                       cpuFactor(b.destBlendAlpha, s, destination, 3));
    }
    if (b.renderTargetWriteMask != kND3D11ColorWriteEnableAll)
        for (int i = 0; i < 4; ++i)
            if (!(b.renderTargetWriteMask >> i & 1)) out[i] = destination[i];
    nd3d11CpuStoreTexel(draw_.target.format, texel, out);
}

// ---- the 8-bit span loops ----

struct CpuTexelBytes {
    int r, g, b, a;  // byte offsets in a four-byte texel
};

// The columns of the triangle's bilinear samples when every row of it samples the same columns (u
// does not move down the triangle by half a step of the fixed point): made once for the triangle, so
// a quad's rows share them. Null when the triangle's samples do not allow it.
const ND3D11CpuBilinearColumn* CpuRasterizer::bilinearColumns(const CpuPlanes& planes,
                                                              const ND3D11CpuTexture& texture, uint32_t uv,
                                                              int32_t y, int32_t left) {
    if (columnsState_ == 0) {
        columnsState_ = -1;
        const double width = texture.width;
        const int32_t count = triangleRight_ - triangleLeft_ + 1;
        if (count > 0 && std::fabs(double(planes.dy[uv])) * width * 65536.0 * triangleRows_ < 0.5) {
            const float cx = float(triangleLeft_) + 0.5f - planes.x0, cy = float(y) + 0.5f - planes.y0;
            const float u0 = planes.base[uv] + planes.dx[uv] * cx + planes.dy[uv] * cy;
            const double tx0 = double(u0) * width - 0.5, tdx = double(planes.dx[uv]) * width;
            const double limit = double(1 << 14);
            if (std::fabs(tx0) <= limit && std::fabs(tx0 + tdx * (count - 1)) <= limit) {
                columns_.resize(size_t(count));
                nd3d11CpuBilinearColumns(cpuRound(tx0 * 65536.0), cpuRound(tdx * 65536.0), count,
                                         texture.width, columns_.data());
                columnsState_ = 1;
            }
        }
    }
    if (columnsState_ != 1 || left < triangleLeft_ || left > triangleRight_) return nullptr;
    return columns_.data() + (left - triangleLeft_);
}

bool CpuRasterizer::fastSpan(const CpuPlanes& planes, int32_t y, int32_t left, int32_t right) {
    const ND3D11CpuPixelForm& form = draw_.pixel->form;
    const ND3D11CpuConstants* constants = draw_.pixelConstants;
    uint8_t* row = draw_.target.texels + size_t(y) * draw_.target.pitch;
    const int count = right - left + 1;
    const int* o = order_;
    auto store = [&](uint8_t* t, uint32_t r, uint32_t g, uint32_t bl, uint32_t a) {
        if (colourBlend_ == CpuFastBlend::kCopy && alphaBlend_ == CpuFastBlend::kCopy) {
            t[o[0]] = uint8_t(r);
            t[o[1]] = uint8_t(g);
            t[o[2]] = uint8_t(bl);
            t[o[3]] = uint8_t(a);
            return;
        }
        t[o[0]] = uint8_t(cpuBlendChannel(colourBlend_, r, t[o[0]], a));
        t[o[1]] = uint8_t(cpuBlendChannel(colourBlend_, g, t[o[1]], a));
        t[o[2]] = uint8_t(cpuBlendChannel(colourBlend_, bl, t[o[2]], a));
        t[o[3]] = uint8_t(cpuBlendChannel(alphaBlend_, a, t[o[3]], a));
    };
    if (form.kind == ND3D11CpuPixelForm::kConstantColour) {
        float colour[4];
        if (!constants) return false;
        constants->vec(0, form.colourOffset, colour, 4);
        const uint8_t pixel[4] = {cpuToUnorm8(colour[0]), cpuToUnorm8(colour[1]), cpuToUnorm8(colour[2]),
                                  cpuToUnorm8(colour[3])};
        thread_local std::vector<uint8_t> filled;
        filled.resize(size_t(count) * 4);
        uint32_t word;
        std::memcpy(&word, pixel, 4);
        uint32_t* words = reinterpret_cast<uint32_t*>(filled.data());
        std::fill(words, words + count, word);
        cpuBlendRow(colourBlend_, alphaBlend_, row + size_t(left) * 4, filled.data(), count, o);
        shaded_ += uint64_t(count);
        return true;
    }
    // A texel form.
    float alpha = 1.0f;
    if (form.alphaVarying >= 0) {
        if (!(planes.flat >> form.alphaVarying & 1)) return false;
        alpha = planes.flatValues[form.alphaVarying];
    } else if (form.alphaOffset >= 0) {
        if (!constants) return false;
        alpha = constants->f(0, uint32_t(form.alphaOffset));
    }
    int unit = 0;
    if (form.unitVarying >= 0) {
        if (!(planes.flat >> form.unitVarying & 1)) return false;
        unit = int(planes.flatValues[form.unitVarying]);
    }
    if (unit < 0 || uint32_t(unit) >= draw_.textureCount) return false;
    const ND3D11CpuTexture& t = draw_.textures[unit];
    CpuTexelBytes tb;
    if (t.format == ND3D11CpuTexelFormat::kRGBA8)
        tb = {0, 1, 2, 3};
    else if (t.format == ND3D11CpuTexelFormat::kBGRA8)
        tb = {2, 1, 0, 3};
    else
        return false;
    if (!t.bound() || t.addressU != kND3D11AddressClamp || t.addressV != kND3D11AddressClamp) return false;
    const uint32_t a8 = cpuToUnorm8(alpha);
    const float cx = float(left) + 0.5f - planes.x0, cy = float(y) + 0.5f - planes.y0;
    const float u0 = planes.base[form.uv] + planes.dx[form.uv] * cx + planes.dy[form.uv] * cy;
    const float v0 = planes.base[form.uv + 1] + planes.dx[form.uv + 1] * cx + planes.dy[form.uv + 1] * cy;
    const float du = planes.dx[form.uv], dv = planes.dx[form.uv + 1];
    const double width = t.width, height = t.height;
    // Texel coordinates of the first pixel and their step; for a linear filter from the texel centres.
    const double centre = t.linear ? 0.5 : 0.0;
    const double tx0 = double(u0) * width - centre, ty0 = double(v0) * height - centre;
    const double tdx = double(du) * width, tdy = double(dv) * height;
    auto combine = [&](const uint8_t* texel, uint32_t* r, uint32_t* g, uint32_t* bl, uint32_t* a) {
        const uint32_t tr = texel[tb.r], tg = texel[tb.g], tbl = texel[tb.b], ta = texel[tb.a];
        switch (form.combine) {
            case ND3D11CpuPixelForm::kOpaque:
                *r = tr, *g = tg, *bl = tbl, *a = a8;
                break;
            case ND3D11CpuPixelForm::kPremultiplied:
                *r = cpuMul255(tr, a8), *g = cpuMul255(tg, a8), *bl = cpuMul255(tbl, a8),
                *a = cpuMul255(ta, a8);
                break;
            default:
                *r = tr, *g = tg, *bl = tbl, *a = cpuMul255(ta, a8);
                break;
        }
    };
    // One texel per pixel, on the texel grid: a copy (the common case of a picture shown at 1:1).
    const double endX = tx0 + tdx * (count - 1);
    // How far the row's samples stray from a step of exactly one texel, over the whole row.
    const double drift = (std::fabs(tdx - 1.0) + std::fabs(tdy)) * count;
    // Linear: every sample on a texel's centre (the filter then reads that texel alone); point: every
    // sample well inside its texel. (Where the step is no texel the rest is not looked at: a scaled
    // picture's rows take no floors.)
    bool onGrid = false;
    int64_t firstX = 0, textureY = 0;
    if (drift < (t.linear ? 1e-4 : 1e-3)) {
        const double fracX = tx0 - std::floor(tx0), fracY = ty0 - std::floor(ty0);
        onGrid = t.linear ? (fracX < 1e-4 || fracX > 1.0 - 1e-4) && (fracY < 1e-4 || fracY > 1.0 - 1e-4)
                          : fracX > 0.01 && fracX < 0.99 && fracY > 0.01 && fracY < 0.99;
        firstX = int64_t(t.linear ? cpuRound(tx0) : std::floor(tx0));
        textureY = int64_t(t.linear ? cpuRound(ty0) : std::floor(ty0));
    }
    const bool sameOrder = (tb.r == o[0] && tb.b == o[2]);
    // An opaque picture: with alpha 1 each of the blends replaces the target, so its samples are
    // written, not blended.
    const bool opaqueWrite = form.combine == ND3D11CpuPixelForm::kOpaque && a8 == 255;
    uint8_t* const target = row + size_t(left) * 4;
    if (onGrid && firstX >= 0 && firstX + count <= t.width && textureY >= 0 && textureY < t.height) {
        const uint8_t* source = t.texels + size_t(textureY) * t.pitch + size_t(firstX) * 4;
        const bool plainCopy = colourBlend_ == CpuFastBlend::kCopy && alphaBlend_ == CpuFastBlend::kCopy &&
                               ((form.combine == ND3D11CpuPixelForm::kStraight && a8 == 255) ||
                                (form.combine == ND3D11CpuPixelForm::kPremultiplied && a8 == 255));
        if (plainCopy && sameOrder) {
            std::memcpy(target, source, size_t(count) * 4);
        } else if (opaqueWrite) {
            nd3d11CpuCopyOpaqueRow(reinterpret_cast<uint32_t*>(target),
                                   reinterpret_cast<const uint32_t*>(source), count, !sameOrder);
        } else {
            for (int i = 0; i < count; ++i, source += 4) {
                uint32_t r, g, bl, a;
                combine(source, &r, &g, &bl, &a);
                store(row + size_t(left + i) * 4, r, g, bl, a);
            }
        }
        shaded_ += uint64_t(count);
        return true;
    }
    // Fixed point, 16 bits of fraction; positions far outside the texture go the general way.
    const double limit = double(1 << 14);
    if (std::fabs(tx0) > limit || std::fabs(ty0) > limit || std::fabs(endX) > limit ||
        std::fabs(ty0 + tdy * (count - 1)) > limit)
        return false;
    int64_t fx = cpuRound(tx0 * 65536.0), fy = cpuRound(ty0 * 65536.0);
    const int64_t sx = cpuRound(tdx * 65536.0), sy = cpuRound(tdy * 65536.0);
    const int32_t lastX = t.width - 1, lastY = t.height - 1;
    // The row's samples (texels in the texture's byte order), then combined and blended.
    thread_local std::vector<uint8_t> samples;
    samples.resize(size_t(count) * 4);
    uint8_t* out = samples.data();
    auto texelAt = [&](int32_t x, int32_t yy) { return t.texels + size_t(yy) * t.pitch + size_t(x) * 4; };
    if (!t.linear) {
        for (int i = 0; i < count; ++i, fx += sx, fy += sy) {
            const int32_t x = int32_t(std::clamp<int64_t>(fx >> 16, 0, lastX));
            const int32_t yy = int32_t(std::clamp<int64_t>(fy >> 16, 0, lastY));
            std::memcpy(out + size_t(i) * 4, texelAt(x, yy), 4);
        }
    } else {
        const int64_t lastFx = fx + sx * (count - 1);
        const int64_t lowest = std::clamp<int64_t>(std::min(fx, lastFx) >> 16, 0, lastX);
        const int64_t highest = std::clamp<int64_t>((std::max(fx, lastFx) >> 16) + 1, 0, lastX);
        const ND3D11CpuBilinearColumn* columns =
            sy == 0 ? bilinearColumns(planes, t, form.uv, y, left) : nullptr;
        if (columns) {
            // The common case, a picture scaled on an axis-aligned quad: the row's two texture rows
            // and weights once, the quad's columns from its table.
            const int64_t iy = fy >> 16;
            const uint32_t wy = uint32_t((fy >> 8) & 0xFF);
            const uint8_t* top = texelAt(0, int32_t(std::clamp<int64_t>(iy, 0, lastY)));
            const uint8_t* bottom = texelAt(0, int32_t(std::clamp<int64_t>(iy + 1, 0, lastY)));
            // The texture rows of the next pixel row, where they are others and inside the texture,
            // on their way meanwhile.
            const int64_t nextY = (fy + cpuRound(double(planes.dy[form.uv + 1]) * height * 65536.0)) >> 16;
            for (int64_t ny = std::max({nextY, iy + 2, int64_t(0)}); ny <= nextY + 1; ++ny)
                if (ny <= lastY && y + 1 < clipBottom_)
                    cpuPrefetch(texelAt(int32_t(lowest), int32_t(ny)),
                                texelAt(int32_t(highest), int32_t(ny)) + 4);
            if (opaqueWrite) {
                nd3d11CpuBilinearRow(target, top, bottom, wy, columns, count, !sameOrder, true);
                shaded_ += uint64_t(count);
                return true;
            }
            nd3d11CpuBilinearRow(out, top, bottom, wy, columns, count, false, false);
        } else if (sy == 0 && highest - lowest + 1 <= int64_t(count) * 4 + 16) {
            // A row of the texture mixed vertically once, then each pixel's horizontal mix: a picture
            // stretched along the row reads each pair of texel columns for many pixels.
            const int64_t iy = fy >> 16;
            const uint32_t wy = uint32_t((fy >> 8) & 0xFF);
            const uint8_t* top = texelAt(0, int32_t(std::clamp<int64_t>(iy, 0, lastY)));
            const uint8_t* bottom = texelAt(0, int32_t(std::clamp<int64_t>(iy + 1, 0, lastY)));
            thread_local std::vector<uint16_t> mixed;
            mixed.resize(size_t(highest - lowest + 1) * 4);
            for (int64_t x = lowest; x <= highest; ++x)
                for (int c = 0; c < 4; ++c)
                    mixed[size_t(x - lowest) * 4 + c] =
                        uint16_t(top[x * 4 + c] * (256 - wy) + bottom[x * 4 + c] * wy);
            for (int i = 0; i < count; ++i, fx += sx) {
                const int64_t ix = fx >> 16;
                const uint32_t wx = uint32_t((fx >> 8) & 0xFF);
                const uint16_t* a = &mixed[size_t(std::clamp<int64_t>(ix, 0, lastX) - lowest) * 4];
                const uint16_t* b = &mixed[size_t(std::clamp<int64_t>(ix + 1, 0, lastX) - lowest) * 4];
                for (int c = 0; c < 4; ++c)
                    out[size_t(i) * 4 + c] =
                        uint8_t((uint32_t(a[c]) * (256 - wx) + uint32_t(b[c]) * wx + 32768) >> 16);
            }
        } else {
            for (int i = 0; i < count; ++i, fx += sx, fy += sy) {
                const int64_t ix = fx >> 16, iy = fy >> 16;
                const uint32_t wx = uint32_t((fx >> 8) & 0xFF), wy = uint32_t((fy >> 8) & 0xFF);
                const int32_t x0 = int32_t(std::clamp<int64_t>(ix, 0, lastX)),
                              x1 = int32_t(std::clamp<int64_t>(ix + 1, 0, lastX));
                const int32_t y0 = int32_t(std::clamp<int64_t>(iy, 0, lastY)),
                              y1 = int32_t(std::clamp<int64_t>(iy + 1, 0, lastY));
                const uint8_t *p00 = texelAt(x0, y0), *p10 = texelAt(x1, y0), *p01 = texelAt(x0, y1),
                              *p11 = texelAt(x1, y1);
                for (int c = 0; c < 4; ++c) {
                    const uint32_t upper = p00[c] * (256 - wx) + p10[c] * wx;
                    const uint32_t lower = p01[c] * (256 - wx) + p11[c] * wx;
                    out[size_t(i) * 4 + c] = uint8_t((upper * (256 - wy) + lower * wy + 32768) >> 16);
                }
            }
        }
    }
    if (opaqueWrite) {
        nd3d11CpuCopyOpaqueRow(reinterpret_cast<uint32_t*>(target), reinterpret_cast<const uint32_t*>(out),
                               count, !sameOrder);
        shaded_ += uint64_t(count);
        return true;
    }
    // Combined into (r, g, b, a) in place, then blended into the row.
    for (int i = 0; i < count; ++i) {
        uint8_t* sample = out + size_t(i) * 4;
        uint32_t r, g, bl, a;
        combine(sample, &r, &g, &bl, &a);
        sample[0] = uint8_t(r), sample[1] = uint8_t(g), sample[2] = uint8_t(bl), sample[3] = uint8_t(a);
    }
    cpuBlendRow(colourBlend_, alphaBlend_, row + size_t(left) * 4, out, count, o);
    shaded_ += uint64_t(count);
    return true;
}

// ---- lines and points ----

void CpuRasterizer::line(const ND3D11CpuVertexOut& a, const ND3D11CpuVertexOut& b) {
    CpuScreenVertex s[2];
    if (!toScreen(a.position, a.varyings, &s[0]) || !toScreen(b.position, b.varyings, &s[1])) return;
    const float dx = s[1].x - s[0].x, dy = s[1].y - s[0].y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float length = xMajor ? std::fabs(dx) : std::fabs(dy);
    if (length < 1.0f / kCpuSubpixels) return;
    // Every pixel whose centre line along the major axis the segment crosses, the end excluded.
    const float start = xMajor ? s[0].x : s[0].y, end = xMajor ? s[1].x : s[1].y;
    const float low = std::min(start, end), high = std::max(start, end);
    const int32_t first = int32_t(std::ceil(low - 0.5f)), last = int32_t(std::ceil(high - 0.5f)) - 1;
    float values[kND3D11CpuMaxVaryings + 2];
    CpuPlanes planes;
    planes.count = varyings_;
    planes.flat = flat_;
    for (uint32_t k = 0; k < varyings_; ++k) planes.flatValues[k] = s[0].varyings[k];
    for (int32_t m = first; m <= last; ++m) {
        const float t = ((float(m) + 0.5f) - start) / (end - start);
        const float minor = xMajor ? s[0].y + t * dy : s[0].x + t * dx;
        const int32_t n = int32_t(std::floor(minor));
        const int32_t x = xMajor ? m : n, y = xMajor ? n : m;
        if (x < clipLeft_ || x >= clipRight_ || y < clipTop_ || y >= clipBottom_) continue;
        for (uint32_t k = 0; k < varyings_; ++k)
            values[k] = s[0].varyings[k] + t * (s[1].varyings[k] - s[0].varyings[k]);
        values[planes.depthIndex()] = s[0].z + t * (s[1].z - s[0].z);
        values[planes.rhwIndex()] = 1.0f;
        shadePixel(planes, values, x, y, true);
    }
}

void CpuRasterizer::point(const ND3D11CpuVertexOut& a) {
    CpuScreenVertex s;
    if (!toScreen(a.position, a.varyings, &s)) return;
    const int32_t x = int32_t(std::floor(s.x)), y = int32_t(std::floor(s.y));
    if (x < clipLeft_ || x >= clipRight_ || y < clipTop_ || y >= clipBottom_) return;
    float values[kND3D11CpuMaxVaryings + 2];
    CpuPlanes planes;
    planes.count = varyings_;
    planes.flat = flat_;
    for (uint32_t k = 0; k < varyings_; ++k) values[k] = planes.flatValues[k] = s.varyings[k];
    values[planes.depthIndex()] = s.z;
    values[planes.rhwIndex()] = 1.0f;
    shadePixel(planes, values, x, y, true);
}

}  // namespace

// ---- rows ----

void nd3d11CpuCopyOpaqueRowPlain(uint32_t* to, const uint32_t* from, int32_t count, bool exchange) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = from[i];
        to[i] = exchange ? 0xFF000000u | (v & 0x0000FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu)
                         : v | 0xFF000000u;
    }
}

void nd3d11CpuCopyOpaqueRow(uint32_t* to, const uint32_t* from, int32_t count, bool exchange) {
#if !defined(__SSE2__)
    nd3d11CpuCopyOpaqueRowPlain(to, from, count, exchange);
#else
    int32_t i = 0;
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    if (exchange) {
        const __m128i middle = _mm_set1_epi32(0x0000FF00);
        const __m128i low = _mm_set1_epi32(0x000000FF);
        for (; i + 4 <= count; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            // (v & 0xFF00) | (v & 0xFF) << 16 | (v >> 16) & 0xFF | alpha
            const __m128i swapped = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(v, middle), _mm_slli_epi32(_mm_and_si128(v, low), 16)),
                _mm_and_si128(_mm_srli_epi32(v, 16), low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(swapped, alpha));
        }
        nd3d11CpuCopyOpaqueRowPlain(to + i, from + i, count - i, true);
        return;
    }
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(v, alpha));
    }
    nd3d11CpuCopyOpaqueRowPlain(to + i, from + i, count - i, false);
#endif
}

// ---- bilinear rows ----

void nd3d11CpuBilinearColumns(int64_t fx, int64_t step, int32_t count, int32_t width,
                              ND3D11CpuBilinearColumn* columns) {
    const int64_t last = std::max(0, width - 1);
    for (int32_t i = 0; i < count; ++i, fx += step) {
        const int64_t ix = fx >> 16;
        const uint32_t w = uint32_t((fx >> 8) & 0xFF);
        columns[i].first = int32_t(std::clamp<int64_t>(ix, 0, last));
        columns[i].second = int32_t(std::clamp<int64_t>(ix + 1, 0, last));
        columns[i].weights = (256 - w) | w << 16;
    }
}

namespace {

// A result texel's bytes exchanged (first and third) and made opaque as asked.
inline uint32_t cpuFinishTexel(uint32_t v, bool exchange, bool opaque) {
    if (exchange) v = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
    return opaque ? v | 0xFF000000u : v;
}

}  // namespace

void nd3d11CpuBilinearRowPlain(uint8_t* to, const uint8_t* top, const uint8_t* bottom, uint32_t rowWeight,
                               const ND3D11CpuBilinearColumn* columns, int32_t count, bool exchange,
                               bool opaque) {
    const uint32_t wy1 = rowWeight & 0xFF, wy0 = 256 - wy1;
    for (int32_t i = 0; i < count; ++i) {
        const ND3D11CpuBilinearColumn& c = columns[i];
        const uint32_t wx0 = c.weights & 0xFFFF, wx1 = c.weights >> 16;
        const uint8_t *p00 = top + size_t(c.first) * 4, *p10 = top + size_t(c.second) * 4;
        const uint8_t *p01 = bottom + size_t(c.first) * 4, *p11 = bottom + size_t(c.second) * 4;
        uint32_t texel = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t upper = p00[k] * wx0 + p10[k] * wx1;
            const uint32_t lower = p01[k] * wx0 + p11[k] * wx1;
            texel |= ((upper * wy0 + lower * wy1 + 32768) >> 16) << (8 * k);
        }
        texel = cpuFinishTexel(texel, exchange, opaque);
        std::memcpy(to + size_t(i) * 4, &texel, 4);
    }
}

#if defined(__SSE2__)
namespace {

inline __m128i cpuLoadTexel(const uint8_t* texel) {
    int32_t v;
    std::memcpy(&v, texel, 4);
    return _mm_cvtsi32_si128(v);
}

// One pixel: its four channels as 32-bit lanes. The two texels of each row are interleaved channel by
// channel in 16-bit lanes; the rows are mixed first (each lane at most 255 × 256), then the columns
// by a signed multiply-add of the lanes less 2^15, which takes 2^15 × 256 off every sum (the column
// weights add up to 256) — `bias` puts it back with the rounding half.
inline __m128i cpuBilinearPixel(const uint8_t* top, const uint8_t* bottom, const ND3D11CpuBilinearColumn& c,
                                __m128i topWeight, __m128i bottomWeight, __m128i zero, __m128i sign,
                                __m128i bias) {
    const size_t first = size_t(c.first) * 4, second = size_t(c.second) * 4;
    const __m128i upper =
        _mm_unpacklo_epi8(_mm_unpacklo_epi8(cpuLoadTexel(top + first), cpuLoadTexel(top + second)), zero);
    const __m128i lower = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(cpuLoadTexel(bottom + first), cpuLoadTexel(bottom + second)), zero);
    const __m128i rows =
        _mm_add_epi16(_mm_mullo_epi16(upper, topWeight), _mm_mullo_epi16(lower, bottomWeight));
    const __m128i weights = _mm_shuffle_epi32(_mm_cvtsi32_si128(int32_t(c.weights)), 0);
    const __m128i sums = _mm_madd_epi16(_mm_xor_si128(rows, sign), weights);
    return _mm_srli_epi32(_mm_add_epi32(sums, bias), 16);
}

}  // namespace
#endif

void nd3d11CpuBilinearRow(uint8_t* to, const uint8_t* top, const uint8_t* bottom, uint32_t rowWeight,
                          const ND3D11CpuBilinearColumn* columns, int32_t count, bool exchange, bool opaque) {
#if !defined(__SSE2__)
    nd3d11CpuBilinearRowPlain(to, top, bottom, rowWeight, columns, count, exchange, opaque);
#else
    const uint32_t wy1 = rowWeight & 0xFF;
    const __m128i topWeight = _mm_set1_epi16(int16_t(256 - wy1));
    const __m128i bottomWeight = _mm_set1_epi16(int16_t(wy1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
    const __m128i bias = _mm_set1_epi32(32768 * 256 + 32768);
    const __m128i keep = _mm_set1_epi32(exchange ? int32_t(0xFF00FF00u) : -1);
    const __m128i low = _mm_set1_epi32(exchange ? 0xFF : 0);
    const __m128i alpha = _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a =
            cpuBilinearPixel(top, bottom, columns[i], topWeight, bottomWeight, zero, sign, bias);
        const __m128i b =
            cpuBilinearPixel(top, bottom, columns[i + 1], topWeight, bottomWeight, zero, sign, bias);
        const __m128i c =
            cpuBilinearPixel(top, bottom, columns[i + 2], topWeight, bottomWeight, zero, sign, bias);
        const __m128i d =
            cpuBilinearPixel(top, bottom, columns[i + 3], topWeight, bottomWeight, zero, sign, bias);
        const __m128i v = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        // (v & keep) | (v & low) << 16 | (v >> 16) & low | alpha: without an exchange, v | alpha.
        const __m128i moved = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16),
                                           _mm_and_si128(_mm_srli_epi32(v, 16), low));
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(v, keep), moved), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + size_t(i) * 4), out);
    }
    for (; i < count; ++i) {
        const __m128i a =
            cpuBilinearPixel(top, bottom, columns[i], topWeight, bottomWeight, zero, sign, bias);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, a), zero);
        const uint32_t texel = cpuFinishTexel(uint32_t(_mm_cvtsi128_si32(packed)), exchange, opaque);
        std::memcpy(to + size_t(i) * 4, &texel, 4);
    }
#endif
}

// ---- formats ----

ND3D11CpuTexelFormat nd3d11CpuTexelFormat(NDXGIFormat format, uint32_t plane) {
    switch (format) {
        case kNDXGIFormatR8G8B8A8UNorm:
            return ND3D11CpuTexelFormat::kRGBA8;
        case kNDXGIFormatB8G8R8A8UNorm:
            return ND3D11CpuTexelFormat::kBGRA8;
        case kNDXGIFormatR8UNorm:
            return ND3D11CpuTexelFormat::kR8;
        case kNDXGIFormatA8UNorm:
            return ND3D11CpuTexelFormat::kA8;
        case kNDXGIFormatR8G8UNorm:
            return ND3D11CpuTexelFormat::kRG8;
        case kNDXGIFormatR16G16B16A16UNorm:
            return ND3D11CpuTexelFormat::kRGBA16;
        case kNDXGIFormatR16G16B16A16Float:
            return ND3D11CpuTexelFormat::kRGBA16F;
        case kNDXGIFormatR10G10B10A2UNorm:
            return ND3D11CpuTexelFormat::kRGB10A2;
        case kNDXGIFormatD24UNormS8UInt:
            return ND3D11CpuTexelFormat::kDepth24S8;
        case kNDXGIFormatNV12:
            return plane == 0 ? ND3D11CpuTexelFormat::kR8 : ND3D11CpuTexelFormat::kRG8;
        default:
            return ND3D11CpuTexelFormat::kNone;
    }
}

uint32_t nd3d11CpuTexelBytes(ND3D11CpuTexelFormat format) {
    switch (format) {
        case ND3D11CpuTexelFormat::kR8:
        case ND3D11CpuTexelFormat::kA8:
            return 1;
        case ND3D11CpuTexelFormat::kRG8:
            return 2;
        case ND3D11CpuTexelFormat::kRGBA16:
        case ND3D11CpuTexelFormat::kRGBA16F:
            return 8;
        case ND3D11CpuTexelFormat::kNone:
            return 0;
        default:
            return 4;
    }
}

void nd3d11CpuLoadTexel(ND3D11CpuTexelFormat format, const uint8_t* t, float rgba[4]) {
    switch (format) {
        case ND3D11CpuTexelFormat::kR8:
            rgba[0] = cpuUnorm8(t[0]), rgba[1] = 0, rgba[2] = 0, rgba[3] = 1;
            return;
        case ND3D11CpuTexelFormat::kA8:
            rgba[0] = 0, rgba[1] = 0, rgba[2] = 0, rgba[3] = cpuUnorm8(t[0]);
            return;
        case ND3D11CpuTexelFormat::kRG8:
            rgba[0] = cpuUnorm8(t[0]), rgba[1] = cpuUnorm8(t[1]), rgba[2] = 0, rgba[3] = 1;
            return;
        case ND3D11CpuTexelFormat::kRGBA8:
            for (int i = 0; i < 4; ++i) rgba[i] = cpuUnorm8(t[i]);
            return;
        case ND3D11CpuTexelFormat::kBGRA8:
            rgba[0] = cpuUnorm8(t[2]), rgba[1] = cpuUnorm8(t[1]), rgba[2] = cpuUnorm8(t[0]),
            rgba[3] = cpuUnorm8(t[3]);
            return;
        case ND3D11CpuTexelFormat::kRGBA16:
            for (int i = 0; i < 4; ++i) {
                uint16_t v;
                std::memcpy(&v, t + 2 * i, 2);
                rgba[i] = float(v) / 65535.0f;
            }
            return;
        case ND3D11CpuTexelFormat::kRGBA16F:
            for (int i = 0; i < 4; ++i) {
                uint16_t v;
                std::memcpy(&v, t + 2 * i, 2);
                rgba[i] = cpuHalfToFloat(v);
            }
            return;
        case ND3D11CpuTexelFormat::kRGB10A2: {
            uint32_t v;
            std::memcpy(&v, t, 4);
            rgba[0] = float(v & 0x3FF) / 1023.0f;
            rgba[1] = float((v >> 10) & 0x3FF) / 1023.0f;
            rgba[2] = float((v >> 20) & 0x3FF) / 1023.0f;
            rgba[3] = float(v >> 30) / 3.0f;
            return;
        }
        case ND3D11CpuTexelFormat::kDepth24S8: {
            uint32_t v;
            std::memcpy(&v, t, 4);
            rgba[0] = float(v & 0xFFFFFF) / 16777215.0f, rgba[1] = 0, rgba[2] = 0, rgba[3] = 1;
            return;
        }
        default:
            rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
            return;
    }
}

void nd3d11CpuStoreTexel(ND3D11CpuTexelFormat format, uint8_t* t, const float rgba[4]) {
    switch (format) {
        case ND3D11CpuTexelFormat::kR8:
            t[0] = cpuToUnorm8(rgba[0]);
            return;
        case ND3D11CpuTexelFormat::kA8:
            t[0] = cpuToUnorm8(rgba[3]);
            return;
        case ND3D11CpuTexelFormat::kRG8:
            t[0] = cpuToUnorm8(rgba[0]), t[1] = cpuToUnorm8(rgba[1]);
            return;
        case ND3D11CpuTexelFormat::kRGBA8:
            for (int i = 0; i < 4; ++i) t[i] = cpuToUnorm8(rgba[i]);
            return;
        case ND3D11CpuTexelFormat::kBGRA8:
            t[0] = cpuToUnorm8(rgba[2]), t[1] = cpuToUnorm8(rgba[1]), t[2] = cpuToUnorm8(rgba[0]),
            t[3] = cpuToUnorm8(rgba[3]);
            return;
        case ND3D11CpuTexelFormat::kRGBA16:
            for (int i = 0; i < 4; ++i) {
                const uint16_t v = uint16_t(cpuToUnorm(rgba[i], 65535));
                std::memcpy(t + 2 * i, &v, 2);
            }
            return;
        case ND3D11CpuTexelFormat::kRGBA16F:
            for (int i = 0; i < 4; ++i) {
                const uint16_t v = cpuFloatToHalf(rgba[i]);
                std::memcpy(t + 2 * i, &v, 2);
            }
            return;
        case ND3D11CpuTexelFormat::kRGB10A2: {
            const uint32_t v = cpuToUnorm(rgba[0], 1023) | cpuToUnorm(rgba[1], 1023) << 10 |
                               cpuToUnorm(rgba[2], 1023) << 20 | cpuToUnorm(rgba[3], 3) << 30;
            std::memcpy(t, &v, 4);
            return;
        }
        default:
            return;
    }
}

// ---- textures ----

namespace {

// A texel index under an addressing mode; -1 for the border.
int32_t cpuAddress(int32_t i, int32_t size, ND3D11TextureAddressMode mode) {
    switch (mode) {
        case kND3D11AddressWrap: {
            const int32_t m = i % size;
            return m < 0 ? m + size : m;
        }
        case kND3D11AddressMirror: {
            const int32_t period = 2 * size;
            int32_t m = i % period;
            if (m < 0) m += period;
            return m < size ? m : period - 1 - m;
        }
        case kND3D11AddressBorder:
            return i < 0 || i >= size ? -1 : i;
        default:
            return std::clamp(i, 0, size - 1);
    }
}

}  // namespace

void ND3D11CpuTexture::load(int32_t x, int32_t y, float rgba[4]) const {
    if (!bound() || x < 0 || y < 0 || x >= width || y >= height) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    nd3d11CpuLoadTexel(format, texels + size_t(y) * pitch + size_t(x) * nd3d11CpuTexelBytes(format), rgba);
}

void ND3D11CpuTexture::sample(float u, float v, float rgba[4]) const {
    if (!bound()) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    const uint32_t bytes = nd3d11CpuTexelBytes(format);
    auto texel = [&](int32_t x, int32_t y, float out[4]) {
        const int32_t ax = cpuAddress(x, width, addressU), ay = cpuAddress(y, height, addressV);
        if (ax < 0 || ay < 0) {
            std::memcpy(out, border, sizeof(float) * 4);
            return;
        }
        nd3d11CpuLoadTexel(format, texels + size_t(ay) * pitch + size_t(ax) * bytes, out);
    };
    const float x = u * float(width), y = v * float(height);
    if (!std::isfinite(x) || !std::isfinite(y)) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    if (!linear) {
        texel(int32_t(std::floor(x)), int32_t(std::floor(y)), rgba);
        return;
    }
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    const float wx = fx - bx, wy = fy - by;
    const int32_t ix = int32_t(bx), iy = int32_t(by);
    float t00[4], t10[4], t01[4], t11[4];
    texel(ix, iy, t00);
    texel(ix + 1, iy, t10);
    texel(ix, iy + 1, t01);
    texel(ix + 1, iy + 1, t11);
    for (int c = 0; c < 4; ++c) {
        const float top = t00[c] + (t10[c] - t00[c]) * wx;
        const float bottom = t01[c] + (t11[c] - t01[c]) * wx;
        rgba[c] = top + (bottom - top) * wy;
    }
}

// ---- drawing ----

uint64_t nd3d11CpuRasterize(const ND3D11CpuDraw& draw, ND3D11PrimitiveTopology topology,
                            const ND3D11CpuVertexOut* vertices, uint32_t count) {
    CpuRasterizer rasterizer(draw);
    if (!rasterizer.usable() || !vertices) return 0;
    switch (topology) {
        case kND3D11TopologyTriangleList:
            for (uint32_t i = 0; i + 2 < count; i += 3)
                rasterizer.triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
            break;
        case kND3D11TopologyTriangleStrip:
            // Every second triangle's first two vertices swap, so that all keep the strip's winding.
            for (uint32_t i = 0; i + 2 < count; ++i) {
                if (i % 2 == 0)
                    rasterizer.triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
                else
                    rasterizer.triangle(vertices[i + 1], vertices[i], vertices[i + 2]);
            }
            break;
        case kND3D11TopologyLineList:
            for (uint32_t i = 0; i + 1 < count; i += 2) rasterizer.line(vertices[i], vertices[i + 1]);
            break;
        case kND3D11TopologyLineStrip:
            for (uint32_t i = 0; i + 1 < count; ++i) rasterizer.line(vertices[i], vertices[i + 1]);
            break;
        case kND3D11TopologyPointList:
            for (uint32_t i = 0; i < count; ++i) rasterizer.point(vertices[i]);
            break;
        default:
            break;
    }
    return rasterizer.shaded();
}

void nd3d11CpuClear(const ND3D11CpuTarget& target, const float rgba[4]) {
    const uint32_t bytes = nd3d11CpuTexelBytes(target.format);
    if (!target.texels || bytes == 0 || target.format == ND3D11CpuTexelFormat::kDepth24S8) return;
    uint8_t texel[8];
    nd3d11CpuStoreTexel(target.format, texel, rgba);
    const size_t rowBytes = size_t(target.width) * bytes;
    uint8_t* first = target.texels;
    if (bytes == 4) {
        uint32_t value;
        std::memcpy(&value, texel, 4);
        uint32_t* words = reinterpret_cast<uint32_t*>(first);
        std::fill(words, words + target.width, value);
    } else {
        for (int32_t x = 0; x < target.width; ++x) std::memcpy(first + size_t(x) * bytes, texel, bytes);
    }
    for (int32_t y = 1; y < target.height; ++y)
        std::memcpy(target.texels + size_t(y) * target.pitch, first, rowBytes);
}

void nd3d11CpuClearDepthStencil(const ND3D11CpuTarget& target, uint32_t flags, float depth, uint8_t stencil) {
    if (!target.texels || target.format != ND3D11CpuTexelFormat::kDepth24S8) return;
    const uint32_t depthBits = cpuToUnorm(std::clamp(depth, 0.0f, 1.0f), 0xFFFFFF);
    uint32_t keep = 0xFFFFFFFFu, set = 0;
    if (flags & kND3D11ClearDepth) keep &= 0xFF000000u, set |= depthBits;
    if (flags & kND3D11ClearStencil) keep &= 0x00FFFFFFu, set |= uint32_t(stencil) << 24;
    for (int32_t y = 0; y < target.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(target.texels + size_t(y) * target.pitch);
        for (int32_t x = 0; x < target.width; ++x) row[x] = (row[x] & keep) | set;
    }
}
