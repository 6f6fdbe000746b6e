// An axis-aligned box of the scene: origin (x, y, z) and size (width, height, depth), 64-bit floats.
// Empty when all six are exactly 0 (the default).
#pragma once

#include "ngl/NGLMath.h"

struct NGLBBox {
    double x = 0, y = 0, z = 0;
    double width = 0, height = 0, depth = 0;

    NGLBBox() = default;
    NGLBBox(double bx, double by, double bz, double bwidth, double bheight, double bdepth)
        : x(bx), y(by), z(bz), width(bwidth), height(bheight), depth(bdepth) {}
    static NGLBBox initWithBox(double x, double y, double z, double width, double height, double depth) {
        return NGLBBox(x, y, z, width, height, depth);
    }
    void clear() { *this = NGLBBox(); }
    // A NaN component makes the box non-empty.
    bool isEmpty() const { return x == 0 && y == 0 && z == 0 && width == 0 && height == 0 && depth == 0; }
    bool isEqual(const NGLBBox& b) const {
        return x == b.x && y == b.y && z == b.z && width == b.width && height == b.height && depth == b.depth;
    }

    // The smallest box holding both; an empty other changes nothing, and an empty box becomes a copy
    // of the other.
    void unionWith(const NGLBBox& other);
    // The eight corners, each with w = 1: (x, y, z), (x+w, y, z), (x+w, y+h, z), (x, y+h, z), then the
    // same four at z + depth.
    void corners(NGLVector4 out[8]) const;
    // Origin the smallest x, y, z of the points, size the largest minus the smallest.
    void setFromPoints(const NGLVector4 points[8]);
    // Each corner transformed by the matrix (no division by w), then setFromPoints.
    void transformBy(const NGLMatrix4& matrix);
};
