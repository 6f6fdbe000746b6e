// Goodput of one stream over the reliable UDP transport on 127.0.0.1 through the fault injector at 0 %,
// 1 % and 5 % datagram loss, and straight from socket to socket ("loss%:-1", no injector), against TCP
// on 127.0.0.1 with no loss. Each run moves 64 MiB from one thread to another, timed from the first
// write to the last byte read (set-up and close left out); the counter "goodput" is bytes per second of
// application data, "cpu_s_per_MB" the process's CPU seconds (both ends, the engines' threads, system
// calls; not the fault injector's thread) per 10^6 bytes, and "lost" the packets the sender declared lost.
//
// BM_SideBySide moves the 64 MiB straight from socket to socket over both transports in every
// iteration, one after the other (which goes first alternating), each timed apart: "ratio" is TCP's
// time over ours (above 1: ours is faster), "cpu_ratio" our CPU per MB over TCP's.
//
// BM_UDPCeiling does the same beside a bare blast with the same system calls and nothing else
// (BareUDPBlast.h), in datagrams of the size ours reaches on loopback (the transport's largest): what
// the system's UDP path gives any such transport on this machine.
// "ratio" is the blast's time over ours, "bare_cpu_s_per_MB" the blast's CPU per MB.
// Both side-by-side rows time the peer alone three transfers first (bench/PeerAlone.h): peer_per_s and
// peer_alone_per_s are its MB/s beside ours and alone, peer_starved 1 when it ran below that.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/net/FaultInjector.h"
#include "BareUDPBlast.h"
#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketNUDP.h"
#include "net/NUDPWire.h"
#include "net/NetStartup.h"

namespace {

constexpr uint64_t kTotal = 64ull << 20;
constexpr size_t kChunk = 64 * 1024;
constexpr double kBytesPerMB = 1e6;

double processCpuSeconds() {
    rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's CPU seconds less the relay's (when there is one).
double endpointsCpuSeconds(const FaultInjector* relay) {
    return processCpuSeconds() - (relay ? relay->cpuSeconds() : 0);
}

benchmark::Counter cpuPerMB(double cpuSeconds, benchmark::IterationCount iterations) {
    return benchmark::Counter(cpuSeconds / (double(kTotal) * double(iterations) / kBytesPerMB));
}

NRef<NSocketEndpoint> loopback() {
    return NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 0);
}

bool writeAll(NSocket* socket, const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        uint64_t count = 0;
        NResult result = socket->write(bytes, length, &count);
        if (result == NResultSocketInProgress) {
            if (socket->waitWritable(30.0) != NResultOK) return false;
            continue;
        }
        if (result != NResultOK) return false;
        bytes += count;
        length -= count;
    }
    return true;
}

// Sends kTotal bytes from `sender` and reads them at `receiver`; false on any failure. Adds the
// transfer's time alone (not the connection's set-up and close) to `seconds` and the CPU time it took
// (less the relay's) to `cpuSeconds`.
bool transfer(NSocket* sender, NSocket* receiver, const FaultInjector* relay, double* seconds,
              double* cpuSeconds) {
    double cpuBefore = endpointsCpuSeconds(relay);
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> chunk(kChunk, 0x5A);
    std::thread writer([&] {
        for (uint64_t sent = 0; sent < kTotal; sent += kChunk)
            if (!writeAll(sender, chunk.data(), kChunk)) return;
    });
    std::vector<uint8_t> buffer(kChunk);
    uint64_t received = 0;
    while (received < kTotal) {
        uint64_t count = 0;
        NResult result = receiver->read(buffer.data(), buffer.size(), &count);
        if (result == NResultSocketEmpty) {
            if (receiver->waitReadable(30.0) != NResultOK) break;
            continue;
        }
        if (result != NResultOK) break;
        received += count;
    }
    *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    *cpuSeconds += endpointsCpuSeconds(relay) - cpuBefore;
    return received == kTotal;
}

