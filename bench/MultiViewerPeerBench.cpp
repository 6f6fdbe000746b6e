// The multi-viewer as a user opens it, beside nine xtigervncviewer processes on the same nine desktops.
//
// Nine Xtigervnc servers at 1280 x 720 on 127.0.0.1, each playing the flat-blocks animation of
// RemoteAnimation.h at kSourceFramesPerSecond; one private Xvfb (no window manager) for both sides,
// one side after the other, alternating, kIterations times; counters are medians.
//
// - Ours: the program itself (QUENDAL_BENCH_PROGRAM) in a fresh home of its own holding the nine
//   computers. Once its computer list has settled, all are selected (Ctrl+A) and opened with Return,
//   as a user opens them; the multi-viewer opens at its own default size and place. The pointer is
//   then moved off the window.
// - The peer's: nine xtigervncviewer windows side by side at the remote size.
// - Both are watched the same way by a DAMAGE client of the benchmark's own (WindowDamageWatcher): the
//   nine pictures are found on the screen (inside our window's tiles, or one per peer window), and
//   after every batch of damage each picture's counter band is read back from the screen: a frame is
//   counted when its number changed (tile_fps, the median over the nine pictures). A side whose
//   pictures did not all show counts as failed.
// - CPU: utime + stime of the viewer processes over kCountSeconds (cpu_ms), and the same with the X
//   server's (cpu_with_x_ms: the Xvfb composes the peers' pictures and takes ours from shared
//   memory); the watcher reads nothing meanwhile. cpu_ratio and cpu_with_x_ratio are ours over the
//   peer's: the aim is 0.5 or less with all nine on screen at the default size. source_fps is what the
//   sources drew while the peer was counted, peer_fps_of_source the peer's tile rate over it:
//   peer_below_source is 1 when the peer showed less than nine tenths of the source's frames (its CPU
//   then understates what it would cost).
// - The peer alone: before the rows the nine peers play twice by themselves (bench/PeerAlone.h):
//   peer_alone_per_s is their tile rate then, peer_per_s beside ours, and peer_starved is 1 (with a
//   warning on standard error) when they showed fewer frames beside ours than alone beyond the noise
//   of the alone runs.
// - Waiting: the same nine desktops asking for a VNC password. Ours opened the same way, its
//   authentication dialog waiting with nine spinning tiles behind it, against nine xtigervncviewers
//   waiting in their password dialogs: CPU over kCountSeconds as a share of one core
//   (ours_waiting_core_percent, peer_waiting_core_percent). The aim for ours is 2 % or less.
//
// load_average is the machine's one-minute load average at the start of the run. The machine is shared:
// run the benchmark pinned to cores of its own (taskset -c ...); its children inherit the pinning.
// For a profile, MULTIVIEWER_BENCH_HOLD=<seconds> keeps our multi-viewer, playing or waiting, that
// long before it is measured (its process id on standard error).
//
// Needs Xvfb, Xtigervnc, xtigervncviewer and xdotool; skipped without them. docs/performance.md keeps
// the figures.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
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

constexpr int kDesktops = 9;
constexpr int kRemoteWidth = 1280;
constexpr int kRemoteHeight = 720;
constexpr int kPeerGap = 60;  // between the peers' windows, so the pictures are told apart
constexpr int kLocalWidth = 3 * kRemoteWidth + 2 * kPeerGap;
constexpr int kLocalHeight = 3 * kRemoteHeight + 2 * kPeerGap;
constexpr double kSourceFramesPerSecond = 10.0;
constexpr int kServerFrameRate = 60;
constexpr double kWarmUpSeconds = 5.0;
constexpr double kCountSeconds = 5.0;
constexpr double kFindSeconds = 3.0;
constexpr double kWaitLimit = 90.0;  // seconds a step may take before the run counts as failed
constexpr int kIterations = 3;
constexpr char kPassword[] = "mv-bench";

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// utime + stime of a process (all its threads), in milliseconds.
double cpuMilliseconds(pid_t pid) {
    return 1000.0 * processtimes::taskTimes("/proc/" + std::to_string(pid)).cpu;
}

