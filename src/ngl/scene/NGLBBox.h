// An axis-aligned box of the scene: origin (x, y, z) and size (width, height, depth), 64-bit floats.
// Empty when all six are exactly 0 (the default).
#pragma once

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
};
