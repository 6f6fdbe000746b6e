// HTTP server throughput: requests per second that wrk (Debian's wrk) gets from our server, and from
// the scripted python3 server of the tests (http.server) beside it, with the same load: 2 threads, 16
// kept-alive connections, 3 seconds, a 5-byte answer, on 127.0.0.1. The peer's rate and the ratio of
// the two are printed at the end, with a warning for a side that waited for a processor (WrkLoad.h).
// Our server runs in this process on a run loop of its own thread, answering on that loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "WrkLoad.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "http/HTTPStartup.h"
#include "http/NHTTPAsyncServer.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "peers/HTTPTestServer.h"
#include "peers/PeerProcess.h"

namespace {

wrkload::Load gQuendal;
wrkload::Load gPython;

// Answers every request with "hello".
struct Owner : NObject {
    N_OBJECT(Owner)
    void* cast(const char* token) override {
        N_CAST_AS(Owner)
        return NObject::cast(token);
    }
    void onRequest(NRef<NHTTPAsyncServer> server, NRef<NHTTPAsyncServerConnection> connection,
                   NRef<NHTTPRequest>) {
        server->writeResponse(connection.get(), NHTTPResponse::responseWithBody(NSTR("hello")).get(), false);
    }
};

void BM_RequestsQuendal(benchmark::State& state) {
    NRef<NSocket> listener = NSocket::tcpSocketBoundToEndpoint(
        NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 0).get());
    if (!listener || listener->listen(128) != NResultOK) {
        state.SkipWithError("cannot listen");
        return;
    }
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NHTTPAsyncServer> server = nnew<NHTTPAsyncServer>(NArray::arrayWithObjects(listener.get()).get());
    NRef<Owner> owner = nnew<Owner>();
    server->requestHandlers().addMethod(owner.get(), &Owner::onRequest);
    server->startWithSockets(loop.get());
    std::thread thread([loop] { (void)loop->run(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(listener->localEndpoint()->port()) + "/";
    wrkload::Load measured;
    for (auto _ : state) measured = wrkload::load(url, getpid());
    loop->stop();
    thread.join();
    server->stop();
    wrkload::report(state, measured, &gQuendal);
}

void BM_RequestsPython(benchmark::State& state) {
    peers::HTTPTestServer python;
    if (!python.start()) {
        state.SkipWithError("the python server did not start");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(python.port()) + "/len?n=5";
    wrkload::Load measured;
    for (auto _ : state) measured = wrkload::load(url, python.pid());
    wrkload::report(state, measured, &gPython);
}

BENCHMARK(BM_RequestsQuendal)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RequestsPython)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferHTTP);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wrkload::printPair("5-byte answer", "python3 http.server", gPython, gQuendal);
    nshutdown();
    return 0;
}
