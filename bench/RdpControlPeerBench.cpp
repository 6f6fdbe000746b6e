// The RDP control in its container beside xfreerdp (Debian's freerdp2-x11), both as processes on the
// same private Xvfb against the same xrdp session (tests/peers/RdpPeers.h) on 127.0.0.1, one after the
// other, alternating, and watched the same way: a DAMAGE client of the benchmark's own
// (WindowDamageWatcher) times every batch of damage on the viewer's window.
//
// - First frame: from the process start to the first batch of damage after which its window shows the
//   session's root colour (checked at five pixels). The xrdp session stays for the whole run (xrdp
//   keeps a disconnected session), so every connection finds it ready. ratio = peer / ours.
// - Steady frames per second: once the picture is shown, ffplay plays testsrc2 (800 x 600, 60 frames a
//   second) over the whole remote screen; after a warm-up the benchmark counts, for a fixed time, the
//   damage batches on the viewer's window and how many of them changed its middle row (a new picture).
//   ratio = ours / peer.
// "Ours" is this program started again with --rdp-host: a QApplication with NRdpControlWidget showing
// the session at 800 x 600, the server's certificate trusted beforehand (xfreerdp runs with
// /cert:ignore); it calls Connect before it shows the widget, as xfreerdp connects before it makes its
// window. Counters are medians of the iterations. Before each row xfreerdp runs twice alone
// (bench/PeerAlone.h): peer_alone_per_s and peer_per_s are its rate (first frames a second, 1 / first
// frame, or pictures a second) alone and beside ours, and peer_starved is 1, with a warning on
// standard error, when it was below its alone rate beyond the noise. QUENDAL_BENCH_LOGS=<folder> keeps every
// run's log (xfreerdp's at its debug level) and prints the wall-clock times of each start and picture, to set
// beside the logs' own times; such runs are slower and their figures do not count. Needs root (xrdp's
// session), Xvfb, xfreerdp and ffplay; skipped without them. docs/performance.md keeps the figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "PeerAlone.h"
#include "ViewerProcess.h"
#include "WindowDamageWatcher.h"
#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "peers/PeerProcess.h"
#include "peers/RdpPeers.h"
#include "peers/XvfbDisplay.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/RdpControlStartup.h"
#include "platform/rdpcontrol/qt/NRdpControlWidget.h"
#include "support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRemoteWidth = 800;
constexpr int kRemoteHeight = 600;
constexpr uint32_t kRemoteColour = 0xff8000;
constexpr int kColourTolerance = 10;
constexpr double kFirstFrameLimit = 60.0;
constexpr double kVideoWarmUpSeconds = 2.0;
constexpr double kVideoCountSeconds = 5.0;
constexpr double kStopGraceSeconds = 10.0;

std::string gSelf;

struct Stage {
    TempFolder folder{"rdp-control-peer"};
    peers::XvfbDisplay local;
    peers::XrdpPeer server;
    viewerbench::WindowDamageWatcher watcher;
    std::string sessionDisplay;
    std::vector<std::string> ours, peer;
    std::string error;

    Stage() {
        error = peers::XrdpPeer::unavailableReason();
        if (!error.empty()) return;
        if (!peers::runCommand({"sh", "-c", "command -v xfreerdp && command -v ffplay"}).ok()) {
            error = "xfreerdp or ffplay is missing";
            return;
        }
        if (!local.start(folder.path(), 1280, 1024)) {
            error = "Xvfb did not start";
            return;
        }
        if (!server.start(folder.path())) {
            error = server.error();
            return;
        }
        if (!watcher.open(local.display(), &error)) return;
        const std::string trusted = folder.file("trusted");
        if (!NRdpTrustStore(trusted).trust("127.0.0.1", uint16_t(server.port()), server.fingerprint())) {
            error = "the certificate could not be trusted beforehand";
            return;
        }
        setenv("DISPLAY", local.display().c_str(), 1);
        const std::string port = std::to_string(server.port());
        ours = {gSelf, "--rdp-host", port, peers::kRdpTestUser, peers::kRdpTestPassword, trusted};
        peer = {"xfreerdp",
                "/v:127.0.0.1:" + port,
                std::string("/u:") + peers::kRdpTestUser,
                std::string("/p:") + peers::kRdpTestPassword,
                "/cert:ignore",
                "/size:800x600",
                "/bpp:32",
                "+clipboard",
                "/sound:sys:fake",
                std::getenv("QUENDAL_BENCH_LOGS") ? "/log-level:DEBUG" : "/log-level:ERROR"};
    }
};

