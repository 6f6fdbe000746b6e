// Property lists and JSON beside the common tools that do the same work, on the same data in the same
// run. Built by CI, run by hand (docs/readers.md has the figures and how they were taken):
//     taskset -c 2,3 build-rel/bench/bench_plist
//
// The "Ratio" rows time batches of the peer and of ours in turn, so both see the same machine state,
// and report ours_ms and peer_ms per operation and ratio = peer time / our time (above 1: ours is
// faster):
//   - a binary property list of about 1.4 MB (server-list records) read, against libplist's
//     plist_from_bin;
//   - the same records as an XML property list of about 2.1 MB read and written, against libplist's
//     plist_from_xml and plist_to_xml;
//   - about 0.7 MB of JSON read, against Python's json module (its C accelerator), which times its own
//     loop over the same file in a subprocess;
//   - a whole conversion between the two forms (process start, read, parse, write), our plistconv
//     against plistutil.
// Each side frees what it made inside its timed batch. The remaining rows time ours alone on a list
// of about 10 MB.
#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PeerAlone.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NJSON.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One server-list record. `forJSON` keeps to what JSON can hold: the date as text, the key as base64.
NRef<NDictionary> record(int i, bool forJSON) {
    static const std::string blob(48, '\x5a');
    NRef<NMutableDictionary> r = NMutableDictionary::dictionary();
    r->setObjectForKey(NString::stringWithCFormat("computer-%d.example.invalid", i).get(), NSTR("host"));
    r->setObjectForKey(NString::stringWithCFormat("Computer \xc3\xa9 %d", i).get(), NSTR("name"));
    r->setObjectForKey(NNumber::numberWithInt(5900 + i % 10).get(), NSTR("port"));
    r->setObjectForKey(NNumber::numberWithLongLong(int64_t(i) * 1000003).get(), NSTR("uid"));
    r->setObjectForKey(NNumber::numberWithDouble(i * 0.25).get(), NSTR("quality"));
    r->setObjectForKey(NNumber::numberWithBool(i % 2).get(), NSTR("viewOnly"));
    if (forJSON) {
        r->setObjectForKey(
            NString::stringWithCFormat("2026-%02d-%02dT10:00:00Z", 1 + i % 12, 1 + i % 28).get(),
            NSTR("lastSeen"));
        r->setObjectForKey(NSTR("WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpa"),
                           NSTR("thumbnailKey"));
    } else {
        r->setObjectForKey(NDate::dateWithTimeIntervalSinceReferenceDate(i * 3600.0).get(), NSTR("lastSeen"));
        r->setObjectForKey(NData::dataWithBytes(blob.data(), blob.size()).get(), NSTR("thumbnailKey"));
    }
    r->setObjectForKey(NArray::arrayWithObjects(NSTR("rfb"), NSTR("ssh"), NNumber::numberWithInt(i)).get(),
                       NSTR("services"));
    r->setObjectForKey(
        NString::stringWithCFormat("%08X-55C1-4E2B-9F3A-%012X", unsigned(i) * 2654435761u, unsigned(i)).get(),
        NSTR("identifier"));
    r->setObjectForKey(NString::stringWithCFormat("Group %d", i % 20).get(), NSTR("group"));
    r->setObjectForKey(NString::stringWithCFormat("user%d", i % 300).get(), NSTR("userName"));
    r->setObjectForKey(NDictionary::dictionaryWithObjectsAndKeys(
                           NNumber::numberWithDouble(1.0 + (i % 4) * 0.25), NSTR("scale"),
                           NNumber::numberWithInt(i % 10), NSTR("quality"), NSTR("tight"), NSTR("encoding"),
                           NNumber::numberWithBool(i % 3 == 0), NSTR("shared"))
                           .get(),
                       NSTR("display"));
    return NRef<NDictionary>(r);
}

NRef<NArray> records(int count, bool forJSON) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (int i = 0; i < count; ++i) list->addObject(record(i, forJSON).get());
    return NRef<NArray>(list);
}

