#include "peers/WindowManagerPeer.h"

#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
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
    // One X connection per display, made again when its server went away (a test's next Xvfb may
    // take the same number).
    struct Waker {
        Waker() = default;
        Waker(const Waker&) = delete;
        Waker& operator=(const Waker&) = delete;
        ~Waker() {
            if (connection) xcb_disconnect(connection);
        }
        xcb_connection_t* connection = nullptr;
        xcb_window_t root = 0;
        xcb_atom_t atom = 0;
        uint32_t count = 0;
        std::chrono::steady_clock::time_point last;
    };
    static std::mutex mutex;
    static std::map<std::string, Waker> wakers;
    std::lock_guard<std::mutex> lock(mutex);
    Waker& waker = wakers[display];
    // Waits call this at every look; a change every few milliseconds wakes openbox as well.
    const auto now = std::chrono::steady_clock::now();
    if (waker.connection && now - waker.last < std::chrono::milliseconds(5)) return;
    waker.last = now;
    // A server that went away has closed the connection: reading finds that (the connection's error),
    // where a write would raise SIGPIPE.
    if (waker.connection) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(waker.connection)) free(event);
    }
    if (waker.connection && xcb_connection_has_error(waker.connection)) {
        xcb_disconnect(waker.connection);
        waker.connection = nullptr;
    }
    if (!waker.connection) {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return;
        }
        const char name[] = "_WINDOW_MANAGER_WAKE";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!atom) {
            xcb_disconnect(connection);
            return;
        }
        waker.atom = atom->atom;
        free(atom);
        waker.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        waker.connection = connection;
    }
    ++waker.count;
    xcb_change_property(waker.connection, XCB_PROP_MODE_REPLACE, waker.root, waker.atom, XCB_ATOM_CARDINAL,
                        32, 1, &waker.count);
    xcb_flush(waker.connection);
}

unsigned long long WindowManagerPeer::activeWindow(const std::string& display) {
    const std::string output = windowManagerCommand(display, {"xprop", "-root", "_NET_ACTIVE_WINDOW"}).output;
    const size_t hash = output.find("# ");
    return hash == std::string::npos ? 0ull : std::strtoull(output.c_str() + hash + 2, nullptr, 16);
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
