// Video sprites drawn by a real render manager on llvmpipe through the Direct3D 11 back end: frames
// from memory (planar 4:2:0 and NV12, pitches wider than rows, odd sizes) and decoder textures (a
// shared NV12 texture filled by a second device on another thread, a single-channel texture with a
// surface height) are read back and compared with the reference conversion of the same samples.
// Tolerances: 1 per channel where the effect reads exact texels (point sampling or loads, the
// arithmetic in floats); 2 where the Cr plane of planar frames goes through llvmpipe's filtering,
// whose weights have 8 fractional bits.
#include <gtest/gtest.h>

#include <QWindow>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "VideoTestSupport.h"
#include "foundation/text/NString.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d9/NGLDirectX9Context.h"
#include "ngl/d3d9/NGLDirectX9Texture.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/video/NGLVideoSpriteDX9.h"
#include "platform/direct3d/qt/ND3D11System.h"

using namespace videotest;

namespace {

// ---- the reference ----

double videoClamp(double value, double low, double high) {
    return value < low ? low : value > high ? high : value;
}

// Bilinear interpolation of texels at a position in texel units (centres at whole numbers), indices
// clamped to [0, lastX] x [0, lastY].
template <class Texel>
double videoBilinear(Texel texel, double px, double py, int lastX, int lastY) {
    double bx = std::floor(px), by = std::floor(py);
    double fx = px - bx, fy = py - by;
    int x0 = int(videoClamp(bx, 0, lastX)), x1 = int(videoClamp(bx + 1, 0, lastX));
    int y0 = int(videoClamp(by, 0, lastY)), y1 = int(videoClamp(by + 1, 0, lastY));
    double top = texel(x0, y0) * (1 - fx) + texel(x1, y0) * fx;
    double bottom = texel(x0, y1) * (1 - fx) + texel(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// A planar frame as the sprite uploads it: the chroma texture is (width / 2) x height, Cb rows then
// Cr rows; Cb from four loads of its top half, Cr filtered from its bottom half.
RGB planarReference(const Picture& p, int x, int row) {
    int cw = p.width / 2, ch = p.height, cbRows = (p.height + 1) / 2;
    auto chroma = [&](int cx, int cy) {
        return double(cy < cbRows ? p.blue(cx, cy) : p.red(cx, cy - cbRows));
    };
    double u = (x + 0.5) / p.width, v = (row + 0.5) / p.height;
    double cb = videoBilinear(chroma, u * cw - 0.5, v / 2 * ch - 0.5, cw - 1, (ch - 1) >> 1);
    double crRow = std::max(v / 2 + 0.5, 0.5 + 0.5 / ch);  // never above the first Cr row's centre
    double cr = videoBilinear(chroma, u * cw - 0.5, crRow * ch - 0.5, cw - 1, ch - 1);
    return bt601(p.luma(x, row), cb, cr);
}

// NV12 from memory: the pair of the pixel's column and row.
RGB nv12Reference(const Picture& p, int x, int row) {
    int chromaRow = std::min(int(std::floor((row + 0.5) / p.height * (p.height / 2))), p.height / 2 - 1);
    return bt601(p.luma(x, row), p.blue(x / 2, chromaRow), p.red(x / 2, chromaRow));
}

// An NV12 decoder texture: luma at the texel, chroma interpolated over the picture's chroma planes
// (half the picture's size, rounded up).
RGB nv12TextureReference(const Picture& p, int x, int row) {
    double u = (x + 0.5) / p.width, v = (row + 0.5) / p.height;
    int cw = p.chromaWidth(), ch = p.chromaHeight();
    double cb = videoBilinear([&](int cx, int cy) { return double(p.blue(cx, cy)); }, u * cw - 0.5,
                              v * ch - 0.5, cw - 1, ch - 1);
    double cr = videoBilinear([&](int cx, int cy) { return double(p.red(cx, cy)); }, u * cw - 0.5,
                              v * ch - 0.5, cw - 1, ch - 1);
    return bt601(p.luma(x, row), cb, cr);
}

// ---- decoder textures ----

struct VideoDevice {
    NComPtr<MD3D11Device> device;
    NComPtr<MD3D11DeviceContext> context;
    VideoDevice() {
        ND3DFeatureLevel level = kND3DFeatureLevel9_1;
        (void)nd3d11CreateDevice(nullptr, kND3DDriverTypeHardware, nullptr, 0, nullptr, 0, kND3D11SDKVersion,
                                 device.put(), &level, context.put());
        if (!device) return;
        NComPtr<MD3D10Multithread> multithread = device.query<MD3D10Multithread>();
        if (multithread) (void)multithread->setMultithreadProtected(true);  // as the decoders do
    }
};

// An NV12 texture of the picture (rounded up to even sizes), filled through a staging texture as a
// decoder's allocator does; shared when asked.
NComPtr<MD3D11Texture2D> nv12Texture(MD3D11Device* device, MD3D11DeviceContext* context, const Picture& p,
                                     bool shared) {
    uint32_t tw = uint32_t(p.chromaWidth() * 2), th = uint32_t(p.chromaHeight() * 2);
    ND3D11Texture2DDesc desc;
    desc.width = tw;
    desc.height = th;
    desc.format = kNDXGIFormatNV12;
    desc.usage = kND3D11UsageStaging;
    desc.cpuAccessFlags = kND3D11CPUAccessRead | kND3D11CPUAccessWrite;
    NComPtr<MD3D11Texture2D> staging;
    if (device->createTexture2D(&desc, nullptr, staging.put()) != kNComOK) return nullptr;
    ND3D11MappedSubresource mapped;
    if (context->map(staging.get(), 0, kND3D11MapWrite, 0, &mapped) != kNComOK) return nullptr;
    auto* bytes = static_cast<uint8_t*>(mapped.data);
    for (uint32_t row = 0; row < th; ++row)
        for (uint32_t x = 0; x < tw; ++x)
            bytes[row * mapped.rowPitch + x] =
                int(row) < p.height && int(x) < p.width ? p.luma(int(x), int(row)) : 0;
    for (uint32_t row = 0; row < th / 2; ++row)
        for (uint32_t x = 0; x < tw; ++x)
            bytes[(th + row) * mapped.rowPitch + x] =
                x % 2 == 0 ? p.blue(int(x / 2), int(row)) : p.red(int(x / 2), int(row));
    context->unmap(staging.get(), 0);
    desc.usage = kND3D11UsageDefault;
    desc.cpuAccessFlags = 0;
    desc.bindFlags = kND3D11BindShaderResource | kND3D11BindDecoder;
    desc.miscFlags = shared ? uint32_t(kND3D11ResourceMiscShared) : 0u;
    NComPtr<MD3D11Texture2D> texture;
    if (device->createTexture2D(&desc, nullptr, texture.put()) != kNComOK) return nullptr;
    context->copySubresourceRegion(texture.get(), 0, 0, 0, 0, staging.get(), 0, nullptr);
    return texture;
}

// A single-channel texture of width x height with the bytes as its rows.
NComPtr<MD3D11Texture2D> byteTexture(MD3D11Device* device, uint32_t width, uint32_t height,
                                     const std::vector<uint8_t>& bytes) {
    ND3D11Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = kNDXGIFormatR8UNorm;
    desc.bindFlags = kND3D11BindShaderResource;
    ND3D11SubresourceData initial;
    initial.bytes = bytes.data();
    initial.rowPitch = width;
    NComPtr<MD3D11Texture2D> texture;
    EXPECT_EQ(device->createTexture2D(&desc, &initial, texture.put()), kNComOK);
    return texture;
}

NRef<NMediaSample> textureSample(MD3D11Texture2D* texture,
                                 const std::vector<std::pair<int32_t, int64_t>>& attributes) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    for (const auto& [key, value] : attributes) type->setIntegerForKey(key, value);
    NRef<NMediaSampleBufferD3D11> buffer = NMediaSampleBufferD3D11::bufferWithTexture(texture);
    return NMediaSample::sampleWithBuffer(type.get(), buffer.get(), 0, -1.0, nullptr);
}

// The count of references the texture holds now (an added and given back reference).
uint32_t videoReferences(MD3D11Texture2D* texture) {
    texture->addRef();
    return texture->release();
}

// ---- memory frames ----

struct MemoryCase {
    const char* name;
    int32_t format;
    int width, height;
    int yPad, cPad;
    int tolerance;
};

TEST(VideoSpriteMemoryFrames, MatchTheReferenceConversion) {
    const MemoryCase cases[] = {
        {"planar", kNMediaFormatYV12, 16, 8, 0, 0, 2},
        {"planar, wide pitches", kNMediaFormatYV12, 16, 8, 3, 5, 2},
        {"planar, odd size", kNMediaFormatYV12, 7, 5, 0, 0, 2},
        {"nv12", kNMediaFormatNV12, 16, 8, 0, 0, 1},
        {"nv12, wide pitch", kNMediaFormatNV12, 12, 6, 4, 0, 1},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoScene scene(24, 12, false);
        ASSERT_TRUE(scene.ready());
        NRef<NGLVideoSprite> sprite = scene.addSprite(c.width, c.height);
        ASSERT_TRUE(ncast<NGLVideoSpriteDX11>(sprite.get()));
        Picture picture(c.width, c.height, 3);
        NRef<NMediaSample> sample = c.format == kNMediaFormatYV12 ? planarSample(picture, c.yPad, c.cPad)
                                                                  : nv12Sample(picture, c.yPad);
        sprite->setSample(sample.get());
        std::vector<uint8_t> pixels = scene.frame();
        auto* dx = ncast<NGLVideoSpriteDX11>(sprite.get());
        EXPECT_EQ(dx->naturalSize().width, c.width);
        EXPECT_EQ(dx->effectType(),
                  c.format == kNMediaFormatYV12 ? kNGLVideoEffectPlanar : kNGLVideoEffectNV12);
        if (c.format == kNMediaFormatYV12) {
            EXPECT_EQ(dx->chromaTexture()->width(), c.width / 2);
            EXPECT_EQ(dx->chromaTexture()->height(), c.height);
            EXPECT_TRUE(matches(
                scene, pixels, c.width, c.height,
                [&](int x, int row) { return planarReference(picture, x, row); }, c.tolerance));
        } else {
            EXPECT_EQ(dx->chromaTexture()->width(), c.width);
            EXPECT_EQ(dx->chromaTexture()->height(), c.height / 2);
            EXPECT_TRUE(matches(
                scene, pixels, c.width, c.height,
                [&](int x, int row) { return nv12Reference(picture, x, row); }, c.tolerance));
        }
    }
}

// The Direct3D 9 sprite: the planes are alpha textures, the planar effect reads Cb from the chroma
// texture bound a second time at stage 2 (left empty after the draw), and the picture matches the
// same reference conversion.
TEST(VideoSpriteDirect3D9, MemoryFramesMatchTheReferenceConversion) {
    const MemoryCase cases[] = {
        {"planar", kNMediaFormatYV12, 16, 8, 0, 0, 2},
        {"planar, odd size", kNMediaFormatYV12, 7, 5, 0, 0, 2},
        {"nv12, wide pitch", kNMediaFormatNV12, 12, 6, 4, 0, 1},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoScene scene(24, 12, false, kNGLBackendDirect3D9);
        ASSERT_TRUE(scene.ready());
        NRef<NGLVideoSprite> sprite = scene.addSprite(c.width, c.height);
        auto* dx = ncast<NGLVideoSpriteDX9>(sprite.get());
        ASSERT_TRUE(dx);
        Picture picture(c.width, c.height, 5);
        NRef<NMediaSample> sample = c.format == kNMediaFormatYV12 ? planarSample(picture, c.yPad, c.cPad)
                                                                  : nv12Sample(picture, c.yPad);
        sprite->setSample(sample.get());
        std::vector<uint8_t> pixels = scene.frame();
        EXPECT_EQ(dx->effectType(),
                  c.format == kNMediaFormatYV12 ? kNGLVideoEffectPlanar : kNGLVideoEffectNV12);
        EXPECT_EQ(NGLDirectX9Texture::direct3DFormat(dx->lumaTexture()->pixelFormat()), kND3D9FmtA8);
        auto* chroma = ncast<NGLDirectX9Texture>(dx->chromaTexture());
        ASSERT_TRUE(chroma);
        if (c.format == kNMediaFormatYV12) {
            EXPECT_EQ(chroma->width(), c.width / 2);
            EXPECT_TRUE(matches(
                scene, pixels, c.width, c.height,
                [&](int x, int row) { return planarReference(picture, x, row); }, c.tolerance));
        } else {
            EXPECT_TRUE(matches(
                scene, pixels, c.width, c.height,
                [&](int x, int row) { return nv12Reference(picture, x, row); }, c.tolerance));
        }
        // Stage 2 is left empty after the draw; the chroma texture stays bound where the effect put it.
        auto* direct = ncast<NGLDirectX9Context>(scene.drawing.get());
        ASSERT_TRUE(direct);
        uint32_t filter = 0;
        EXPECT_EQ(direct->device()->getSamplerState(2, kND3D9SampMagFilter, &filter), kNComOK);
        if (c.format == kNMediaFormatYV12) {
            EXPECT_EQ(filter, uint32_t(kND3D9TexfPoint));
        }
    }
}

// A frame without bytes (a decoder texture) changes only the layout and the effect choice.
TEST(VideoSpriteDirect3D9, AFrameWithoutBytesUploadsNothing) {
    VideoScene scene(8, 8, false, kNGLBackendDirect3D9);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(8, 8);
    auto* dx = ncast<NGLVideoSpriteDX9>(sprite.get());
    ASSERT_TRUE(dx);
    NRef<NMediaSample> empty =
        sampleWith(kNMediaFormatNV12, {}, {{kNMediaTypeWidth, 8}, {kNMediaTypeHeight, 8}});
    sprite->setSample(empty.get());
    (void)scene.frame();
    EXPECT_EQ(dx->effectType(), kNGLVideoEffectNV12);
    EXPECT_EQ(dx->frameLayout(), kNGLVideoFrameNV12);
    EXPECT_FALSE(dx->lumaTexture());
}

// The first frame fixes the effect; a later planar frame is uploaded as planar (its chroma width
// halved) but drawn with the NV12 effect, as the sprite's effect never changes.
TEST(VideoSpriteMemoryFrames, TheFirstFrameFixesTheEffect) {
    VideoScene scene(16, 8, false);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(8, 4);
    auto* dx = ncast<NGLVideoSpriteDX11>(sprite.get());
    Picture picture(8, 4, 1);
    sprite->setSample(nv12Sample(picture).get());
    (void)scene.frame();
    sprite->setSample(planarSample(picture).get());
    (void)scene.frame();
    EXPECT_EQ(dx->effectType(), kNGLVideoEffectNV12);
    EXPECT_EQ(dx->frameLayout(), kNGLVideoFramePlanar);
    EXPECT_EQ(dx->chromaTexture()->width(), 4);
    // A frame of another format keeps the last layout.
    sprite->setSample(sampleWith(kNMediaFormatRGBA, std::vector<uint8_t>(64, 0), {}).get());
    (void)scene.frame();
    EXPECT_EQ(dx->frameLayout(), kNGLVideoFramePlanar);
}

// Plane layouts that reach past the buffer (or overflow on the way) are refused: the sprite keeps the
// frame it had, and nothing is read outside the sample (AddressSanitizer watches the buffer).
TEST(VideoSpriteMemoryFrames, HostilePlaneLayoutsAreRefused) {
    const int64_t big = std::numeric_limits<int64_t>::max() / 2;
    struct Hostile {
        const char* name;
        int32_t format;
        std::vector<std::pair<int32_t, int64_t>> attributes;
    };
    // Over 96 bytes: a good 8 x 4 planar frame needs 32 + 4 x 4 = 48.
    const Hostile cases[] = {
        {"luma past the end",
         kNMediaFormatYV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYOffset, 90},
          {kNMediaTypeYPitch, 8},
          {kNMediaTypeUOffset, 32},
          {kNMediaTypeUPitch, 4}}},
        {"negative luma offset",
         kNMediaFormatYV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYOffset, -8},
          {kNMediaTypeYPitch, 8},
          {kNMediaTypeUOffset, 32},
          {kNMediaTypeUPitch, 4}}},
        {"pitch shorter than a row",
         kNMediaFormatYV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYPitch, 4},
          {kNMediaTypeUOffset, 32},
          {kNMediaTypeUPitch, 4}}},
        {"pitch that overflows",
         kNMediaFormatYV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYPitch, big},
          {kNMediaTypeUOffset, 32},
          {kNMediaTypeUPitch, 4}}},
        {"height past the end",
         kNMediaFormatYV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 1 << 30},
          {kNMediaTypeYPitch, 8},
          {kNMediaTypeUOffset, 32},
          {kNMediaTypeUPitch, 4}}},
        {"chroma one byte past the end",
         kNMediaFormatYV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYPitch, 8},
          {kNMediaTypeUOffset, 81},
          {kNMediaTypeUPitch, 4}}},
        {"chroma offset that overflows",
         kNMediaFormatYV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYPitch, 8},
          {kNMediaTypeUOffset, std::numeric_limits<int64_t>::max()},
          {kNMediaTypeUPitch, 4}}},
        {"no plane attributes", kNMediaFormatYV12, {{kNMediaTypeWidth, 8}, {kNMediaTypeHeight, 4}}},
        {"nv12 pairs past the end",
         kNMediaFormatNV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYPitch, 8},
          {kNMediaTypeUVOffset, 84},
          {kNMediaTypeUVPitch, 8}}},
        {"nv12 pair pitch shorter than a row",
         kNMediaFormatNV12,
         {{kNMediaTypeWidth, 8},
          {kNMediaTypeHeight, 4},
          {kNMediaTypeYPitch, 8},
          {kNMediaTypeUVOffset, 32},
          {kNMediaTypeUVPitch, 6}}},
    };
    VideoScene scene(16, 8, false);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(8, 4);
    auto* dx = ncast<NGLVideoSpriteDX11>(sprite.get());
    Picture picture(8, 4, 2);
    sprite->setSample(planarSample(picture).get());
    std::vector<uint8_t> good = scene.frame();
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(96, 0xEE);
        sprite->setSample(sampleWith(c.format, bytes, c.attributes).get());
        std::vector<uint8_t> after = scene.frame();
        EXPECT_EQ(dx->naturalSize().width, 8);
        EXPECT_EQ(dx->naturalSize().height, 4);
        EXPECT_EQ(after, good) << "the refused frame changed the picture";
    }
}

