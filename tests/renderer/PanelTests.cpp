// The overlay panel: each show makes it and its contents opaque and waits anew before the fade-out;
// a show during the fade ends it at full opacity; the pointer over the panel (or the hover on
// anything inside it) keeps it up; a faded panel hides itself; its background is a rounded rectangle
// of its colour, and without a colour only its contents show.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "RendererTestSupport.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLSprite.h"
#include "renderer/overlays/QDGLPanel.h"

using namespace rendertest;

namespace {

// A panel at (10, 10, 40, 30) in the tree with one child sprite.
struct PanelScene {
    PanelScene(NGLRenderTree* tree, NGLRenderManager* manager) {
        panel = nnew<QDGLPanel>();
        panel->initWithRenderManager(manager);
        tree->addChild(panel.get());
        child = nnew<NGLSprite>();
        child->initWithRenderManager(manager);
        panel->addChild(child.get());
        child->setFrame(NRect{{4, 4}, {8, 8}});
        panel->setFrame(NRect{{10, 10}, {40, 30}});
    }
    NRef<QDGLPanel> panel;
    NRef<NGLSprite> child;
};

class PanelAnimation : public AnimatedPixels {
protected:
    void SetUp() override {
        AnimatedPixels::SetUp();
        if (HasFatalFailure()) return;
        scene = std::make_unique<PanelScene>(tree.get(), manager.get());
        manager->rootRenderer()->setPointerLocation(NPoint{500, 500});  // far from the panel
        at(0);
    }
    void TearDown() override {
        scene.reset();
        AnimatedPixels::TearDown();
    }
    // Shows the panel at `seconds` (the hide's wait starts with that frame).
    void showAt(double seconds) {
        scene->panel->showAndScheduleHide();
        at(seconds);
    }
    // Frames every 0.05 s from `from` to `to`.
    void stepTo(double from, double to) {
        for (double t = from; t <= to + 1e-9; t += 0.05) at(t);
    }
    float alpha() const { return scene->panel->appliedAlpha(); }

