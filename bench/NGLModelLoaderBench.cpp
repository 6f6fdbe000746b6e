// Reading a model of about a million triangles from ASCII PLY bytes in memory: the model loader beside
// assimp's importer (Debian's libassimp) reading the same bytes, in turn within each round, assimp
// first. The mesh is a wavy grid of 709 × 709 vertices (position and normal, six floats each) and
// 1,002,528 triangles, about 40 MB of text, written once. Counters: each side's median time per read
// and "ratio", assimp's median over ours (above 1: ours is faster); assimp's reads a second beside ours
// and alone first (three reads, bench/PeerAlone.h), and whether it ran starved.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PeerAlone.h"
#include "foundation/containers/NData.h"
#include "ngl/models/NGLModelLoader.h"
#include "ngl/scene/NGLModel.h"

namespace {

constexpr int kModelBenchSide = 709;

const std::string& modelBenchPLY() {
    static const std::string* text = [] {
        auto* out = new std::string;
        const int n = kModelBenchSide;
        const long long faces = 2LL * (n - 1) * (n - 1);
        *out =
            "ply\nformat ascii 1.0\ncomment a wavy grid\nelement vertex " + std::to_string(n * n) +
            "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
            "property float nz\nelement face " +
            std::to_string(faces) + "\nproperty list uchar int vertex_index\nend_header\n";
        char line[160];
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = i * 0.01, y = j * 0.01, z = 0.05 * std::sin(x * 7) * std::cos(y * 5);
                const int length = std::snprintf(line, sizeof line, "%.5f %.5f %.6f %.4f %.4f %.4f\n", x, y,
                                                 z, -0.35 * std::cos(x * 7) * std::cos(y * 5),
                                                 0.25 * std::sin(x * 7) * std::sin(y * 5), 0.9);
                out->append(line, size_t(length));
            }
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
                const int length =
                    std::snprintf(line, sizeof line, "3 %d %d %d\n3 %d %d %d\n", a, b, d, a, d, c);
                out->append(line, size_t(length));
            }
        return out;
    }();
    return *text;
}

double modelBenchMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void modelLoaderPLYBesideAssimp(benchmark::State& state) {
    const std::string& text = modelBenchPLY();
    NRef<NData> data = NData::dataWithBytesNoCopy(text.data(), text.size(), false);
    const uint64_t triangles = 2ULL * (kModelBenchSide - 1) * (kModelBenchSide - 1);
    std::vector<double> ours, theirs;
    uint64_t theirFaces = 0;
    auto assimpRead = [&] {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "ply");
        theirFaces = scene && scene->mNumMeshes > 0 ? scene->mMeshes[0]->mNumFaces : 0;
    };
    const PeerAlone& alone = benchPeerAloneTimed("ply_assimp", 3, 1, assimpRead);
    for (auto _ : state) {
        uint64_t ourIndices = 0;
        theirs.push_back(benchSecondsOf(assimpRead));
        ours.push_back(benchSecondsOf([&] {
            NRef<NGLModel> model = NGLModelLoader::modelWithData(data.get());
            if (model) ourIndices = model->indexCount();
        }));
        if (theirFaces != triangles || ourIndices != triangles * 3) {
            state.SkipWithError("a reader did not read every triangle");
            return;
        }
    }
    const double ourMedian = modelBenchMedian(ours), theirMedian = modelBenchMedian(theirs);
    state.counters["ours_ms"] = ourMedian * 1e3;
    state.counters["assimp_ms"] = theirMedian * 1e3;
    state.counters["ratio"] = theirMedian / ourMedian;
    state.counters["MB"] = double(text.size()) / 1e6;
    state.counters["triangles"] = double(triangles);
    benchReportPeer(state, "ply_assimp", theirMedian > 0 ? 1 / theirMedian : 0, alone, " reads/s");
}
BENCHMARK(modelLoaderPLYBesideAssimp)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
