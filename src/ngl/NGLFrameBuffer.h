// The abstract offscreen render target: a colour texture, and optionally a depth-stencil buffer of
// the same size, that the state manager binds in place of the main target. The back ends derive from
// it (the Direct3D 11 and Direct3D 9 frame buffers) and the state manager makes their objects
// (createFrameBuffer). A frame buffer joins its state manager's registry of live resources when it
// gets the manager, so that the manager can release its device objects and carry it across a device
// reset (frame buffers are not re-created: their owners attach a new texture).
//
// Threading: the GUI thread (render trees make and use their targets during the render pass).
//
// Lifetime: reference counted; it keeps its colour texture retained. The last release takes it out of
// the registry before any destructor runs.
#pragma once

#include "foundation/core/NResult.h"
#include "ngl/NGLPlatformObject.h"

class NGLTexture;

class NGLFrameBuffer : public NGLPlatformObject {
    N_OBJECT(NGLFrameBuffer)
public:
    void* cast(const char* token) override;

    // The state manager's createFrameBuffer, setStateManager, then the depth-stencil option; null when
    // the state manager is null or makes none.
    static NRef<NGLFrameBuffer> frameBufferWithOptions(NGLStateManager* stateManager, bool usesDepthBuffer);
    // The name the render manager's renderers use; the second flag has no meaning of its own.
    static NRef<NGLFrameBuffer> frameBufferWithSize(NGLStateManager* stateManager, bool usesDepthBuffer,
                                                    bool /*unused*/) {
        return frameBufferWithOptions(stateManager, usesDepthBuffer);
    }

    // ---- virtual operations, in the back ends' order ----
    // Base: keeps the manager, leaving the previous manager's registry, and joins the new one's.
    void setStateManager(NGLStateManager* stateManager) override;
    virtual NResult prepareForReset() = 0;
    virtual NResult restoreAfterReset() = 0;
    virtual void releaseDeviceObjects() = 0;
    // With the option, attaching a texture also makes a depth-stencil buffer of its size.
    virtual void setHasDepthBuffer(bool usesDepthBuffer) = 0;
    virtual NResult attachTexture(NGLTexture* texture) = 0;
    virtual NResult detachTexture() = 0;

    // With a texture attached, detaches it first and answers a negative status at once (the old
    // texture stays); then keeps the new texture (retained, or none) and attaches it when there is one.
    NResult setColorTexture(NGLTexture* texture);
    NResult bindTexture(NGLTexture* texture) { return setColorTexture(texture); }
    NGLTexture* colorTexture() const { return colorTexture_; }  // borrowed

    // Leaves the registry, then destroys the frame buffer.
    void destroy() override;

protected:
    NGLFrameBuffer() = default;
    // Releases the colour texture.
    ~NGLFrameBuffer() override;

private:
    NGLTexture* colorTexture_ = nullptr;  // retained
};
