// Direct3D 11 textures and frame buffers: uploads of each source format (drawn one texel per pixel and
// read back), rows refused, render targets that cannot be written, samplers of the filter modes, new
// sizes, depth buffers of frame buffers, a texture rebuilt from its bitmap, and rows shown in place on
// the processor device.
#include <gtest/gtest.h>

#include "NGLD3D11Test.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/d3d11/NGLDirectX11Texture.h"
#include "support/NGLPixelFixture.h"

using namespace ngldx;

namespace {

// The texture's texels, drawn with point sampling one texel per pixel (straight alpha, u_alpha 1, no
// blending) into a target of its size: rows top first.
std::vector<uint8_t> texels(Scene& scene, NGLTexture* texture, int width, int height) {
    NRef<NGLTexture> target = NGLTexture::renderTargetTexture(scene.manager.get(), NIntSize{width, height});
    NRef<NGLFrameBuffer> frameBuffer = NGLFrameBuffer::frameBufferWithOptions(scene.manager.get(), false);
    EXPECT_EQ(frameBuffer->setColorTexture(target.get()), NResultOK);
    EXPECT_EQ(scene.manager->beginFrame(), NResultOK);
    EXPECT_EQ(scene.manager->setFrameBuffer(frameBuffer.get()), NResultOK);
    EXPECT_EQ(scene.manager->setViewport(0, 0, width, height, false), NResultOK);
    EXPECT_EQ(scene.manager->setCullFaceEnabled(false), NResultOK);
    EXPECT_EQ(scene.manager->setBlendMode(kNGLBlendOff), NResultOK);
    int oldWidth = scene.width, oldHeight = scene.height;
    scene.width = width;
    scene.height = height;
    NRef<NGLModel> quad = texturedQuad(0, 0, float(width), float(height));
    scene.draw(scene.effect(kNGLEffectTexture).get(), quad.get(), 4, [&](NGLEffect* e) {
        EXPECT_TRUE(e->setAlpha(1));
        EXPECT_TRUE(e->setTexture(texture, 0));
    });
    std::vector<uint8_t> bottomFirst = scene.read();
    EXPECT_EQ(scene.manager->restoreMainRenderTarget(), NResultOK);
    scene.width = oldWidth;
    scene.height = oldHeight;
    std::vector<uint8_t> topFirst(bottomFirst.size());
    size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(&bottomFirst[size_t(height - 1 - y) * row], row, &topFirst[size_t(y) * row]);
    return topFirst;
}

void put16(std::vector<uint8_t>& rows, size_t at, uint16_t value) {
    rows[at] = uint8_t(value);
    rows[at + 1] = uint8_t(value >> 8);
}

}  // namespace

TEST(DX11Texture, EachSourceFormatArrivesAsRGBA) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    // A 3 x 2 picture (RGBA, top row first) and the same picture in the other formats.
    const uint8_t picture[2][3][4] = {{{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}},
                                      {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}}};
    struct Case {
        const char* what;
        int32_t format;
        bool flipped;
        int64_t pitch;
    };
    const Case cases[] = {{"RGBA", NBitmapFormatRGBA32, false, 12},
                          {"RGBA with padded rows", NBitmapFormatRGBA32, false, 20},
                          {"RGBA bottom-up", NBitmapFormatRGBA32, true, 12},
                          {"BGRA", NBitmapFormatBGRA32, false, 16},
                          {"BGRA bottom-up", NBitmapFormatBGRA32, true, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rows(size_t(c.pitch) * 2, 0xEE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                int stored = c.flipped ? 1 - y : y;
                uint8_t* p = &rows[size_t(stored) * c.pitch + size_t(x) * 4];
                const uint8_t* q = picture[y][x];
                bool bgra = c.format == NBitmapFormatBGRA32;
                p[0] = bgra ? q[2] : q[0], p[1] = q[1], p[2] = bgra ? q[0] : q[2], p[3] = q[3];
            }
        NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(scene.manager.get(), kNGLFilterPoint);
        ASSERT_EQ(texture->setBytes(rows.data(), NIntSize{3, 2}, c.format, c.pitch, c.flipped), NResultOK);
        EXPECT_TRUE(texture->isInitialised());
        std::vector<uint8_t> got = texels(scene, texture.get(), 3, 2);
        EXPECT_EQ(got, std::vector<uint8_t>(&picture[0][0][0], &picture[0][0][0] + 24));
    }
}