Stage& stage() {
    static Stage instance;
    return instance;
}

struct RunResult {
    double firstFrameSeconds = -1;
    viewerbench::WindowDamageWatcher::FrameCount frames;
    std::string error;
};

// "hh:mm:ss.mmm" in UTC, as the viewers' logs write their times.
std::string wallClockText(std::chrono::system_clock::time_point at) {
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 86400000;
    char text[32];
    std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

RunResult runViewer(const std::vector<std::string>& program, const std::string& name, bool video) {
    Stage& s = stage();
    RunResult result;
    viewerbench::ViewerProcess viewer(kStopGraceSeconds);
    // QUENDAL_BENCH_LOGS names a folder that keeps every run's log, xfreerdp's at its debug level (the
    // control's own log has the steps of its first picture), and a line on stderr with the wall-clock
    // times of the start and of the picture seen, to set beside the logs' times. Slower: for finding
    // where the time goes, not for the figures.
    const char* keep = std::getenv("QUENDAL_BENCH_LOGS");
    static int runNumber = 0;
    const std::string logName =
        keep ? std::string(keep) + "/" + name + "-" + std::to_string(++runNumber) + ".log"
             : s.folder.file(name + ".log");
    const auto wallStart = std::chrono::system_clock::now();
    const auto start = Clock::now();
    if (!viewer.start(program, logName)) {
        result.error = name + " did not start";
        return result;
    }
    s.watcher.watch(viewer.pid());
    Clock::time_point shown;
    if (!s.watcher.waitForColour(kRemoteColour, kColourTolerance,
                                 start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(kFirstFrameLimit)),
                                 &shown)) {
        result.error = name + " showed no remote picture (" + s.watcher.lastLook() + ")";
        return result;
    }
    result.firstFrameSeconds = std::chrono::duration<double>(shown - start).count();
    if (keep)
        std::fprintf(
            stderr, "%s: started %s, picture seen %s, first frame %.0f ms\n", logName.c_str(),
            wallClockText(wallStart).c_str(),
            wallClockText(wallStart +
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(shown - start))
                .c_str(),
            result.firstFrameSeconds * 1e3);
    if (video) {
        if (s.sessionDisplay.empty()) s.sessionDisplay = s.server.waitForSessionDisplay();
        peers::PeerProcess player;
        const std::string size = std::to_string(kRemoteWidth) + "x" + std::to_string(kRemoteHeight);
        if (!player.start({"env", "DISPLAY=" + s.sessionDisplay, "ffplay", "-hide_banner", "-loglevel",
                           "error", "-nostats", "-an", "-noborder", "-left", "0", "-top", "0", "-f", "lavfi",
                           "-i", "testsrc2=size=" + size + ":rate=60"},
                          s.folder.file("ffplay.log"))) {
            result.error = "ffplay did not start";
            return result;
        }
        s.watcher.countFrames(kVideoWarmUpSeconds, false);
        result.frames = s.watcher.countFrames(kVideoCountSeconds);
        if (!player.running()) result.error = "ffplay ended; its log is " + s.folder.file("ffplay.log");
        player.stop();
    }
    viewer.stop();
    return result;
}

// xfreerdp alone, twice, before a row: its first frames a second or its pictures a second.
const PeerAlone& peerAlone(bool video) {
    return benchPeerAlone(video ? "rdp_steady_fps" : "rdp_first_frame", 2, [video] {
        RunResult result = runViewer(stage().peer, "xfreerdp", video);
        if (!result.error.empty()) return 0.0;
        if (video) return double(result.frames.changedPictures) / kVideoCountSeconds;
        return result.firstFrameSeconds > 0 ? 1 / result.firstFrameSeconds : 0.0;
    });
}

