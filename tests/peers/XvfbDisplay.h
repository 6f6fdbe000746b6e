// X servers for tests that need a real X display (the clipboard, windows, VNC servers): a server that
// picks its own free display number (-displayfd), so tests may run in parallel, and Xvfb on top of it.
// Each object stops its server by process id when it ends. Needs the xvfb package.
#pragma once

#include <sys/types.h>
#include <cstdint>

#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

// An X server that has picked its own free display number: the program's arguments come before
// "-displayfd"; the display is known once the server is ready. Its log and display file live in
// `folder`.
class XServerProcess {
public:
    XServerProcess() = default;
    ~XServerProcess() { stop(); }
    XServerProcess(const XServerProcess&) = delete;
    XServerProcess& operator=(const XServerProcess&) = delete;

    bool start(const std::vector<std::string>& arguments, const std::string& folder, const std::string& name);
    void stop() { process_.stop(); }
    bool running() { return process_.running(); }
    const std::string& display() const { return display_; }
    std::string log() const { return process_.log(); }
    PeerProcess& process() { return process_; }

private:
    PeerProcess process_;
    std::string display_;
};

// Xvfb with its own display: 24-bit, no TCP listener, no reset when the last client leaves.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay() { stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts the server with its files in `folder`: false when it could not be started or did not get
    // ready (it is stopped then).
    bool start(const std::string& folder, int width = 640, int height = 480);
    // The same with a temporary folder of its own, removed by stop.
    bool start();
    // ":N", the value for DISPLAY; empty before a successful start.
    const std::string& display() const { return server_.display(); }
    std::string log() const { return server_.log(); }
    // The server's process id (-1 before the start): benchmarks count its CPU time.
    pid_t pid() { return server_.process().pid(); }
    // Stops the server and reaps it.
    void stop();

    // Polls with glxinfo (package mesa-utils) until the display gives an OpenGL context to a client
    // with the environment's GL settings: false when it does not within `seconds`.
    bool waitForOpenGL(double seconds = 20.0);
    // The whole screen as xwd dumps it, turned into 8-bit RGB rows by ImageMagick's convert: false
    // when either tool fails.
    struct Screenshot {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgb;  // rows of width x 3 bytes, top row first
        // The pixel as 0xRRGGBB; 0 outside the picture.
        uint32_t pixel(int x, int y) const;
    };
    bool screenshot(Screenshot* shot);

private:
    XServerProcess server_;
    std::string ownFolder_;
};

}  // namespace peers
