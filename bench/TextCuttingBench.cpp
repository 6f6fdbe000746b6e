// Cutting label texts to a width: the widget kit's rule (qdCutText, "..." after the longest prefix that
// leaves room for it) beside QFontMetrics::elidedText on the same texts and widths, the peer a Qt
// program would use. 10 000 texts like a computer list's (names, addresses, descriptions; some
// accented, some CJK), in the system's default font. Each row times ours and the peer's in turn, batch
// by batch, and reports `ratio` = the peer's time / ours (above 1: ours is faster). Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise. Built by CI, run by hand (Release build).
#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BenchTiming.h"
#include "PeerAlone.h"
#include "widgets/QDTextCutting.h"

namespace {

constexpr int kTextCuttingTexts = 10000;

// The sample texts: words from a few lists, joined by a small linear congruential generator.
QStringList textCuttingSamples() {
    const char* const words[] = {"Office",
                                 "Workstation",
                                 "Reception",
                                 "server",
                                 "backup",
                                 "Lab",
                                 "printer",
                                 "192.168.17.42",
                                 "build",
                                 "machine",
                                 "Caf\xC3\xA9",
                                 "M\xC3\xBCnchen",
                                 "\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4",
                                 "north",
                                 "wing",
                                 "floor",
                                 "2",
                                 "kiosk",
                                 "display",
                                 "render"};
    const int wordCount = int(sizeof(words) / sizeof(words[0]));
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    QStringList texts;
    for (int i = 0; i < kTextCuttingTexts; ++i) {
        QString text;
        int count = 2 + int(next() % 7);
        for (int w = 0; w < count; ++w) {
            if (!text.isEmpty()) text += QLatin1Char(' ');
            text += QString::fromUtf8(words[next() % wordCount]);
        }
        texts.append(text);
    }
    return texts;
}

// Widths from `low` to `high` pixels, one per text.
void textCuttingRatio(benchmark::State& state, const char* key, int low, int high) {
    QFont font = QGuiApplication::font();
    QFontMetrics metrics(font);
    QStringList texts = textCuttingSamples();
    std::vector<int> widths;
    for (int i = 0; i < texts.size(); ++i) widths.push_back(low + (i * 37) % (high - low + 1));
    double oursSeconds = 0, peerSeconds = 0;
    int64_t cut = 0;
    auto elide = [&] {
        for (int i = 0; i < texts.size(); ++i) {
            QString shown = metrics.elidedText(texts.at(i), Qt::ElideRight, widths[size_t(i)]);
            benchmark::DoNotOptimize(shown);
        }
    };
    const PeerAlone& alone = benchPeerAloneTimed(key, 5, 1, elide);
    for (auto _ : state) {
        oursSeconds += benchSecondsOf([&] {
            for (int i = 0; i < texts.size(); ++i) {
                QString shown = qdCutText(metrics, texts.at(i), widths[size_t(i)]);
                cut += shown.size() != texts.at(i).size();
                benchmark::DoNotOptimize(shown);
            }
        });
        peerSeconds += benchSecondsOf(elide);
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["peer_ms"] = peerSeconds / n * 1e3;
    state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
    benchReportPeer(state, key, peerSeconds > 0 ? n / peerSeconds : 0, alone, " lists/s");
    state.counters["cut_share"] = double(cut) / (n * texts.size());
}

// Most texts are cut: a narrow column.
void BM_CutNarrowLabels(benchmark::State& state) {
    textCuttingRatio(state, __func__, 40, 120);
}

// A mix: about half the texts fit.
void BM_CutMixedLabels(benchmark::State& state) {
    textCuttingRatio(state, __func__, 80, 400);
}

}  // namespace

BENCHMARK(BM_CutNarrowLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutMixedLabels)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