// One connection over the reliable UDP transport (through the injector unless `direct`) and its
// transfer; false with the reason on a failure.
bool reliableUDPTransfer(bool direct, const FaultProfile& profile, double* seconds, double* cpuSeconds,
                         NUDPStatistics* statistics, const char** failure) {
    NRef<NSocketNUDP> listener = NSocketNUDP::socketBoundToEndpoint(loopback().get());
    NRef<NSocketNUDP> client = NSocketNUDP::socketBoundToEndpoint(loopback().get());
    if (!listener || !client || listener->listen(1) != NResultOK) {
        *failure = "no sockets";
        return false;
    }
    std::unique_ptr<FaultInjector> injector;
    if (!direct) injector = std::make_unique<FaultInjector>(listener->localEndpoint().get(), profile);
    NRef<NSocketEndpoint> target = direct ? listener->localEndpoint() : injector->endpoint();
    NResult connected = NResultFail;
    std::thread connecting([&] { connected = client->connect(target.get(), 10.0); });
    NRef<NSocket> server;
    // A failed accept leaves server null, which the run checks.
    if (listener->waitReadable(10.0) == NResultOK) (void)listener->accept(&server);
    connecting.join();
    if (connected != NResultOK || !server) {
        *failure = "no connection";
        return false;
    }
    const bool moved = transfer(client.get(), server.get(), injector.get(), seconds, cpuSeconds);
    if (!moved) *failure = "transfer failed";
    *statistics = client->statistics();
    client->close();
    server->close();
    listener->close();
    client.reset();
    server.reset();
    listener.reset();
    // Let the closing exchange finish while the injector still runs.
    while (NUDP::runningEngines() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return moved;
}

// One TCP connection and its transfer.
bool tcpTransfer(double* seconds, double* cpuSeconds, const char** failure) {
    NRef<NSocket> listener = NSocket::tcpSocketBoundToEndpoint(loopback().get());
    NRef<NSocket> client = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    if (!listener || listener->listen(1) != NResultOK ||
        client->connect(listener->localEndpoint().get(), 10.0) != NResultOK) {
        *failure = "no connection";
        return false;
    }
    NRef<NSocket> server;
    // A failed accept leaves server null, which the run checks.
    if (listener->waitReadable(10.0) == NResultOK) (void)listener->accept(&server);
    const bool moved = server && transfer(client.get(), server.get(), nullptr, seconds, cpuSeconds);
    if (!moved) *failure = "transfer failed";
    client->close();
    if (server) server->close();
    listener->close();
    return moved;
}

void BM_ReliableUDP(benchmark::State& state) {
    FaultProfile profile;
    const bool direct = state.range(0) < 0;
    profile.loss = direct ? 0.0 : double(state.range(0)) / 100.0;
    profile.seed = 42;
    double cpuSeconds = 0;
    for (auto _ : state) {
        double seconds = 0;
        NUDPStatistics statistics;
        const char* failure = nullptr;
        if (!reliableUDPTransfer(direct, profile, &seconds, &cpuSeconds, &statistics, &failure)) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["lost"] = double(statistics.lostPackets);
        state.counters["spurious"] = double(statistics.spuriousLosses);
        state.counters["events"] = double(statistics.congestionEvents);
        state.counters["timeouts"] = double(statistics.retransmissionTimeouts);
        state.counters["probes"] = double(statistics.probes);
        state.counters["sent"] = double(statistics.datagramsSent);
    }
    state.counters["goodput"] =
        benchmark::Counter(double(kTotal) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_MB"] = cpuPerMB(cpuSeconds, state.iterations());
}

void BM_TCP(benchmark::State& state) {
    double cpuSeconds = 0;
    for (auto _ : state) {
        double seconds = 0;
        const char* failure = nullptr;
        if (!tcpTransfer(&seconds, &cpuSeconds, &failure)) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["goodput"] =
        benchmark::Counter(double(kTotal) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_MB"] = cpuPerMB(cpuSeconds, state.iterations());
}

// One transfer of kTotal bytes over a transport set beside ours: adds its time and CPU, or names why
// it failed.
using PeerTransfer = bool (*)(double* seconds, double* cpuSeconds, const char** failure);

bool bareTransfer(double* seconds, double* cpuSeconds, const char** failure);
const PeerAlone& peerAlone(PeerTransfer peer);

struct SideBySideTotals {
    double ourSeconds = 0, peerSeconds = 0, ourCPU = 0, peerCPU = 0;
};

// Each iteration moves the 64 MiB straight from socket to socket over ours and over the peer, one
// after the other (which goes first alternating), each timed apart; the iteration's time is ours.
// False when a transfer failed (the benchmark is then skipped with the reason).
bool runSideBySide(benchmark::State& state, PeerTransfer peer, SideBySideTotals* totals) {
    const FaultProfile direct;
    (void)peerAlone(peer);
    uint64_t round = 0;
    for (auto _ : state) {
        NUDPStatistics statistics;
        const char* failure = nullptr;
        const bool peerFirst = round++ % 2 == 0;
        const double oursBefore = totals->ourSeconds;
        bool ok = !peerFirst || peer(&totals->peerSeconds, &totals->peerCPU, &failure);
        ok = ok &&
             reliableUDPTransfer(true, direct, &totals->ourSeconds, &totals->ourCPU, &statistics, &failure);
        ok = ok && (peerFirst || peer(&totals->peerSeconds, &totals->peerCPU, &failure));
        if (!ok) {
            state.SkipWithError(failure);
            return false;
        }
        state.SetIterationTime(totals->ourSeconds - oursBefore);
        state.counters["lost"] = double(statistics.lostPackets);
    }
    return true;
}

// The peer's MB/s alone: three transfers first, once per peer (bench/PeerAlone.h).
const PeerAlone& peerAlone(PeerTransfer peer) {
    return benchPeerAlone(peer == &tcpTransfer ? "nudp_tcp" : "nudp_bare_blast", 3, [peer] {
        double seconds = 0, cpu = 0;
        const char* failure = nullptr;
        return peer(&seconds, &cpu, &failure) && seconds > 0 ? double(kTotal) / kBytesPerMB / seconds : 0.0;
    });
}

// The bare blast (BareUDPBlast.h) as a peer transfer, in datagrams of the size ours reaches here.
bool bareTransfer(double* seconds, double* cpuSeconds, const char** failure) {
    const double before = processCpuSeconds();
    const BareUDPResult bare = bareUDPBlast(kTotal, nudp::kLargestDatagram, 4 << 20);
    *cpuSeconds += processCpuSeconds() - before;
    *seconds += bare.seconds;
    *failure = bare.failure;
    return !bare.failure;
}

void BM_SideBySide(benchmark::State& state) {
    SideBySideTotals t;
    if (!runSideBySide(state, &tcpTransfer, &t)) return;
    const double megabytes = double(kTotal) * double(state.iterations()) / kBytesPerMB;
    state.counters["ours_MB_per_s"] = megabytes / t.ourSeconds;
    state.counters["tcp_MB_per_s"] = megabytes / t.peerSeconds;
    state.counters["ratio"] = t.peerSeconds / t.ourSeconds;
    state.counters["ours_cpu_s_per_MB"] = t.ourCPU / megabytes;
    state.counters["tcp_cpu_s_per_MB"] = t.peerCPU / megabytes;
    state.counters["cpu_ratio"] = t.ourCPU / t.peerCPU;
    benchReportPeer(state, "nudp_tcp", megabytes / t.peerSeconds, peerAlone(&tcpTransfer), " MB/s");
}

void BM_UDPCeiling(benchmark::State& state) {
    SideBySideTotals t;
    if (!runSideBySide(state, &bareTransfer, &t)) return;
    const double megabytes = double(kTotal) * double(state.iterations()) / kBytesPerMB;
    state.counters["ours_MB_per_s"] = megabytes / t.ourSeconds;
    state.counters["bare_MB_per_s"] = megabytes / t.peerSeconds;
    state.counters["ratio"] = t.peerSeconds / t.ourSeconds;
    state.counters["ours_cpu_s_per_MB"] = t.ourCPU / megabytes;
    state.counters["bare_cpu_s_per_MB"] = t.peerCPU / megabytes;
    benchReportPeer(state, "nudp_bare_blast", megabytes / t.peerSeconds, peerAlone(&bareTransfer), " MB/s");
}

}  // namespace

BENCHMARK(BM_ReliableUDP)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(5)
    ->ArgName("loss%")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_TCP)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UDPCeiling)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    nstartup(&nstartupOfferNet);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
