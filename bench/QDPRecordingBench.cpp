// The CPU a live 1080p QDP session costs with recording on against off: a session of ours against the
// QDP test server on loopback TCP (encrypted), whose VIDEO side streams H.264 frames of a moving
// 1920 x 1080 picture at the pace the session acknowledges them (each frame decoded by OpenH264 into
// the display's frame buffer), once with the session writing a recording file and once without, in
// the same run. The figure is the process's CPU time per frame over a window of frames after the
// stream has settled, less the CPU time of the server's serving thread (the server runs in this
// process). The frames are encoded once, before the window, and then sent again in turn.
// Counters (medians of the iterations): off_ms and on_ms (CPU milliseconds per frame), ratio = on / off
// (the aim: at most 1.1), recorded_mb (the recording's size). Figures: docs/performance.md.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestVideoChannel.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/NClassFactory.h"
#include "foundation/NStartup.h"
#include "foundation/NStream.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NThread.h"
#include "media/codecs/CodecsStartup.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/screencodecs/ScreenCodecsStartup.h"
#include "qdp/QDPStartup.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "settings/QDRemoteConnectionInitArgs.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kEncodedFrames = 30;  // one group of pictures, sent again in turn
constexpr size_t kSettleFrames = 60;    // acknowledged before the window opens
constexpr size_t kWindowFrames = 600;   // the window
constexpr double kWaitSeconds = 300.0;

// The user interface's side of the session: it lets the session go on after init and the first picture.
class BenchSessionOwner : public NObject {
    N_OBJECT(BenchSessionOwner)
public:
    static void onInit(BenchSessionOwner*, QDRemoteConnection::Ref session, int32_t) {
        session->continueWithInit();
    }
    static void onValidated(BenchSessionOwner*, QDRemoteConnection::Ref session) {
        session->continueWithInit();
    }
};

double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class Condition>
bool waitFor(Condition condition) {
    int64_t deadline = NClock::monotonicMicroseconds() + int64_t(kWaitSeconds * 1e6);
    while (!condition()) {
        if (NClock::monotonicMicroseconds() > deadline) return false;
        NThread::sleepForTimeInterval(0.01);
    }
    return true;
}

struct Measurement {
    double cpuPerFrame = 0;  // seconds
    int64_t recordedBytes = 0;
    bool ok = false;
};

// One live session: `recordTo` empty for recording off. Answers the session's CPU time per frame.
Measurement liveSession(const std::string& recordTo) {
    Measurement result;
    QDPTestVideoChannel::Config config;
    config.stream = QDPTestVideoChannel::Stream::H264;
    config.displays = {
        QDPTestVideoChannel::Display{1, {{0, 0}, {kWidth, kHeight}}, {{0, 0}, {kWidth, kHeight}}}};
    config.frames = kEncodedFrames;
    config.framesOnAcks = 1 << 30;
    QDPTestVideoChannel video(config);
    QDPTestControlServer server{QDPTestControlServer::Config()};
    server.setVideoChannel(&video);
    server.serve();

    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = sessionTestComputer(server.server().endpoint()->port(), true, true, "Wonderland-7");
    NRef<QDRemoteConnectionQDP> session(
        ncast<QDRemoteConnectionQDP>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
    if (!session) return result;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(NOpenH264Decoder::kClass, NVideoDecoder::kClass,
                                    &nclassFactoryCreate<NOpenH264Decoder>, 1);
    factory->registerImplementation(QDPNVSDecoder::kClass, kQDPDecoderInterface,
                                    &nclassFactoryCreate<QDPNVSDecoder>, 1);
    session->setChannelFactory(factory.get());
    session->setRenderer(nnew<RFBFrameBufferHolder>().get());
    NRef<BenchSessionOwner> owner = nnew<BenchSessionOwner>();
    session->callbacks().initFinished.addFunction(owner.get(), &BenchSessionOwner::onInit);
    session->callbacks().validated.addFunction(owner.get(), &BenchSessionOwner::onValidated);
    NRef<NOutputStream> file;
    if (!recordTo.empty()) {
        if (NOutputStream::streamToFileAtPath(NString::stringWithUTF8String(recordTo.c_str()).get(), &file)
                .failed() ||
            session->startRecording(file.get()) != NResultOK)
            return result;
    }
    bool ok = session->start() == NResultOK && waitFor([&] { return video.acks().size() >= kSettleFrames; });
    if (ok) {
        size_t first = video.acks().size();
        double cpu = processCPUSeconds(), served = video.servingThreadSeconds();
        ok = waitFor([&] { return video.acks().size() >= first + kWindowFrames; });
        size_t frames = video.acks().size() - first;
        double used = (processCPUSeconds() - cpu) - (video.servingThreadSeconds() - served);
        result.cpuPerFrame = used / double(frames);
    }
    session->cancel();
    ok = waitFor([&] { return session->hasFinished(); }) && ok;
    server.stopServing();
    file = nullptr;
    struct stat written {};
    if (!recordTo.empty() && stat(recordTo.c_str(), &written) == 0) result.recordedBytes = written.st_size;
    result.ok = ok;
    return result;
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration runs both sessions, in turn first (so that a trend of the machine's load weighs on
// both alike); the counters are the medians of the iterations.
void BM_LiveSessionRecordingOnAgainstOff(benchmark::State& state) {
    char folder[] = "/tmp/quendal-bench-recording-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string path = std::string(folder) + "/session.trec";
    std::vector<double> offs, ons, ratios;
    int64_t recorded = 0;
    bool recordingFirst = false;
    for (auto _ : state) {
        Measurement plain, recording;
        if (recordingFirst) recording = liveSession(path);
        plain = liveSession("");
        if (!recordingFirst) recording = liveSession(path);
        recordingFirst = !recordingFirst;
        unlink(path.c_str());
        if (!plain.ok || !recording.ok || plain.cpuPerFrame <= 0) {
            state.SkipWithError("the session did not stream");
            break;
        }
        offs.push_back(plain.cpuPerFrame);
        ons.push_back(recording.cpuPerFrame);
        ratios.push_back(recording.cpuPerFrame / plain.cpuPerFrame);
        recorded = recording.recordedBytes;
    }
    rmdir(folder);
    state.counters["off_ms"] = medianOf(offs) * 1e3;
    state.counters["on_ms"] = medianOf(ons) * 1e3;
    state.counters["ratio"] = medianOf(ratios);
    state.counters["recorded_mb"] = double(recorded) / 1e6;
}
BENCHMARK(BM_LiveSessionRecordingOnAgainstOff)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// One mode alone, for a profile of either (`--benchmark_filter=Alone`, then `perf record`).
void BM_LiveSessionAlone(benchmark::State& state) {
    std::string path = state.range(0) ? "/tmp/quendal-bench-recording-alone.trec" : "";
    double cpu = 0;
    for (auto _ : state) {
        Measurement m = liveSession(path);
        if (!m.ok) {
            state.SkipWithError("the session did not stream");
            break;
        }
        cpu = m.cpuPerFrame;
    }
    if (!path.empty()) unlink(path.c_str());
    state.counters["cpu_ms"] = cpu * 1e3;
}
BENCHMARK(BM_LiveSessionAlone)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferScreenCodecs);
}

}  // namespace

int main(int argc, char** argv) {
    nstartup(&offer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
