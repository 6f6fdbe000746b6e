// trayer (package trayer) as the notification area (an XEmbed system tray) of a test's X display,
// waited for until its panel is on the screen. trayer takes the system-tray selection of screen 0 at
// its start, before it maps its panel; a program's tray icon then docks into the panel.
#pragma once

#include <string>

#include "peers/PeerProcess.h"

namespace peers {

class TrayHostPeer {
public:
    TrayHostPeer() = default;
    ~TrayHostPeer() { stop(); }
    TrayHostPeer(const TrayHostPeer&) = delete;
    TrayHostPeer& operator=(const TrayHostPeer&) = delete;

    // Starts trayer on `display` (":N") with its log in `folder`: a panel 160 x 32 pixels at the top
    // right corner of the screen. True once the panel is mapped; false (trayer stopped) when it was not
    // within `seconds`.
    bool start(const std::string& display, const std::string& folder, double seconds = 60.0);
    // Stops trayer by its process id (the tray's icons lose their host).
    int stop() { return process_.stop(); }
    bool running() { return process_.running(); }
    std::string log() const { return process_.log() + problem_; }

private:
    PeerProcess process_;
    std::string problem_;
};

}  // namespace peers
