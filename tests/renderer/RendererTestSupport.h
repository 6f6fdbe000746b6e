// What the renderer's tests share: a 64 × 48 window on the program's private display, a render manager
// on a Direct3D 11 (stand-in) context with the renderer's effects and the shadow model, one render tree
// the sprites go into, applied at once (the test is the render pass), and read-backs.
#pragma once

#include <gtest/gtest.h>

#include <QWindow>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/scene/NGLRenderTree.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace rendertest {

constexpr int kViewWidth = 64;
constexpr int kViewHeight = 48;

using RGBA = std::array<int, 4>;

class HandClock : public NGLFrameClock {
public:
    double now() override { return now_; }
    double now_ = 100.0;
};

class Pixels : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A sprite of the class, attached, point sampled, in the tree.
    template <class T>
    NRef<T> add() {
        NRef<T> made = nnew<T>();
        made->initWithRenderManager(manager.get());
        made->setTextureOption(0);
        tree->addChild(made.get());
        return made;
    }
    // Renders a frame; the view's pixels, the bottom row first.
    std::vector<uint8_t> frame();
    static RGBA at(const std::vector<uint8_t>& pixels, int x, int y) {
        const uint8_t* p = &pixels[(size_t(y) * kViewWidth + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static bool near(RGBA a, RGBA b, int tolerance) {
        for (size_t k = 0; k < 4; ++k)
            if (std::abs(a[k] - b[k]) > tolerance) return false;
        return true;
    }

    std::unique_ptr<QWindow> window;
    NDXGIWindow handle = nullptr;
    NRef<NGLDirectX11ContextWin32> context;
    NRef<NGLRenderManager> manager;
    NRef<HandClock> clock;
    NRef<NGLRenderTree> tree;
};

}  // namespace rendertest
