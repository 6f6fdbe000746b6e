// The renderer's effects drawn on llvmpipe: effect 9 shows a frame-buffer texture opaque whatever its
// alpha holds; effect 12 cuts the image to a disc with a grey ring (the whole picture against the
// formula); effect 11, through the shadow sprite, frames a layer with a border that keeps its size in
// points whatever the layer's size, never covering the layer, its bands taking the image's sides and
// its middle column. The Direct3D 9 creator's table names constant registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLSprite.h"
#include "renderer/QDGLShaderCreators.h"
#include "renderer/overlays/QDGLShadowSprite.h"

using namespace rendertest;

namespace {

// An RGBA32 bitmap over bytes the test fills (row 0 at the top).
struct EffectImage {
    EffectImage(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 4, 0) {
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, int64_t(w) * 4, false,
                                                bytes.data(), false);
    }
    void set(int x, int y, RGBA c) {
        for (size_t k = 0; k < 4; ++k) bytes[(size_t(y) * width + x) * 4 + k] = uint8_t(c[k]);
    }
    int width, height;
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

using EffectPixels = Pixels;

TEST_F(EffectPixels, TheFrameBufferEffectIgnoresTheTexturesAlpha) {
    EffectImage image(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            image.set(x, y, {x * 30, y * 40, 90, (x * 7 + y * 13) % 200});  // junk alpha
    NRef<NGLSprite> sprite = add<NGLSprite>();
    sprite->setStandardEffect(kQDGLEffectFrameBuffer);
    sprite->setFrameImmediate(NRect{{4, 2}, {8, 6}});
    sprite->setBitmapImmediate(image.bitmap.get());
    std::vector<uint8_t> pixels = frame();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Bitmap row y lies at view row 2 + 5 − y.
            RGBA got = at(pixels, 4 + x, 2 + 5 - y);
            EXPECT_EQ(got, (RGBA{x * 30, y * 40, 90, 255})) << x << "," << y;
        }
}

// The round image's formula, in doubles.
RGBA roundImageReference(double u, double v, RGBA texel) {
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    auto clamp01 = [](double t) { return std::min(1.0, std::max(0.0, t)); };
    double d = std::hypot(u - 0.5, v - 0.5);
    double a = clamp01((0.5 - d) * 33.3333), b = clamp01((d - 0.455) * 33.3333),
           c = clamp01((d - 0.485) * 66.6667);
    double disc = std::min(2 * smooth(a), 1.0);
    double ring = clamp01(2 * (smooth(b) - smooth(c)));
    RGBA out;
    for (size_t k = 0; k < 4; ++k) {
        double t = k == 3 ? 1.0 : texel[k] / 255.0;
        double grey = k == 3 ? 1.0 : 0.498;
        out[k] = int(std::lround((t + ring * (grey - t)) * disc * 255));
    }
    return out;
}

TEST_F(EffectPixels, TheRoundImageIsADiscWithAGreyRing) {
    const RGBA texel{200, 40, 90, 255};
    EffectImage image(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image.set(x, y, texel);
    NRef<NGLSprite> sprite = add<NGLSprite>();
    sprite->setStandardEffect(kQDGLEffectRoundImage);
    sprite->setFrameImmediate(NRect{{0, 0}, {40, 40}});
    sprite->setBitmapImmediate(image.bitmap.get());
    std::vector<uint8_t> pixels = frame();
    int corners = 0, centre = 0, ring = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            double u = (x + 0.5) / 40, v = (y + 0.5) / 40;
            RGBA want = roundImageReference(u, v, texel);
            // Over opaque black with premultiplied blending: the colour as it is, the alpha one.
            want[3] = 255;
            RGBA got = at(pixels, x, y);
            ASSERT_TRUE(near(got, want, 3))
                << "pixel " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2] << " vs "
                << want[0] << " " << want[1] << " " << want[2];
            double d = std::hypot(u - 0.5, v - 0.5);
            corners += d >= 0.5 && got == RGBA{0, 0, 0, 255};
            centre += d < 0.3 && near(got, texel, 1);
            ring += std::fabs(d - 0.47) < 0.004 && near(got, RGBA{127, 127, 127, 255}, 2);
        }
    EXPECT_GT(corners, 0);
    EXPECT_GT(centre, 0);
    EXPECT_GT(ring, 0);
}

