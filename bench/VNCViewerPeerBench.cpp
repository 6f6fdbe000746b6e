// This program as a VNC viewer beside xtigervncviewer (Debian's tigervnc-viewer), both started as
// processes on the same private Xvfb (GLX through Mesa's llvmpipe) against the same Xtigervnc on
// 127.0.0.1, one after the other, alternating, and watched the same way: a DAMAGE client of the
// benchmark's own (WindowDamageWatcher) times every batch of damage on the viewer's windows.
//
// - First remote frame: from the viewer's process start to the first batch of damage after which its
//   window shows the server's picture (the root filled with one colour, checked at five pixels). Each
//   viewer has a home of its own for the whole run; an unrecorded first start of each makes its files
//   (its time is in the cold_ms counters), then the iterations are warm starts. ratio = peer / ours.
// - Steady frames per second: once the picture is shown, ffplay plays testsrc2 (640 x 480, 60 frames
//   a second) over the whole remote screen; after a warm-up the benchmark counts, for a fixed time,
//   the damage batches on the viewer's window and how many of them changed its middle row (a new
//   picture). fps counts the changed pictures. ratio = ours / peer. At the same time a second watcher
//   counts the same on the server's own screen (source_fps): the pictures there were to show. The
//   middle row of testsrc2 does not change in every frame, and a viewer that draws one update in
//   several steps can show more changed rows than the source had.
// Counters are medians of the iterations; *_unclean_ends counts the runs whose viewer did not end by
// itself on SIGTERM (a crash on the way out); *_no_picture counts the runs whose viewer never showed the
// picture within a minute (left out of the medians, with the end of the viewer's log on standard error).
// Needs Xvfb, Xtigervnc, xtigervncviewer, ffplay and xsetroot; skipped without them. docs/viewer.md keeps the
// figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <string>
#include <thread>
#include <vector>

#include "WindowDamageWatcher.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "support/ProgramEnvironment.h"
#include "support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRemoteWidth = 640;
constexpr int kRemoteHeight = 480;
// Magenta: each channel all on or all off, so a viewer that lowers its pixel format (16 bits, or
// 8 bits when it judges the link slow) still shows it exactly; black is the server's own background.
constexpr uint32_t kRemoteColour = 0xFF00FF;
constexpr int kColourTolerance = 10;
constexpr double kFirstFrameLimit = 60.0;  // seconds a viewer may take before the run is counted as failed
constexpr double kVideoWarmUpSeconds = 2.0;
constexpr double kVideoCountSeconds = 5.0;
constexpr double kStopGraceSeconds = 10.0;

// One viewer program and the arguments and environment it runs with.
struct ViewerProgram {
    std::string name;
    std::vector<std::string> arguments;  // the program first
    std::vector<std::string> environment;
    std::string log;
};

// A viewer's process: started with posix_spawn (output to its log), stopped by its process id.
class ViewerProcess {
public:
    ~ViewerProcess() { stop(); }

