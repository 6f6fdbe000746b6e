// The time from publish to found on the DNS-SD scanner (NNetScannerBonjourSRV over the Avahi service
// object) beside `avahi-browse -p` and `avahi-browse -rp`, all on the same daemon and in the same round.
//
// The lab is the one of the DNS-SD tests (tests/discovery/DnsSdFixtures.h): a private D-Bus system
// bus with Avahi's policy, avahi-daemon in the client namespace of a veth lab held to its veth and
// IPv4, and python3-zeroconf publishing from the peer namespace. Each round starts a fresh scanner
// (with its own service object, so its own daemon client) and both avahi-browse processes, then at
// once orders the publisher to publish an RFB service under a name and port no earlier round used;
// every watcher's time is measured from that moment until it shows the service: the scanner a
// resolved record with that name and port, `avahi-browse -p` the browser's "+" line, `-rp` the
// resolved "=" line. All three are polled in one loop every millisecond. The publisher probes the
// name before it announces it, so every watcher is up before the first announcement leaves.
//
// Each row is one round (10 repetitions, medians reported): the manual time is the scanner's,
// the counters are avahi-browse's times in milliseconds and the scanner's time over theirs. A watcher
// that has not seen the service after 30 s counts in "missed" and is timed at 30 s.
//
// Only one avahi-daemon can run on a machine (its PID file is fixed): the program ends at once when
// one is running already. Needs root (network namespaces), avahi-daemon, avahi-utils, dbus-daemon and
// python3-zeroconf; otherwise it says why and ends. Figures: docs/discovery.md.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DiscoveryStartup.h"
#include "discovery/DnsSdFixtures.h"
#include "discovery/NNetScannerBonjourSRV.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "discovery/posix/NBonjourServerAvahi.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"

namespace {

using netpath::VethLab;
using DnsSdBenchClock = std::chrono::steady_clock;

constexpr double kDnsSdBenchLimit = 30.0;  // seconds a watcher is given to see a service
constexpr int kDnsSdBenchFirstPort = 6100;

// The running lab: bus, daemon and publisher.
struct DnsSdBenchLab {
    std::unique_ptr<VethLab> veth;
    peers::TempDir dir;
    peers::PeerProcess bus;
    peers::PeerProcess daemon;
    peers::PeerProcess publisher;
    int orders = 0;
    int rounds = 0;
};

DnsSdBenchLab* gDnsSdBenchLab = nullptr;

bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto end = DnsSdBenchClock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (DnsSdBenchClock::now() > end) return false;
        usleep(1000);
    }
    return true;
}

