// The canvas's pixel loops on a full-HD frame (1920 × 1080) beside memset/memcpy/memmove of the same
// bytes, which is as fast as memory lets any fill or copy go. Each benchmark times batches of both in
// turn, so both see the same machine state, and reports "ratio": our time over the C library's
// (1.0 is the physical limit; 2.0 takes twice as long).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "PeerAlone.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"

namespace {

constexpr int64_t kWidth = 1920;
constexpr int64_t kHeight = 1080;
const NIntRect kFrame{{0, 0}, {kWidth, kHeight}};

// The C library's frames a second beside ours and alone (five frames first, bench/PeerAlone.h) are
// reported too, with whether it ran starved.
template <class Ours, class Limit>
void compare(benchmark::State& state, const char* key, int64_t bytes, Ours ours, Limit limit) {
    using Clock = std::chrono::steady_clock;
    const PeerAlone& alone = benchPeerAloneTimed(key, 5, 1, [&] {
        limit();
        benchmark::ClobberMemory();
    });
    double ourSeconds = 0, limitSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        limit();
        benchmark::ClobberMemory();
        Clock::time_point middle = Clock::now();
        ours();
        benchmark::ClobberMemory();
        Clock::time_point end = Clock::now();
        limitSeconds += std::chrono::duration<double>(middle - start).count();
        ourSeconds += std::chrono::duration<double>(end - middle).count();
    }
    double frames = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ourSeconds / frames * 1e6;
    state.counters["libc_us"] = limitSeconds / frames * 1e6;
    state.counters["ratio"] = ourSeconds / limitSeconds;
    benchReportPeer(state, key, limitSeconds > 0 ? frames / limitSeconds : 0, alone, " frames/s");
    state.SetBytesProcessed(int64_t(frames) * bytes);
}

// A frame bitmap of the format with its canvas; the storage is touched once so that no benchmark
// pays for first page faults.
struct Frame {
    NRef<NBitmapGeneric> bitmap;
    NRef<NBitmapCanvas> canvas;
    explicit Frame(int32_t format) {
        bitmap = NBitmapGeneric::bitmapWithFormat(format);
        bitmap->setSize(NIntSize{kWidth, kHeight});
        std::memset(bitmap->pixelData(), 0, size_t(bitmap->byteLength()));
        canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    }
    int64_t frameBytes() { return bitmap->bytesPerRow() * kHeight; }
};

std::vector<uint8_t> sourceFrame(int64_t bytesPerPixel) {
    std::vector<uint8_t> data(size_t(kWidth * kHeight * bytesPerPixel));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 12));
    return data;
}

void fill32(benchmark::State& state) {
    Frame frame(NBitmapFormatBGRA32);
    int64_t bytes = frame.frameBytes();
    compare(
        state, __func__, bytes, [&] { frame.canvas->fillRectWithPixel(0xFF336699u, kFrame); },
        [&] { std::memset(frame.bitmap->pixelData(), 0x5A, size_t(bytes)); });
}
BENCHMARK(fill32)->Unit(benchmark::kMicrosecond);

void fill565(benchmark::State& state) {
    Frame frame(NBitmapFormatRGB565);
    int64_t bytes = frame.frameBytes();
    compare(
        state, __func__, bytes, [&] { frame.canvas->fillRect565(0x1234, kFrame); },
        [&] { std::memset(frame.bitmap->pixelData(), 0x5A, size_t(bytes)); });
}
BENCHMARK(fill565)->Unit(benchmark::kMicrosecond);

void copy32SameOrder(benchmark::State& state) {
    Frame frame(NBitmapFormatRGBA32);
    std::vector<uint8_t> source = sourceFrame(4);
    int64_t bytes = frame.frameBytes();
    compare(
        state, __func__, bytes,
        [&] {
            frame.canvas->copyPixels32(source.data(), NIntSize{kWidth, kHeight}, kWidth * 4, NIntPoint{0, 0},
                                       false);
        },
        [&] { std::memcpy(frame.bitmap->pixelData(), source.data(), size_t(bytes)); });
}
BENCHMARK(copy32SameOrder)->Unit(benchmark::kMicrosecond);

void copy32RedBlueExchanged(benchmark::State& state) {
    Frame frame(NBitmapFormatRGBA32);
    std::vector<uint8_t> source = sourceFrame(4);
    int64_t bytes = frame.frameBytes();
    compare(
        state, __func__, bytes,
        [&] {
            frame.canvas->copyPixels32BGRA(source.data(), NIntSize{kWidth, kHeight}, kWidth * 4,
                                           NIntPoint{0, 0}, false);
        },
        [&] { std::memcpy(frame.bitmap->pixelData(), source.data(), size_t(bytes)); });
}
BENCHMARK(copy32RedBlueExchanged)->Unit(benchmark::kMicrosecond);

// 5-6-5 to 8-8-8 with bit replication; the reference copies the 32-bit frame that is written.
void convert565To888(benchmark::State& state) {
    Frame frame(NBitmapFormatRGBA32);
    std::vector<uint8_t> source = sourceFrame(2);
    std::vector<uint8_t> wide = sourceFrame(4);
    int64_t bytes = frame.frameBytes();
    compare(
        state, __func__, bytes,
        [&] {
            frame.canvas->copyPixels565(source.data(), NIntSize{kWidth, kHeight}, kWidth * 2, NIntPoint{0, 0},
                                        false);
        },
        [&] { std::memcpy(frame.bitmap->pixelData(), wide.data(), size_t(bytes)); });
}
BENCHMARK(convert565To888)->Unit(benchmark::kMicrosecond);

void convert888To565(benchmark::State& state) {
    Frame frame(NBitmapFormatRGB565);
    std::vector<uint8_t> source = sourceFrame(4);
    std::vector<uint8_t> narrow = sourceFrame(2);
    int64_t bytes = frame.frameBytes();
    compare(
        state, __func__, bytes,
        [&] {
            frame.canvas->copyPixels32(source.data(), NIntSize{kWidth, kHeight}, kWidth * 4, NIntPoint{0, 0},
                                       false);
        },
        [&] { std::memcpy(frame.bitmap->pixelData(), narrow.data(), size_t(bytes)); });
}
BENCHMARK(convert888To565)->Unit(benchmark::kMicrosecond);

// Scrolling the whole frame up by one row, as a remote CopyRect does.
void copyRectScroll(benchmark::State& state) {
    Frame frame(NBitmapFormatRGBA32);
    int64_t bytes = frame.frameBytes() - frame.bitmap->bytesPerRow();
    compare(
        state, __func__, bytes,
        [&] {
            frame.canvas->copyRect(NIntRect{{0, 1}, {kWidth, kHeight - 1}}, NIntPoint{0, 0});
        },
        [&] {
            uint8_t* data = frame.bitmap->pixelData();
            std::memmove(data, data + frame.bitmap->bytesPerRow(), size_t(bytes));
        });
}
BENCHMARK(copyRectScroll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
