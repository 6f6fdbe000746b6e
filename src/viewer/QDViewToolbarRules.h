// When a render view shows and hides the renderer's overlay toolbar: pinning per mode (windowed and
// full screen), the reveal at the top edge in full screen, the hide when the pointer goes below the
// toolbar or leaves the view, and the pull handle's hover, click and drag.
//
// The rules read no clock: the owner passes the monotonic time (microseconds) to every call that may
// start a timer, runs `update` with the time when `nextDeadline` comes, and so tests move time
// themselves. The toolbar is reached through `MQDViewToolbar` (the renderer's toolbar in the view).
//
// Threading: GUI thread only. Lifetime: owned by its render view; the toolbar outlives it.
#pragma once

#include <cstdint>

// The renderer's toolbar as the rules use it. Durations and delays in seconds.
class MQDViewToolbar {
public:
    virtual ~MQDViewToolbar() = default;
    virtual bool isVisible() = 0;
    virtual void show(double duration) = 0;
    virtual void showPinned() = 0;
    virtual void hide(double duration, double delay) = 0;
    // Whether the widget position lies on the toolbar.
    virtual bool containsPoint(int x, int y) = 0;
    // The vertical origin of the toolbar's bounds in widget positions: a pointer below it is past the
    // toolbar.
    virtual int boundsOriginY() = 0;
    // A scene object tracks the pointer (a control being dragged, a slider held).
    virtual bool sceneTracksPointer() = 0;
    // The toolbar controller shows one of its menus.
    virtual bool showsMenu() = 0;
};

class QDViewToolbarRules {
public:
    static constexpr int64_t kNoDeadline = -1;
    // The timers, microseconds.
    static constexpr int64_t kHandleHoverDelay = 1500000;
    static constexpr int64_t kPointerBelowHideDelay = 500000;
    static constexpr int64_t kPointerLeftHideDelay = 1000000;
    // More consecutive moves than this at the top edge reveal the toolbar in full screen.
    static constexpr int kTopEdgeMovesToReveal = 10;

    explicit QDViewToolbarRules(MQDViewToolbar& toolbar);

    void setToolbarPinnedDefaults(bool windowed, bool fullscreen);
    bool isToolbarPinned() const { return fullscreen_ ? pinnedFullscreen_ : pinnedWindowed_; }
    bool isFullscreen() const { return fullscreen_; }
    // Stores the pinning for the current mode; false when nothing changed (unchanged and not forced).
    // The pointer's widget position decides whether an unpinned toolbar comes back at once.
    bool setToolbarPinned(bool pinned, bool force, int pointerX, int pointerY);
    void setFullscreen(bool on, int pointerX, int pointerY);

    // Every pointer move and pen point in the view.
    void trackToolbarForPointer(int x, int y, int64_t now);
    void buttonReleased(int x, int y);
    void pointerLeft(int64_t now);
    void hideToolbarUnlessPointerOver(int pointerX, int pointerY);
    void windowDeactivated();

    // The pull handle.
    void handleHoverEntered(int64_t now);
    void handleHoverExited();
    void handleClicked();
    void handleDragBegan();
    void handleDragEnded();

    // Fires the timers whose time has come.
    void update(int64_t now);
    // The earliest pending timer, or kNoDeadline.
    int64_t nextDeadline() const;

    int64_t showDeadline() const { return showDeadline_; }
    int64_t hideDeadline() const { return hideDeadline_; }
    int topEdgeMoves() const { return topEdgeMoves_; }

private:
    void hideAtOnceShowIfOver(int pointerX, int pointerY);

    MQDViewToolbar& toolbar_;
    bool fullscreen_ = false;
    bool pinnedWindowed_ = true;
    bool pinnedFullscreen_ = false;
    bool pointerAtTopEdge_ = false;
    int topEdgeMoves_ = 0;
    bool handleDragging_ = false;
    int64_t showDeadline_ = kNoDeadline;
    int64_t hideDeadline_ = kNoDeadline;
};
