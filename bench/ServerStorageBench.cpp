// Loading a storage folder of 1,000 and 10,000 computers (each an item file and a device part, written
// by python's plistlib in the binary form), beside libplist in the same process as the peer, and
// python's plistlib as a second one. Ours: open a storage and load the folder into a new list
// (settings objects, uid map, group sets). libplist: list the folder, read every item file and its
// device part, plist_from_bin each and index the items by their "serverUid" (what a loader needs
// before it can answer by uid). plistlib: plistlib.load of every item file and device part, timed
// inside python (its start-up not counted). Every side also reports the CPU time of its timed part
// ("cpu_ms"); the in-process sides report the time their thread was ready but waited for a processor
// ("waited_ms") and "starved" 1 when that was above a tenth of the time measured: that side ran below
// what it reaches with a processor of its own, and its ratio says less. The aim is at least libplist's
// speed and no quadratic growth from 1k to 10k; the ratios are printed at the end. Needs python3;
// otherwise it says so and ends. Figures: docs/servers.md.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "ProcessTimes.h"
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

// Milliseconds a load of each side and count took (the median of its iterations), for the ratios.
std::map<std::string, double>& serverStorageBenchMedians() {
    static std::map<std::string, double> medians;
    return medians;
}
std::map<std::string, bool>& serverStorageBenchStarved() {
    static std::map<std::string, bool> starved;
    return starved;
}

// What one side measured over its iterations: the seconds of each load, its thread's CPU time and
// its waiting for a processor.
struct ServerStorageBenchTally {
    std::vector<double> seconds;
    double cpu = 0;
    double waited = 0;
    processtimes::Times before;
    std::chrono::steady_clock::time_point start;

    void begin() {
        before = processtimes::threadTimes();
        start = std::chrono::steady_clock::now();
    }
    double end() {
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const processtimes::Times after = processtimes::threadTimes();
        seconds.push_back(took);
        cpu += after.cpu - before.cpu;
        waited += after.waited - before.waited;
        return took;
    }
    void report(benchmark::State& state, const std::string& side, int count) {
        if (seconds.empty()) return;
        double total = 0;
        for (double each : seconds) total += each;
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const bool starved = total > 0 && waited / total > processtimes::kStarvedWait;
        state.counters["cpu_ms"] = 1000.0 * cpu / double(seconds.size());
        state.counters["waited_ms"] = 1000.0 * waited / double(seconds.size());
        state.counters["starved"] = starved ? 1 : 0;
        const std::string key = side + "/" + std::to_string(count);
        serverStorageBenchMedians()[key] = 1000.0 * median;
        serverStorageBenchStarved()[key] = starved;
    }
};

void BM_LoadOurs(benchmark::State& state) {
    const ServerStorageBenchFolder& folder = serverStorageBenchFolders()[state.range(0)];
    NRef<NString> root = NString::stringWithUTF8String(folder.root.c_str());
    double cpuTotal = 0;
    ServerStorageBenchTally tally;
    for (auto _ : state) {
        tally.begin();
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
        tally.end();
        if (status.failed() || servers->count() != (uint64_t)folder.count) state.SkipWithError("load failed");
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folder.count);
    tally.report(state, "ours", folder.count);
    serverStorageBenchSetCPU(state, cpuTotal);
}

// The bytes of a file, empty when it cannot be read.
std::string serverStorageBenchFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// libplist reading the folder: every item file and its device part parsed, the items indexed by uid.
void BM_LoadLibplist(benchmark::State& state) {
    const ServerStorageBenchFolder& folder = serverStorageBenchFolders()[state.range(0)];
    ServerStorageBenchTally tally;
    for (auto _ : state) {
        std::unordered_map<std::string, std::pair<plist_t, plist_t>> index;
        tally.begin();
        const std::string items = folder.root + "/servers";
        const std::string devices = folder.root + "/deviceSettings";
        for (const auto& entry : std::filesystem::directory_iterator(items)) {
            const std::string name = entry.path().filename().string();
            if (name.size() < 9 || name.compare(name.size() - 9, 9, ".qdserver") != 0) continue;
            const std::string bytes = serverStorageBenchFileBytes(items + "/" + name);
            plist_t item = nullptr;
            plist_from_bin(bytes.data(), uint32_t(bytes.size()), &item);
            plist_t uidNode = item ? plist_dict_get_item(item, "serverUid") : nullptr;
            char* uid = nullptr;
            if (uidNode) plist_get_string_val(uidNode, &uid);
            if (!uid) {
                if (item) plist_free(item);
                continue;
            }
            const std::string deviceBytes = serverStorageBenchFileBytes(devices + "/" + name);
            plist_t device = nullptr;
            if (!deviceBytes.empty())
                plist_from_bin(deviceBytes.data(), uint32_t(deviceBytes.size()), &device);
            auto& slot = index[uid];
            free(uid);
            if (slot.first) plist_free(slot.first);
            if (slot.second) plist_free(slot.second);
            slot = {item, device};
        }
        state.SetIterationTime(tally.end());
        const size_t loaded = index.size();
        for (auto& each : index) {
            plist_free(each.second.first);
            if (each.second.second) plist_free(each.second.second);
        }
        if (loaded != size_t(folder.count)) {
            state.SkipWithError("libplist did not read the folder");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folder.count);
    tally.report(state, "libplist", folder.count);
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
        benchmark::RegisterBenchmark(("Load/libplist/" + n).c_str(), BM_LoadLibplist)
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
    for (const ServerStorageBenchFolder& folder : serverStorageBenchFolders()) {
        const std::string n = std::to_string(folder.count);
        auto& medians = serverStorageBenchMedians();
        auto& starved = serverStorageBenchStarved();
        if (!medians.count("ours/" + n) || !medians.count("libplist/" + n)) continue;
        const double ours = medians["ours/" + n], peer = medians["libplist/" + n];
        std::printf(
            "load of %d computers, median ms: libplist %.2f (%.0f computers a second), ours %.2f, "
            "ratio (libplist time / ours) %.2f%s%s\n",
            folder.count, peer, 1000.0 * folder.count / peer, ours, peer / ours,
            starved["libplist/" + n] ? "; libplist ran starved (waited for a processor)" : "",
            starved["ours/" + n] ? "; ours ran starved (waited for a processor)" : "");
    }
    std::error_code ignored;
    std::filesystem::remove_all(top, ignored);
    nshutdown();
    return 0;
}
