// Pictures the Direct3D 9 back end draws, read back and compared with the drawing rules: quads whose
// corners lie on whole pixels cover exactly those pixels, and a texture drawn at its own size puts
// each texel on one pixel (the projection's half pixel and the device's whole-pixel centres meet).
#include <gtest/gtest.h>

#include <vector>

#include "D3D9Test.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d9/NGLDirectX9Texture.h"
#include "platform/direct3d/qt/ND3D9System.h"

using namespace ngl9;

namespace {

// A 4 x 3 texture of distinct opaque colours (row 0 at the top).
std::vector<uint8_t> texels() {
    std::vector<uint8_t> rgba;
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 4; ++x) {
            rgba.push_back(uint8_t(40 + x * 50));
            rgba.push_back(uint8_t(30 + row * 90));
            rgba.push_back(uint8_t(200 - x * 30 - row * 20));
            rgba.push_back(255);
        }
    return rgba;
}

uint32_t texel(const std::vector<uint8_t>& rgba, int x, int row) {
    const uint8_t* p = &rgba[size_t(row * 4 + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// Solid quads of the colour effect and textured quads of both texture effects: every pixel of the
// target is known.
TEST(Direct3D9Pictures, GoldenScenesCoverWholePixels) {
    Scene scene(24, 16);
    ASSERT_TRUE(scene.ready());
    const std::vector<uint8_t> rgba = texels();
    NRef<NGLTexture> texture = makeTexture(scene.manager.get(), 4, 3, rgba);
    ASSERT_TRUE(texture);
    scene.beginFrame(0, 0, 0, 1);
    // A red quad (2..10) x (1..7), from the bottom left.
    NRef<NGLModel> solid = texturedQuad(2, 1, 10, 7);
    scene.draw(4, solid.get(), [](NGLEffect* e) { EXPECT_TRUE(e->setColor(NGLVector4(1, 0, 0, 1))); });
    // The texture at its own size with its bottom-left corner at (12, 2): straight alpha, opaque.
    NRef<NGLModel> textured = texturedQuad(12, 2, 16, 5);
    scene.draw(2, textured.get(), [&](NGLEffect* e) {
        EXPECT_TRUE(e->setTexture(texture.get(), 0));
        EXPECT_TRUE(e->setAlpha(1.0f));
    });
    // The same texture premultiplied at half alpha, blended over black: every channel halved.
    ASSERT_EQ(scene.manager->setBlendMode(kNGLBlendPremultiplied), NResultOK);
    NRef<NGLModel> faded = texturedQuad(18, 10, 22, 13);
    scene.draw(3, faded.get(), [&](NGLEffect* e) {
        EXPECT_TRUE(e->setTexture(texture.get(), 0));
        EXPECT_TRUE(e->setAlpha(0.5f));
    });
    ASSERT_EQ(scene.manager->endFrame(false), NResultOK);
    const std::vector<uint8_t> pixels = scene.read();
    int compared = 0;
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            uint32_t want = 0x000000FF;
            if (x >= 2 && x < 10 && y >= 1 && y < 7) want = 0xFF0000FF;
            if (x >= 12 && x < 16 && y >= 2 && y < 5) want = texel(rgba, x - 12, 4 - y);
            if (x >= 18 && x < 22 && y >= 10 && y < 13) {
                const uint32_t t = texel(rgba, x - 18, 12 - y);
                auto half = [](uint32_t c) { return uint32_t((c * 128 + 127) / 255); };
                want = half(t >> 24) << 24 | half((t >> 16) & 0xFF) << 16 | half((t >> 8) & 0xFF) << 8 | 0xFF;
                const uint32_t got = Scene::at(pixels, scene.width, x, y);
                for (int shift : {24, 16, 8})
                    EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 1) << x << ", " << y;
                ++compared;
                continue;
            }
            EXPECT_EQ(Scene::at(pixels, scene.width, x, y), want) << x << ", " << y;
            ++compared;
        }
    EXPECT_EQ(compared, scene.width * scene.height);
}

// A one-channel texture delivers its bytes in alpha: drawn with straight alpha over white, a texel
// of value a leaves white × (1 − a) with colour 0.
TEST(Direct3D9Pictures, AlphaTexturesDeliverInAlpha) {
    Scene scene(8, 4);
    ASSERT_TRUE(scene.ready());
    NRef<NGLTexture> texture =
        NGLTexture::textureWithFormatAndFilter(scene.manager.get(), kNGLTextureAlpha8, kNGLFilterPoint);
    ASSERT_TRUE(texture);
    const uint8_t alphas[] = {0, 64, 128, 255};
    ASSERT_EQ(texture->setBytes(alphas, NIntSize{4, 1}, kNGLTextureAlpha8, 4, false), NResultOK);
    EXPECT_EQ(NGLDirectX9Texture::direct3DFormat(texture->pixelFormat()), kND3D9FmtA8);
    scene.beginFrame(1, 1, 1, 1);
    ASSERT_EQ(scene.manager->setBlendMode(kNGLBlendAlpha), NResultOK);
    NRef<NGLModel> quad = texturedQuad(0, 0, 4, 4);
    scene.draw(2, quad.get(), [&](NGLEffect* e) {
        EXPECT_TRUE(e->setTexture(texture.get(), 0));
        EXPECT_TRUE(e->setAlpha(1.0f));
    });
    ASSERT_EQ(scene.manager->endFrame(false), NResultOK);
    const std::vector<uint8_t> pixels = scene.read();
    for (int x = 0; x < 4; ++x) {
        const int expected = int(255.0 * (1.0 - alphas[x] / 255.0) + 0.5);
        const uint32_t got = Scene::at(pixels, scene.width, x, 1);
        for (int shift : {24, 16, 8}) EXPECT_NEAR(int((got >> shift) & 0xFF), expected, 1) << x;
    }
    EXPECT_EQ(Scene::at(pixels, scene.width, 6, 1), 0xFFFFFFFFu);
}

// Texture uploads: RGBA bytes become B, G, R, A; RGB565 widens each channel; another format is refused;
// a flipped upload takes the last row first; rows shorter than the picture are refused.
TEST(Direct3D9Pictures, UploadsConvertTheirSourceFormats) {
    Scene scene(8, 4);
    ASSERT_TRUE(scene.ready());
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(scene.manager.get(), kNGLFilterPoint);
    auto* direct = ncast<NGLDirectX9Texture>(texture.get());
    ASSERT_TRUE(direct);
    auto firstTexel = [&](int row) {
        ND3D9LockedRect locked;
        EXPECT_EQ(direct->texture()->lockRect(0, &locked, nullptr, 0), kNComOK);
        const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + row * locked.pitch;
        const uint32_t value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        EXPECT_EQ(direct->texture()->unlockRect(0), kNComOK);
        return value;
    };
    const uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(texture->setBytes(rgba, NIntSize{2, 2}, NBitmapFormatRGBA32, 8, false), NResultOK);
    EXPECT_EQ(firstTexel(0), 0x03020104u);
    ASSERT_EQ(texture->setBytes(rgba, NIntSize{2, 2}, NBitmapFormatRGBA32, 8, true), NResultOK);
    EXPECT_EQ(firstTexel(0), 0x0B0A090Cu);  // source row 1 in texture row 0
    const uint16_t red565[] = {0xF800, 0x07E0};
    ASSERT_EQ(texture->setBytes(red565, NIntSize{2, 1}, NBitmapFormatRGB565, 4, false), NResultOK);
    EXPECT_EQ(firstTexel(0), 0x0000FFFFu);  // B 0, G 0, R 255, A 255
    EXPECT_EQ(texture->setBytes(rgba, NIntSize{2, 2}, NBitmapFormatBGRA32, 8, false),
              NResultInvalidArguments);
    EXPECT_EQ(texture->setBytes(rgba, NIntSize{4, 2}, NBitmapFormatRGBA32, 8, false),
              NResultInvalidArguments);
    // A texture filled without a bitmap comes back empty after a recreation.
    EXPECT_EQ(texture->recreate(), NResultOK);
    EXPECT_FALSE(texture->isInitialised());
}