// ---- frames from other threads ----

// A frame recorded on a worker shows on the next frame the GUI thread draws; inside an explicit
// transaction opened by that worker it waits for the commit.
TEST(VideoSpriteThreads, ASampleSetOnAWorkerShowsOnTheNextFrame) {
    VideoScene scene(16, 8, true);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(8, 4);
    Picture first(8, 4, 5), second(8, 4, 9);
    NRef<NMediaSample> firstSample = nv12Sample(first), secondSample = nv12Sample(second);
    VideoWorker once([&] { sprite->setSample(firstSample.get()); });
    once.start();
    once.join();
    std::vector<uint8_t> pixels = scene.frame();
    EXPECT_TRUE(matches(
        scene, pixels, 8, 4, [&](int x, int row) { return nv12Reference(first, x, row); }, 1));

    VideoSteps steps;
    VideoWorker worker([&] {
        scene.manager->beginTransaction(false);
        sprite->setSample(secondSample.get());
        steps.reach(1);
        if (!steps.waitFor(2)) return;
        scene.manager->commitTransaction(false);
        steps.reach(3);
    });
    worker.start();
    ASSERT_TRUE(steps.waitFor(1));
    pixels = scene.frame();
    EXPECT_TRUE(matches(
        scene, pixels, 8, 4, [&](int x, int row) { return nv12Reference(first, x, row); }, 1))
        << "shown before the transaction was committed";
    steps.reach(2);
    ASSERT_TRUE(steps.waitFor(3));
    worker.join();
    pixels = scene.frame();
    EXPECT_TRUE(matches(
        scene, pixels, 8, 4, [&](int x, int row) { return nv12Reference(second, x, row); }, 1));
}

