// The rotate render tree on a real render manager that applies changes at once: its angles wrap and
// clamp, one-finger pans turn the scene and leave it spinning, two-finger pans scroll as the scroll tree
// does, zero-sized frames are harmless; and on llvmpipe under the program's Xvfb, a cube drawn by a
// model displayer through the orbiting camera shows its nearest face in front whatever the drawing
// order (the depth buffer at work), a projection in an overlay follows a point of the scene, and a
// model displayer's primitive type decides whether its indices draw lines or filled triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "ModelsTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/models/NGLModelDisplayer.h"
#include "ngl/models/NGLProjection.h"
#include "ngl/models/NGLRotateRenderTree.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLValues.h"

namespace {

using namespace modelstest;

constexpr float kRotatePi = 3.1415927f;

class RotateTree : public Fixture {
protected:
    void SetUp() override {
        openView(64, 64);
        if (HasFatalFailure()) return;
        manager->removeRenderer(tree.get());
        rotate = nnew<NGLRotateRenderTree>();
        rotate->initWithRenderManager(manager.get());
    }
    void TearDown() override {
        rotate = nullptr;
        Fixture::TearDown();
    }
    void pan(int32_t phase, int64_t touches, NPoint translation, NPoint velocity = NPoint{0, 0}) {
        rotate->handleEvent(
            NGLPanEvent::eventWithTranslation(NPoint{100, 100}, phase, touches, translation, velocity).get());
    }
    NRef<NGLRotateRenderTree> rotate;
};

TEST_F(RotateTree, AttachingSetsUpDepthWhiteClearingAndCulling) {
    EXPECT_TRUE(rotate->usesDepthBuffer());
    EXPECT_TRUE(rotate->cullsToFrustum());
    EXPECT_EQ(rotate->appliedClearMask() & kNGLRenderTreeClearsDepth, kNGLRenderTreeClearsDepth);
    EXPECT_FLOAT_EQ(rotate->appliedRotationX(), kRotatePi);  // the default, not limited
    EXPECT_EQ(rotate->appliedRotationY(), 0.0f);
    EXPECT_TRUE(rotate->isRotationEnabled());
}

TEST_F(RotateTree, RotationYIsBroughtIntoOneTurnAndRotationXIntoItsLimits) {
    const struct {
        int32_t key;
        float applied, stored;
    } cases[] = {
        {kNGLRotateTreeRotationY, 7.0f, 7.0f - 6.2831855f},
        {kNGLRotateTreeRotationY, -1.0f, -1.0f + 6.2831855f},
        {kNGLRotateTreeRotationY, 6.2831855f, 0.0f},
        {kNGLRotateTreeRotationY, 3.0f, 3.0f},
        {kNGLRotateTreeRotationY, 20.0f, 20.0f - 3 * 6.2831855f},
        {kNGLRotateTreeRotationX, 1.0f, 0.959915f},
        {kNGLRotateTreeRotationX, -2.0f, -1.39624f},
        {kNGLRotateTreeRotationX, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.applied);
        manager->setValueForKey(rotate.get(), NNumber::numberWithFloat(c.applied).get(), c.key);
        const float stored =
            c.key == kNGLRotateTreeRotationY ? rotate->appliedRotationY() : rotate->appliedRotationX();
        EXPECT_NEAR(stored, c.stored, 2e-6);
    }
    manager->setValueForKey(rotate.get(), nullptr, kNGLRotateTreeRotationX);
    EXPECT_EQ(rotate->appliedRotationX(), 0.0f);
}

TEST_F(RotateTree, AOneFingerDragTurnsAndTheReleaseSpinsWithDecayingVelocity) {
    rotate->setFrameImmediate(NRect{{0, 0}, {400, 300}});
    pan(kNGLPhaseBegan, 1, NPoint{0, 0});
    EXPECT_TRUE(rotate->isTurning());
    EXPECT_TRUE(rotate->isGestureActive());
    pan(kNGLPhaseChanged, 1, NPoint{300, 0}, NPoint{5000, 0});
    // −π/2 from 0, brought into one turn.
    EXPECT_NEAR(rotate->appliedRotationY(), 1.5f * kRotatePi, 1e-5);
    EXPECT_FLOAT_EQ(rotate->appliedRotationX(), kRotatePi);  // no vertical movement
    // 0.2 × 5000 is limited to 500 and turned by the horizontal sign.
    EXPECT_EQ(rotate->appliedRotationVelocity().x, 0.0);
    EXPECT_EQ(rotate->appliedRotationVelocity().y, -500.0);
    // No inertia while the finger is down.
    const float before = rotate->appliedRotationY();
    (void)rotate->stepScrolling(0, 0, 0.1f);
    EXPECT_EQ(rotate->appliedRotationY(), before);
    pan(kNGLPhaseEnded, 1, NPoint{300, 0});
    EXPECT_FALSE(rotate->isTurning());
    EXPECT_TRUE(rotate->stepScrolling(0, 0, 0.1f));
    EXPECT_NEAR(rotate->appliedRotationY(), before - 0.5f, 1e-5);
    EXPECT_NEAR(rotate->appliedRotationVelocity().y, -440.0, 1e-4);  // 600 × 0.1f
    // It runs down to exactly 0 and stops asking for frames.
    for (int i = 0; i < 20; ++i) (void)rotate->stepScrolling(0, 0, 0.1f);
    EXPECT_EQ(rotate->appliedRotationVelocity().y, 0.0);
    EXPECT_FALSE(rotate->stepScrolling(0, 0, 0.1f));
}

TEST_F(RotateTree, AVerticalDragTurnsAboutXWithinItsLimits) {
    rotate->setFrameImmediate(NRect{{0, 0}, {400, 300}});
    rotate->setRotationX(0.0f);
    pan(kNGLPhaseBegan, 1, NPoint{0, 0});
    pan(kNGLPhaseChanged, 1, NPoint{0, 100});
    EXPECT_NEAR(rotate->appliedRotationX(), kRotatePi / 6, 1e-6);
    pan(kNGLPhaseChanged, 1, NPoint{0, 1000});
    EXPECT_FLOAT_EQ(rotate->appliedRotationX(), 0.959915f);
    pan(kNGLPhaseEnded, 1, NPoint{0, 1000});
}

TEST_F(RotateTree, TwoFingerPansAndPansWithRotationOffScrollAsTheScrollTreeDoes) {
    const NRect frame{{0, 0}, {64, 64}};
    const NRect content{{0, 0}, {640, 640}};
    const struct {
        const char* what;
        int64_t touches;
        bool rotationEnabled;
    } cases[] = {{"two fingers", 2, true}, {"rotation off", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NGLRotateRenderTree> turning = nnew<NGLRotateRenderTree>();
        turning->initWithRenderManager(manager.get());
        NRef<NGLScrollRenderTree> scrolling = nnew<NGLScrollRenderTree>();
        scrolling->initWithRenderManager(manager.get());
        for (NGLScrollRenderTree* each :
             {static_cast<NGLScrollRenderTree*>(turning.get()), scrolling.get()}) {
            each->setFrameImmediate(frame);
            each->setContentRect(content);
            each->setContentOffset(NPoint{320, 320});
        }
        turning->setRotationEnabled(c.rotationEnabled);
        const float before = turning->appliedRotationY();
        const NPoint t{12, 30}, w{100, -50};
        for (int32_t phase : {kNGLPhaseBegan, kNGLPhaseChanged}) {
            turning->handleEvent(
                NGLPanEvent::eventWithTranslation(NPoint{5, 5}, phase, c.touches, t, w).get());
            scrolling->handleEvent(NGLPanEvent::eventWithTranslation(NPoint{5, 5}, phase, c.touches,
                                                                     NPoint{t.x, -t.y},
                                                                     NPoint{0.2 * w.x, -0.2 * w.y})
                                       .get());
        }
        EXPECT_EQ(turning->appliedContentOffset().x, scrolling->appliedContentOffset().x);
        EXPECT_EQ(turning->appliedContentOffset().y, scrolling->appliedContentOffset().y);
        EXPECT_NE(turning->appliedContentOffset().x, 320.0);
        EXPECT_EQ(turning->appliedScrollVelocity().x, scrolling->appliedScrollVelocity().x);
        EXPECT_EQ(turning->appliedScrollVelocity().y, scrolling->appliedScrollVelocity().y);
        EXPECT_EQ(turning->appliedRotationY(), before);
        // The pan keeps scrolling to its end even with one finger.
        turning->handleEvent(NGLPanEvent::eventWithTranslation(NPoint{5, 5}, kNGLPhaseEnded, 1, t, w).get());
        EXPECT_FALSE(turning->isGestureActive());
        EXPECT_EQ(turning->appliedRotationY(), before);
    }
}

TEST_F(RotateTree, TheZoomIsLimitedAndLeavesTheOffsetAlone) {
    rotate->setFrameImmediate(NRect{{0, 0}, {64, 64}});
    rotate->setContentRect(NRect{{0, 0}, {640, 640}});
    rotate->setContentOffset(NPoint{600, 20});
    rotate->setMaximumZoomScale(10);
    rotate->setZoomScale(100);
    EXPECT_EQ(rotate->appliedZoomScale(), 10.0f);
    EXPECT_EQ(rotate->appliedContentOffset().x, 600.0);
    EXPECT_EQ(rotate->appliedContentOffset().y, 20.0);
}

TEST_F(RotateTree, AFrameWithoutAreaNeitherTurnsNorBreaksTheCamera) {
    rotate->setFrameImmediate(NRect{{0, 0}, {0, 0}});
    pan(kNGLPhaseBegan, 1, NPoint{0, 0});
    pan(kNGLPhaseChanged, 1, NPoint{50, 50});
    EXPECT_EQ(rotate->appliedRotationY(), 0.0f);
    EXPECT_FLOAT_EQ(rotate->appliedRotationX(), kRotatePi);
    pan(kNGLPhaseEnded, 1, NPoint{50, 50});
    NRef<NGLPrepareInfo> pass =
        prepareInfo(NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {0, 0}}, NRect{{0, 0}, {0, 0}});
    const NGLMatrix4 camera = rotate->updateWorldTransform(pass.get());
    for (float v : camera.m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(RotateTree, AnimatingToABoxAimsAtItsCentre) {
    rotate->setFrameImmediate(NRect{{0, 0}, {64, 64}});
    rotate->setContentRect(NRect{{0, 0}, {400, 400}});
    rotate->setRotationX(0.0f);  // looking straight down: tan 0 moves nothing
    rotate->animateToBox(NGLBBox(100, 0, 50, 40, 60, 20), 0, 0);
    EXPECT_EQ(rotate->appliedContentOffset().x, 120.0);
    EXPECT_EQ(rotate->appliedContentOffset().y, 60.0);
    EXPECT_FLOAT_EQ(rotate->appliedZoomScale(), 4.0f);  // min(400 / 100, 400 / 80)
}

// ---- pictures ----

const std::array<NGLVector4, 6> kRotateFaces = {
    NGLVector4(1, 0, 0, 1),  // −y
    NGLVector4(0, 1, 0, 1),  // −x
    NGLVector4(0, 0, 1, 1),  // +x
    NGLVector4(1, 1, 0, 1),  // −z
    NGLVector4(0, 1, 1, 1),  // +z
    NGLVector4(1, 0, 1, 1),  // +y, drawn last
};

class RotateTreePicture : public RotateTree {
protected:
    void SetUp() override {
        RotateTree::SetUp();
        if (HasFatalFailure()) return;
        const NRect view{{0, 0}, {64, 64}};
        rotate->setFrameImmediate(view);  // content (0, 0, 64, 64), looking at (32, 32)
        rotate->setPerspective(float(kNGLPi / 3), 1.0f, 0.1f, 100.0f);
        manager->addRenderer(rotate.get());
        cube = nnew<NGLModelDisplayer>();
        cube->initWithRenderManager(manager.get());
        cube->setStandardEffect(5);  // the colour of each vertex
        cube->setModel(colouredCube(NGLVector4(32, 0, 32, 1), 32, kRotateFaces).get());
        rotate->addChild(cube.get());
        // Back faces drawn too, so that only the depth test keeps the nearest face in front.
        ASSERT_EQ(manager->stateManager()->setCullFaceEnabled(false), NResultOK);
    }
    void TearDown() override {
        cube = nullptr;
        RotateTree::TearDown();
    }
    static testgl::PixelRGBA rgba(const NGLVector4& c) {
        return {int(c.x * 255), int(c.y * 255), int(c.z * 255), int(c.w * 255)};
    }
    NRef<NGLModelDisplayer> cube;
};

// The face whose normal, turned as the camera turns the scene (rotation y first, then x), points most
// toward the eye (world +y): the one a ray through the cube's centre enters.
size_t rotateNearestFace(float rotationX, float rotationY) {
    const NGLVector4 normals[6] = {NGLVector4(0, -1, 0, 0), NGLVector4(-1, 0, 0, 0), NGLVector4(1, 0, 0, 0),
                                   NGLVector4(0, 0, -1, 0), NGLVector4(0, 0, 1, 0),  NGLVector4(0, 1, 0, 0)};
    NGLMatrix4 turn;
    turn.rotateX(rotationX);
    turn.rotateY(rotationY);
    size_t nearest = 0;
    float best = -2;
    for (size_t f = 0; f < 6; ++f) {
        NGLVector4 n = normals[f];
        turn.transformVector(&n);
        if (n.y > best) {
            best = n.y;
            nearest = f;
        }
    }
    return nearest;
}

TEST_F(RotateTreePicture, TheNearestFaceOfTheCubeIsInFrontWhateverTheDrawingOrder) {
    const struct {
        const char* what;
        float rotationX, rotationY;
    } cases[] = {
        {"tipped toward the eye: the far side is drawn after it", -1.2f, 0},
        {"tipped the other way", 0.9f, 0},
        {"upright: the last face drawn is nearest", 0, 0},
        {"tipped and turned about y", -1.2f, 2.0f},
    };
    std::set<size_t> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager->setValueForKey(rotate.get(), NNumber::numberWithFloat(c.rotationX).get(),
                                kNGLRotateTreeRotationX);
        manager->setValueForKey(rotate.get(), NNumber::numberWithFloat(c.rotationY).get(),
                                kNGLRotateTreeRotationY);
        const std::vector<uint8_t> pixels = frame();
        const size_t face = rotateNearestFace(rotate->appliedRotationX(), rotate->appliedRotationY());
        seen.insert(face);
        EXPECT_TRUE(near(at(pixels, 32, 32), rgba(kRotateFaces[face]), 2))
            << "face " << face << ": " << at(pixels, 32, 32)[0] << " " << at(pixels, 32, 32)[1] << " "
            << at(pixels, 32, 32)[2];
        EXPECT_TRUE(near(at(pixels, 1, 1), testgl::PixelRGBA{255, 255, 255, 255}, 0))
            << "the white clear colour";
        EXPECT_TRUE(near(at(pixels, 62, 62), testgl::PixelRGBA{255, 255, 255, 255}, 0));
    }
    EXPECT_GE(seen.size(), 3u) << "the cases show different faces";
}

TEST_F(RotateTreePicture, AProjectionInTheOverlayFollowsAPointOfTheScene) {
    // The overlay draws after the scene: a projection whose child is a 4 × 4 black square centred on
    // the point its origin reports.
    NRef<NGLRenderTree> overlay = nnew<NGLRenderTree>();
    overlay->initWithRenderManager(manager.get());
    overlay->setFrameImmediate(NRect{{0, 0}, {64, 64}});
    overlay->setClearMask(0);
    manager->addRenderer(overlay.get());
    NRef<NGLProjection> projection = nnew<NGLProjection>();
    projection->initWithRenderManager(manager.get());
    testgl::ColumnImage black(4, 4, [](int64_t) { return testgl::PixelRGBA{0, 0, 0, 255}; });
    NRef<NGLSprite> marker = nnew<NGLSprite>();
    marker->initWithRenderManager(manager.get());
    marker->setTextureOption(0);
    marker->setBitmap(black.bitmap.get());
    marker->setFrame(NRect{{-2, -2}, {4, 4}});
    projection->addChild(marker.get());
    overlay->addChild(projection.get());
    // The origin sits on the cube's centre: upright, that is the middle of the view.
    NGLProjectionOrigin* origin = projection->origin();
    NGLMatrix4 place;
    place.initTranslation(32, 0, 32);
    origin->setTransform(place);
    origin->setClipsToBounds(true);
    cube->addChild(origin);
    manager->setValueForKey(rotate.get(), NNumber::numberWithFloat(0).get(), kNGLRotateTreeRotationX);

    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(projection->drawnInLastPass());
    EXPECT_TRUE(near(at(pixels, 32, 32), testgl::PixelRGBA{0, 0, 0, 255}, 2)) << at(pixels, 32, 32)[0];
    EXPECT_TRUE(near(at(pixels, 32, 37), rgba(kRotateFaces[5]), 2)) << "the cube around the marker";

    // Moved out of the view, the clipped origin reports nothing and the marker goes.
    place.initTranslation(32, 0, 32 + 400);
    origin->setTransform(place);
    pixels = frame();
    EXPECT_FALSE(projection->drawnInLastPass());
    EXPECT_TRUE(near(at(pixels, 32, 32), rgba(kRotateFaces[5]), 2)) << at(pixels, 32, 32)[0];
}

}  // namespace

namespace {

// A model displayer in a plain render tree over a 64 × 48 view, black: the same four points (a
// rectangle's corners) drawn as a line list and as a triangle strip.
class DisplayerPicture : public Fixture {
protected:
    void SetUp() override { openView(64, 48); }
};

TEST_F(DisplayerPicture, ThePrimitiveTypeDecidesWhatTheIndicesDraw) {
    const struct {
        const char* what;
        int32_t primitive;
        std::vector<uint32_t> indices;
        bool filled;
    } cases[] = {
        {"two lines: the bottom and top edges", kNGLModelDisplayerLines, {0, 1, 3, 2}, false},
        {"a strip of two triangles: the whole rectangle",
         kNGLModelDisplayerTriangleStrip,
         {0, 1, 3, 2},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NGLVertexFormat format;
        format.stride = 7;
        format.position = 3;
        format.color[0] = 4;
        // Corners on pixel centres: (10.5, 10.5) to (50.5, 30.5), green.
        const float corners[] = {10.5f, 10.5f, 0, 0, 1, 0, 1, 50.5f, 10.5f, 0, 0, 1, 0, 1,
                                 50.5f, 30.5f, 0, 0, 1, 0, 1, 10.5f, 30.5f, 0, 0, 1, 0, 1};
        NRef<NGLModelDisplayer> displayer = add<NGLModelDisplayer>();
        displayer->setStandardEffect(5);
        displayer->setModel(
            NGLModel::modelWithData(format, corners, 28, c.indices.data(), uint32_t(c.indices.size()), true)
                .get());
        displayer->setPrimitiveType(c.primitive);
        displayer->setLineWidth(1);
        const std::vector<uint8_t> pixels = frame();
        const testgl::PixelRGBA green{0, 255, 0, 255}, black{0, 0, 0, 255};
        if (c.filled) {
            // The triangles cover the pixels whose centres lie inside (the edges' own rows are the
            // rasteriser's choice).
            for (int y : {12, 20, 28}) EXPECT_TRUE(near(at(pixels, 30, y), green, 1)) << "row " << y;
        } else {
            EXPECT_TRUE(near(at(pixels, 30, 10), green, 1)) << "the bottom edge";
            EXPECT_TRUE(near(at(pixels, 30, 30), green, 1)) << "the top edge";
            EXPECT_TRUE(near(at(pixels, 30, 20), black, 1)) << "the middle";
        }
        EXPECT_TRUE(near(at(pixels, 5, 5), black, 0)) << "outside";
        tree->removeChild(displayer.get());
    }
}

}  // namespace