TEST(DX11Texture, FiveSixFivePixelsAreWidenedByRepeatingTheirHighBits) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    const uint16_t words[] = {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF, 0x0000};
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        // Two rows of three; the second row repeats the words backwards.
        std::vector<uint8_t> rows(2 * 8, 0);
        for (int x = 0; x < 3; ++x) {
            put16(rows, size_t(flipped ? 8 : 0) + size_t(x) * 2, words[x]);
            put16(rows, size_t(flipped ? 0 : 8) + size_t(x) * 2, words[3 + x]);
        }
        NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(scene.manager.get(), kNGLFilterPoint);
        ASSERT_EQ(texture->setBytes(rows.data(), NIntSize{3, 2}, NBitmapFormatRGB565, 8, flipped), NResultOK);
        std::vector<uint8_t> got = texels(scene, texture.get(), 3, 2);
        const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                               // 0x8410: r 16, g 32, b 16
                                               132, 130, 132, 255, 255, 255, 255, 255, 0, 0, 0, 255};
        EXPECT_EQ(got, expected);
    }
}

TEST(DX11Texture, FormatsWithoutAConversionLeaveTheContentAndShortRowsAreRefused) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    std::vector<uint8_t> rgba(2 * 2 * 4, 200);
    NRef<NGLTexture> texture = makeTexture(scene.manager.get(), 2, 2, rgba);
    std::vector<uint8_t> words(2 * 2 * 2, 0x7F);
    EXPECT_EQ(texture->setBytes(words.data(), NIntSize{2, 2}, NBitmapFormatRGB555, 4, false), NResultOK);
    EXPECT_EQ(texels(scene, texture.get(), 2, 2), rgba);
    // Rows shorter than the picture, or none at all: nothing is read.
    LevelCapture log(kNLogLevelDebug);
    EXPECT_EQ(texture->setBytes(rgba.data(), NIntSize{2, 2}, NBitmapFormatRGBA32, 7, false),
              NResultInvalidArguments);
    EXPECT_EQ(texture->setBytes(words.data(), NIntSize{2, 2}, NBitmapFormatRGB565, 3, false),
              NResultInvalidArguments);
    EXPECT_EQ(texture->setBytes(nullptr, NIntSize{2, 2}, NBitmapFormatRGBA32, 8, false),
              NResultInvalidArguments);
    EXPECT_TRUE(log.mentions("rows of 7 bytes do not hold 2 pixels of format [0]."));
    EXPECT_EQ(texels(scene, texture.get(), 2, 2), rgba);
    // updateBytes is the same upload.
    std::vector<uint8_t> other(2 * 2 * 4, 17);
    EXPECT_EQ(texture->updateBytes(other.data(), NIntSize{2, 2}, NBitmapFormatRGBA32, 8, false), NResultOK);
    EXPECT_EQ(texels(scene, texture.get(), 2, 2), other);
}

TEST(DX11Texture, AnAlphaTextureTakesOneChannel) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLTexture> texture =
        NGLTexture::textureWithFormatAndFilter(scene.manager.get(), kNGLTextureAlpha8, kNGLFilterPoint);
    // Rows of 4 bytes for 2 texels; the flipped flag does not matter for this format.
    const uint8_t bytes[] = {10, 20, 0, 0, 30, 40, 0, 0};
    ASSERT_EQ(texture->setBytes(bytes, NIntSize{2, 2}, kNGLTextureAlpha8, 4, true), NResultOK);
    auto* direct = ncast<NGLDirectX11Texture>(texture.get());
    ND3D11Texture2DDesc desc;
    direct->texture()->getDesc(&desc);
    EXPECT_EQ(desc.format, kNDXGIFormatR8UNorm);
    std::vector<uint8_t> got = texels(scene, texture.get(), 2, 2);
    const std::vector<uint8_t> expected = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    EXPECT_EQ(got, expected);
    // Other source formats upload nothing into it.
    std::vector<uint8_t> rgba(16, 99);
    EXPECT_EQ(texture->setBytes(rgba.data(), NIntSize{2, 2}, NBitmapFormatRGBA32, 8, false), NResultOK);
    EXPECT_EQ(texels(scene, texture.get(), 2, 2), expected);
}

