// A text label over a rounded rectangle of its background colour, painted into its own bitmap on
// request; the alert makes its button images with it. Unlike the plain text label it has no
// background image and does not clear its canvas first.
//
// Threading: the render pass (setFrameAndBitmap, renderIfNeeded) under the render manager's lock;
// the text label's setters on any thread. Lifetime: reference counted.
#pragma once

#include "ngl/scene/NGLTextLabel.h"

class QDGLRoundedRectLabel : public NGLTextLabel {
    N_OBJECT(QDGLRoundedRectLabel)
public:
    QDGLRoundedRectLabel() = default;
    void* cast(const char* token) override;
    // The rounded background over `rect` (pixels), then the text in the text rectangle.
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override;

    // The frame at once, and the bitmap sized to it in pixels (made when missing, dropped for an
    // empty frame); a new size marks the label for rendering.
    void setFrameAndBitmap(NRect frame);
    // Paints the bitmap when it is marked and the frame is not empty; the bitmap can then be used as
    // an image elsewhere.
    void renderIfNeeded();

    float cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(float radius) { cornerRadius_ = radius; }  // points; before rendering

protected:
    ~QDGLRoundedRectLabel() override = default;

private:
    float cornerRadius_ = 10.0f;
};