// ---- decoder textures ----

// A decoder on another thread makes its own device and a shared NV12 texture of a 7 x 5 picture (in
// an 8 x 6 texture), and hands the sample over; the render device opens it and draws only the
// picture, its chroma planes 4 x 3.
TEST(VideoSpriteDecoderTextures, ASharedNV12TextureOfAnotherDeviceIsDrawn) {
    VideoScene scene(16, 8, true);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(7, 5);
    auto* dx = ncast<NGLVideoSpriteDX11>(sprite.get());
    Picture picture(7, 5, 4);
    VideoSteps steps;
    bool made = false;  // under the steps' lock
    VideoWorker decoder([&] {
        VideoDevice device;
        NComPtr<MD3D11Texture2D> texture;
        if (device.device) texture = nv12Texture(device.device.get(), device.context.get(), picture, true);
        if (texture) {
            sprite->setSample(
                textureSample(texture.get(), {{kNMediaTypeWidth, 7}, {kNMediaTypeHeight, 5}}).get());
            std::lock_guard<std::mutex> hold(steps.lock);
            made = true;
        }
        steps.reach(1);
        (void)steps.waitFor(2);  // the device lives until the frame was drawn
    });
    decoder.start();
    ASSERT_TRUE(steps.waitFor(1));
    {
        std::lock_guard<std::mutex> hold(steps.lock);
        ASSERT_TRUE(made) << "no device or texture on the worker";
    }
    std::vector<uint8_t> pixels = scene.frame();
    steps.reach(2);
    decoder.join();
    EXPECT_EQ(dx->effectType(), kNGLVideoEffectNV12Texture);
    EXPECT_TRUE(dx->hasChromaView());
    EXPECT_EQ(dx->textureWidth(), 8);
    EXPECT_TRUE(matches(
        scene, pixels, 7, 5, [&](int x, int row) { return nv12TextureReference(picture, x, row); }, 1));
    // Nothing of the texture beyond the picture is drawn: the pixels right of it stay clear.
    EXPECT_EQ(scene.at(pixels, 7, 0, 5), (RGB{0, 0, 0}));
}

