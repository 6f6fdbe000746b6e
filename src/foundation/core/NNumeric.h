// Small numeric helpers shared by graphics, video, user-interface and cipher code.
#pragma once

#include <cmath>
#include <cstdint>

// A NaN operand makes the comparison false, so the second operand is the answer.
inline double maxDouble(double a, double b) {
    return a > b ? a : b;
}
inline float maxFloat(float a, float b) {
    return a > b ? a : b;
}
inline double minDouble(double a, double b) {
    return a < b ? a : b;
}
inline float minFloat(float a, float b) {
    return a < b ? a : b;
}

// Rounds halves toward positive infinity: 2.5 gives 3, -2.5 gives -2.
inline double integerHalfUp(double x) {
    double f = std::floor(x);
    return (x - f < 0.5) ? f : std::ceil(x);
}

// The smallest multiple of step not below value (for value >= 0, step > 0); the remainder is
// truncated toward zero, so alignUp(-5, 4) is 0.
inline int64_t alignUp(int64_t value, int64_t step) {
    int64_t t = value + step - 1;
    return t - t % step;
}
inline int32_t alignUp32(int32_t value, int32_t step) {
    int32_t t = value + step - 1;
    return t - t % step;
}
