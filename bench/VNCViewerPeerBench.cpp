// This program as a VNC viewer beside xtigervncviewer (Debian's tigervnc-viewer): both started as
// processes on the same private Xvfb (GLX through Mesa's llvmpipe, no window manager), against the
// same Xtigervnc servers on 127.0.0.1, one after the other, alternating, and watched the same way: a
// DAMAGE client of the benchmark's own (WindowDamageWatcher) times every batch of damage on the
// viewer's windows and reads their pictures back from the screen.
//
// On the server's screen an X client of the benchmark's own plays a full-screen animation
// (RemoteAnimation.h: numbered frames with the number in a counter band below a viewer's toolbar) at
// kSourceFramesPerSecond; the server sends at most kServerFrameRate updates a second to a client,
// above the source's rate, so the viewers' own speed is what is measured.
//
// The rows (each benchmark runs both viewers kIterations times, ours first in even iterations; the
// counters are medians; a ratio is the peer's time over ours, or our rate over the peer's: above 1
// ours is faster):
// - BM_FlatBlocks, BM_PixelNoise (1280 x 720): from the viewer's process start to the first batch of
//   damage after which its window shows a frame of the animation exactly (first_ms), and, after two
//   seconds more, the frames a second its window shows over five seconds (fps: the batches of damage
//   after which the counter band shows another frame's number).
// - BM_FirstWindow: the viewer started without an argument, from the process start to its first window
//   on the screen (mapped or painted: first_window_ms), and its resident memory five seconds later
//   (idle_mb: the process and its children, VmRSS).
// - BM_SessionMemory: the viewer against a 1920 x 1080 server playing the flat blocks: its resident
//   memory five seconds after its first exact frame (session_mb).
// *_unclean_ends counts the runs whose viewer did not end by itself on SIGTERM; *_no_picture the runs
// whose viewer never showed an exact frame within a minute (left out of the medians, with the end of
// the viewer's log on standard error). Each viewer starts once in its home before the first row,
// unrecorded, so every recorded start is a warm one.
//
// Needs Xvfb, Xtigervnc and xtigervncviewer; skipped without them. docs/performance.md keeps the figures.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RemoteAnimation.h"
#include "ViewerProcess.h"
#include "WindowDamageWatcher.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "support/ProgramEnvironment.h"
#include "support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using viewerbench::AnimationKind;
using viewerbench::RemoteAnimation;
using viewerbench::RemoteFrames;
using viewerbench::WindowDamageWatcher;

constexpr int kIterations = 5;
constexpr int kLocalWidth = 1920;
constexpr int kLocalHeight = 1200;
constexpr int kRemoteWidth = 1280;
constexpr int kRemoteHeight = 720;
constexpr int kLargeRemoteWidth = 1920;
constexpr int kLargeRemoteHeight = 1080;
constexpr double kSourceFramesPerSecond = 100.0;
constexpr int kServerFrameRate = 200;
constexpr double kFirstFrameLimit = 60.0;  // seconds a viewer may take before the run is counted as failed
constexpr double kWarmUpSeconds = 2.0;
constexpr double kCountSeconds = 5.0;
constexpr double kSettleSeconds = 5.0;  // from the first window or frame to the memory reading
constexpr double kStopGraceSeconds = 10.0;

// One viewer program and the arguments and environment it runs with.
struct ViewerProgram {
    std::string name;
    std::vector<std::string> arguments;  // the program first
    std::vector<std::string> environment;
    std::string log;
};

std::vector<std::string> environmentList(const QProcessEnvironment& environment) {
    std::vector<std::string> list;
    for (const QString& entry : environment.toStringList()) list.push_back(entry.toStdString());
    return list;
}

// Resident memory of a process and all its descendants, in MB (VmRSS of /proc/<pid>/status).
double residentMegabytes(pid_t pid) {
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t child = pid_t(std::atoi(entry->d_name));
            if (child <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // A process that ended while the folder was read leaves an empty or cut file.
            const size_t close = text.rfind(')');
            if (close == std::string::npos || close + 2 > text.size()) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents[child] = parent;
        }
        closedir(proc);
    }
    double kilobytes = 0;
    for (const auto& [child, parent] : parents) {
        bool inTree = false;
        for (pid_t p = child; p > 1 && !inTree; p = parents.count(p) ? parents[p] : 0) inTree = p == pid;
        if (!inTree) continue;
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) kilobytes += std::atof(line.c_str() + 6);
    }
    return kilobytes / 1024.0;
}

// A viewer of each kind against one server.
struct ViewerPair {
    ViewerProgram ours, peer;
};