// Luma rows above chroma rows in one single-channel texture, placed by the surface height: the UV
// offset is the surface height times the texture width, whatever the sample says of it.
TEST(VideoSpriteDecoderTextures, ASingleChannelTextureWithASurfaceHeightIsDrawn) {
    VideoScene scene(16, 8, false);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(6, 5);
    auto* dx = ncast<NGLVideoSpriteDX11>(sprite.get());
    Picture picture(6, 5, 7);
    const uint32_t tw = 8, th = 12, surface = 8;
    std::vector<uint8_t> bytes(size_t(tw) * th, 0);
    for (int row = 0; row < 5; ++row)
        for (int x = 0; x < 6; ++x) bytes[size_t(row) * tw + x] = picture.luma(x, row);
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 6; ++x)
            bytes[size_t(surface + row) * tw + x] =
                x % 2 == 0 ? picture.blue(x / 2, row) : picture.red(x / 2, row);
    NComPtr<MD3D11Texture2D> texture = byteTexture(scene.context->device(), tw, th, bytes);
    ASSERT_TRUE(texture);
    sprite->setSample(
        textureSample(texture.get(), {{kNMediaTypeWidth, 6},
                                      {kNMediaTypeHeight, 5},
                                      {kNMediaTypeUVOffset, 3},  // replaced by the surface height
                                      {kNMediaTypeSurfaceHeight, surface}})
            .get());
    std::vector<uint8_t> pixels = scene.frame();
    EXPECT_EQ(dx->effectType(), kNGLVideoEffectLayout);
    EXPECT_FALSE(dx->hasChromaView());
    EXPECT_TRUE(dx->hasSurfaceHeight());
    EXPECT_FLOAT_EQ(dx->lumaFraction(), 8.0f / 12.0f);
    const uint32_t expected[8] = {6, 5, tw, th, 0, surface * tw, tw, tw};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dx->byteLayout().values[i], expected[i]) << i;
    // Each pixel is its own luma with its pair's chroma (the row's pair of row / 2).
    EXPECT_TRUE(matches(
        scene, pixels, 6, 5,
        [&](int x, int row) {
            return bt601(picture.luma(x, row), picture.blue(x / 2, row / 2), picture.red(x / 2, row / 2));
        },
        1));
}

