// The toolbar over the top edge of the remote-screen view: the viewer's row of controls over a
// stretched background bar, faded in and out, optionally pinned (shown for good, and the view below
// it gives up the toolbar's height), centred on its content for the viewer's toolbar. While the
// toolbar is hidden its handle (QDGLToolbarHandler) waits at the top edge; the toolbar passes the
// handle's hover, click and drag events on to its own listeners. An attached alert keeps clear of the
// shown toolbar (top margin 34).
//
// The toolbar, its handle and the alert are siblings in the overlay tree (the renderer adds them);
// the background bar is the toolbar's own and is placed and drawn by it, along its top edge.
//
// Threading: the GUI thread (layout, show and hide, events; the render pass runs there too); frames,
// alpha and visibility go through the render manager as pending changes or animations. Listeners are
// called on the GUI thread without arguments. Lifetime: reference counted; owns its handle and bar,
// keeps the attached alert.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLToolbar.h"
#include "renderer/overlays/QDGLAlert.h"

class NBitmap;
class NGLBar;
class QDGLToolbarHandler;

class QDGLToolbar : public NGLToolbar {
    N_OBJECT(QDGLToolbar)
public:
    using Listeners = NSelectorList<>;

    QDGLToolbar() = default;
    void* cast(const char* token) override;
    // The sprite's set-up; the handle, made for the same manager, hidden at once, its events passed on.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The toolbar's pass, then the background bar lined up with the toolbar's top edge and prepared
    // with the same pass (the bar's frame changes only when the toolbar's did: an idle toolbar asks
    // for no frame).
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // The toolbar, then the bar over it.
    void draw(NGLRenderInfo* info) override;
    // The alpha now, for the bar too.
    void setAlphaImmediate(float alpha) override;

    // Places the toolbar at the top of `rect` and the handle's track on it; an empty rectangle changes
    // nothing. A pinned toolbar that is not centred takes its height off the rectangle.
    void layoutInFrame(NRect* rect);
    // Fades in over `duration` seconds (only when hidden or pinned; the listeners are told either way).
    void show(float duration);
    // Fades out over `duration` after `delay` seconds when shown; unpins; the handle shows.
    void hide(float duration, float delay);
    void showPinned();
    void notifyVisibilityListeners();
    // The first call after the set-up makes the bar; a bitmap gets the bar's caps (36 and 93 of 131
    // pixels).
    void setBackgroundImage(NBitmap* bitmap);
    void setAttachedAlert(QDGLAlert* alert);
    QDGLAlert* attachedAlert() const { return attachedAlert_.get(); }  // borrowed, may be null
    // The sprite's hit test, only while the drawn alpha is exactly 1 (never during a fade).
    bool hitTestWhenOpaque(NPoint point);

    // The row's width: a layouter's horizontal insets, the widths of its visible and enabled sprite
    // children and the spacing between them; without a layouter the frame's width.
    static double contentWidth(NGLSprite* sprite);
    // The object's layout, then its children's, depth first.
    static void layoutRecursively(NGLSceneObject* object);

    QDGLToolbarHandler* handler() const { return handle_; }  // borrowed, null before the set-up
    NGLBar* backgroundBar() const { return bar_; }           // borrowed, null before an image
    bool isToolbarShown() const { return shown_; }
    bool isPinned() const { return pinned_; }
    bool isCentred() const { return centred_; }
    void setCentred(bool centred) { centred_ = centred; }

    Listeners hoverBeganListeners;
    Listeners hoverEndedListeners;
    Listeners clickedListeners;
    Listeners dragBeganListeners;
    Listeners dragEndedListeners;
    Listeners visibilityChangedListeners;

protected:
    ~QDGLToolbar() override;

private:
    static void forwardHoverBegan(QDGLToolbar* self, NRef<QDGLToolbarHandler> handle);
    static void forwardHoverEnded(QDGLToolbar* self, NRef<QDGLToolbarHandler> handle);
    static void forwardClicked(QDGLToolbar* self, NRef<QDGLToolbarHandler> handle);
    static void forwardDragBegan(QDGLToolbar* self, NRef<QDGLToolbarHandler> handle);
    static void forwardDragEnded(QDGLToolbar* self, NRef<QDGLToolbarHandler> handle);

    QDGLToolbarHandler* handle_ = nullptr;  // retained
    bool shown_ = true;
    bool pinned_ = false;
    bool centred_ = false;
    NGLBar* bar_ = nullptr;  // retained
    NRef<QDGLAlert> attachedAlert_;
};
