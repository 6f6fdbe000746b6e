// Short messages over the remote screen: a box with an optional icon above a text that may carry
// links, drawn over a background image stretched about its centre, placed at one of seven spots of its
// parent and faded in and out. QDGLBlinkNotifier is the recording indicator: its icon blinks (2 s
// shown, 2 s hidden) and hovering dims it.
//
// Keys: 21 background image (NBitmap; null clears it), 22 position (0 centre, 1 bottom right, 2 top
// right, 3 bottom left, 4 top left, 5 bottom centre, 6 top centre; others leave it where it is), 23
// margins (NGLMarginValue; null: all 0), 24 style (NDictionary, applied at once: "background",
// "textColor", "position" (absent: 1), "paddingLeft/Right/Bottom/Top", "marginLeft/Right/Bottom/Top",
// "linkColor", "linkUnderlined"; a value of the wrong class counts as absent).
//
// Texts from remote servers are drawn as plain text by the link label; links act only for the
// label's allowed schemes.
//
// Threading: recording and show/hide from the GUI thread (transactions); layout, draw and events on
// the render pass.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "media/imaging/NBitmap.h"
#include "ngl/scene/NGLLinkLabel.h"
#include "ngl/scene/NGLSprite.h"
#include "renderer/overlays/QDGLMargins.h"

class NDictionary;

enum : int32_t {
    kQDGLNotifierBackground = 21,
    kQDGLNotifierPosition = 22,
    kQDGLNotifierMargins = 23,
    kQDGLNotifierStyle = 24,
};

enum : int32_t {
    kQDGLNotifierCentre = 0,
    kQDGLNotifierBottomRight = 1,
    kQDGLNotifierTopRight = 2,
    kQDGLNotifierBottomLeft = 3,
    kQDGLNotifierTopLeft = 4,
    kQDGLNotifierBottomCentre = 5,
    kQDGLNotifierTopCentre = 6,
};

class QDGLNotifier : public NGLSprite {
    N_OBJECT(QDGLNotifier)
public:
    QDGLNotifier();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // The sprite's set-up, the icon and the label (white bold 16-point text), hidden, frame (0, 0, 1, 1).
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The sprite's draw; a notifier faded out (alpha 0, no alpha animation left) hides itself.
    void draw(NGLRenderInfo* info) override;
    // Pointer events end at the notifier (links are the label's).
    void touchesEvent(NGLMultiTouchEvent* event) override {}
    void mouseEvent(NGLMouseEvent* event) override {}
    void tabletEvent(NGLTabletEvent* event) override {}
    // Hovering a fading notifier makes it opaque; leaving one shown for a time fades it out.
    void handleEvent(NGLHiLevelEvent* event) override;
    // The alpha now, handed to the icon and the label too.
    void setAlphaImmediate(float alpha) override;

    // ---- slots the notifier adds ----
    // Sizes the box to its content and background and places it in a parent of that size.
    virtual void layoutContent(NSize parent);
    virtual void applyStyle(NDictionary* style);

    void setBackgroundImage(NBitmap* image);
    void setPosition(int32_t position);
    void setMargins(double left, double right, double bottom, double top);
    void setStyle(NDictionary* style);

    void show(float fadeIn);
    void fadeOut(float duration);
    // Up over the fade-in, held, down over the fade-out: one animation on the dip curve.
    void showForDuration(float fadeIn, float hold, float fadeOut);
    // The fade a hover leaving the notifier starts (0 or less: none).
    void setFadeOutDuration(float duration) { fadeOut_ = duration; }

    NGLSprite* iconSprite() const { return icon_; }  // borrowed
    NGLLinkLabel* label() const { return label_; }   // borrowed
    int32_t appliedPosition() const { return position_; }
    const QDGLMargins& appliedMargins() const { return margins_; }
    float fadeOutDuration() const { return fadeOut_; }

    // Called with the label, the link and the phase (0 entered, 1 over, 2 left) / with the label and
    // the link.
    NGLLinkLabel::HoverHandlers linkHoverHandlers;
    NGLLinkLabel::ActionHandlers linkClickHandlers;

protected:
    ~QDGLNotifier() override;
    // Dispatches a mouse event at the last pointer location when it lies over the notifier, so hover
    // tracking starts at once.
    void checkPointer();

    // Grows the size to the background's and paints the box's own bitmap; answers which sides grew.
    void sizeToBackground(double* width, double* height, bool* widthStretched, bool* heightStretched);
    // Places a box of that size at the position's spot (unknown spots keep the origin).
    void positionInParent(NSize parent, double width, double height);
    double paddingLeft() const { return paddingLeft_; }
    double paddingRight() const { return paddingRight_; }
    double paddingBottom() const { return paddingBottom_; }
    double paddingTop() const { return paddingTop_; }
    void setMarginsImmediate(double left, double right, double bottom, double top) {
        margins_ = QDGLMargins{left, right, bottom, top};
    }

private:
    static void forwardHover(QDGLNotifier* self, NRef<NGLLinkLabel> label, NRef<NString> link, int32_t phase);
    static void forwardClick(QDGLNotifier* self, NRef<NGLLinkLabel> label, NRef<NString> link);

    NGLSprite* icon_ = nullptr;      // retained
    NGLLinkLabel* label_ = nullptr;  // retained
    NRef<NBitmap> background_;
    NBitmap* boxBitmap_ = nullptr;  // retained: the box painted from the background
    int32_t position_ = kQDGLNotifierCentre;
    QDGLMargins margins_{10, 10, 10, 10};
    double paddingLeft_ = 10, paddingRight_ = 10, paddingBottom_ = 10, paddingTop_ = 10;
    float fadeOut_ = -1.0f;
};

class QDGLBlinkNotifier : public QDGLNotifier {
    N_OBJECT(QDGLBlinkNotifier)
public:
    QDGLBlinkNotifier() = default;
    void* cast(const char* token) override;
    // The notifier's set-up; the icon and label take no input.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // Counts the frame time; every 2 s the icon's visibility flips; always asks for another frame.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // A plain sprite's draw: the indicator never hides itself.
    void draw(NGLRenderInfo* info) override;
    // Hovering dims the icon to 0.2; leaving restores it.
    void handleEvent(NGLHiLevelEvent* event) override;

    double elapsed() const { return elapsed_; }

protected:
    ~QDGLBlinkNotifier() override = default;

private:
    double elapsed_ = 0;
};
