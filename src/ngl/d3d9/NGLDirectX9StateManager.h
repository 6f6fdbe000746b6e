// The Direct3D 9 state manager: frames, targets, clears, viewport, depth, blending, culling, polygon
// offset, scissor, read-back, limits and projections as Direct3D 9 device calls, and the maker of the
// Direct3D 9 frame buffers, programs, textures and vertex buffers. It keeps the render states it set:
// a setter that repeats the cached value makes no device call (a failed call leaves the new value in
// the cache, so the same value is not tried again). The registry of live resources, the current frame
// buffer and the blend stack are the base class's.
//
// The projections put pixel centres where Direct3D 9 samples them: the planes move by half a pixel
// (0.5 over the options' screen scale), right for left and right, down for bottom and top.
//
// Polygon offset: a slope factor of 1.0 and a constant bias of one unit of the bound depth buffer
// (16 bits for the device's own, 24 for a frame buffer's), both as the float values the device takes.
//
// Coordinates of viewports, scissor rectangles and read-back pixels have their origin at the bottom
// left; the device counts rows from the top, so they are turned with the height of the last viewport.
//
// Threading: the render thread of its view. Lifetime: made by the render manager through the class
// registry ("NGLDirectX9StateManager"); holds its context.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "ngl/NGLStateManager.h"
#include "platform/direct3d/ND3D9Api.h"

class NGLDirectX9Context;

class NGLDirectX9StateManager : public NGLStateManager {
    N_OBJECT(NGLDirectX9StateManager)
public:
    NGLDirectX9StateManager() = default;
    void* cast(const char* token) override;

    // The Direct3D 9 blend of a blend factor of the render core (0 and unknown ones: zero).
    static uint32_t blendFactor(int32_t factor);
    // The constant depth bias of one unit of a depth buffer of that many bits.
    static float depthUnit(uint32_t bits);

    NResult bindFrameBuffer(NGLFrameBuffer* frameBuffer) override;
    NResult bindMainRenderTarget() override;
    void releaseOwnResources() override;
    NResult beginFrame() override;
    NResult endFrame(bool flag) override;
    void setClearColor(float red, float green, float blue, float alpha) override;
    NResult clear(uint32_t mask) override;
    bool isDepthTestEnabled() override;
    NResult setDepthTestEnabled(bool enabled) override;
    bool isDepthWriteEnabled() override;
    NResult setDepthWriteEnabled(bool enabled) override;
    NGLViewport viewport() override;
    NResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool keepOrientation) override;
    // Rows of width × 4 bytes R, G, B, A, the bottom row first, packed; −1 for another pixel format;
    // −5 for a destination shorter than the rectangle or a rectangle outside the target.
    NResult readPixels(int32_t x, int32_t y, int32_t width, int32_t height, void* destination,
                       uint64_t destinationLength, int32_t pixelFormat) override;
    NResult setLineWidth(float width) override;
    int32_t blendMode() override;
    NResult setBlendMode(int32_t mode) override;
    NGLBlendFunc blendFunc() override;
    NResult setBlendFunc(int32_t source, int32_t destination, int32_t sourceAlpha,
                         int32_t destinationAlpha) override;
    bool isCullFaceEnabled() override;
    NResult setCullFaceEnabled(bool enabled) override;
    bool isFrontFaceCCW() override;
    NResult setFrontFaceCCW(bool ccw) override;
    int32_t maxVertexUniformComponents() override;
    int32_t maxFragmentUniformComponents() override;
    NIntSize maxTextureSize() override;
    NIntSize maxRenderTargetSize() override;
    NResult setPolygonOffsetEnabled(bool enabled) override;
    NResult setScissorTestEnabled(bool enabled) override;
    NResult setScissorRect(NRect rect) override;
    NGLMatrix4 orthographicProjection(float left, float right, float bottom, float top, float nearDepth,
                                      float farDepth) override;
    NGLMatrix4 projectionForRect(NRect rect) override;
    int32_t backendType() override;
    NRef<NGLFrameBuffer> createFrameBuffer() override;
    NRef<NGLProgram> createProgram() override;
    NRef<NGLTexture> createTexture() override;
    NRef<NGLVertexBuffer> createVertexBuffer() override;
    // Releases the saved main surfaces, then the common part.
    void resourcesWillReset() override;
    // The cache goes back to the defaults the reset device has, then the common part.
    void resourcesDidReset() override;

    // ---- for diagnostics ----
    uint32_t clearColor() const { return clearColor_; }
    const ND3D9Rect& scissorRect() const { return scissorRect_; }
    bool hasMainRenderTarget() const { return mainRenderTarget_ != nullptr; }

protected:
    ~NGLDirectX9StateManager() override;

private:
    // Sends a render state; logs "DX9 error - SetRenderState(<name>) failed ..." on failure.
    NResult renderState(ND3D9RenderState state, uint32_t value, const char* name);
    NResult sendCullMode();
    void releaseSavedSurfaces();
    void resetCache();

    uint32_t clearColor_ = 0;
    bool depthTestEnabled_ = false;
    bool depthWriteEnabled_ = false;
    ND3D9Viewport viewport_;
    int32_t blendMode_ = kNGLBlendOff;
    NGLBlendFunc blendFunc_;
    bool cullFaceEnabled_ = true;
    bool frontFaceCCW_ = true;
    bool scissorTestEnabled_ = false;
    ND3D9Rect scissorRect_;
    bool polygonOffsetEnabled_ = false;
    uint32_t clearFlags_ = 0;
    bool frameBufferBound_ = false;
    MD3D9Surface* mainRenderTarget_ = nullptr;  // owned
    MD3D9Surface* mainDepthStencil_ = nullptr;  // owned
};
