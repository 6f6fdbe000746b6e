// The Direct3D 11 state manager: state objects made only for real changes, the blend modes and
// factors, culling and winding, depth, clears, scissor rectangles turned and truncated, and read-backs
// (rows bottom first, the formats it reads, destinations and rectangles it refuses), and rectangles
// told apart as outside the frame clip.
#include <gtest/gtest.h>

#include "NGLD3D11Test.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/d3d11/NGLDirectX11Texture.h"
#include "ngl/d3d11/NGLDirectX11VertexBuffer.h"

using namespace ngldx;

namespace {

// An offscreen target of that size bound as the current frame buffer, with its viewport.
struct Offscreen {
    NRef<NGLTexture> texture;
    NRef<NGLFrameBuffer> frameBuffer;
    Offscreen(Scene& scene, int width, int height, bool depth, int32_t pixelFormat = kNGLTextureRGBA) {
        texture = NGLTexture::textureWithFormatAndFilter(scene.manager.get(), pixelFormat, kNGLFilterPoint);
        EXPECT_EQ(texture->initRenderTarget(NIntSize{width, height}), NResultOK);
        frameBuffer = NGLFrameBuffer::frameBufferWithOptions(scene.manager.get(), depth);
        EXPECT_EQ(frameBuffer->setColorTexture(texture.get()), NResultOK);
        EXPECT_EQ(scene.manager->setFrameBuffer(frameBuffer.get()), NResultOK);
        EXPECT_EQ(scene.manager->setViewport(0, 0, width, height, false), NResultOK);
        scene.width = width;
        scene.height = height;
    }
};

ND3D11RasterizerDesc rasterizer(Scene& scene) {
    ND3D11RasterizerDesc desc;
    scene.direct()->rasterizerState()->getDesc(&desc);
    return desc;
}

ND3D11RenderTargetBlendDesc blend(Scene& scene) {
    ND3D11BlendDesc desc;
    scene.direct()->blendState()->getDesc(&desc);
    return desc.renderTarget[0];
}

}  // namespace

