// What the renderer's tests share: a 64 × 48 window on the program's private display, a render manager
// on a Direct3D 11 (stand-in) context with the renderer's effects and the shadow model, one render tree
// the sprites go into, applied at once (the test is the render pass), and read-backs
// (support/NGLPixelFixture.h).
#pragma once

#include <gtest/gtest.h>

#include "support/NGLPixelFixture.h"

namespace rendertest {

constexpr int kViewWidth = 64;
constexpr int kViewHeight = 48;

using RGBA = testgl::PixelRGBA;

class Pixels : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override;
};

}  // namespace rendertest
