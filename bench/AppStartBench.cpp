// The program's start and end beside a minimal Qt widget program, both on one private Xvfb: from
// the start of the process to its first top-level window being mapped, then SIGTERM until the process
// has ended. The aim is at most twice the minimal program's time. Each run of the program gets a
// fresh world of its own (a first start: defaults, keychain and log are made) in the closed
// environment every test starts the program in (support/ProgramEnvironment.h: no discovery, the
// cloud gateway and crash reports on a closed local port), so nothing leaves this machine; the
// minimal program runs in the same environment. Needs Xvfb; skipped without it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ProgramEnvironment.h"
#include "support/TestFiles.h"

extern char** environ;

namespace {

// A private Xvfb for the whole run.
struct AppStartDisplay {
    pid_t server = -1;
    std::string name;

    AppStartDisplay() {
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
    ~AppStartDisplay() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};

AppStartDisplay& appStartDisplay() {
    static AppStartDisplay display;
    return display;
}

// One run: start, first window mapped, SIGTERM, end. Answers the seconds, or a negative number.
double appStartRunOnce(const std::string& program, const std::vector<std::string>& arguments) {
    AppStartDisplay& display = appStartDisplay();
    xcb_connection_t* connection = xcb_connect(display.name.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) return -1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    TempFolder world("bench-app-start");
    if (!makeProgramWorld(world)) return -1;
    std::vector<std::string> environment;
    for (const QString& entry : programEnvironmentOnDisplay(world, display.name).toStringList())
        environment.push_back(entry.toStdString());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    double seconds = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0) {
        bool mapped = false;
        while (!mapped) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection);
            if (!event) break;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect)
                mapped = true;
            free(event);
        }
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        if (mapped && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    xcb_disconnect(connection);
    return seconds;
}

void appStartBenchmark(benchmark::State& state, const std::string& program,
                       const std::vector<std::string>& arguments) {
    if (appStartDisplay().name.empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        double seconds = appStartRunOnce(program, arguments);
        if (seconds < 0) {
            state.SkipWithError("the program did not map a window and end with 0");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_MinimalQtWindowStartToEnd(benchmark::State& state) {
    appStartBenchmark(state, QUENDAL_BENCH_MINIMAL_WINDOW, {});
}

void BM_ProgramStartToEnd(benchmark::State& state) {
    // The update feed is a closed port on this machine: nothing leaves it.
    appStartBenchmark(state, QUENDAL_BENCH_PROGRAM, {"--appcast=http://127.0.0.1:9/appcast.xml"});
}

}  // namespace

BENCHMARK(BM_MinimalQtWindowStartToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProgramStartToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
