// What the root renderer's tooltip and notification tests share: a render manager on a real
// Direct3D 11 context (llvmpipe under the program's Xvfb; support/NGLPixelFixture.h), its frame clock
// moved by hand and its deferred updates run by hand, a render tree registered for input, and the
// root renderer with a frame of 800 × 600 points.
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
#include "support/NGLPixelFixture.h"

namespace ngltooltip {

class OverlayFixture : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        openContext(160, 120);
        if (HasFatalFailure()) return;
        handClock = nadoptNew(new ngltest::ManualClock);
        manager->setFrameClock(handClock.get());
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
        NGLPixelTest::TearDown();
    }
    // One turn of the GUI thread: the posted deferred update, then a frame at the clock's time.
    bool pass() {
        poster.runAll();
        return manager->renderFrame();
    }
    // The same `seconds` later.
    bool frameAfter(double seconds) {
        handClock->advance(seconds);
        return pass();
    }
    void move(double x, double y) {
        manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{x, y}).get());
    }

    // The NGL tests' locked clock: the notification tests record from a worker thread too.
    NRef<ngltest::ManualClock> handClock;
    ngltest::HandPoster poster;
    NRef<NGLNotifierRenderer> root;
};

}  // namespace ngltooltip
