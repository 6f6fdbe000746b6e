// The overlay toolbar and its handle: placement at the top of the view (plain, pinned, centred on its
// content, an empty rectangle changing nothing), showing, hiding and pinning with their notifications
// and the attached alert's margins, the background bar along the top edge, the handle's clicks and
// drags from scripted pointer and pen events, and a view whose overlays are all hidden drawing no
// frame at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "RendererTestSupport.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLLayouterBox.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "renderer/overlays/QDGLAlert.h"
#include "renderer/overlays/QDGLPanel.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer/overlays/QDGLToolbarHandler.h"

using namespace rendertest;

namespace {

struct ToolbarCounts {
    int hoverBegan = 0, hoverEnded = 0, clicked = 0, dragBegan = 0, dragEnded = 0, visibility = 0;
};
ToolbarCounts gToolbarCounts;

template <int ToolbarCounts::*Field>
void toolbarCount(NObject*) {
    ++(gToolbarCounts.*Field);
}

// A toolbar in the tree with its handle beside it, its six lists counted.
class ToolbarScene {
public:
    ToolbarScene(NGLRenderTree* tree, NGLRenderManager* manager) {
        gToolbarCounts = ToolbarCounts{};
        owner = nnew<NObject>();
        toolbar = nnew<QDGLToolbar>();
        toolbar->initWithRenderManager(manager);
        tree->addChild(toolbar->handler());
        tree->addChild(toolbar.get());
        toolbar->hoverBeganListeners.addFunction(owner.get(), &toolbarCount<&ToolbarCounts::hoverBegan>);
        toolbar->hoverEndedListeners.addFunction(owner.get(), &toolbarCount<&ToolbarCounts::hoverEnded>);
        toolbar->clickedListeners.addFunction(owner.get(), &toolbarCount<&ToolbarCounts::clicked>);
        toolbar->dragBeganListeners.addFunction(owner.get(), &toolbarCount<&ToolbarCounts::dragBegan>);
        toolbar->dragEndedListeners.addFunction(owner.get(), &toolbarCount<&ToolbarCounts::dragEnded>);
        toolbar->visibilityChangedListeners.addFunction(owner.get(),
                                                        &toolbarCount<&ToolbarCounts::visibility>);
    }
    // A child sprite of the object, `width` points wide.
    static NRef<NGLSprite> addItem(NGLSceneObject* parent, NGLRenderManager* manager, double x,
                                   double width) {
        NRef<NGLSprite> item = nnew<NGLSprite>();
        item->initWithRenderManager(manager);
        parent->addChild(item.get());
        item->setFrame(NRect{{x, 0}, {width, 20}});
        return item;
    }