    bool start(const ViewerProgram& program) {
        std::vector<char*> argv, envp;
        std::vector<std::string> arguments = program.arguments, environment = program.environment;
        for (auto& word : arguments) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, program.log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed) pid_ = -1;
        return pid_ > 0;
    }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    // SIGTERM, then SIGKILL when the program has not ended within the grace time. True when the
    // program ended by itself (with any exit code): not by a signal such as SIGSEGV, nor killed.
    bool stop() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::duration<double>(kStopGraceSeconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> environmentList(const QProcessEnvironment& environment) {
    std::vector<std::string> list;
    for (const QString& entry : environment.toStringList()) list.push_back(entry.toStdString());
    return list;
}

// The servers, the watcher and both viewers' homes, for the whole run.
struct Stage {
    TempFolder folder{"vnc-viewer-peer"};
    TempFolder oursWorld{"vnc-viewer-ours"};
    TempFolder peerWorld{"vnc-viewer-peer-home"};
    peers::XvfbDisplay local;
    peers::TigerVNCServer server;
    viewerbench::WindowDamageWatcher watcher;
    viewerbench::WindowDamageWatcher screenWatcher;  // the server's screen, while a viewer is counted
    ViewerProgram ours, peer;
    std::string error;
    int rootRepaints = 0;  // times the server's screen did not show the colour again after ffplay

    bool paintRoot() {
        char colour[16];
        snprintf(colour, sizeof(colour), "#%06x", unsigned(kRemoteColour));
        return peers::runOnDisplay(server.display(), {"xsetroot", "-solid", colour}).ok();
    }
    // True when the centre of the server's screen shows the colour.
    bool rootShowsColour() {
        peers::Screenshot shot;
        if (!peers::grabDisplay(server.display(), folder.path(), &shot) || shot.width <= 0) return false;
        const uint8_t* p =
            &shot.rgb[(size_t(shot.height / 2) * size_t(shot.width) + size_t(shot.width / 2)) * 3];
        return (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == kRemoteColour;
    }
    // After ffplay: the server's screen shows the colour again before the next viewer starts; when it
    // does not within a few seconds, the root is painted again (counted).
    void restoreRoot() {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!rootShowsColour()) {
            if (Clock::now() >= deadline) {
                ++rootRepaints;
                (void)paintRoot();
                return;
            }
        }
    }

    Stage() {
        if (!local.start(folder.path(), 1280, 1024)) {
            error = "Xvfb did not start";
            return;
        }
        if (!local.waitForOpenGL()) {
            error = "no OpenGL on the private display (Mesa's llvmpipe)";
            return;
        }
        peers::TigerVNCOptions options;
        options.width = kRemoteWidth;
        options.height = kRemoteHeight;
        if (!server.start(folder.path(), options)) {
            error = "Xtigervnc did not start";
            return;
        }
        if (!paintRoot()) {
            error = "xsetroot failed on the server's display";
            return;
        }
        if (!watcher.open(local.display(), &error) || !screenWatcher.open(server.display(), &error)) return;
        if (!makeProgramWorld(oursWorld) || !makeProgramWorld(peerWorld)) {
            error = "cannot make the viewers' homes";
            return;
        }
        const std::string port = std::to_string(server.port());
        // The update feed is a closed port on this machine: nothing leaves it.
        ours = {
            "ours",
            {QUENDAL_BENCH_PROGRAM, "--appcast=http://127.0.0.1:9/appcast.xml", "vnc://127.0.0.1:" + port},
            environmentList(programEnvironmentOnDisplay(oursWorld, local.display())),
            folder.file("ours.log")};
        peer = {"xtigervncviewer",
                {"xtigervncviewer", "127.0.0.1::" + port},
                environmentList(programEnvironmentOnDisplay(peerWorld, local.display())),
                folder.file("peer.log")};
    }
};

Stage& stage() {
    static Stage instance;
    return instance;
}

struct RunResult {
    double firstFrameSeconds = -1;
    bool noPicture = false;  // the viewer ran but never showed the picture within the limit
    viewerbench::WindowDamageWatcher::FrameCount frames;
    viewerbench::WindowDamageWatcher::FrameCount sourceFrames;  // on the server's screen meanwhile
    bool endedCleanly = false;  // on SIGTERM, by itself (a crash on the way out is counted, not fatal)
    std::string error;
};

// Counts the runs whose viewer did not end by itself when it was asked to.
double uncleanEnds(const std::vector<RunResult>& runs) {
    return double(
        std::count_if(runs.begin(), runs.end(), [](const RunResult& r) { return !r.endedCleanly; }));
}

// A failed run's result, with the end of the viewer's log on standard error (the log's folder goes
// at the end of the run).
RunResult failed(const ViewerProgram& program, RunResult result) {
    const std::string log = peers::readFile(program.log);
    fprintf(stderr, "%s\n--- the end of %s's log ---\n%s\n", result.error.c_str(), program.name.c_str(),
            log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    return result;
}

// One start of a viewer: the time to its first remote frame and, with `video`, its frames while
// ffplay plays on the server's display.
RunResult runViewer(const ViewerProgram& program, bool video) {
    Stage& s = stage();
    RunResult result;
    ViewerProcess viewer;
    const auto start = Clock::now();
    if (!viewer.start(program)) {
        result.error = program.name + " did not start";
        return result;
    }
    // Events queue on the watcher's connection until it reads them: none is lost before this.
    s.watcher.watch(viewer.pid());
    Clock::time_point shown;
    if (!s.watcher.waitForColour(kRemoteColour, kColourTolerance,
                                 start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(kFirstFrameLimit)),
                                 &shown)) {
        result.error = program.name + " showed no remote picture (" + s.watcher.lastLook() + ")";
        result.noPicture = true;
        failed(program, result);
        viewer.stop();
        return result;
    }
    result.firstFrameSeconds = std::chrono::duration<double>(shown - start).count();
    if (video) {
        peers::PeerProcess player;
        // ffplay takes its display from the environment it inherits.
        setenv("DISPLAY", s.server.display().c_str(), 1);
        const std::string size = std::to_string(kRemoteWidth) + "x" + std::to_string(kRemoteHeight);
        if (!player.start(
                {"ffplay", "-hide_banner", "-loglevel", "error", "-nostats", "-an", "-noborder", "-left", "0",
                 "-top", "0", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=60"},
                s.folder.file("ffplay.log"))) {
            result.error = "ffplay did not start";
            return result;
        }
        s.watcher.countFrames(kVideoWarmUpSeconds, false);
        std::thread screen(
            [&] { result.sourceFrames = s.screenWatcher.countScreenFrames(kVideoCountSeconds); });
        result.frames = s.watcher.countFrames(kVideoCountSeconds);
        screen.join();
        if (!player.running()) result.error = "ffplay ended; its log is " + s.folder.file("ffplay.log");
        player.stop();
        s.restoreRoot();
    }
    if (!viewer.running() && result.error.empty()) {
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

// Each iteration runs both viewers, ours first in even iterations and the peer first in odd ones.
// Answers false (and skips the benchmark) when a run failed.
// A run whose viewer never showed the picture is counted in `missed` (ours, then the peer's) and left
// out of the medians; any other failure ends the benchmark.
bool runBoth(benchmark::State& state, bool video, std::vector<RunResult>* ours, std::vector<RunResult>* peer,
             int missed[2]) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    int64_t iteration = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (iteration % 2 == 0);
            RunResult result = runViewer(oursNow ? s.ours : s.peer, video);
            if (result.noPicture) {
                ++missed[oursNow ? 0 : 1];
                continue;
            }
            if (!result.error.empty()) {
                state.SkipWithError(result.error.c_str());
                return false;
            }
            (oursNow ? ours : peer)->push_back(result);
        }
        state.SetIterationTime(video || ours->empty() ? kVideoCountSeconds : ours->back().firstFrameSeconds);
        ++iteration;
    }
    if (ours->empty() || peer->empty()) {
        state.SkipWithError(ours->empty() ? "this program never showed the picture"
                                          : "xtigervncviewer never showed the picture");
        return false;
    }
    return true;
}

void BM_FirstRemoteFrame(benchmark::State& state) {
    Stage& s = stage();
    double coldOurs = 0, coldPeer = 0;
    if (s.error.empty()) {
        // The first start of each in its home, unrecorded in the medians.
        RunResult first = runViewer(s.ours, false);
        RunResult firstPeer = runViewer(s.peer, false);
        if (!first.error.empty() || !firstPeer.error.empty()) {
            state.SkipWithError((first.error.empty() ? firstPeer.error : first.error).c_str());
            return;
        }
        coldOurs = first.firstFrameSeconds;
        coldPeer = firstPeer.firstFrameSeconds;
    }
    std::vector<RunResult> ours, peer;
    int missed[2] = {0, 0};
    if (!runBoth(state, false, &ours, &peer, missed)) return;
    std::vector<double> oursSeconds, peerSeconds;
    for (const RunResult& r : ours) oursSeconds.push_back(r.firstFrameSeconds);
    for (const RunResult& r : peer) peerSeconds.push_back(r.firstFrameSeconds);
    const double o = median(oursSeconds), p = median(peerSeconds);
    state.counters["ours_ms"] = o * 1e3;
    state.counters["peer_ms"] = p * 1e3;
    state.counters["ratio"] = o > 0 ? p / o : 0;
    state.counters["ours_cold_ms"] = coldOurs * 1e3;
    state.counters["peer_cold_ms"] = coldPeer * 1e3;
    state.counters["ours_unclean_ends"] = uncleanEnds(ours);
    state.counters["peer_unclean_ends"] = uncleanEnds(peer);
    state.counters["ours_no_picture"] = missed[0];
    state.counters["peer_no_picture"] = missed[1];
}

void BM_SteadyFramesPerSecond(benchmark::State& state) {
    std::vector<RunResult> ours, peer;
    int missed[2] = {0, 0};
    if (!runBoth(state, true, &ours, &peer, missed)) return;
    auto rates = [](const std::vector<RunResult>& runs, bool pictures, bool source = false) {
        std::vector<double> perSecond;
        for (const RunResult& r : runs) {
            const auto& frames = source ? r.sourceFrames : r.frames;
            perSecond.push_back(double(pictures ? frames.changedPictures : frames.damageBatches) /
                                kVideoCountSeconds);
        }
        return median(perSecond);
    };
    const double o = rates(ours, true), p = rates(peer, true);
    state.counters["ours_fps"] = o;
    state.counters["peer_fps"] = p;
    state.counters["ratio"] = p > 0 ? o / p : 0;
    state.counters["ours_damage/s"] = rates(ours, false);
    state.counters["peer_damage/s"] = rates(peer, false);
    state.counters["ours_source_fps"] = rates(ours, true, true);
    state.counters["peer_source_fps"] = rates(peer, true, true);
    state.counters["ours_source_damage/s"] = rates(ours, false, true);
    state.counters["peer_source_damage/s"] = rates(peer, false, true);
    state.counters["ours_unclean_ends"] = uncleanEnds(ours);
    state.counters["peer_unclean_ends"] = uncleanEnds(peer);
    state.counters["ours_no_picture"] = missed[0];
    state.counters["peer_no_picture"] = missed[1];
    state.counters["root_repaints"] = stage().rootRepaints;
    state.counters["x_errors"] = double(stage().watcher.errors());
}

}  // namespace

BENCHMARK(BM_FirstRemoteFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SteadyFramesPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
