// A screenshot of a 1920x1080 remote screen written as a PNG file, the way the viewer's screenshot
// does it (the picture encoded by the image coders, the bytes written to the chosen file), beside
// ImageMagick's `convert` making a PNG file of the same frame (raw RGBA in, PNG out, as a process the
// way a user or a script runs it). Each iteration times both in turn; `ratio` = ours / convert's time
// (below 1: ours is faster); convert's files a second beside ours and alone (three first,
// bench/PeerAlone.h), and whether it ran starved. Built by CI, run by hand (RelWithDebInfo build).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "DesktopPicture.h"
#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/coders/ImageCodersStartup.h"
#include "media/imaging/coders/NImageCoder.h"

namespace {

constexpr int64_t kShotWidth = 1920;
constexpr int64_t kShotHeight = 1080;

NRef<NBitmapGeneric> shotFrame(std::vector<uint8_t>* raw) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    bitmap->setSize(NIntSize{kShotWidth, kShotHeight});
    raw->resize(size_t(kShotWidth * kShotHeight * 4));
    for (int64_t y = 0; y < kShotHeight; ++y) {
        uint8_t* row = bitmap->rowAddress(y);
        for (int64_t x = 0; x < kShotWidth; ++x) {
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = desktopPictureSample(x, y, c, kShotHeight);
            row[x * 4 + 3] = 0xFF;
        }
        std::copy(row, row + kShotWidth * 4, raw->data() + size_t(y * kShotWidth * 4));
    }
    return bitmap;
}

bool shotRunConvert(const std::string& raw, const std::string& png) {
    const std::string size = std::to_string(kShotWidth) + "x" + std::to_string(kShotHeight);
    std::vector<std::string> words = {"convert", "-size", size, "-depth", "8", "rgba:" + raw, "png:" + png};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "convert", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ScreenshotPNGAgainstConvert(benchmark::State& state) {
    std::vector<uint8_t> raw;
    NRef<NBitmapGeneric> bitmap = shotFrame(&raw);
    char folder[] = "/tmp/quendal-shot-bench-XXXXXX";
    if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
    const std::string rawPath = std::string(folder) + "/frame.rgba";
    const std::string oursPath = std::string(folder) + "/ours.png";
    const std::string peerPath = std::string(folder) + "/convert.png";
    FILE* out = std::fopen(rawPath.c_str(), "wb");
    if (!out || std::fwrite(raw.data(), 1, raw.size(), out) != raw.size()) return state.SkipWithError("raw");
    std::fclose(out);
    NRef<NString> oursFile = NString::stringWithUTF8String(oursPath.c_str());
    double ours = 0, peer = 0;
    bool converted = true;
    const PeerAlone& alone = benchPeerAloneTimed("screenshot_convert", 3, 1,
                                                 [&] { converted &= shotRunConvert(rawPath, peerPath); });
    if (!converted) return state.SkipWithError("convert (imagemagick)");
    for (auto _ : state) {
        ours += benchSecondsOf([&] {
            NRef<NMutableData> data = NMutableData::data();
            NRef<NOutputStream> stream;
            if (NImageEncoder::encodeImage(bitmap.get(), data.get(), 0).failed() ||
                NOutputStream::streamToFileAtPath(oursFile.get(), &stream).failed() || !stream ||
                stream->write(data->bytes(), data->length()).failed())
                state.SkipWithError("encode");
        });
        peer += benchSecondsOf([&] {
            if (!shotRunConvert(rawPath, peerPath)) state.SkipWithError("convert (imagemagick)");
        });
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["convert_ms"] = peer / n * 1e3;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    benchReportPeer(state, "screenshot_convert", peer > 0 ? n / peer : 0, alone, " files/s");
    for (const std::string& path : {rawPath, oursPath, peerPath}) unlink(path.c_str());
    rmdir(folder);
}

}  // namespace

BENCHMARK(BM_ScreenshotPNGAgainstConvert)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    nstartup(&nstartupOfferImageCoders);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
