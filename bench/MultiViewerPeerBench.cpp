// The multi-viewer watching nine animated desktops beside nine xtigervncviewer processes watching the
// same nine: nine Xtigervnc servers at 1280 x 720 on 127.0.0.1, each playing the flat-blocks animation
// of RemoteAnimation.h at kSourceFramesPerSecond, one private Xvfb (GLX through Mesa's llvmpipe, no
// window manager) for both viewers, one viewer side after the other.
//
// - Ours: this program started again as a child (`--multiviewer-child`), which opens a multi-viewer
//   over the nine servers in an 1800 x 1000 window. After every frame it shows, the child reads each
//   tile's counter band from the frame buffer the tile has just drawn and counts the frames whose
//   number changed (a tile is 0.3 of the remote size: the band cannot be read back from the screen).
// - The peer's: nine xtigervncviewer processes, each window at a place of its own on a 3840 x 2200
//   screen; a DAMAGE client of the benchmark's own (WindowDamageWatcher) counts, window by window,
//   the batches of damage after which the window's counter band shows another frame's number.
//
// With the source slower than both viewers, both show every frame (the fps counters say whether they
// did); what differs is the CPU time the viewer side spends meanwhile: utime + stime of the viewer
// processes over kCountSeconds (cpu_ms), and the same with the X server's (cpu_with_x_ms: the Xvfb
// composes the peer's pictures and takes ours as whole-window images). cpu_ratio and
// cpu_with_x_ratio are ours over the peer's: the aim is 0.5 or less.
//
// Ours draws as the program does on this display: where the only OpenGL is a software rasteriser the
// processor draws and presents through Qt's backing store (docs/viewer.md, "Which path presents");
// `--gl:desktop` (the program's own choice of the same name) makes the multi-viewer draw with the
// display's GL (llvmpipe) instead.
//
// Needs Xvfb, Xtigervnc and xtigervncviewer; skipped without them. docs/performance.md keeps the figures.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RemoteAnimation.h"
#include "ViewerProcess.h"
#include "WindowDamageWatcher.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "foundation/text/NString.h"
#include "media/codecs/CodecsStartup.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "multiviewer/MQDMultiViewerWindow.h"
#include "multiviewer/QDMultiViewerController.h"
#include "multiviewer/qt/MultiViewerQtStartup.h"
#include "multiviewer/qt/QDMVRendererView.h"
#include "multiviewer/qt/QDQtMultiViewer.h"
#include "multiviewer/scene/QDGLMultiViewerRenderer.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "renderer/api/RFBFramebuffer.h"
#include "renderer/layers/QDGLLayer.h"
#include "rfb/RFBStartup.h"
#include "servers/ServersStartup.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBSettings.h"
#include "support/TestFiles.h"
#include "ui/widgets/WidgetsStartup.h"

namespace {

using Clock = std::chrono::steady_clock;
using viewerbench::AnimationKind;
using viewerbench::RemoteAnimation;
using viewerbench::RemoteFrames;

constexpr int kDesktops = 9;
constexpr int kRemoteWidth = 1280;
constexpr int kRemoteHeight = 720;
constexpr int kLocalWidth = 3840;
constexpr int kLocalHeight = 2200;
constexpr double kSourceFramesPerSecond = 10.0;
constexpr int kServerFrameRate = 60;
constexpr double kWarmUpSeconds = 5.0;
constexpr double kCountSeconds = 5.0;
constexpr int kIterations = 3;
constexpr char kChildFlag[] = "--multiviewer-child";
constexpr char kKeepGLFlag[] = "--gl:desktop";
// The multi-viewer draws with the display's GL even where it is a software rasteriser.
bool gKeepDisplayGL = false;

// ---- the child: the multi-viewer ----

std::atomic<int> gChildSignal{0};

void childSignal(int number) {
    gChildSignal = number;
}

class ChildHost : public NObject, public MQDMultiViewerHost {
    N_OBJECT(ChildHost)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ChildHost)
        N_CAST_AS(MQDMultiViewerHost)
        return NObject::cast(token);
    }
    void connect(RFBServerSettings*, bool, bool) override {}
    void removeMultiViewerController(QDMultiViewerController*) override {}
    NRef<NArray> sessionItemsForRequest(NArray* sessions) override { return NRef<NArray>(sessions); }
};

void childStartup(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferMultiViewerQt);
    catalog.include(nstartupOfferMediaQt);
    catalog.include(nstartupOfferWidgets);
    catalog.include(nstartupOfferRFB);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferServers);
}