// The servers, the watcher and both viewers' homes, for the whole run.
struct Stage {
    TempFolder folder{"vnc-viewer-peer"};
    TempFolder oursWorld{"vnc-viewer-ours"};
    TempFolder peerWorld{"vnc-viewer-peer-home"};
    peers::XvfbDisplay local;
    peers::TigerVNCServer server, largeServer;
    WindowDamageWatcher watcher;
    ViewerPair session, largeSession, noArgument;
    std::string error;

    Stage() {
        if (!local.start(folder.path(), kLocalWidth, kLocalHeight)) {
            error = "Xvfb did not start";
            return;
        }
        if (!local.waitForOpenGL()) {
            error = "no OpenGL on the private display (Mesa's llvmpipe)";
            return;
        }
        auto startServer = [&](peers::TigerVNCServer& made, int width, int height) {
            peers::TigerVNCOptions options;
            options.width = width;
            options.height = height;
            options.extraArguments = {"-FrameRate=" + std::to_string(kServerFrameRate)};
            return made.start(folder.path(), options);
        };
        if (!startServer(server, kRemoteWidth, kRemoteHeight) ||
            !startServer(largeServer, kLargeRemoteWidth, kLargeRemoteHeight)) {
            error = "Xtigervnc did not start";
            return;
        }
        if (!watcher.open(local.display(), &error)) return;
        if (!makeProgramWorld(oursWorld) || !makeProgramWorld(peerWorld)) {
            error = "cannot make the viewers' homes";
            return;
        }
        const std::vector<std::string> oursEnvironment =
            environmentList(programEnvironmentOnDisplay(oursWorld, local.display()));
        const std::vector<std::string> peerEnvironment =
            environmentList(programEnvironmentOnDisplay(peerWorld, local.display()));
        // The update feed is a closed port on this machine: nothing leaves it.
        auto ours = [&](const std::vector<std::string>& more) {
            std::vector<std::string> arguments = {QUENDAL_BENCH_PROGRAM,
                                                  "--appcast=http://127.0.0.1:9/appcast.xml"};
            arguments.insert(arguments.end(), more.begin(), more.end());
            return ViewerProgram{"ours", arguments, oursEnvironment, folder.file("ours.log")};
        };
        auto peer = [&](const std::vector<std::string>& more) {
            std::vector<std::string> arguments = {"xtigervncviewer"};
            arguments.insert(arguments.end(), more.begin(), more.end());
            return ViewerProgram{"xtigervncviewer", arguments, peerEnvironment, folder.file("peer.log")};
        };
        const std::string port = std::to_string(server.port()),
                          largePort = std::to_string(largeServer.port());
        session = {ours({"vnc://127.0.0.1:" + port}), peer({"127.0.0.1::" + port})};
        largeSession = {ours({"vnc://127.0.0.1:" + largePort}), peer({"127.0.0.1::" + largePort})};
        noArgument = {ours({}), peer({})};
    }
};

Stage& stage() {
    static Stage instance;
    return instance;
}

struct RunResult {
    double firstSeconds = -1;  // to the first exact frame, or to the first window
    WindowDamageWatcher::ShownFrames shown;
    double sourceFramesPerSecond = 0;  // what the source drew while the viewer was counted
    double residentMegabytes = 0;
    bool noPicture = false;     // the viewer ran but never showed an exact frame within the limit
    bool endedCleanly = false;  // on SIGTERM, by itself (a crash on the way out is counted, not fatal)
    std::string error;
};

