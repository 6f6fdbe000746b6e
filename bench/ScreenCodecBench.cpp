// The screen decoders on a 1920x1080 synthetic desktop (frames per second), and beside them
// libjpeg-turbo, the peer a program would pick for coded pictures, decoding a baseline 4:4:4 JPEG of
// the same picture to R, G, B, A:
// - NVSKernelsVsLibjpeg: our inverse DCT and colour conversion over the picture's 32400 blocks
//   (coefficients ready) against libjpeg-turbo's whole decode (which also Huffman-decodes);
// - NVSFirstFrameOfAFreshDecoder: a new decoder's first frame beside a steady frame (no peer);
// - NVSJPEGFrameVsLibjpeg: a whole NVS frame coding every block as a coefficient block (Huffman
//   decoding, transform, conversion, drawing into the frame buffer) against the same JPEG decode;
// - NVSDesktopFrame, MVSFullUpdate, MVSPartialUpdate: the decoders alone on the desktop picture as
//   their encoders would code it (flat blocks as fills, the rest as coefficient or DCT tiles).
// `ratio` = libjpeg-turbo's time / ours (above 1: ours is faster). Built by CI, run by hand (the
// program's build, RelWithDebInfo).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "BenchTiming.h"
#include "JPEGPeer.h"
#include "PeerAlone.h"
#include "ScreenCodecStreams.h"
#include "foundation/NStartup.h"
#include "foundation/core/NLock.h"
#include "media/imaging/NPixelFormat.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/screencodecs/QDDecoderMVS.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/screencodecs/ScreenCodecsStartup.h"
#include "media/types/NMediaType.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

using namespace screenbench;

namespace {

// The session's frame-buffer layer over a full-HD RGBA frame buffer.
NRef<RFBFrameBufferLayer> benchLayer() {
    NRef<RFBFrameBufferLayer> layer = nnew<RFBFrameBufferLayer>();
    layer->frameBuffer()->setInternalFormat(NBitmapFormatRGBA32);
    (void)layer->frameBuffer()->setPhysicalSize(NIntSize{kWidth, kHeight});  // checked by the decoders
    return layer;
}

// Times `ours` and `peer` in turn per iteration; reports both, their ratio and our frames per second,
// and the peer's frames a second beside ours and alone (a few decodes first, bench/PeerAlone.h).
template <class Ours, class Peer>
void sideBySide(benchmark::State& state, const char* key, Ours ours, Peer peer,
                const std::string& label = "") {
    const PeerAlone& alone = benchPeerAloneTimed(key, 5, 1, peer);
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        oursSeconds += benchSecondsOf(ours);
        peerSeconds += benchSecondsOf(peer);
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["peer_ms"] = peerSeconds / n * 1e3;
    state.counters["ours_fps"] = oursSeconds > 0 ? n / oursSeconds : 0;
    state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
    benchReportPeer(state, key, peerSeconds > 0 ? n / peerSeconds : 0, alone, " frames/s", label);
}

// ---- NVS ----

struct NVSRun {
    explicit NVSRun(const std::vector<uint8_t>& frame) : layer(benchLayer()), decoder(nnew<QDPNVSDecoder>()) {
        type = NMutableMediaType::videoTypeWithFormat(414);
        type->setIntegerForKey(kNMediaTypeWidth, kWidth);
        type->setIntegerForKey(kNMediaTypeHeight, kHeight);
        (void)decoder->setSourceType(type.get());  // 414: accepted
        decoder->setFrameBufferLayer(layer.get());
        sample = NMediaSample::sampleWithBytes(type.get(), frame.data(), frame.size(), 0, -1.0, nullptr);
    }
    bool decode() { return decoder->writeSample(sample.get(), 0).isOK(); }

