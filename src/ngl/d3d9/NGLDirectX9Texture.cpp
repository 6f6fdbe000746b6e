#include "ngl/d3d9/NGLDirectX9Texture.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/d3d9/NGLDirectX9Access.h"

namespace {

constexpr char kDX9TextureTag[] = "DX9Texture";
constexpr char kDX9FrameBufferTag[] = "DX9FrameBuffer";

void logTexture(const char* format, NComResult result) {
    nlog(kDX9TextureTag, nullptr, kNLogLevelDebug, format, static_cast<uint32_t>(result));
}

// Bytes of one source pixel of the formats the texture takes; 0 for others.
int64_t dx9SourceBytes(int32_t sourceFormat) {
    switch (sourceFormat) {
        case NBitmapFormatRGBA32:
            return 4;
        case NBitmapFormatRGB565:
            return 2;
        case kNGLTextureAlpha8:
            return 1;
        default:
            return 0;
    }
}

// One row of RGBA bytes as B, G, R, A.
void dx9RowFromRGBA(const uint8_t* from, uint8_t* to, int64_t width) {
    for (int64_t x = 0; x < width; ++x, from += 4, to += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
    }
}

// One row of RGB565 words as B, G, R, 255 (each channel widened by repeating its top bits).
void dx9RowFromRGB565(const uint8_t* from, uint8_t* to, int64_t width) {
    for (int64_t x = 0; x < width; ++x, from += 2, to += 4) {
        const uint32_t v = uint32_t(from[0]) | uint32_t(from[1]) << 8;
        const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        to[0] = uint8_t(b * 8 + b / 4);
        to[1] = uint8_t(g * 4 + g / 16);
        to[2] = uint8_t(r * 8 + r / 4);
        to[3] = 255;
    }
}

}  // namespace

// ---- textures ----

void* NGLDirectX9Texture::cast(const char* token) {
    N_CAST_AS(NGLDirectX9Texture)
    return NGLTexture::cast(token);
}

NGLDirectX9Texture::~NGLDirectX9Texture() {
    releaseDeviceObjects();
}

ND3D9Format NGLDirectX9Texture::direct3DFormat(int32_t pixelFormat) {
    return pixelFormat == kNGLTextureAlpha8 ? kND3D9FmtA8 : kND3D9FmtA8R8G8B8;
}

NResult NGLDirectX9Texture::createTexture(NIntSize size) {
    releaseDeviceObjects();
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device || size.width <= 0 || size.height <= 0 || size.width > UINT32_MAX ||
        size.height > UINT32_MAX) {
        logTexture("CreateTexture failed with error [0x%x].", kND3D9ErrInvalidCall);
        return NResultFail;
    }
    NComResult result = device->createTexture(
        uint32_t(size.width), uint32_t(size.height), 1,
        isRenderTarget_ ? uint32_t(kND3D9UsageRenderTarget) : 0u, direct3DFormat(pixelFormat()),
        isRenderTarget_ ? kND3D9PoolDefault : kND3D9PoolManaged, &texture_, nullptr);
    if (ncomFailed(result)) {
        texture_ = nullptr;
        logTexture("CreateTexture failed with error [0x%x].", result);
        return NResultFail;
    }
    setSize(size);
    return NResultOK;
}

NResult NGLDirectX9Texture::prepareForReset() {
    if (isRenderTarget_) releaseDeviceObjects();
    return NResultOK;
}

NResult NGLDirectX9Texture::restoreAfterReset() {
    if (!isRenderTarget_) return NResultOK;
    return createTexture(size());
}

void NGLDirectX9Texture::releaseDeviceObjects() {
    if (texture_) texture_->release();
    texture_ = nullptr;
}

NResult NGLDirectX9Texture::initRenderTarget(NIntSize size) {
    isRenderTarget_ = true;
    NResult result = createTexture(size);
    setInitialised(true);
    return result.failed() ? NResultFail : NResultOK;
}

NResult NGLDirectX9Texture::setBitmap(NBitmap* bitmap) {
    if (!bitmap) {
        setInitialised(false);
        return NResultOK;
    }
    bitmap->lockPixels();
    bitmap_ = NRef<NBitmap>(bitmap);
    NResult result = setBytes(bitmap->pixelData(), bitmap->size(), bitmap->pixelFormat(),
                              bitmap->bytesPerRow(), bitmap->flipped());
    bitmap->unlockPixels();
    return result;
}

