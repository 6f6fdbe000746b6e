// Loading a storage folder of 1,000 and 10,000 computers (each an item file and a device part, written
// by python's plistlib in the binary form), against python's plistlib reading every file of the same
// folder, as the peer. Ours: open a storage and load the folder into a new list (settings objects,
// uid map, group sets). The peer: plistlib.load of every item file and device part, timed inside
// python (its start-up not counted); both also report the CPU time of that part ("cpu_ms"). The aim
// is at least three times the peer's speed and no quadratic growth from 1k to 10k. Needs python3;
// otherwise it says so and ends. Figures: docs/servers.md.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/NStartup.h"
#include "servers/QDServerStorage.h"
#include "servers/ServersStartup.h"

namespace {

const char kServerStorageBenchWriter[] = R"PY(
import os, plistlib, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, "servers"), exist_ok=True)
os.makedirs(os.path.join(root, "deviceSettings"), exist_ok=True)
for i in range(count):
    uid = "%08X-0000-4000-8000-%012X" % (i, i)
    item = {"serverUid": uid, "connectionType": "connectionTypeVNC", "name": "Computer %d" % i,
            "address": "10.%d.%d.%d" % (i >> 16 & 255, i >> 8 & 255, i & 255), "categories": ["G%d" % (i % 20)],
            "notes": "rack %d" % (i % 50)}
    with open(os.path.join(root, "servers", uid + ".qdserver"), "wb") as f:
        plistlib.dump(item, f, fmt=plistlib.FMT_BINARY)
    with open(os.path.join(root, "deviceSettings", uid + ".qdserver"), "wb") as f:
        plistlib.dump({"macAddress": bytes([i & 255] * 6), "hideLocalCursor": False}, f, fmt=plistlib.FMT_BINARY)
)PY";

const char kServerStorageBenchReader[] = R"PY(
import os, plistlib, sys, time
root = sys.argv[1]
start = time.perf_counter()
cpu_start = time.process_time()
loaded = 0
for folder in ("servers", "deviceSettings"):
    path = os.path.join(root, folder)
    for name in os.listdir(path):
        if name.endswith(".qdserver"):
            with open(os.path.join(path, name), "rb") as f:
                plistlib.load(f)
            loaded += 1
print("%.9f %d %.9f" % (time.perf_counter() - start, loaded, time.process_time() - cpu_start))
)PY";

struct ServerStorageBenchFolder {
    std::string root;
    int count = 0;
};

std::vector<ServerStorageBenchFolder>& serverStorageBenchFolders() {
    static std::vector<ServerStorageBenchFolder> folders;
    return folders;
}

std::string serverStorageBenchCommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

std::string serverStorageBenchQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The CPU time of the timed part of one process or thread, in seconds.
double serverStorageBenchThreadCPU() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Both sides also report the CPU time of the timed part per load ("cpu_ms"): on a loaded machine the
// wall times wait for a core, and their ratio says less than the ratio of the CPU times.
void serverStorageBenchSetCPU(benchmark::State& state, double cpuSeconds) {
    if (state.iterations() > 0) state.counters["cpu_ms"] = 1000.0 * cpuSeconds / double(state.iterations());
}

void BM_LoadOurs(benchmark::State& state) {
    const ServerStorageBenchFolder& folder = serverStorageBenchFolders()[state.range(0)];
    NRef<NString> root = NString::stringWithUTF8String(folder.root.c_str());
    double cpuTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = serverStorageBenchThreadCPU();
        NRef<QDServerStorage> storage = nnew<QDServerStorage>();
        NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
        storage->initWithFolder(root.get(), names.get(), nullptr, nullptr);
        storage->enableCloudSync(kQDServerStorageSyncLocal, false);
        NRef<NMutableArray> servers = NMutableArray::array();
        NResult status = storage->load(servers.get(), nullptr);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuTotal += serverStorageBenchThreadCPU() - cpuStart;
        if (status.failed() || servers->count() != (uint64_t)folder.count) state.SkipWithError("load failed");
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folder.count);
    serverStorageBenchSetCPU(state, cpuTotal);
}

void BM_LoadPythonPlistlib(benchmark::State& state) {
    const ServerStorageBenchFolder& folder = serverStorageBenchFolders()[state.range(0)];
    std::string command = "python3 -c " + serverStorageBenchQuoted(kServerStorageBenchReader) + " " +
                          serverStorageBenchQuoted(folder.root);
    double cpuTotal = 0;
    for (auto _ : state) {
        std::string out = serverStorageBenchCommandOutput(command);
        double seconds = 0;
        double cpuSeconds = 0;
        int loaded = 0;
        if (std::sscanf(out.c_str(), "%lf %d %lf", &seconds, &loaded, &cpuSeconds) != 3 ||
            loaded != 2 * folder.count) {
            state.SkipWithError("python did not read the folder");
            break;
        }
        state.SetIterationTime(seconds);
        cpuTotal += cpuSeconds;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folder.count);
    serverStorageBenchSetCPU(state, cpuTotal);
}

void serverStorageBenchOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (std::system("command -v python3 >/dev/null") != 0) {
        std::printf("bench_server_storage: skipped, python3 is missing\n");
        return 0;
    }
    nstartup(&serverStorageBenchOffer);
    char pattern[] = "/tmp/quendal-bench-storage-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string top = pattern;
    for (int count : {1000, 10000}) {
        ServerStorageBenchFolder folder{top + "/n" + std::to_string(count), count};
        std::string command = "python3 -c " + serverStorageBenchQuoted(kServerStorageBenchWriter) + " " +
                              serverStorageBenchQuoted(folder.root) + " " + std::to_string(count);
        if (std::system(command.c_str()) != 0) {
            std::printf("bench_server_storage: python could not write the folder\n");
            return 1;
        }
        serverStorageBenchFolders().push_back(folder);
    }
    for (int64_t i = 0; i < 2; ++i) {
        std::string n = std::to_string(serverStorageBenchFolders()[i].count);
        benchmark::RegisterBenchmark(("Load/ours/" + n).c_str(), BM_LoadOurs)
            ->Arg(i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("Load/python_plistlib/" + n).c_str(), BM_LoadPythonPlistlib)
            ->Arg(i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(top, ignored);
    nshutdown();
    return 0;
}