// Byte layouts that reach past the texture are refused and the last frame stays; the UV offset
// defaults to the texture width times the picture height.
TEST(VideoSpriteDecoderTextures, LayoutsOutsideTheTextureAreRefused) {
    VideoScene scene(16, 8, false);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(4, 4);
    auto* dx = ncast<NGLVideoSpriteDX11>(sprite.get());
    std::vector<uint8_t> bytes(8 * 8, 128);
    NComPtr<MD3D11Texture2D> texture = byteTexture(scene.context->device(), 8, 8, bytes);
    ASSERT_TRUE(texture);
    sprite->setSample(textureSample(texture.get(), {{kNMediaTypeWidth, 4}, {kNMediaTypeHeight, 4}}).get());
    (void)scene.frame();
    ASSERT_TRUE(dx->hasFrameViews());
    EXPECT_EQ(dx->byteLayout().values[5], 8u * 4u) << "texture width x picture height";
    const std::vector<std::pair<int32_t, int64_t>> hostile[] = {
        {{kNMediaTypeWidth, 4}, {kNMediaTypeHeight, 4}, {kNMediaTypeUVOffset, 63}},
        {{kNMediaTypeWidth, 4}, {kNMediaTypeHeight, 4}, {kNMediaTypeYPitch, 40}},
        {{kNMediaTypeWidth, 4}, {kNMediaTypeHeight, 4}, {kNMediaTypeYOffset, -1}},
        {{kNMediaTypeWidth, 4}, {kNMediaTypeHeight, 4}, {kNMediaTypeSurfaceHeight, 7}},
        {{kNMediaTypeWidth, 9}, {kNMediaTypeHeight, 4}},
        {{kNMediaTypeWidth, 0}, {kNMediaTypeHeight, 4}},
    };
    NComPtr<MD3D11Texture2D> other = byteTexture(scene.context->device(), 8, 8, bytes);
    for (const auto& attributes : hostile) {
        sprite->setSample(textureSample(other.get(), attributes).get());
        (void)scene.frame();
        EXPECT_EQ(dx->frameTexture(), texture.get()) << "a refused frame replaced the texture";
        EXPECT_EQ(dx->byteLayout().values[5], 8u * 4u);
    }
    // An NV12 texture smaller than the picture.
    Picture picture(4, 4, 1);
    NComPtr<MD3D11Texture2D> nv12 =
        nv12Texture(scene.context->device(), scene.context->deviceContext(), picture, false);
    ASSERT_TRUE(nv12);
    sprite->setSample(textureSample(nv12.get(), {{kNMediaTypeWidth, 6}, {kNMediaTypeHeight, 4}}).get());
    (void)scene.frame();
    EXPECT_EQ(dx->frameTexture(), texture.get());
}

