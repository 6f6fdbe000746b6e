// The sprite that shows a remote frame buffer on the GPU: the tile grid of the updatable tiled sprite
// over the frame buffer's bitmap, drawn opaque (effect 9), never taking input. Its frame-buffer layer
// gives it the session's frame buffer as its source and the layer's source rectangle as its content
// rectangle, and on each render pass asks it to upload what changed (updateFromSource).
//
// What is uploaded, in content pixels: everything after a grid rebuild or a change of the screen
// scale, and after the graphics resources were made anew (the layout bit kQDGLLayoutResourcesRecreated);
// else a pending update rectangle the layer set, else the frame buffer's accumulated dirty rectangle,
// each cut to the content rectangle. Nothing is uploaded unless the frame buffer reports a pending
// update.
//
// Keys: 22 accepted and ignored (the grid keeps one mesh cell per tile), 27 the source frame buffer
// (null releases it), 28 a rectangle added to the pending update rectangle (an empty pending rectangle
// is replaced, else the two are united).
//
// On the Direct3D 11 stand-in's processor device the tiles show the frame buffer's rows in place
// (NGLTiledSprite2::setShowsBitmapInPlace): an upload copies nothing, and each draw reads the pixels
// as they are then. A draw of such tiles holds the lock of the frame buffer whose rows they show, so
// it never reads pixels a session is writing.
//
// Threading: recording on any thread; updateFromSource on the render pass under the layer's lock. It
// holds the frame buffer's own lock (taken after the layer's) for the whole upload: the flag, the
// changed rectangles and the pixels are read, and the changes taken, in that one hold. A draw of
// tiles shown in place holds that lock too (after the render manager's; the layer's is not held).
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLTiledSprite.h"

class RFBFramebuffer;

enum : int32_t {
    kQDGLTiledSpriteIgnored = 22,
    kQDGLTiledSpriteSource = 27,
    kQDGLTiledSpritePendingUpdate = 28,
};

// Layout request bits the upload adds to the pass's flags, and the one it reads.
enum : uint32_t {
    kQDGLLayoutScaleChanged = 0x3FF,         // every layout part again
    kQDGLLayoutFullUpdate = 0x23FF,          // a rebuilt grid: the same and the redraw bit
    kQDGLLayoutResourcesRecreated = 0x8000,  // the device's resources were made anew
};

class QDGLTiledSprite : public NGLUpdatableTiledSprite2 {
    N_OBJECT(QDGLTiledSprite)
public:
    QDGLTiledSprite() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager, effect 9, no interaction, and the frame buffer's rows shown in place where the
    // device can.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // Under the lock of the frame buffer whose rows the tiles show in place, when they do.
    void draw(NGLRenderInfo* info) override;

    NRef<RFBFramebuffer> source();
    void setSource(RFBFramebuffer* frameBuffer);
    void setPendingUpdateRect(NIntRect rect);

    // The layer's direct ways, with the rules of keys 27 and 28 (render pass, under the layer's lock).
    // Another frame buffer, while tiles show the last one's rows in place, rebuilds the grid at the
    // next upload.
    void setSourceImmediate(RFBFramebuffer* frameBuffer);
    void addPendingUpdateRectImmediate(NIntRect rect);

    // The per-pass upload; may add bits to `flags`. True when tiles were updated. `takesChanges`: the
    // caller is the frame buffer's consumer, and the changed rectangles are taken (read and cleared in
    // one step, RFBFramebuffer::takeDirtyRects) whenever the frame buffer has a frame; otherwise they
    // are only read (a second view of a frame buffer another layer consumes).
    bool updateFromSource(uint32_t* flags, bool takesChanges);

    // ---- applied state (render pass, tests) ----
    RFBFramebuffer* appliedSource() const { return source_; }  // borrowed
    NIntRect pendingUpdateRect() const { return pendingUpdate_; }

protected:
    ~QDGLTiledSprite() override;

private:
    float lastScreenScale_ = 0;
    RFBFramebuffer* source_ = nullptr;  // retained
    // The frame buffer whose rows the tiles show in place (retained; null while none does): the
    // source of the last upload, kept across a change of source until the grid is rebuilt.
    RFBFramebuffer* inPlaceSource_ = nullptr;
    NIntRect pendingUpdate_{{0, 0}, {0, 0}};
    void setInPlaceSource(RFBFramebuffer* frameBuffer);
    void noteInPlaceSource(RFBFramebuffer* uploaded);
};
