// The pointer as a server connection (QDServerConnection.h) last sent it to its session: the buttons,
// the position and whether a drag is under way. It sends pointer and scroll events to the session
// and skips a pointer event that repeats the last one; when the viewer loses the focus it lets the
// buttons go at the last position unless a drag goes on outside the window. The server connection
// decides whether input may be sent at all (state, focus, observe mode) before it calls.
//
// GUI thread only, like the server connection that owns it; no locks. Lives as long as its owner.
#pragma once

#include <cstdint>

class QDRemoteConnection;

class QDPointerRelay {
public:
    // Sends the pointer event unless it repeats the last one (`force`: always) and remembers it; the
    // buttons are remembered even without a session.
    void sendPointer(QDRemoteConnection* session, uint8_t buttons, int64_t x, int64_t y, bool force);
    void sendScroll(QDRemoteConnection* session, int64_t x, int64_t y, float dx, float dy, bool flag);
    void dragStarted() { dragging_ = true; }
    bool isDragging() const { return dragging_; }
    // The focus went away: without a drag under way, every button is let go at the last position.
    // The drag ends either way.
    void focusLost(QDRemoteConnection* session);

private:
    uint8_t buttons_ = 0;
    int64_t x_ = 0;
    int64_t y_ = 0;
    bool dragging_ = false;
};
