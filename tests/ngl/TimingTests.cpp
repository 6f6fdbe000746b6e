// The five timing curves sampled against a reference computed here in double precision from the
// curves' definitions (the Bézier of the overshoot from its control points by de Casteljau's
// construction, not from the expanded polynomial), and their inverses.
#include <gtest/gtest.h>

#include <cmath>

#include "ngl/NGLTimingFunction.h"

namespace {

// De Casteljau on the control values (0, c1, c2, 1) of a cubic Bézier.
double bezier(double c1, double c2, double t) {
    double p0 = 0, p1 = c1, p2 = c2, p3 = 1;
    double a = p0 + (p1 - p0) * t, b = p1 + (p2 - p1) * t, c = p2 + (p3 - p2) * t;
    double d = a + (b - a) * t, e = b + (c - b) * t;
    return d + (e - d) * t;
}

// The curves written out from their meaning, in double precision.
double reference(const NGLTimingFunction& f, double a, double b, double t) {
    switch (f.mode) {
        case 0:
            return a * (1 - t) + b * t;
        case 1:
            return a + (b - a) * std::pow(t, static_cast<double>(f.parameter()));
        case 2: {
            // A quadratic Bézier from a through the control value p to b.
            double p = f.parameter();
            double ab = a + (p - a) * t, pb = p + (b - p) * t;
            return ab + (pb - ab) * t;
        }
        case 3: {
            double s = bezier(0.058, 1.09, t);
            return a + (b - a) * s;
        }
        case 4: {
            double d = f.firstThreshold(), e = f.secondThreshold();
            if (t < d) return b - (b - a) * (t / d);  // back from the target to the start
            if (t < e) return a;
            return a + (b - a) * (t - e) / (1 - e);
        }
        default:
            return 0;
    }
}

TEST(NGLTimingFunction, EveryCurveMatchesItsReferenceAcrossTheWay) {
    const NGLTimingFunction curves[] = {
        NGLTimingFunction(),
        NGLTimingFunction::power(2.0f),
        NGLTimingFunction::power(0.5f),
        NGLTimingFunction::quadratic(3.0f),
        NGLTimingFunction::overshoot(),
        NGLTimingFunction::dip(16384, 49152),
        NGLTimingFunction::dip(0, 65535 / 2),
    };
    const float ranges[][2] = {{0, 1}, {-40, 250}, {10, 10}, {100, -3}};
    for (const NGLTimingFunction& f : curves) {
        for (const auto& range : ranges) {
            for (int i = 0; i <= 200; ++i) {
                float t = static_cast<float>(i) / 200.0f;
                if (f.mode == 4 && f.firstThreshold() == 0.0f && t == 0.0f) continue;
                double expected = reference(f, range[0], range[1], t);
                double scale = std::fabs(range[0]) + std::fabs(range[1]) + 1.0;
                EXPECT_NEAR(f.evaluate(range[0], range[1], t), expected, 2e-6 * scale)
                    << "mode " << f.mode << " from " << range[0] << " to " << range[1] << " at " << t;
            }
        }
    }
}

TEST(NGLTimingFunction, TheDipFallsToTheStartHoldsThenRises) {
    NGLTimingFunction dip = NGLTimingFunction::dip(16384, 49152);
    EXPECT_EQ(dip.evaluate(0, 1, 0.0f), 1.0f);
    EXPECT_NEAR(dip.evaluate(0, 1, 0.125f), 0.5f, 1e-3f);
    EXPECT_EQ(dip.evaluate(0, 1, 0.3f), 0.0f);
    EXPECT_EQ(dip.evaluate(0, 1, 0.74f), 0.0f);
    EXPECT_NEAR(dip.evaluate(0, 1, 0.999f), 1.0f, 5e-3f);
    EXPECT_NEAR(dip.firstThreshold(), 0.25f, 1e-4f);
    EXPECT_NEAR(dip.secondThreshold(), 0.75f, 1e-4f);
}

TEST(NGLTimingFunction, TheOvershootPassesAboveTheTargetAndEndsOnIt) {
    NGLTimingFunction f = NGLTimingFunction::overshoot();
    EXPECT_NEAR(f.evaluate(0, 1, 0.5f), 0.5555f, 1e-4f);
    EXPECT_EQ(f.evaluate(0, 1, 1.0f), 1.0f);
    EXPECT_LT(f.evaluate(0, 1, 0.91f), 1.0f);
    EXPECT_GT(f.evaluate(0, 1, 0.92f), 1.0f);
    float best = 0, at = 0;
    for (int i = 0; i <= 1000; ++i) {
        float t = i / 1000.0f;
        float v = f.evaluate(0, 1, t);
        if (v > best) best = v, at = t;
    }
    EXPECT_NEAR(best, 1.0056f, 1e-4f);
    EXPECT_NEAR(at, 0.958f, 2e-3f);
}

TEST(NGLTimingFunction, UnknownModesEvaluateToZeroAndTheDefaultIsUniformWithParameterOne) {
    NGLTimingFunction unknown(9, 1.0f);
    EXPECT_EQ(unknown.evaluate(3, 7, 0.5f), 0.0f);
    NGLTimingFunction plain;
    EXPECT_EQ(plain.mode, 0);
    EXPECT_EQ(plain.parameter(), 1.0f);
    EXPECT_EQ(sizeof(NGLAnimationTiming), 8u);
}

TEST(NGLTimingFunction, TheTimeForAValueInvertsTheUniformCurveOrTheDipsFirstPhase) {
    struct Case {
        NGLTimingFunction f;
        float a, v, c, duration, expected;
    };
    const Case cases[] = {
        {NGLTimingFunction(), 0, 5, 10, 2, 1.0f},
        {NGLTimingFunction::power(2), 0, 5, 10, 2, 1.0f},  // the uniform inverse, whatever the curve
        {NGLTimingFunction(), 3, 3, 3.000001f, 2, 0.0f},   // no distance to cover
        {NGLTimingFunction(), 10, 7, 0, 1, 0.3f},
        {NGLTimingFunction::dip(16384, 49152), 0, 0, 1, 2, 0.5f},  // at the start: the end of phase one
        {NGLTimingFunction::dip(16384, 49152), 0, 0.5f, 1, 2, 0.25f},
        {NGLTimingFunction::dip(16384, 49152), 4, 6, 4, 2, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.f.timeFor(c.a, c.v, c.c, c.duration), c.expected, 1e-4f)
            << "mode " << c.f.mode << " " << c.a << " " << c.v << " " << c.c;
}

}  // namespace
