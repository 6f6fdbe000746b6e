#include "ngl/scene/NGLValues.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// One 64-bit component through the curve in single precision, widened again.
double curve(double from, double to, float progress, const NGLTimingFunction& timing) {
    return static_cast<double>(timing.evaluate(static_cast<float>(from), static_cast<float>(to), progress));
}

// The time offset of one component, in single precision.
float offset(double from, double current, double to, float duration, const NGLTimingFunction& timing) {
    return timing.timeFor(static_cast<float>(from), static_cast<float>(current), static_cast<float>(to),
                          duration);
}

// The largest of the components' offsets.
float largest(std::initializer_list<float> offsets) {
    float best = *offsets.begin();
    for (float o : offsets) best = std::max(best, o);
    return best;
}

// The target answered unchanged when it is not of the receiver's class.
NRef<NObject> foreignTarget(NObject* to) {
    return NRef<NObject>(to);
}

}  // namespace

// ---- NGLNPointValue ----

NRef<NGLNPointValue> NGLNPointValue::valueWithPoint(NPoint point) {
    return nnew<NGLNPointValue>(point);
}

void* NGLNPointValue::cast(const char* token) {
    N_CAST_AS(NGLNPointValue)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MGLInterpolatable)
    return nullptr;
}

NRef<NObject> NGLNPointValue::interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) {
    NGLNPointValue* target = ncast<NGLNPointValue>(to);
    if (!target) return foreignTarget(to);
    return valueWithPoint(NPoint{curve(point_.x, target->point_.x, progress, timing),
                                 curve(point_.y, target->point_.y, progress, timing)});
}

float NGLNPointValue::timeOffsetFrom(NObject* from, NObject* to, float duration,
                                     const NGLTimingFunction& timing) {
    NGLNPointValue* a = ncast<NGLNPointValue>(from);
    NGLNPointValue* c = ncast<NGLNPointValue>(to);
    if (!a || !c) return 0.0f;
    return largest({offset(a->point_.x, point_.x, c->point_.x, duration, timing),
                    offset(a->point_.y, point_.y, c->point_.y, duration, timing)});
}

// ---- NGLNSizeValue ----

NRef<NGLNSizeValue> NGLNSizeValue::valueWithSize(NSize size) {
    return nnew<NGLNSizeValue>(size);
}

void* NGLNSizeValue::cast(const char* token) {
    N_CAST_AS(NGLNSizeValue)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MGLInterpolatable)
    return nullptr;
}

NRef<NObject> NGLNSizeValue::interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) {
    NGLNSizeValue* target = ncast<NGLNSizeValue>(to);
    if (!target) return foreignTarget(to);
    return valueWithSize(NSize{curve(size_.width, target->size_.width, progress, timing),
                               curve(size_.height, target->size_.height, progress, timing)});
}

float NGLNSizeValue::timeOffsetFrom(NObject* from, NObject* to, float duration,
                                    const NGLTimingFunction& timing) {
    NGLNSizeValue* a = ncast<NGLNSizeValue>(from);
    NGLNSizeValue* c = ncast<NGLNSizeValue>(to);
    if (!a || !c) return 0.0f;
    return largest({offset(a->size_.width, size_.width, c->size_.width, duration, timing),
                    offset(a->size_.height, size_.height, c->size_.height, duration, timing)});
}

// ---- NGLRectValue ----

NRef<NGLRectValue> NGLRectValue::valueWithRect(NRect rect) {
    return nnew<NGLRectValue>(rect);
}

void* NGLRectValue::cast(const char* token) {
    N_CAST_AS(NGLRectValue)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MGLInterpolatable)
    return nullptr;
}

NRef<NObject> NGLRectValue::interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) {
    NGLRectValue* target = ncast<NGLRectValue>(to);
    if (!target) return foreignTarget(to);
    const NRect& a = rect_;
    const NRect& b = target->rect_;
    return valueWithRect(NRect{
        {curve(a.origin.x, b.origin.x, progress, timing), curve(a.origin.y, b.origin.y, progress, timing)},
        {curve(a.size.width, b.size.width, progress, timing),
         curve(a.size.height, b.size.height, progress, timing)}});
}

float NGLRectValue::timeOffsetFrom(NObject* from, NObject* to, float duration,
                                   const NGLTimingFunction& timing) {
    NGLRectValue* a = ncast<NGLRectValue>(from);
    NGLRectValue* c = ncast<NGLRectValue>(to);
    if (!a || !c) return 0.0f;
    const NRect& s = a->rect_;
    const NRect& e = c->rect_;
    return largest({offset(s.origin.x, rect_.origin.x, e.origin.x, duration, timing),
                    offset(s.origin.y, rect_.origin.y, e.origin.y, duration, timing),
                    offset(s.size.width, rect_.size.width, e.size.width, duration, timing),
                    offset(s.size.height, rect_.size.height, e.size.height, duration, timing)});
}

