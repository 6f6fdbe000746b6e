// Watches a viewer program's windows on an X display through the DAMAGE extension, the same way for
// any program: its top-level windows are found as they are mapped (by _NET_WM_PID when they have it;
// the display is a private one where the program is the only other client), each gets a damage object,
// and every batch of damage the server reports is timed as it is read. After each batch the window's
// picture is read back (XGetImage of a few pixels, or of one row), so a benchmark can tell when a
// known picture is shown and how many different pictures a window showed.
//
// The watcher also reads a remote animation's frames back from a viewer's window (RemoteAnimation.h):
// which frame it shows and whether exactly; and from several pictures at once, wherever they lie in the
// watched windows (the tiles of a multi-viewer, or one viewer window each), found on the screen.
//
// One thread; one object per display connection. Xlib stays inside the .cpp, so callers may include
// Qt or other headers that clash with its macros. X errors (a window gone before its damage object
// was made, a read of an unmapped window) are counted and otherwise ignored.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RemoteAnimation.h"

namespace viewerbench {

class WindowDamageWatcher {
public:
    using Clock = std::chrono::steady_clock;

    WindowDamageWatcher();
    ~WindowDamageWatcher();
    WindowDamageWatcher(const WindowDamageWatcher&) = delete;
    WindowDamageWatcher& operator=(const WindowDamageWatcher&) = delete;

    // Connects to `display` and checks for the DAMAGE extension: false with the reason otherwise.
    bool open(const std::string& display, std::string* error);

    // Forgets the windows of the previous program and watches the top-level windows mapped from now on
    // whose _NET_WM_PID is `pid`, or that have no such property. Call it before the program starts.
    void watch(pid_t pid);
    // The same for several programs at once (the windows of any of them).
    void watchAll(const std::vector<pid_t>& pids);

    // Reads events until, after a batch of damage on a watched window, that window shows `rgb`
    // (0xRRGGBB, each channel within `tolerance`) at every probe point (its centre and four points
    // at a quarter and three quarters of its width and height, clear of a toolbar along the top).
    // True with the time the batch was read; false when `deadline` came first. The window becomes
    // the one countFrames counts.
    bool waitForColour(uint32_t rgb, int tolerance, Clock::time_point deadline, Clock::time_point* shown);

    struct FrameCount {
        int64_t damageBatches = 0;    // batches of damage reported on the window
        int64_t changedPictures = 0;  // batches after which the window's middle row differed
    };
    // Reads events for `seconds` and counts the damage on the window that showed the colour.
    // With `count` false the events are only drained (a warm-up).
    FrameCount countFrames(double seconds, bool count = true);

    // Counts, for `seconds`, the batches of damage anywhere on the screen and those after which the
    // screen's middle row differed from the one read before: the pictures a program drawing on this
    // display produced, on the same terms as countFrames counts a viewer's. Meant for a watcher of its
    // own (it reads and drops every other event of its connection while it counts).
    FrameCount countScreenFrames(double seconds);

    // Reads events until the watched windows have had no damage for `quietSeconds` (a program's window
    // that has settled): false when `deadline` came first.
    bool waitForQuiet(double quietSeconds, Clock::time_point deadline);

    // Reads events until a watched window is mapped or damaged: true with the time the batch was read
    // (the program's first window is on the screen), false when `deadline` came first.
    bool waitForFirstWindow(Clock::time_point deadline, Clock::time_point* shown);

    // Reads events until, after a batch of damage on a watched window, the window shows a frame of the
    // animation exactly (RemoteAnimation.h; `frames` is the animation's definition, `fullFrame` turns
    // the counter's 16 bits into the frame's number). True with the time the batch was read and the
    // frame's number; the window becomes the one countShownFrames counts.
    bool waitForExactFrame(const RemoteFrames& frames, const std::function<int64_t(int64_t)>& fullFrame,
                           Clock::time_point deadline, Clock::time_point* shown, int64_t* frame);

    struct ShownFrames {
        int64_t damageBatches = 0;  // batches of damage reported on the window
        int64_t frames = 0;         // batches after which the counter showed another frame's number
        int64_t unreadable = 0;     // batches after which the counter could not be read (a torn band)
    };
    // Reads events for `seconds` and, after each batch of damage on the window that showed the exact
    // frame, reads the counter band.
    ShownFrames countShownFrames(const RemoteFrames& frames, double seconds);

    struct PolledFrames {
        int64_t reads = 0;       // looks at the screen
        int64_t frames = 0;      // looks after which the counter showed another frame's number
        int64_t unreadable = 0;  // looks at which the counter could not be read (a torn band)
    };
    // Looks at the counter band of the window that showed the exact frame every `interval` seconds
    // for `seconds`, the way a person sees the screen: whatever the window's damage says, a frame counts
    // once the screen shows it. Only the band's two read rows are read from the screen each time (a few
    // kilobytes), so the looks cost the X server little. Events are read and dropped meanwhile (mapped
    // and unmapped windows are followed).
    PolledFrames countPolledFrames(const RemoteFrames& frames, double seconds, double interval);

    // ---- an animation's pictures inside the watched windows (a grid of tiles, or one per window) ----
    // Where a picture lies on the screen (root coordinates, pixels).
    struct PicturePlace {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Reads events for `seconds` and, after each batch of damage on a watched window, marks the
    // window's pixels in the animation's saturated colours (red, green, blue and their mixtures; no
    // frame, toolbar or empty tile shows them exactly), so that the marks gather where its pictures lie.
    // Columns and rows of the screen with no mark separate the pictures. True with the `expected`
    // places (row by row from the top, each row from the left) when that many are told apart, each
    // of the animation's shape; false otherwise (lastLook says what was found).
    bool findPictures(const RemoteFrames& frames, size_t expected, double seconds,
                      std::vector<PicturePlace>* places);
    // Reads events for `seconds` and, after each batch of damage on a watched window, reads the
    // counter band of every picture inside that window: per picture, the batches after which it showed
    // another frame's number (as countShownFrames counts one window's).
    std::vector<ShownFrames> countPictureFrames(const RemoteFrames& frames,
                                                const std::vector<PicturePlace>& places, double seconds);

    // X errors ignored so far.
    int64_t errors() const;
    // What the last wait saw, for a failure's message: the windows watched, the last window looked at
    // and the first probe pixel that did not match.
    std::string lastLook() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace viewerbench