    NRef<NObject> owner;
    NRef<QDGLToolbar> toolbar;
};

NRef<NGLLayouterBox> toolbarBox(double left, double right, float spacing) {
    NRef<NGLLayouterBox> box = nnew<NGLLayouterBox>();
    box->insetLeft = left;
    box->insetRight = right;
    box->spacing = spacing;
    return box;
}

void toolbarExpectRect(NRect actual, NRect expected, const char* name) {
    EXPECT_EQ(actual.origin.x, expected.origin.x) << name;
    EXPECT_EQ(actual.origin.y, expected.origin.y) << name;
    EXPECT_EQ(actual.size.width, expected.size.width) << name;
    EXPECT_EQ(actual.size.height, expected.size.height) << name;
}

using ToolbarPixels = Pixels;

TEST_F(ToolbarPixels, LaysItselfOutAtTheTopPlainPinnedOrCentredOnItsContent) {
    // The row: insets 4 and 6, spacing 5; items 30 wide, 50 wide but hidden, and a group (insets 2
    // and 3, spacing 1) of 10 and 12: content 4 + 30 + 5 + (2 + 10 + 1 + 12 + 3) + 6 = 73.
    const double content = 73;
    struct Case {
        const char* name;
        bool centred, pinned;
        NRect rect;
        NRect frame;      // the toolbar's afterwards
        NRect rectAfter;  // the caller's rectangle, also the handle's track
    } cases[] = {
        {"plain", false, false, {{0, 0}, {400, 300}}, {{0, 280}, {400, 20}}, {{0, 0}, {400, 300}}},
        {"pinned", false, true, {{0, 0}, {400, 300}}, {{0, 280}, {400, 20}}, {{0, 0}, {400, 280}}},
        {"centred", true, false, {{0, 0}, {400, 300}}, {{164, 280}, {content, 20}}, {{0, 0}, {400, 300}}},
        {"centred and pinned",
         true,
         true,
         {{0, 0}, {400, 300}},
         {{164, 280}, {content, 20}},
         {{0, 0}, {400, 300}}},
        // Narrower than the content: centred on it all the same, past both edges.
        {"centred, narrow",
         true,
         false,
         {{0, 0}, {60, 300}},
         {{-6, 280}, {content, 20}},
         {{0, 0}, {60, 300}}},
        {"empty", false, false, {{0, 0}, {0.5, 300}}, {{0, 0}, {100, 20}}, {{0, 0}, {0.5, 300}}},
    };
    for (const Case& c : cases) {
        ToolbarScene scene(tree.get(), manager.get());
        QDGLToolbar* toolbar = scene.toolbar.get();
        toolbar->setLayouter(toolbarBox(4, 6, 5).get());
        (void)ToolbarScene::addItem(toolbar, manager.get(), 0, 30);
        ToolbarScene::addItem(toolbar, manager.get(), 30, 50)->setVisible(false);
        NRef<NGLSprite> group = ToolbarScene::addItem(toolbar, manager.get(), 30, 28);
        group->setLayouter(toolbarBox(2, 3, 1).get());
        (void)ToolbarScene::addItem(group.get(), manager.get(), 0, 10);
        (void)ToolbarScene::addItem(group.get(), manager.get(), 10, 12);
        toolbar->setCentred(c.centred);
        if (c.pinned) toolbar->showPinned();
        EXPECT_EQ(toolbar->isPinned(), c.pinned);
        toolbar->setFrame(NRect{{0, 0}, {100, 20}});
        (void)frame();  // the world bounds the layout starts from
        const NRect trackBefore = toolbar->handler()->trackRect();

        NRect rect = c.rect;
        toolbar->layoutInFrame(&rect);
        toolbarExpectRect(toolbar->frame(), c.frame, c.name);
        toolbarExpectRect(rect, c.rectAfter, c.name);
        if (rect.size.width < 1)
            toolbarExpectRect(toolbar->handler()->trackRect(), trackBefore, c.name);
        else
            toolbarExpectRect(toolbar->handler()->trackRect(), c.rectAfter, c.name);
        toolbar->handler()->removeFromParent();
        toolbar->removeFromParent();
    }
}

TEST_F(ToolbarPixels, TheBackgroundBarLinesTheTopEdge) {
    ToolbarScene scene(tree.get(), manager.get());
    QDGLToolbar* toolbar = scene.toolbar.get();
    testgl::ColumnImage image(131, 12, [](int64_t) { return RGBA{0, 255, 0, 255}; });
    toolbar->setBackgroundImage(image.bitmap.get());
    NGLBar* bar = toolbar->backgroundBar();
    ASSERT_TRUE(bar);
    const NGLVector4 slices = bar->appliedSliceCoordinates();
    EXPECT_EQ(slices.x, 36.0f / 131.0f);
    EXPECT_EQ(slices.y, 36.0f / 131.0f);
    EXPECT_EQ(slices.z, 38.0f / 131.0f);
    EXPECT_EQ(slices.w, 38.0f / 131.0f);
    EXPECT_EQ(bar->appliedLeftCapWidth(), 36.0f);
    EXPECT_EQ(bar->appliedRightCapWidth(), 93.0f);

    toolbar->setFrame(NRect{{0, 28}, {160, 20}});  // y 28-47: the bar y 36-47
    std::vector<uint8_t> pixels = frame();
    toolbarExpectRect(bar->currentFrame(), NRect{{0, 36}, {160, 12}}, "bar");
    EXPECT_EQ(at(pixels, 20, 40), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, 20, 30), (RGBA{0, 0, 0, 255}));  // the toolbar itself has no picture
    // The bar fades with the toolbar.
    toolbar->setAlpha(0.5f);
    EXPECT_EQ(bar->appliedAlpha(), 0.5f);
    // No image: no bar drawn.
    toolbar->setBackgroundImage(nullptr);
    pixels = frame();
    EXPECT_EQ(at(pixels, 20, 40), (RGBA{0, 0, 0, 255}));
}

