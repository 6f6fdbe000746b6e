// Local HTTP API throughput: requests per second that wrk (Debian's wrk) gets for the API's index page,
// every request carried to the GUI thread's event loop and its answer back to the listening thread,
// beside python3's http.server serving the same bytes from a file, with the same load: 2 threads, 16
// kept-alive connections, 3 seconds, on 127.0.0.1. The ratio of the two is printed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "WrkLoad.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "http/NHTTPResponse.h"
#include "net/NSocketEndpoint.h"
#include "peers/PeerProcess.h"
#include "webapi/WDispatcherImpl.h"
#include "webapi/WebAPIStartup.h"

namespace {

constexpr const char* kWebAPIDuration = "3s";
constexpr const char* kWebAPIConnections = "16";
constexpr const char* kWebAPIThreads = "2";

double gOurs = 0;
double gPython = 0;

// wrk's requests per second for the URL (the GUI thread's event loop runs meanwhile), or -1.
double wrkRateWhilePumping(const std::string& url) {
    std::atomic<bool> done{false};
    peers::CommandResult result;
    std::thread runner([&] {
        result = peers::runCommand({"wrk", "-t", kWebAPIThreads, "-c", kWebAPIConnections, "-d",
                                    kWebAPIDuration, "-H", "Connection: keep-alive", url},
                                   std::string(), 120.0);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    runner.join();
    return wrkload::requestsPerSecond(result);
}

void BM_WebAPIIndexPage(benchmark::State& state) {
    NRef<WDispatcherImpl> api = nadoptNew(static_cast<WDispatcherImpl*>(WDispatcherImpl::create()));
    api->setEndpoint(NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
    if (api->start().failed()) {
        state.SkipWithError("cannot listen");
        return;
    }
    auto* where = ncast<NSocketEndpoint>(api->listeningEndpoints()->objectAtIndexNoRetain(0));
    const std::string url = "http://127.0.0.1:" + std::to_string(where->port()) + "/";
    double rate = -1;
    for (auto _ : state) rate = wrkRateWhilePumping(url);
    api->stop();
    wrkload::report(state, rate, &gOurs);
}

void BM_PythonSameBytes(benchmark::State& state) {
    char folder[] = "/tmp/quendal-webapi-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder");
        return;
    }
    NRef<NData> page = WDispatcherImpl::sendIndexPage()->body();
    const std::string bytes(reinterpret_cast<const char*>(page->bytes()), page->length());
    peers::writeFile(std::string(folder) + "/index.html", bytes);
    peers::PeerProcess python;
    int port = 0;
    if (!peers::startOnFreePort(
            python,
            [&](int p) {
                return std::vector<std::string>{"/usr/bin/python3", "-m",        "http.server",
                                                "--bind",           "127.0.0.1", std::to_string(p),
                                                "--directory",      folder};
            },
            std::string(folder) + "/python.log", &port)) {
        state.SkipWithError("the python server did not start");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
    double rate = -1;
    for (auto _ : state) rate = wrkRateWhilePumping(url);
    python.stop();
    (void)std::system((std::string("rm -rf ") + folder).c_str());
    wrkload::report(state, rate, &gPython);
}

BENCHMARK(BM_WebAPIIndexPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonSameBytes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void offerWebAPIBench(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferWebAPI);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    nstartup(&offerWebAPIBench);
    {
        QCoreApplication application(argc, argv);
        QtEventFilter filter;
        application.installEventFilter(&filter);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    if (gOurs > 0 && gPython > 0)
        std::printf("requests per second: ours %.0f, python3 http.server %.0f, ratio %.2f\n", gOurs, gPython,
                    gOurs / gPython);
    nshutdown();
    return 0;
}
