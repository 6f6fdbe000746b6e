// The root renderer of a view: the render tree that the render manager prepares and draws after all
// registered render trees, so that what it draws lies on top. It never clears the main target (its
// clear mask is 0 once it is attached). Besides its own children it carries what the whole view
// shares: the view's bounds in points (key 36: the viewport of every tree that draws straight into
// the main target), the bounds in device pixels (key 37: applying it sets the state manager's
// viewport), the pointer location in points (key 40, written for every mouse and tablet event), the
// last measured frame rate with its label ("FPS: %.1f") and a status label, both in the bottom-left
// corner, and a list of overlay objects that are not children but are prepared and drawn after the
// tree with its scale factors.
//
// Tooltips: a control under the pointer asks for its title to be shown in a small label near the
// pointer (keys 29-34). The request is key 33, queued with a delay unless a tooltip is visible or was
// hidden less than half a second ago; applying it lays the label out and runs one alpha animation
// over fade-in + display + fade-out on the dip curve (rise, hold, fall), so the label goes away by
// itself. A frame change ends a shown tooltip at once.
//
// Notifications: a panel (text on a background picture, with an optional icon) in the centre or a
// corner, fading in over a time during which key 35 animates and further notifications are ignored.
//
// Threading and lifetime as for every render tree: keys recorded from any thread and applied on the
// render pass. The tooltip and notification operations may be called from any thread that may set
// properties; they hold the render manager's lock while they read and make their labels. Everything
// made on first use (labels, icon) stays a child for the renderer's lifetime.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLRenderTree.h"

class NBitmap;
class NColor;
class NFont;
class NGLControl;
class NGLTextLabel;
class NString;

enum : int32_t {
    kNGLNotifierRendererTooltipLabel = 29,
    kNGLNotifierRendererTooltipFadeInDuration = 30,
    kNGLNotifierRendererTooltipDisplayDuration = 31,
    kNGLNotifierRendererTooltipFadeOutDuration = 32,
    kNGLNotifierRendererTooltipControl = 33,
    kNGLNotifierRendererTooltipRecentlyHidden = 34,
    kNGLNotifierRendererNotificationShowing = 35,
    kNGLNotifierRendererBounds = 36,
    kNGLNotifierRendererPixelBounds = 37,
    kNGLNotifierRendererNotificationInset = 38,
    kNGLNotifierRendererNotificationMargins = 39,
    kNGLNotifierRendererPointerLocation = 40,
};

// Where a notification panel sits; other values leave the panel where it was.
enum : int32_t {
    kNGLNotificationCentre = 0,
    kNGLNotificationTopRight = 1,
    kNGLNotificationBottomRight = 2,
    kNGLNotificationBottomLeft = 4,
};

// The left, right, top and bottom margins a corner notification keeps from the renderer's edges.
struct NGLNotificationMargins {
    double left = 0, right = 0, top = 0, bottom = 0;
};

class NGLNotifierRenderer : public NGLRenderTree {
    N_OBJECT(NGLNotifierRenderer)
public:
    NGLNotifierRenderer();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Keeps the manager, takes its three scales and sets the clear mask to 0.
    void setRenderManager(NGLRenderManager* manager) override;
    // Attaches through setRenderManager (not the render tree's attach).
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The overlays that are shown first, then the tree.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // The tree, then every shown overlay on top, in order.
    void draw(NGLRenderInfo* info) override;
    void setScreenScaleImmediate(float scale) override;
    void setInterfaceScaleImmediate(float scale) override;
    void setContentScaleImmediate(float scale) override;
    // The render tree's frame; a changed frame ends a shown tooltip at once; the notification panel
    // is placed again (through transactions) and the corner labels that exist are laid out again at
    // once.
    void setFrameImmediate(NRect frame) override;

    // ---- keys through the render manager ----
    NRect bounds();
    void setBounds(NRect bounds);
    NRect pixelBounds() override;
    void setPixelBounds(NRect bounds);
    NPoint pointerLocation();
    void setPointerLocation(NPoint location);

    // ---- applied values (render pass) ----
    NRect appliedBounds() const { return bounds_; }
    NRect appliedPixelBounds() const { return pixelBounds_; }
    NPoint appliedPointerLocation() const { return pointer_; }

    // The frame rate the render manager measured last (render pass); the frame-rate label, when it
    // exists, shows it and is laid out again (through transactions).
    void setFPS(float fps);
    float fps() const { return fps_; }
    // Made on first use: a white-backed text label, a child; the frame-rate label starts hidden.
    NRef<NGLTextLabel> fpsLabel();
    NRef<NGLTextLabel> statusLabel();
    // The status label's text, laid out in the corner (through transactions).
    void setStatusText(NString* text);

    // ---- tooltips (any thread) ----
    float tooltipFadeInDuration();
    void setTooltipFadeInDuration(float seconds);
    float tooltipDisplayDuration();
    void setTooltipDisplayDuration(float seconds);
    float tooltipFadeOutDuration();
    void setTooltipFadeOutDuration(float seconds);
    // Key 29 and key 33 through pending changes (null when there is none).
    NRef<NGLTextLabel> tooltipLabel();
    NRef<NGLControl> tooltipControl();
    // True only while the half-second change that hiding with grace queues is pending.
    bool isTooltipRecentlyHidden();
    // Queues the control's tooltip: at once when a tooltip is visible or was recently hidden, else
    // after the tooltip delay (1 second). A newer request replaces one still waiting.
    void showTooltipForControl(NGLControl* control);
    // Hides the tooltip, with the grace period, when it belongs to the control.
    void hideTooltipForControl(NGLControl* control);
    // Lays the tooltip out again with the control's new title when it belongs to the control.
    // Always answers false.
    bool refreshTooltipForControl(NGLControl* control);
    // Hides the tooltip, with the grace period or without.
    void hideTooltip(bool withGrace);
    // The object is key 33's value as the next pass will see it; false for null.
    bool isTooltipControl(NObject* object);

