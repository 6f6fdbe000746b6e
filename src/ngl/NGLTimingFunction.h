// The curve of an animated property: an 8-byte value record (a 32-bit mode, then 32 bits of
// parameters) copied by value into every animated transaction entry and handed to the value classes
// when they interpolate. Plain data: no lock, no object, usable on any thread.
//
// Modes:
//   0 uniform     a + (b - a)·t
//   1 power       a + (b - a)·t^p                     (p: the float parameter)
//   2 quadratic   (1 - t)²·a + 2t(1 - t)·p + t²·b     (p: an absolute control value)
//   3 overshoot   a cubic Bézier through control values 0.058 and 1.09 (ends a little above the
//                 target before settling on it)
//   4 dip         from the target back to the start until the first threshold, the start until the
//                 second, then on to the target (thresholds: two 16-bit fractions of 65535)
// Any other mode evaluates to 0.
//
// All arithmetic is single precision, as the values it shapes are; only the power is taken in double.
#pragma once

#include <cstdint>
#include <cstring>

enum : int32_t {
    kNGLTimingUniform = 0,
    kNGLTimingPower = 1,
    kNGLTimingQuadratic = 2,
    kNGLTimingOvershoot = 3,
    kNGLTimingDip = 4,
};

struct NGLTimingFunction {
    int32_t mode;
    // The float parameter (modes 1 and 2) or the two thresholds, first in the lower address (mode 4).
    uint32_t parameterBits;

    // Mode 0 with the parameter 1.0.
    NGLTimingFunction() : mode(kNGLTimingUniform), parameterBits(floatBits(1.0f)) {}
    NGLTimingFunction(int32_t curveMode, float parameter)
        : mode(curveMode), parameterBits(floatBits(parameter)) {}

    static NGLTimingFunction uniform() { return NGLTimingFunction(); }
    static NGLTimingFunction power(float exponent) { return NGLTimingFunction(kNGLTimingPower, exponent); }
    static NGLTimingFunction quadratic(float control) {
        return NGLTimingFunction(kNGLTimingQuadratic, control);
    }
    static NGLTimingFunction overshoot() { return NGLTimingFunction(kNGLTimingOvershoot, 1.0f); }
    static NGLTimingFunction dip(uint16_t firstThreshold, uint16_t secondThreshold) {
        NGLTimingFunction f;
        f.mode = kNGLTimingDip;
        uint16_t pair[2] = {firstThreshold, secondThreshold};
        std::memcpy(&f.parameterBits, pair, sizeof(pair));
        return f;
    }

    float parameter() const {
        float p;
        std::memcpy(&p, &parameterBits, sizeof(p));
        return p;
    }
    // The thresholds of mode 4 as fractions (value / 65535).
    float firstThreshold() const { return threshold(0); }
    float secondThreshold() const { return threshold(1); }

    // The value at progress t on the way from a to b.
    float evaluate(float a, float b, float t) const;
    // The time (in units of `scale`, the duration) at which the curve from a to c passes the current
    // value v. Every mode but the dip answers the inverse of the uniform curve; the dip answers the
    // inverse of its first phase.
    float timeFor(float a, float v, float c, float scale) const;

    // The names the scene graph uses for the same two operations.
    float interpolate(float start, float target, float fraction) const {
        return evaluate(start, target, fraction);
    }
    float timeOffset(float start, float current, float target, float duration) const {
        return timeFor(start, current, target, duration);
    }

    bool operator==(const NGLTimingFunction& other) const {
        return mode == other.mode && parameterBits == other.parameterBits;
    }
    bool operator!=(const NGLTimingFunction& other) const { return !(*this == other); }

private:
    static uint32_t floatBits(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
    float threshold(int index) const {
        uint16_t pair[2];
        std::memcpy(pair, &parameterBits, sizeof(pair));
        return static_cast<float>(pair[index]) / 65535.0f;
    }
};
static_assert(sizeof(NGLTimingFunction) == 8, "the timing record is 8 bytes");

// The scene graph's name of the record.
using NGLAnimationTiming = NGLTimingFunction;
