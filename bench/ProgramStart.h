// Timing a program's start on a private Xvfb: from the start of the process to its first top-level
// window being mapped, then SIGTERM until the process has ended. Each run gets a fresh world of its
// own (support/ProgramEnvironment.h: no discovery, the cloud gateway and crash reports on a closed
// local port), which the caller may fill first (stored computers, profiles). Shared by the start
// benchmarks; measureBeside times ours and a peer in turn in one row.
#pragma once

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QProcessEnvironment>
#include <QString>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PeerAlone.h"
#include "support/ProgramEnvironment.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

extern char** environ;

namespace programstart {

// A private Xvfb for the whole run.
struct Display {
    pid_t server = -1;
    std::string name;

    Display() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        std::string fd = std::to_string(pipeFds[1]);
        std::vector<std::string> words = {"Xvfb", "-displayfd",  fd,          "-screen",
                                          "0",    "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        if (posix_spawnp(&server, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) return;
        close(pipeFds[1]);
        char buffer[32] = {};
        ssize_t got = read(pipeFds[0], buffer, sizeof(buffer) - 1);
        close(pipeFds[0]);
        if (got > 0) name = ":" + std::string(buffer, size_t(got - (buffer[got - 1] == '\n' ? 1 : 0)));
    }
    ~Display() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};

inline Display& display() {
    static Display shared;
    return shared;
}

struct Run {
    std::string program;
    std::vector<std::string> arguments;
    // Fills the fresh world before the start (false: the run fails).
    std::function<bool(const TempFolder& world)> prepare;
    // A peer that ends by the signal rather than with 0 still counts.
    bool endsBySignal = false;
    // The time runs until the process has ended after the signal, not only to the mapped window.
    bool timesTheEnd = false;
};

// One run: start, first window mapped, SIGTERM, end. Answers the seconds to the mapped window (or to
// the end, `timesTheEnd`), or a negative number.
inline double runOnce(const Run& run) {
    Display& shown = display();
    xcb_connection_t* connection = xcb_connect(shown.name.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) return -1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    TempFolder world("bench-program-start");
    if (!makeProgramWorld(world) || (run.prepare && !run.prepare(world))) {
        xcb_disconnect(connection);
        return -1;
    }
    std::vector<std::string> environment;
    for (const QString& entry : programEnvironmentOnDisplay(world, shown.name).toStringList())
        environment.push_back(entry.toStdString());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words = {run.program};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    double seconds = -1;
    if (posix_spawnp(&child, run.program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0) {
        bool mapped = false;
        double mappedAt = -1;
        while (!mapped) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection);
            if (!event) break;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect) {
                mapped = true;
                mappedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            free(event);
        }
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        const bool ended = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                           (run.endsBySignal && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        if (mapped && ended)
            seconds = run.timesTheEnd
                          ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                          : mappedAt;
    }
    xcb_disconnect(connection);
    return seconds;
}

// `count` stored VNC computers ("Desk 0000", ... at 10.0.0.0, ... port 5900) in the world's storage
// folder, as item files written by Python's plistlib in the binary form.
inline bool writeStoredComputers(const TempFolder& world, int count) {
    const char* writer = R"PY(
import os, plistlib, sys
folder = os.path.join(sys.argv[1], ".config/Quendal/servers")
os.makedirs(folder, exist_ok=True)
for i in range(int(sys.argv[2])):
    uid = "B%07d-0000-4000-8000-%012d" % (i, i)
    item = {"serverUid": uid, "connectionType": "connectionTypeVNC", "name": "Desk %04d" % i,
            "address": "10.%d.%d.%d" % (i // 65536, (i // 256) % 256, i % 256), "port": 5900}
    with open(os.path.join(folder, uid + ".qdserver"), "wb") as f:
        f.write(plistlib.dumps(item, fmt=plistlib.FMT_BINARY))
)PY";
    std::string output;
    return runTool({"python3", "-c", writer, world.file("home"), std::to_string(count)}, &output) == 0;
}

// Times each iteration's run (manual time).
inline void measure(benchmark::State& state, const Run& run) {
    if (display().name.empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        double seconds = runOnce(run);
        if (seconds < 0) {
            state.SkipWithError("the program did not map a window and end");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

inline double medianSeconds(std::vector<double> values) {
    return benchMedian(std::move(values));
}

// Ours and the peer started in turn in every iteration (ours first in even ones), the iteration's time
// being ours. Counters: ours_ms and peer_ms (medians), ratio = the peer's over ours (above 1: ours
// is faster); before the row the peer starts alone four times, the first not counted (PeerAlone.h,
// under `key`), and the row gives its starts a second beside ours and alone and whether it ran
// starved.
inline void measureBeside(benchmark::State& state, const std::string& key, const Run& ours, const Run& peer) {
    if (display().name.empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    bool warm = false;  // the peer's first start (its caches on a cold disk) is not counted
    const PeerAlone& alone = benchPeerAlone(key, 3, [&] {
        if (!warm) {
            (void)runOnce(peer);
            warm = true;
        }
        double seconds = runOnce(peer);
        return seconds > 0 ? 1 / seconds : 0.0;
    });
    std::vector<double> oursSeconds, peerSeconds;
    int64_t iteration = 0;
    for (auto _ : state) {
        double times[2] = {-1, -1};
        for (int turn = 0; turn < 2; ++turn) {
            const int who = (turn == 0) == (iteration % 2 == 0) ? 0 : 1;
            times[who] = runOnce(who == 0 ? ours : peer);
            if (times[who] < 0) {
                state.SkipWithError(who == 0 ? "the program did not map a window and end"
                                             : "the peer did not map a window and end");
                return;
            }
        }
        oursSeconds.push_back(times[0]);
        peerSeconds.push_back(times[1]);
        state.SetIterationTime(times[0]);
        ++iteration;
    }
    const double o = medianSeconds(oursSeconds), p = medianSeconds(peerSeconds);
    state.counters["ours_ms"] = o * 1e3;
    state.counters["peer_ms"] = p * 1e3;
    state.counters["ratio"] = o > 0 ? p / o : 0;
    benchReportPeer(state, key, p > 0 ? 1 / p : 0, alone, " starts/s");
}

}  // namespace programstart
