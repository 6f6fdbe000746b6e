// Plain geometry structures, passed by value, and the few functions the system uses on them. Edges:
// the left and top edges belong to a rectangle, the right and bottom edges do not.
#pragma once

#include <cstdint>

#include "foundation/core/NRange.h"

// The type encodings of boxed values (NValue).
constexpr char kNRangeTypeEncoding[] = "{NRange=LL}";
constexpr char kNPointerTypeEncoding[] = "^v";

inline int64_t nmaxInt64(int64_t a, int64_t b) {
    return a > b ? a : b;
}

// The rectangle operations NRect and NIntRect share, for either coordinate type. Integer rectangles
// may come from remote peers with any values: their edges are computed saturating at the 64-bit
// limits, so no operation overflows.
namespace ngeometry {

inline int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}
inline int64_t saturatingSubtract(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}
inline double saturatingAdd(double a, double b) {
    return a + b;
}
inline double saturatingSubtract(double a, double b) {
    return a - b;
}

// The smallest rectangle holding both (no special case for empty rectangles).
template <class Rect>
Rect unionOf(Rect a, Rect b) {
    auto x = a.origin.x < b.origin.x ? a.origin.x : b.origin.x;
    auto y = a.origin.y < b.origin.y ? a.origin.y : b.origin.y;
    auto ra = saturatingAdd(a.origin.x, a.size.width), rb = saturatingAdd(b.origin.x, b.size.width);
    auto ba = saturatingAdd(a.origin.y, a.size.height), bb = saturatingAdd(b.origin.y, b.size.height);
    return Rect{{x, y}, {saturatingSubtract(ra > rb ? ra : rb, x), saturatingSubtract(ba > bb ? ba : bb, y)}};
}

template <class Rect, class Point>
bool contains(Rect r, Point p) {
    return r.origin.x <= p.x && p.x < saturatingAdd(r.origin.x, r.size.width) && r.origin.y <= p.y &&
           p.y < saturatingAdd(r.origin.y, r.size.height);
}

// Rectangles that only touch do not intersect.
template <class Rect>
bool intersect(Rect a, Rect b) {
    return !(a.origin.x >= saturatingAdd(b.origin.x, b.size.width) ||
             b.origin.x >= saturatingAdd(a.origin.x, a.size.width) ||
             a.origin.y >= saturatingAdd(b.origin.y, b.size.height) ||
             b.origin.y >= saturatingAdd(a.origin.y, a.size.height));
}

}  // namespace ngeometry

struct NPoint {
    double x;
    double y;
    static const char* typeEncoding() { return "{NPoint=ff}"; }
};

struct NSize {
    double width;
    double height;
    static const char* typeEncoding() { return "{NSize=ff}"; }
};

struct NRect {
    NPoint origin;
    NSize size;
    static const char* typeEncoding() { return "{NRect=ffff}"; }

    static NRect unionRect(NRect a, NRect b) { return ngeometry::unionOf(a, b); }
    static bool containsPoint(NRect r, NPoint p) { return ngeometry::contains(r, p); }
    static bool intersectsRect(NRect a, NRect b) { return ngeometry::intersect(a, b); }
    static bool isEqualToRect(NRect a, NRect b) {
        return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
               a.size.height == b.size.height;
    }
};

struct NIntPoint {
    int64_t x;
    int64_t y;
    static const char* typeEncoding() { return "{NIntPoint=LL}"; }
    // Each coordinate truncated toward zero (saturated at the 64-bit limits; NaN gives 0).
    static NIntPoint fromPoint(NPoint p);
};

struct NIntSize {
    int64_t width;
    int64_t height;
    static const char* typeEncoding() { return "{NIntSize=LL}"; }
};

struct NIntRect {
    NIntPoint origin;
    NIntSize size;
    static const char* typeEncoding() { return "{NIntRect=LLLL}"; }

    static NIntRect unionRect(NIntRect a, NIntRect b) { return ngeometry::unionOf(a, b); }
    // The common part; all zero when the rectangles do not overlap.
    static NIntRect intersection(NIntRect a, NIntRect b) {
        int64_t x = nmaxInt64(a.origin.x, b.origin.x);
        int64_t y = nmaxInt64(a.origin.y, b.origin.y);
        int64_t ra = ngeometry::saturatingAdd(a.origin.x, a.size.width);
        int64_t rb = ngeometry::saturatingAdd(b.origin.x, b.size.width);
        int64_t ba = ngeometry::saturatingAdd(a.origin.y, a.size.height);
        int64_t bb = ngeometry::saturatingAdd(b.origin.y, b.size.height);
        int64_t right = ra < rb ? ra : rb, bottom = ba < bb ? ba : bb;
        if (x >= right || y >= bottom) return NIntRect{{0, 0}, {0, 0}};
        return NIntRect{{x, y}, {right - x, bottom - y}};
    }
    static bool containsPoint(NIntRect r, NIntPoint p) { return ngeometry::contains(r, p); }
    static bool intersectsRect(NIntRect a, NIntRect b) { return ngeometry::intersect(a, b); }
    static bool intersects(NIntRect a, NIntRect b) { return intersectsRect(a, b); }
    static NIntRect rectWithCorners(NIntPoint first, NIntPoint second) {
        return NIntRect{first, {second.x - first.x, second.y - first.y}};
    }
    // Carries a point from the source rectangle's space into the target's, rounding to the closest
    // integer (halves away from zero); a source of width or height 0 maps to the target's origin.
    static NIntPoint mapPoint(NIntRect source, NIntPoint point, NIntRect target);
};
