// The full-view overlay over a remote screen that cannot be used for now: a dark dimmer (48, 48, 48
// at 0.7) with either a turning spinner (while the session reconnects; input is blocked) or a still
// image (the remote display sleeps; input passes through), and a line of white text under it. The
// renderer makes it once, hidden, in its overlay tree.
//
// Threading: the render pass (under the render manager's lock). Lifetime: the renderer's.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "renderer/overlays/QDGLDimmer.h"

class NBitmap;
class NGLTextLabel;
class NString;
class QDGLSpinner;

class QDGLReconnectScreen : public QDGLDimmer {
    N_OBJECT(QDGLReconnectScreen)
public:
    QDGLReconnectScreen() = default;
    void* cast(const char* token) override;
    // The dimmer's set-up, its colour and flags, and the three children (spinner and image hidden).
    void initWithRenderManager(NGLRenderManager* manager) override;

    // Centres the shown image over the label in `r`; the screen takes the root renderer's bounds.
    // Nothing while the screen is hidden.
    void layoutInRect(NRect r);
    // A text shows the screen with the spinner (input blocked) or the still image; null hides it.
    void setText(NString* text, bool showSpinner);
    void setSpinnerImage(NBitmap* image);
    void setStillImage(NBitmap* image);

    QDGLSpinner* spinner() const { return spinner_; }  // borrowed
    NGLSprite* stillImage() const { return still_; }   // borrowed
    NGLTextLabel* label() const { return label_; }     // borrowed

protected:
    ~QDGLReconnectScreen() override;

private:
    QDGLSpinner* spinner_ = nullptr;  // retained
    NGLSprite* still_ = nullptr;      // retained
    NGLTextLabel* label_ = nullptr;   // retained
};
