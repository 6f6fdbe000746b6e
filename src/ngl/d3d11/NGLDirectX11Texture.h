// Direct3D 11 textures and frame buffers.
//
// A texture is one 2-D Direct3D texture (8-bit RGBA, or one 8-bit channel for the alpha format) with
// its sampler (clamped; point or filtered by the filter mode) and its shader-resource view. It is
// filled from bitmaps or from raw rows: RGBA rows go up as they are, BGRA rows are turned into RGBA,
// 5-6-5 rows are widened (each channel's high bits repeated into its low bits, alpha 255); rows come
// bottom-up when flipped. A new size makes a new texture. A render-target texture (initRenderTarget)
// is drawn into and cannot be written. The last bitmap is kept, so `recreate` can rebuild the texture
// on a new device. On the stand-in's processor device a colour texture can show BGRA or RGBA rows top
// row first where they lie (showBytesInPlace, MD3D11TextureRowsInPlace): no copy is made, the draws
// read the rows.
//
// A frame buffer turns an attached texture into a render target: a render-target view of it and,
// when asked for, a depth-stencil buffer of the same size, kept across textures of that size.
//
// Threading: one thread at a time per object (textures may be filled on a decoder's thread; the
// device serialises). Lifetime: made by the state manager (createTexture, createFrameBuffer); hold the
// state manager and release their device objects when they go.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLTexture.h"
#include "platform/direct3d/ND3D11Api.h"

class NGLDirectX11Texture : public NGLTexture {
    N_OBJECT(NGLDirectX11Texture)
public:
    NGLDirectX11Texture() = default;
    void* cast(const char* token) override;

    // The Direct3D format of a pixel format.
    static NDXGIFormat formatForPixelFormat(int32_t pixelFormat);

    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    NResult initRenderTarget(NIntSize size) override;
    NResult setBitmap(NBitmap* bitmap) override;
    // The source formats are those of NBitmap (RGBA32, RGB555, BGRA32, RGB565) and, for an alpha
    // texture, the alpha format. −1 for a render-target texture; −5 when the rows given are shorter than
    // the size needs (logged, nothing written). A format without a conversion uploads nothing and
    // answers 0.
    NResult setBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                     bool flipped) override;
    NResult updateBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                        bool flipped) override;
    // BGRA32 or RGBA32 rows, top row first, into a colour texture of the processor device; elsewhere
    // NResultNotImplemented. NResultFail when the device is gone.
    NResult showBytesInPlace(NObject* keeper, const void* pixels, NIntSize size, int32_t sourceFormat,
                             int64_t bytesPerRow, bool flipped) override;
    // Replaces the sampler of an initialised texture.
    NResult setFilterMode(int32_t mode) override;
    NResult recreate() override;

    // Borrowed; null until initialised.
    MD3D11Texture2D* texture() const { return texture_.get(); }
    MD3D11SamplerState* sampler() const { return sampler_.get(); }
    MD3D11ShaderResourceView* shaderResourceView() const { return shaderResourceView_.get(); }
    bool isRenderTarget() const { return isRenderTarget_; }
    NBitmap* bitmap() const { return bitmap_.get(); }  // borrowed

protected:
    // Releases the device objects and the bitmap.
    ~NGLDirectX11Texture() override;

    // The device texture reads its own memory again, and the rows' keeper goes.
    void stopShowingBytesInPlace() override;

private:
    NResult initialize(NIntSize size);

    NComPtr<MD3D11Texture2D> texture_;
    NComPtr<MD3D11SamplerState> sampler_;
    NComPtr<MD3D11ShaderResourceView> shaderResourceView_;
    bool isRenderTarget_ = false;
    // The format of a colour texture: its source's byte order where the device takes that as it is
    // (blue first for BGRA rows, top row first), so an upload copies the rows without reordering.
    NDXGIFormat colourFormat_ = kNDXGIFormatR8G8B8A8UNorm;
    NRef<NBitmap> bitmap_;
    // The rows shown in place and what keeps them alive (while showsBytesInPlace()).
    NRef<NObject> inPlaceKeeper_;
    const void* inPlaceRows_ = nullptr;
    int64_t inPlaceBytesPerRow_ = 0;
};

class NGLDirectX11FrameBuffer : public NGLFrameBuffer {
    N_OBJECT(NGLDirectX11FrameBuffer)
public:
    NGLDirectX11FrameBuffer() = default;
    void* cast(const char* token) override;

    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    void setHasDepthBuffer(bool usesDepthBuffer) override;
    // The texture must be a Direct3D 11 texture (−1 otherwise).
    NResult attachTexture(NGLTexture* texture) override;
    NResult detachTexture() override;

    // Borrowed; null without a texture.
    MD3D11RenderTargetView* renderTargetView() const { return renderTargetView_.get(); }
    MD3D11DepthStencilView* depthStencilView() const { return depthStencilView_.get(); }
    bool hasDepthBuffer() const { return hasDepthBuffer_; }

protected:
    ~NGLDirectX11FrameBuffer() override = default;

private:
    NComPtr<MD3D11RenderTargetView> renderTargetView_;
    NComPtr<MD3D11DepthStencilView> depthStencilView_;
    bool hasDepthBuffer_ = false;
    int64_t depthWidth_ = 0;
    int64_t depthHeight_ = 0;
};
