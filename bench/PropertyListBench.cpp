// Reading and writing a binary property list of about 10 MB, against plistutil converting the same
// file (binary to binary: one read and one write, plus the process start). Built by CI, run by hand:
//     build/bench/bench_plist
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

extern char** environ;

namespace {

// Server-list-like records: about 10 MB once written.
struct Sample {
    NRef<NArray> graph;
    NRef<NData> data;
    std::string path;

    Sample() {
        NRef<NMutableArray> records = NMutableArray::array();
        std::string blob(48, '\x5a');
        for (int i = 0; i < 36000; ++i) {
            NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
            record->setObjectForKey(NString::stringWithCFormat("computer-%d.example.invalid", i).get(),
                                    NSTR("host"));
            record->setObjectForKey(NString::stringWithCFormat("Computer \xc3\xa9 %d", i).get(),
                                    NSTR("name"));
            record->setObjectForKey(NNumber::numberWithInt(5900 + i % 10).get(), NSTR("port"));
            record->setObjectForKey(NNumber::numberWithLongLong(int64_t(i) * 1000003).get(), NSTR("uid"));
            record->setObjectForKey(NNumber::numberWithDouble(i * 0.25).get(), NSTR("quality"));
            record->setObjectForKey(NNumber::numberWithBool(i % 2).get(), NSTR("viewOnly"));
            record->setObjectForKey(NDate::dateWithTimeIntervalSinceReferenceDate(i * 3600.0).get(),
                                    NSTR("lastSeen"));
            record->setObjectForKey(NData::dataWithBytes(blob.data(), blob.size()).get(),
                                    NSTR("thumbnailKey"));
            record->setObjectForKey(
                NArray::arrayWithObjects(NSTR("rfb"), NSTR("ssh"), NNumber::numberWithInt(i)).get(),
                NSTR("services"));
            records->addObject(record.get());
        }
        graph = NRef<NArray>(records);
        data = NPropertyList::dataWithPropertyListFlagged(graph.get(), kNPropertyListWriteUnique);
        char pattern[] = "/tmp/quendal-bench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) {
            close(fd);
            path = pattern;
            // A file that was not written fails the reads that follow.
            (void)data->writeToFile(NString::stringWithUTF8String(path.c_str()).get());
        }
    }
    ~Sample() {
        if (!path.empty()) unlink(path.c_str());
    }
};

Sample& sample() {
    static Sample s;
    return s;
}

void BM_ReadBinary(benchmark::State& state) {
    NData* data = sample().data.get();
    for (auto _ : state) {
        NRef<NObject> value = NPropertyList::binaryPropertyListWithData(data);
        if (!value) state.SkipWithError("the sample did not read");
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data->length()));
}
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBinary(benchmark::State& state) {
    NArray* graph = sample().graph.get();
    for (auto _ : state) {
        NRef<NData> data = NPropertyList::dataWithPropertyListFlagged(graph, kNPropertyListWriteUnique);
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample().data->length()));
}
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

// What plistutil does for one conversion: read the file, parse, write, store.
void BM_ReadWriteFile(benchmark::State& state) {
    NRef<NString> in = NString::stringWithUTF8String(sample().path.c_str());
    NRef<NString> out = NString::stringWithUTF8String((sample().path + ".out").c_str());
    for (auto _ : state) {
        NRef<NObject> value = NPropertyList::propertyListWithContentsOfFile(in.get());
        NResult status =
            NPropertyList::writeToFile(nullptr, value.get(), out.get(), kNPropertyListWriteUnique);
        if (status != 0) state.SkipWithError("writing failed");
    }
    unlink((sample().path + ".out").c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample().data->length()));
}
BENCHMARK(BM_ReadWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlistutilReadWriteFile(benchmark::State& state) {
    std::string out = sample().path + ".pu";
    const char* argv[] = {"plistutil", "-i", sample().path.c_str(), "-o", out.c_str(), "-f", "bin", nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "plistutil", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("plistutil is not installed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("plistutil failed");
    }
    unlink(out.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample().data->length()));
}
BENCHMARK(BM_PlistutilReadWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("sample: %llu bytes\n", (unsigned long long)sample().data->length());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
