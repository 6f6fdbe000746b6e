// What a layouter reads of each child and produces for its object: the extent along the three axes,
// the minimum extent, and whether the object may stretch along each axis. A cleared record is all
// zero and false.
#pragma once

struct NGLLayoutMetrics {
    double width = 0, height = 0, depth = 0;
    double minimumWidth = 0, minimumHeight = 0, minimumDepth = 0;
    bool flexibleX = false, flexibleY = false, flexibleZ = false;
};

// A size along the three axes (layout sizes and hints).
struct NGLLayoutSize {
    double width = 0, height = 0, depth = 0;
};