// Starts the bus, the daemon and the publisher; false with the reason when one does not come up.
bool startLab(DnsSdBenchLab* lab, std::string* reason) {
    const std::string socketPath = lab->dir.file("system_bus_socket");
    if (!peers::writeFile(lab->dir.file("bus.conf"), dnssdBusConfig(socketPath)) ||
        !peers::writeFile(lab->dir.file("avahi.conf"), dnssdAvahiConfig(lab->veth->clientDevice())) ||
        !peers::writeFile(lab->dir.file("publisher.py"), kDnsSdPublisher)) {
        *reason = "lab files not written";
        return false;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
    if (!lab->bus.start({"dbus-daemon", "--config-file=" + lab->dir.file("bus.conf"), "--nofork",
                         "--nopidfile", "--print-address"},
                        lab->dir.file("bus.log")) ||
        !waitFor(
            [&] { return lab->bus.log().find("unix:path=") != std::string::npos || !lab->bus.running(); },
            60) ||
        !lab->bus.running()) {
        *reason = "dbus-daemon did not come up: " + lab->bus.log();
        return false;
    }
    const std::string runFolder = lab->dir.file("avahi-run");
    if (mkdir(runFolder.c_str(), 0700) != 0 ||
        !lab->daemon.start(
            dnssdPrivateDaemonCommand(
                lab->veth->clientCommand({"avahi-daemon", "-f", lab->dir.file("avahi.conf"), "--no-drop-root",
                                          "--no-chroot", "--no-rlimits", "--no-proc-title"}),
                runFolder),
            lab->dir.file("avahi.log")) ||
        !waitFor(
            [&] {
                return !lab->daemon.running() ||
                       peers::runCommand({"dbus-send", "--system", "--print-reply",
                                          "--dest=org.freedesktop.Avahi", "/",
                                          "org.freedesktop.Avahi.Server.GetVersionString"})
                           .ok();
            },
            60) ||
        !lab->daemon.running()) {
        *reason = "avahi-daemon did not come up: " + lab->daemon.log();
        return false;
    }
    const std::string fifo = lab->dir.file("orders");
    if (mkfifo(fifo.c_str(), 0600) != 0 ||
        !lab->publisher.start(lab->veth->peerCommand({"/usr/bin/python3", "-u", lab->dir.file("publisher.py"),
                                                      fifo, VethLab::kPeerAddress}),
                              lab->dir.file("publisher.log")) ||
        !waitFor(
            [&] {
                return lab->publisher.log().find("ready") != std::string::npos || !lab->publisher.running();
            },
            60) ||
        !lab->publisher.running()) {
        *reason = "the python3-zeroconf publisher did not come up: " + lab->publisher.log();
        return false;
    }
    return true;
}

// Hands one order to the publisher without waiting; answers its sequence number.
int sendOrder(DnsSdBenchLab* lab, const std::string& body) {
    const int seq = ++lab->orders;
    std::ofstream fifo(lab->dir.file("orders"));
    fifo << "{\"seq\": " << seq << ", " << body << "}\n";
    return seq;
}

bool waitOrder(DnsSdBenchLab* lab, int seq) {
    const std::string done = "done " + std::to_string(seq) + "\n";
    return waitFor(
               [&] {
                   return lab->publisher.log().find(done) != std::string::npos || !lab->publisher.running();
               },
               60) &&
           lab->publisher.running();
}

bool scannerShows(NNetScannerBonjourSRV* scanner, const std::string& name, int port) {
    NRef<NArray> servers = scanner->servers();
    NFOREACH(NNetScannerServer, record, servers) {
        NRef<NArray> services = record->services();
        NFOREACH(NNetScannerService, service, services) {
            NRef<NString> instance = service->instanceName();
            if (instance && instance->stdString(NStringEncodingUTF8) == name &&
                service->port() == static_cast<uint64_t>(port))
                return true;
        }
    }
    return false;
}

// Whether avahi-browse's parsable output has a line of `kind` ('+' found, '=' resolved) for `name`
// (no character of it needs escaping) on `port` (resolved lines only).
bool browseShows(const std::string& output, char kind, const std::string& name, int port) {
    const std::string field = ";" + name + ";_rfb._tcp;";
    for (size_t at = output.find(field); at != std::string::npos; at = output.find(field, at + 1)) {
        const size_t lineStart = output.rfind('\n', at);
        const size_t begin = lineStart == std::string::npos ? 0 : lineStart + 1;
        const size_t end = output.find('\n', at);
        if (end == std::string::npos) break;  // not yet a whole line
        const std::string line = output.substr(begin, end - begin);
        if (line.empty() || line[0] != kind) continue;
        if (kind == '=' && line.find(";" + std::to_string(port) + ";") == std::string::npos) continue;
        return true;
    }
    return false;
}

double sinceSeconds(DnsSdBenchClock::time_point from) {
    return std::chrono::duration<double>(DnsSdBenchClock::now() - from).count();
}

void BM_PublishToFound(benchmark::State& state) {
    DnsSdBenchLab* lab = gDnsSdBenchLab;
    double browseSum = 0, resolveSum = 0, ratioSum = 0;
    int missed = 0, rounds = 0;
    for (auto _ : state) {
        const int round = lab->rounds++;
        const int port = kDnsSdBenchFirstPort + round;
        const std::string name = "BenchDesk" + std::to_string(round);
        const std::string id = "round" + std::to_string(round);

        NRef<NBonjourServerAvahi> server = nnew<NBonjourServerAvahi>();
        NRef<NNetScannerBonjourSRV> scanner = nnew<NNetScannerBonjourSRV>();
        scanner->setBonjourServer(server.get());
        peers::PeerProcess browse, resolve;
        const std::string tag = std::to_string(round);
        const auto began = DnsSdBenchClock::now();
        scanner->start();
        const bool started = browse.start({"stdbuf", "-oL", "avahi-browse", "-pk", "_rfb._tcp"},
                                          lab->dir.file("browse" + tag)) &&
                             resolve.start({"stdbuf", "-oL", "avahi-browse", "-rpk", "_rfb._tcp"},
                                           lab->dir.file("resolve" + tag));
        const int seq = sendOrder(
            lab, "\"op\": \"publish\", \"id\": \"" + id + "\", \"type\": \"_rfb._tcp\", \"name\": \"" + name +
                     "\", \"host\": \"bench-peer\", \"addresses\": [\"10.83.1.1\"], \"port\": " +
                     std::to_string(port) + ", \"txt\": {\"txtvers\": \"1\"}");
        if (!started) {
            state.SkipWithError("avahi-browse did not start");
            break;
        }
        double ours = -1, browsed = -1, resolved = -1;
        while ((ours < 0 || browsed < 0 || resolved < 0) && sinceSeconds(began) < kDnsSdBenchLimit) {
            if (ours < 0 && scannerShows(scanner.get(), name, port)) ours = sinceSeconds(began);
            if (browsed < 0 && browseShows(browse.log(), '+', name, port)) browsed = sinceSeconds(began);
            if (resolved < 0 && browseShows(resolve.log(), '=', name, port)) resolved = sinceSeconds(began);
            usleep(1000);
        }
        if (ours < 0) {
            std::fprintf(
                stderr, "round %d: the scanner missed %s (operations running %llu, unreported %llu)\n", round,
                name.c_str(), static_cast<unsigned long long>(server->runningOperationCount()),
                static_cast<unsigned long long>(server->unreportedResolutionCount()));
        }
        if (browsed < 0 || resolved < 0) {
            std::fprintf(stderr, "round %d: avahi-browse missed %s; its output:\n%s%s", round, name.c_str(),
                         browse.log().c_str(), resolve.log().c_str());
        }
        missed += (ours < 0) + (browsed < 0) + (resolved < 0);
        if (ours < 0) ours = kDnsSdBenchLimit;
        if (browsed < 0) browsed = kDnsSdBenchLimit;
        if (resolved < 0) resolved = kDnsSdBenchLimit;
        state.SetIterationTime(ours);
        browseSum += browsed;
        resolveSum += resolved;
        ratioSum += ours / browsed;
        ++rounds;

        scanner->stop();
        server->stop();
        browse.stop();
        resolve.stop();
        const bool published = waitOrder(lab, seq);
        const bool withdrawn =
            published && waitOrder(lab, sendOrder(lab, "\"op\": \"withdraw\", \"id\": \"" + id + "\""));
        if (!withdrawn) {
            state.SkipWithError(("the publisher failed: " + lab->publisher.log()).c_str());
            break;
        }
    }
    if (rounds == 0) return;
    state.counters["avahi_browse_p_ms"] = 1000.0 * browseSum / rounds;
    state.counters["avahi_browse_rp_ms"] = 1000.0 * resolveSum / rounds;
    state.counters["ours_over_p"] = ratioSum / rounds;
    state.counters["missed"] = missed;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("bench_dnssd: skipped, it makes network namespaces and needs root\n");
        return 0;
    }
    for (const char* tool : {"avahi-daemon", "avahi-browse", "dbus-daemon", "stdbuf"}) {
        if (!peers::runCommand({"sh", "-c", std::string("command -v ") + tool}).ok()) {
            std::printf("bench_dnssd: skipped, %s is not installed\n", tool);
            return 0;
        }
    }
    nstartup(&nstartupOfferDiscovery);
    DnsSdBenchLab lab;
    std::string reason;
    lab.veth = VethLab::create(2, &reason);
    if (!lab.veth || !startLab(&lab, &reason)) {
        std::printf("bench_dnssd: skipped, no lab: %s\n", reason.c_str());
        lab.publisher.stop();
        lab.daemon.stop();
        lab.bus.stop();
        lab.veth.reset();
        nshutdown();
        return 0;
    }
    gDnsSdBenchLab = &lab;
    benchmark::RegisterBenchmark("PublishToFound", BM_PublishToFound)
        ->Iterations(1)
        ->Repetitions(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gDnsSdBenchLab = nullptr;
    lab.publisher.stop();
    lab.daemon.stop();
    lab.bus.stop();
    lab.veth.reset();
    nshutdown();
    return 0;
}