TEST(DX11Texture, RenderTargetsAreNotWritten) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLTexture> target = NGLTexture::renderTargetTexture(scene.manager.get(), NIntSize{4, 4});
    ASSERT_TRUE(target);
    auto* direct = ncast<NGLDirectX11Texture>(target.get());
    EXPECT_TRUE(direct->isRenderTarget());
    ND3D11Texture2DDesc desc;
    direct->texture()->getDesc(&desc);
    EXPECT_EQ(desc.bindFlags, uint32_t(kND3D11BindShaderResource | kND3D11BindRenderTarget));
    LevelCapture log(kNLogLevelDebug);
    std::vector<uint8_t> rgba(4 * 4 * 4, 1);
    EXPECT_EQ(target->setBytes(rgba.data(), NIntSize{4, 4}, NBitmapFormatRGBA32, 16, false), NResultFail);
    EXPECT_TRUE(log.mentions("writing to render targer, failing."));
    // A render target the device refuses leaves nothing behind.
    EXPECT_FALSE(NGLTexture::renderTargetTexture(scene.manager.get(), NIntSize{0, 4}));
    EXPECT_TRUE(log.mentions("failed to create texture with error [0x80070057]."));
}

TEST(DX11Texture, SamplersFollowTheFilterModeAndNewSizesMakeNewTextures) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    auto filterOf = [](NGLTexture* texture) {
        ND3D11SamplerDesc desc;
        ncast<NGLDirectX11Texture>(texture)->sampler()->getDesc(&desc);
        EXPECT_EQ(desc.addressU, kND3D11AddressClamp);
        EXPECT_EQ(desc.addressV, kND3D11AddressClamp);
        return desc.filter;
    };
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(scene.manager.get(), kNGLFilterLinear);
    EXPECT_EQ(texture->setFilterMode(kNGLFilterPoint), NResultOK);  // before there is a sampler
    std::vector<uint8_t> rgba(8 * 8 * 4, 50);
    ASSERT_EQ(texture->setBytes(rgba.data(), NIntSize{2, 2}, NBitmapFormatRGBA32, 8, false), NResultOK);
    EXPECT_EQ(filterOf(texture.get()), kND3D11FilterMinMagMipPoint);
    EXPECT_EQ(texture->setFilterMode(kNGLFilterLinear), NResultOK);
    EXPECT_EQ(filterOf(texture.get()), kND3D11FilterMinMagLinearMipPoint);
    EXPECT_EQ(texture->setFilterMode(7), NResultOK);  // unknown: the sampler's filter stays
    EXPECT_EQ(filterOf(texture.get()), kND3D11FilterMinMagLinearMipPoint);
    EXPECT_EQ(texture->setFilterMode(kNGLFilterLinear), NResultOK);
    // A new size: a new texture and a new sampler from the stored mode.
    ASSERT_EQ(texture->setBytes(rgba.data(), NIntSize{8, 4}, NBitmapFormatRGBA32, 32, false), NResultOK);
    ND3D11Texture2DDesc desc;
    ncast<NGLDirectX11Texture>(texture.get())->texture()->getDesc(&desc);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 4u);
    EXPECT_EQ(texture->width(), 8);
    EXPECT_EQ(filterOf(texture.get()), kND3D11FilterMinMagMipLinear);
    // A texture without a bitmap made again keeps its size; an empty one stays empty.
    EXPECT_EQ(texture->recreate(), NResultOK);
    ncast<NGLDirectX11Texture>(texture.get())->texture()->getDesc(&desc);
    EXPECT_EQ(desc.width, 8u);
    NRef<NGLTexture> empty = NGLTexture::textureWithStateManager(scene.manager.get(), kNGLFilterLinear);
    EXPECT_EQ(empty->recreate(), NResultOK);
    EXPECT_FALSE(empty->isInitialised());
    EXPECT_EQ(empty->setBitmap(nullptr), NResultOK);
}

TEST(DX11Texture, ATextureIsRebuiltFromItsBitmap) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    std::vector<uint8_t> bgra(3 * 2 * 4);
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(40 + i * 7);
    NRef<NBitmapGeneric> bitmap =
        NBitmapGeneric::bitmapWithData(NBitmapFormatBGRA32, NIntSize{3, 2}, 12, true, bgra.data(), true);
    NRef<NGLTexture> texture =
        NGLTexture::textureWithBitmap(scene.manager.get(), bitmap.get(), kNGLFilterPoint);
    std::vector<uint8_t> before = texels(scene, texture.get(), 3, 2);
    // Row 0 of the texture is the bitmap's last stored row, red and blue exchanged.
    EXPECT_EQ(before[0], bgra[12 + 2]);
    EXPECT_EQ(before[2], bgra[12]);
    texture->releaseDeviceObjects();
    EXPECT_FALSE(ncast<NGLDirectX11Texture>(texture.get())->texture());
    ASSERT_EQ(texture->recreate(), NResultOK);
    EXPECT_EQ(texels(scene, texture.get(), 3, 2), before);
    EXPECT_EQ(ncast<NGLDirectX11Texture>(texture.get())->bitmap(), bitmap.get());
}