std::vector<std::string> environmentList(const QProcessEnvironment& environment) {
    std::vector<std::string> list;
    for (const QString& entry : environment.toStringList()) list.push_back(entry.toStdString());
    return list;
}

// The ids of the shown windows whose name matches `pattern` (xdotool's regular expression).
std::vector<std::string> windowsNamed(const std::string& display, const std::string& pattern) {
    peers::CommandResult found =
        peers::runOnDisplay(display, {"xdotool", "search", "--onlyvisible", "--name", pattern});
    std::vector<std::string> ids;
    std::istringstream lines(found.output);
    for (std::string id; lines >> id;) ids.push_back(id);
    return ids;
}

// Waits for `count` shown windows named so; false at the deadline.
bool waitForWindows(const std::string& display, const std::string& pattern, size_t count,
                    Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (windowsNamed(display, pattern).size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct Stage {
    TempFolder folder{"multiviewer-peer"};
    peers::XvfbDisplay local;
    std::vector<std::unique_ptr<peers::TigerVNCServer>> playing, asking;
    std::vector<std::unique_ptr<RemoteAnimation>> animations;
    WindowDamageWatcher watcher;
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
        if (!peers::writeVNCPasswordFile(folder.file("vncpasswd"), kPassword)) {
            error = "cannot write the VNC password file";
            return;
        }
        const RemoteFrames frames(AnimationKind::FlatBlocks, kRemoteWidth, kRemoteHeight);
        for (int i = 0; i < kDesktops; ++i) {
            peers::TigerVNCOptions options;
            options.width = kRemoteWidth;
            options.height = kRemoteHeight;
            options.extraArguments = {"-FrameRate=" + std::to_string(kServerFrameRate)};
            playing.push_back(std::make_unique<peers::TigerVNCServer>());
            if (!playing.back()->start(folder.path(), options)) {
                error = "Xtigervnc did not start";
                return;
            }
            animations.push_back(
                std::make_unique<RemoteAnimation>(playing.back()->display(), frames, kSourceFramesPerSecond));
            if (!animations.back()->start(&error)) return;
            options.securityTypes = "VncAuth";
            options.passwordFile = folder.file("vncpasswd");
            asking.push_back(std::make_unique<peers::TigerVNCServer>());
            if (!asking.back()->start(folder.path(), options)) {
                error = "Xtigervnc did not start";
                return;
            }
        }
        if (!watcher.open(local.display(), &error)) return;
    }
    std::vector<std::string> peerEnvironment() const {
        return {"DISPLAY=" + local.display(), "HOME=" + folder.path()};
    }
    int64_t sourceFrames() const {
        int64_t drawn = 0;
        for (const auto& animation : animations) drawn += animation->framesDrawn();
        return drawn;
    }
};

Stage& stage() {
    static Stage instance;
    return instance;
}

struct SideResult {
    double cpuMs = 0;
    double cpuWithXMs = 0;
    double tileFramesPerSecond = 0;    // the median over the pictures
    double sourceFramesPerSecond = 0;  // what each source drew meanwhile, on average
    std::string error;
};

// CPU of the processes (and of the X server) over kCountSeconds.
void measureCpu(const std::vector<pid_t>& pids, SideResult* result) {
    Stage& s = stage();
    const pid_t x = s.local.pid();
    double before = 0, xBefore = cpuMilliseconds(x);
    for (pid_t pid : pids) before += cpuMilliseconds(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(kCountSeconds));
    double after = 0, xAfter = cpuMilliseconds(x);
    for (pid_t pid : pids) after += cpuMilliseconds(pid);
    result->cpuMs = after - before;
    result->cpuWithXMs = result->cpuMs + (xAfter - xBefore);
}

// The nine pictures found on the screen, then counted for kCountSeconds.
void countFrames(SideResult* result) {
    Stage& s = stage();
    const RemoteFrames frames(AnimationKind::FlatBlocks, kRemoteWidth, kRemoteHeight);
    std::vector<WindowDamageWatcher::PicturePlace> places;
    if (!s.watcher.findPictures(frames, kDesktops, kFindSeconds, &places)) {
        result->error = "the nine pictures were not all on the screen: " + s.watcher.lastLook();
        return;
    }
    const int64_t drawnBefore = s.sourceFrames();
    const auto counts = s.watcher.countPictureFrames(frames, places, kCountSeconds);
    result->sourceFramesPerSecond = double(s.sourceFrames() - drawnBefore) / kDesktops / kCountSeconds;
    std::vector<double> rates;
    for (const auto& count : counts) rates.push_back(double(count.frames) / kCountSeconds);
    result->tileFramesPerSecond = benchMedian(rates);
}

// With MULTIVIEWER_BENCH_HOLD set, waits that many seconds before a measurement of ours.
void holdForAProfile(pid_t pid, const char* what) {
    const char* hold = getenv("MULTIVIEWER_BENCH_HOLD");
    if (!hold) return;
    fprintf(stderr, "holding the multi-viewer (%s), process %d\n", what, int(pid));
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(hold)));
}

