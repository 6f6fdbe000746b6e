#include "ngl/NGLTimingFunction.h"

#include <cmath>

namespace {

// The overshoot curve's control values.
constexpr float kOvershootFirst = 0.058f;
constexpr float kOvershootSecond = 1.09f;
// Differences below this count as no distance at all when inverting a curve.
constexpr double kNoDistance = 1e-5;

}  // namespace

float NGLTimingFunction::evaluate(float a, float b, float t) const {
    switch (mode) {
        case kNGLTimingUniform:
            return a + (b - a) * t;
        case kNGLTimingPower:
            return a + (b - a) * static_cast<float>(
                                     std::pow(static_cast<double>(t), static_cast<double>(parameter())));
        case kNGLTimingQuadratic: {
            float u = 1.0f - t;
            return u * u * a + 2.0f * t * u * parameter() + t * t * b;
        }
        case kNGLTimingOvershoot: {
            float u = 1.0f - t;
            float s = 3.0f * t * u * u * kOvershootFirst + 3.0f * t * t * u * kOvershootSecond + t * t * t;
            return (1.0f - s) * a + s * b;
        }
        case kNGLTimingDip: {
            float d = firstThreshold();
            float e = secondThreshold();
            if (t < d) return b + (t / d) * (a - b);
            if (t < e) return a;
            return a + ((t - e) / (1.0f - e)) * (b - a);
        }
        default:
            return 0.0f;
    }
}

float NGLTimingFunction::timeFor(float a, float v, float c, float scale) const {
    if (mode == kNGLTimingDip) {
        float s = firstThreshold() * scale;
        if (std::fabs(static_cast<double>(v - a)) < kNoDistance) return s;
        if (std::fabs(static_cast<double>(a - c)) < kNoDistance) return 0.0f;
        return (v - c) / (a - c) * s;
    }
    if (std::fabs(static_cast<double>(c - a)) < kNoDistance) return 0.0f;
    return (v - a) / (c - a) * scale;
}
