// Render trees drawn by a real render manager on llvmpipe through the Direct3D 11 back end: the same
// tree drawn straight into the window's target and through its offscreen target gives the same
// picture; a child outside the frustum is not drawn; a clear mask of 0 clears nothing; colour picking
// finds the object under a point, straight and through an offscreen target, and none on white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "NGLD3D11Test.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLValues.h"

using namespace ngldx;

namespace {

constexpr int kRenderTreeWidth = 64;
constexpr int kRenderTreeHeight = 48;

// A rectangle of one colour (effect 4), drawn at `drawn` in its parent's coordinates; its box, which
// culling tests, may lie elsewhere. In a picking pass it is drawn in the colour of its id.
class RenderTreeRect : public NGLSceneObject {
public:
    RenderTreeRect(NRect box, NRect drawnRect, NGLVector4 colour) : drawn(drawnRect), color(colour) {
        (void)NGLSceneObject::setValueForKey(
            NGLBBoxValue::valueWithBox(
                NGLBBox(box.origin.x, box.origin.y, 0, box.size.width, box.size.height, 0))
                .get(),
            kNGLSceneObjectBoundingBox);
    }
    void draw(NGLRenderInfo* info) override {
        NGLRenderManager* manager = renderManager();
        NRef<NGLStateManager> stateManager = manager->stateManager();
        NRef<NGLEffect> effect = manager->shaderRepository()->effectForType(4);
        NRef<NGLModel> model = manager->vertexRepository()->modelForType(kNGLModelQuad);
        ASSERT_TRUE(effect && model);
        ASSERT_TRUE(effect->prepareWithStateManager(stateManager.get()));
        ASSERT_TRUE(model->prepareWithStateManager(stateManager.get()));
        NGLMatrix4 place;
        place.initScaleTranslation(float(drawn.size.width), float(drawn.size.height), 1,
                                   float(drawn.origin.x), float(drawn.origin.y), 0);
        NGLMatrix4 mvp =
            info->outputOrientation.multiply(projectionMatrix()).multiply(worldMatrix()).multiply(place);
        ASSERT_EQ(effect->program()->begin(), NResultOK);
        EXPECT_TRUE(effect->setMVPMatrix(mvp));
        EXPECT_TRUE(effect->setColor(info->picking ? NGLRenderManager::pickingColorForId(pickingId) : color));
        stateManager->pushBlendState();
        EXPECT_EQ(stateManager->setBlendMode(kNGLBlendOff), NResultOK);
        NGLVertexBuffer* buffer = model->vertexBuffer();
        EXPECT_EQ(buffer->bindBuffers(), NResultOK);
        EXPECT_EQ(buffer->setProgram(effect.get(), 0), NResultOK);
        EXPECT_EQ(buffer->drawAll(4), NResultOK);
        stateManager->popBlendState();
        EXPECT_EQ(effect->program()->end(), NResultOK);
        ++draws;
    }
    NRect drawn;
    NGLVector4 color;
    int32_t pickingId = 0;
    int draws = 0;
};

class RenderTrees : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TestWindow>(kRenderTreeWidth, kRenderTreeHeight);
        context = NGLDirectX11ContextWin32::contextWithWindow(window->handle, Scene::defaultOptions());
        ASSERT_TRUE(context && context->isValid());
        ASSERT_EQ(context->setMultithreadProtected(true), NResultOK);
        context->setupDefaultStates();
        manager = NGLRenderManager::managerWithContext(context.get());
        ASSERT_TRUE(manager->stateManager());
        manager->setTransactionsEnabled(false);  // applied at once: the test is the render pass
        NRect view{{0, 0}, {double(kRenderTreeWidth), double(kRenderTreeHeight)}};
        manager->rootRenderer()->setBounds(view);
        manager->rootRenderer()->setPixelBounds(view);
    }
    void TearDown() override {
        if (manager) manager->shutdown();
        manager = nullptr;
        context = nullptr;
        window.reset();
    }
    NRef<NGLRenderTree> layer(bool addToManager = true) {
        NRef<NGLRenderTree> tree = nnew<NGLRenderTree>();
        tree->initWithRenderManager(manager.get());
        tree->setFrameImmediate(NRect{{0, 0}, {double(kRenderTreeWidth), double(kRenderTreeHeight)}});
        if (addToManager) manager->addRenderer(tree.get());
        return tree;
    }
    NRef<RenderTreeRect> rect(NGLSceneObject* parent, NRect box, NRect drawn, NGLVector4 colour) {
        NRef<RenderTreeRect> made = nadoptNew(new RenderTreeRect(box, drawn, colour));
        made->initWithRenderManager(manager.get());
        parent->addChild(made.get());
        return made;
    }
    NRef<RenderTreeRect> rect(NGLSceneObject* parent, NRect place, NGLVector4 colour) {
        return rect(parent, place, place, colour);
    }
    std::vector<uint8_t> frame() {
        manager->setNeedsRedraw();
        EXPECT_TRUE(manager->renderFrame());
        std::vector<uint8_t> pixels(size_t(kRenderTreeWidth) * kRenderTreeHeight * 4, 0xCD);
        EXPECT_EQ(manager->stateManager()->readPixels(0, 0, kRenderTreeWidth, kRenderTreeHeight,
                                                      pixels.data(), pixels.size(), kNGLReadPixelsRGBA),
                  NResultOK);
        return pixels;
    }
    static std::vector<int> at(const std::vector<uint8_t>& pixels, int x, int y) {
        const uint8_t* p = &pixels[(size_t(y) * kRenderTreeWidth + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static std::vector<int> rgba(NGLVector4 c) { return {unorm(c.x), unorm(c.y), unorm(c.z), unorm(c.w)}; }
    // Within 1 per channel: llvmpipe rounds the clear colour's 0.3 × 255 down.
    static ::testing::AssertionResult closeTo(const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t k = 0; k < 4; ++k)
            if (std::abs(got[k] - want[k]) > 1)
                return ::testing::AssertionFailure()
                       << "channel " << k << ": " << got[k] << " vs " << want[k];
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<TestWindow> window;
    NRef<NGLDirectX11ContextWin32> context;
    NRef<NGLRenderManager> manager;
    const NGLVector4 red{1, 0, 0, 1};
    const NGLVector4 green{0, 1, 0, 1};
    const NGLVector4 clear{0.2f, 0.3f, 0.5f, 1};
};

TEST_F(RenderTrees, StraightAndOffscreenDrawingGiveTheSamePicture) {
    NRef<NGLRenderTree> tree = layer();
    rect(tree.get(), NRect{{4, 4}, {20, 10}}, red);
    rect(tree.get(), NRect{{30, 20}, {16, 24}}, green);
    std::vector<uint8_t> straight = frame();
    EXPECT_EQ(tree->frameBuffer(), nullptr);
    // Where the picture says: origin at the bottom left, both rectangles over the clear colour.
    EXPECT_EQ(at(straight, 10, 8), rgba(red));
    EXPECT_EQ(at(straight, 40, 40), rgba(green));
    EXPECT_TRUE(closeTo(at(straight, 60, 5), rgba(clear)));
    EXPECT_TRUE(closeTo(at(straight, 10, 40), rgba(clear)));

    tree->setAlwaysOffscreen(true);
    std::vector<uint8_t> offscreen = frame();
    ASSERT_NE(tree->frameBuffer(), nullptr);
    int differing = 0;
    for (size_t i = 0; i < straight.size(); ++i)
        if (std::abs(int(straight[i]) - int(offscreen[i])) > 1) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(at(offscreen, 10, 8), rgba(red));
    EXPECT_EQ(at(offscreen, 40, 40), rgba(green));
}

TEST_F(RenderTrees, AChildOutsideTheFrustumIsNotDrawnWithItsSubtree) {
    NRef<NGLRenderTree> tree = layer();
    tree->setCullsToFrustum(true);
    // Its box lies right of the view; what it would draw lies inside.
    NRef<RenderTreeRect> outside = rect(tree.get(), NRect{{100, 10}, {10, 10}}, NRect{{4, 4}, {10, 10}}, red);
    // (A box holds its children's boxes, so the child's lies outside as well.)
    NRef<RenderTreeRect> inner =
        rect(outside.get(), NRect{{104, 20}, {4, 4}}, NRect{{20, 20}, {10, 10}}, green);
    NRef<RenderTreeRect> inside = rect(tree.get(), NRect{{40, 4}, {10, 10}}, green);
    std::vector<uint8_t> culled = frame();
    EXPECT_EQ(outside->draws, 0);
    EXPECT_EQ(inner->draws, 0);
    EXPECT_EQ(inside->draws, 1);
    EXPECT_TRUE(closeTo(at(culled, 8, 8), rgba(clear)));
    EXPECT_TRUE(closeTo(at(culled, 24, 24), rgba(clear)));
    EXPECT_EQ(at(culled, 44, 8), rgba(green));

    tree->setCullsToFrustum(false);
    std::vector<uint8_t> drawn = frame();
    EXPECT_EQ(outside->draws, 1);
    EXPECT_EQ(at(drawn, 8, 8), rgba(red));
    EXPECT_EQ(at(drawn, 24, 24), rgba(green));
}

TEST_F(RenderTrees, AClearMaskOfZeroClearsNothing) {
    NRef<NGLRenderTree> tree = layer();
    tree->setClearColor(NColor::colorWithRGBA(255, 0, 0, 255).get());
    std::vector<uint8_t> first = frame();
    EXPECT_EQ(at(first, 30, 30), rgba(red));
    tree->setClearColor(NColor::colorWithRGBA(0, 255, 0, 255).get());
    tree->setClearMask(0);
    std::vector<uint8_t> second = frame();
    EXPECT_EQ(at(second, 30, 30), rgba(red));
    tree->setClearMask(kNGLRenderTreeClearsColor);
    std::vector<uint8_t> third = frame();
    EXPECT_EQ(at(third, 30, 30), rgba(green));
}

TEST_F(RenderTrees, PickingFindsTheObjectUnderAPointAndNoneOnWhite) {
    // A registered tree on a single-sampled target reads the main target; a nested tree reads its own
    // offscreen target, before the main target comes back.
    NRef<NGLRenderTree> outer = layer();
    NRef<NGLRenderTree> nested = layer(false);
    outer->addChild(nested.get());
    for (NGLRenderTree* tree : {outer.get(), nested.get()}) {
        SCOPED_TRACE(tree == outer.get() ? "straight" : "offscreen");
        tree->setPickable(true);
        NRef<RenderTreeRect> left = rect(tree, NRect{{4, 4}, {20, 10}}, red);
        NRef<RenderTreeRect> right = rect(tree, NRect{{30, 20}, {16, 24}}, green);
        std::vector<int32_t> ids;
        manager->allocatePickingIds(left.get(), 1, &ids);
        left->pickingId = ids.at(0);
        manager->allocatePickingIds(right.get(), 1, &ids);
        right->pickingId = ids.at(0);
        (void)frame();
        int32_t id = -1;
        EXPECT_EQ(tree->objectAtPoint(NPoint{10, 8}, &id), left.get());
        EXPECT_EQ(id, left->pickingId);
        EXPECT_EQ(tree->objectAtPoint(NPoint{40, 40}, &id), right.get());
        EXPECT_EQ(id, right->pickingId);
        EXPECT_EQ(tree->objectAtPoint(NPoint{60, 5}, &id), nullptr);
        EXPECT_EQ(id, 0xFFFFFF);
        manager->releasePickingIds({left->pickingId, right->pickingId});
        left->removeFromParent();
        right->removeFromParent();
        tree->setPickable(false);
    }
}

}  // namespace