    NRef<RFBFrameBufferLayer> layer;
    NRef<QDPNVSDecoder> decoder;
    NRef<NMutableMediaType> type;
    NRef<NMediaSample> sample;
};

// ---- rows ----

void BM_NVSKernelsVsLibjpeg(benchmark::State& state) {
    std::vector<uint8_t> rgb = desktopPicture(), rgba(size_t(kWidth) * kHeight * 4);
    std::vector<uint8_t> jpeg = jpegOf(rgb);
    std::vector<NVSBlockTriple> blocks(size_t(kColumns) * kRows);
    for (int by = 0; by < kRows; ++by)
        for (int bx = 0; bx < kColumns; ++bx) {
            std::array<double, 64> ycc[3];
            blockSamples(rgb, bx, by, ycc);
            NVSBlock* out[3] = {&blocks[size_t(by) * kColumns + bx].y, &blocks[size_t(by) * kColumns + bx].cb,
                                &blocks[size_t(by) * kColumns + bx].cr};
            for (int c = 0; c < 3; ++c) {
                std::array<double, 64> d = forwardDCT(ycc[c]);
                for (int p = 0; p < 64; ++p) out[c]->v[p] = int16_t(std::lround(d[p] / 16));
            }
        }
    NVSBlock quant;
    for (int16_t& q : quant.v) q = 16;
    NVSBlockTriple samples;
    NVSPixelBlock pixels;
    const NVSKernels& kernels = nvsKernels();  // the decoders' (the widest form the processor runs)
    state.SetLabel(kernels.name);
    sideBySide(
        state, "nvs_kernels_libjpeg",
        [&] {
            for (size_t i = 0; i < blocks.size(); ++i) {
                kernels.inverseDCTTriple(&quant, &quant, &blocks[i], &samples, &kNVSTransformConstants);
                kernels.toRGBA(&samples, &pixels, &kNVSColorConstants);
                int64_t x = int64_t(i % kColumns) * 8, y = int64_t(i / kColumns) * 8;
                for (int row = 0; row < 8; ++row)
                    memcpy(&rgba[(size_t(y + row) * kWidth + size_t(x)) * 4], &pixels.p[8 * row], 32);
            }
            benchmark::DoNotOptimize(rgba.data());
        },
        [&] { jpegDecode(jpeg, rgba); }, kernels.name);
}

void BM_NVSJPEGFrameVsLibjpeg(benchmark::State& state) {
    std::vector<uint8_t> rgb = desktopPicture(), rgba(size_t(kWidth) * kHeight * 4);
    std::vector<uint8_t> jpeg = jpegOf(rgb);
    NVSRun run(nvsFrame(rgb, false));
    sideBySide(
        state, "nvs_frame_libjpeg",
        [&] {
            if (!run.decode()) state.SkipWithError("decode");
        },
        [&] { jpegDecode(jpeg, rgba); });
    state.counters["nvs_bytes"] = double(run.sample->buffer()->length());
    state.counters["jpeg_bytes"] = double(jpeg.size());
}

// A fresh decoder (made, given the stream's type and the layer, as the video channel does for every
// new stream) decoding its first frame, beside a steady frame of a decoder that has decoded it before,
// on the same layer (whose frame buffer already has the stream's size, as the display's has). The first
// frame sets up the grid and fills the cache: fresh memory, which the decoder maps with huge pages.
void BM_NVSFirstFrameOfAFreshDecoder(benchmark::State& state) {
    std::vector<uint8_t> frame = nvsFrame(desktopPicture(), false);
    NVSRun steady(frame);
    if (!steady.decode()) return state.SkipWithError("decode");
    double firstSeconds = 0, steadySeconds = 0;
    for (auto _ : state) {
        NRef<QDPNVSDecoder> fresh;
        firstSeconds += benchSecondsOf([&] {
            fresh = nnew<QDPNVSDecoder>();
            (void)fresh->setSourceType(steady.type.get());  // 414: accepted
            fresh->setFrameBufferLayer(steady.layer.get());
            if (!fresh->writeSample(steady.sample.get(), 0).isOK()) state.SkipWithError("first frame");
        });
        steadySeconds += benchSecondsOf([&] {
            if (!steady.decode()) state.SkipWithError("decode");
        });
        state.PauseTiming();
        fresh = nullptr;  // its release is not part of either
        state.ResumeTiming();
    }
    double n = double(state.iterations());
    state.counters["first_ms"] = firstSeconds / n * 1e3;
    state.counters["steady_ms"] = steadySeconds / n * 1e3;
    state.counters["first_over_steady"] = steadySeconds > 0 ? firstSeconds / steadySeconds : 0;
}

void BM_NVSDesktopFrame(benchmark::State& state) {
    NVSRun run(nvsFrame(desktopPicture(), true));
    for (auto _ : state)
        if (!run.decode()) state.SkipWithError("decode");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- MVS ----

constexpr int kMVSBoundary = 10;  // E0: steps of 8 below position 10, 16 from there

void mvsUnary(Bits& bits, int n) {
    for (int i = 1; i < n; ++i) bits.put(1, 1);
    bits.put(0, 1);
}

void mvsSigned(Bits& bits, int v) {
    int m = std::min(v < 0 ? -v : v, 295);
    uint32_t sign = v < 0;
    if (m == 0) {
        bits.put(0b00, 2);
    } else if (m == 1) {
        bits.put(0b01, 2), bits.put(sign, 1);
    } else if (m < 4) {
        mvsUnary(bits, 2), bits.put(uint32_t(m - 2) << 1 | sign, 2);
    } else if (m < 8) {
        mvsUnary(bits, 3), bits.put(uint32_t(m - 4) << 1 | sign, 3);
    } else {
        mvsUnary(bits, 3 + m / 8), bits.put(uint32_t(m % 8) << 1 | sign, 4);
    }
}

// A value of two or more steps at position k (the magnitude capped to what the code carries).
void mvsLarge(Bits& bits, int k, int v) {
    uint32_t sign = v < 0;
    int m = v < 0 ? -v : v;
    if (k <= 5) {
        m = std::min(m, 249);
        int n = m <= 17 ? (m - 2) / 4 + 1 : (m + 22) / 8;
        mvsUnary(bits, n);
        if (n <= 4)
            bits.put(uint32_t(m - (4 * n - 2)) << 1 | sign, 3);
        else
            bits.put(uint32_t(m + 22 - 8 * n) << 1 | sign, 4);
        return;
    }
    m = std::min(m, 143);
    if (m < 4) {
        mvsUnary(bits, 1), bits.put(uint32_t(m - 2) << 1 | sign, 2);
    } else if (m < 8) {
        mvsUnary(bits, 2), bits.put(uint32_t(m - 4) << 1 | sign, 3);
    } else {
        mvsUnary(bits, m / 8 + 2), bits.put(uint32_t(m % 8) << 1 | sign, 4);
    }
}

struct MVSStreams {
    std::vector<uint8_t> full, partial;
};

struct MVSEncoder {
    Bits runs, tiles, refine;
    int prevY = 0, prevCb = 0, prevCr = 0;
    std::array<double, 64> quantY{}, quantC{};

    void flat(const uint8_t* p) {
        runs.put(4, 3), runs.put(0, 1);
        tiles.put(0b00, 2);
        double r = p[0], g = p[1], b = p[2];
        tiles.put(uint32_t(std::lround(0.299 * r + 0.587 * g + 0.114 * b)), 8);
        tiles.put(
            uint32_t(std::clamp(std::lround((-0.168736 * r - 0.331264 * g + 0.5 * b + 128) / 4), 0L, 63L)),
            6);
        tiles.put(
            uint32_t(std::clamp(std::lround((0.5 * r - 0.418688 * g - 0.081312 * b + 128) / 4), 0L, 63L)), 6);
        refine.put(0, 2);
    }
    void dct(const std::array<double, 64> (&ycc)[3]) {
        runs.put(5, 3), runs.put(0, 1);
        tiles.put(0, 1), tiles.put(0b00, 2);
        std::array<double, 64> y = forwardDCT(ycc[0]), cb = forwardDCT(ycc[1]), cr = forwardDCT(ycc[2]);
        int cb0 = 2 * int(std::lround(cb[0] / quantC[0] / 2)),
            cr0 = 2 * int(std::lround(cr[0] / quantC[0] / 2));
        int y0 = int(std::lround(y[0] / quantY[0]));
        mvsSigned(tiles, prevCb / 2 - cb0 / 2), mvsSigned(tiles, prevCr / 2 - cr0 / 2),
            mvsSigned(tiles, prevY - y0);
        prevCb = cb0, prevCr = cr0, prevY = y0;
        int values[64] = {}, last = 0;
        for (int k = 1; k < 64; ++k) {
            int p = kNVSStorageOrder[k];
            values[k] = int(std::lround(y[p] / quantY[p] / (k < kMVSBoundary ? 8 : 16)));
            if (values[k]) last = k;
        }
        for (int k = 1; k <= last; ++k) {
            if (values[k] == 0 || values[k] == 1 || values[k] == -1) {
                tiles.put(0, 1), tiles.put(values[k] == 0 ? 0 : (values[k] > 0 ? 2 : 3), 2);
            } else {
                tiles.put(1, 1), mvsLarge(tiles, k, values[k]);
            }
        }
        if (last < 63) tiles.put(0b0010, 4);
        // The partial update refines 16 positions: 3 or 4 bits where the tile has a value, SV elsewhere.
        refine.put(1, 2), refine.put(15, 6);
        for (int k = 1; k < 16; ++k) {
            if (int8_t(values[k] * (k < kMVSBoundary ? 8 : 16)) != 0)
                refine.put(1, k < kMVSBoundary ? 3 : 4);
            else
                mvsSigned(refine, k % 3 - 1);
        }
        refine.put(0, 1), refine.put(0, 1);  // chroma DCs refined by 0 (or kept 0)
    }
};

MVSStreams mvsStreams(const std::vector<uint8_t>& rgb) {
    MVSEncoder e;
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            static const uint8_t luminance[64] = {
                16, 11, 11, 14, 24, 22, 24, 33, 11, 12, 11, 11, 26, 18, 19, 23, 13, 13, 14, 24, 20, 21,
                22, 28, 13, 17, 14, 21, 23, 25, 34, 34, 17, 22, 18, 25, 31, 32, 34, 44, 24, 20, 17, 27,
                35, 40, 44, 54, 30, 35, 28, 30, 34, 44, 54, 64, 35, 30, 33, 38, 45, 55, 65, 75};
            e.quantY[8 * b + a] = luminance[8 * a + b] * 16.0;
            e.quantC[8 * b + a] = (a + b < 4 ? 40 : 99) * 16.0;
        }
    e.runs.put(0, 1);
    for (int by = 0; by < kRows; ++by)
        for (int bx = 0; bx < kColumns; ++bx) {
            if (isFlat(rgb, bx, by)) {
                e.flat(&rgb[(size_t(by * 8) * kWidth + bx * 8) * 3]);
                continue;
            }
            std::array<double, 64> ycc[3];
            blockSamples(rgb, bx, by, ycc);
            e.dct(ycc);
        }
    e.tiles.put(0x6D, 8);
    e.refine.put(0x6D7673, 24);
    std::vector<uint8_t> a = e.runs.finish(0), b = e.tiles.finish(0);
    uint32_t offset = uint32_t(6 + a.size());
    MVSStreams s;
    s.full = {0, kMVSBoundary, 20, uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset)};
    s.full.insert(s.full.end(), a.begin(), a.end());
    s.full.insert(s.full.end(), b.begin(), b.end());
    std::vector<uint8_t> refine = e.refine.finish(0);
    s.partial = {1, 0, 0};
    s.partial.insert(s.partial.end(), refine.begin(), refine.end());
    return s;
}

