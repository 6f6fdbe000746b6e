#include "ngl/scene/NGLBBox.h"

void NGLBBox::unionWith(const NGLBBox& other) {
    if (other.isEmpty()) return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    double x0 = x < other.x ? x : other.x;
    double y0 = y < other.y ? y : other.y;
    double z0 = z < other.z ? z : other.z;
    double x1 = x + width > other.x + other.width ? x + width : other.x + other.width;
    double y1 = y + height > other.y + other.height ? y + height : other.y + other.height;
    double z1 = z + depth > other.z + other.depth ? z + depth : other.z + other.depth;
    *this = NGLBBox(x0, y0, z0, x1 - x0, y1 - y0, z1 - z0);
}

void NGLBBox::corners(NGLVector4 out[8]) const {
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y), z0 = static_cast<float>(z);
    const float x1 = static_cast<float>(x + width), y1 = static_cast<float>(y + height);
    const float z1 = static_cast<float>(z + depth);
    out[0] = NGLVector4(x0, y0, z0, 1);
    out[1] = NGLVector4(x1, y0, z0, 1);
    out[2] = NGLVector4(x1, y1, z0, 1);
    out[3] = NGLVector4(x0, y1, z0, 1);
    out[4] = NGLVector4(x0, y0, z1, 1);
    out[5] = NGLVector4(x1, y0, z1, 1);
    out[6] = NGLVector4(x1, y1, z1, 1);
    out[7] = NGLVector4(x0, y1, z1, 1);
}

void NGLBBox::setFromPoints(const NGLVector4 points[8]) {
    double low[3] = {points[0].x, points[0].y, points[0].z};
    double high[3] = {low[0], low[1], low[2]};
    for (int i = 1; i < 8; ++i) {
        const double p[3] = {points[i].x, points[i].y, points[i].z};
        for (int c = 0; c < 3; ++c) {
            if (p[c] < low[c]) low[c] = p[c];
            if (p[c] > high[c]) high[c] = p[c];
        }
    }
    *this = NGLBBox(low[0], low[1], low[2], high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

void NGLBBox::transformBy(const NGLMatrix4& matrix) {
    NGLVector4 points[8];
    corners(points);
    for (NGLVector4& point : points) matrix.transformVector(&point);
    setFromPoints(points);
}
