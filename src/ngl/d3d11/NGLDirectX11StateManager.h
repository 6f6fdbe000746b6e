// The Direct3D 11 state manager: the render state of the scene (frames, targets, clears, viewport,
// depth, blending, culling, polygon offset, scissor, read-back, limits) as Direct3D 11 state objects
// and immediate-context calls, and the maker of the Direct3D 11 textures, frame buffers, programs and
// vertex buffers. The registry of live resources, the current frame buffer and the blend stack are
// the base class's.
//
// It keeps no device of its own: every operation asks its context (NGLDirectX11Context) for the device
// and the immediate context and brackets the work with the context's device-access hooks. One state
// object of each kind (rasterizer, blend, depth-stencil) exists at a time; a setter that changes a
// cached value replaces it, a setter that repeats the cached value touches nothing. Objects dropped
// for a new device (recreateResources) are made again at the next change or frame from their last
// descriptions, so the cached values still describe them; releaseOwnResources goes back to the
// default descriptions.
//
// Coordinates of viewports, scissor rectangles and read-back pixels have their origin at the bottom
// left; the Direct3D calls count rows from the top, so they are turned with the height of the last
// viewport set.
//
// Threading: the render thread of its view. Lifetime: made by the render manager through the class
// registry ("NGLDirectX11StateManager"); holds its context.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "ngl/NGLStateManager.h"
#include "platform/direct3d/ND3D11Api.h"

class NGLDirectX11Context;

class NGLDirectX11StateManager : public NGLStateManager {
    N_OBJECT(NGLDirectX11StateManager)
public:
    NGLDirectX11StateManager() = default;
    void* cast(const char* token) override;

    // The default state descriptions.
    static ND3D11RasterizerDesc defaultRasterizerDesc();
    static ND3D11BlendDesc defaultBlendDesc();
    static ND3D11DepthStencilDesc defaultDepthStencilDesc();
    // The largest texture of a feature level (minor, major); 0 for one not known.
    static int32_t maxTextureSizeForLevel(int32_t minor, int32_t major);
    // The uniform components of a feature level's major number.
    static int32_t maxUniformComponentsForLevel(int32_t major);

    NResult bindFrameBuffer(NGLFrameBuffer* frameBuffer) override;
    NResult bindMainRenderTarget() override;
    void releaseResources() override;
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
    // Rows of width × 4 bytes, red, green, blue, alpha, the bottom row of the rectangle first (origin at
    // the bottom left), packed. −1 for another pixel format (logged); −5 for a destination shorter than
    // the rectangle's bytes, an empty rectangle or one not inside the target. A target whose format is
    // not 8-bit RGBA or BGRA answers 0 and writes nothing.
    NResult readPixels(int32_t x, int32_t y, int32_t width, int32_t height, void* destination,
                       uint64_t destinationLength, int32_t pixelFormat) override;
    NResult setLineWidth(float width) override;
    int32_t blendMode() override;
    NResult setBlendMode(int32_t mode) override;
    NGLBlendFunc blendFunc() override;
    // Replaces the blend state whatever the mode: blending on with these factors.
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
    bool setFrameClip(const NIntRect* clip) override;
    bool currentFrameClip(NIntRect* clip) override;
    bool isOutsideFrameClip(const NGLMatrix4& mvp, NRect rect) override;
    int32_t backendType() override;
    NRef<NGLFrameBuffer> createFrameBuffer() override;
    NRef<NGLProgram> createProgram() override;
    NRef<NGLTexture> createTexture() override;
    NRef<NGLVertexBuffer> createVertexBuffer() override;
    NResult recreateResources(uint32_t flags) override;
    void resourcesWillReset() override;
    void resourcesDidReset() override;

    // ---- for diagnostics: the present state objects (borrowed, null when none) ----
    MD3D11RasterizerState* rasterizerState() const { return rasterizerState_.get(); }
    MD3D11BlendState* blendState() const { return blendState_.get(); }
    MD3D11DepthStencilState* depthStencilState() const { return depthStencilState_.get(); }
    // The last scissor rectangle set, rows from the top.
    const ND3D11Rect& scissorRect() const { return scissorRect_; }

protected:
    ~NGLDirectX11StateManager() override = default;

private:
    // The current description of each state: the state object's, or the one the next is made from.
    ND3D11RasterizerDesc rasterizerDesc() const;
    ND3D11BlendDesc blendDesc() const;
    ND3D11DepthStencilDesc depthStencilDesc() const;
    // Replace the state object with one of the description and bind it; the message on failure.
    NResult replaceRasterizer(const ND3D11RasterizerDesc& desc, const char* failure);
    NResult replaceBlend(const ND3D11BlendDesc& desc, const char* failure);
    NResult replaceDepthStencil(const ND3D11DepthStencilDesc& desc, const char* failure);
    void releaseStates();
    // The scissor the device draws with: the scene's, cut to the frame clip on the main target.
    NResult applyScissor();
    // The render-target and depth-stencil views of the current target.
    void currentTargets(NGLDirectX11Context* context, MD3D11RenderTargetView** renderTarget,
                        MD3D11DepthStencilView** depthStencil);

    float clearColor_[4] = {0, 0, 0, 0};
    bool cullFaceEnabled_ = true;
    bool frontFaceCCW_ = true;
    NComPtr<MD3D11RasterizerState> rasterizerState_;
    int32_t blendMode_ = 0;
    NComPtr<MD3D11BlendState> blendState_;
    bool polygonOffsetEnabled_ = false;
    NComPtr<MD3D11DepthStencilState> depthStencilState_;
    bool depthTestEnabled_ = false;
    bool depthWriteEnabled_ = false;
    // The descriptions of the last state objects made (the defaults at first), which the next ones
    // are made from when the objects were dropped for a new device.
    ND3D11RasterizerDesc rasterizerDesc_ = defaultRasterizerDesc();
    ND3D11BlendDesc blendDesc_ = defaultBlendDesc();
    ND3D11DepthStencilDesc depthStencilDesc_ = defaultDepthStencilDesc();
    ND3D11Viewport viewport_;
    double viewportRect_[4] = {0, 0, 0, 0};
    ND3D11Rect scissorRect_;
    // The scene's scissor test (the rasteriser's is also on under a frame clip) and the frame clip.
    bool sceneScissor_ = false;
    bool frameClipOn_ = false;
    ND3D11Rect frameClip_;
};
