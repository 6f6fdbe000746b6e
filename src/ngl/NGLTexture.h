// The abstract texture: an image the shaders sample. Each back end derives from it (the Direct3D 11
// and Direct3D 9 textures) and the state manager makes the back end's object (createTexture); the
// factories below make one, give it the state manager and set it up. A texture joins its state
// manager's registry of live resources as soon as it gets the manager, so that the manager can release
// it, rebuild it after the context was re-created (`recreate`) and carry it across a device reset.
//
// Threading: textures may be made, filled and destroyed on worker threads (video frames); the registry
// is locked for that. One texture is used by one thread at a time.
//
// Lifetime: reference counted. The last release takes the texture out of the registry before any of
// its destructors runs, so a registry walk on another thread never reaches a half-destroyed texture.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NResult.h"
#include "ngl/NGLPlatformObject.h"

class NBitmap;

// Pixel formats of a texture.
enum : int32_t {
    kNGLTextureRGBA = 0,    // four 8-bit channels (any value but kNGLTextureAlpha8 means this)
    kNGLTextureAlpha8 = 4,  // one 8-bit channel
};

// Filter modes.
enum : int32_t {
    kNGLFilterPoint = 0,   // point sampling
    kNGLFilterLinear = 1,  // filtered sampling between texels
};

class NGLTexture : public NGLPlatformObject {
    N_OBJECT(NGLTexture)
public:
    void* cast(const char* token) override;

    // ---- factories: the state manager's createTexture, setStateManager, then the steps named ----
    // Null when the state manager is null or makes no texture.
    // setFilterMode.
    static NRef<NGLTexture> textureWithStateManager(NGLStateManager* stateManager, int32_t filterMode);
    // setFilterMode, then setBitmap (its result not examined).
    static NRef<NGLTexture> textureWithBitmap(NGLStateManager* stateManager, NBitmap* bitmap,
                                              int32_t filterMode);
    // initRenderTarget; a negative result releases the texture (it leaves the registry) and answers null.
    static NRef<NGLTexture> renderTargetTexture(NGLStateManager* stateManager, NIntSize size);
    // setFilterMode, then initRenderTarget (its result not examined).
    static NRef<NGLTexture> renderTargetTextureWithFilter(NGLStateManager* stateManager, NIntSize size,
                                                          int32_t filterMode);
    // setPixelFormat, then setFilterMode.
    static NRef<NGLTexture> textureWithFormatAndFilter(NGLStateManager* stateManager, int32_t pixelFormat,
                                                       int32_t filterMode);
    // The name the scene graph's render trees use: a texture of that pixel size, no bitmap involved.
    static NRef<NGLTexture> textureWithBitmapForTree(NGLStateManager* stateManager, NIntSize size,
                                                     int32_t filterMode) {
        return renderTargetTextureWithFilter(stateManager, size, filterMode);
    }

    // ---- virtual operations, in the back ends' order ----
    // Base: keeps the manager, leaving the previous manager's registry, and joins the new one's.
    void setStateManager(NGLStateManager* stateManager) override;
    // Drops what does not survive a device reset.
    virtual NResult prepareForReset() = 0;
    // Rebuilds it after the reset.
    virtual NResult restoreAfterReset() = 0;
    // Releases every device object.
    virtual void releaseDeviceObjects() = 0;
    // An empty texture usable as a render target.
    virtual NResult initRenderTarget(NIntSize size) = 0;
    // Uploads the bitmap and keeps it for `recreate`; null empties the texture.
    virtual NResult setBitmap(NBitmap* bitmap) = 0;
    // Uploads raw rows (bytes per row apart, the last row first when flipped), re-creating the device
    // texture when the size changes.
    virtual NResult setBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                             bool flipped) = 0;
    // Updates the content.
    virtual NResult updateBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                                bool flipped) = 0;
    // Shows the rows where they lie instead of a copy, where the back end can read them there (the
    // Direct3D 11 stand-in's processor device, four-byte rows top row first): every draw that samples
    // the texture then reads them as they are at that moment. `keeper` is retained while the rows are
    // shown and keeps them alive; the caller makes sure nobody writes them while a draw may sample
    // the texture. Showing the same rows again costs nothing; other rows or a new size take their
    // place; setBytes, setBitmap and releaseDeviceObjects end it. Base: NResultNotImplemented, and
    // so wherever the back end cannot: the caller uploads the rows instead.
    virtual NResult showBytesInPlace(NObject* keeper, const void* pixels, NIntSize size, int32_t sourceFormat,
                                     int64_t bytesPerRow, bool flipped);
    // Ends showing rows in place without reading them: the texture shows what it held before they
    // were shown (empty for a texture made for them). Base: nothing.
    virtual void stopShowingBytesInPlace() {}
    // Base: stores the format, 0.
    virtual NResult setPixelFormat(int32_t format);
    // Base: stores the mode, 0 (back ends may also apply it to the device objects).
    virtual NResult setFilterMode(int32_t mode);
    // Rebuilds the device texture after a context re-creation (from the kept bitmap, or empty at the
    // kept size).
    virtual NResult recreate() = 0;

    // The name the scene graph uses.
    NResult setFilterOption(int32_t mode) { return setFilterMode(mode); }

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    NIntSize size() const { return NIntSize{width_, height_}; }
    // The device texture exists (an image or an empty target was made).
    bool isInitialised() const { return initialised_; }
    int32_t pixelFormat() const { return pixelFormat_; }
    int32_t filterMode() const { return filterMode_; }
    // The texture shows rows in place (showBytesInPlace): its draws read the caller's rows.
    bool showsBytesInPlace() const { return showsInPlace_; }

    // Leaves the registry, then destroys the texture.
    void destroy() override;

protected:
    NGLTexture() = default;
    ~NGLTexture() override = default;

    // For the back ends.
    void setSize(NIntSize size) {
        width_ = size.width;
        height_ = size.height;
    }
    void setInitialised(bool initialised) { initialised_ = initialised; }
    void setShowsBytesInPlace(bool shows) { showsInPlace_ = shows; }

private:
    int64_t width_ = 0;
    int64_t height_ = 0;
    bool initialised_ = false;
    bool showsInPlace_ = false;
    int32_t pixelFormat_ = kNGLTextureRGBA;
    int32_t filterMode_ = kNGLFilterLinear;
};
