// Two bars without input. NGLProgressBar shows a horizontal track filled from its left end up to a
// progress between 0 and 1, cut out of one track image in four pieces (left cap, filled part, empty
// part, right cap). NGLScrollBar shows the knob of a scroll indicator: a pill of a given length (in
// pixels) at a given position (in points) along the bottom edge of its frame, or inside its right edge
// when `vertical`, made of two mirrored caps and a stretched middle. Both lay their vertices out on
// every prepare pass while shown; neither uses the bar's cap widths or its frame-driven layout.
//
// Keys: progress bar 26 progress, 27 inverted; scroll bar 26 knob length, 27 knob position (numbers).
//
// Threading: as for every bar: setters from any thread; applies, layouts and drawing on the render
// pass. The owner of a scroll bar may write its fields directly on the render pass.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLBar.h"

enum : int32_t {
    kNGLProgressBarProgress = 26,
    kNGLProgressBarInverted = 27,
    kNGLScrollBarKnobLength = 26,
    kNGLScrollBarKnobPosition = 27,
};

class NGLProgressBar : public NGLBar {
    N_OBJECT(NGLProgressBar)
public:
    NGLProgressBar() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager, the textured effect, the 16-vertex track model, slices 0.42, 0.42, 0.58, 0.58.
    void initWithRenderManager(NGLRenderManager* manager) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    // The sprite's frame store only.
    void setFrameImmediate(NRect frame) override;

    float progress();
    // Clamped to [0, 1]; not finite is refused.
    void setProgress(float progress);
    // From the current progress, not clamped; not finite is refused.
    void animateProgress(float progress, float duration, float delay);
    float value();
    // A no-op when maximum equals minimum.
    void setValue(float value);
    bool isInverted();
    void setInverted(bool inverted);

    float appliedProgress() const { return progress_; }
    const NGLMatrix4& modelMatrix() const { return modelMatrix_; }

    float minimum = 0;
    float maximum = 1.0f;

protected:
    ~NGLProgressBar() override = default;

private:
    void layOutTrack(NGLPrepareInfo* info);

    float progress_ = 0;
    bool inverted_ = false;
    NGLMatrix4 modelMatrix_;
};

class NGLScrollBar : public NGLBar {
    N_OBJECT(NGLScrollBar)
public:
    NGLScrollBar() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager, the textured effect and the 12-vertex knob model; the bar's default slices.
    void initWithRenderManager(NGLRenderManager* manager) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // Nothing at alpha 0.
    void draw(NGLRenderInfo* info) override;
    void setFrameImmediate(NRect frame) override;

    float knobLength();
    void setKnobLength(float length);
    float knobPosition();
    void setKnobPosition(float position);

    // Direct writes on the render pass.
    float appliedKnobLength = 0;    // pixels
    float appliedKnobPosition = 0;  // points

protected:
    ~NGLScrollBar() override = default;

private:
    void layOutKnob();
};
