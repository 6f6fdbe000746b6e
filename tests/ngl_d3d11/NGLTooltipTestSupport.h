// What the root renderer's tooltip and notification tests share: a render manager on a real
// Direct3D 11 context (llvmpipe under the program's Xvfb), its frame clock moved by hand and its
// deferred updates run by hand, a render tree registered for input, and the root renderer with a
// frame of 800 × 600 points.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "NGLD3D11Test.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"

namespace ngltooltip {

class OverlayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<ngldx::TestWindow>(160, 120);
        context = NGLDirectX11ContextWin32::contextWithWindow(window->handle, ngldx::Scene::defaultOptions());
        ASSERT_TRUE(context && context->isValid());
        context->setupDefaultStates();
        manager = NGLRenderManager::managerWithContext(context.get());
        ASSERT_TRUE(manager->stateManager());
        clock = nadoptNew(new ngltest::ManualClock);
        manager->setFrameClock(clock.get());
        manager->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
        root = manager->rootRenderer();
        ASSERT_TRUE(root);
        root->setFrame(NRect{{0, 0}, {800, 600}});
        tree = nnew<NGLRenderTree>();
        tree->initWithRenderManager(manager.get());
        tree->setFrame(NRect{{0, 0}, {800, 600}});
        manager->addRenderer(tree.get());
        pass();
    }
    void TearDown() override {
        tree = nullptr;
        root = nullptr;
        if (manager) manager->shutdown();
        poster.drop();
        manager = nullptr;
        context = nullptr;
        window.reset();
    }
    // One turn of the GUI thread: the posted deferred update, then a frame at the clock's time.
    bool pass() {
        poster.runAll();
        return manager->renderFrame();
    }
    // The same `seconds` later.
    bool frameAfter(double seconds) {
        clock->advance(seconds);
        return pass();
    }
    void move(double x, double y) {
        manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{x, y}).get());
    }

    std::unique_ptr<ngldx::TestWindow> window;
    NRef<NGLDirectX11ContextWin32> context;
    NRef<NGLRenderManager> manager;
    NRef<ngltest::ManualClock> clock;
    ngltest::HandPoster poster;
    NRef<NGLNotifierRenderer> root;
    NRef<NGLRenderTree> tree;
};

}  // namespace ngltooltip