void BM_MVSFullUpdate(benchmark::State& state) {
    MVSStreams s = mvsStreams(desktopPicture());
    NRef<RFBFrameBufferLayer> layer = benchLayer();
    NRef<QDDecoderMVS> decoder = nnew<QDDecoderMVS>();
    for (auto _ : state)
        if (!decoder->decodeUpdate(0, 0, kWidth, kHeight, s.full.data(), s.full.size(), layer.get()).isOK())
            state.SkipWithError("decode");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(s.full.size());
}

void BM_MVSPartialUpdate(benchmark::State& state) {
    MVSStreams s = mvsStreams(desktopPicture());
    NRef<RFBFrameBufferLayer> layer = benchLayer();
    NRef<QDDecoderMVS> decoder = nnew<QDDecoderMVS>();
    if (!decoder->decodeUpdate(0, 0, kWidth, kHeight, s.full.data(), s.full.size(), layer.get()).isOK())
        state.SkipWithError("full update");
    for (auto _ : state)
        if (!decoder->decodeUpdate(0, 0, kWidth, kHeight, s.partial.data(), s.partial.size(), layer.get())
                 .isOK())
            state.SkipWithError("decode");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(s.partial.size());
}

}  // namespace

BENCHMARK(BM_NVSKernelsVsLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NVSJPEGFrameVsLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NVSFirstFrameOfAFreshDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NVSDesktopFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MVSFullUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MVSPartialUpdate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    nstartup(&nstartupOfferScreenCodecs);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
