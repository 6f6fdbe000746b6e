#include "peers/WindowManagerPeer.h"

#include <unistd.h>

#include <vector>

namespace peers {

namespace {

CommandResult windowManagerCommand(const std::string& display, const std::vector<std::string>& arguments) {
    return runCommand(arguments, std::string(), 30.0, {"DISPLAY=" + display});
}

}  // namespace

bool WindowManagerPeer::start(const std::string& display, const std::string& folder, double seconds) {
    problem_.clear();
    const auto deadline = pollDeadlineAfter(seconds);
    if (!process_.start({"env", "DISPLAY=" + display, "openbox", "--sm-disable"}, folder + "/openbox.log")) {
        problem_ = "\nopenbox could not be started (package openbox)";
        return false;
    }
    auto managerAlive = [&] { return process_.running(); };
    if (!pollUntil(
            deadline,
            [&] {
                return windowManagerCommand(display, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                           .output.find("window id") != std::string::npos;
            },
            managerAlive)) {
        problem_ = "\nopenbox did not name itself on the root window";
        process_.stop();
        return false;
    }

    const std::string title = "window-manager-probe-" + std::to_string(getpid());
    PeerProcess probe;
    if (!probe.start({"env", "DISPLAY=" + display, "xlogo", "-title", title, "-geometry", "16x16+0+0"},
                     folder + "/probe.log")) {
        problem_ = "\nthe probe window could not be started (package x11-apps)";
        process_.stop();
        return false;
    }
    const std::string poke = "_WINDOW_MANAGER_PROBE";
    int pokes = 0;
    const bool taken = pollUntil(
        deadline,
        [&] {
            // An event for openbox: what it read during its start-up is handled with it.
            (void)windowManagerCommand(
                display, {"xprop", "-root", "-f", poke, "32c", "-set", poke, std::to_string(++pokes)});
            return windowManagerCommand(display, {"xprop", "-name", title, "WM_STATE"})
                       .output.find("window state: Normal") != std::string::npos;
        },
        [&] { return process_.running() && probe.running(); });
    probe.stop();
    // The probe's window goes with its client; it must not take part in what the test does next.
    const bool gone = pollUntil(
        deadline,
        [&] {
            return !windowManagerCommand(display, {"xwininfo", "-name", title}).ok();
        },
        managerAlive);
    (void)windowManagerCommand(display, {"xprop", "-root", "-remove", poke});
    if (!taken || !gone) {
        problem_ = taken ? "\nthe probe window did not go away"
                         : "\nopenbox did not take the probe window in (" + probe.log() + ")";
        process_.stop();
        return false;
    }
    return true;
}

}  // namespace peers
