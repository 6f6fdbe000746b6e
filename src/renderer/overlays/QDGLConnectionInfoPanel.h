// The small box in the bottom-right corner of a remote screen with facts about the connection: a
// round image, a title line, a text line, a detail line and a copy button, laid out over a background
// image stretched about its centre, faded in and out. The owner fills the contents, gives the copy
// button its images and title and listens to it.
//
// Keys (after the layer's): 22 background image (without one the panel is not laid out), 23 margins
// (NGLMarginValue; null: all 0), 24 image side in points before the content scale (null: 0), 25 the
// inner spacing (null: 0).
//
// Threading: recording from the GUI thread (transactions); layout, painting and draw on the render pass.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "media/imaging/NBitmap.h"
#include "ngl/scene/NGLLayer.h"
#include "renderer/overlays/QDGLMargins.h"

class NFont;
class NGLButton;
class NGLTextLabel;
class NString;

enum : int32_t {
    kQDGLInfoPanelBackground = 22,
    kQDGLInfoPanelMargins = 23,
    kQDGLInfoPanelImageSide = 24,
    kQDGLInfoPanelSpacing = 25,
};

class QDGLConnectionInfoPanel : public NGLLayer {
    N_OBJECT(QDGLConnectionInfoPanel)
public:
    QDGLConnectionInfoPanel() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // The layer's set-up, the children (round image, three labels, copy button); hidden, alpha 0.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The sprite's draw; at alpha 0 with no alpha animation left the panel hides itself.
    void draw(NGLRenderInfo* info) override;
    // The alpha now, handed to every child.
    void setAlphaImmediate(float alpha) override;
    // The background stretched over the whole bitmap.
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override;

    void setBackgroundImage(NBitmap* image);
    void setMargins(double left, double right, double bottom, double top);
    void setImageSize(double side);
    void setSpacing(double spacing);
    void setImage(NBitmap* image);
    void setTitle(NString* title);
    void setText(NString* text);
    void setDetail(NString* detail);
    void setTitleFont(NFont* font);
    void setTextFont(NFont* font);
    void setDetailFont(NFont* font);

    void fadeIn(float duration);
    void fadeOut(float duration);
    void showForDuration(float fadeIn, float hold, float fadeOut);

    // Lays the children out and places the panel in the parent's bounds (render pass).
    void layoutInParent(NRect parent);

    NGLSprite* imageSprite() const { return image_; }      // borrowed
    NGLTextLabel* titleLabel() const { return title_; }    // borrowed
    NGLTextLabel* textLabel() const { return text_; }      // borrowed
    NGLTextLabel* detailLabel() const { return detail_; }  // borrowed
    NGLButton* copyButton() const { return copyButton_; }  // borrowed

protected:
    ~QDGLConnectionInfoPanel() override;

private:
    NGLSprite* image_ = nullptr;       // retained
    NGLTextLabel* title_ = nullptr;    // retained
    NGLTextLabel* text_ = nullptr;     // retained
    NGLTextLabel* detail_ = nullptr;   // retained
    NGLButton* copyButton_ = nullptr;  // retained
    NRef<NBitmap> background_;
    QDGLMargins margins_{0, 10, 10, 0};
    double imageSide_ = 28;
    double spacing_ = 10;
};
