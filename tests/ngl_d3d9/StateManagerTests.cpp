// The Direct3D 9 state manager: what reaches the device (render states read back from it), what the
// cache keeps from it, and the half-pixel projections.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "D3D9Test.h"
#include "platform/direct3d/qt/ND3D9System.h"

using namespace ngl9;

namespace {

uint32_t renderState(MD3D9Device* device, ND3D9RenderState state) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(device->getRenderState(state, &value), kNComOK);
    return value;
}

float floatState(MD3D9Device* device, ND3D9RenderState state) {
    const uint32_t bits = renderState(device, state);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

// Every cached switch: a new value reaches the device once; the same value again makes no call.
TEST(Direct3D9StateManager, CachedStatesMakeNoDeviceCall) {
    Scene scene;
    ASSERT_TRUE(scene.ready());
    NGLStateManager* m = scene.manager.get();
    MD3D9Device* device = scene.device();
    struct Case {
        const char* name;
        std::function<NResult(bool)> set;
        ND3D9RenderState state;
        uint32_t whenOn, whenOff;
    } cases[] = {
        {"depth test", [&](bool on) { return m->setDepthTestEnabled(on); }, kND3D9RsZEnable, 1, 0},
        {"depth write", [&](bool on) { return m->setDepthWriteEnabled(on); }, kND3D9RsZWriteEnable, 1, 0},
        {"scissor", [&](bool on) { return m->setScissorTestEnabled(on); }, kND3D9RsScissorTestEnable, 1, 0},
        {"culling", [&](bool on) { return m->setCullFaceEnabled(on); }, kND3D9RsCullMode, kND3D9CullCW,
         kND3D9CullNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool on : {true, false}) {
            const uint64_t before = nd3d9StateCallCount(device);
            ASSERT_EQ(c.set(on), NResultOK);
            const uint64_t afterFirst = nd3d9StateCallCount(device);
            EXPECT_EQ(renderState(device, c.state), on ? c.whenOn : c.whenOff);
            ASSERT_EQ(c.set(on), NResultOK);
            EXPECT_EQ(nd3d9StateCallCount(device), afterFirst) << "the same value again reached the device";
            // The cache starts with culling on, so its first "on" changes nothing.
            if (!(c.state == kND3D9RsCullMode && on)) {
                EXPECT_GT(afterFirst, before);
            }
        }
    }
    // Blend mode and viewport as a whole.
    ASSERT_EQ(m->setBlendMode(kNGLBlendAlpha), NResultOK);
    ASSERT_EQ(m->setViewport(0, 0, 10, 10, false), NResultOK);
    const uint64_t settled = nd3d9StateCallCount(device);
    EXPECT_EQ(m->setBlendMode(kNGLBlendAlpha), NResultOK);
    EXPECT_EQ(m->setViewport(0, 0, 10, 10, false), NResultOK);
    EXPECT_EQ(m->setPolygonOffsetEnabled(false), NResultOK);
    EXPECT_EQ(nd3d9StateCallCount(device), settled);
}

TEST(Direct3D9StateManager, BlendModesAndFactorsReachTheDevice) {
    Scene scene;
    ASSERT_TRUE(scene.ready());
    NGLStateManager* m = scene.manager.get();
    MD3D9Device* device = scene.device();
    struct Mode {
        int32_t mode;
        uint32_t enable, source, destination;
    } modes[] = {
        {kNGLBlendAlpha, 1, kND3D9BlendSrcAlpha, kND3D9BlendInvSrcAlpha},
        {kNGLBlendPremultiplied, 1, kND3D9BlendOne, kND3D9BlendInvSrcAlpha},
        {kNGLBlendReplace, 1, kND3D9BlendOne, kND3D9BlendZero},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.mode);
        ASSERT_EQ(m->setBlendMode(mode.mode), NResultOK);
        EXPECT_EQ(renderState(device, kND3D9RsAlphaBlendEnable), mode.enable);
        EXPECT_EQ(renderState(device, kND3D9RsSeparateAlphaBlendEnable), 0u);
        EXPECT_EQ(renderState(device, kND3D9RsSrcBlend), mode.source);
        EXPECT_EQ(renderState(device, kND3D9RsDestBlend), mode.destination);
    }
    // Factors count only in the custom mode.
    ASSERT_EQ(m->setBlendMode(kNGLBlendAlpha), NResultOK);
    EXPECT_EQ(m->setBlendFunc(2, 3, 1, 3), NResultOK);
    EXPECT_EQ(m->blendFunc().source, kNGLBlendFactorOne);
    ASSERT_EQ(m->setBlendMode(kNGLBlendCustom), NResultOK);
    EXPECT_EQ(renderState(device, kND3D9RsSeparateAlphaBlendEnable), 1u);
    ASSERT_EQ(m->setBlendFunc(2, 3, 1, 3), NResultOK);
    EXPECT_EQ(renderState(device, kND3D9RsSrcBlend), uint32_t(kND3D9BlendSrcAlpha));
    EXPECT_EQ(renderState(device, kND3D9RsDestBlend), uint32_t(kND3D9BlendInvSrcAlpha));
    EXPECT_EQ(renderState(device, kND3D9RsSrcBlendAlpha), uint32_t(kND3D9BlendOne));
    EXPECT_EQ(renderState(device, kND3D9RsDestBlendAlpha), uint32_t(kND3D9BlendInvSrcAlpha));
    EXPECT_EQ(m->blendFunc().sourceAlpha, kNGLBlendFactorOne);
    ASSERT_EQ(m->setBlendMode(kNGLBlendOff), NResultOK);
    EXPECT_EQ(renderState(device, kND3D9RsAlphaBlendEnable), 0u);
}