// Moves the pointer to the screen's bottom right corner, where no window lies.
void pointerAway() {
    (void)peers::runOnDisplay(
        stage().local.display(),
        {"xdotool", "mousemove", std::to_string(kLocalWidth - 1), std::to_string(kLocalHeight - 1)});
}

// A home of the program's own with the computers stored as the editor stores them.
bool makeHome(const TempFolder& world, const std::vector<std::unique_ptr<peers::TigerVNCServer>>& servers) {
    if (!makeProgramWorld(world)) return false;
    for (const char* name : {"home/.config", "home/.config/Quendal", "home/.config/Quendal/servers"})
        if (mkdir(world.file(name).c_str(), 0700) != 0) return false;
    for (size_t i = 0; i < servers.size(); ++i) {
        char uid[64];
        snprintf(uid, sizeof uid, "B5000000-0000-0000-0000-%012zu", i + 1);
        NRef<NMutableDictionary> computer = NMutableDictionary::dictionary();
        computer->setObjectForKey(NString::stringWithUTF8String(uid).get(), NSTR("serverUid"));
        computer->setObjectForKey(NSTR("connectionTypeVNC"), NSTR("connectionType"));
        computer->setObjectForKey(
            NString::stringWithUTF8String(("Desk " + std::to_string(i + 1)).c_str()).get(), NSTR("name"));
        computer->setObjectForKey(NSTR("127.0.0.1"), NSTR("address"));
        computer->setObjectForKey(NNumber::numberWithInt(servers[i]->port()).get(), NSTR("port"));
        NRef<NData> data = NPropertyList::dataWithPropertyList(computer.get());
        const std::string path = world.file("home/.config/Quendal/servers/") + uid + ".qdserver";
        if (!data || !data->writeToFile(NString::stringWithUTF8String(path.c_str()).get()).isOK())
            return false;
    }
    return true;
}

// Our program over the nine computers of `servers`, opened as a user opens them; `ready` is the
// window that shows when the multi-viewer is where it will be measured.
struct OursRun {
    TempFolder world{"multiviewer-ours"};
    viewerbench::ViewerProcess program{10.0};
    std::string error;

