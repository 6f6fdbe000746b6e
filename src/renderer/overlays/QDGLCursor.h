// The remote computer's cursor over the remote screen: the cursor image (the sprite's bitmap) drawn
// with its hot spot on the draw point, which the renderer keeps up to date from the position the
// session reports. It never takes pointer input and is hidden until the renderer shows it.
//
// Keys: 21 hot spot (NGLNIntPointValue, image pixels from the top-left corner), 22 scale (NNumber),
// 23 position (NGLNPointValue); null resets a key. Readable: 21, 23.
//
// Threading: setters from any thread (transactions); the draw point, world update and draw on the
// render pass.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSprite.h"

enum : int32_t {
    kQDGLCursorHotSpot = 21,
    kQDGLCursorScale = 22,
    kQDGLCursorPosition = 23,
};

class QDGLCursor : public NGLSprite {
    N_OBJECT(QDGLCursor)
public:
    QDGLCursor() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // As a sprite; the parent's frame origin is kept for the draw.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    bool hitTest(NPoint point) override { return false; }
    bool hitTestImmediate(NPoint point) override { return false; }

    NIntPoint hotSpot();
    void setHotSpot(NIntPoint hotSpot);
    void setScale(float scale);
    NPoint position();
    void setPosition(NPoint position);

    // ---- render pass ----
    void setDrawPoint(NPoint point) { drawPoint_ = point; }
    NPoint drawPoint() const { return drawPoint_; }
    float appliedScale() const { return scale_; }
    NIntPoint appliedHotSpot() const { return hotSpot_; }
    NPoint appliedPosition() const { return position_; }
    // The quad the draw covers, in the parent's coordinates (y up): origin and size in pixels.
    NRect quadRect() const;

protected:
    ~QDGLCursor() override = default;

private:
    NIntPoint hotSpot_{0, 0};
    float scale_ = 1.0f;
    NPoint position_{0, 0};
    NPoint drawPoint_{0, 0};
    NPoint parentOrigin_{0, 0};
};