// A decoder texture is held once per sample; the sprite holds the sample's buffer with the texture it
// draws and lets both go with the next decoder frame or releaseResources, never keeping a texture
// whose sample is gone.
TEST(VideoSpriteDecoderTextures, TexturesAreHeldPerSampleAndLetGo) {
    VideoScene scene(16, 8, false);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(4, 4);
    auto* dx = ncast<NGLVideoSpriteDX11>(sprite.get());
    std::vector<uint8_t> bytes(8 * 8, 100);
    NComPtr<MD3D11Texture2D> first = byteTexture(scene.context->device(), 8, 8, bytes);
    NComPtr<MD3D11Texture2D> second = byteTexture(scene.context->device(), 8, 8, bytes);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(videoReferences(first.get()), 1u);
    {
        NRef<NMediaSample> sample =
            textureSample(first.get(), {{kNMediaTypeWidth, 4}, {kNMediaTypeHeight, 4}});
        EXPECT_EQ(videoReferences(first.get()), 2u) << "one reference per sample";
        sprite->setSample(sample.get());
        (void)scene.frame();
    }
    // With the test's sample gone: the sample buffer the sprite keeps, its own reference and its
    // luma view's.
    EXPECT_EQ(videoReferences(first.get()), 4u);
    sprite->setSample(textureSample(second.get(), {{kNMediaTypeWidth, 4}, {kNMediaTypeHeight, 4}}).get());
    (void)scene.frame();
    EXPECT_EQ(videoReferences(first.get()), 1u) << "the next decoder frame lets the first go";
    EXPECT_EQ(dx->frameTexture(), second.get());
    // Memory frames keep the decoder frame drawn until releaseResources.
    Picture picture(4, 4, 2);
    sprite->setSample(nv12Sample(picture).get());
    (void)scene.frame();
    EXPECT_TRUE(dx->hasFrameViews());
    dx->releaseResources();
    EXPECT_FALSE(dx->hasFrameViews());
    EXPECT_EQ(videoReferences(second.get()), 1u);
}