// A file that goes away with the sample.
struct TempFile {
    std::string path;
    explicit TempFile(NData* data) {
        char pattern[] = "/tmp/quendal-bench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0) return;
        close(fd);
        path = pattern;
        // A file that was not written fails the runs that read it.
        (void)data->writeToFile(NString::stringWithUTF8String(path.c_str()).get());
    }
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

// The documents of the side-by-side rows, written once: about 1.4 MB binary, 2.1 MB XML, 0.7 MB JSON.
constexpr int kBinaryRecords = 4600;
constexpr int kXMLRecords = 2150;
constexpr int kJSONRecords = 1600;
struct Documents {
    NRef<NData> binary = NPropertyList::dataWithPropertyListFlagged(records(kBinaryRecords, false).get(),
                                                                    kNPropertyListWriteUnique);
    NRef<NArray> graph = records(kXMLRecords, false);
    NRef<NData> xml = NPropertyList::XMLDataWithPropertyList(graph.get());
    NRef<NData> json = NJSON::dataWithObject(records(kJSONRecords, true).get());
    TempFile binaryFile{binary.get()};
    TempFile xmlFile{xml.get()};
    TempFile jsonFile{json.get()};
};

Documents& documents() {
    static Documents d;
    return d;
}

const char* charsOf(NData* data) {
    return reinterpret_cast<const char*>(data->bytes());
}

// Times a batch of the peer and a batch of ours per iteration and reports both and the ratio, and the
// peer's documents a second beside ours against its rate alone (three batches first, bench/PeerAlone.h).
template <class Ours, class Peer>
void compare(benchmark::State& state, const std::string& key, int batch, Ours ours, Peer peer) {
    const PeerAlone& alone = benchPeerAloneTimed(key, 3, batch, [&] {
        for (int i = 0; i < batch; ++i) peer();
    });
    double ourSeconds = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < batch; ++i) peer();
        Clock::time_point middle = Clock::now();
        for (int i = 0; i < batch; ++i) ours();
        Clock::time_point end = Clock::now();
        peerSeconds += std::chrono::duration<double>(middle - start).count();
        ourSeconds += std::chrono::duration<double>(end - middle).count();
    }
    double runs = double(state.iterations()) * batch;
    state.counters["ours_ms"] = ourSeconds / runs * 1e3;
    state.counters["peer_ms"] = peerSeconds / runs * 1e3;
    state.counters["ratio"] = peerSeconds / ourSeconds;
    benchReportPeer(state, key, peerSeconds > 0 ? runs / peerSeconds : 0, alone, " documents/s");
}

// ---- binary property list, read ----