TEST_F(ToolbarPixels, TheHandleClicksAndDragsFromScriptedEvents) {
    enum Kind { kPress, kMove, kRelease, kPenDown, kPenUp, kTrackingLost };
    struct Step {
        Kind kind;
        double x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double position, frameX;
        int clicked, dragBegan, dragEnded;
    } cases[] = {
        {"click", {{kPress, 30, 44}, {kRelease, 30, 44}}, 0.5, 24, 1, 0, 0},
        {"drag to the far right",
         {{kPress, 30, 44}, {kMove, 40, 44}, {kMove, 100, 44}, {kRelease, 60, 44}},
         1,
         48,
         0,
         1,
         1},
        {"release away, unmoved", {{kPress, 30, 44}, {kRelease, 2, 2}}, 0.5, 24, 0, 0, 0},
        {"pen drag to the left", {{kPenDown, 30, 44}, {kPenDown, 8, 44}, {kPenUp, 8, 44}}, 0, 0, 0, 1, 1},
        {"tracking lost mid-drag",
         {{kPress, 30, 44}, {kMove, 40, 44}, {kTrackingLost, 0, 0}},
         32.0 / 48,
         32,
         0,
         1,
         1},
    };
    testgl::ColumnImage image(16, 8, [](int64_t) { return RGBA{255, 255, 255, 255}; });
    for (const Case& c : cases) {
        ToolbarScene scene(tree.get(), manager.get());
        QDGLToolbar* toolbar = scene.toolbar.get();
        QDGLToolbarHandler* grip = toolbar->handler();
        grip->setBitmap(image.bitmap.get());
        toolbar->setFrame(NRect{{0, 28}, {64, 20}});
        (void)frame();
        toolbar->hide(0, 0);
        EXPECT_TRUE(grip->isVisible()) << c.name;
        NRect view{{0, 0}, {64, 48}};
        toolbar->layoutInFrame(&view);
        toolbarExpectRect(grip->frame(), NRect{{24, 40}, {16, 8}}, c.name);
        (void)frame();
        for (const Step& step : c.steps) {
            const NPoint p{step.x, step.y};
            NGLTabletPointRecord pen;
            pen.location = p;
            switch (step.kind) {
                case kPress:
                case kRelease:
                    manager->handleEvent(NGLMouseEvent::eventWithButton(p, 1, step.kind == kPress).get());
                    break;
                case kMove:
                    manager->handleEvent(NGLMouseEvent::eventAtLocation(p).get());
                    break;
                case kPenDown:
                case kPenUp:
                    pen.buttons = step.kind == kPenDown ? 1 : 0;
                    manager->handleEvent(NGLTabletPointEvent::eventWithRecord(pen).get());
                    break;
                case kTrackingLost:
                    manager->setTrackingObject(nullptr);
                    break;
            }
        }
        EXPECT_DOUBLE_EQ(grip->position(), c.position) << c.name;
        EXPECT_EQ(grip->frame().origin.x, c.frameX) << c.name;
        EXPECT_EQ(gToolbarCounts.clicked, c.clicked) << c.name;
        EXPECT_EQ(gToolbarCounts.dragBegan, c.dragBegan) << c.name;
        EXPECT_EQ(gToolbarCounts.dragEnded, c.dragEnded) << c.name;
        EXPECT_FALSE(grip->isTracking()) << c.name;
        EXPECT_EQ(manager->trackingObject(), nullptr) << c.name;
        grip->removeFromParent();
        toolbar->removeFromParent();
        (void)frame();
    }
}

TEST_F(ToolbarPixels, HoveringTheHandleIsPassedOn) {
    ToolbarScene scene(tree.get(), manager.get());
    testgl::ColumnImage image(16, 8, [](int64_t) { return RGBA{255, 255, 255, 255}; });
    scene.toolbar->handler()->setBitmap(image.bitmap.get());
    scene.toolbar->hide(0, 0);
    NRect view{{0, 0}, {64, 48}};
    scene.toolbar->layoutInFrame(&view);
    (void)frame();
    manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{30, 44}).get());
    EXPECT_EQ(gToolbarCounts.hoverBegan, 1);
    manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{30, 10}).get());
    EXPECT_EQ(gToolbarCounts.hoverEnded, 1);
}

class ToolbarAnimation : public AnimatedPixels {
protected:
    void SetUp() override {
        AnimatedPixels::SetUp();
        if (HasFatalFailure()) return;
        scene = std::make_unique<ToolbarScene>(tree.get(), manager.get());
        item = ToolbarScene::addItem(scene->toolbar.get(), manager.get(), 0, 10);
        scene->toolbar->setFrame(NRect{{0, 28}, {64, 20}});
        alert = nnew<QDGLAlert>();
        alert->initWithRenderManager(manager.get());
        scene->toolbar->setAttachedAlert(alert.get());
        at(0);
    }
    void TearDown() override {
        item = nullptr;
        alert = nullptr;
        scene.reset();
        AnimatedPixels::TearDown();
    }
    void expectAlertTop(double top) {
        const QDGLMargins& m = alert->appliedMargins();
        EXPECT_EQ(m.left, 0);
        EXPECT_EQ(m.right, 0);
        EXPECT_EQ(m.bottom, 0);
        EXPECT_EQ(m.top, top);
    }

