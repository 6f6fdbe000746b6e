// The updater's two heavy steps against the tools that do the same job: a 256 MiB download through the
// download queue beside `curl -o` from the same loopback server (the scripted python3 server of the
// tests), and the signature test of a 100 MiB signed file beside `openssl cms -verify` on the same
// files (the feed fake's test CA). The servers are started before the benchmarks and stopped by their
// process ids after them.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NDownloadQueue.h"
#include "http/NHTTPConnectionManager.h"
#include "peers/HTTPTestServer.h"
#include "peers/UpdateFeedPeer.h"
#include "update/NCSVerifier.h"
#include "update/UpdateStartup.h"

namespace {

constexpr uint64_t kUpdateBenchDownloadBytes = 256u << 20;
constexpr long long kUpdateBenchSignedBytes = 100ll << 20;

peers::HTTPTestServer* gUpdateBenchServer = nullptr;
peers::UpdateFeedPeer* gUpdateBenchFeed = nullptr;
bool gUpdateBenchServerReady = false;
bool gUpdateBenchFeedReady = false;

NRef<NString> updateBenchString(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

int64_t updateBenchFileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : -1;
}

std::string updateBenchBulkURL() {
    return "http://127.0.0.1:" + std::to_string(gUpdateBenchServer->port()) +
           "/bulk?n=" + std::to_string(kUpdateBenchDownloadBytes);
}

// Waits for the one item of the queue.
class UpdateBenchDelegate : public NObject, public MDownloadQueueDelegate {
    N_OBJECT(UpdateBenchDelegate)
public:
    bool ended = false;
    bool failed = false;
    void* cast(const char* token) override {
        N_CAST_AS(UpdateBenchDelegate)
        N_CAST_AS(MDownloadQueueDelegate)
        return NObject::cast(token);
    }
    void downloadProgress(NDownloadQueue*, NDownloadQueueItem*) override {}
    void downloadFinished(NDownloadQueue*, NDownloadQueueItem*) override { ended = true; }
    void downloadFailed(NDownloadQueue*, NDownloadQueueItem*, int32_t) override {
        ended = true;
        failed = true;
    }
};

void BM_DownloadQueue256MiB(benchmark::State& state) {
    if (!gUpdateBenchServerReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NDownloadQueue> queue = nnew<NDownloadQueue>();
    queue->setRunLoop(loop.get());
    int64_t bytes = 0;
    for (auto _ : state) {
        NRef<UpdateBenchDelegate> delegate = nnew<UpdateBenchDelegate>();
        NRef<NDownloadQueueItem> item =
            nnew<NDownloadQueueItem>(updateBenchString(updateBenchBulkURL()).get());
        queue->addItem(item.get(), delegate.get());
        while (!delegate->ended) (void)loop->runForTimeInterval(0.05);
        if (delegate->failed || item->data()->length() != kUpdateBenchDownloadBytes) {
            state.SkipWithError("download failed");
            break;
        }
        bytes += int64_t(kUpdateBenchDownloadBytes);
    }
    queue->cancelAll();
    loop->stop();
    state.SetBytesProcessed(bytes);
}

void BM_Curl256MiB(benchmark::State& state) {
    if (!gUpdateBenchServerReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peers::CommandResult result = peers::runCommand(
            {"curl", "-sS", "--fail", "-o", "/dev/null", "-w", "%{size_download}", updateBenchBulkURL()},
            std::string(), 300.0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result.ok() || std::strtoull(result.output.c_str(), nullptr, 10) != kUpdateBenchDownloadBytes) {
            state.SkipWithError("curl failed");
            return;
        }
        bytes += int64_t(kUpdateBenchDownloadBytes);
    }
    state.SetBytesProcessed(bytes);
}

// The same download written to a file, beside `curl -o` writing a file in the same folder: both pay
// for the file's pages in the page cache, where the in-memory item pays for first-touching its own
// buffer (which `curl -o /dev/null` never does).
void BM_DownloadQueueToFile256MiB(benchmark::State& state) {
    if (!gUpdateBenchServerReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    peers::TempDir folder;
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NDownloadQueue> queue = nnew<NDownloadQueue>();
    queue->setRunLoop(loop.get());
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string target = folder.file("queue.bin");
        NRef<UpdateBenchDelegate> delegate = nnew<UpdateBenchDelegate>();
        NRef<NDownloadQueueItem> item = nnew<NDownloadQueueItem>(
            updateBenchString(updateBenchBulkURL()).get(), updateBenchString(target).get());
        queue->addItem(item.get(), delegate.get());
        while (!delegate->ended) (void)loop->runForTimeInterval(0.05);
        const bool whole = updateBenchFileSize(target) == int64_t(kUpdateBenchDownloadBytes);
        ::unlink(target.c_str());
        if (delegate->failed || !whole) {
            state.SkipWithError("download failed");
            break;
        }
        bytes += int64_t(kUpdateBenchDownloadBytes);
    }
    queue->cancelAll();
    loop->stop();
    state.SetBytesProcessed(bytes);
}

void BM_CurlToFile256MiB(benchmark::State& state) {
    if (!gUpdateBenchServerReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    peers::TempDir folder;
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string target = folder.file("curl.bin");
        const auto start = std::chrono::steady_clock::now();
        peers::CommandResult result = peers::runCommand(
            {"curl", "-sS", "--fail", "-o", target, "-w", "%{size_download}", updateBenchBulkURL()},
            std::string(), 300.0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::unlink(target.c_str());
        if (!result.ok() || std::strtoull(result.output.c_str(), nullptr, 10) != kUpdateBenchDownloadBytes) {
            state.SkipWithError("curl failed");
            return;
        }
        bytes += int64_t(kUpdateBenchDownloadBytes);
    }
    state.SetBytesProcessed(bytes);
}

void BM_Verify100MiB(benchmark::State& state) {
    if (!gUpdateBenchFeedReady) {
        state.SkipWithError("the feed did not start");
        return;
    }
    NRef<NObject> object = NClassFactory::shared()->createObject(NCSVerifier::kClass);
    NCSVerifier* verifier = ncast<NCSVerifier>(object.get());
    verifier->setTrustAnchors(updateBenchString(gUpdateBenchFeed->file("ca.crt")).get(),
                              updateBenchString(gUpdateBenchFeed->file("crl.pem")).get());
    NRef<NString> path = updateBenchString(gUpdateBenchFeed->file("files/Big.bin"));
    int64_t bytes = 0;
    for (auto _ : state) {
        if (!verifier->verifyFile(path.get(), false, NSTR("Corvend"))) {
            state.SkipWithError("verification failed");
            return;
        }
        bytes += kUpdateBenchSignedBytes;
    }
    state.SetBytesProcessed(bytes);
}

void BM_OpenSSLVerify100MiB(benchmark::State& state) {
    if (!gUpdateBenchFeedReady) {
        state.SkipWithError("the feed did not start");
        return;
    }
    const std::string file = gUpdateBenchFeed->file("files/Big.bin");
    int64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peers::CommandResult result = peers::runCommand(
            {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file + ".p7s", "-content", file,
             "-CAfile", gUpdateBenchFeed->file("ca.crt"), "-purpose", "any", "-out", "/dev/null"},
            std::string(), 300.0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result.ok()) {
            state.SkipWithError("openssl failed");
            return;
        }
        bytes += kUpdateBenchSignedBytes;
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_DownloadQueue256MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl256MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DownloadQueueToFile256MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToFile256MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Verify100MiB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSSLVerify100MiB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferUpdate);
    gUpdateBenchServer = new peers::HTTPTestServer;
    gUpdateBenchServerReady = gUpdateBenchServer->start();
    gUpdateBenchFeed = new peers::UpdateFeedPeer;
    gUpdateBenchFeedReady = gUpdateBenchFeed->start(kUpdateBenchSignedBytes);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NHTTPConnectionManager::sharedManager()->removeAllConnections();
    delete gUpdateBenchFeed;  // stops the servers by their process ids
    delete gUpdateBenchServer;
    gUpdateBenchFeed = nullptr;
    gUpdateBenchServer = nullptr;
    nshutdown();
    return 0;
}