// On the processor device a colour texture shows BGRA or RGBA rows top row first where they lie: its
// draws read them as they are then, and what keeps them alive is held while they are shown. The GL
// (and every other kind of rows) answers NResultNotImplemented: the caller uploads instead.
TEST(DX11Texture, RowsShownInPlaceAreReadByEveryDraw) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    // A 3 x 2 BGRA picture in rows of 16 bytes, and the RGBA texels a draw of it gives.
    std::vector<uint8_t> rows(2 * 16, 0xEE);
    auto paint = [&](int seed) {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                uint8_t* p = &rows[size_t(y) * 16 + size_t(x) * 4];
                p[0] = uint8_t(10 * x + seed), p[1] = uint8_t(20 * y + seed), p[2] = uint8_t(x + y + seed),
                p[3] = 255;
            }
    };
    auto drawnFromRows = [&] {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const uint8_t* p = &rows[size_t(y) * 16 + size_t(x) * 4];
                rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
            }
        return rgba;
    };
    paint(1);
    NRef<NBitmapGeneric> keeper =
        NBitmapGeneric::bitmapWithData(NBitmapFormatBGRA32, NIntSize{3, 2}, 16, false, rows.data(), false);
    const uint32_t heldBefore = keeper->retainCount();
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(scene.manager.get(), kNGLFilterPoint);
    const NResult shown =
        texture->showBytesInPlace(keeper.get(), rows.data(), NIntSize{3, 2}, NBitmapFormatBGRA32, 16, false);
    if (!testgl::testsOnProcessor()) {
        EXPECT_EQ(shown, NResultNotImplemented);
        EXPECT_FALSE(texture->showsBytesInPlace());
        EXPECT_EQ(keeper->retainCount(), heldBefore);
        return;
    }
    ASSERT_EQ(shown, NResultOK);
    EXPECT_TRUE(texture->showsBytesInPlace());
    EXPECT_EQ(keeper->retainCount(), heldBefore + 1);
    EXPECT_EQ(texels(scene, texture.get(), 3, 2), drawnFromRows());
    // The rows change and nobody tells the texture: the next draw shows them.
    paint(2);
    EXPECT_EQ(texels(scene, texture.get(), 3, 2), drawnFromRows());
    // The same rows again cost nothing: the device texture stays.
    MD3D11Texture2D* device = ncast<NGLDirectX11Texture>(texture.get())->texture();
    EXPECT_EQ(
        texture->showBytesInPlace(keeper.get(), rows.data(), NIntSize{3, 2}, NBitmapFormatBGRA32, 16, false),
        NResultOK);
    EXPECT_EQ(ncast<NGLDirectX11Texture>(texture.get())->texture(), device);

    // Rows it cannot show where they lie: refused, the rows shown stay.
    struct Refused {
        const char* what;
        int32_t format;
        int64_t pitch;
        bool flipped;
        bool rows;
    } refused[] = {
        {"bottom-up", NBitmapFormatBGRA32, 16, true, true},
        {"5-6-5", NBitmapFormatRGB565, 16, false, true},
        {"rows shorter than the picture", NBitmapFormatBGRA32, 11, false, true},
        {"no rows", NBitmapFormatBGRA32, 16, false, false},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(texture->showBytesInPlace(keeper.get(), r.rows ? rows.data() : nullptr, NIntSize{3, 2},
                                            r.format, r.pitch, r.flipped),
                  NResultNotImplemented);
        EXPECT_TRUE(texture->showsBytesInPlace());
    }
    NRef<NGLTexture> alpha =
        NGLTexture::textureWithFormatAndFilter(scene.manager.get(), kNGLTextureAlpha8, kNGLFilterPoint);
    EXPECT_EQ(
        alpha->showBytesInPlace(keeper.get(), rows.data(), NIntSize{3, 2}, NBitmapFormatBGRA32, 16, false),
        NResultNotImplemented);

    // An upload ends it: the texture shows the uploaded picture, whatever the rows do next.
    const std::vector<uint8_t> uploaded = drawnFromRows();
    EXPECT_EQ(texture->setBytes(rows.data(), NIntSize{3, 2}, NBitmapFormatBGRA32, 16, false), NResultOK);
    EXPECT_FALSE(texture->showsBytesInPlace());
    EXPECT_EQ(keeper->retainCount(), heldBefore);
    paint(3);
    EXPECT_EQ(texels(scene, texture.get(), 3, 2), uploaded);
    // Releasing the device objects ends it too, and lets the keeper go.
    ASSERT_EQ(
        texture->showBytesInPlace(keeper.get(), rows.data(), NIntSize{3, 2}, NBitmapFormatBGRA32, 16, false),
        NResultOK);
    texture->releaseDeviceObjects();
    EXPECT_FALSE(texture->showsBytesInPlace());
    EXPECT_EQ(keeper->retainCount(), heldBefore);
}

