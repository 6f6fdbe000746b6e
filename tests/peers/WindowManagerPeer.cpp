#include "peers/WindowManagerPeer.h"

#include <unistd.h>

#include <atomic>
#include <vector>

namespace peers {

namespace {

// The configuration openbox's package installs, which openbox reads when the user has none.
constexpr char kOpenboxDefaultConfig[] = "/etc/xdg/openbox/rc.xml";

CommandResult windowManagerCommand(const std::string& display, const std::vector<std::string>& arguments) {
    return runCommand(arguments, std::string(), 30.0, {"DISPLAY=" + display});
}

}  // namespace

void WindowManagerPeer::wake(const std::string& display) {
    static std::atomic<unsigned> wakes{0};
    (void)windowManagerCommand(display, {"xprop", "-root", "-f", "_WINDOW_MANAGER_WAKE", "32c", "-set",
                                         "_WINDOW_MANAGER_WAKE", std::to_string(++wakes)});
}

bool WindowManagerPeer::start(const std::string& display, const std::string& folder, double seconds) {
    problem_.clear();
    const auto deadline = pollDeadlineAfter(seconds);
    std::vector<std::string> command = {"env", "DISPLAY=" + display, "openbox", "--sm-disable"};
    if (keepKeyBindings_) {
        const std::string defaults = readFile(kOpenboxDefaultConfig);
        const std::string section = "<keyboard>";
        const size_t at = defaults.find(section);
        const std::string config = folder + "/openbox-rc.xml";
        if (at == std::string::npos ||
            !writeFile(config, defaults.substr(0, at + section.size()) +
                                   "<rebindOnMappingNotify>no</rebindOnMappingNotify>" +
                                   defaults.substr(at + section.size()))) {
            problem_ =
                std::string("\nno openbox configuration to start from (") + kOpenboxDefaultConfig + ")";
            return false;
        }
        command.insert(command.end(), {"--config-file", config});
    }
    if (!process_.start(command, folder + "/openbox.log")) {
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
    const bool taken = pollUntil(
        deadline,
        [&] {
            // An event for openbox: what it read during its start-up is handled with it.
            wake(display);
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
    if (!taken || !gone) {
        problem_ = taken ? "\nthe probe window did not go away"
                         : "\nopenbox did not take the probe window in (" + probe.log() + ")";
        process_.stop();
        return false;
    }
    return true;
}

}  // namespace peers
