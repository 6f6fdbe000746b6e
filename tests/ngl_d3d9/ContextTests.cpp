// The Direct3D 9 context: creation from the options, the answers of a valid context, run-time effects
// unavailable without their module, buffer sizes kept for the next reset.
#include <gtest/gtest.h>

#include "D3D9Test.h"
#include "support/LogCapture.h"

using namespace ngl9;

TEST(Direct3D9Context, OptionsBecomeTheDeviceRequest) {
    struct Case {
        const char* name;
        int32_t sampleCount;
        uint32_t multisample;  // what the device accepted
        int32_t reported;
        uint8_t depthBuffer;
        uint8_t vsync;
    } cases[] = {
        // The devices draw one sample per pixel: 8 is tried down to 2 and ends at none.
        {"eight samples", 8, 0, 1, 0, 0},
        {"one sample", 1, 0, 1, 1, 1},
        {"seventeen samples", 17, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NGLContextOptions options = Scene::defaultOptions();
        options.sampleCount = c.sampleCount;
        options.depthBuffer = c.depthBuffer;
        options.vsync = c.vsync;
        Scene scene(16, 8, options);
        ASSERT_TRUE(scene.ready());
        EXPECT_EQ(scene.context->multisampleCount(), c.multisample);
        EXPECT_EQ(scene.context->sampleCount(), c.reported);
        const ND3D9PresentParameters& p = scene.context->presentParameters();
        EXPECT_EQ(p.enableAutoDepthStencil, c.depthBuffer != 0);
        EXPECT_EQ(p.autoDepthStencilFormat, kND3D9FmtD16);
        EXPECT_EQ(p.presentationInterval,
                  c.vsync ? kND3D9PresentIntervalOne : kND3D9PresentIntervalImmediate);
        EXPECT_TRUE(p.windowed);
        // The window's size, filled in by the device.
        EXPECT_EQ(p.backBufferWidth, 16u);
        EXPECT_EQ(p.backBufferHeight, 8u);
        MD3D9Surface* depth = nullptr;
        EXPECT_EQ(scene.device()->getDepthStencilSurface(&depth) == kNComOK, c.depthBuffer != 0);
        if (depth) depth->release();
    }
}

TEST(Direct3D9Context, AValidContextAnswersAsALegacyDevice) {
    LogCapture log;
    Scene scene;
    ASSERT_TRUE(scene.ready());
    EXPECT_TRUE(scene.context->activate());
    EXPECT_EQ(scene.context->featureLevel().minor, 32);
    EXPECT_EQ(scene.context->featureLevel().major, 9);
    EXPECT_TRUE(scene.context->isLegacyDevice());
    EXPECT_TRUE(scene.context->supportsShaderModel3());
    EXPECT_GE(scene.context->maxTextureSize().width, 8192);
    EXPECT_EQ(scene.context->maxRenderTargetSize().height, scene.context->maxTextureSize().height);
    EXPECT_EQ(scene.context->deviceState(), kNGLDeviceUsable);
    EXPECT_EQ(scene.manager->backendType(), kNGLBackendDirect3D9);
    EXPECT_STREQ(scene.manager->className(), "NGLDirectX9StateManager");
    // No effects module in the process: the probe finds no function and the context does without.
    EXPECT_FALSE(scene.context->effectsAvailable());
    EXPECT_EQ(scene.context->createEffectFunction(), nullptr);
    EXPECT_TRUE(log.contains("[DX9Context      ] create effect func is not loaded.")) << log.text();
    EXPECT_EQ(std::string(NGLDirectX9Context::probeEffectSource()).size(), 401u);
}

TEST(Direct3D9Context, WithoutAWindowTheBackBufferIsOnePixel) {
    NRef<NGLDirectX9Context> context =
        NGLDirectX9Context::contextWithWindow(nullptr, Scene::defaultOptions());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->presentParameters().backBufferWidth, 1u);
    EXPECT_EQ(context->presentParameters().backBufferHeight, 1u);
}

TEST(Direct3D9Context, ABufferSizeWaitsForTheResetAndZeroIsRefused) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    EXPECT_EQ(scene.context->resizeBuffers(0, 5), NResultFail);
    EXPECT_EQ(scene.context->resizeBuffers(5, 0), NResultFail);
    EXPECT_EQ(scene.context->presentParameters().backBufferWidth, 16u);
    ASSERT_EQ(scene.context->resizeBuffers(24, 12), NResultOK);
    MD3D9Surface* target = nullptr;
    ASSERT_EQ(scene.device()->getRenderTarget(0, &target), kNComOK);
    ND3D9SurfaceDesc desc;
    EXPECT_EQ(target->getDesc(&desc), kNComOK);
    target->release();
    EXPECT_EQ(desc.width, 16u);  // the device changes only at the reset
    scene.manager->resourcesWillReset();
    ASSERT_EQ(scene.context->resetDevice(), NResultOK);
    scene.manager->resourcesDidReset();
    ASSERT_EQ(scene.device()->getRenderTarget(0, &target), kNComOK);
    EXPECT_EQ(target->getDesc(&desc), kNComOK);
    target->release();
    EXPECT_EQ(desc.width, 24u);
    EXPECT_EQ(desc.height, 12u);
}