// The counter band of a tile's frame buffer, or -1.
int64_t tileCounter(QDGLMultiViewerRenderer* scene, int index, const RemoteFrames& frames) {
    NRef<MQDPRenderer> tile = scene->rendererForItem(index);
    NRef<NArray> layers = tile ? tile->layers() : nullptr;
    auto* layer =
        layers && layers->count() ? ncast<QDGLFrameBufferLayer>(layers->objectAtIndexNoRetain(0)) : nullptr;
    NRef<RFBFramebuffer> buffer = layer ? layer->frameBuffer() : nullptr;
    if (!buffer) return -1;
    NLockGuard hold(buffer->lock());
    const NIntSize size = buffer->size();
    if (size.width < kRemoteWidth || size.height < kRemoteHeight || !buffer->pixelData()) return -1;
    return frames.readCounter([&](int x, int y) -> int64_t {
        const uint8_t* p = buffer->pixelData() + int64_t(y) * buffer->bytesPerRow() + int64_t(x) * 4;
        return (int64_t(p[0]) << 16) | (int64_t(p[1]) << 8) | p[2];
    });
}

int runChild(int argc, char** argv) {
    // argv: program, flag, counts file, ports..., and the GL choice.
    if (argc < 4) return 2;
    const std::string countsFile = argv[2];
    std::vector<int> ports;
    bool keepDisplayGL = false;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == kKeepGLFlag)
            keepDisplayGL = true;
        else
            ports.push_back(std::atoi(argv[i]));
    }
    signal(SIGUSR1, childSignal);
    signal(SIGUSR2, childSignal);
    signal(SIGTERM, childSignal);
    if (keepDisplayGL) nd3d11KeepDisplayGL();
    nstartup(&childStartup);
    QApplication application(argc, argv);
    QtEventFilter filter;
    application.installEventFilter(&filter);

    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    settings->setDoubleForKey(0.0, NSTR("multiViewerGridItemWidth"));
    settings->setDoubleForKey(2.0, NSTR("multiViewerSlideshowPeriod"));
    settings->setBoolForKey(true, NSTR("multiViewerShowServerInfo"));
    settings->setIntForKey(0, NSTR("multiViewerServerTitleType"));
    settings->setBoolForKey(true, NSTR("multiViewerShowUserIcon"));
    settings->setIntForKey(1, NSTR("multiViewerImageQuality"));
    settings->setBoolForKey(false, NSTR("multiViewerMoveMouseOnConnect"));
    NRef<NMutableArray> computers = NMutableArray::array();
    for (size_t i = 0; i < ports.size(); ++i) {
        NRef<NString> name = NString::stringWithUTF8String(("desk" + std::to_string(i)).c_str());
        NRef<RFBServerSettings> computer = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, name.get(), NSTR("127.0.0.1"), nullptr);
        ncast<RFBSettings>(computer.get())->setPort(ports[i]);
        computers->addObject(computer.get());
    }
    NRef<QDQtMultiViewer> window;
    QDMultiViewerController::Services services;
    services.host = nnew<ChildHost>();
    services.appSettings = settings;
    services.makeWindow = [&](QDMultiViewerController* c) {
        window = nnew<QDQtMultiViewer>(c);
        return NRef<MQDMultiViewerWindow>(window.get());
    };
    NRef<QDMultiViewerController> controller = nnew<QDMultiViewerController>(computers.get(), services);
    if (!controller->start()) return 3;
    window->window()->resize(1800, 1000);

    const RemoteFrames frames(AnimationKind::FlatBlocks, kRemoteWidth, kRemoteHeight);
    std::vector<int64_t> last(ports.size(), -1), shown(ports.size(), 0);
    bool counting = false;
    QDMVRendererView* view = window->rendererView();
    view->framePresented = [&] {
        if (!counting) return;
        for (size_t i = 0; i < ports.size(); ++i) {
            const int64_t counter = tileCounter(view->renderer(), int(i), frames);
            if (counter >= 0 && counter != last[i]) {
                last[i] = counter;
                ++shown[i];
            }
        }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int number = gChildSignal.exchange(0);
        if (number == SIGUSR1) {
            counting = true;
            std::fill(shown.begin(), shown.end(), 0);
        } else if (number == SIGUSR2) {
            counting = false;
            std::ofstream out(countsFile + ".part");
            for (int64_t n : shown) out << n << "\n";
            out.close();
            std::rename((countsFile + ".part").c_str(), countsFile.c_str());
        } else if (number == SIGTERM) {
            application.quit();
        }
    });
    poll.start(10);
    application.exec();
    window->close();
    controller = nullptr;
    window = nullptr;
    return 0;
}