NResult NGLDirectX9Texture::setBytes(const void* pixels, NIntSize size, int32_t sourceFormat,
                                     int64_t bytesPerRow, bool flipped) {
    const int64_t sourceBytes = dx9SourceBytes(sourceFormat);
    if (sourceBytes == 0) {
        nlog(kDX9TextureTag, nullptr, kNLogLevelDebug, "unsupported texture format [%d].", sourceFormat);
        return NResultInvalidArguments;
    }
    // The rows given must hold the whole picture the copy reads.
    if (size.width > 0 && size.height > 0 && (!pixels || bytesPerRow < size.width * sourceBytes)) {
        nlog(kDX9TextureTag, nullptr, kNLogLevelDebug,
             "rows of %lld bytes do not hold %lld pixels of format [%d].",
             static_cast<long long>(bytesPerRow), static_cast<long long>(size.width), sourceFormat);
        return NResultInvalidArguments;
    }
    // A missing texture is made first, also when the kept size is the one asked for.
    if (size.width != width() || size.height != height() || !texture_) {
        if (createTexture(size).failed()) return NResultFail;
    }
    ND3D9LockedRect locked;
    NComResult result = texture_->lockRect(0, &locked, nullptr, 0);
    if (ncomFailed(result)) {
        logTexture("LockRect failed with error [0x%x].", result);
        return NResultFail;
    }
    const ND3D9Format format = direct3DFormat(pixelFormat());
    const auto* source = static_cast<const uint8_t*>(pixels);
    auto* destination = static_cast<uint8_t*>(locked.bits);
    for (int64_t row = 0; row < size.height; ++row) {
        const uint8_t* from = source + (flipped ? size.height - 1 - row : row) * bytesPerRow;
        uint8_t* to = destination + row * locked.pitch;
        if (format == kND3D9FmtA8R8G8B8 && sourceFormat == NBitmapFormatRGBA32)
            dx9RowFromRGBA(from, to, size.width);
        else if (format == kND3D9FmtA8R8G8B8 && sourceFormat == NBitmapFormatRGB565)
            dx9RowFromRGB565(from, to, size.width);
        else if (format == kND3D9FmtA8 && sourceFormat == kNGLTextureAlpha8)
            std::memcpy(to, from, size_t(size.width));
        else
            break;  // no conversion between these: nothing is copied
    }
    result = texture_->unlockRect(0);
    if (ncomFailed(result)) {
        logTexture("UnlockRect failed with error [0x%x].", result);
        return NResultFail;
    }
    setInitialised(true);
    return NResultOK;
}

NResult NGLDirectX9Texture::updateBytes(const void* pixels, NIntSize size, int32_t sourceFormat,
                                        int64_t bytesPerRow, bool flipped) {
    return setBytes(pixels, size, sourceFormat, bytesPerRow, flipped);
}

NResult NGLDirectX9Texture::recreate() {
    if (bitmap_) {
        NRef<NBitmap> bitmap = bitmap_;
        setSize(NIntSize{0, 0});
        return setBitmap(bitmap.get());
    }
    if (isInitialised()) {
        NResult result = createTexture(size());
        setInitialised(isRenderTarget_);
        return result;
    }
    return NResultOK;
}

NResult NGLDirectX9Texture::applySamplerState(uint32_t stage) {
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    auto step = [&](NComResult result, const char* message) {
        if (ncomSucceeded(result)) return true;
        logTexture(message, result);
        return false;
    };
    if (!step(device->setTexture(stage, texture_), "SetTexture (1) failed with error [0x%x]."))
        return NResultFail;
    if (filterMode() == kNGLFilterPoint) {
        if (!step(device->setSamplerState(stage, kND3D9SampMagFilter, kND3D9TexfPoint),
                  "SetSamplerState(neares, magfilter) failed with error [0x%x].") ||
            !step(device->setSamplerState(stage, kND3D9SampMinFilter, kND3D9TexfPoint),
                  "SetSamplerState(nearest, minfilter) failed with error [0x%x]."))
            return NResultFail;
    } else if (filterMode() == kNGLFilterLinear) {
        if (!step(device->setSamplerState(stage, kND3D9SampMagFilter, kND3D9TexfLinear),
                  "SetSamplerState(linear, magfilter) failed with error [0x%x].") ||
            !step(device->setSamplerState(stage, kND3D9SampMinFilter, kND3D9TexfLinear),
                  "SetSamplerState(linear, minfilter) failed with error [0x%x]."))
            return NResultFail;
    }
    if (!step(device->setSamplerState(stage, kND3D9SampAddressU, kND3D9TaddressClamp),
              "SetSamplerState(addressu)(1) failed with error [0x%x].") ||
        !step(device->setSamplerState(stage, kND3D9SampAddressV, kND3D9TaddressClamp),
              "SetSamplerState(addressv)(2) failed with error [0x%x].") ||
        !step(device->setTexture(stage, nullptr), "Set NULL texture failed with error [0x%x]."))
        return NResultFail;
    return NResultOK;
}