    bool open(const std::vector<std::unique_ptr<peers::TigerVNCServer>>& servers, const std::string& ready) {
        Stage& s = stage();
        if (!makeHome(world, servers)) {
            error = "cannot make the program's home";
            return false;
        }
        const std::vector<std::string> environment =
            environmentList(programEnvironmentOnDisplay(world, s.local.display()));
        if (!program.start({QUENDAL_BENCH_PROGRAM, "--appcast=http://127.0.0.1:9/appcast.xml"},
                           world.file("program.log"), environment)) {
            error = "the program did not start";
            return false;
        }
        // Events queue on the watcher's connection until it reads them: none is lost before this.
        s.watcher.watch(program.pid());
        Clock::time_point shown;
        if (!s.watcher.waitForFirstWindow(after(kWaitLimit), &shown)) {
            error = "the program showed no window";
            return false;
        }
        // The computer list has settled (its computers read and drawn) when its window has had no
        // damage for half a second.
        if (!s.watcher.waitForQuiet(0.5, after(kWaitLimit))) {
            error = "the computer list did not settle";
            return false;
        }
        const std::vector<std::string> lists = windowsNamed(s.local.display(), "^Quendal - Computer list$");
        if (lists.empty()) {
            error = "no computer list";
            return false;
        }
        const std::string display = s.local.display();
        (void)peers::runOnDisplay(display, {"xdotool", "windowfocus", "--sync", lists[0]});
        (void)peers::runOnDisplay(display, {"xdotool", "key", "--delay", "100", "ctrl+a", "Return"});
        if (!waitForWindows(display, ready, 1, after(kWaitLimit))) {
            const std::vector<std::string> opened = windowsNamed(display, "Observing");
            error = opened.empty() ? "no multi-viewer opened" : "the multi-viewer opened without all nine";
            return false;
        }
        pointerAway();
        return true;
    }
};

