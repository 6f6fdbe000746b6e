// The scroll renderer: the render tree in which a session's remote screen is shown. It holds the
// remote-screen layers (the layer holder is one of its children), maps them into the view with a zoom
// scale and a content offset in one of four content modes, and turns the user's input over the
// remote screen into calls on its delegate. On top of the scroll tree it adds: layout requests
// collected between frames and handed to the delegate, edge scrolling while the pointer rests near
// an edge of the view, four edge pull indicators, focus requests, zoom operations, keeping the
// content steady while the view's frame animates, and pointer mode (one-finger drags move a virtual
// pointer like a touchpad instead of scrolling).
//
// Coordinates: scene points, y up. View coordinates are those of the renderer's frame; content
// coordinates those of the content rectangle (the remote screen); the content offset is the content
// point shown at the centre of the view.
//
// Own keys (after the scroll tree's): 41 edge scroll enabled, 42 drag idle, 46 pointer inside, 47
// entered at edge, 49 pointer location, 50 custom maximum zoom, 51 zoom scale changed, 52 content
// mode, 53 focus settings, 54 virtual pointer, 55 frame animation start offset, 56 pointer mode, 57
// anchors content to frame, 58 layout request (ORed into the layout flags), 59 layout now, 60
// reports scale changes, 61 pulled edge, 62 fits to view, 63 actual size minimum. A null value stores
// false, 0 or (0, 0); keys 49 and 58 ignore it.
//
// Time: every per-frame step (edge scrolling, gliding, the indicators) runs in updateWorldTransform
// with the pass's elapsed seconds from the render manager's frame clock; edge scrolling moves the
// content by a fixed step per frame.
//
// Threading: the GUI thread, in render passes and in the render manager's event dispatch. Property
// changes go through the render manager; calls to the delegate that follow a content move (edge
// scrolling, a focus request that moves the pointer) are posted to the main run loop.
// Lifetime: reference counted; owns its four indicators; the delegate is not owned and must outlive
// the renderer or be cleared with setDelegate(nullptr).
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "ngl/scene/NGLScrollRenderTree.h"

class NBitmap;
class NGLPanEvent;
class NGLTabletPointEvent;
class NGLTabletProximityEvent;
class QDGLDock;

enum : int32_t {
    kQDGLScrollEdgeScrollEnabled = 41,
    kQDGLScrollDragIdle = 42,
    kQDGLScrollPointerInside = 46,
    kQDGLScrollEnteredAtEdge = 47,
    kQDGLScrollPointerLocation = 49,
    kQDGLScrollCustomMaximumZoom = 50,
    kQDGLScrollZoomScaleChanged = 51,
    kQDGLScrollContentMode = 52,
    kQDGLScrollFocusSettings = 53,
    kQDGLScrollVirtualPointer = 54,
    kQDGLScrollFrameAnimationStartOffset = 55,
    kQDGLScrollPointerMode = 56,
    kQDGLScrollAnchorsContentToFrame = 57,
    kQDGLScrollLayoutRequest = 58,
    kQDGLScrollLayoutNow = 59,
    kQDGLScrollReportsScaleChanges = 60,
    kQDGLScrollPulledEdge = 61,
    kQDGLScrollFitsToView = 62,
    kQDGLScrollActualSizeMinimum = 63,
};

// Content modes (key 52).
enum : int32_t {
    kQDGLContentModeCentred = 0,
    kQDGLContentModeCentredZoom = 1,
    kQDGLContentModeStretch = 2,
    kQDGLContentModeTopLeft = 3,
};

// Pulled edges (key 61).
enum : int32_t {
    kQDGLPulledEdgeNone = 0,
    kQDGLPulledEdgeLeft = 1,
    kQDGLPulledEdgeRight = 2,
    kQDGLPulledEdgeBottom = 3,
    kQDGLPulledEdgeTop = 4,
};

// Layout flag bits this renderer sets itself; the rest belong to the delegate.
enum : uint32_t {
    kQDGLLayoutFitsToView = 0x1,
    kQDGLLayoutFocus = 0x800,
    kQDGLLayoutEveryFrame = 0x1000,
    kQDGLLayoutFrameChanged = 0x13FF,
};

// Mouse buttons as the renderer forwards them.
enum : int32_t {
    kQDGLPrimaryButton = 1,
    kQDGLSecondaryButton = 2,
    kQDGLLastForwardedButton = 5,
};