NResult NGLDirectX9Texture::bindToStage(uint32_t stage, bool bind) {
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    auto step = [&](NComResult result, const char* message) {
        if (ncomSucceeded(result)) return true;
        logTexture(message, result);
        return false;
    };
    if (!bind)
        return step(device->setTexture(stage, nullptr), "SetTexture (2) failed with error [0x%x].")
                   ? NResultOK
                   : NResultFail;
    const bool done = step(device->setTexture(stage, texture_), "SetTexture (3) failed with error [0x%x].") &&
                      step(device->setSamplerState(stage, kND3D9SampMagFilter, kND3D9TexfPoint),
                           "SetSamplerState(magfilter) failed with error [0x%x].") &&
                      step(device->setSamplerState(stage, kND3D9SampMinFilter, kND3D9TexfPoint),
                           "SetSamplerState(minfilter) failed with error [0x%x].") &&
                      step(device->setSamplerState(stage, kND3D9SampAddressU, kND3D9TaddressClamp),
                           "SetSamplerState(addressu)(1) failed with error [0x%x].") &&
                      step(device->setSamplerState(stage, kND3D9SampAddressV, kND3D9TaddressClamp),
                           "SetSamplerState(addressv)(2) failed with error [0x%x].") &&
                      step(device->setTexture(stage, texture_), "SetTexture (4) failed with error [0x%x].");
    return done ? NResultOK : NResultFail;
}

// ---- frame buffers ----

void* NGLDirectX9FrameBuffer::cast(const char* token) {
    N_CAST_AS(NGLDirectX9FrameBuffer)
    return NGLFrameBuffer::cast(token);
}

NGLDirectX9FrameBuffer::~NGLDirectX9FrameBuffer() {
    releaseSurfaces();
}

void NGLDirectX9FrameBuffer::releaseSurfaces() {
    if (colorSurface_) colorSurface_->release();
    if (depthStencilSurface_) depthStencilSurface_->release();
    colorSurface_ = nullptr;
    depthStencilSurface_ = nullptr;
}

NResult NGLDirectX9FrameBuffer::prepareForReset() {
    releaseSurfaces();
    return NResultOK;
}

NResult NGLDirectX9FrameBuffer::restoreAfterReset() {
    return NResultOK;
}

void NGLDirectX9FrameBuffer::releaseDeviceObjects() {
    releaseSurfaces();
}

void NGLDirectX9FrameBuffer::setHasDepthBuffer(bool usesDepthBuffer) {
    hasDepthBuffer_ = usesDepthBuffer;
}

NResult NGLDirectX9FrameBuffer::attachTexture(NGLTexture* texture) {
    auto* direct = ncast<NGLDirectX9Texture>(texture);
    if (!direct) return NResultFail;
    NGLDirectX9Access access(stateManager());
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    if (hasDepthBuffer_ && depthStencilSurface_) {
        ND3D9SurfaceDesc desc;
        if (ncomFailed(depthStencilSurface_->getDesc(&desc)) || int64_t(desc.width) != direct->width() ||
            int64_t(desc.height) != direct->height()) {
            depthStencilSurface_->release();
            depthStencilSurface_ = nullptr;
        }
    }
    if (hasDepthBuffer_ && !depthStencilSurface_) {
        NComResult result =
            device->createDepthStencilSurface(uint32_t(direct->width()), uint32_t(direct->height()),
                                              kND3D9FmtD24S8, 0, 0, false, &depthStencilSurface_, nullptr);
        if (ncomFailed(result)) {
            depthStencilSurface_ = nullptr;
            nlog(kDX9FrameBufferTag, nullptr, kNLogLevelDebug,
                 "DX9 Error - depth-stencil surface creation failed with error [0x%x].",
                 static_cast<uint32_t>(result));
            return NResultFail;
        }
    }
    if (!direct->texture()) {
        nlog(kDX9FrameBufferTag, nullptr, kNLogLevelDebug, "texture is null.");
        return NResultFail;
    }
    if (colorSurface_) colorSurface_->release();
    colorSurface_ = nullptr;
    NComResult result = direct->texture()->getSurfaceLevel(0, &colorSurface_);
    if (ncomFailed(result)) {
        colorSurface_ = nullptr;
        return NResultFail;
    }
    return NResultOK;
}

NResult NGLDirectX9FrameBuffer::detachTexture() {
    releaseSurfaces();
    return NResultOK;
}