void readBinaryOurs() {
    NData* data = documents().binary.get();
    NRef<NObject> value = NPropertyList::binaryPropertyListWithData(data);
    benchmark::DoNotOptimize(value.get());
}
void readBinaryLibplist() {
    NData* data = documents().binary.get();
    plist_t value = nullptr;
    plist_from_bin(charsOf(data), uint32_t(data->length()), &value);
    benchmark::DoNotOptimize(value);
    plist_free(value);
}
void BM_BinaryReadOurs(benchmark::State& state) {
    for (auto _ : state) readBinaryOurs();
}
BENCHMARK(BM_BinaryReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_BinaryReadLibplist(benchmark::State& state) {
    for (auto _ : state) readBinaryLibplist();
}
BENCHMARK(BM_BinaryReadLibplist)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_BinaryReadRatio(benchmark::State& state) {
    state.SetLabel(std::to_string(documents().binary->length()) + " bytes");
    compare(state, __func__, 4, readBinaryOurs, readBinaryLibplist);
}
BENCHMARK(BM_BinaryReadRatio)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- XML property list, read and write ----

void readXMLOurs() {
    NRef<NObject> value = NPropertyList::propertyListWithXMLData(documents().xml.get());
    benchmark::DoNotOptimize(value.get());
}
void readXMLLibplist() {
    NData* data = documents().xml.get();
    plist_t value = nullptr;
    plist_from_xml(charsOf(data), uint32_t(data->length()), &value);
    benchmark::DoNotOptimize(value);
    plist_free(value);
}
void BM_XMLReadOurs(benchmark::State& state) {
    for (auto _ : state) readXMLOurs();
}
BENCHMARK(BM_XMLReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_XMLReadLibplist(benchmark::State& state) {
    for (auto _ : state) readXMLLibplist();
}
BENCHMARK(BM_XMLReadLibplist)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_XMLReadRatio(benchmark::State& state) {
    state.SetLabel(std::to_string(documents().xml->length()) + " bytes");
    compare(state, __func__, 2, readXMLOurs, readXMLLibplist);
}
BENCHMARK(BM_XMLReadRatio)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XMLWriteOurs(benchmark::State& state) {
    NArray* graph = documents().graph.get();
    for (auto _ : state) {
        NRef<NData> data = NPropertyList::XMLDataWithPropertyList(graph);
        benchmark::DoNotOptimize(data.get());
    }
}
BENCHMARK(BM_XMLWriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_XMLWriteRatio(benchmark::State& state) {
    NData* xml = documents().xml.get();
    plist_t tree = nullptr;
    plist_from_xml(charsOf(xml), uint32_t(xml->length()), &tree);
    if (!tree) return state.SkipWithError("libplist did not read the sample");
    NArray* graph = documents().graph.get();
    state.SetLabel(std::to_string(xml->length()) + " bytes");
    compare(
        state, __func__, 2,
        [graph] {
            NRef<NData> data = NPropertyList::XMLDataWithPropertyList(graph);
            benchmark::DoNotOptimize(data.get());
        },
        [tree] {
            char* text = nullptr;
            uint32_t length = 0;
            plist_to_xml(tree, &text, &length);
            benchmark::DoNotOptimize(text);
            plist_to_xml_free(text);
        });
    plist_free(tree);
}
BENCHMARK(BM_XMLWriteRatio)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- JSON, read ----

void BM_JSONReadOurs(benchmark::State& state) {
    NData* json = documents().json.get();
    for (auto _ : state) {
        NRef<NObject> value = NJSON::objectWithData(json);
        benchmark::DoNotOptimize(value.get());
    }
}
BENCHMARK(BM_JSONReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a program with its standard output read into `output`; false when it did not exit with 0.
bool runCapturing(const std::vector<std::string>& arguments, std::string* output) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
    close(fds[0]);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Python reads the file once, then times `runs` parses of its bytes and prints the seconds per parse.
constexpr char kPythonJSONLoop[] = R"PY(
import json, sys, time
data = open(sys.argv[1], "rb").read()
runs = int(sys.argv[2])
json.loads(data)
start = time.perf_counter()
for _ in range(runs):
    json.loads(data)
print((time.perf_counter() - start) / runs)
)PY";

void BM_JSONReadRatio(benchmark::State& state) {
    const int kRuns = 40;
    NData* json = documents().json.get();
    state.SetLabel(std::to_string(json->length()) + " bytes");
    double ourSeconds = 0;
    double peerSeconds = 0;
    // python3's own timing of its loop, alone three times first (bench/PeerAlone.h).
    const PeerAlone& alone = benchPeerAlone("json_read_python", 3, [&] {
        std::string output;
        if (!runCapturing(
                {"/usr/bin/python3", "-c", kPythonJSONLoop, documents().jsonFile.path, std::to_string(kRuns)},
                &output))
            return 0.0;
        const double seconds = std::atof(output.c_str());
        return seconds > 0 ? 1 / seconds : 0.0;
    });
    for (auto _ : state) {
        std::string output;
        if (!runCapturing(
                {"/usr/bin/python3", "-c", kPythonJSONLoop, documents().jsonFile.path, std::to_string(kRuns)},
                &output))
            return state.SkipWithError("python3 did not run");
        peerSeconds += std::atof(output.c_str()) * kRuns;
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kRuns; ++i) {
            NRef<NObject> value = NJSON::objectWithData(json);
            benchmark::DoNotOptimize(value.get());
        }
        ourSeconds += secondsSince(start);
    }
    double runs = double(state.iterations()) * kRuns;
    state.counters["ours_ms"] = ourSeconds / runs * 1e3;
    state.counters["peer_ms"] = peerSeconds / runs * 1e3;
    state.counters["ratio"] = peerSeconds / ourSeconds;
    benchReportPeer(state, "json_read_python", peerSeconds > 0 ? runs / peerSeconds : 0, alone,
                    " documents/s");
}
BENCHMARK(BM_JSONReadRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- whole conversions: plistconv against plistutil ----

bool runQuiet(const std::vector<std::string>& arguments) {
    std::string ignored;
    return runCapturing(arguments, &ignored);
}

void convertRatio(benchmark::State& state, const std::string& input, const char* form) {
    std::string out = input + ".out";
    std::vector<std::string> ours = {QUENDAL_PLISTCONV, "-i", input, "-o", out, "-f", form};
    std::vector<std::string> peer = {"plistutil", "-i", input, "-o", out, "-f", form};
    if (!runQuiet(peer)) return state.SkipWithError("plistutil did not run");
    if (!runQuiet(ours)) return state.SkipWithError("plistconv did not run");
    compare(
        state, std::string("convert_to_") + form, 4, [&ours] { benchmark::DoNotOptimize(runQuiet(ours)); },
        [&peer] { benchmark::DoNotOptimize(runQuiet(peer)); });
    unlink(out.c_str());
}
void BM_ConvertBinaryToXMLRatio(benchmark::State& state) {
    convertRatio(state, documents().binaryFile.path, "xml");
}
BENCHMARK(BM_ConvertBinaryToXMLRatio)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ConvertXMLToBinaryRatio(benchmark::State& state) {
    convertRatio(state, documents().xmlFile.path, "bin");
}
BENCHMARK(BM_ConvertXMLToBinaryRatio)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- ours alone, about 10 MB ----

struct LargeSample {
    NRef<NArray> graph = records(36000, false);
    NRef<NData> data = NPropertyList::dataWithPropertyListFlagged(graph.get(), kNPropertyListWriteUnique);
};

LargeSample& large() {
    static LargeSample s;
    return s;
}

void BM_ReadBinaryLarge(benchmark::State& state) {
    NData* data = large().data.get();
    for (auto _ : state) {
        NRef<NObject> value = NPropertyList::binaryPropertyListWithData(data);
        if (!value) state.SkipWithError("the sample did not read");
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data->length()));
}
BENCHMARK(BM_ReadBinaryLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBinaryLarge(benchmark::State& state) {
    NArray* graph = large().graph.get();
    for (auto _ : state) {
        NRef<NData> data = NPropertyList::dataWithPropertyListFlagged(graph, kNPropertyListWriteUnique);
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large().data->length()));
}
BENCHMARK(BM_WriteBinaryLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Documents& d = documents();
    std::printf("binary %llu bytes, XML %llu bytes, JSON %llu bytes\n",
                (unsigned long long)d.binary->length(), (unsigned long long)d.xml->length(),
                (unsigned long long)d.json->length());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