    std::unique_ptr<PanelScene> scene;
};

TEST_F(PanelAnimation, EachShowRestartsTheWaitBeforeTheFade) {
    QDGLPanel* panel = scene->panel.get();
    EXPECT_EQ(panel->hideDelay(), 3.0);
    EXPECT_EQ(panel->fadeDuration(), 0.5);
    showAt(0);
    stepTo(0.5, 2.0);
    showAt(2.0);  // within the 3 s: the wait starts again
    stepTo(2.05, 4.9);
    EXPECT_EQ(alpha(), 1.0f);
    EXPECT_TRUE(panel->isShown());
    stepTo(4.95, 5.35);
    // Fading, the contents with the panel.
    EXPECT_GT(alpha(), 0.0f);
    EXPECT_LT(alpha(), 1.0f);
    EXPECT_EQ(scene->child->appliedAlpha(), alpha());
    stepTo(5.4, 5.8);
    EXPECT_EQ(alpha(), 0.0f);
    EXPECT_EQ(scene->child->appliedAlpha(), 0.0f);
    EXPECT_FALSE(panel->isShown());  // a faded panel hides itself

    showAt(6.0);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(alpha(), 1.0f);
    EXPECT_EQ(scene->child->appliedAlpha(), 1.0f);
}

TEST_F(PanelAnimation, AShowDuringTheFadeEndsItAtFullOpacity) {
    QDGLPanel* panel = scene->panel.get();
    panel->setHideDelay(0.5);
    panel->setFadeDuration(1.0);
    showAt(0);
    stepTo(0.05, 1.0);
    ASSERT_GT(alpha(), 0.0f);
    ASSERT_LT(alpha(), 1.0f);
    showAt(1.0);
    EXPECT_EQ(alpha(), 1.0f);
    EXPECT_EQ(scene->child->appliedAlpha(), 1.0f);
    // And the new wait runs from this show.
    stepTo(1.05, 1.45);
    EXPECT_EQ(alpha(), 1.0f);
    stepTo(1.5, 3.0);
    EXPECT_FALSE(panel->isShown());
}

TEST_F(PanelAnimation, ThePointerOverThePanelKeepsItUpUntilTheNextShowAfterItLeft) {
    QDGLPanel* panel = scene->panel.get();
    panel->setHideDelay(0.5);
    panel->setFadeDuration(0.25);
    NRef<NGLSprite> inner = nnew<NGLSprite>();
    inner->initWithRenderManager(manager.get());
    scene->child->addChild(inner.get());
    NRef<NGLSprite> elsewhere = nnew<NGLSprite>();
    elsewhere->initWithRenderManager(manager.get());
    tree->addChild(elsewhere.get());
    struct Case {
        const char* name;
        NPoint pointer;
        NGLSceneObject* hovered;
    } cases[] = {
        {"pointer inside", NPoint{30, 25}, nullptr},
        {"hover on a grandchild", NPoint{500, 500}, inner.get()},
    };
    double t = 0.05;
    for (const Case& c : cases) {
        manager->rootRenderer()->setPointerLocation(c.pointer);
        manager->setHoveredObject(c.hovered);
        showAt(t);
        stepTo(t + 0.05, t + 1.5);
        EXPECT_EQ(alpha(), 1.0f) << c.name;
        // The pointer leaves: the next show schedules the hide.
        manager->rootRenderer()->setPointerLocation(NPoint{500, 500});
        manager->setHoveredObject(elsewhere.get());
        t += 1.55;
        showAt(t);
        stepTo(t + 0.05, t + 1.5);
        EXPECT_FALSE(panel->isShown()) << c.name;
        t += 1.55;
    }
}

TEST_F(PanelAnimation, TheHoverTargetIsThePanelOrInsideIt) {
    QDGLPanel* panel = scene->panel.get();
    NRef<NGLSprite> elsewhere = nnew<NGLSprite>();
    elsewhere->initWithRenderManager(manager.get());
    tree->addChild(elsewhere.get());
    struct Case {
        NGLSceneObject* hovered;
        bool inside;
    } cases[] = {{nullptr, false}, {panel, true}, {scene->child.get(), true}, {elsewhere.get(), false}};
    for (const Case& c : cases) {
        manager->setHoveredObject(c.hovered);
        EXPECT_EQ(panel->containsHoverTarget(panel), c.inside);
    }
    manager->setHoveredObject(nullptr);
}

using PanelPixels = Pixels;

TEST_F(PanelPixels, TheBackgroundIsARoundedRectangleOfItsColourAndWithoutOneOnlyTheContentsShow) {
    const RGBA black{0, 0, 0, 255}, blue{0, 0, 255, 255}, red{255, 0, 0, 255};
    testgl::ColumnImage image(8, 8, [](int64_t) { return RGBA{255, 0, 0, 255}; });
    struct Case {
        bool coloured;
        float radius;
        RGBA corner, middle;
    } cases[] = {
        {true, 8, black, blue},
        {true, 0, blue, blue},
        {false, 8, black, black},
    };
    for (const Case& c : cases) {
        NRef<QDGLPanel> panel = add<QDGLPanel>();
        NRef<NGLSprite> child = nnew<NGLSprite>();
        child->initWithRenderManager(manager.get());
        child->setTextureOption(0);
        child->setBitmap(image.bitmap.get());
        panel->addChild(child.get());
        child->setFrame(NRect{{4, 4}, {8, 8}});
        panel->setFrame(NRect{{8, 8}, {48, 32}});  // x 8-55, y 8-39
        panel->setCornerRadius(c.radius);
        panel->setBackgroundColor(c.coloured ? NColor::colorWithRGBA(0, 0, 255, 255).get() : nullptr);
        const std::vector<uint8_t> pixels = frame();
        EXPECT_EQ(at(pixels, 8, 8), c.corner) << c.radius;
        EXPECT_EQ(at(pixels, 55, 39), c.corner) << c.radius;
        EXPECT_EQ(at(pixels, 32, 24), c.middle) << c.radius;
        EXPECT_EQ(at(pixels, 8, 24), c.middle) << c.radius;  // the left edge's middle
        EXPECT_EQ(at(pixels, 7, 24), black) << c.radius;     // outside
        EXPECT_EQ(at(pixels, 14, 14), red) << c.radius;      // the child, at (12, 12)-(19, 19)
        panel->removeFromParent();
    }
}

}  // namespace
