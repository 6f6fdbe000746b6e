// A virtual X display for tests that need a real X server (the clipboard, windows): Xvfb started as a
// direct child of the test on a display number it picks itself (-displayfd), ready when it has written
// that number, and stopped by its process id when the object ends. Needs the xvfb package.
#pragma once

#include <sys/types.h>

#include <string>

namespace peers {

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts the server and waits (up to `seconds`) until it accepts clients: false when it could
    // not be started or did not get ready (it is stopped then).
    bool start(double seconds = 20.0);
    // ":N", the value for DISPLAY; empty before a successful start.
    const std::string& display() const { return display_; }
    // Stops the server (SIGTERM, then SIGKILL after a grace time) and reaps it.
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace peers