SideResult runOurs() {
    Stage& s = stage();
    SideResult result;
    OursRun run;
    if (!run.open(s.playing, "^Quendal - Observing \\(9\\)$")) {
        result.error = run.error;
        return result;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    holdForAProfile(run.program.pid(), "playing");
    measureCpu({run.program.pid()}, &result);
    countFrames(&result);
    if (!run.program.stop()) fprintf(stderr, "the program did not end by itself on SIGTERM\n");
    return result;
}

// Nine xtigervncviewers over the servers, each at the remote size in its place of a 3 x 3 grid.
struct PeersRun {
    std::vector<std::unique_ptr<viewerbench::ViewerProcess>> viewers;
    std::vector<pid_t> pids;
    std::string error;

    bool start(const std::vector<std::unique_ptr<peers::TigerVNCServer>>& servers) {
        Stage& s = stage();
        for (size_t i = 0; i < servers.size(); ++i) {
            const int x = int(i % 3) * (kRemoteWidth + kPeerGap), y = int(i / 3) * (kRemoteHeight + kPeerGap);
            std::vector<std::string> arguments = {"xtigervncviewer", "-geometry",
                                                  std::to_string(kRemoteWidth) + "x" +
                                                      std::to_string(kRemoteHeight) + "+" +
                                                      std::to_string(x) + "+" + std::to_string(y),
                                                  "127.0.0.1::" + std::to_string(servers[i]->port())};
            viewers.push_back(std::make_unique<viewerbench::ViewerProcess>(10.0));
            if (!viewers.back()->start(arguments, s.folder.file("peer" + std::to_string(i) + ".log"),
                                       s.peerEnvironment())) {
                error = "xtigervncviewer did not start";
                return false;
            }
            pids.push_back(viewers.back()->pid());
        }
        s.watcher.watchAll(pids);
        pointerAway();
        return true;
    }
    ~PeersRun() {
        for (auto& viewer : viewers) viewer->stop();
    }
};

SideResult runPeers() {
    Stage& s = stage();
    SideResult result;
    PeersRun run;
    if (!run.start(s.playing)) {
        result.error = run.error;
        return result;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    measureCpu(run.pids, &result);
    countFrames(&result);
    return result;
}

// The side's CPU while nine computers wait for their VNC passwords, as a share of one core.
double oursWaiting(std::string* error) {
    Stage& s = stage();
    OursRun run;
    if (!run.open(s.asking, "^Authentication: ")) {
        *error = run.error;
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(2.0));  // the dialog and the tiles settle
    holdForAProfile(run.program.pid(), "waiting");
    SideResult result;
    measureCpu({run.program.pid()}, &result);
    (void)run.program.stop();
    return result.cpuMs / (kCountSeconds * 10.0);
}

double peersWaiting(std::string* error) {
    Stage& s = stage();
    PeersRun run;
    if (!run.start(s.asking)) {
        *error = run.error;
        return -1;
    }
    if (!waitForWindows(s.local.display(), "VNC authentication", kDesktops, after(kWaitLimit))) {
        *error = "the xtigervncviewers did not all ask for their passwords";
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(2.0));
    SideResult result;
    measureCpu(run.pids, &result);
    return result.cpuMs / (kCountSeconds * 10.0);
}

void BM_NineDesktops(benchmark::State& state) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const double load = processtimes::loadAverage();
    const PeerAlone& alone = benchPeerAlone("multiviewer_nine_peers", 2, [] {
        SideResult result = runPeers();
        return result.error.empty() ? result.tileFramesPerSecond : 0.0;
    });
    std::vector<SideResult> ours, peers;
    std::vector<double> oursWait, peersWait;
    int64_t iteration = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (iteration % 2 == 0);
            SideResult result = oursNow ? runOurs() : runPeers();
            if (result.error.empty() && result.tileFramesPerSecond <= 0)
                result.error = "no frame was counted";
            if (!result.error.empty()) {
                state.SkipWithError(((oursNow ? "ours: " : "peer: ") + result.error).c_str());
                return;
            }
            (oursNow ? ours : peers).push_back(result);
            std::string error;
            const double waiting = oursNow ? oursWaiting(&error) : peersWaiting(&error);
            if (waiting < 0) {
                state.SkipWithError(((oursNow ? "ours waiting: " : "peer waiting: ") + error).c_str());
                return;
            }
            (oursNow ? oursWait : peersWait).push_back(waiting);
        }
        state.SetIterationTime(kCountSeconds);
        ++iteration;
    }
    auto med = [](const std::vector<SideResult>& runs, double SideResult::*field) {
        std::vector<double> values;
        for (const SideResult& r : runs) values.push_back(r.*field);
        return benchMedian(values);
    };
    const double oursCpu = med(ours, &SideResult::cpuMs), peerCpu = med(peers, &SideResult::cpuMs);
    const double oursWithX = med(ours, &SideResult::cpuWithXMs),
                 peerWithX = med(peers, &SideResult::cpuWithXMs);
    const double peerFps = med(peers, &SideResult::tileFramesPerSecond);
    const double source = med(peers, &SideResult::sourceFramesPerSecond);
    state.counters["ours_cpu_ms"] = oursCpu;
    state.counters["peer_cpu_ms"] = peerCpu;
    state.counters["cpu_ratio"] = peerCpu > 0 ? oursCpu / peerCpu : 0;
    state.counters["ours_cpu_with_x_ms"] = oursWithX;
    state.counters["peer_cpu_with_x_ms"] = peerWithX;
    state.counters["cpu_with_x_ratio"] = peerWithX > 0 ? oursWithX / peerWithX : 0;
    state.counters["ours_tile_fps"] = med(ours, &SideResult::tileFramesPerSecond);
    state.counters["peer_tile_fps"] = peerFps;
    state.counters["source_fps"] = source;
    state.counters["peer_fps_of_source"] = source > 0 ? peerFps / source : 0;
    state.counters["peer_below_source"] = source > 0 && peerFps < 0.9 * source ? 1 : 0;
    state.counters["ours_waiting_core_percent"] = benchMedian(oursWait);
    state.counters["peer_waiting_core_percent"] = benchMedian(peersWait);
    state.counters["load_average"] = load;
    if (source > 0 && peerFps < 0.9 * source)
        fprintf(stderr, "the peer showed %.1f of the source's %.1f frames a second\n", peerFps, source);
    benchReportPeer(state, "multiviewer_nine_peers", peerFps, alone, " frames/s");
}

}  // namespace

BENCHMARK(BM_NineDesktops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

BENCHMARK_MAIN();