    // ---- notifications (any thread) ----
    float notificationInset();
    void setNotificationInset(float inset);
    NGLNotificationMargins notificationMargins();
    void setNotificationMargins(double left, double right, double top, double bottom);
    // Shows the panel: the text (white, wrapped) on the background image, which grows to hold it,
    // the icon above it, placed by `placement`, fading in over `fadeIn` seconds. Ignored while an
    // earlier notification still fades in. Any of the three may be null.
    void showNotification(NBitmap* background, NBitmap* icon, NString* text, int32_t placement, float fadeIn);
    // The same, then the panel fades out over `fadeOut` seconds after fadeIn + display.
    void showNotificationWithTimes(NBitmap* background, NBitmap* icon, NString* text, int32_t placement,
                                   float fadeIn, float display, float fadeOut);
    // Stops the fades where they stand and fades the panel out over `fadeOut` seconds.
    void hideNotification(float fadeOut);
    // The label's font (through a transaction), or kept for the label yet to be made; null means the
    // bold system font of 16 points.
    void setNotificationFont(NFont* font);
    // The panel's label and icon, made on first use (tests and owners); null until then.
    NRef<NGLTextLabel> notificationLabel();
    NRef<NGLSprite> notificationIcon();
    int32_t notificationPlacement();

    // Appends the object (retained) to the overlays, made on first use.
    void addOverlayObject(NGLSceneObject* object);
    NMutableArray* overlayObjects() const { return overlays_; }  // borrowed, may be null

protected:
    ~NGLNotifierRenderer() override;

private:
    NRect readRect(int32_t key);
    NRef<NGLTextLabel> makeCornerLabel(bool hidden);
    // Bottom-left corner: frame (10, Hr − th − 15, tw + 10, th + 10), text rectangle from the font's
    // descent; measured and recorded through transactions, or measured and applied at once.
    void layOutCornerLabel(NGLTextLabel* label, bool immediate);
    float readFloat(int32_t key, float applied);
    void recordFloat(int32_t key, float value);
    // Keys 29-35, 38 and 39 (NGLNotifierRendererTooltips.cpp, NGLNotifierRendererNotifications.cpp).
    bool applyTooltipKey(NObject* value, int32_t key);
    bool applyNotificationKey(NObject* value, int32_t key);
    NRef<NObject> tooltipValueForKey(int32_t key);
    NRef<NObject> notificationValueForKey(int32_t key);
    // Key 33 through the render manager: duration 0, the delay, taking over a waiting request.
    void queueTooltipControl(NObject* value, float delay);
    void showTooltipImmediate(NGLControl* control);
    void hideTooltipImmediate(bool withGrace);
    // With a label and a control: the title, the label's bitmap in the tooltip colour, its place.
    void layoutTooltip();
    // A changed frame: the shown tooltip ends (render pass).
    void endTooltipForFrameChange();
    // Shows the panel; false when it was ignored (an earlier one still fades in).
    bool showNotificationLocked(NBitmap* background, NBitmap* icon, NString* text, int32_t placement,
                                float fadeIn);
    // The label's frame for the placement in a renderer frame of width W and height Hr; false for an
    // unknown placement.
    bool notificationFrame(int32_t placement, double w, double h, double W, double Hr, NRect* out) const;
    // The panel placed again in the new frame (render pass).
    void placeNotificationForFrame(NRect frame);
    void releasePanels();

    NMutableArray* overlays_ = nullptr;    // retained, made on first add
    NGLTextLabel* fpsLabel_ = nullptr;     // retained, made on first use
    NGLTextLabel* statusLabel_ = nullptr;  // retained, made on first use
    NRect bounds_{};
    NRect pixelBounds_{};
    NPoint pointer_{0, 0};
    float fps_ = 0.0f;

    NColor* tooltipColor_ = nullptr;  // retained
    float tooltipFadeIn_ = 0.0f;
    float tooltipDisplay_ = 10.0f;
    float tooltipFadeOut_ = 1.0f;
    float tooltipDelay_ = 1.0f;
    float tooltipFontSize_ = 12.0f;
    float tooltipInset_ = 5.0f;
    NGLTextLabel* tooltipLabel_ = nullptr;      // retained, made on first show
    NGLSceneObject* tooltipControl_ = nullptr;  // retained, a control

    NGLSprite* notificationIcon_ = nullptr;      // retained, made on first use
    NGLTextLabel* notificationLabel_ = nullptr;  // retained, made on first use
    NFont* notificationFont_ = nullptr;          // retained
    int32_t notificationPlacement_ = kNGLNotificationCentre;
    double notificationTextHeight_ = 0;  // of the last panel shown, for placing the icon again
    float notificationInset_ = 10.0f;
    NGLNotificationMargins notificationMargins_{};
};
