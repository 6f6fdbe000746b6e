// This program as a VNC viewer beside xtigervncviewer (Debian's tigervnc-viewer): both started as
// processes on the same private Xvfb (no window manager; the program draws on the processor, Mesa's
// llvmpipe being the display's only OpenGL), against the same Xtigervnc servers on 127.0.0.1, one
// after the other, alternating, and watched the same way by an X client of the benchmark's own
// (WindowDamageWatcher).
//
// On the server's screen another X client of the benchmark's own plays a full-screen animation
// (RemoteAnimation.h: numbered frames with the number in a counter band below a viewer's toolbar).
// The server sends at most kServerFrameRate updates a second to a client, above any source's rate,
// so the viewers' own speed is what is measured.
//
// The rows (each benchmark runs both viewers kIterations times, ours first in even iterations; the
// counters are medians; a ratio is the peer's time over ours, or our rate over the peer's: above 1
// ours is faster):
// - BM_FlatBlocks, BM_FullChange, BM_PixelNoise (1280 x 720): from the viewer's process start to the
//   first look at its window after which it shows a frame of the animation exactly (first_ms), and,
//   after two seconds more, the frames a second its window shows over five seconds (fps), counted the
//   way a person sees them: the counter band is read from the screen every kLookInterval seconds, and
//   a look that shows another frame's number counts one frame, whatever the window's damage said.
//   The source is held to a rate the server reaches under both viewers (kFastSource for the flat
//   blocks and the fully changing ramps, kNoiseSource for the noise, whose pictures the server's own
//   thread draws and encodes slowly): *_source_fps says what it drew while each viewer was counted,
//   *_source_held is 0 when it fell below 95 % of its rate in any run, and sources_matched is 0 when
//   the two viewers' sources differed by more than 5 % (the ratio then compares unequal sources).
//   *_wait_ms/s is the time the viewer's threads were ready but waited for a processor (/proc
//   schedstat) while counted, and *_short_of_cpu is 1 when it was above a tenth of a processor: that
//   viewer ran short of processors, and its rate says so. Before the row the peer runs alone twice
//   (bench/PeerAlone.h): peer_alone_per_s is its frames a second then, peer_per_s beside ours, and
//   peer_starved 1 (with a warning on standard error) when it showed fewer beside ours than alone
//   beyond the alone runs' noise.
// - BM_CappedControl: the negative control. The peer beside itself with its pictures held to
//   kControlCap a second (bench/PresentCap.c, LD_PRELOAD), on the fully changing ramps: the capped
//   peer must read lower than the free one and at most about the cap (control_reads_lower 1), or the
//   counting does not see what reaches the screen.
// - BM_FirstWindow: the viewer started without an argument in a home of its own made for each start
//   (a first start: the files of a fresh home are made), from the process start to its first window
//   on the screen (mapped or painted: first_window_ms, and the slowest start over the median,
//   first_window_max_over_median), and its resident memory five seconds later (idle_mb: the process
//   and its children, VmRSS). The peer starts alone twice first: peer_alone_per_s and peer_per_s are
//   its starts a second (1 / first_window) alone and beside ours, peer_starved as above.
// - BM_FirstWindowSlowDisk: the same with a slow disk (tests/support/slow_disk, LD_PRELOAD: every
//   fsync waits kSlowDiskMilliseconds first), both viewers: a start that waits for the disk before
//   its first window shows it here.
// - BM_SessionMemory: the viewer against a 1920 x 1080 server playing the flat blocks: its resident
//   memory five seconds after its first exact frame (session_mb).
// *_unclean_ends counts the runs whose viewer did not end by itself on SIGTERM; *_no_picture the runs
// whose viewer never showed an exact frame within a minute (left out of the medians, with the end of
// the viewer's log on standard error). Each viewer starts once in its home before the session rows,
// unrecorded, so every start with a session is a warm one.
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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "PeerAlone.h"
#include "ProcessTimes.h"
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
// The sources' rates: the flat blocks and the ramps at 150 a second, which the server's thread keeps
// up with beside either viewer; the noise at a rate it reaches beside both (at 100 a second it drew 27
// to 36 a second, more beside the viewer that asked for less).
constexpr double kFastSource = 150.0;
constexpr double kNoiseSource = 20.0;
constexpr double kSourceHeld = 0.95;  // of its rate, or the source counts as not held
constexpr int kServerFrameRate = 250;
constexpr double kLookInterval = 0.0012;  // seconds between two looks at the counter band
constexpr int kPeerAloneRuns = 2;         // the peer's runs alone before each row
constexpr double kSourcesMatch = 0.05;    // the two sources' rates within this share of each other
constexpr double kControlCap = 30.0;      // pictures a second of the capped peer
constexpr int kSlowDiskMilliseconds = 250;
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
    bool freshHome = false;                    // a home of its own made for each start
    std::vector<std::string> moreEnvironment;  // added to the environment (a fresh home's too)
};