// The view's device and immediate context handed to the decoders: one reference each while the
// context lives; it answers as the adapter context too.
TEST(VideoSpriteDecoderTextures, TheAdapterContextHoldsTheViewsDevice) {
    VideoScene scene(8, 8, false);
    ASSERT_TRUE(scene.ready());
    MD3D11Device* device = scene.context->device();
    MD3D11DeviceContext* immediate = scene.context->deviceContext();
    auto count = [](MComUnknown* object) {
        object->addRef();
        return object->release();
    };
    uint32_t devices = count(device), contexts = count(immediate);
    {
        NRef<NVideoAdapterContextDX11> adapter =
            NVideoAdapterContextDX11::contextWithDevice(device, immediate);
        // (The stand-in's immediate context shares its device's count, so each sees both references.)
        EXPECT_GT(count(device), devices);
        EXPECT_GT(count(immediate), contexts);
        EXPECT_EQ(adapter->device(), device);
        EXPECT_EQ(adapter->deviceContext(), immediate);
        EXPECT_TRUE(ncast<NVideoAdapterContext>(adapter.get()));
    }
    EXPECT_EQ(count(device), devices);
    EXPECT_EQ(count(immediate), contexts);
}

// ---- choice, keys and the frame-buffer operations ----

TEST(VideoSpriteChoice, EachBackEndGetsItsSpriteOrNone) {
    VideoScene scene(8, 8, false);
    ASSERT_TRUE(scene.ready());
    struct Choice {
        int32_t backend;
        const char* expected;  // null: no sprite
    };
    const Choice choices[] = {{kNGLBackendOpenGL, NGLRGBVideoSprite::kClass},
                              {kNGLBackendDirect3D9, NGLVideoSpriteDX9::kClass},
                              {kNGLBackendDirect3D11, NGLVideoSpriteDX11::kClass},
                              {kNGLBackendMetal, nullptr}};
    for (const Choice& choice : choices) {
        NGLContextOptions options;
        options.backend = choice.backend;
        NRef<NGLContext> context = nnew<NGLContext>(options);
        NRef<NGLVideoSprite> sprite =
            NGLVideoSprite::videoSpriteForContext(scene.manager.get(), context.get());
        if (!choice.expected) {
            EXPECT_FALSE(sprite) << choice.backend;
            continue;
        }
        ASSERT_TRUE(sprite) << choice.backend;
        EXPECT_STREQ(sprite->className(), choice.expected);
        EXPECT_EQ(sprite->uploadFrameBuffer(nullptr, NIntSize{1, 1}, 0, 4, false), NResultNotImplemented);
        EXPECT_EQ(sprite->updateFrameBufferRect(nullptr, NIntRect{}, 0, 4, false), NResultNotImplemented);
        EXPECT_EQ(sprite->frameBufferSize().width, 0);
    }
    EXPECT_FALSE(NGLVideoSprite::videoSpriteForContext(scene.manager.get(), nullptr));
}