// A 21 × 21 shadow image: the left ten columns red, the middle column green, the right ten blue,
// opaque; at screen scale 1 its border is 10 points and its centre one point.
struct ShadowImage : EffectImage {
    ShadowImage() : EffectImage(21, 21) {
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 21; ++x)
                set(x, y,
                    x < 10    ? RGBA{255, 0, 0, 255}
                    : x == 10 ? RGBA{0, 255, 0, 255}
                              : RGBA{0, 0, 255, 255});
    }
};

TEST_F(EffectPixels, TheShadowFramesTheLayerWithABorderOfFixedSize) {
    struct Case {
        NRect frame;
    } cases[] = {{NRect{{14, 12}, {20, 16}}}, {NRect{{12, 11}, {40, 26}}}};
    ShadowImage image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.size.width);
        tree->removeAllChildrenImmediate();
        NRef<QDGLShadowSprite> shadow = add<QDGLShadowSprite>();
        shadow->setFrameImmediate(c.frame);
        shadow->setBitmapImmediate(image.bitmap.get());
        EXPECT_FLOAT_EQ(shadow->shadowParameters().x, 10);
        EXPECT_FLOAT_EQ(shadow->shadowParameters().y, 10);
        EXPECT_FLOAT_EQ(shadow->shadowParameters().z, 1.0f / 42);
        std::vector<uint8_t> pixels = frame();
        const int left = int(c.frame.origin.x), bottom = int(c.frame.origin.y);
        const int right = left + int(c.frame.size.width), top = bottom + int(c.frame.size.height);
        for (int y = 0; y < kViewHeight; ++y)
            for (int x = 0; x < kViewWidth; ++x) {
                const bool inside = x >= left && x < right && y >= bottom && y < top;
                const bool band = x >= left - 10 && x < right + 10 && y >= bottom - 10 && y < top + 10;
                RGBA got = at(pixels, x, y);
                if (inside || !band) {
                    ASSERT_EQ(got, (RGBA{0, 0, 0, 255})) << "untouched at " << x << "," << y;
                    continue;
                }
                // The side bands take the image's sides; above and below the layer, the middle column.
                RGBA want = x < left     ? RGBA{255, 0, 0, 255}
                            : x >= right ? RGBA{0, 0, 255, 255}
                                         : RGBA{0, 255, 0, 255};
                ASSERT_EQ(got, want) << "band at " << x << "," << y;
            }
    }
}

TEST(RendererEffects, TheDirect3D9CreatorNamesConstantRegisters) {
    NRef<NGLShaderRepo> repository = nnew<NGLShaderRepo>();
    NRef<QDGLDirectX9ShaderCreator> creator = nnew<QDGLDirectX9ShaderCreator>();
    EXPECT_EQ(creator->backend(), kNGLBackendDirect3D9);
    creator->createShaders(repository.get());
    struct Row {
        int32_t effect;
        const char* uniform;
        int64_t value;
        int32_t stage;
    } rows[] = {{kQDGLEffectFrameBuffer, "u_mvpMatrix", 0, kNGLVertexStage},
                {kQDGLEffectFrameBuffer, "u_alpha", 0, kNGLPixelStage},
                {kQDGLEffectOffsetFrame, "u_pMatrix", 4, kNGLVertexStage},
                {kQDGLEffectOffsetFrame, "u_color", 8, kNGLVertexStage},
                {kQDGLEffectRoundImage, "u_map_0", 0, kNGLPixelStage}};
    for (const Row& row : rows) {
        NRef<NGLEffect> effect = repository->effectForType(row.effect);
        ASSERT_TRUE(effect) << row.effect;
        auto* code = dynamic_cast<NGLEffectTypedByteCode*>(effect->code());
        ASSERT_TRUE(code);
        NRef<NString> key = NString::stringWithUTF8String(row.uniform);
        NGLUniformValue* value = ncast<NGLUniformValue>(code->uniforms()->objectForKeyNoRetain(key.get()));
        ASSERT_TRUE(value) << row.uniform;
        EXPECT_EQ(value->value(), row.value) << row.uniform;
        EXPECT_EQ(value->stage(), row.stage) << row.uniform;
    }
    // Registers have no constant-buffer sizes.
    auto* offsetCode =
        dynamic_cast<NGLEffectTypedByteCode*>(repository->effectForType(kQDGLEffectOffsetFrame)->code());
    ASSERT_TRUE(offsetCode);
    NRef<NString> total = NString::stringWithUTF8String("VS_CB0_TOTAL_BYTES");
    EXPECT_FALSE(offsetCode->uniforms()->objectForKeyNoRetain(total.get()));
}

}  // namespace
