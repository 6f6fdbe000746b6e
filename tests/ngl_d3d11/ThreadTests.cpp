// The context's device shared with another thread, as the hardware decoders share it: a worker makes
// and fills textures of the state manager while the GUI thread draws frames, and the GUI thread then
// draws what the worker filled.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "NGLD3D11Test.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"

using namespace ngldx;

TEST(DX11Threads, AWorkerFillsTexturesWhileTheGUIThreadDraws) {
    Scene scene(32, 16);
    ASSERT_TRUE(scene.ready());
    constexpr int kTextures = 8;
    std::mutex lock;
    std::vector<NRef<NGLTexture>> made;  // under the lock
    std::atomic<bool> done{false};
    NGLStateManager* manager = scene.manager.get();
    std::thread worker([&] {
        for (int i = 0; i < kTextures; ++i) {
            std::vector<uint8_t> rgba(4 * 4 * 4);
            for (size_t p = 0; p < rgba.size(); p += 4) {
                rgba[p] = uint8_t(i * 30), rgba[p + 1] = 100, rgba[p + 2] = uint8_t(255 - i * 30),
                rgba[p + 3] = 255;
            }
            NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(manager, kNGLFilterPoint);
            if (!texture ||
                texture->setBytes(rgba.data(), NIntSize{4, 4}, NBitmapFormatRGBA32, 16, false) != NResultOK)
                break;
            std::lock_guard<std::mutex> hold(lock);
            made.push_back(texture);
        }
        done = true;
    });
    // Frames on the GUI thread meanwhile, each drawing what is there so far.
    NRef<NGLEffect> effect = scene.effect(kNGLEffectTexture);
    NRef<NGLModel> quad = texturedQuad(0, 0, 32, 16);
    int frames = 0;
    while (!done || frames < 3) {
        NRef<NGLTexture> newest;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!made.empty()) newest = made.back();
        }
        scene.beginFrame(0, 0, 0, 1);
        if (newest)
            scene.draw(effect.get(), quad.get(), 4, [&](NGLEffect* e) {
                EXPECT_TRUE(e->setAlpha(1));
                EXPECT_TRUE(e->setTexture(newest.get(), 0));
            });
        (void)scene.read();
        ++frames;
    }
    worker.join();
    ASSERT_EQ(made.size(), size_t(kTextures));
    EXPECT_EQ(scene.manager->liveTextures().size(), size_t(kTextures));
    for (int i = 0; i < kTextures; ++i) {
        SCOPED_TRACE(i);
        scene.beginFrame(0, 0, 0, 1);
        scene.draw(effect.get(), quad.get(), 4, [&](NGLEffect* e) {
            EXPECT_TRUE(e->setAlpha(1));
            EXPECT_TRUE(e->setTexture(made[size_t(i)].get(), 0));
        });
        std::vector<uint8_t> pixels = scene.read();
        EXPECT_EQ(pixels[(8 * 32 + 16) * 4], uint8_t(i * 30));
        EXPECT_EQ(pixels[(8 * 32 + 16) * 4 + 2], uint8_t(255 - i * 30));
    }
}