using ProcessTimes = processtimes::Times;
using processtimes::kStarvedWait;
using processtimes::processTimes;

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
    ViewerPair session, largeSession, noArgument, freshStart, slowDiskStart;
    ViewerPair control;  // the capped peer and the peer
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
            return ViewerProgram{"ours", arguments, oursEnvironment, folder.file("ours.log"), false, {}};
        };
        auto peer = [&](const std::vector<std::string>& more) {
            std::vector<std::string> arguments = {"xtigervncviewer"};
            arguments.insert(arguments.end(), more.begin(), more.end());
            return ViewerProgram{"xtigervncviewer",       arguments, peerEnvironment,
                                 folder.file("peer.log"), false,     {}};
        };
        const std::string port = std::to_string(server.port()),
                          largePort = std::to_string(largeServer.port());
        session = {ours({"vnc://127.0.0.1:" + port}), peer({"127.0.0.1::" + port})};
        largeSession = {ours({"vnc://127.0.0.1:" + largePort}), peer({"127.0.0.1::" + largePort})};
        noArgument = {ours({}), peer({})};
        freshStart = noArgument;
        freshStart.ours.freshHome = freshStart.peer.freshHome = true;
        slowDiskStart = freshStart;
        for (ViewerProgram* program : {&slowDiskStart.ours, &slowDiskStart.peer})
            program->moreEnvironment = {std::string("LD_PRELOAD=") + QUENDAL_BENCH_SLOW_DISK,
                                        "QUENDAL_SLOW_DISK_MS=" + std::to_string(kSlowDiskMilliseconds)};
        control = {peer({"127.0.0.1::" + port}), peer({"127.0.0.1::" + port})};
        control.ours.name = "xtigervncviewer capped";
        control.ours.log = folder.file("capped.log");
        control.ours.environment.push_back(std::string("LD_PRELOAD=") + QUENDAL_BENCH_PRESENT_CAP);
        control.ours.environment.push_back("QUENDAL_BENCH_PRESENT_CAP=" + std::to_string(int(kControlCap)));
    }
};

Stage& stage() {
    static Stage instance;
    return instance;
}