TEST(DX11StateManager, StateObjectsAreMadeForChangesOnlyAndFromTheDefaults) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NGLDirectX11StateManager* manager = scene.direct();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->backendType(), kNGLBackendDirect3D11);
    // The cached values describe the defaults: repeating them makes nothing.
    EXPECT_EQ(manager->setCullFaceEnabled(true), NResultOK);
    EXPECT_EQ(manager->setFrontFaceCCW(true), NResultOK);
    EXPECT_EQ(manager->setPolygonOffsetEnabled(false), NResultOK);
    EXPECT_EQ(manager->setDepthTestEnabled(false), NResultOK);
    EXPECT_EQ(manager->setDepthWriteEnabled(false), NResultOK);
    EXPECT_EQ(manager->setBlendMode(kNGLBlendOff), NResultOK);
    EXPECT_EQ(manager->setScissorTestEnabled(false), NResultOK);
    EXPECT_FALSE(manager->rasterizerState());
    EXPECT_FALSE(manager->blendState());
    EXPECT_FALSE(manager->depthStencilState());
    EXPECT_TRUE(manager->isCullFaceEnabled());
    EXPECT_TRUE(manager->isFrontFaceCCW());

    ASSERT_EQ(manager->beginFrame(), NResultOK);
    ASSERT_TRUE(manager->rasterizerState() && manager->blendState() && manager->depthStencilState());
    ND3D11RasterizerDesc r = rasterizer(scene);
    EXPECT_EQ(r.cullMode, kND3D11CullFront);
    EXPECT_FALSE(r.frontCounterClockwise);
    EXPECT_FALSE(r.scissorEnable);
    EXPECT_TRUE(r.depthClipEnable);
    ND3D11DepthStencilDesc d;
    manager->depthStencilState()->getDesc(&d);
    EXPECT_FALSE(d.depthEnable);
    EXPECT_EQ(d.depthFunc, kND3D11ComparisonLess);
    EXPECT_EQ(d.frontFace.stencilDepthFailOp, kND3D11StencilOpIncr);
    EXPECT_EQ(d.backFace.stencilDepthFailOp, kND3D11StencilOpDecr);
    EXPECT_FALSE(blend(scene).blendEnable);

    EXPECT_EQ(manager->setCullFaceEnabled(false), NResultOK);
    EXPECT_EQ(rasterizer(scene).cullMode, kND3D11CullNone);
    EXPECT_FALSE(manager->isCullFaceEnabled());
    EXPECT_EQ(manager->setFrontFaceCCW(false), NResultOK);
    EXPECT_TRUE(rasterizer(scene).frontCounterClockwise);
    EXPECT_FALSE(manager->isFrontFaceCCW());
    EXPECT_EQ(manager->setPolygonOffsetEnabled(true), NResultOK);
    EXPECT_EQ(rasterizer(scene).depthBias, 1);
    EXPECT_EQ(rasterizer(scene).slopeScaledDepthBias, 1.0f);
    EXPECT_EQ(rasterizer(scene).cullMode, kND3D11CullNone);  // each change keeps the others
    EXPECT_EQ(manager->setScissorTestEnabled(true), NResultOK);
    EXPECT_TRUE(rasterizer(scene).scissorEnable);
    EXPECT_EQ(manager->setDepthTestEnabled(true), NResultOK);
    manager->depthStencilState()->getDesc(&d);
    EXPECT_TRUE(d.depthEnable);
    EXPECT_EQ(manager->setDepthWriteEnabled(true), NResultOK);
    EXPECT_EQ(manager->setDepthWriteEnabled(false), NResultOK);
    manager->depthStencilState()->getDesc(&d);
    EXPECT_EQ(d.depthWriteMask, kND3D11DepthWriteMaskZero);
    EXPECT_TRUE(d.depthEnable);

    // Dropped for a new device: the next frame makes them as the cached values say, not as the
    // defaults would.
    ASSERT_EQ(manager->recreateResources(0), NResultOK);
    EXPECT_FALSE(manager->rasterizerState());
    EXPECT_FALSE(manager->isCullFaceEnabled());
    ASSERT_EQ(manager->beginFrame(), NResultOK);
    EXPECT_EQ(rasterizer(scene).cullMode, kND3D11CullNone);
    EXPECT_EQ(rasterizer(scene).depthBias, 1);
    manager->depthStencilState()->getDesc(&d);
    EXPECT_TRUE(d.depthEnable);
    EXPECT_EQ(manager->setCullFaceEnabled(false), NResultOK);
    EXPECT_EQ(rasterizer(scene).cullMode, kND3D11CullNone);

    // Released with the manager's own resources: the defaults again at the next frame.
    manager->releaseOwnResources();
    EXPECT_FALSE(manager->rasterizerState());
    EXPECT_TRUE(manager->isCullFaceEnabled());
    ASSERT_EQ(manager->beginFrame(), NResultOK);
    EXPECT_EQ(rasterizer(scene).cullMode, kND3D11CullFront);
    EXPECT_EQ(rasterizer(scene).depthBias, 0);
    EXPECT_EQ(manager->setLineWidth(3), NResultOK);
    EXPECT_EQ(manager->endFrame(false), NResultOK);
}