TEST(VideoSpriteChoice, KeysStoreTheirValuesAndNullsReset) {
    VideoScene scene(8, 8, false);
    ASSERT_TRUE(scene.ready());
    NRef<NGLVideoSprite> sprite = scene.addSprite(4, 4);
    sprite->setTag(7);
    sprite->setFrameRect(NIntRect{{1, 2}, {3, 4}});
    sprite->setShowsFrameBuffer(true);
    EXPECT_EQ(sprite->tag(), 7);
    EXPECT_EQ(sprite->frameRect().size.height, 4);
    EXPECT_TRUE(sprite->showsFrameBuffer());
    for (int32_t key :
         {kNGLVideoSpriteKeyTag, kNGLVideoSpriteKeyFrameRect, kNGLVideoSpriteKeyShowsFrameBuffer})
        EXPECT_TRUE(sprite->setValueForKey(nullptr, key));
    EXPECT_EQ(sprite->appliedTag(), 0);
    EXPECT_EQ(sprite->appliedFrameRect().size.width, 0);
    EXPECT_FALSE(sprite->appliedShowsFrameBuffer());
    // Keys 22 and 25 read as the sprite's base reads a key it does not know.
    EXPECT_FALSE(sprite->valueForKey(kNGLVideoSpriteKeySample));
    EXPECT_FALSE(sprite->valueForKey(kNGLVideoSpriteKeyEffect));
}

// The OpenGL back end's sprite: filtered textures in both layouts and its GLSL source effects (this
// system has no OpenGL state manager, so nothing of it is drawn).
TEST(VideoSpriteChoice, TheOpenGLSpriteUploadsWithFilteringAndCarriesItsSources) {
    VideoScene scene(8, 8, false);
    ASSERT_TRUE(scene.ready());
    NGLContextOptions options;
    options.backend = kNGLBackendOpenGL;
    NRef<NGLContext> context = nnew<NGLContext>(options);
    NRef<NGLVideoSprite> sprite = NGLVideoSprite::videoSpriteForContext(scene.manager.get(), context.get());
    ASSERT_TRUE(sprite);
    auto* rgb = ncast<NGLRGBVideoSprite>(sprite.get());
    ASSERT_TRUE(rgb);
    EXPECT_FALSE(ncast<NGLVideoSpriteDX>(sprite.get())) << "not of the Direct3D sprites' chain";
    Picture picture(8, 4, 1);
    EXPECT_TRUE(sprite->setValueForKey(nv12Sample(picture).get(), kNGLVideoSpriteKeySample));
    NGLEffect* effect = sprite->appliedEffect();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->type(), kNGLVideoEffectKind);
    auto* code = ncast<NGLEffectTypedSourceCode>(effect->code());
    ASSERT_TRUE(code);
    EXPECT_NE(std::string(code->fragmentSource()->UTF8String()).find("floor(v_coordDevice.x / 2.0) * 2.0"),
              std::string::npos);
    EXPECT_EQ(rgb->lumaTexture()->filterMode(), kNGLFilterLinear);
    EXPECT_EQ(rgb->chromaTexture()->filterMode(), kNGLFilterLinear);
    EXPECT_EQ(rgb->chromaTexture()->height(), 2);
}

}  // namespace
