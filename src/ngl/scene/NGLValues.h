// The value classes of NGL properties: small immutable objects that carry structured property values
// (points, sizes, rectangles, boxes, vectors, transforms, float lists, margins, integer geometry,
// flags). The payload is set at creation and never changes, so values are shared by reference between
// threads without locks (counts are atomic).
//
// Seven of them animate by themselves (MGLInterpolatable): NGLNPointValue, NGLNSizeValue,
// NGLRectValue, NGLBBoxValue, NGLVectorValue, NGLFloatArrayValue and NGLTransformValue. Their
// components go through the timing curve one by one in single precision (64-bit components are
// narrowed, then widened again), so in-between values carry single precision only; an animation's
// last step applies the target object itself, in full precision. The others are plain holders: an
// animation of such a property shows the start value until it ends.
//
// Equality is identity (two values with the same payload are different objects), as for any object.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "ngl/NGLMath.h"
#include "ngl/scene/MGLInterpolatable.h"
#include "ngl/scene/NGLBBox.h"

class NGLNPointValue : public NObject, public MGLInterpolatable {
    N_OBJECT(NGLNPointValue)
public:
    explicit NGLNPointValue(NPoint point) : point_(point) {}
    static NRef<NGLNPointValue> valueWithPoint(NPoint point);
    void* cast(const char* token) override;
    NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) override;
    float timeOffsetFrom(NObject* from, NObject* to, float duration,
                         const NGLTimingFunction& timing) override;
    NPoint point() const { return point_; }

private:
    const NPoint point_;
};

class NGLNSizeValue : public NObject, public MGLInterpolatable {
    N_OBJECT(NGLNSizeValue)
public:
    explicit NGLNSizeValue(NSize size) : size_(size) {}
    static NRef<NGLNSizeValue> valueWithSize(NSize size);
    void* cast(const char* token) override;
    NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) override;
    float timeOffsetFrom(NObject* from, NObject* to, float duration,
                         const NGLTimingFunction& timing) override;
    NSize size() const { return size_; }

private:
    const NSize size_;
};

class NGLRectValue : public NObject, public MGLInterpolatable {
    N_OBJECT(NGLRectValue)
public:
    explicit NGLRectValue(NRect rect) : rect_(rect) {}
    static NRef<NGLRectValue> valueWithRect(NRect rect);
    void* cast(const char* token) override;
    NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) override;
    float timeOffsetFrom(NObject* from, NObject* to, float duration,
                         const NGLTimingFunction& timing) override;
    NRect rect() const { return rect_; }

private:
    const NRect rect_;
};

class NGLBBoxValue : public NObject, public MGLInterpolatable {
    N_OBJECT(NGLBBoxValue)
public:
    explicit NGLBBoxValue(const NGLBBox& box) : box_(box) {}
    static NRef<NGLBBoxValue> valueWithBox(const NGLBBox& box);
    void* cast(const char* token) override;
    NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) override;
    float timeOffsetFrom(NObject* from, NObject* to, float duration,
                         const NGLTimingFunction& timing) override;
    NGLBBox box() const { return box_; }

private:
    const NGLBBox box_;
};

class NGLVectorValue : public NObject, public MGLInterpolatable {
    N_OBJECT(NGLVectorValue)
public:
    explicit NGLVectorValue(const NGLVector4& vector) : vector_(vector) {}
    static NRef<NGLVectorValue> valueWithVector(const NGLVector4& vector);
    static NRef<NGLVectorValue> valueWithFloats(float x, float y, float z, float w);
    void* cast(const char* token) override;
    // x, y, z through the curve; w of the in-between value is 1.
    NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) override;
    // Over all four components, w included.
    float timeOffsetFrom(NObject* from, NObject* to, float duration,
                         const NGLTimingFunction& timing) override;
    NGLVector4 vector() const { return vector_; }

private:
    const NGLVector4 vector_;
};