TEST(DX11StateManager, BlendModesAndCustomFactors) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NGLStateManager* manager = scene.manager.get();
    ASSERT_EQ(manager->beginFrame(), NResultOK);
    // Custom factors, then the custom mode keeps them.
    ASSERT_EQ(manager->setBlendFunc(kNGLBlendFactorDestinationAlpha, kNGLBlendFactorOne, kNGLBlendFactorZero,
                                    kNGLBlendFactorOneMinusDestinationAlpha),
              NResultOK);
    ND3D11RenderTargetBlendDesc b = blend(scene);
    EXPECT_TRUE(b.blendEnable);
    EXPECT_EQ(b.srcBlend, kND3D11BlendDestAlpha);
    EXPECT_EQ(b.destBlend, kND3D11BlendOne);
    EXPECT_EQ(b.srcBlendAlpha, kND3D11BlendZero);
    EXPECT_EQ(b.destBlendAlpha, kND3D11BlendInvDestAlpha);
    ASSERT_EQ(manager->setBlendMode(kNGLBlendCustom), NResultOK);
    NGLBlendFunc f = manager->blendFunc();
    EXPECT_EQ(f.source, kNGLBlendFactorDestinationAlpha);
    EXPECT_EQ(f.destination, kNGLBlendFactorOne);
    EXPECT_EQ(f.sourceAlpha, kNGLBlendFactorZero);
    EXPECT_EQ(f.destinationAlpha, kNGLBlendFactorOneMinusDestinationAlpha);
    // A mode replaces them.
    ASSERT_EQ(manager->setBlendMode(kNGLBlendAlpha), NResultOK);
    f = manager->blendFunc();
    EXPECT_EQ(f.source, kNGLBlendFactorSourceAlpha);
    EXPECT_EQ(f.destination, kNGLBlendFactorOneMinusSourceAlpha);
    EXPECT_EQ(manager->blendMode(), kNGLBlendAlpha);
    // Off keeps the factors in the description; a mode of 5 and above turns blending on with them.
    ASSERT_EQ(manager->setBlendMode(kNGLBlendOff), NResultOK);
    b = blend(scene);
    EXPECT_FALSE(b.blendEnable);
    EXPECT_EQ(b.srcBlend, kND3D11BlendSrcAlpha);
    ASSERT_EQ(manager->setBlendMode(5), NResultOK);
    b = blend(scene);
    EXPECT_TRUE(b.blendEnable);
    EXPECT_EQ(b.destBlend, kND3D11BlendInvSrcAlpha);
    ASSERT_EQ(manager->setBlendMode(kNGLBlendPremultiplied), NResultOK);
    EXPECT_EQ(blend(scene).srcBlend, kND3D11BlendOne);
    ASSERT_EQ(manager->setBlendMode(kNGLBlendReplace), NResultOK);
    EXPECT_EQ(blend(scene).destBlend, kND3D11BlendZero);
    EXPECT_TRUE(blend(scene).blendEnable);
    // A factor number outside the table is zero.
    ASSERT_EQ(manager->setBlendFunc(9, kNGLBlendFactorOne, kNGLBlendFactorOne, kNGLBlendFactorOne),
              NResultOK);
    EXPECT_EQ(manager->blendFunc().source, kNGLBlendFactorZero);
    // The blend stack of the base restores a custom state.
    manager->pushBlendState();
    ASSERT_EQ(manager->setBlendMode(kNGLBlendAlpha), NResultOK);
    manager->popBlendState();
    EXPECT_EQ(manager->blendMode(), kNGLBlendReplace);
}

TEST(DX11StateManager, CullingTakesTheSystemsWindingAsTheMirrorOfDirect3Ds) {
    Scene scene(32, 16);
    ASSERT_TRUE(scene.ready());
    NRef<NGLEffect> effect = scene.effect(kNGLEffectSolidColor);
    // Left: counter-clockwise with y up; right: clockwise with y up.
    const float counterClockwise[] = {2, 2, 0, 14, 2, 0, 2, 14, 0};
    const float clockwise[] = {18, 2, 0, 18, 14, 0, 30, 2, 0};
    NGLVertexFormat format;
    format.stride = 3;
    format.position = 3;
    NRef<NGLModel> left = NGLModel::modelWithData(format, counterClockwise, 9, nullptr, 0, false);
    NRef<NGLModel> right = NGLModel::modelWithData(format, clockwise, 9, nullptr, 0, false);
    auto drawBoth = [&](bool cull, bool frontCCW) {
        EXPECT_EQ(scene.manager->beginFrame(), NResultOK);
        EXPECT_EQ(scene.manager->setViewport(0, 0, 32, 16, false), NResultOK);
        EXPECT_EQ(scene.manager->setCullFaceEnabled(cull), NResultOK);
        EXPECT_EQ(scene.manager->setFrontFaceCCW(frontCCW), NResultOK);
        scene.manager->setClearColor(0, 0, 0, 1);
        EXPECT_EQ(scene.manager->clear(kNGLClearColor), NResultOK);
        auto white = [](NGLEffect* e) { EXPECT_TRUE(e->setColor(NGLVector4(1, 1, 1, 1))); };
        scene.draw(effect.get(), left.get(), kNGLPrimitiveTriangles, white, 3);
        scene.draw(effect.get(), right.get(), kNGLPrimitiveTriangles, white, 3);
        std::vector<uint8_t> pixels = scene.read();
        auto lit = [&](int x, int y) { return pixels[(size_t(y) * 32 + x) * 4] == 255; };
        return std::make_pair(lit(5, 5), lit(20, 5));
    };
    // Culling on takes away the system's back faces: with counter-clockwise front faces (as seen, y up)
    // the clockwise triangle goes, and the other way round.
    EXPECT_EQ(drawBoth(true, true), std::make_pair(true, false));
    EXPECT_EQ(drawBoth(true, false), std::make_pair(false, true));
    EXPECT_EQ(drawBoth(false, true), std::make_pair(true, true));
}