// What the scroll renderer reports to its owner. All calls come on the GUI thread. A point is in view
// coordinates, or, in pointer mode, the virtual pointer in content coordinates: the delegate converts
// it by the renderer's current pointer mode.
class QDGLScrollRendererDelegate {
public:
    virtual void pointerMoved(NPoint point) = 0;
    // Touch-made clicks pass fromMouse false.
    virtual void mouseButton(NPoint point, int32_t button, bool pressed, bool fromMouse) = 0;
    virtual void verticalWheel(NPoint point, float delta) = 0;
    virtual void horizontalWheel(NPoint point, float delta) = 0;
    // Not sent by this renderer; kept for owners that share the interface.
    virtual void dragScrollChanged(bool scrolling) = 0;
    virtual void singleTap(NPoint point) = 0;
    virtual void twoFingerTap(NPoint point) = 0;
    virtual void doubleTap(NPoint point) = 0;
    // At the end of a one-finger pan and when the primary mouse button goes up (key 61 values).
    virtual void edgePulled(int32_t edge) = 0;
    // A pinch ended: the zoom limited to the minimum and maximum.
    virtual void zoomChanged(float zoom) = 0;
    virtual void twoFingerPan(NGLPanEvent* event) = 0;
    virtual void tabletPoint(NGLTabletPointEvent* event) = 0;
    virtual void tabletProximity(NGLTabletProximityEvent* event) = 0;
    // Every frame: false while the zoom is exactly 1 or 2 (point sampling keeps pixels crisp).
    virtual void setTextureFiltering(bool smooth) = 0;
    // Every frame while layout flags are pending (from the first request on, at least 0x1000).
    virtual void layoutForFrame(NRect frame, uint32_t flags) = 0;

protected:
    virtual ~QDGLScrollRendererDelegate() = default;
};

// A one-shot focus request (key 53): animate to the focus point over `duration` seconds (0: at once),
// and tell the delegate that the pointer moved when `movesPointer`.
class QDGLFocusSettings : public NObject {
    N_OBJECT(QDGLFocusSettings)
public:
    static NRef<QDGLFocusSettings> settingsWithDuration(float duration, bool movesPointer);
    void* cast(const char* token) override;
    float duration = 0.0f;
    bool movesPointer = false;

protected:
    QDGLFocusSettings() = default;
    ~QDGLFocusSettings() override = default;
};

class QDGLScrollRenderer : public NGLScrollRenderTree {
    N_OBJECT(QDGLScrollRenderer)
public:
    QDGLScrollRenderer();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Attaches the tree, then makes the four indicators.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // Layout requests, edge scrolling, the glide, filtering, the indicators, the content transform.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // The tree, its scroll bars, then the indicators over it.
    void draw(NGLRenderInfo* info) override;
    // Raw touches are ignored: one-finger touch reaches the remote computer through the recognisers.
    void touchesEvent(NGLMultiTouchEvent* event) override;
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    void handleEvent(NGLHiLevelEvent* event) override;
    // The tree's frame, the bars within their margins (an empty content rectangle stays empty), the
    // frame animation record, the indicators' places, and 0x13FF into the layout flags.
    void setFrameImmediate(NRect frame) override;
    void beginScrolling() override;
    // Velocity components below 50 points per second count as 0, above 3000 as 3000.
    void scrollBy(NPoint translation, NPoint velocity) override;
    void endScrolling() override;
    void endZooming() override;
    void setContentRectImmediate(NRect rect) override;
    void setZoomScaleImmediate(float zoom) override;

    // Not owned; null stops every call.
    void setDelegate(QDGLScrollRendererDelegate* delegate) { delegate_ = delegate; }
    QDGLScrollRendererDelegate* delegate() const { return delegate_; }

    // ---- properties ----
    void setEdgeScrollEnabled(bool enabled);
    void setPointerInside(bool inside);
    void setEnteredAtEdge(bool entered);
    bool hasCustomMaximumZoom();
    void setCustomMaximumZoom(bool custom);
    void setZoomScaleChanged(bool changed);
    int32_t contentMode();
    void setContentMode(int32_t mode);
    void setFocusSettings(float duration, bool movesPointer);
    NPoint virtualPointer();
    NPoint pointerLocation();
    bool isPointerMode();
    void setPointerMode(bool on);
    void requestLayout(uint32_t bits);
    bool reportsScaleChanges();
    void setReportsScaleChanges(bool reports);
    int32_t pulledEdge();
    void clearPulledEdge();
    void setFitsToView(bool fits);
    void setActualSizeMinimum(bool actualSize);
    bool isScrolling();

    // ---- operations ----
    // Before the owner animates the frame: remembers the offset (and whether content stays anchored).
    void beginFrameAnimation(bool anchorsContent);
    // Keeps the content steady while the frame animates to `newFrame`; focusPoint in content
    // coordinates with y downwards.
    void followFrameAnimation(NRect newFrame, NPoint focusPoint);
    // Moves the view (and the virtual pointer) to a focus point in content coordinates, y downwards,
    // as the pending focus settings say.
    void applyFocus(NPoint focusPoint);
    void zoomTo(float zoom);
    void zoomToAtPoint(float zoom, NPoint viewPoint);
    void setZoomScaleCentredImmediate(float zoom);
    bool isAtFitScale();
    // Stores the flag; the indicators are visible exactly while controls are enabled.
    void setControlsDisabled(bool disabled);
    bool controlsDisabled() const { return controlsDisabled_; }
    void setDockImages(NBitmap* left, NBitmap* right, NBitmap* bottom, NBitmap* top);
    // Places the virtual pointer (clamped to the content) and answers the content offset that keeps
    // the view on it.
    NPoint moveVirtualPointerTo(NPoint point);
    NPoint setVirtualPointerImmediate(NPoint point);
    // The factor of pointer-mode drags for a drag speed in points per second.
    static double dragAcceleration(double speed);
    // The limits a pan's velocity is held to before use.
    static NPoint limitedVelocity(NPoint velocity);

