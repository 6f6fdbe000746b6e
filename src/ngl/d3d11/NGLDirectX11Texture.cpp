#include "ngl/d3d11/NGLDirectX11Texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/NPixelRows.h"
#include "ngl/d3d11/NGLDirectX11Access.h"

namespace {

constexpr char kTextureTag[] = "DX11Texture";
constexpr char kFrameBufferTag[] = "DX11Framebuffer";

// The rows a conversion fills before the device takes them: small enough to stay in the cache.
constexpr size_t kConversionBandBytes = 128 * 1024;

// The calling thread's scratch rows for conversions, grown to `bytes` at least (null when that cannot
// be had). Uploads run on the rendering threads, each with its own rows.
uint8_t* conversionRows(size_t bytes) {
    thread_local std::unique_ptr<uint8_t[]> rows;
    thread_local size_t size = 0;
    if (size < bytes) {
        rows.reset(new (std::nothrow) uint8_t[bytes]);
        size = rows ? bytes : 0;
    }
    return rows.get();
}

// Bytes one pixel of a source format takes in the rows setBytes reads; 0 for a format it never reads.
int64_t sourceBytesPerPixel(int32_t sourceFormat, bool alphaTexture) {
    if (alphaTexture) return sourceFormat == kNGLTextureAlpha8 ? 1 : 0;
    switch (sourceFormat) {
        case NBitmapFormatRGBA32:
        case NBitmapFormatBGRA32:
            return 4;
        case NBitmapFormatRGB565:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

// ---- textures ----

void* NGLDirectX11Texture::cast(const char* token) {
    N_CAST_AS(NGLDirectX11Texture)
    return NGLTexture::cast(token);
}

NGLDirectX11Texture::~NGLDirectX11Texture() {
    releaseDeviceObjects();
}

NDXGIFormat NGLDirectX11Texture::formatForPixelFormat(int32_t pixelFormat) {
    return pixelFormat == kNGLTextureAlpha8 ? kNDXGIFormatR8UNorm : kNDXGIFormatR8G8B8A8UNorm;
}

NResult NGLDirectX11Texture::prepareForReset() {
    return NResultOK;
}

NResult NGLDirectX11Texture::restoreAfterReset() {
    return NResultOK;
}

void NGLDirectX11Texture::releaseDeviceObjects() {
    stopShowingBytesInPlace();
    texture_.reset();
    sampler_.reset();
    shaderResourceView_.reset();
}

NResult NGLDirectX11Texture::initialize(NIntSize size) {
    releaseDeviceObjects();
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) {
        setInitialised(false);
        return NResultFail;
    }
    MD3D11Device* device = access.device();
    ND3D11Texture2DDesc desc;
    desc.width = size.width > 0 && size.width <= UINT32_MAX ? static_cast<uint32_t>(size.width) : 0;
    desc.height = size.height > 0 && size.height <= UINT32_MAX ? static_cast<uint32_t>(size.height) : 0;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = formatForPixelFormat(pixelFormat());
    if (desc.format == kNDXGIFormatR8G8B8A8UNorm && !isRenderTarget_) desc.format = colourFormat_;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    desc.usage = kND3D11UsageDefault;
    desc.bindFlags = kND3D11BindShaderResource | (isRenderTarget_ ? kND3D11BindRenderTarget : 0u);
    desc.cpuAccessFlags = 0;
    desc.miscFlags = 0;
    NComResult result = device->createTexture2D(&desc, nullptr, texture_.put());
    if (ncomFailed(result)) {
        nlog(kTextureTag, this, kNLogLevelDebug, "failed to create texture with error [0x%x].",
             static_cast<uint32_t>(result));
        releaseDeviceObjects();
        setInitialised(false);
        return NResultFail;
    }
    setInitialised(true);
    setSize(size);

    ND3D11SamplerDesc sampler;
    sampler.filter =
        filterMode() == kNGLFilterPoint ? kND3D11FilterMinMagMipPoint : kND3D11FilterMinMagMipLinear;
    sampler.addressU = sampler.addressV = sampler.addressW = kND3D11AddressClamp;
    sampler.mipLODBias = 0.0f;
    sampler.maxAnisotropy = 1;
    sampler.comparisonFunc = kND3D11ComparisonNever;
    for (float& channel : sampler.borderColor) channel = 1.0f;
    sampler.minLOD = 0.0f;
    sampler.maxLOD = 3.402823466e38f;
    result = device->createSamplerState(&sampler, sampler_.put());
    if (ncomFailed(result)) {
        nlog(kTextureTag, this, kNLogLevelDebug, "failed to create sampler state (init) with error [0x%x].",
             static_cast<uint32_t>(result));
        releaseDeviceObjects();
        return NResultFail;
    }
    result = device->createShaderResourceView(texture_.get(), nullptr, shaderResourceView_.put());
    if (ncomFailed(result)) {
        nlog(kTextureTag, this, kNLogLevelDebug, "failed to create shader resource view with error [0x%x].",
             static_cast<uint32_t>(result));
        releaseDeviceObjects();
        return NResultFail;
    }
    return NResultOK;
}

NResult NGLDirectX11Texture::initRenderTarget(NIntSize size) {
    isRenderTarget_ = true;
    return initialize(size);
}

NResult NGLDirectX11Texture::setBitmap(NBitmap* bitmap) {
    if (!bitmap) {
        setInitialised(false);
        return NResultOK;
    }
    bitmap_ = NRef<NBitmap>(bitmap);
    bitmap->lockPixels();
    NResult result = setBytes(bitmap->pixelData(), bitmap->size(), bitmap->pixelFormat(),
                              bitmap->bytesPerRow(), bitmap->flipped());
    bitmap->unlockPixels();
    return result;
}

NResult NGLDirectX11Texture::setBytes(const void* pixels, NIntSize size, int32_t sourceFormat,
                                      int64_t bytesPerRow, bool flipped) {
    if (isRenderTarget_) {
        nlog(kTextureTag, this, kNLogLevelDebug, "writing to render targer, failing.");
        return NResultFail;
    }
    stopShowingBytesInPlace();
    bool alphaTexture = pixelFormat() == kNGLTextureAlpha8;
    int64_t sourceBytes = sourceBytesPerPixel(sourceFormat, alphaTexture);
    // The rows given must hold the whole picture the conversion reads.
    if (sourceBytes > 0 && size.width > 0 && size.height > 0 &&
        (!pixels || bytesPerRow < size.width * sourceBytes || bytesPerRow > INT32_MAX)) {
        nlog(kTextureTag, this, kNLogLevelDebug, "rows of %lld bytes do not hold %lld pixels of format [%d].",
             static_cast<long long>(bytesPerRow), static_cast<long long>(size.width), sourceFormat);
        return NResultInvalidArguments;
    }
    // BGRA rows top row first go into a texture of their own byte order as they are; the other forms
    // are converted to RGBA.
    bool reformat = false;
    if (!alphaTexture && sourceBytes > 0) {
        const NDXGIFormat wanted = sourceFormat == NBitmapFormatBGRA32 && !flipped
                                       ? kNDXGIFormatB8G8R8A8UNorm
                                       : kNDXGIFormatR8G8B8A8UNorm;
        reformat = wanted != colourFormat_;
        colourFormat_ = wanted;
    }
    if (size.width != width() || size.height != height() || !texture_ || reformat) {
        NResult made = initialize(size);
        if (made.failed()) {
            nlog(kTextureTag, this, kNLogLevelDebug,
                 "setBytes: failed to init empty texture with size [%dx%d].", static_cast<int>(size.width),
                 static_cast<int>(size.height));
            return made;
        }
    }
    if (sourceBytes > 0) {
        NGLDirectX11Access access(stateManager());
        if (!access.ready()) return NResultFail;
        MD3D11DeviceContext* deviceContext = access.deviceContext();
        const auto* source = static_cast<const uint8_t*>(pixels);
        size_t width = static_cast<size_t>(size.width);
        size_t height = static_cast<size_t>(size.height);
        size_t pitch = static_cast<size_t>(bytesPerRow);
        uint32_t stagingPitch = static_cast<uint32_t>(width * 4);
        // The source row that lands in row `row` of the texture.
        auto sourceRow = [&](size_t row) { return source + (flipped ? height - 1 - row : row) * pitch; };
        if (alphaTexture ||
            ((sourceFormat == NBitmapFormatRGBA32 || sourceFormat == NBitmapFormatBGRA32) && !flipped)) {
            deviceContext->updateSubresource(texture_.get(), 0, nullptr, pixels, static_cast<uint32_t>(pitch),
                                             0);
        } else {
            // Converted a band of rows at a time into the thread's scratch rows, which stay in the
            // cache while the device copies them.
            const size_t bandRows = std::max<size_t>(1, kConversionBandBytes / stagingPitch);
            uint8_t* band = conversionRows(std::min(bandRows, height) * stagingPitch);
            if (!band) return NResultFail;
            for (size_t top = 0; top < height; top += bandRows) {
                const size_t rows = std::min(bandRows, height - top);
                for (size_t row = 0; row < rows; ++row) {
                    uint8_t* to = band + row * stagingPitch;
                    const uint8_t* from = sourceRow(top + row);
                    if (sourceFormat == NBitmapFormatRGBA32)
                        std::memcpy(to, from, stagingPitch);
                    else if (sourceFormat == NBitmapFormatBGRA32)
                        npixelRowSwapRedBlue(to, from, int64_t(width));
                    else  // 5-6-5: each channel's high bits replicated into its low ones, alpha 255
                        npixelRowKernels().from565ToRGBA(to, from, int64_t(width));
                }
                ND3D11Box box;
                box.left = 0;
                box.right = static_cast<uint32_t>(width);
                box.top = static_cast<uint32_t>(top);
                box.bottom = static_cast<uint32_t>(top + rows);
                deviceContext->updateSubresource(texture_.get(), 0, &box, band, stagingPitch, 0);
            }
        }
    }
    setInitialised(true);
    return NResultOK;
}

NResult NGLDirectX11Texture::updateBytes(const void* pixels, NIntSize size, int32_t sourceFormat,
                                         int64_t bytesPerRow, bool flipped) {
    return setBytes(pixels, size, sourceFormat, bytesPerRow, flipped);
}

NResult NGLDirectX11Texture::showBytesInPlace(NObject* keeper, const void* pixels, NIntSize size,
                                              int32_t sourceFormat, int64_t bytesPerRow, bool flipped) {
    if (isRenderTarget_ || pixelFormat() == kNGLTextureAlpha8 || flipped || !pixels || size.width <= 0 ||
        size.height <= 0 || size.width > UINT32_MAX / 4 || size.height > UINT32_MAX ||
        (sourceFormat != NBitmapFormatBGRA32 && sourceFormat != NBitmapFormatRGBA32) ||
        bytesPerRow < size.width * 4 || bytesPerRow > INT32_MAX)
        return NResultNotImplemented;
    const NDXGIFormat wanted =
        sourceFormat == NBitmapFormatBGRA32 ? kNDXGIFormatB8G8R8A8UNorm : kNDXGIFormatR8G8B8A8UNorm;
    const bool sameTexture =
        texture_ && wanted == colourFormat_ && size.width == width() && size.height == height();
    if (sameTexture && showsBytesInPlace() && inPlaceRows_ == pixels && inPlaceBytesPerRow_ == bytesPerRow &&
        inPlaceKeeper_.get() == keeper)
        return NResultOK;
    if (!sameTexture) {
        colourFormat_ = wanted;
        NResult made = initialize(size);
        if (made.failed()) return made;
    }
    NComPtr<MD3D11TextureRowsInPlace> rows;
    if (ncomFailed(texture_->queryInterface(MD3D11TextureRowsInPlace::kIID, rows.putVoid())))
        return NResultNotImplemented;  // a texture on the GL: the caller uploads
    const NComResult taken = rows->readRowsInPlace(pixels, static_cast<uint32_t>(bytesPerRow));
    if (ncomFailed(taken)) {
        nlog(kTextureTag, this, kNLogLevelDebug, "rows in place refused with error [0x%x].",
             static_cast<uint32_t>(taken));
        return taken == kNComInvalidArgument ? NResultNotImplemented : NResultFail;
    }
    inPlaceKeeper_ = NRef<NObject>(keeper);
    inPlaceRows_ = pixels;
    inPlaceBytesPerRow_ = bytesPerRow;
    setShowsBytesInPlace(true);
    setInitialised(true);
    return NResultOK;
}

void NGLDirectX11Texture::stopShowingBytesInPlace() {
    if (!showsBytesInPlace()) return;
    NComPtr<MD3D11TextureRowsInPlace> rows;
    if (texture_ && ncomSucceeded(texture_->queryInterface(MD3D11TextureRowsInPlace::kIID, rows.putVoid())))
        (void)rows->readRowsInPlace(nullptr, 0);  // always taken
    setShowsBytesInPlace(false);
    inPlaceRows_ = nullptr;
    inPlaceBytesPerRow_ = 0;
    inPlaceKeeper_.reset();
}

NResult NGLDirectX11Texture::setFilterMode(int32_t mode) {
    (void)NGLTexture::setFilterMode(mode);  // stores it: always 0
    if (!isInitialised() || !sampler_) return NResultOK;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    ND3D11SamplerDesc desc;
    sampler_->getDesc(&desc);
    if (mode == kNGLFilterPoint)
        desc.filter = kND3D11FilterMinMagMipPoint;
    else if (mode == kNGLFilterLinear)
        desc.filter = kND3D11FilterMinMagLinearMipPoint;
    NComPtr<MD3D11SamplerState> sampler;
    NComResult result = access.device()->createSamplerState(&desc, sampler.put());
    if (ncomFailed(result)) {
        nlog(kTextureTag, this, kNLogLevelDebug,
             "failed to create sampler state (filter mode) with error [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }
    sampler_ = sampler;
    return NResultOK;
}

NResult NGLDirectX11Texture::recreate() {
    if (bitmap_) {
        setSize(NIntSize{0, 0});
        NRef<NBitmap> bitmap = bitmap_;
        return setBitmap(bitmap.get());
    }
    if (isInitialised()) return initialize(size());
    return NResultOK;
}

// ---- frame buffers ----

void* NGLDirectX11FrameBuffer::cast(const char* token) {
    N_CAST_AS(NGLDirectX11FrameBuffer)
    return NGLFrameBuffer::cast(token);
}

NResult NGLDirectX11FrameBuffer::prepareForReset() {
    return NResultOK;
}

NResult NGLDirectX11FrameBuffer::restoreAfterReset() {
    return NResultOK;
}

void NGLDirectX11FrameBuffer::releaseDeviceObjects() {
    renderTargetView_.reset();
    depthStencilView_.reset();
}

void NGLDirectX11FrameBuffer::setHasDepthBuffer(bool usesDepthBuffer) {
    hasDepthBuffer_ = usesDepthBuffer;
}

NResult NGLDirectX11FrameBuffer::attachTexture(NGLTexture* texture) {
    auto* direct = ncast<NGLDirectX11Texture>(texture);
    if (!direct) return NResultFail;
    NGLDirectX11Access access(stateManager());
    if (!access.ready()) return NResultFail;
    MD3D11Device* device = access.device();
    if (hasDepthBuffer_) {
        if (depthStencilView_ && (depthWidth_ != direct->width() || depthHeight_ != direct->height()))
            depthStencilView_.reset();
        if (!depthStencilView_) {
            depthWidth_ = direct->width();
            depthHeight_ = direct->height();
            ND3D11Texture2DDesc desc;
            desc.width = static_cast<uint32_t>(depthWidth_);
            desc.height = static_cast<uint32_t>(depthHeight_);
            desc.mipLevels = 1;
            desc.arraySize = 1;
            desc.format = kNDXGIFormatD24UNormS8UInt;
            desc.sampleDesc.count = 1;
            desc.sampleDesc.quality = 0;
            desc.usage = kND3D11UsageDefault;
            desc.bindFlags = kND3D11BindDepthStencil;
            desc.cpuAccessFlags = 0;
            desc.miscFlags = 0;
            NComPtr<MD3D11Texture2D> depth;
            NComResult result = device->createTexture2D(&desc, nullptr, depth.put());
            if (ncomFailed(result)) {
                nlog(kFrameBufferTag, this, kNLogLevelDebug, "failed to create texture with result [0x%x].",
                     static_cast<uint32_t>(result));
                return NResultFail;
            }
            ND3D11DepthStencilViewDesc viewDesc;
            viewDesc.format = desc.format;
            viewDesc.viewDimension = kND3D11DSVDimensionTexture2D;
            viewDesc.mipSlice = 0;
            // The view keeps the depth texture alive.
            result = device->createDepthStencilView(depth.get(), &viewDesc, depthStencilView_.put());
            if (ncomFailed(result)) {
                nlog(kFrameBufferTag, this, kNLogLevelDebug,
                     "failed to create depth stencil view with result [0x%x].",
                     static_cast<uint32_t>(result));
                return NResultFail;
            }
        }
    }
    renderTargetView_.reset();
    NComResult result = device->createRenderTargetView(direct->texture(), nullptr, renderTargetView_.put());
    if (ncomFailed(result)) {
        nlog(kFrameBufferTag, this, kNLogLevelDebug,
             "failed to create render target view with result [0x%x].", static_cast<uint32_t>(result));
        return NResultFail;
    }
    return NResultOK;
}

NResult NGLDirectX11FrameBuffer::detachTexture() {
    releaseDeviceObjects();
    return NResultOK;
}