TEST(DX11StateManager, DepthTestKeepsTheNearerAndClearsOnlyTheTargetsThereAre) {
    Scene scene(32, 16);
    ASSERT_TRUE(scene.ready());
    NRef<NGLEffect> effect = scene.effect(kNGLEffectVertexColor);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Depth = −z with the projection of the rectangle.
    NRef<NGLModel> near = coloredQuad(0, 0, 20, 16, -0.25f, red);
    NRef<NGLModel> far = coloredQuad(10, 0, 32, 16, -0.75f, green);
    scene.beginFrame(0, 0, 0, 1);
    ASSERT_EQ(scene.manager->setDepthTestEnabled(true), NResultOK);
    ASSERT_EQ(scene.manager->setDepthWriteEnabled(true), NResultOK);
    EXPECT_TRUE(scene.manager->isDepthTestEnabled());
    scene.draw(effect.get(), near.get(), 4, nullptr);
    scene.draw(effect.get(), far.get(), 4, nullptr);
    std::vector<uint8_t> pixels = scene.read();
    auto at = [&](const std::vector<uint8_t>& p, int width, int x, int y) {
        const uint8_t* q = &p[(size_t(y) * width + x) * 4];
        return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
    };
    EXPECT_EQ(at(pixels, 32, 5, 5), 0xFF0000u);
    EXPECT_EQ(at(pixels, 32, 15, 5), 0xFF0000u);  // the far one is behind
    EXPECT_EQ(at(pixels, 32, 25, 5), 0x00FF00u);

    // An offscreen target without a depth buffer: clearing both clears the colour, and is no error.
    Offscreen offscreen(scene, 8, 8, false);
    scene.manager->setClearColor(0, 0, 1, 1);
    EXPECT_EQ(scene.manager->clear(kNGLClearColor | kNGLClearDepth), NResultOK);
    std::vector<uint8_t> cleared = scene.read();
    EXPECT_EQ(at(cleared, 8, 7, 7), 0x0000FFu);
    EXPECT_EQ(scene.manager->clear(0), NResultOK);
    EXPECT_EQ(scene.manager->restoreMainRenderTarget(), NResultOK);
}

TEST(DX11StateManager, ScissorRectanglesCountFromTheBottomAndAreTruncated) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    ASSERT_EQ(scene.manager->beginFrame(), NResultOK);
    Offscreen offscreen(scene, 64, 600, false);
    ASSERT_EQ(scene.manager->setCullFaceEnabled(false), NResultOK);
    scene.manager->setClearColor(0, 0, 0, 1);
    ASSERT_EQ(scene.manager->clear(kNGLClearColor), NResultOK);
    ASSERT_EQ(scene.manager->setScissorRect(NRect{{10.7, 20.2}, {30.9, 40.5}}), NResultOK);
    ND3D11Rect rect = scene.direct()->scissorRect();
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 41);
    EXPECT_EQ(rect.top, 539);
    EXPECT_EQ(rect.bottom, 579);
    ASSERT_EQ(scene.manager->setScissorTestEnabled(true), NResultOK);
    NRef<NGLEffect> effect = scene.effect(kNGLEffectSolidColor);
    const float white[4] = {1, 1, 1, 1};
    NRef<NGLModel> all = coloredQuad(0, 0, 64, 600, 0, white);
    scene.draw(effect.get(), all.get(), 4,
               [](NGLEffect* e) { EXPECT_TRUE(e->setColor(NGLVector4(1, 1, 1, 1))); });
    std::vector<uint8_t> pixels = scene.read();
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 64; ++x) {
            int row = 599 - y;  // from the top
            bool inside = x >= 10 && x < 41 && row >= 539 && row < 579;
            if ((pixels[(size_t(y) * 64 + x) * 4] == 255) != inside) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(scene.manager->setScissorTestEnabled(false), NResultOK);
}

