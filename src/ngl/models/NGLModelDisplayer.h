// A textured object that draws its model (key 12) with its effect (key 10) as the chosen primitive:
// 1 line list, 2 line strip, 4 triangle list (the default), 6 triangle strip. Lines are drawn with the
// line width (points, times the screen scale and the pass's resolution scale) where the back end has
// line widths; the polygon offset, when enabled, pushes the drawing back in depth so that lines drawn
// over the same faces win the depth test. The texture (key 14), when ready, is bound to unit 0.
//
// Uniforms: "u_mvpMatrix" (world, then the pass's projection and output orientation), "u_mvMatrix"
// (the world matrix) and "u_nMatrix" (its normal matrix).
//
// Keys (others go to the textured object): 16 primitive type (int), 17 line width (float), 18 polygon
// offset enabled (bool). No value stores 4, 0 and false.
//
// Threading: recording and the getters on any thread; apply and draw on the render pass. Lifetime: as
// for the textured object.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLTexturedObject.h"

enum : int32_t {
    kNGLModelDisplayerPrimitiveType = 16,
    kNGLModelDisplayerLineWidth = 17,
    kNGLModelDisplayerPolygonOffsetEnabled = 18,
};

// The primitive kinds of the back ends' draw.
enum : int32_t {
    kNGLModelDisplayerLines = 1,
    kNGLModelDisplayerLineStrip = 2,
    kNGLModelDisplayerTriangles = 4,
    kNGLModelDisplayerTriangleStrip = 6,
};

class NGLModelDisplayer : public NGLTexturedObject {
    N_OBJECT(NGLModelDisplayer)
public:
    NGLModelDisplayer() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    void draw(NGLRenderInfo* info) override;

    // Read through pending changes.
    int32_t primitiveType();
    float lineWidth();
    bool polygonOffsetEnabled();
    // Recorded as transactions.
    void setPrimitiveType(int32_t type);
    void setLineWidth(float width);
    void setPolygonOffsetEnabled(bool enabled);

    int32_t appliedPrimitiveType() const { return primitiveType_; }
    float appliedLineWidth() const { return lineWidth_; }
    bool appliedPolygonOffsetEnabled() const { return polygonOffset_; }

protected:
    ~NGLModelDisplayer() override = default;

private:
    int32_t primitiveType_ = kNGLModelDisplayerTriangles;
    float lineWidth_ = 0.0f;
    bool polygonOffset_ = false;
};