    std::unique_ptr<ToolbarScene> scene;
    NRef<NGLSprite> item;
    NRef<QDGLAlert> alert;
};

TEST_F(ToolbarAnimation, ShowsHidesAndPinsWithTheirNotifications) {
    QDGLToolbar* toolbar = scene->toolbar.get();
    QDGLToolbarHandler* grip = toolbar->handler();
    const NPoint inside{30, 40};
    // Shown and not pinned: no animation, but the listeners hear of it; the alert keeps clear.
    toolbar->show(0.25f);
    EXPECT_FALSE(toolbar->isAnimatingKey(kNGLSpriteAlpha));
    EXPECT_EQ(gToolbarCounts.visibility, 1);
    at(0.05);
    expectAlertTop(34);
    EXPECT_TRUE(toolbar->hitTestWhenOpaque(inside));

    toolbar->hide(0.5f, 0.25f);
    EXPECT_EQ(gToolbarCounts.visibility, 2);
    EXPECT_FALSE(toolbar->isToolbarShown());
    at(0.1);
    expectAlertTop(0);
    EXPECT_TRUE(grip->isShown());
    EXPECT_EQ(toolbar->appliedAlpha(), 1.0f);  // the delay
    for (double t = 0.15; t <= 0.6; t += 0.05) at(t);
    EXPECT_GT(toolbar->appliedAlpha(), 0.0f);
    EXPECT_LT(toolbar->appliedAlpha(), 1.0f);
    EXPECT_EQ(item->appliedAlpha(), toolbar->appliedAlpha());
    EXPECT_FALSE(toolbar->hitTestWhenOpaque(inside));  // drawn there, but fading
    for (double t = 0.65; t <= 1.2; t += 0.05) at(t);
    EXPECT_EQ(toolbar->appliedAlpha(), 0.0f);
    EXPECT_EQ(item->appliedAlpha(), 0.0f);

    toolbar->hide(0.5f, 0);  // hidden already: nobody hears of it
    EXPECT_EQ(gToolbarCounts.visibility, 2);

    toolbar->showPinned();
    EXPECT_EQ(gToolbarCounts.visibility, 4);  // the show and the pin
    EXPECT_TRUE(toolbar->isPinned());
    at(1.25);
    EXPECT_EQ(toolbar->appliedAlpha(), 1.0f);
    EXPECT_FALSE(grip->isShown());
    expectAlertTop(34);

    toolbar->hide(0, 0);
    EXPECT_FALSE(toolbar->isPinned());
    at(1.3);
    EXPECT_EQ(toolbar->appliedAlpha(), 0.0f);
}

using OverlaysIdle = AnimatedPixels;

TEST_F(OverlaysIdle, AViewWhoseOverlaysAreAllHiddenDrawsNoFrame) {
    ToolbarScene scene(tree.get(), manager.get());
    QDGLToolbar* toolbar = scene.toolbar.get();
    testgl::ColumnImage image(131, 12, [](int64_t) { return RGBA{0, 255, 0, 255}; });
    toolbar->setBackgroundImage(image.bitmap.get());
    toolbar->handler()->setBitmap(image.bitmap.get());
    toolbar->setFrame(NRect{{0, 28}, {64, 20}});
    NRef<QDGLPanel> panel = nnew<QDGLPanel>();
    panel->initWithRenderManager(manager.get());
    tree->addChild(panel.get());
    panel->setBackgroundColor(NColor::colorWithRGBA(40, 40, 40, 255).get());
    panel->setFrame(NRect{{8, 4}, {48, 16}});
    panel->setHideDelay(0.5);
    manager->rootRenderer()->setPointerLocation(NPoint{500, 500});
    at(0);
    panel->showAndScheduleHide();
    toolbar->hide(0.25f, 0);
    NRect view{{0, 0}, {64, 48}};
    toolbar->layoutInFrame(&view);
    // Until both have faded (a frame with nothing left to do draws nothing).
    double t = 0;
    bool settled = false;
    for (int i = 0; i < 1000 && !settled; ++i) {
        t += 1.0 / 60;
        clock->now_ = start + t;
        poster.runAll();
        settled = !manager->renderFrame() && !panel->isShown();
    }
    ASSERT_TRUE(settled);
    EXPECT_EQ(toolbar->appliedAlpha(), 0.0f);
    int drawn = 0;
    for (int i = 0; i < 5 * 60; ++i) {
        t += 1.0 / 60;
        clock->now_ = start + t;
        poster.runAll();
        if (manager->renderFrame()) ++drawn;
    }
    EXPECT_EQ(drawn, 0);
}

}  // namespace