bool runBoth(benchmark::State& state, bool video, std::vector<RunResult>* ours,
             std::vector<RunResult>* peer) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    (void)peerAlone(video);
    int64_t iteration = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (iteration % 2 == 0);
            RunResult result = runViewer(oursNow ? s.ours : s.peer, oursNow ? "ours" : "xfreerdp", video);
            if (!result.error.empty()) {
                state.SkipWithError(result.error.c_str());
                return false;
            }
            (oursNow ? ours : peer)->push_back(result);
        }
        state.SetIterationTime(video ? kVideoCountSeconds : ours->back().firstFrameSeconds);
        ++iteration;
    }
    return true;
}

void BM_FirstFrame(benchmark::State& state) {
    std::vector<RunResult> ours, peer;
    if (!runBoth(state, false, &ours, &peer)) return;
    std::vector<double> o, p;
    for (const RunResult& r : ours) o.push_back(r.firstFrameSeconds);
    for (const RunResult& r : peer) p.push_back(r.firstFrameSeconds);
    state.counters["ours_ms"] = benchMedian(o) * 1e3;
    state.counters["peer_ms"] = benchMedian(p) * 1e3;
    state.counters["ratio"] = benchMedian(o) > 0 ? benchMedian(p) / benchMedian(o) : 0;
    benchReportPeer(state, "rdp_first_frame", benchMedian(p) > 0 ? 1 / benchMedian(p) : 0, peerAlone(false),
                    " first frames/s");
}

void BM_SteadyFramesPerSecond(benchmark::State& state) {
    std::vector<RunResult> ours, peer;
    if (!runBoth(state, true, &ours, &peer)) return;
    auto rate = [](const std::vector<RunResult>& runs, bool pictures) {
        std::vector<double> perSecond;
        for (const RunResult& r : runs)
            perSecond.push_back(double(pictures ? r.frames.changedPictures : r.frames.damageBatches) /
                                kVideoCountSeconds);
        return benchMedian(perSecond);
    };
    const double o = rate(ours, true), p = rate(peer, true);
    state.counters["ours_fps"] = o;
    state.counters["peer_fps"] = p;
    state.counters["ratio"] = p > 0 ? o / p : 0;
    state.counters["ours_damage/s"] = rate(ours, false);
    state.counters["peer_damage/s"] = rate(peer, false);
    benchReportPeer(state, "rdp_steady_fps", p, peerAlone(true), " pictures/s");
}

BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SteadyFramesPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void offerRdpHost(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferRdpControl);
}

// The viewer side of "ours": port, user, password and the trusted-certificates file.
int runRdpHost(int argc, char** argv) {
    if (argc < 6) return 2;
    nstartup(&offerRdpHost);
    int status = 0;
    {
        QApplication application(argc, argv);
        NRdpTrustStore::setDefaultPath(argv[5]);
        NRdpControlWidget widget;
        if (!widget.setControl(kNRdpControlClassIdText)) return 3;
        NComPtr<IMsRdpClient> client;
        widget.queryInterface(IMsRdpClient::kIID, client.putVoid());
        NComPtr<IMsRdpClientAdvancedSettings> advanced;
        widget.queryInterface(IMsRdpClientAdvancedSettings::kIID, advanced.putVoid());
        if (!client || !advanced) return 4;
        (void)client->put_Server(u"127.0.0.1");
        (void)client->put_UserName(nrdpUTF16(argv[3]).c_str());
        (void)client->put_DesktopWidth(kRemoteWidth);
        (void)client->put_DesktopHeight(kRemoteHeight);
        (void)advanced->put_RDPPort(std::atoi(argv[2]));
        (void)advanced->put_ClearTextPassword(nrdpUTF16(argv[4]).c_str());
        nrdpSetAudioSubsystems("fake", "fake");
        // The connection starts before the window is shown, as a viewer does that hands the control
        // its settings and then shows it: making the first window of a Qt process on X11 loads the
        // GL integration (Mesa), which the connection's thread need not wait for.
        if (client->Connect() != kNComOK) return 5;
        widget.resize(kRemoteWidth, kRemoteHeight);
        widget.show();
        QObject::connect(&widget, &NRdpControlWidget::OnDisconnected, &application,
                         [](int) { QApplication::quit(); });
        signal(SIGTERM, [](int) { _exit(0); });
        status = application.exec();
    }
    nshutdown();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--rdp-host") == 0) return runRdpHost(argc, argv);
    gSelf = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
