// The small handle at the top edge of the remote-screen view that stands for the hidden toolbar: a
// click brings the toolbar back, a sideways drag moves the handle along its track (the view's top
// edge). Its place is a fraction from 0 (flush left) to 1 (flush right) of the track that is free.
//
// A press on the handle makes it the render manager's tracking object, so the moves and the release
// come to it wherever the pointer goes; the release tells the click listeners (released over the
// handle, not moved) or the drag-ended listeners (moved). Losing the tracking to anything else (the
// pointer left the window) ends the press as a release away from the handle would.
//
// Threading: the GUI thread (events, layout); listeners are called there, with the handle. Lifetime:
// reference counted; the toolbar that made it keeps it.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLSprite.h"

class QDGLToolbarHandler : public NGLSprite {
    N_OBJECT(QDGLToolbarHandler)
public:
    using Listeners = NSelectorList<NRef<QDGLToolbarHandler>>;

    QDGLToolbarHandler() = default;
    void* cast(const char* token) override;
    // Primary-button presses, moves while pressed, releases; nothing goes on to the parent.
    void mouseEvent(NGLMouseEvent* event) override;
    // The same with the pen's tip in place of the primary button.
    void tabletEvent(NGLTabletEvent* event) override;
    // Hover began and ended tell their listeners; other events go the sprite's way.
    void handleEvent(NGLHiLevelEvent* event) override;
    void trackingEnded(NGLSceneObject* newTrackingObject) override;

    // Stores the track (the view's rectangle, y up) and places the handle on it.
    void setTrackRect(NRect rect);
    // Moves the handle so that its centre follows the point's x, kept on the track.
    void dragTo(NPoint point);
    // Frame (floor((track width − w) × position + 0.5), track height − h, w, h), a pending change.
    void applyPosition(NSize size);
    // The handle image's size in points: the bitmap's pixels times the interface scale.
    NSize imageSizeInPoints();

    double position() const { return position_; }
    NRect trackRect() const { return track_; }
    bool isTracking() const { return tracking_; }
    bool wasDragged() const { return dragged_; }

    Listeners hoverBeganListeners;
    Listeners hoverEndedListeners;
    Listeners clickedListeners;
    Listeners dragBeganListeners;
    Listeners dragEndedListeners;

protected:
    ~QDGLToolbarHandler() override;

private:
    void press();
    // Ends a press: clicked when `inside` and not moved, drag ended when moved; gives the tracking
    // back when asked and the handle still holds it.
    void endPress(bool inside, bool clearsTracking);

    bool tracking_ = false;
    double position_ = 0.5;
    NRect track_{{0, 0}, {0, 0}};
    bool dragged_ = false;
};
