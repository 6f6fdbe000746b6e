// Stepped sliders. NGLDiscreteSlider snaps its position to one of `stepCount` evenly spaced steps
// (0, 1/(n − 1), …, 1): a release always snaps, a drag snaps only when `snapsWhileDragging` is set,
// and the knob is drawn on the closest step (whole device pixels) while `knobSnapped` holds.
// NGLTickedSlider adds a tick mark for every step, painted into a layer child (NGLSliderTicks) that
// lies above the track and below the knob.
//
// A step count below 2 has no steps: drags and releases record nothing and run no listener, step
// indices read 0, the knob is placed as the plain slider places it, and no tick is drawn.
//
// Keys: 28 step count, 29 knob snapped; ticked slider 30 tick colour, 31 tick width, 32 tick height,
// 33 tick offset (points; applied only once the ticks layer exists).
//
// Threading: as the slider: setters record from any thread; applies, layout and tick painting run on
// the render pass. Lifetime: reference counted; a ticked slider owns its ticks layer.
#pragma once

#include <cstdint>
#include <vector>

#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLLayer.h"

class NColor;

enum : int32_t {
    kNGLDiscreteSliderStepCount = 28,
    kNGLDiscreteSliderKnobSnapped = 29,
    kNGLTickedSliderTickColor = 30,
    kNGLTickedSliderTickWidth = 31,
    kNGLTickedSliderTickHeight = 32,
    kNGLTickedSliderTickOffset = 33,
};

// The closest integer of x, halves rounded up.
double nglRoundHalfUp(double x);

class NGLDiscreteSlider : public NGLSlider {
    N_OBJECT(NGLDiscreteSlider)
public:
    NGLDiscreteSlider() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    void setDraggedPosition(float position) override;
    void setReleasedPosition(float position) override;
    NPoint knobOrigin(float effective, NIntSize knobSize) override;

    // ---- virtual slot of its own ----
    // Stores the count as it is.
    virtual void setStepCountImmediate(int32_t count);

    int32_t stepCount();
    void setStepCount(int32_t count);
    bool isKnobSnapped();
    void setKnobSnapped(bool snapped);
    // The closest step of the pending position (0 without steps).
    int32_t stepIndex();
    // The same from the applied count and position.
    int32_t currentStepIndex();
    // Clamped to the steps; records the position (nothing without steps).
    void setStepIndex(int32_t index);
    void setStepIndexImmediate(int32_t index);
    void selectFirstStep();
    void selectLastStep();
    // The position of the step closest to `position` for the pending step count (needs 2 steps).
    float snappedPosition(float position);

    int32_t appliedStepCount() const { return stepCount_; }
    bool appliedKnobSnapped() const { return knobSnapped_; }

    // Set directly by the code that builds the slider: drags snap too.
    bool snapsWhileDragging = false;

protected:
    ~NGLDiscreteSlider() override = default;

private:
    int32_t stepCount_ = 2;
    bool knobSnapped_ = true;
};

class NGLTickedSlider;

// The ticks layer of a ticked slider: paints one line per step from its parent's settings.
class NGLSliderTicks : public NGLLayer {
    N_OBJECT(NGLSliderTicks)
public:
    NGLSliderTicks() = default;
    void* cast(const char* token) override;
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override;

protected:
    ~NGLSliderTicks() override = default;
};

class NGLTickedSlider : public NGLDiscreteSlider {
    N_OBJECT(NGLTickedSlider)
public:
    NGLTickedSlider();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The slider's attachment with the ticks layer added before the knob (so drawn below it).
    void initWithRenderManager(NGLRenderManager* manager) override;
    void setFrameImmediate(NRect frame) override;
    void setAlphaImmediate(float alpha) override;
    // A changed count repaints the ticks.
    void setStepCountImmediate(int32_t count) override;

    NRef<NColor> tickColor();
    void setTickColor(NColor* color);
    float tickWidth();
    void setTickWidth(float width);
    float tickHeight();
    void setTickHeight(float height);
    float tickOffset();
    void setTickOffset(float offset);

    // The x of every tick line on a layer `width` pixels wide (applied settings), in painting order.
    std::vector<double> tickPositions(double width);

    NGLSliderTicks* ticks() const { return ticks_; }  // borrowed, null until attached
    NColor* appliedTickColor() const { return tickColor_; }
    float appliedTickWidth() const { return tickWidth_; }
    float appliedTickHeight() const { return tickHeight_; }
    float appliedTickOffset() const { return tickOffset_; }

protected:
    ~NGLTickedSlider() override;

private:
    void markTicks();
    void layOutTicks();
    // Keys 31-33: answers whether the stored float changed.
    bool applyTickFloat(NObject* value, float& field);

    NGLSliderTicks* ticks_ = nullptr;  // retained
    NColor* tickColor_ = nullptr;      // retained
    float tickWidth_ = 1.0f;
    float tickHeight_ = 10.0f;
    float tickOffset_ = 0.0f;
};
