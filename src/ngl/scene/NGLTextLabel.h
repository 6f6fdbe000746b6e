// The text sprite: a layer that paints one string in one font into its bitmap (through the bitmap
// canvas and the platform's text drawing) and measures it so that owners can size it to fit. Any
// applied change that really changes something marks it for painting on the next pass; the text is
// compared by value, fonts, colours and images by identity.
//
// Keys: 22 text, 23 font (points), 24 the scaled font (read only: the font at size × screen scale ×
// content scale, the one drawn and measured with), 25 text colour, 26 alignment (0 left, 1 right,
// 2 centred, others left), 27 line-break mode (0-7, others as 0), 28 background image, 29 background
// colour, 30 text rectangle in points (all zero: the whole label), 31 antialiasing. A value of
// another class counts as none.
//
// Texts from remote servers are drawn as plain text: nothing in them is interpreted.
//
// Threading: getters and setters on any thread (through the render manager); applies, measuring of
// applied values and painting on the render pass. Lifetime: reference counted.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLLayer.h"

class NBitmap;
class NColor;
class NFont;
class NString;

enum : int32_t {
    kNGLTextLabelText = 22,
    kNGLTextLabelFont = 23,
    kNGLTextLabelScaledFont = 24,
    kNGLTextLabelTextColor = 25,
    kNGLTextLabelAlignment = 26,
    kNGLTextLabelLineBreakMode = 27,
    kNGLTextLabelBackgroundBitmap = 28,
    kNGLTextLabelBackgroundColor = 29,
    kNGLTextLabelTextRect = 30,
    kNGLTextLabelAntialiased = 31,
};

class NGLTextLabel : public NGLLayer {
    N_OBJECT(NGLTextLabel)
public:
    // The system font of 16 points, opaque black, centred, line-break mode 0.
    NGLTextLabel();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Attaching derives the scaled font; so does a new screen or content scale.
    void setRenderManager(NGLRenderManager* manager) override;
    void setScreenScaleImmediate(float scale) override;
    void setContentScaleImmediate(float scale) override;
    // Paints the background (image, else colour, else transparent) and the text in the text area.
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override;

    // ---- properties: getters read pending changes, setters record, apply stores now ----
    NRef<NString> text();
    void setText(NString* text);
    void applyText(NString* text);
    NRef<NFont> font();
    void setFont(NFont* font);
    void applyFont(NFont* font);
    NRef<NColor> textColor();
    void setTextColor(NColor* color);
    void applyTextColor(NColor* color);
    int32_t alignment();
    void setAlignment(int32_t alignment);
    void applyAlignment(int32_t alignment);
    int32_t lineBreakMode();
    void setLineBreakMode(int32_t mode);
    void applyLineBreakMode(int32_t mode);
    NRef<NBitmap> backgroundBitmap();
    void setBackgroundBitmap(NBitmap* bitmap);
    void applyBackgroundBitmap(NBitmap* bitmap);
    NRef<NColor> backgroundColor();
    void setBackgroundColor(NColor* color);
    void applyBackgroundColor(NColor* color);
    NRect textRect();
    void setTextRect(NRect rect);
    void applyTextRect(NRect rect);
    bool antialiased();
    void setAntialiased(bool antialiased);
    void applyAntialiased(bool antialiased);

    // ---- measuring, in points (each side raised to a whole number) ----
    // The pending text with the font the next pass will draw with, unconstrained.
    NSize fittingSize();
    // The same from the applied values.
    NSize textSize();
    // The pending text laid out inside the size with the pending line-break mode.
    NSize textSizeForSize(NSize size);
    NSize currentTextSizeForSize(NSize size);
    // The font the next pass will draw with: the stored scaled font while it still matches the
    // pending font and scales (within 0.1 point), else a new one (not stored).
    NRef<NFont> scaledFont();
    NFont* appliedScaledFont() const { return scaledFont_; }  // borrowed
    // The pending (applied) frame's origin with the fitting (text) size.
    void sizeToFit();
    void sizeToFitImmediate();

    // Measures through this bitmap's drawing interface instead of the render manager's own (tests
    // and owners that measure with a text engine of their own); none restores the manager's.
    void setMeasuringBitmap(NBitmap* bitmap);

    // The applied values (render pass).
    NString* appliedText() const { return text_; }           // borrowed
    NColor* appliedTextColor() const { return textColor_; }  // borrowed
    int32_t appliedAlignment() const { return alignment_; }
    int32_t appliedLineBreakMode() const { return lineBreakMode_; }
    bool appliedAntialiased() const { return antialiased_; }
    NColor* appliedBackgroundColor() const { return backgroundColor_; }  // borrowed
    NRect appliedTextRect() const { return textRect_; }

protected:
    ~NGLTextLabel() override;
    // The text area in the bitmap's pixels (origin top left): the text rectangle times the screen
    // scale, or the whole frame for the all-zero rectangle.
    NRect textAreaInPixels();
    // The background image (over a cleared canvas), else the background colour, else transparent.
    void paintBackground(NBitmapCanvas* canvas);

private:
    void deriveScaledFont();
    void markForRedraw() { (void)NGLLayer::setValueForKey(nullptr, kNGLLayerNeedsRedraw); }
    NSize measure(NString* text, NFont* font, float screenScale, bool inSize, NSize size, int32_t mode);
    int32_t intThroughManager(int32_t key, int32_t applied);

    NString* text_ = nullptr;      // retained
    NFont* font_ = nullptr;        // retained
    NFont* scaledFont_ = nullptr;  // retained
    NColor* textColor_ = nullptr;  // retained
    int32_t alignment_ = 2;
    int32_t lineBreakMode_ = 0;
    NBitmap* backgroundBitmap_ = nullptr;  // retained
    NColor* backgroundColor_ = nullptr;    // retained
    NRect textRect_{{0, 0}, {0, 0}};
    bool antialiased_ = false;
    NRef<NBitmap> measuringBitmap_;
};