TEST(DX11FrameBuffer, TheDepthBufferIsKeptForTexturesOfItsSize) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLFrameBuffer> frameBuffer = NGLFrameBuffer::frameBufferWithOptions(scene.manager.get(), true);
    auto* direct = ncast<NGLDirectX11FrameBuffer>(frameBuffer.get());
    ASSERT_TRUE(direct && direct->hasDepthBuffer());
    NRef<NGLTexture> first = NGLTexture::renderTargetTexture(scene.manager.get(), NIntSize{16, 16});
    NRef<NGLTexture> second = NGLTexture::renderTargetTexture(scene.manager.get(), NIntSize{16, 16});
    NRef<NGLTexture> larger = NGLTexture::renderTargetTexture(scene.manager.get(), NIntSize{20, 16});
    ASSERT_EQ(direct->attachTexture(first.get()), NResultOK);
    MD3D11DepthStencilView* depth = direct->depthStencilView();
    ASSERT_TRUE(depth && direct->renderTargetView());
    ASSERT_EQ(direct->attachTexture(second.get()), NResultOK);
    EXPECT_EQ(direct->depthStencilView(), depth);
    ASSERT_EQ(direct->attachTexture(larger.get()), NResultOK);
    NComPtr<MD3D11Resource> resource;
    direct->depthStencilView()->getResource(resource.put());
    ND3D11Texture2DDesc desc;
    resource.query<MD3D11Texture2D>()->getDesc(&desc);
    EXPECT_EQ(desc.width, 20u);
    EXPECT_EQ(desc.format, kNDXGIFormatD24UNormS8UInt);
    EXPECT_EQ(direct->detachTexture(), NResultOK);
    EXPECT_FALSE(direct->renderTargetView());
    EXPECT_FALSE(direct->depthStencilView());
    // Not a texture of this back end, or one with nothing on the device.
    EXPECT_EQ(direct->attachTexture(nullptr), NResultFail);
    NRef<NGLTexture> empty = NGLTexture::textureWithStateManager(scene.manager.get(), kNGLFilterPoint);
    EXPECT_EQ(direct->attachTexture(empty.get()), NResultFail);
}

TEST(DX11FrameBuffer, AnOffscreenTargetWithDepthKeepsTheNearerPicture) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NRef<NGLTexture> target = NGLTexture::renderTargetTexture(scene.manager.get(), NIntSize{24, 12});
    NRef<NGLFrameBuffer> frameBuffer = NGLFrameBuffer::frameBufferWithOptions(scene.manager.get(), true);
    ASSERT_EQ(frameBuffer->setColorTexture(target.get()), NResultOK);
    ASSERT_EQ(scene.manager->beginFrame(), NResultOK);
    ASSERT_EQ(scene.manager->setFrameBuffer(frameBuffer.get()), NResultOK);
    scene.width = 24;
    scene.height = 12;
    ASSERT_EQ(scene.manager->setViewport(0, 0, 24, 12, false), NResultOK);
    ASSERT_EQ(scene.manager->setCullFaceEnabled(false), NResultOK);
    scene.manager->setClearColor(0, 0, 0, 1);
    ASSERT_EQ(scene.manager->clear(kNGLClearColor | kNGLClearDepth), NResultOK);
    ASSERT_EQ(scene.manager->setDepthTestEnabled(true), NResultOK);
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    NRef<NGLModel> near = coloredQuad(0, 0, 12, 12, -0.1f, red);
    NRef<NGLModel> far = coloredQuad(6, 0, 24, 12, -0.9f, blue);
    NRef<NGLEffect> effect = scene.effect(kNGLEffectVertexColor);
    scene.draw(effect.get(), near.get(), 4, nullptr);
    scene.draw(effect.get(), far.get(), 4, nullptr);
    std::vector<uint8_t> pixels = scene.read();
    EXPECT_EQ(pixels[(6 * 24 + 8) * 4], 255);  // red in front
    EXPECT_EQ(pixels[(6 * 24 + 8) * 4 + 2], 0);
    EXPECT_EQ(pixels[(6 * 24 + 20) * 4 + 2], 255);  // blue where nothing is nearer
    EXPECT_EQ(scene.manager->setFrameBuffer(nullptr), NResultOK);
}