    // Written by the owner: the zoom at which the remote screen fits the view (0: none yet).
    float fitScale = 0.0f;

    // ---- applied state (render pass and tests) ----
    uint32_t layoutFlags() const { return layoutFlags_; }
    void addLayoutFlags(uint32_t bits) { layoutFlags_ |= bits; }
    NPoint edgeScrollVelocity() const { return edgeVelocity_; }
    bool isGliding() const { return gliding_; }
    bool appliedPointerMode() const { return pointerMode_; }
    bool appliedDragIdle() const { return dragIdle_; }
    bool appliedPointerInside() const { return pointerInside_; }
    bool appliedEnteredAtEdge() const { return enteredAtEdge_; }
    bool appliedZoomScaleChanged() const { return zoomScaleChanged_; }
    NPoint appliedVirtualPointer() const { return virtualPointer_; }
    int32_t appliedPulledEdge() const { return pulledEdge_; }
    // Borrowed; null before initWithRenderManager. Index by edge - 1 (left, right, bottom, top).
    QDGLDock* dock(int32_t edge) const;
    // The matrix the layers were prepared with on the last pass.
    const NGLMatrix4& rendererContentMatrix() const { return contentTransform_; }

    // Edge zone depth and the most a zone moves the content per frame (points, at zoom 1).
    static constexpr int kEdgeZone = 60;
    static constexpr double kEdgeStep = 30.0;
    // A pull becomes an indicator's pull beyond this many points of overscroll.
    static constexpr double kPullSlack = 20.0;

protected:
    ~QDGLScrollRenderer() override;

private:
    struct FrameAnimationRecord {
        NRect start{{0, 0}, {0, 0}};
        NRect end{{0, 0}, {0, 0}};
        double progress = 1.0;
    };

    void setBoolKey(int32_t key, bool value);
    void setIntKey(int32_t key, int32_t value);
    void setPointKey(int32_t key, NPoint value);
    bool readBool(int32_t key, bool applied);
    void applyNow(int32_t key, NObject* value);
    // Content offset constrained for a zoom and a view size, without rubber band.
    NPoint constrainedOffset(NPoint offset, float zoom, NSize view);
    void runLayout();
    void computeEdgeScroll();
    void applyEdgeScroll();
    bool edgeVelocityMoves(NPoint velocity, NPoint* moved);
    void updateIndicators();
    void layoutIndicators(NRect frame);
    NGLMatrix4 makeRendererContentMatrix(const NGLMatrix4& camera, NPoint origin, NSize viewport);
    void postPointerMoved(NPoint point);
    static void deliverPointerMoved(QDGLScrollRenderer* renderer, NPoint point);
    void handleMouse(NGLMouseEvent* event);

    // ---- own keys ----
    bool edgeScrollEnabled_ = false;
    bool dragIdle_ = true;
    bool pointerInside_ = false;
    bool enteredAtEdge_ = false;
    NPoint pointerLocation_{0, 0};
    bool customMaximumZoom_ = false;
    bool zoomScaleChanged_ = false;
    int32_t contentMode_ = kQDGLContentModeCentred;
    NPoint virtualPointer_{0, 0};
    NPoint frameAnimationStartOffset_{-1, 0};
    bool pointerMode_ = false;
    bool anchorsContentToFrame_ = false;
    bool reportsScaleChanges_ = true;
    int32_t pulledEdge_ = kQDGLPulledEdgeNone;
    bool fitsToView_ = false;
    bool actualSizeMinimum_ = false;

    // ---- plain fields ----
    uint32_t layoutFlags_ = 0;
    QDGLDock* docks_[4] = {nullptr, nullptr, nullptr, nullptr};  // owned
    float focusDuration_ = 0.0f;
    bool focusMovesPointer_ = false;
    bool pressed_ = false;
    NPoint dragMemory_{0, 0};
    QDGLScrollRendererDelegate* delegate_ = nullptr;  // not owned
    bool pointerLocationChanged_ = false;
    NPoint edgeVelocity_{0, 0};
    uint8_t lastEdgeFlags_ = 0;
    bool controlsDisabled_ = true;
    bool gliding_ = false;
    bool wasDragging_ = false;
    bool edgeScrolling_ = false;  // edge scrolling turned the gesture flag on
    FrameAnimationRecord frameAnimation_;
    NGLMatrix4 contentTransform_;
};
