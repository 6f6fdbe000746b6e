// What the renderer's tests share: a 64 × 48 window on the program's private display, a render manager
// on a Direct3D 11 (stand-in) context with the renderer's effects and the shadow model, one render tree
// the sprites go into, applied at once (the test is the render pass), and read-backs
// (support/NGLPixelFixture.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ngl/NGLTestSupport.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "support/NGLPixelFixture.h"

namespace rendertest {

constexpr int kViewWidth = 64;
constexpr int kViewHeight = 48;

using RGBA = testgl::PixelRGBA;

class Pixels : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override;
};

// Changes through the manager's transactions, deferred updates run by hand and a clock moved by the
// test: animations run frame after frame at the times the test picks.
class AnimatedPixels : public Pixels {
protected:
    void SetUp() override;
    void TearDown() override;
    // The deferred updates posted so far, then a frame `seconds` after `start`.
    void at(double seconds);

    double start = 0;
    ngltest::HandPoster poster;
};

// A layer holder in the tree over the whole view, and the renderer's part of a pass.
class HolderPixels : public Pixels {
protected:
    void SetUp() override;
    void TearDown() override;
    // The layers brought up to date (when one asks) under the manager's lock, the deferred updates
    // run as the view does before it draws, then the frame drawn; the view's pixels.
    std::vector<uint8_t> pass();
    // The pixel of column x, row y counted from the top (position rectangles are top-down).
    RGBA atTopDown(const std::vector<uint8_t>& pixels, int x, int y) const {
        return at(pixels, x, kViewHeight - 1 - y);
    }

    NRef<QDGLLayerHolder> holder;
};

}  // namespace rendertest
