// The updater's two heavy steps against the tools that do the same job: a 256 MiB download through the
// download queue beside `curl -o` from the same loopback server (the scripted python3 server of the
// tests), and the signature test of a 100 MiB signed file beside `openssl cms -verify` (a detached
// signature) and `osslsigncode verify` (a signed PE image) on the same files (the feed fake's test
// CA); each pair in turn, round after round. The servers are started before the benchmarks and
// stopped by their process ids after them.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "PeerAlone.h"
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

// One download of the 256 MiB through the queue: the seconds it took, or a negative number when it
// failed. An in-memory item without a target.
double updateBenchQueueDownload(NRunLoop* loop, NDownloadQueue* queue, const std::string& target) {
    NRef<UpdateBenchDelegate> delegate = nnew<UpdateBenchDelegate>();
    NRef<NDownloadQueueItem> item =
        target.empty() ? nnew<NDownloadQueueItem>(updateBenchString(updateBenchBulkURL()).get())
                       : nnew<NDownloadQueueItem>(updateBenchString(updateBenchBulkURL()).get(),
                                                  updateBenchString(target).get());
    const auto start = std::chrono::steady_clock::now();
    queue->addItem(item.get(), delegate.get());
    while (!delegate->ended) (void)loop->runForTimeInterval(0.05);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool whole = target.empty() ? item->data()->length() == kUpdateBenchDownloadBytes
                                      : updateBenchFileSize(target) == int64_t(kUpdateBenchDownloadBytes);
    if (!target.empty()) ::unlink(target.c_str());
    return delegate->failed || !whole ? -1.0 : seconds;
}

