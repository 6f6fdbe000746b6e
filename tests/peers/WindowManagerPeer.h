// openbox (package openbox) as the window manager of a test's X display, waited for until it takes
// windows in.
//
// openbox names itself on the root window (_NET_SUPPORTING_WM_CHECK) at the very beginning of its
// start-up, long before it handles events: a window mapped in between has its map request read while
// openbox is still starting, and that request then waits in openbox's own queue until the next event
// reaches openbox. The window stays unmapped, with no frame, for as long as nothing else happens on
// the display. So `start` also maps a probe window of another client (xlogo, package x11-apps) and
// waits until openbox has taken it in (WM_STATE "Normal"), changing a property of the root window
// before each look, which openbox hears and which makes it handle what it had queued. After that
// openbox handles events as they come, except one it reads while it waits for a reply (see `wake`).
#pragma once

#include <string>

#include "peers/PeerProcess.h"

namespace peers {

class WindowManagerPeer {
public:
    WindowManagerPeer() = default;
    ~WindowManagerPeer() { stop(); }
    WindowManagerPeer(const WindowManagerPeer&) = delete;
    WindowManagerPeer& operator=(const WindowManagerPeer&) = delete;

    // Starts openbox on `display` (":N") with its log in `folder`: true once it has taken the probe
    // window in and the probe is gone again; false (openbox stopped) when it did not within `seconds`.
    bool start(const std::string& display, const std::string& folder, double seconds = 60.0);
    // Before `start`: openbox keeps the key bindings it grabbed at start when the keyboard mapping
    // changes (its default configuration with "rebindOnMappingNotify" off, written into the folder).
    // Otherwise it lets all its key grabs go and takes them again when it reads the change, which can
    // be well after the change: a binding pressed in between reaches the focused window instead.
    // A test that changes the layout and presses a binding of openbox's needs this.
    void keepKeyBindingsOnMappingChanges() { keepKeyBindings_ = true; }
    // Changes a property of `display`'s root window, which openbox hears: an event it read while it
    // waited for a reply of the server's stays in its own queue until the next event reaches it, at
    // start-up and later too (a window's request for attention, seen about once in ten requests on a
    // busy machine, or an Alt+F4 of its key bindings, waited there until the next pointer move). A
    // wait for openbox's answer calls this before each look: it changes the property over an X
    // connection of its own, at most once every 5 ms. Harmless on a display without openbox.
    static void wake(const std::string& display);
    // The window openbox names active on `display`'s root window (_NET_ACTIVE_WINDOW, read by
    // xprop, package x11-utils); 0 when none is named.
    static unsigned long long activeWindow(const std::string& display);
    // Stops openbox by its process id: its exit status (-1 when it had to be killed or was not running).
    int stop() { return process_.stop(); }
    bool running() { return process_.running(); }
    // openbox's output, and what went wrong with the start.
    std::string log() const { return process_.log() + problem_; }

private:
    PeerProcess process_;
    std::string problem_;
    bool keepKeyBindings_ = false;
};

}  // namespace peers