// ---- NGLBBoxValue ----

NRef<NGLBBoxValue> NGLBBoxValue::valueWithBox(const NGLBBox& box) {
    return nnew<NGLBBoxValue>(box);
}

void* NGLBBoxValue::cast(const char* token) {
    N_CAST_AS(NGLBBoxValue)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MGLInterpolatable)
    return nullptr;
}

NRef<NObject> NGLBBoxValue::interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) {
    NGLBBoxValue* target = ncast<NGLBBoxValue>(to);
    if (!target) return foreignTarget(to);
    const NGLBBox& a = box_;
    const NGLBBox& b = target->box_;
    return valueWithBox(NGLBBox::initWithBox(
        curve(a.x, b.x, progress, timing), curve(a.y, b.y, progress, timing),
        curve(a.z, b.z, progress, timing), curve(a.width, b.width, progress, timing),
        curve(a.height, b.height, progress, timing), curve(a.depth, b.depth, progress, timing)));
}

float NGLBBoxValue::timeOffsetFrom(NObject* from, NObject* to, float duration,
                                   const NGLTimingFunction& timing) {
    NGLBBoxValue* a = ncast<NGLBBoxValue>(from);
    NGLBBoxValue* c = ncast<NGLBBoxValue>(to);
    if (!a || !c) return 0.0f;
    const NGLBBox& s = a->box_;
    const NGLBBox& e = c->box_;
    return largest({offset(s.x, box_.x, e.x, duration, timing), offset(s.y, box_.y, e.y, duration, timing),
                    offset(s.z, box_.z, e.z, duration, timing),
                    offset(s.width, box_.width, e.width, duration, timing),
                    offset(s.height, box_.height, e.height, duration, timing),
                    offset(s.depth, box_.depth, e.depth, duration, timing)});
}

// ---- NGLVectorValue ----

NRef<NGLVectorValue> NGLVectorValue::valueWithVector(const NGLVector4& vector) {
    return nnew<NGLVectorValue>(vector);
}

NRef<NGLVectorValue> NGLVectorValue::valueWithFloats(float x, float y, float z, float w) {
    return nnew<NGLVectorValue>(NGLVector4(x, y, z, w));
}

void* NGLVectorValue::cast(const char* token) {
    N_CAST_AS(NGLVectorValue)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MGLInterpolatable)
    return nullptr;
}

NRef<NObject> NGLVectorValue::interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) {
    NGLVectorValue* target = ncast<NGLVectorValue>(to);
    if (!target) return foreignTarget(to);
    return valueWithVector(vector_.interpolate(target->vector_, progress, timing));
}

float NGLVectorValue::timeOffsetFrom(NObject* from, NObject* to, float duration,
                                     const NGLTimingFunction& timing) {
    NGLVectorValue* a = ncast<NGLVectorValue>(from);
    NGLVectorValue* c = ncast<NGLVectorValue>(to);
    if (!a || !c) return 0.0f;
    const NGLVector4& s = a->vector_;
    const NGLVector4& e = c->vector_;
    return largest(
        {timing.timeFor(s.x, vector_.x, e.x, duration), timing.timeFor(s.y, vector_.y, e.y, duration),
         timing.timeFor(s.z, vector_.z, e.z, duration), timing.timeFor(s.w, vector_.w, e.w, duration)});
}

// ---- NGLFloatArrayValue ----

NRef<NGLFloatArrayValue> NGLFloatArrayValue::valueWithFloats(const float* floats, uint64_t count) {
    NRef<NGLFloatArrayValue> value = nadoptNew(new NGLFloatArrayValue);
    if (!floats) count = 0;
    if (count > 0) {
        value->floats_ = new float[count];
        std::memcpy(value->floats_, floats, count * sizeof(float));
    }
    value->count_ = count;
    return value;
}

NGLFloatArrayValue::~NGLFloatArrayValue() {
    delete[] floats_;
}

void* NGLFloatArrayValue::cast(const char* token) {
    N_CAST_AS(NGLFloatArrayValue)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MGLInterpolatable)
    return nullptr;
}

