// Copying a 64 MB file through the local asynchronous file manager (open, then read and write jobs of
// 256 KiB one after another, each result taken from the main run loop as the file-transfer window
// takes it), beside `cp` copying the same file. Bytes per second are the figure to watch; the ratio
// of the two rows is the manager's cost over the plain copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/io/NFileManager.h"
#include "foundation/thread/NRunLoop.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPFileManagerAsync.h"

namespace {

constexpr uint64_t kFileSize = 64ull * 1024 * 1024;
constexpr uint32_t kBlock = 262144;

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
}

// The main run loop of the benchmark's thread.
std::mutex gMutex;
std::deque<NRef<NVoidSelector>> gPosted;

void post(NVoidSelector* selector, double) {
    selector->retainTarget();
    std::lock_guard<std::mutex> guard(gMutex);
    gPosted.push_back(NRef<NVoidSelector>(selector));
}

// Runs posted calls until one has set `done`.
void runUntil(const bool& done) {
    while (!done) {
        NRef<NVoidSelector> next;
        {
            std::lock_guard<std::mutex> guard(gMutex);
            if (!gPosted.empty()) {
                next = gPosted.front();
                gPosted.pop_front();
            }
        }
        if (!next) {
            usleep(20);
            continue;
        }
        next->perform();
        next->releaseTarget();
    }
}

class Results : public NObject {
    N_OBJECT(Results)
public:
    bool done = false;
    int32_t status = 0;
    uint64_t value = 0;
    void onOpen(NRef<MQDPFileJobOpen>, int32_t s, uint32_t handle, uint64_t) { finish(s, handle); }
    void onRead(NRef<MQDPFileJobRead>, int32_t s, uint64_t count) { finish(s, count); }
    void onWrite(NRef<MQDPFileJobWrite>, int32_t s, uint64_t count) { finish(s, count); }
    void onClose(NRef<MQDPFileJobWithResult>, int32_t s, NRef<NString>) { finish(s, 0); }

private:
    void finish(int32_t s, uint64_t v) {
        status = s;
        value = v;
        done = true;
    }
};

template <class Job, class Method>
uint64_t await(NRef<Job> job, Results* results, Method method) {
    results->done = false;
    job->completionCallbacks.addMethod(results, method);
    job->start();
    runUntil(results->done);
    return results->status == 0 ? results->value : 0;
}

std::string makeSource(const std::string& folder) {
    std::string path = folder + "/source.bin";
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(kBlock, 0x5A);
    for (uint64_t done = 0; done < kFileSize; done += kBlock) out.write(block.data(), kBlock);
    return path;
}

NRef<NString> str(const std::string& s) {
    return NString::stringWithUTF8String(s.c_str());
}

void copyThroughManager(benchmark::State& state) {
    char pattern[] = "/tmp/bench-localfm-XXXXXX";
    std::string folder = mkdtemp(pattern) ? pattern : "";
    std::string source = makeSource(folder), target = folder + "/copy.bin";
    NRunLoop::setMainThreadPoster(&post);
    NRef<QDPFileManagerAsync> manager = QDPFileManagerAsync::create(NFileManager::defaultManager().get());
    NRef<Results> results = nnew<Results>();
    std::vector<uint8_t> buffer(kBlock);
    for (auto _ : state) {
        uint32_t in =
            uint32_t(await(manager->open(str(source).get(), 1, 0), results.get(), &Results::onOpen));
        uint32_t out =
            uint32_t(await(manager->open(str(target).get(), 2, 1), results.get(), &Results::onOpen));
        for (uint64_t offset = 0; offset < kFileSize; offset += kBlock) {
            uint64_t got =
                await(manager->read(in, offset, buffer.data(), kBlock), results.get(), &Results::onRead);
            (void)await(manager->write(out, offset, buffer.data(), got), results.get(), &Results::onWrite);
        }
        (void)await(manager->close(in), results.get(), &Results::onClose);
        (void)await(manager->close(out), results.get(), &Results::onClose);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    manager->stop();
    manager = nullptr;
    NRunLoop::setMainThreadPoster(nullptr);
    (void)NFileManager::defaultManager()->removeItemAtPath(str(folder).get());
}

void copyWithCp(benchmark::State& state) {
    char pattern[] = "/tmp/bench-localfm-XXXXXX";
    std::string folder = mkdtemp(pattern) ? pattern : "";
    std::string source = makeSource(folder), target = folder + "/copy.bin";
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            execlp("cp", "cp", source.c_str(), target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    (void)NFileManager::defaultManager()->removeItemAtPath(str(folder).get());
}

BENCHMARK(copyThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&offer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