struct RunResult {
    double firstSeconds = -1;  // to the first exact frame, or to the first window
    WindowDamageWatcher::PolledFrames shown;
    double sourceFramesPerSecond = 0;  // what the source drew while the viewer was counted
    double sourceRate = 0;             // what it was to draw
    ProcessTimes counted;              // the viewer's while it was counted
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

// One start of a viewer. With an animation, it plays on `display` at `sourceRate` from before the
// viewer starts.
RunResult runViewer(const ViewerProgram& program, RunKind kind, const RemoteFrames* frames,
                    const std::string& display, double sourceRate = 0) {
    Stage& s = stage();
    RunResult result;
    std::unique_ptr<RemoteAnimation> animation;
    if (frames) {
        result.sourceRate = sourceRate;
        animation = std::make_unique<RemoteAnimation>(display, *frames, sourceRate);
        if (!animation->start(&result.error)) return result;
    }
    std::vector<std::string> environment = program.environment;
    std::unique_ptr<TempFolder> freshWorld;
    if (program.freshHome) {
        freshWorld = std::make_unique<TempFolder>("vnc-viewer-fresh");
        if (!makeProgramWorld(*freshWorld)) {
            result.error = "cannot make a fresh home";
            return result;
        }
        environment = environmentList(programEnvironmentOnDisplay(*freshWorld, s.local.display()));
    }
    environment.insert(environment.end(), program.moreEnvironment.begin(), program.moreEnvironment.end());
    viewerbench::ViewerProcess viewer(kStopGraceSeconds);
    const auto start = Clock::now();
    if (!viewer.start(program.arguments, program.log, environment)) {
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
            (void)s.watcher.countPolledFrames(*frames, kWarmUpSeconds, kLookInterval);
            const int64_t before = animation->framesDrawn();
            const ProcessTimes timesBefore = processTimes(viewer.pid());
            result.shown = s.watcher.countPolledFrames(*frames, kCountSeconds, kLookInterval);
            const ProcessTimes timesAfter = processTimes(viewer.pid());
            result.sourceFramesPerSecond = double(animation->framesDrawn() - before) / kCountSeconds;
            result.counted = {timesAfter.cpu - timesBefore.cpu, timesAfter.waited - timesBefore.waited};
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

struct BothRuns {
    std::vector<RunResult> runs[2];  // ours, the peer's
    int missed[2] = {0, 0};

    template <class Value>
    double medianOf(int who, Value value) const {
        std::vector<double> values;
        for (const RunResult& run : runs[who]) values.push_back(value(run));
        return benchMedian(values);
    }
    double uncleanEnds(int who) const {
        return double(std::count_if(runs[who].begin(), runs[who].end(),
                                    [](const RunResult& r) { return !r.endedCleanly; }));
    }
};

// The stage made, and the first start of each viewer in its home done, unrecorded (it makes the
// home's files): false, skipped with the reason, when either failed.
bool warmUp(benchmark::State& state) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    static bool warm = false;
    if (!warm) {
        for (const ViewerProgram* program : {&s.noArgument.ours, &s.noArgument.peer}) {
            RunResult first = runViewer(*program, RunKind::FirstWindow, nullptr, std::string());
            if (!first.error.empty()) {
                state.SkipWithError(first.error.c_str());
                return false;
            }
        }
        warm = true;
    }
    return true;
}

// Each iteration runs both viewers, ours first in even iterations and the peer first in odd ones. A
// run whose viewer never showed an exact frame is counted and left out of the medians; any other
// failure ends the benchmark (false, skipped with the reason).
bool runBoth(benchmark::State& state, const ViewerPair& pair, RunKind kind, const RemoteFrames* frames,
             const std::string& display, BothRuns* both, double sourceRate = 0) {
    if (!warmUp(state)) return false;
    int64_t iteration = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int who = (turn == 0) == (iteration % 2 == 0) ? 0 : 1;
            RunResult result = runViewer(who == 0 ? pair.ours : pair.peer, kind, frames, display, sourceRate);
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

double perSecond(int64_t count) {
    return double(count) / kCountSeconds;
}

// The frames a second, the source and whether the viewer was starved, for one side of a pair.
void reportFrames(benchmark::State& state, const BothRuns& both, int who, const std::string& prefix) {
    state.counters[prefix + "_fps"] =
        both.medianOf(who, [](const RunResult& r) { return perSecond(r.shown.frames); });
    state.counters[prefix + "_unreadable/s"] =
        both.medianOf(who, [](const RunResult& r) { return perSecond(r.shown.unreadable); });
    state.counters[prefix + "_source_fps"] =
        both.medianOf(who, [](const RunResult& r) { return r.sourceFramesPerSecond; });
    const double held =
        double(std::count_if(both.runs[who].begin(), both.runs[who].end(), [](const RunResult& r) {
            return r.sourceFramesPerSecond >= kSourceHeld * r.sourceRate;
        }));
    state.counters[prefix + "_source_held"] = held == double(both.runs[who].size()) ? 1 : 0;
    state.counters[prefix + "_cpu_ms/s"] =
        both.medianOf(who, [](const RunResult& r) { return r.counted.cpu * 1e3 / kCountSeconds; });
    const double waited =
        both.medianOf(who, [](const RunResult& r) { return r.counted.waited / kCountSeconds; });
    state.counters[prefix + "_wait_ms/s"] = waited * 1e3;
    state.counters[prefix + "_short_of_cpu"] = waited > kStarvedWait ? 1 : 0;
}

// What the peer reaches alone: `runs` runs of it by itself, each giving `rate` of its result.
template <class Rate>
const PeerAlone& peerAlone(const std::string& key, const ViewerProgram& peer, RunKind kind,
                           const RemoteFrames* frames, const std::string& display, double sourceRate,
                           Rate rate) {
    return benchPeerAlone(key, kPeerAloneRuns, [&] {
        RunResult result = runViewer(peer, kind, frames, display, sourceRate);
        return result.error.empty() && !result.noPicture ? rate(result) : 0.0;
    });
}

// The first exact frame and the steady frames of one animation on the 1280 x 720 server.
void animatedRow(benchmark::State& state, const char* key, AnimationKind kind, double sourceRate) {
    Stage& s = stage();
    const RemoteFrames frames(kind, kRemoteWidth, kRemoteHeight);
    BothRuns both;
    if (!warmUp(state)) return;
    const PeerAlone& alone =
        peerAlone(key, s.session.peer, RunKind::CountFrames, &frames, s.server.display(), sourceRate,
                  [](const RunResult& r) { return perSecond(r.shown.frames); });
    if (!runBoth(state, s.session, RunKind::CountFrames, &frames, s.server.display(), &both, sourceRate))
        return;
    const double oursFirst = both.medianOf(0, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    const double peerFirst = both.medianOf(1, [](const RunResult& r) { return r.firstSeconds * 1e3; });
    state.counters["ours_first_ms"] = oursFirst;
    state.counters["peer_first_ms"] = peerFirst;
    state.counters["first_ratio"] = oursFirst > 0 ? peerFirst / oursFirst : 0;
    reportFrames(state, both, 0, "ours");
    reportFrames(state, both, 1, "peer");
    const double oursFps = state.counters["ours_fps"], peerFps = state.counters["peer_fps"];
    state.counters["fps_ratio"] = peerFps > 0 ? oursFps / peerFps : 0;
    state.counters["source_target_fps"] = sourceRate;
    const double oursSource = state.counters["ours_source_fps"],
                 peerSource = state.counters["peer_source_fps"];
    state.counters["sources_matched"] =
        std::abs(oursSource - peerSource) <= kSourcesMatch * std::max(oursSource, peerSource) ? 1 : 0;
    reportEnds(state, both);
    benchReportPeer(state, key, peerFps, alone, " frames/s");
}

void BM_FlatBlocks(benchmark::State& state) {
    animatedRow(state, "vnc_flat_blocks", AnimationKind::FlatBlocks, kFastSource);
}

void BM_FullChange(benchmark::State& state) {
    animatedRow(state, "vnc_full_change", AnimationKind::FullChange, kFastSource);
}

void BM_PixelNoise(benchmark::State& state) {
    animatedRow(state, "vnc_pixel_noise", AnimationKind::PixelNoise, kNoiseSource);
}

// The capped peer (as "ours" of its pair) beside the free one, on the ramps.
void BM_CappedControl(benchmark::State& state) {
    Stage& s = stage();
    const RemoteFrames frames(AnimationKind::FullChange, kRemoteWidth, kRemoteHeight);
    BothRuns both;
    if (!runBoth(state, s.control, RunKind::CountFrames, &frames, s.server.display(), &both, kFastSource))
        return;
    reportFrames(state, both, 0, "capped");
    reportFrames(state, both, 1, "peer");
    const double capped = state.counters["capped_fps"], free = state.counters["peer_fps"];
    state.counters["cap_fps"] = kControlCap;
    state.counters["control_reads_lower"] = capped < free && capped <= kControlCap * 1.1 ? 1 : 0;
    reportEnds(state, both);
}

// The first window of fresh homes, and idle memory.
void firstWindowRow(benchmark::State& state, const char* key, const ViewerPair& pair) {
    BothRuns both;
    if (!warmUp(state)) return;
    const PeerAlone& alone =
        peerAlone(key, pair.peer, RunKind::FirstWindow, nullptr, std::string(), 0,
                  [](const RunResult& r) { return r.firstSeconds > 0 ? 1 / r.firstSeconds : 0; });
    if (!runBoth(state, pair, RunKind::FirstWindow, nullptr, std::string(), &both)) return;
    for (int who = 0; who < 2; ++who) {
        const std::string prefix = who == 0 ? "ours" : "peer";
        const double median = both.medianOf(who, [](const RunResult& r) { return r.firstSeconds * 1e3; });
        double slowest = 0;
        for (const RunResult& r : both.runs[who]) slowest = std::max(slowest, r.firstSeconds * 1e3);
        state.counters[prefix + "_first_window_ms"] = median;
        state.counters[prefix + "_first_window_max_ms"] = slowest;
        state.counters[prefix + "_first_window_max_over_median"] = median > 0 ? slowest / median : 0;
        state.counters[prefix + "_idle_mb"] =
            both.medianOf(who, [](const RunResult& r) { return r.residentMegabytes; });
    }
    const double ours = state.counters["ours_first_window_ms"], peer = state.counters["peer_first_window_ms"];
    state.counters["first_window_ratio"] = ours > 0 ? peer / ours : 0;
    const double oursMemory = state.counters["ours_idle_mb"], peerMemory = state.counters["peer_idle_mb"];
    state.counters["idle_memory_ratio"] = oursMemory > 0 ? peerMemory / oursMemory : 0;
    reportEnds(state, both);
    benchReportPeer(state, key, peer > 0 ? 1e3 / peer : 0, alone, " starts/s");
}

void BM_FirstWindow(benchmark::State& state) {
    firstWindowRow(state, "vnc_first_window", stage().freshStart);
}

void BM_FirstWindowSlowDisk(benchmark::State& state) {
    firstWindowRow(state, "vnc_first_window_slow_disk", stage().slowDiskStart);
}

void BM_SessionMemory(benchmark::State& state) {
    Stage& s = stage();
    const RemoteFrames frames(AnimationKind::FlatBlocks, kLargeRemoteWidth, kLargeRemoteHeight);
    BothRuns both;
    if (!runBoth(state, s.largeSession, RunKind::SessionMemory, &frames, s.largeServer.display(), &both,
                 kFastSource))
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
BENCHMARK(BM_FullChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_PixelNoise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_CappedControl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_FirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_FirstWindowSlowDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_SessionMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK_MAIN();
