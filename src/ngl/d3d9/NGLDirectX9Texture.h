// The Direct3D 9 texture and frame buffer. A texture holds one Direct3D texture of one level: four
// 8-bit channels (A8R8G8B8) or, for the alpha pixel format, one channel (A8, which shaders read in
// alpha). It is filled from bitmaps or raw rows through the managed pool; a render-target texture
// lives in the default pool and is dropped and made again around a device reset (its content is lost
// until drawn again). A frame buffer takes the level-0 surface of its texture and, when asked, a
// depth-stencil surface of the same size; the state manager binds them.
//
// Threading: the render thread (textures may be filled on another thread while the render thread does
// not use them). Lifetime: made by the state manager; each holds the manager.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLTexture.h"
#include "platform/direct3d/ND3D9Api.h"

class NGLDirectX9Texture : public NGLTexture {
    N_OBJECT(NGLDirectX9Texture)
public:
    NGLDirectX9Texture() = default;
    void* cast(const char* token) override;

    // A8 for the alpha pixel format, A8R8G8B8 for any other.
    static ND3D9Format direct3DFormat(int32_t pixelFormat);

    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    NResult initRenderTarget(NIntSize size) override;
    NResult setBitmap(NBitmap* bitmap) override;
    // Source formats of NBitmap: 0 (R, G, B, A bytes), 3 (RGB565) and 4 (one byte); −5 for others
    // (logged) and for rows shorter than the size needs; −1 when the texture cannot be made or locked.
    NResult setBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                     bool flipped) override;
    NResult updateBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                        bool flipped) override;
    NResult recreate() override;

    // The sampler states of the filter mode at the stage (the caller binds the texture afterwards).
    NResult applySamplerState(uint32_t stage);
    // Binds the texture at the stage with point sampling and clamping, or unbinds the stage.
    NResult bindToStage(uint32_t stage, bool bind);

    MD3D9Texture* texture() const { return texture_; }  // borrowed; null until made
    bool isRenderTarget() const { return isRenderTarget_; }

protected:
    // Releases the device texture and the bitmap.
    ~NGLDirectX9Texture() override;

private:
    NResult createTexture(NIntSize size);

    MD3D9Texture* texture_ = nullptr;  // owned
    bool isRenderTarget_ = false;
    NRef<NBitmap> bitmap_;
};

class NGLDirectX9FrameBuffer : public NGLFrameBuffer {
    N_OBJECT(NGLDirectX9FrameBuffer)
public:
    NGLDirectX9FrameBuffer() = default;
    void* cast(const char* token) override;

    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    void setHasDepthBuffer(bool usesDepthBuffer) override;
    // −1 for a texture of another back end or without a device texture.
    NResult attachTexture(NGLTexture* texture) override;
    NResult detachTexture() override;

    MD3D9Surface* colorSurface() const { return colorSurface_; }                // borrowed
    MD3D9Surface* depthStencilSurface() const { return depthStencilSurface_; }  // borrowed
    bool hasDepthBuffer() const { return hasDepthBuffer_; }

protected:
    ~NGLDirectX9FrameBuffer() override;

private:
    void releaseSurfaces();

    MD3D9Surface* colorSurface_ = nullptr;         // owned
    MD3D9Surface* depthStencilSurface_ = nullptr;  // owned
    bool hasDepthBuffer_ = false;
};
