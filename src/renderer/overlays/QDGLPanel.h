// A plain panel over the remote screen that holds a viewer's controls (the player panel of a
// recording, for one): a rounded rectangle of one colour, opaque whenever it is shown, kept while the
// pointer is over it, and faded out a few seconds after the last show. Each show cancels the hide
// that is waiting and ends a running fade at full opacity; a panel faded to 0 hides itself.
//
// Key 22 (after the layer's): the hide trigger; applying it (any value) starts the fade-out of the
// panel and everything in it. Shows queue it as a delayed change on the render manager's clock.
//
// Threading: the owner's setters and showAndScheduleHide on the GUI thread; painting, the hide and the
// draw on the render pass (transactions). Lifetime: reference counted; keeps its colour.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "ngl/scene/NGLLayer.h"

class NColor;

enum : int32_t {
    kQDGLPanelHide = 22,
};

class QDGLPanel : public NGLLayer {
    N_OBJECT(QDGLPanel)
public:
    QDGLPanel() = default;
    void* cast(const char* token) override;
    // Key 22 fades the panel out over fadeDuration; other keys are the layer's.
    bool setValueForKey(NObject* value, int32_t key) override;
    // The layer's draw; at alpha 0 with no alpha animation left the panel hides itself, so an idle
    // panel costs no frames.
    void draw(NGLRenderInfo* info) override;
    // The rounded rectangle in the background colour over a transparent bitmap (all transparent
    // without a colour: the children still show).
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override;

    // Makes the panel and its contents opaque and visible, drops the waiting hide, and schedules a new
    // one hideDelay seconds on unless the pointer is over the panel.
    void showAndScheduleHide();
    // The render manager's hover object is the object or lies inside it.
    bool containsHoverTarget(NGLSceneObject* object);

    NColor* backgroundColor() const { return backgroundColor_.get(); }  // borrowed, may be null
    // Painted again on the next pass.
    void setBackgroundColor(NColor* color);
    float cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(float radius);
    double hideDelay() const { return hideDelay_; }
    // Seconds; a value that is not finite or below 0 is refused.
    void setHideDelay(double seconds);
    double fadeDuration() const { return fadeDuration_; }
    void setFadeDuration(double seconds);

protected:
    ~QDGLPanel() override = default;

private:
    static bool containsObject(NGLSceneObject* object, NGLSceneObject* target);

    NRef<NColor> backgroundColor_;
    float cornerRadius_ = 10.0f;
    double hideDelay_ = 3.0;
    double fadeDuration_ = 0.5;
};
