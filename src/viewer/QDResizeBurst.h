// Turns the resizes a window manager makes while the user drags a window's edge into the sizing
// messages of one size/move loop.
//
// The X11 window manager resizes the window itself and tells us afterwards; there is no start or end
// of the drag. The first resize the window did not ask for starts a burst (a size command with the edge
// the resize moved, then the enter message), every resize of the burst becomes a sizing message with
// the new window rectangle, and a burst ends (the exit message) when no resize came for the debounce
// time. The owner passes the monotonic time in microseconds and runs `update` when `nextDeadline`
// comes; tests move the time themselves.
//
// Threading: GUI thread only. Lifetime: owned by the window's sizing driver.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/QDViewerWindowSizing.h"

class QDResizeBurst {
public:
    static constexpr int64_t kNoDeadline = -1;
    // Quiet time that ends a burst: longer than the gaps between a drag's resizes, short enough that
    // the correction at the end follows the release of the button.
    static constexpr int64_t kDebounceMicroseconds = 150000;

    // The messages for a resize from `before` to `after` (window rectangles).
    void resized(const QDWindowRect& before, const QDWindowRect& after, int64_t now,
                 std::vector<QDSizingMessage>* messages);
    // The exit message once the burst went quiet.
    void update(int64_t now, std::vector<QDSizingMessage>* messages);
    int64_t nextDeadline() const { return active_ ? lastResize_ + kDebounceMicroseconds : kNoDeadline; }
    bool active() const { return active_; }

    // The edge a resize dragged, from the sides that moved (kQDEdgeNone when the size did not change).
    static int edgeOf(const QDWindowRect& before, const QDWindowRect& after);

private:
    bool active_ = false;
    int edge_ = kQDEdgeNone;
    int64_t lastResize_ = 0;
};