// A failed run's result, with the end of the viewer's log on standard error (the log's folder goes
// at the end of the run).
RunResult failed(const ViewerProgram& program, RunResult result) {
    const std::string log = peers::readFile(program.log);
    fprintf(stderr, "%s\n--- the end of %s's log ---\n%s\n", result.error.c_str(), program.name.c_str(),
            log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    return result;
}

Clock::time_point after(Clock::time_point start, double seconds) {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// What the viewer does once it runs.
enum class RunKind { CountFrames, SessionMemory, FirstWindow };

// One start of a viewer. With an animation, it plays on `display` from before the viewer starts.
RunResult runViewer(const ViewerProgram& program, RunKind kind, const RemoteFrames* frames,
                    const std::string& display) {
    Stage& s = stage();
    RunResult result;
    std::unique_ptr<RemoteAnimation> animation;
    if (frames) {
        animation = std::make_unique<RemoteAnimation>(display, *frames, kSourceFramesPerSecond);
        if (!animation->start(&result.error)) return result;
    }
    viewerbench::ViewerProcess viewer(kStopGraceSeconds);
    const auto start = Clock::now();
    if (!viewer.start(program.arguments, program.log, program.environment)) {
        result.error = program.name + " did not start";
        return result;
    }
    // Events queue on the watcher's connection until it reads them: none is lost before this.
    s.watcher.watch(viewer.pid());
    Clock::time_point shown;
    if (kind == RunKind::FirstWindow) {
        if (!s.watcher.waitForFirstWindow(after(start, kFirstFrameLimit), &shown)) {
            result.error = program.name + " showed no window";
            failed(program, result);
            viewer.stop();
            return result;
        }
        result.firstSeconds = std::chrono::duration<double>(shown - start).count();
        (void)s.watcher.countFrames(kSettleSeconds, false);  // the program settles
        result.residentMegabytes = residentMegabytes(viewer.pid());
    } else {
        // The counter holds a frame number's low 16 bits: the frame is the latest drawn one with them.
        RemoteAnimation* source = animation.get();
        auto fullFrame = [source](int64_t low) {
            const int64_t drawn = source->framesDrawn();
            int64_t frame = (drawn & ~int64_t(0xffff)) | low;
            if (frame > drawn) frame -= 0x10000;
            return frame;
        };
        int64_t frame = 0;
        if (!s.watcher.waitForExactFrame(*frames, fullFrame, after(start, kFirstFrameLimit), &shown,
                                         &frame)) {
            result.error = program.name + " showed no exact frame (" + s.watcher.lastLook() + ")";
            result.noPicture = true;
            failed(program, result);
            viewer.stop();
            return result;
        }
        result.firstSeconds = std::chrono::duration<double>(shown - start).count();
        if (kind == RunKind::CountFrames) {
            (void)s.watcher.countShownFrames(*frames, kWarmUpSeconds);
            const int64_t before = animation->framesDrawn();
            result.shown = s.watcher.countShownFrames(*frames, kCountSeconds);
            result.sourceFramesPerSecond = double(animation->framesDrawn() - before) / kCountSeconds;
        } else {
            (void)s.watcher.countShownFrames(*frames, kSettleSeconds);
            result.residentMegabytes = residentMegabytes(viewer.pid());
        }
    }
    if (!viewer.running()) {
        result.error = program.name + " ended during the run";
        return failed(program, result);
    }
    result.endedCleanly = viewer.stop();
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct BothRuns {
    std::vector<RunResult> runs[2];  // ours, the peer's
    int missed[2] = {0, 0};

    template <class Value>
    double medianOf(int who, Value value) const {
        std::vector<double> values;
        for (const RunResult& run : runs[who]) values.push_back(value(run));
        return median(values);
    }
    double uncleanEnds(int who) const {
        return double(std::count_if(runs[who].begin(), runs[who].end(),
                                    [](const RunResult& r) { return !r.endedCleanly; }));
    }
};

// Each iteration runs both viewers, ours first in even iterations and the peer first in odd ones. A
// run whose viewer never showed an exact frame is counted and left out of the medians; any other
// failure ends the benchmark (false, skipped with the reason).
bool runBoth(benchmark::State& state, const ViewerPair& pair, RunKind kind, const RemoteFrames* frames,
             const std::string& display, BothRuns* both) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    static bool warm = false;
    if (!warm) {
        // The first start of each viewer in its home, unrecorded: it makes the home's files.
        for (const ViewerProgram* program : {&s.noArgument.ours, &s.noArgument.peer}) {
            RunResult first = runViewer(*program, RunKind::FirstWindow, nullptr, std::string());
            if (!first.error.empty()) {
                state.SkipWithError(first.error.c_str());
                return false;
            }
        }
        warm = true;
    }
    int64_t iteration = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int who = (turn == 0) == (iteration % 2 == 0) ? 0 : 1;
            RunResult result = runViewer(who == 0 ? pair.ours : pair.peer, kind, frames, display);
            if (result.noPicture) {
                ++both->missed[who];
                continue;
            }
            if (!result.error.empty()) {
                state.SkipWithError(result.error.c_str());
                return false;
            }
            both->runs[who].push_back(result);
        }
        state.SetIterationTime(both->runs[0].empty() ? 1.0 : both->runs[0].back().firstSeconds);
        ++iteration;
    }
    if (both->runs[0].empty() || both->runs[1].empty()) {
        state.SkipWithError(both->runs[0].empty() ? "this program never showed an exact frame"
                                                  : "xtigervncviewer never showed an exact frame");
        return false;
    }
    return true;
}