TEST(DX11StateManager, ReadPixelsGivesTheBottomRowFirst) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    ASSERT_EQ(scene.manager->beginFrame(), NResultOK);
    // A picture of 4 x 100 whose row r from the top is (r, 255 - r, 7, 255), drawn one texel per pixel.
    std::vector<uint8_t> rows(4 * 100 * 4);
    for (int r = 0; r < 100; ++r)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &rows[(size_t(r) * 4 + x) * 4];
            p[0] = uint8_t(r), p[1] = uint8_t(255 - r), p[2] = 7, p[3] = 255;
        }
    NRef<NGLTexture> texture = makeTexture(scene.manager.get(), 4, 100, rows);
    Offscreen offscreen(scene, 4, 100, false);
    ASSERT_EQ(scene.manager->setCullFaceEnabled(false), NResultOK);
    NRef<NGLModel> quad = texturedQuad(0, 0, 4, 100);
    scene.draw(scene.effect(kNGLEffectTexture).get(), quad.get(), 4, [&](NGLEffect* e) {
        EXPECT_TRUE(e->setAlpha(1));
        EXPECT_TRUE(e->setTexture(texture.get(), 0));
    });
    // 2 x 2 at (0, 0) of the 100 rows: rows 98 and 99 from the top, the lowest first.
    std::vector<uint8_t> corner(2 * 2 * 4, 0);
    ASSERT_EQ(scene.manager->readPixels(0, 0, 2, 2, corner.data(), corner.size(), kNGLReadPixelsRGBA),
              NResultOK);
    const std::vector<uint8_t> expected = {99, 156, 7, 255, 99, 156, 7, 255,
                                           98, 157, 7, 255, 98, 157, 7, 255};
    EXPECT_EQ(corner, expected);
    // The whole target: row y of the answer is row 99 - y from the top.
    std::vector<uint8_t> all = scene.read();
    for (int y = 0; y < 100; ++y) EXPECT_EQ(all[size_t(y) * 16], 99 - y) << y;
    // A rectangle higher up: (1, 90) 3 x 10 are rows 0 to 9 from the top, row 9 first.
    std::vector<uint8_t> top(3 * 10 * 4, 0);
    ASSERT_EQ(scene.manager->readPixels(1, 90, 3, 10, top.data(), top.size(), kNGLReadPixelsRGBA), NResultOK);
    EXPECT_EQ(top[0], 9);
    EXPECT_EQ(top[size_t(9) * 12], 0);
}

TEST(DX11StateManager, ReadPixelsRefusesWhatItCannotFillAndSkipsFormatsItDoesNotRead) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    scene.beginFrame(1, 1, 1, 1);
    std::vector<uint8_t> buffer(16 * 8 * 4, 0xAB);
    const std::vector<uint8_t> untouched = buffer;
    {
        LevelCapture log(kNLogLevelDebug);
        EXPECT_EQ(scene.manager->readPixels(0, 0, 2, 2, buffer.data(), buffer.size(), 1), NResultFail);
        EXPECT_TRUE(log.mentions("invalid texture format [1] to read pixels."));
    }
    struct Case {
        int x, y, width, height;
        uint64_t length;
    };
    const Case refused[] = {{0, 0, 16, 8, 16 * 8 * 4 - 1},  // one byte short
                            {0, 0, 2, 2, 15},
                            {0, 0, 0, 2, 64},   // empty
                            {-1, 0, 2, 2, 64},  // outside the target
                            {15, 0, 2, 2, 64},
                            {0, 7, 2, 2, 64},
                            {0, -1, 2, 2, 64}};
    for (const Case& c : refused) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " in " + std::to_string(c.length));
        EXPECT_EQ(scene.manager->readPixels(c.x, c.y, c.width, c.height, buffer.data(), c.length,
                                            kNGLReadPixelsRGBA),
                  NResultInvalidArguments);
        EXPECT_EQ(buffer, untouched);
    }
    EXPECT_EQ(scene.manager->readPixels(0, 0, 2, 2, nullptr, 64, kNGLReadPixelsRGBA),
              NResultInvalidArguments);
    // A one-channel target is read as nothing.
    Offscreen offscreen(scene, 8, 8, false, kNGLTextureAlpha8);
    scene.manager->setClearColor(1, 1, 1, 1);
    ASSERT_EQ(scene.manager->clear(kNGLClearColor), NResultOK);
    EXPECT_EQ(scene.manager->readPixels(0, 0, 8, 8, buffer.data(), buffer.size(), kNGLReadPixelsRGBA),
              NResultOK);
    EXPECT_EQ(buffer, untouched);
}

