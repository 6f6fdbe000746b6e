// HTTP client throughput against curl on the same server (the scripted python3 server of the tests,
// on 127.0.0.1): requests per second on one kept-alive connection, and bulk download MB/s. The
// python server bounds both figures; the point is the comparison on the same server. The server is
// started before the benchmarks and stopped by its process id after them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/text/NString.h"
#include "http/HTTPStartup.h"
#include "http/NHTTPConnectionManager.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPSimpleConnection.h"
#include "peers/HTTPTestServer.h"

namespace {

constexpr int kRequestsPerRound = 200;
constexpr uint64_t kDownloadBytes = 64u << 20;

peers::HTTPTestServer* gServer = nullptr;
bool gReady = false;

std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(gServer->port()) + path;
}

// Counts the body bytes of one exchange.
struct Counter : NObject {
    N_OBJECT(Counter)
    uint64_t bytes = 0;
    bool failed = false;
    void* cast(const char* token) override {
        N_CAST_AS(Counter)
        return NObject::cast(token);
    }
    void onData(NRef<NHTTPSimpleConnection>, NRef<NMutableData> data) { bytes += data->length(); }
    void onError(NRef<NHTTPSimpleConnection>, NRef<NError>) { failed = true; }
};

// One GET on the calling thread, through the pool when keepAlive: the body bytes, or -1 on failure.
int64_t get(const std::string& target, bool keepAlive) {
    NRef<NHTTPRequest> request = NHTTPRequest::requestWithURL(
        NURL::URLWithString(NString::stringWithUTF8String(target.c_str()).get()).get(), nullptr);
    NRef<NHTTPSimpleConnection> wire = nnew<NHTTPSimpleConnection>(request.get(), keepAlive);
    NRef<Counter> counter = nnew<Counter>();
    wire->dataHandlers().addMethod(counter.get(), &Counter::onData);
    wire->errorHandlers().addMethod(counter.get(), &Counter::onError);
    (void)wire->runSynchronously();  // always 0; the counter knows the outcome
    return counter->failed ? -1 : static_cast<int64_t>(counter->bytes);
}

void BM_KeptAliveRequestsQuendal(benchmark::State& state) {
    if (!gReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string target = url("/len?n=100");
    int64_t requests = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRequestsPerRound; ++i) {
            if (get(target, true) != 100) {
                state.SkipWithError("request failed");
                return;
            }
        }
        requests += kRequestsPerRound;
    }
    state.SetItemsProcessed(requests);
}

// One curl process fetching the same URL kRequestsPerRound times over one connection.
void BM_KeptAliveRequestsCurl(benchmark::State& state) {
    if (!gReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::vector<std::string> arguments = {"curl", "-sS", "--fail"};
    for (int i = 0; i < kRequestsPerRound; ++i)
        arguments.insert(arguments.end(), {"-o", "/dev/null", url("/len?n=100")});
    int64_t requests = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peers::CommandResult result = peers::runCommand(arguments, std::string(), 120.0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result.ok()) {
            state.SkipWithError("curl failed");
            return;
        }
        requests += kRequestsPerRound;
    }
    state.SetItemsProcessed(requests);
}

void BM_DownloadQuendal(benchmark::State& state) {
    if (!gReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string target = url("/bulk?n=" + std::to_string(kDownloadBytes));
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t got = get(target, false);
        if (got != static_cast<int64_t>(kDownloadBytes)) {
            state.SkipWithError("download failed");
            return;
        }
        bytes += got;
    }
    state.SetBytesProcessed(bytes);
}

void BM_DownloadCurl(benchmark::State& state) {
    if (!gReady) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string target = url("/bulk?n=" + std::to_string(kDownloadBytes));
    int64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peers::CommandResult result =
            peers::runCommand({"curl", "-sS", "--fail", "-o", "/dev/null", "-w", "%{size_download}", target},
                              std::string(), 120.0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result.ok() || std::strtoull(result.output.c_str(), nullptr, 10) != kDownloadBytes) {
            state.SkipWithError("curl failed");
            return;
        }
        bytes += static_cast<int64_t>(kDownloadBytes);
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_KeptAliveRequestsQuendal)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeptAliveRequestsCurl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DownloadQuendal)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadCurl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferHTTP);
    gServer = new peers::HTTPTestServer;
    gReady = gServer->start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NHTTPConnectionManager::sharedManager()->removeAllConnections();
    delete gServer;  // stops the server by its process id
    gServer = nullptr;
    nshutdown();
    return 0;
}
