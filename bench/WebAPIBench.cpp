// Local HTTP API throughput: requests per second that wrk (Debian's wrk) gets for the API's index page
// and for the computer list (GET /group/__allServers__ with 1,000 stored computers, built as JSON for
// every request), every request carried to the GUI thread's event loop and its answer back to the
// listening thread, beside python3's http.server serving the same bytes from a file, with the same
// load: 2 threads, 16 kept-alive connections, 3 seconds, on 127.0.0.1. The peer's rates and the
// ratios are printed at the end, with a warning for a side that waited for a processor (WrkLoad.h).
// bench/ProgramWebAPIBench.cpp measures the same list from outside the whole program.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "security/NKeychainGeneric.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "webapi/WDispatcherImpl.h"
#include "webapi/WebAPIStartup.h"

namespace {

constexpr int kWebAPIListComputers = 1000;

wrkload::Load gOurs;
wrkload::Load gPython;
wrkload::Load gOursList;
wrkload::Load gPythonList;
// The computer list's answer, as the API gave it (python serves the same bytes).
std::string gListBytes;

// wrk against the URL of this process's API while the GUI thread's event loop runs.
wrkload::Load loadWhilePumping(const std::string& url) {
    return wrkload::load(url, getpid(), [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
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
    wrkload::Load measured;
    for (auto _ : state) measured = loadWhilePumping(url);
    api->stop();
    wrkload::report(state, measured, &gOurs);
}

// python3's http.server on `bytes` as the file `name`: its wrk rate into `figure`.
void pythonServing(benchmark::State& state, const std::string& name, const std::string& bytes,
                   wrkload::Load* figure) {
    wrkload::PythonFileServer python(name, bytes);
    if (python.url().empty()) {
        state.SkipWithError("the python server did not start");
        return;
    }
    wrkload::Load measured;
    for (auto _ : state) measured = wrkload::load(python.url(), python.pid());
    wrkload::report(state, measured, figure);
}

void BM_PythonSameBytes(benchmark::State& state) {
    NRef<NData> page = WDispatcherImpl::sendIndexPage()->body();
    pythonServing(state, "index.html",
                  std::string(reinterpret_cast<const char*>(page->bytes()), page->length()), &gPython);
}

// Fetches the URL with curl while the GUI thread's event loop runs: the body, empty on failure.
std::string fetchWhilePumping(const std::string& url) {
    std::atomic<bool> done{false};
    peers::CommandResult result;
    std::thread runner([&] {
        result = peers::runCommand({"curl", "-sS", "--max-time", "60", url}, std::string(), 90.0);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    runner.join();
    return result.exitCode == 0 ? result.output : std::string();
}

void BM_WebAPIComputerList(benchmark::State& state) {
    char folder[] = "/tmp/quendal-webapi-list-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string root = folder;
    auto path = [&](const char* name) { return NString::stringWithUTF8String((root + "/" + name).c_str()); };
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(path("default.key").get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    (void)keychain->setKeychainFilePath(path("keychain.plist").get(), legacyKey.get(),
                                        path("keychain.key").get());
    QDServerList::Services services;
    services.keychain = keychain;
    services.deviceUID = NString::stringWithUTF8String("bench-device");
    services.deviceUIDSoftware = services.deviceUID;
    NRef<QDServerList> list = nnew<QDServerList>();
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    list->setDefersCloudStart(true);
    list->configureCloudWithServices(path("storage").get(), names.get(), nullptr, nullptr,
                                     NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.0"), services);
    list->start();
    NString* types[] = {kQDConnectionTypeVNC, kQDConnectionTypeRDP, kQDConnectionTypeQDP};
    for (int i = 0; i < kWebAPIListComputers; ++i) {
        const std::string name = "Computer " + std::to_string(i);
        const std::string address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            types[i % 3], NString::stringWithUTF8String(name.c_str()).get(),
            NString::stringWithUTF8String(address.c_str()).get(), keychain.get());
        if (settings) (void)list->saveServer(settings.get());
    }
    NRef<WDispatcherImpl> api = nadoptNew(static_cast<WDispatcherImpl*>(WDispatcherImpl::create()));
    api->setServerList(list.get());
    api->setEndpoint(NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
    if (api->start().failed()) {
        state.SkipWithError("cannot listen");
        return;
    }
    auto* where = ncast<NSocketEndpoint>(api->listeningEndpoints()->objectAtIndexNoRetain(0));
    const std::string url = "http://127.0.0.1:" + std::to_string(where->port()) + "/group/__allServers__";
    gListBytes = fetchWhilePumping(url);
    if (gListBytes.empty()) {
        api->stop();
        state.SkipWithError("the computer list did not answer");
        return;
    }
    wrkload::Load measured;
    for (auto _ : state) measured = loadWhilePumping(url);
    api->stop();
    list->stop();
    (void)std::system((std::string("rm -rf ") + folder).c_str());
    state.counters["bytes"] = static_cast<double>(gListBytes.size());
    wrkload::report(state, measured, &gOursList);
}

void BM_PythonSameComputerList(benchmark::State& state) {
    if (gListBytes.empty()) {
        state.SkipWithError("no computer list to serve");
        return;
    }
    pythonServing(state, "list.json", gListBytes, &gPythonList);
}

BENCHMARK(BM_WebAPIIndexPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonSameBytes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebAPIComputerList)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonSameComputerList)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    wrkload::printPair("index page", "python3 http.server", gPython, gOurs);
    wrkload::printPair("computer list (" + std::to_string(kWebAPIListComputers) + " computers, " +
                           std::to_string(gListBytes.size()) + " bytes)",
                       "python3 http.server", gPythonList, gOursList);
    nshutdown();
    return 0;
}