TEST(DX11StateManager, ViewportAndProjections) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    ASSERT_EQ(scene.manager->setViewport(1, 2, 30, 40, false), NResultOK);
    NGLViewport viewport = scene.manager->viewport();
    EXPECT_EQ(viewport.x, 1);
    EXPECT_EQ(viewport.y, 2);
    EXPECT_EQ(viewport.width, 30);
    EXPECT_EQ(viewport.height, 40);
    NGLMatrix4 expected;
    expected.initOrthographic(2, 12, 3, 23, -1, 1);
    NGLMatrix4 projection = scene.manager->projectionForRect(NRect{{2, 3}, {10, 20}});
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(projection.m[i], expected.m[i]) << i;
    NGLMatrix4 rotation = scene.manager->rotationMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rotation.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

// While a frame clip is set on the main target, a rectangle drawn with a matrix is outside it when
// even a pixel around its corners' bounds misses the clip; never without a clip, on an offscreen
// target, or with a corner behind the eye.
TEST(DX11StateManager, RectanglesOutsideTheFrameClipAreToldApart) {
    Scene scene(64, 48);
    ASSERT_TRUE(scene.ready());
    scene.beginFrame();
    const NGLMatrix4 projection = scene.projection();
    // The clip: columns 10 to 29, rows 10 to 29 counted from the top.
    const NIntRect clip{{10, 10}, {20, 20}};
    ASSERT_TRUE(scene.manager->setFrameClip(&clip));
    // A rectangle given top-down (x, top, width, height) in pixels, as the projection's bottom-up one.
    auto topDown = [&](double x, double top, double w, double h) {
        return NRect{{x, double(scene.height) - top - h}, {w, h}};
    };
    struct Case {
        const char* what;
        NRect rect;
        bool outside;
    } cases[] = {
        {"inside", topDown(12, 12, 4, 4), false},
        {"over the whole clip", topDown(0, 0, 64, 48), false},
        {"crossing its left edge", topDown(5, 12, 6, 4), false},
        {"half a pixel short of its left edge", topDown(0, 12, 9.5, 4), false},
        {"a pixel and a half short of it", topDown(0, 12, 8.5, 4), true},
        {"far left", topDown(0, 0, 5, 48), true},
        {"right of it", topDown(31, 0, 10, 48), true},
        {"above it", topDown(0, 0, 64, 9), true},
        {"below it", topDown(0, 31, 64, 17), true},
        {"empty, inside", topDown(15, 15, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scene.manager->isOutsideFrameClip(projection, c.rect), c.outside);
    }
    // A corner behind the eye (w below 0): drawn as it is.
    NGLMatrix4 behind = projection;
    behind.m[15] = -1;
    EXPECT_FALSE(scene.manager->isOutsideFrameClip(behind, topDown(0, 0, 5, 48)));
    // An offscreen target is not clipped, and without a clip nothing is outside.
    {
        Offscreen offscreen(scene, 64, 48, false);
        EXPECT_FALSE(scene.manager->isOutsideFrameClip(projection, topDown(0, 0, 5, 48)));
        EXPECT_EQ(scene.manager->restoreMainRenderTarget(), NResultOK);
        scene.width = 64;
        scene.height = 48;
    }
    EXPECT_TRUE(scene.manager->isOutsideFrameClip(projection, topDown(0, 0, 5, 48)));
    ASSERT_TRUE(scene.manager->setFrameClip(nullptr));
    EXPECT_FALSE(scene.manager->isOutsideFrameClip(projection, topDown(0, 0, 5, 48)));
}