// One download by curl: to the file, or thrown away ("/dev/null").
double updateBenchCurlDownload(const std::string& target) {
    const auto start = std::chrono::steady_clock::now();
    peers::CommandResult result = peers::runCommand(
        {"curl", "-sS", "--fail", "-o", target, "-w", "%{size_download}", updateBenchBulkURL()},
        std::string(), 300.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (target != "/dev/null") ::unlink(target.c_str());
    if (!result.ok() || std::strtoull(result.output.c_str(), nullptr, 10) != kUpdateBenchDownloadBytes)
        return -1.0;
    return seconds;
}

// The queue and curl in turn, round after round, from the same server. Argument 0: the queue keeps
// the body in memory and curl throws it away (`-o /dev/null`; curl keeps no bytes at all, so the
// queue pays for first-touching its buffer's pages alone); 1: both write a file in the same folder,
// where both pay for the page cache. The time is the queue's; the counters give both speeds and the
// ratio of the round (curl's time over the queue's: above 1, the queue is faster), and curl's MB/s beside
// the queue against its MB/s alone (two downloads first, bench/PeerAlone.h).
void BM_DownloadSideBySide256MiB(benchmark::State& state) {
    if (!gUpdateBenchServerReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    const bool toFile = state.range(0) == 1;
    peers::TempDir folder;
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NDownloadQueue> queue = nnew<NDownloadQueue>();
    queue->setRunLoop(loop.get());
    double ourSeconds = 0, curlSeconds = 0;
    const std::string key = toFile ? "download_curl_to_file" : "download_curl";
    const double download = double(kUpdateBenchDownloadBytes) / 1e6;
    const PeerAlone& alone = benchPeerAlone(key, 2, [&] {
        const double seconds = updateBenchCurlDownload(toFile ? folder.file("curl.bin") : "/dev/null");
        return seconds > 0 ? download / seconds : 0;
    });
    for (auto _ : state) {
        const double ours =
            updateBenchQueueDownload(loop.get(), queue.get(), toFile ? folder.file("queue.bin") : "");
        const double curl = updateBenchCurlDownload(toFile ? folder.file("curl.bin") : "/dev/null");
        if (ours < 0 || curl < 0) {
            state.SkipWithError(ours < 0 ? "download failed" : "curl failed");
            break;
        }
        state.SetIterationTime(ours);
        ourSeconds += ours;
        curlSeconds += curl;
    }
    queue->cancelAll();
    loop->stop();
    if (ourSeconds <= 0 || curlSeconds <= 0) return;
    const double megabytes = double(kUpdateBenchDownloadBytes) * double(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = megabytes / ourSeconds;
    state.counters["curl_MBps"] = megabytes / curlSeconds;
    state.counters["ratio"] = curlSeconds / ourSeconds;
    state.SetBytesProcessed(int64_t(kUpdateBenchDownloadBytes) * int64_t(state.iterations()));
    benchReportPeer(state, key, megabytes / curlSeconds, alone, " MB/s");
}

// The signature test of a 100 MiB file beside the tool that does the same job, the two in turn round
// after round. Argument 0: a detached signature ("Big.bin" and its ".p7s") beside `openssl cms
// -verify`; 1: a PE image carrying its signature ("BigPE.exe", 100 MiB of payload) beside
// `osslsigncode verify`. Both against the feed's test CA and its revocation list; the tools' times
// include starting their process. The time is ours; the counters as in the downloads (the tool alone
// twice first).
void BM_VerifySideBySide100MiB(benchmark::State& state) {
    if (!gUpdateBenchFeedReady) {
        state.SkipWithError("the feed did not start");
        return;
    }
    const bool pe = state.range(0) == 1;
    NRef<NObject> object = NClassFactory::shared()->createObject(NCSVerifier::kClass);
    NCSVerifier* verifier = ncast<NCSVerifier>(object.get());
    verifier->setTrustAnchors(updateBenchString(gUpdateBenchFeed->file("ca.crt")).get(),
                              updateBenchString(gUpdateBenchFeed->file("crl.pem")).get());
    const std::string file = gUpdateBenchFeed->file(pe ? "files/BigPE.exe" : "files/Big.bin");
    NRef<NString> path = updateBenchString(file);
    const std::vector<std::string> tool =
        pe ? std::vector<std::string>{"osslsigncode", "verify",
                                      "-in",          file,
                                      "-CAfile",      gUpdateBenchFeed->file("ca.crt"),
                                      "-CRLfile",     gUpdateBenchFeed->file("crl.pem")}
           : std::vector<std::string>{"openssl",  "cms", "-verify", "-binary",
                                      "-inform",  "DER", "-in",     file + ".p7s",
                                      "-content", file,  "-CAfile", gUpdateBenchFeed->file("ca.crt"),
                                      "-purpose", "any", "-out",    "/dev/null"};
    double ourSeconds = 0, toolSeconds = 0;
    const std::string key = pe ? "verify_osslsigncode" : "verify_openssl_cms";
    const double signedFile = double(kUpdateBenchSignedBytes) / 1e6;
    const PeerAlone& alone = benchPeerAlone(key, 2, [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = peers::runCommand(tool, std::string(), 300.0).ok();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok && seconds > 0 ? signedFile / seconds : 0;
    });
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool verified = bool(verifier->verifyFile(path.get(), false, NSTR("Corvend")));
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        peers::CommandResult result = peers::runCommand(tool, std::string(), 300.0);
        const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!verified || !result.ok()) {
            state.SkipWithError(!verified ? "verification failed"
                                          : ("the tool failed: " + result.errors).c_str());
            return;
        }
        state.SetIterationTime(ours);
        ourSeconds += ours;
        toolSeconds += theirs;
    }
    if (ourSeconds <= 0 || toolSeconds <= 0) return;
    const double megabytes = double(kUpdateBenchSignedBytes) * double(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = megabytes / ourSeconds;
    state.counters["tool_MBps"] = megabytes / toolSeconds;
    state.counters["ratio"] = toolSeconds / ourSeconds;
    state.SetBytesProcessed(kUpdateBenchSignedBytes * int64_t(state.iterations()));
    benchReportPeer(state, key, megabytes / toolSeconds, alone, " MB/s");
}

BENCHMARK(BM_DownloadSideBySide256MiB)
    ->ArgName("toFile")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_VerifySideBySide100MiB)
    ->ArgName("pe")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
