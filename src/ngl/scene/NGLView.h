// A sprite whose picture is painted on the processor. After setNeedsRedraw (or a frame of a new
// size) the next layout pass makes a bitmap of the frame's size in device pixels, clears it to
// transparent, lets drawInCanvas paint it (the base fills the background colour, when one is set,
// with its value unchanged) and records it as
// key 21; applying key 21 uploads it into the view's texture, made on first use.
//
// Key 21 (bitmap) is the painted content; it is not readable.
//
// Threading: setNeedsRedraw and setFrame from any thread; the needs-redraw flag is written and read
// under the render manager's lock (the layout pass holds it), painting runs on the layout pass and
// the upload on the render pass.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSprite.h"

class NBitmap;
class NBitmapCanvas;
class NColor;

enum : int32_t {
    kNGLViewContentBitmap = 21,
};

class NGLView : public NGLSprite {
    N_OBJECT(NGLView)
public:
    NGLView() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // The scene object's layout, then the content painted and recorded when the view is marked and
    // its frame is not empty (an empty frame keeps the mark).
    void layoutIfNeeded() override;
    // The sprite's frame change; a new width or height marks the view for painting.
    void setFrame(NRect frame) override;

    // ---- virtual slots the view adds ----
    // A bitmap of the pending frame's size in device pixels (frame × screen scale, truncated), or
    // none when that size has no pixels or cannot be allocated.
    virtual NRef<NBitmap> makeContentBitmap();
    // Uploads the bitmap into the texture, made on first use; none does nothing (render pass).
    virtual void applyContentBitmap(NBitmap* bitmap);
    // Paints the content over `rect` (pixels); the base fills the background colour when set.
    virtual void drawInCanvas(NRect rect, NBitmapCanvas* canvas);
    // Marks the view for painting on the next layout pass (through the render manager).
    virtual void setNeedsRedraw();

    // Records key 21.
    void setContentBitmap(NBitmap* bitmap);
    // Set by the render manager under its lock (or directly without one).
    void markNeedsRedraw() { needsRedraw_ = true; }
    bool needsRedrawUnderLock() const { return needsRedraw_; }
    NColor* backgroundColor() const { return background_; }  // borrowed, may be null

protected:
    ~NGLView() override;
    // For subclasses: the colour filled before anything else is painted (retained; null for none).
    void setBackgroundColor(NColor* color);

private:
    bool needsRedraw_ = false;
    NColor* background_ = nullptr;  // retained
};