// ---- the benchmark ----

// utime + stime of a process, in milliseconds.
double cpuMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Stage {
    TempFolder folder{"multiviewer-peer"};
    peers::XvfbDisplay local;
    std::vector<std::unique_ptr<peers::TigerVNCServer>> servers;
    std::vector<std::unique_ptr<RemoteAnimation>> animations;
    viewerbench::WindowDamageWatcher watcher;
    pid_t xServer = -1;
    std::string error;
    std::string self;

    Stage() {
        char path[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        self = n > 0 ? std::string(path, size_t(n)) : std::string();
        if (!local.start(folder.path(), kLocalWidth, kLocalHeight) || !local.waitForOpenGL()) {
            error = "Xvfb with OpenGL did not start";
            return;
        }
        xServer = local.pid();
        const RemoteFrames frames(AnimationKind::FlatBlocks, kRemoteWidth, kRemoteHeight);
        for (int i = 0; i < kDesktops; ++i) {
            servers.push_back(std::make_unique<peers::TigerVNCServer>());
            peers::TigerVNCOptions options;
            options.width = kRemoteWidth;
            options.height = kRemoteHeight;
            options.extraArguments = {"-FrameRate=" + std::to_string(kServerFrameRate)};
            if (!servers.back()->start(folder.path(), options)) {
                error = "Xtigervnc did not start";
                return;
            }
            animations.push_back(
                std::make_unique<RemoteAnimation>(servers.back()->display(), frames, kSourceFramesPerSecond));
            if (!animations.back()->start(&error)) return;
        }
        if (!watcher.open(local.display(), &error)) return;
    }
    std::vector<std::string> environment() const {
        return {"DISPLAY=" + local.display(), "QT_QPA_PLATFORM=xcb", "LIBGL_ALWAYS_SOFTWARE=1"};
    }
};

Stage& stage() {
    static Stage instance;
    return instance;
}

struct SideResult {
    double cpuMs = 0;
    double cpuWithXMs = 0;
    double framesPerSecond = 0;  // median over the tiles
    std::string error;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CPU of the processes (and the X server) over kCountSeconds.
void measureCpu(const std::vector<pid_t>& pids, SideResult* result) {
    Stage& s = stage();
    double before = 0, xBefore = s.xServer > 0 ? cpuMilliseconds(s.xServer) : 0;
    for (pid_t pid : pids) before += cpuMilliseconds(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(kCountSeconds));
    double after = 0, xAfter = s.xServer > 0 ? cpuMilliseconds(s.xServer) : 0;
    for (pid_t pid : pids) after += cpuMilliseconds(pid);
    result->cpuMs = after - before;
    result->cpuWithXMs = result->cpuMs + (xAfter - xBefore);
}

SideResult runOurs() {
    Stage& s = stage();
    SideResult result;
    const std::string counts = s.folder.file("counts.txt");
    std::remove(counts.c_str());
    std::vector<std::string> arguments = {s.self, kChildFlag, counts};
    for (const auto& server : s.servers) arguments.push_back(std::to_string(server->port()));
    if (gKeepDisplayGL) arguments.push_back(kKeepGLFlag);
    viewerbench::ViewerProcess child(10.0);
    if (!child.start(arguments, s.folder.file("ours.log"), s.environment())) {
        result.error = "the multi-viewer did not start";
        return result;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    kill(child.pid(), SIGUSR1);
    measureCpu({child.pid()}, &result);
    kill(child.pid(), SIGUSR2);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::vector<double> fps;
    while (Clock::now() < deadline) {
        std::ifstream in(counts);
        if (in) {
            for (int64_t n; in >> n;) fps.push_back(double(n) / kCountSeconds);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fps.size() != size_t(kDesktops)) result.error = "the multi-viewer wrote no counts";
    result.framesPerSecond = median(fps);
    child.stop();
    return result;
}

SideResult runPeers() {
    Stage& s = stage();
    SideResult result;
    std::vector<std::unique_ptr<viewerbench::ViewerProcess>> viewers;
    std::vector<pid_t> pids;
    for (int i = 0; i < kDesktops; ++i) {
        const int x = (i % 3) * kRemoteWidth, y = (i / 3) * (kRemoteHeight + 10);
        viewers.push_back(std::make_unique<viewerbench::ViewerProcess>(10.0));
        const std::vector<std::string> arguments = {
            "xtigervncviewer", "-geometry",
            std::to_string(kRemoteWidth) + "x" + std::to_string(kRemoteHeight) + "+" + std::to_string(x) +
                "+" + std::to_string(y),
            "127.0.0.1::" + std::to_string(s.servers[size_t(i)]->port())};
        if (!viewers.back()->start(arguments, s.folder.file("peer" + std::to_string(i) + ".log"),
                                   s.environment())) {
            result.error = "xtigervncviewer did not start";
            return result;
        }
        pids.push_back(viewers.back()->pid());
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    measureCpu(pids, &result);
    // Frames each window shows, one window after the other, all nine running.
    const RemoteFrames frames(AnimationKind::FlatBlocks, kRemoteWidth, kRemoteHeight);
    std::vector<double> fps;
    for (size_t i = 0; i < pids.size(); ++i) {
        // The counter holds a frame number's low 16 bits: the frame is the latest drawn one with them.
        RemoteAnimation* source = s.animations[i].get();
        auto fullFrame = [source](int64_t low) {
            const int64_t drawn = source->framesDrawn();
            int64_t frame = (drawn & ~int64_t(0xffff)) | low;
            if (frame > drawn) frame -= 0x10000;
            return frame;
        };
        // The watcher takes windows mapped after `watch`: the viewer's window is mapped again.
        s.watcher.watch(pids[i]);
        const std::string pid = std::to_string(pids[i]);
        peers::CommandResult windows =
            peers::runOnDisplay(s.local.display(), {"xdotool", "search", "--onlyvisible", "--pid", pid});
        std::istringstream ids(windows.output);
        for (std::string id; ids >> id;) {
            (void)peers::runOnDisplay(s.local.display(), {"xdotool", "windowunmap", "--sync", id});
            (void)peers::runOnDisplay(s.local.display(), {"xdotool", "windowmap", "--sync", id});
        }
        Clock::time_point shown;
        int64_t frame = 0;
        if (!s.watcher.waitForExactFrame(frames, fullFrame, Clock::now() + std::chrono::seconds(60), &shown,
                                         &frame)) {
            result.error = "xtigervncviewer showed no exact frame (" + s.watcher.lastLook() + ")";
            return result;
        }
        fps.push_back(double(s.watcher.countShownFrames(frames, kCountSeconds).frames) / kCountSeconds);
    }
    result.framesPerSecond = median(fps);
    for (auto& viewer : viewers) viewer->stop();
    return result;
}

void BM_NineDesktops(benchmark::State& state) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::vector<SideResult> ours, peers;
    int64_t iteration = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (iteration % 2 == 0);
            SideResult result = oursNow ? runOurs() : runPeers();
            if (!result.error.empty()) {
                state.SkipWithError(result.error.c_str());
                return;
            }
            (oursNow ? ours : peers).push_back(result);
        }
        state.SetIterationTime(kCountSeconds);
        ++iteration;
    }
    auto med = [](const std::vector<SideResult>& runs, double SideResult::*field) {
        std::vector<double> values;
        for (const SideResult& r : runs) values.push_back(r.*field);
        return median(values);
    };
    const double oursCpu = med(ours, &SideResult::cpuMs), peerCpu = med(peers, &SideResult::cpuMs);
    const double oursWithX = med(ours, &SideResult::cpuWithXMs),
                 peerWithX = med(peers, &SideResult::cpuWithXMs);
    state.counters["ours_cpu_ms"] = oursCpu;
    state.counters["peer_cpu_ms"] = peerCpu;
    state.counters["cpu_ratio"] = peerCpu > 0 ? oursCpu / peerCpu : 0;
    state.counters["ours_cpu_with_x_ms"] = oursWithX;
    state.counters["peer_cpu_with_x_ms"] = peerWithX;
    state.counters["cpu_with_x_ratio"] = peerWithX > 0 ? oursWithX / peerWithX : 0;
    state.counters["ours_tile_fps"] = med(ours, &SideResult::framesPerSecond);
    state.counters["peer_tile_fps"] = med(peers, &SideResult::framesPerSecond);
    state.counters["source_fps"] = kSourceFramesPerSecond;
}

}  // namespace

BENCHMARK(BM_NineDesktops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == kChildFlag) return runChild(argc, argv);
    // The GL choice is ours, not the benchmark library's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == kKeepGLFlag)
            gKeepDisplayGL = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
