// Saving the thumbnail of a 1920x1080 session picture through the server list (our PNG encoder, then
// the list's save into its storage's screenshots folder) beside QImage::save to a PNG file of the same
// picture in the same folder, the peer a program over Qt would use. The aim is at least the peer's
// speed (ratio >= 1). Figures: docs/servers.md.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/coders/NImageEncoderPNG.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "servers/QDServerList.h"
#include "servers/ServersStartup.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr int64_t kServerThumbnailBenchWidth = 1920;
constexpr int64_t kServerThumbnailBenchHeight = 1080;

// Byte (x, y, channel) of a picture shaped like a desktop: a flat window, a gradient, fine detail.
uint8_t serverThumbnailBenchSample(int64_t x, int64_t y, int channel) {
    if (y < kServerThumbnailBenchHeight / 3) return channel == 2 ? 0xE0 : 0xF0;
    if (y < 2 * kServerThumbnailBenchHeight / 3) return uint8_t((x * (channel + 1) + y) / 6);
    return ((x / 3 + y / 2) % 5 == 0) ? uint8_t(40 * channel) : 0xFF;
}

std::string& serverThumbnailBenchFolder() {
    static std::string folder;
    return folder;
}

void BM_SaveThumbnailRatio(benchmark::State& state) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    bitmap->setSize(NIntSize{kServerThumbnailBenchWidth, kServerThumbnailBenchHeight});
    QImage image(int(kServerThumbnailBenchWidth), int(kServerThumbnailBenchHeight), QImage::Format_RGBA8888);
    for (int64_t y = 0; y < kServerThumbnailBenchHeight; ++y) {
        uint8_t* row = bitmap->rowAddress(y);
        for (int64_t x = 0; x < kServerThumbnailBenchWidth; ++x) {
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = serverThumbnailBenchSample(x, y, c);
            row[x * 4 + 3] = 0xFF;
        }
        std::memcpy(image.scanLine(int(y)), row, size_t(kServerThumbnailBenchWidth * 4));
    }
    NRef<QDServerList> list = nnew<QDServerList>();
    QDServerList::Services services;  // no keychain: a thumbnail holds no secret
    services.deviceUID = NRef<NString>(NSTR("bench"));
    services.deviceUIDSoftware = NRef<NString>(NSTR("bench"));
    NRef<NString> folder = NString::stringWithUTF8String(serverThumbnailBenchFolder().c_str());
    list->configureCloudWithServices(folder.get(), QDServerStorageNames::defaultNames().get(), nullptr,
                                     nullptr, nullptr, nullptr, nullptr, services);
    list->start();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("bench"), NSTR("10.0.0.1"), nullptr);
    NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
    const QString peerPath = QString::fromStdString(serverThumbnailBenchFolder() + "/screenshots/peer.png");
    double oursSeconds = 0;
    double peerSeconds = 0;
    const PeerAlone& alone =
        benchPeerAloneTimed("thumbnail_qt_save", 5, 1, [&] { (void)image.save(peerPath, "PNG"); });
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        NRef<NMutableData> png = NMutableData::data();
        if (encoder->encodeBitmap(bitmap.get(), png.get()) != NResultOK) state.SkipWithError("encode");
        list->saveThumbnail(png.get(), settings.get());
        auto middle = std::chrono::steady_clock::now();
        if (!image.save(peerPath, "PNG")) state.SkipWithError("peer save");
        auto end = std::chrono::steady_clock::now();
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        peerSeconds += std::chrono::duration<double>(end - middle).count();
    }
    if (!list->thumbnailForUid(settings->serverUid().get())) state.SkipWithError("no thumbnail stored");
    list->stop();
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["peer_ms"] = peerSeconds / n * 1e3;
    state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
    benchReportPeer(state, "thumbnail_qt_save", peerSeconds > 0 ? n / peerSeconds : 0, alone, " files/s");
}

BENCHMARK(BM_SaveThumbnailRatio)->Unit(benchmark::kMillisecond);

void serverThumbnailBenchOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
    catalog.include(nstartupOfferMediaQt);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    nstartup(&serverThumbnailBenchOffer);
    char pattern[] = "/tmp/quendal-bench-thumbnail-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    serverThumbnailBenchFolder() = pattern;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    std::string cleanup = std::string("rm -rf '") + pattern + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
