// The scroll render tree: a render tree that shows a movable, zoomable window on its subtree. The
// subtree is laid out in content coordinates; the tree keeps the content rectangle (the content's
// extent), the content offset (the content point shown at the centre of the tree's frame) and a zoom
// scale between a minimum and a maximum. Pan and zoom gesture events (or direct calls) drive it:
// drags are held inside the content with half-strength rubber banding, a released drag carries on
// with inertia, an offset or a zoom past its limits springs back on the following frames (never past
// the limit), and an anchor point of the content stays on the same screen place while the zoom
// changes. Optional horizontal and vertical scroll bars (not children: the tree places, fades and
// draws them itself) show where the window lies while the user scrolls.
//
// Content point q is drawn at (q − offset) × zoom + (frame width / 2, frame height / 2) from the
// frame's origin; with pixel alignment (the default) the offset and the centre are snapped to whole
// points first, except while inertia runs on a tree that is not pixel aligned.
//
// Keys (others go to the render tree): 29 gesture active, 30 zooming, 31 content rectangle, 32 zoom
// anchor (content coordinates, x below 0: none), 33 content offset, 34 scroll velocity, 35 zoom scale,
// 36 minimum and 37 maximum zoom scale, 38 scroll bar margins, 39 bounces, 40 bounces zoom.
//
// Time: the step runs on the prepare pass with the pass's frame time (the render manager's frame
// clock), so tests step it by hand; inertia decays by a fixed factor per step, not per second.
//
// Threading: the gesture handlers and setters record transactions from any thread; the step, the
// content transform and the scroll bars run on the render pass and apply their results at once under
// the render manager's lock. Lifetime: reference counted; the tree owns its scroll bars.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLRenderTree.h"

class NBitmap;
class NGLScrollBar;

enum : int32_t {
    kNGLScrollTreeGestureActive = 29,
    kNGLScrollTreeZooming = 30,
    kNGLScrollTreeContentRect = 31,
    kNGLScrollTreeZoomAnchor = 32,
    kNGLScrollTreeContentOffset = 33,
    kNGLScrollTreeScrollVelocity = 34,
    kNGLScrollTreeZoomScale = 35,
    kNGLScrollTreeMinimumZoomScale = 36,
    kNGLScrollTreeMaximumZoomScale = 37,
    kNGLScrollTreeScrollBarMargins = 38,
    kNGLScrollTreeBounces = 39,
    kNGLScrollTreeBouncesZoom = 40,
};

// The margins of the scroll bars: m1 and m2 the horizontal insets, m3 and m4 the vertical ones.
struct NGLScrollBarMargins {
    double m1 = 5, m2 = 5, m3 = 5, m4 = 5;
};

class NGLScrollRenderTree : public NGLRenderTree {
    N_OBJECT(NGLScrollRenderTree)
public:
    NGLScrollRenderTree() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Steps the scrolling (unless picking or the frame or offset animates), prepares the subtree
    // through the content transform, then places and fades the scroll bars.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // The tree, then the vertical and the horizontal bar (not in a picking pass).
    void draw(NGLRenderInfo* info) override;
    void setScreenScaleImmediate(float scale) override;
    void setInterfaceScaleImmediate(float scale) override;
    // Pan events by phase drive the drag, zoom events the zoom; nothing is passed on.
    void handleEvent(NGLHiLevelEvent* event) override;
    // The bars follow the frame within their margins; a frame given while the content rectangle is
    // still zero becomes the content rectangle, with the offset at its centre.
    void setFrameImmediate(NRect frame) override;

    // ---- virtual operations of its own, in this order ----
    // One animation step with the view size and the elapsed seconds; true while anything moves.
    virtual bool stepScrolling(double viewWidth, double viewHeight, float dt);
    virtual void beginScrolling();
    // Translation since the pan began (x right, y down) and the pan's velocity (points per second).
    virtual void scrollBy(NPoint translation, NPoint velocity);
    virtual void endScrolling();
    virtual void beginZooming();
    // Scale against the zoom when the gesture began.
    virtual void zoomBy(float scale);
    virtual void endZooming();
    virtual void setContentRectImmediate(NRect rect);
    virtual void setContentRect(NRect rect);
    virtual void setContentOffsetImmediate(NPoint offset);
    // Clamps the offset for the zoom and records both (the zoom limited to the limits).
    virtual void setZoomScale(float zoom);
    // Moves the offset around the anchor (when one is set and followed), then stores the zoom. A
    // zoom that is zero, negative or not a number is ignored.
    virtual void setZoomScaleImmediate(float zoom);

