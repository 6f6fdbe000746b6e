// The image coders beside Qt's image readers and writers, the peer a program over Qt would pick: PNG
// encode and decode and JPEG encode of a 1280x720 picture shaped like a desktop (flat areas, gradients,
// small detail). Each row times ours and Qt's on the same picture, batch by batch in turn, and reports
// `ratio` = Qt's time / ours (above 1: ours is faster). Built by CI, run by hand (Release build).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <cstdint>

#include "BenchTiming.h"
#include "DesktopPicture.h"
#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/coders/NImageDecoderPNG.h"
#include "media/imaging/coders/NImageEncoderPNG.h"
#include "media/imaging/coders/NImageJPEG.h"
#include "media/imaging/qt/MediaQtStartup.h"

namespace {

constexpr int64_t kWidth = 1280;
constexpr int64_t kHeight = 720;
constexpr float kJPEGQuality = 0.7f;

NRef<NBitmapGeneric> sampleBitmap() {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    bitmap->setSize(NIntSize{kWidth, kHeight});
    for (int64_t y = 0; y < kHeight; ++y) {
        uint8_t* row = bitmap->rowAddress(y);
        for (int64_t x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = desktopPictureSample(x, y, c, kHeight);
            row[x * 4 + 3] = 0xFF;
        }
    }
    return bitmap;
}

QImage sampleImage(NBitmap* bitmap) {
    QImage image(kWidth, kHeight, QImage::Format_RGBA8888);
    for (int64_t y = 0; y < kHeight; ++y)
        memcpy(image.scanLine(int(y)), bitmap->rowAddress(y), size_t(kWidth * 4));
    return image;
}

// Times `ours` and `peer` in turn per iteration and reports both and their ratio, and Qt's pictures a
// second beside ours and alone (five first, bench/PeerAlone.h) with whether it ran starved.
template <class Ours, class Peer>
void sideBySide(benchmark::State& state, const char* key, Ours ours, Peer peer) {
    const PeerAlone& alone = benchPeerAloneTimed(key, 5, 1, peer);
    double oursSeconds = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        oursSeconds += benchSecondsOf(ours);
        peerSeconds += benchSecondsOf(peer);
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["peer_ms"] = peerSeconds / n * 1e3;
    state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
    benchReportPeer(state, key, peerSeconds > 0 ? n / peerSeconds : 0, alone, " pictures/s");
}

QByteArray qtEncoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

void BM_PNGEncodeRatio(benchmark::State& state) {
    NRef<NBitmapGeneric> bitmap = sampleBitmap();
    QImage image = sampleImage(bitmap.get());
    NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
    sideBySide(
        state, "png_encode_qt",
        [&] {
            NRef<NMutableData> output = NMutableData::data();
            if (encoder->encodeBitmap(bitmap.get(), output.get()) != NResultOK) state.SkipWithError("encode");
        },
        [&] { benchmark::DoNotOptimize(qtEncoded(image, "PNG", -1)); });
}

void BM_PNGDecodeRatio(benchmark::State& state) {
    NRef<NBitmapGeneric> source = sampleBitmap();
    QByteArray png = qtEncoded(sampleImage(source.get()), "PNG", -1);
    NRef<NData> data = NData::dataWithBytes(png.constData(), uint64_t(png.size()));
    NRef<NImageDecoderPNG> decoder = nnew<NImageDecoderPNG>();
    sideBySide(
        state, "png_decode_qt",
        [&] {
            NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
            if (decoder->decodeData(data.get(), bitmap.get()) != NResultOK) state.SkipWithError("decode");
        },
        [&] {
            QImage image;
            image.loadFromData(png, "PNG");
            benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        });
}

void BM_JPEGEncodeRatio(benchmark::State& state) {
    NRef<NBitmapGeneric> bitmap = sampleBitmap();
    QImage image = sampleImage(bitmap.get());
    NRef<NImageEncoderJPEG> encoder = nnew<NImageEncoderJPEG>();
    encoder->setQuality(kJPEGQuality);
    sideBySide(
        state, "jpeg_encode_qt",
        [&] {
            NRef<NMutableData> output = NMutableData::data();
            if (encoder->encodeBitmap(bitmap.get(), output.get()) != NResultOK) state.SkipWithError("encode");
        },
        [&] { benchmark::DoNotOptimize(qtEncoded(image, "JPG", int(kJPEGQuality * 100))); });
}

}  // namespace

BENCHMARK(BM_PNGEncodeRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGDecodeRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGEncodeRatio)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);  // Qt finds its image plug-ins (JPEG) through it
    nstartup(&nstartupOfferMediaQt);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