NRef<NObject> NGLFloatArrayValue::interpolateTo(NObject* to, float progress,
                                                const NGLTimingFunction& timing) {
    NGLFloatArrayValue* target = ncast<NGLFloatArrayValue>(to);
    if (!target) return foreignTarget(to);
    uint64_t n = std::min(count_, target->count_);
    NRef<NGLFloatArrayValue> value = nadoptNew(new NGLFloatArrayValue);
    if (n > 0) {
        value->floats_ = new float[n];
        for (uint64_t i = 0; i < n; ++i)
            value->floats_[i] = timing.evaluate(floats_[i], target->floats_[i], progress);
    }
    value->count_ = n;
    return value;
}

float NGLFloatArrayValue::timeOffsetFrom(NObject* from, NObject* to, float duration,
                                         const NGLTimingFunction& timing) {
    NGLFloatArrayValue* a = ncast<NGLFloatArrayValue>(from);
    NGLFloatArrayValue* c = ncast<NGLFloatArrayValue>(to);
    if (!a || !c) return 0.0f;
    uint64_t n = std::min(count_, std::min(a->count_, c->count_));
    if (n == 0) return 0.0f;
    float best = timing.timeFor(a->floats_[0], floats_[0], c->floats_[0], duration);
    for (uint64_t i = 1; i < n; ++i)
        best = std::max(best, timing.timeFor(a->floats_[i], floats_[i], c->floats_[i], duration));
    return best;
}

// ---- NGLTransformValue ----

NRef<NGLTransformValue> NGLTransformValue::valueWithMatrix(const NGLMatrix4& matrix) {
    return nnew<NGLTransformValue>(matrix);
}

void* NGLTransformValue::cast(const char* token) {
    N_CAST_AS(NGLTransformValue)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MGLInterpolatable)
    return nullptr;
}

NRef<NObject> NGLTransformValue::interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) {
    NGLTransformValue* target = ncast<NGLTransformValue>(to);
    if (!target) return foreignTarget(to);
    return valueWithMatrix(NGLMatrix4::interpolate(matrix_, target->matrix_, progress, timing));
}

float NGLTransformValue::timeOffsetFrom(NObject* from, NObject* to, float duration,
                                        const NGLTimingFunction& timing) {
    NGLTransformValue* a = ncast<NGLTransformValue>(from);
    NGLTransformValue* c = ncast<NGLTransformValue>(to);
    if (!a || !c) return 0.0f;
    float best = timing.timeFor(a->matrix_.m[0], matrix_.m[0], c->matrix_.m[0], duration);
    for (int k = 1; k < 16; ++k)
        best = std::max(best, timing.timeFor(a->matrix_.m[k], matrix_.m[k], c->matrix_.m[k], duration));
    return best;
}

// ---- plain holders ----

NRef<NGLBoolValue> NGLBoolValue::valueWithBool(bool value) {
    return nnew<NGLBoolValue>(value);
}

void* NGLBoolValue::cast(const char* token) {
    N_CAST_AS(NGLBoolValue)
    return NObject::cast(token);
}

NRef<NGLMarginValue> NGLMarginValue::valueWithMargins(double left, double right, double top, double bottom) {
    return nnew<NGLMarginValue>(left, right, top, bottom);
}

void* NGLMarginValue::cast(const char* token) {
    N_CAST_AS(NGLMarginValue)
    return NObject::cast(token);
}

NRef<NGLNIntPointValue> NGLNIntPointValue::valueWithPoint(NIntPoint point) {
    return nnew<NGLNIntPointValue>(point);
}

void* NGLNIntPointValue::cast(const char* token) {
    N_CAST_AS(NGLNIntPointValue)
    return NObject::cast(token);
}

NRef<NGLNIntSizeValue> NGLNIntSizeValue::valueWithSize(NIntSize size) {
    return nnew<NGLNIntSizeValue>(size);
}

void* NGLNIntSizeValue::cast(const char* token) {
    N_CAST_AS(NGLNIntSizeValue)
    return NObject::cast(token);
}

NRef<NGLNIntRectValue> NGLNIntRectValue::valueWithRect(NIntRect rect) {
    return nnew<NGLNIntRectValue>(rect);
}

void* NGLNIntRectValue::cast(const char* token) {
    N_CAST_AS(NGLNIntRectValue)
    return NObject::cast(token);
}

NRef<NGLPageButtonsMarginValue> NGLPageButtonsMarginValue::valueWithMargins(double edgeMargin, double spacing,
                                                                            double verticalOffset) {
    return nnew<NGLPageButtonsMarginValue>(edgeMargin, spacing, verticalOffset);
}

void* NGLPageButtonsMarginValue::cast(const char* token) {
    N_CAST_AS(NGLPageButtonsMarginValue)
    return NObject::cast(token);
}