    // ---- the arithmetic the step and subclasses share ----
    // One coordinate's spring-back; true when it acted in bouncing mode.
    bool stepOffset(double origin, double length, double viewLength, float zoom, double& position,
                    double& velocity, float dt, bool bounce);
    // One coordinate's inertia; true while still moving.
    bool applyVelocity(double& position, double& velocity, float zoom, float decay, float threshold,
                       float dt);
    // Keeps one coordinate in range; `soft` halves the way back (rubber band).
    void constrainPosition(double origin, double length, double viewLength, double& position, float zoom,
                           bool soft);
    // Limits a zoom during a gesture; answers the bounces-zoom flag.
    bool clampZoomScale(float& zoom, float minimum, float maximum);
    // Rescales the offset (and, when given, the start offset and origin) around the anchor.
    void interpolateOffset(NPoint& offset, NPoint* startOffset, NPoint* startOrigin, NPoint anchor,
                           float oldZoom, float newZoom);
    // Places and fades one bar.
    void updateScrollBar(NGLScrollBar* bar, bool moving, float inset);

    // ---- recorded changes and animations ----
    void setContentOffset(NPoint offset);
    void setMinimumZoomScale(float zoom);
    void setMaximumZoomScale(float zoom);
    void setScrollBarMargins(const NGLScrollBarMargins& margins);
    void setBounces(bool bounces);
    void setBouncesZoom(bool bounces);
    void animateZoomScale(float zoom, float duration, float delay);
    void animateContentOffset(NPoint offset, float duration, float delay);
    void setFrameKeepingContent(NRect frame, bool pinned);
    void animateFrameKeepingContent(NRect frame, float duration, float delay, bool pinned);
    // A point in the tree's coordinates (its frame's bounds); cleared outside the content.
    void setZoomAnchorAtPoint(NPoint point);
    void clearZoomAnchor();
    void setHorizontalScrollBarImage(NBitmap* image);
    void setVerticalScrollBarImage(NBitmap* image);

    // ---- reads through pending changes ----
    NRect contentRect();
    NPoint contentOffset();
    float zoomScale();
    float minimumZoomScale();
    float maximumZoomScale();
    NPoint zoomAnchor();
    bool hasZoomAnchor();
    NGLScrollBarMargins scrollBarMargins();
    bool bounces();
    bool bouncesZoom();
    bool isGestureActive();
    bool isZooming();

    // ---- applied state (render pass and tests) ----
    NRect appliedContentRect() const { return contentRect_; }
    NPoint appliedContentOffset() const { return contentOffset_; }
    NPoint appliedScrollVelocity() const { return scrollVelocity_; }
    float appliedZoomScale() const { return zoomScale_; }
    bool inertiaIdle() const { return inertiaIdle_; }
    // The matrix the subtree was prepared with on the last pass.
    const NGLMatrix4& contentMatrix() const { return contentMatrix_; }
    NGLScrollBar* horizontalScrollBar() const { return horizontalBar_; }  // borrowed, may be null
    NGLScrollBar* verticalScrollBar() const { return verticalBar_; }      // borrowed, may be null

    // Set at construction by subclasses (no keys).
    bool pixelAligned = true;
    bool alwaysScrollsHorizontally = true;
    bool alwaysScrollsVertically = true;

protected:
    ~NGLScrollRenderTree() override;

private:
    NGLScrollBar* makeBar(NGLScrollBar*& slot, NBitmap* image, bool vertical);
    NGLMatrix4 makeContentMatrix(const NGLMatrix4& camera, NPoint origin, double viewWidth,
                                 double viewHeight);
    // The view's size: the frame through pending changes.
    NSize viewSize();

    NRect contentRect_{{0, 0}, {0, 0}};
    NPoint contentOffset_{0, 0};
    NPoint scrollStartOffset_{0, 0};
    NPoint scrollVelocity_{0, 0};
    float zoomScale_ = 1.0f;
    float minimumZoomScale_ = 0.1f;
    float maximumZoomScale_ = 10.0f;
    float gestureStartZoom_ = 1.0f;
    bool bounces_ = true;
    bool bouncesZoom_ = true;
    bool inertiaIdle_ = true;
    NGLScrollBar* horizontalBar_ = nullptr;  // owned
    NGLScrollBar* verticalBar_ = nullptr;    // owned
    NGLScrollBarMargins margins_;
    bool gestureActive_ = false;
    bool zooming_ = false;
    bool followsAnchor_ = true;
    bool verticalBarShown_ = false;
    bool horizontalBarShown_ = false;
    NPoint zoomAnchor_{-1.0, 0.0};
    NPoint gestureStartContentOrigin_{0, 0};
    NGLMatrix4 contentMatrix_;
};