// Polygon offset goes out as floats: a slope of 1.0 and one unit of the depth buffer (16 bits for the
// device's own), not the bit pattern 1.
TEST(Direct3D9StateManager, PolygonOffsetIsAFloatSlopeAndOneDepthUnit) {
    Scene scene;
    ASSERT_TRUE(scene.ready());
    ASSERT_EQ(scene.manager->setPolygonOffsetEnabled(true), NResultOK);
    EXPECT_EQ(floatState(scene.device(), kND3D9RsSlopeScaleDepthBias), 1.0f);
    EXPECT_FLOAT_EQ(floatState(scene.device(), kND3D9RsDepthBias), 1.0f / 65535.0f);
    ASSERT_EQ(scene.manager->setPolygonOffsetEnabled(false), NResultOK);
    EXPECT_EQ(floatState(scene.device(), kND3D9RsSlopeScaleDepthBias), 0.0f);
    EXPECT_EQ(floatState(scene.device(), kND3D9RsDepthBias), 0.0f);
    EXPECT_FLOAT_EQ(NGLDirectX9StateManager::depthUnit(24), 1.0f / 16777215.0f);
}

TEST(Direct3D9StateManager, ScissorClearAndProjectionFollowTheirRules) {
    Scene scene(800, 600);
    ASSERT_TRUE(scene.ready());
    NGLStateManager* m = scene.manager.get();
    ASSERT_EQ(m->setViewport(0, 0, 800, 600, false), NResultOK);
    ASSERT_EQ(m->setScissorRect(NRect{{10.7f, 20.2f}, {30.9f, 40.5f}}), NResultOK);
    const ND3D9Rect& r = scene.direct()->scissorRect();
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 539);
    EXPECT_EQ(r.right, 41);
    EXPECT_EQ(r.bottom, 579);
    // Depth alone without a depth buffer is refused; colour and depth clear the colour.
    EXPECT_EQ(m->clear(kNGLClearDepth), NResultInvalidArguments);
    EXPECT_EQ(m->clear(kNGLClearColor | kNGLClearDepth), NResultOK);
    EXPECT_EQ(m->clear(0), NResultOK);
    m->setClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(scene.direct()->clearColor(), 0xFFFF7F3Fu);
    NGLMatrix4 expected;
    expected.initOrthographic(0.5f, 800.5f, -0.5f, 599.5f, -1, 1);
    const NGLMatrix4 got = m->projectionForRect(NRect{{0, 0}, {800, 600}});
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got.m[i], expected.m[i]) << i;
    EXPECT_EQ(m->setLineWidth(2), NResultNotImplemented);
    EXPECT_EQ(m->maxVertexUniformComponents(), 1024);
    EXPECT_EQ(m->maxFragmentUniformComponents(), 896);
}