class NGLFloatArrayValue : public NObject, public MGLInterpolatable {
    N_OBJECT(NGLFloatArrayValue)
public:
    // A copy of `count` floats (none for a null run).
    static NRef<NGLFloatArrayValue> valueWithFloats(const float* floats, uint64_t count);
    void* cast(const char* token) override;
    // Element by element over the shorter of the two arrays; the result has that many elements.
    NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) override;
    // Over the shortest of start, target and current; 0 when that is empty.
    float timeOffsetFrom(NObject* from, NObject* to, float duration,
                         const NGLTimingFunction& timing) override;
    uint64_t count() const { return count_; }
    const float* floats() const { return floats_; }
    float floatAtIndex(uint64_t index) const { return floats_[index]; }

protected:
    NGLFloatArrayValue() = default;
    ~NGLFloatArrayValue() override;

private:
    float* floats_ = nullptr;  // owned
    uint64_t count_ = 0;
};

class NGLTransformValue : public NObject, public MGLInterpolatable {
    N_OBJECT(NGLTransformValue)
public:
    explicit NGLTransformValue(const NGLMatrix4& matrix) : matrix_(matrix) {}
    static NRef<NGLTransformValue> valueWithMatrix(const NGLMatrix4& matrix);
    void* cast(const char* token) override;
    // The 16 elements one by one (NGLMatrix4::interpolate); no decomposition.
    NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) override;
    float timeOffsetFrom(NObject* from, NObject* to, float duration,
                         const NGLTimingFunction& timing) override;
    const NGLMatrix4& matrix() const { return matrix_; }

private:
    const NGLMatrix4 matrix_;
};

// ---- plain holders ----

class NGLBoolValue : public NObject {
    N_OBJECT(NGLBoolValue)
public:
    explicit NGLBoolValue(bool value) : value_(value) {}
    static NRef<NGLBoolValue> valueWithBool(bool value);
    void* cast(const char* token) override;
    bool boolValue() const { return value_; }

private:
    const bool value_;
};

class NGLMarginValue : public NObject {
    N_OBJECT(NGLMarginValue)
public:
    NGLMarginValue(double left, double right, double top, double bottom)
        : left_(left), right_(right), top_(top), bottom_(bottom) {}
    // In the order left, right, top, bottom.
    static NRef<NGLMarginValue> valueWithMargins(double left, double right, double top, double bottom);
    void* cast(const char* token) override;
    double left() const { return left_; }
    double right() const { return right_; }
    double top() const { return top_; }
    double bottom() const { return bottom_; }

private:
    const double left_, right_, top_, bottom_;
};

class NGLNIntPointValue : public NObject {
    N_OBJECT(NGLNIntPointValue)
public:
    explicit NGLNIntPointValue(NIntPoint point) : point_(point) {}
    static NRef<NGLNIntPointValue> valueWithPoint(NIntPoint point);
    void* cast(const char* token) override;
    NIntPoint point() const { return point_; }

private:
    const NIntPoint point_;
};

class NGLNIntSizeValue : public NObject {
    N_OBJECT(NGLNIntSizeValue)
public:
    explicit NGLNIntSizeValue(NIntSize size) : size_(size) {}
    static NRef<NGLNIntSizeValue> valueWithSize(NIntSize size);
    void* cast(const char* token) override;
    NIntSize size() const { return size_; }

private:
    const NIntSize size_;
};

class NGLNIntRectValue : public NObject {
    N_OBJECT(NGLNIntRectValue)
public:
    explicit NGLNIntRectValue(NIntRect rect) : rect_(rect) {}
    static NRef<NGLNIntRectValue> valueWithRect(NIntRect rect);
    void* cast(const char* token) override;
    NIntRect rect() const { return rect_; }

private:
    const NIntRect rect_;
};

class NGLPageButtonsMarginValue : public NObject {
    N_OBJECT(NGLPageButtonsMarginValue)
public:
    NGLPageButtonsMarginValue(double edgeMargin, double spacing, double verticalOffset)
        : edgeMargin_(edgeMargin), spacing_(spacing), verticalOffset_(verticalOffset) {}
    static NRef<NGLPageButtonsMarginValue> valueWithMargins(double edgeMargin, double spacing,
                                                            double verticalOffset);
    void* cast(const char* token) override;
    double edgeMargin() const { return edgeMargin_; }
    double spacing() const { return spacing_; }
    double verticalOffset() const { return verticalOffset_; }

private:
    const double edgeMargin_, spacing_, verticalOffset_;
};
