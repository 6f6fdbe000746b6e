// The lost-device protocol by fault injection: presenting reports the loss, the device stays lost
// for a while, a reset is refused while default-pool resources hold the device, and after the state
// manager's reset hooks the same scene draws again, render-target textures made anew.
#include <gtest/gtest.h>

#include "D3D9Test.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d9/NGLDirectX9Texture.h"
#include "platform/direct3d/qt/ND3D9System.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"

using namespace ngl9;

namespace {

// Draws a red quad into a frame buffer's texture, then that texture onto the main target.
void drawThroughFrameBuffer(Scene& scene, NGLFrameBuffer* frameBuffer, NGLTexture* target) {
    scene.beginFrame(0, 0, 0, 1);
    ASSERT_EQ(scene.manager->setFrameBuffer(frameBuffer), NResultOK);
    ASSERT_EQ(scene.manager->setViewport(0, 0, 8, 8, false), NResultOK);
    scene.manager->setClearColor(0, 0, 1, 1);
    ASSERT_EQ(scene.manager->clear(kNGLClearColor), NResultOK);
    // The projection is the window's (16 wide) over the 8 x 8 viewport: x counts half pixels here.
    NRef<NGLModel> inner = texturedQuad(4, 2, 12, 6);
    scene.draw(4, inner.get(), [](NGLEffect* e) { EXPECT_TRUE(e->setColor(NGLVector4(1, 0, 0, 1))); });
    ASSERT_EQ(scene.manager->setFrameBuffer(nullptr), NResultOK);
    ASSERT_EQ(scene.manager->setViewport(0, 0, scene.width, scene.height, false), NResultOK);
    NRef<NGLModel> outer = texturedQuad(0, 0, 8, 8);
    scene.draw(2, outer.get(), [&](NGLEffect* e) {
        EXPECT_TRUE(e->setTexture(target, 0));
        EXPECT_TRUE(e->setAlpha(1.0f));
    });
    ASSERT_EQ(scene.manager->endFrame(false), NResultOK);
}

void expectPicture(Scene& scene) {
    const std::vector<uint8_t> pixels = scene.read();
    EXPECT_EQ(Scene::at(pixels, scene.width, 3, 3), 0xFF0000FFu);   // the frame buffer's red quad
    EXPECT_EQ(Scene::at(pixels, scene.width, 0, 0), 0x0000FFFFu);   // its blue clear
    EXPECT_EQ(Scene::at(pixels, scene.width, 12, 4), 0x000000FFu);  // the main target's black
}

}  // namespace

TEST(Direct3D9LostDevice, TheResetProtocolBringsTheSceneBack) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLTexture> target =
        NGLTexture::renderTargetTextureWithFilter(scene.manager.get(), NIntSize{8, 8}, kNGLFilterPoint);
    ASSERT_TRUE(target);
    NRef<NGLFrameBuffer> frameBuffer = NGLFrameBuffer::frameBufferWithOptions(scene.manager.get(), true);
    ASSERT_TRUE(frameBuffer);
    ASSERT_EQ(frameBuffer->setColorTexture(target.get()), NResultOK);
    drawThroughFrameBuffer(scene, frameBuffer.get(), target.get());
    if (HasFatalFailure()) return;
    expectPicture(scene);
    ASSERT_TRUE(scene.direct()->hasMainRenderTarget());

    LogCapture log;
    nd3d9InjectDeviceLoss(scene.device(), 2);
    EXPECT_EQ(scene.context->swapBuffers(), kNGLContextDeviceLost);
    EXPECT_TRUE(log.contains("[DX9Context      ] swapBuffers: device lost.")) << log.text();
    EXPECT_EQ(scene.context->deviceState(), kNGLDeviceLost);
    EXPECT_EQ(scene.context->resetDevice(), kNGLContextDeviceLost);  // not yet
    EXPECT_EQ(scene.context->deviceState(), kNGLDeviceLost);
    EXPECT_EQ(scene.context->deviceState(), kNGLDeviceReadyToReset);
    // Resources still on the device: the render target texture, the depth surface, the saved target.
    EXPECT_GT(nd3d9DefaultPoolObjects(scene.device()), 0u);
    EXPECT_EQ(scene.context->resetDevice(), NResultFail);
    EXPECT_EQ(scene.context->deviceState(), kNGLDeviceReadyToReset);

    scene.manager->resourcesWillReset();
    EXPECT_FALSE(scene.direct()->hasMainRenderTarget());
    EXPECT_EQ(nd3d9DefaultPoolObjects(scene.device()), 0u);
    ASSERT_EQ(scene.context->resetDevice(), NResultOK);
    scene.manager->resourcesDidReset();
    scene.context->setupDefaultStates();
    EXPECT_EQ(scene.context->deviceState(), kNGLDeviceUsable);
    auto* direct = ncast<NGLDirectX9Texture>(target.get());
    ASSERT_TRUE(direct && direct->texture());  // made anew by its reset hook

    drawThroughFrameBuffer(scene, frameBuffer.get(), target.get());
    if (HasFatalFailure()) return;
    expectPicture(scene);
    EXPECT_EQ(scene.context->swapBuffers(), NResultOK);
}