void reportEnds(benchmark::State& state, const BothRuns& both) {
    state.counters["ours_unclean_ends"] = both.uncleanEnds(0);
    state.counters["peer_unclean_ends"] = both.uncleanEnds(1);
    state.counters["ours_no_picture"] = both.missed[0];
    state.counters["peer_no_picture"] = both.missed[1];
}

// The first exact frame and the steady frames of one animation on the 1280 x 720 server.
void animatedRow(benchmark::State& state, AnimationKind kind) {
    Stage& s = stage();
    const RemoteFrames frames(kind, kRemoteWidth, kRemoteHeight);
    BothRuns both;
    if (!runBoth(state, s.session, RunKind::CountFrames, &frames, s.server.display(), &both)) return;
    const double oursFirst = both.medianOf(0, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    const double peerFirst = both.medianOf(1, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    auto perSecond = [](int64_t count) { return double(count) / kCountSeconds; };
    const double oursFps = both.medianOf(0, [&](const RunResult& r) { return perSecond(r.shown.frames); });
    const double peerFps = both.medianOf(1, [&](const RunResult& r) { return perSecond(r.shown.frames); });
    state.counters["ours_first_ms"] = oursFirst;
    state.counters["peer_first_ms"] = peerFirst;
    state.counters["first_ratio"] = oursFirst > 0 ? peerFirst / oursFirst : 0;
    state.counters["ours_fps"] = oursFps;
    state.counters["peer_fps"] = peerFps;
    state.counters["fps_ratio"] = peerFps > 0 ? oursFps / peerFps : 0;
    state.counters["ours_damage/s"] =
        both.medianOf(0, [&](const RunResult& r) { return perSecond(r.shown.damageBatches); });
    state.counters["peer_damage/s"] =
        both.medianOf(1, [&](const RunResult& r) { return perSecond(r.shown.damageBatches); });
    state.counters["ours_unreadable/s"] =
        both.medianOf(0, [&](const RunResult& r) { return perSecond(r.shown.unreadable); });
    state.counters["peer_unreadable/s"] =
        both.medianOf(1, [&](const RunResult& r) { return perSecond(r.shown.unreadable); });
    state.counters["ours_source_fps"] =
        both.medianOf(0, [](const RunResult& r) { return r.sourceFramesPerSecond; });
    state.counters["peer_source_fps"] =
        both.medianOf(1, [](const RunResult& r) { return r.sourceFramesPerSecond; });
    reportEnds(state, both);
}

void BM_FlatBlocks(benchmark::State& state) {
    animatedRow(state, AnimationKind::FlatBlocks);
}

void BM_PixelNoise(benchmark::State& state) {
    animatedRow(state, AnimationKind::PixelNoise);
}

void BM_FirstWindow(benchmark::State& state) {
    BothRuns both;
    if (!runBoth(state, stage().noArgument, RunKind::FirstWindow, nullptr, std::string(), &both)) return;
    const double ours = both.medianOf(0, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    const double peer = both.medianOf(1, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    state.counters["ours_first_window_ms"] = ours;
    state.counters["peer_first_window_ms"] = peer;
    state.counters["first_window_ratio"] = ours > 0 ? peer / ours : 0;
    const double oursMemory = both.medianOf(0, [](const RunResult& r) { return r.residentMegabytes; });
    const double peerMemory = both.medianOf(1, [](const RunResult& r) { return r.residentMegabytes; });
    state.counters["ours_idle_mb"] = oursMemory;
    state.counters["peer_idle_mb"] = peerMemory;
    state.counters["idle_memory_ratio"] = oursMemory > 0 ? peerMemory / oursMemory : 0;
    reportEnds(state, both);
}

void BM_SessionMemory(benchmark::State& state) {
    Stage& s = stage();
    const RemoteFrames frames(AnimationKind::FlatBlocks, kLargeRemoteWidth, kLargeRemoteHeight);
    BothRuns both;
    if (!runBoth(state, s.largeSession, RunKind::SessionMemory, &frames, s.largeServer.display(), &both))
        return;
    const double ours = both.medianOf(0, [](const RunResult& r) { return r.residentMegabytes; });
    const double peer = both.medianOf(1, [](const RunResult& r) { return r.residentMegabytes; });
    state.counters["ours_session_mb"] = ours;
    state.counters["peer_session_mb"] = peer;
    state.counters["session_memory_ratio"] = ours > 0 ? peer / ours : 0;
    state.counters["ours_first_ms"] =
        both.medianOf(0, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    state.counters["peer_first_ms"] =
        both.medianOf(1, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    reportEnds(state, both);
}

}  // namespace

BENCHMARK(BM_FlatBlocks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_PixelNoise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_FirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_SessionMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK_MAIN();
