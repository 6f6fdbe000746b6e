// The LAN discovery scans beside Debian's nmap, in the same network namespaces and the same run
// (tests/netpath/VethLab.h): a /28 whose hosts 1 to 8 answer and 9 to 14 do not exist.
//
// - The echo sweep (NNetScannerICMPPosix) of the /28 against
//   `nmap -sn -PE -n --max-retries 0 --max-rtt-timeout 5s --min-rtt-timeout 5s`, which holds nmap to
//   the sweep's own limits (one request per host, a fixed 5-second time-out), and plain
//   `nmap -sn -PE -n` for scale.
// - The port prober (NNetScannerPort, RFB 5900, SSH 22 and RDP 3389 on every host; hosts 1 to 4 send
//   an RFB banner, hosts 5 to 8 listen on the RDP port) against
//   `nmap -n -Pn -sT --max-parallelism 10 --max-retries 0 --max-rtt-timeout 5s --min-rtt-timeout 5s`
//   on the same ports (at most 10 connects in flight, a fixed time-out, no retries), and plain
//   `nmap -n -Pn -sT` for scale.
// Each row is the median wall time of 5 runs; the neighbour tables are flushed before every run, so
// each one resolves the hosts (and waits for the missing ones) afresh. Needs root, nmap and python3;
// otherwise it says why and ends. Figures: docs/discovery.md.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "discovery/DiscoveryStartup.h"
#include "discovery/NNetScannerPort.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "discovery/posix/NNetScannerICMPPosix.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"

namespace {

using netpath::VethLab;

constexpr int kAnswering = 8;
constexpr const char kPorts[] = "22,3389,5900";
const std::string kTarget = std::string(VethLab::kHostNetwork) + "/28";

VethLab* gLab = nullptr;

// Waits for a range scanner's end.
class Finish : public NObject {
public:
    void finished(NRef<NNetScannerIPRange>) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

NRef<NArray> labRecords(bool withServices) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (int i = 1; i <= 14; ++i) {
        NRef<NNetScannerServer> record = NNetScannerServer::initWithString(
            NString::stringWithUTF8String(VethLab::hostAddress(i).c_str()).get());
        if (withServices)
            for (auto service : {std::pair<int32_t, int>{kNNetScannerServiceRFB, 5900},
                                 {kNNetScannerServiceSSH, 22},
                                 {kNNetScannerServiceRDP, 3389}})
                record->addService(NNetScannerService::serviceWithKind(
                                       service.first, static_cast<uint64_t>(service.second), false, 0, 0)
                                       .get());
        list->addObject(record.get());
    }
    return list;
}

void flushNeighbours() {
    (void)gLab->runInClient({"ip", "neigh", "flush", "all"});
}

// Runs a range scanner made on the lab's client thread to its end: the wall time in seconds.
template <class Make>
double runScanner(Make make, bool withServices, int* found) {
    flushNeighbours();
    NRef<NArray> list = labRecords(withServices);
    NRef<NNetScannerIPRange> scanner = gLab->makeInClient(make);
    scanner->setServers(list.get());
    NRef<Finish> finish = nnew<Finish>();
    scanner->editObservers([&](NNetScannerIPRange::Observers& observers) {
        observers.finishedSelectors.addMethod(finish.get(), &Finish::finished);
    });
    const auto began = std::chrono::steady_clock::now();
    gLab->inClient([&] { scanner->start(); });
    finish->wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    scanner->stop();
    *found = 0;
    NFOREACH(NNetScannerServer, record, list) {
        if (!withServices) {
            *found += record->isAlive();
            continue;
        }
        NRef<NArray> services = record->services();
        NFOREACH(NNetScannerService, service, services)* found += service->isValid();
    }
    return seconds;
}

double runNmap(const std::vector<std::string>& arguments, std::string* output) {
    flushNeighbours();
    const auto began = std::chrono::steady_clock::now();
    peers::CommandResult result = gLab->runInClient(arguments, "", 300.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    *output = result.output + result.errors;
    return result.ok() ? seconds : -1.0;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void BM_EchoSweepOurs(benchmark::State& state) {
    int found = 0;
    for (auto _ : state)
        state.SetIterationTime(runScanner(
            [] { return nadoptNew<NNetScannerIPRange>(new NNetScannerICMPPosix()); }, false, &found));
    state.counters["hosts_found"] = found;
}

// One nmap run per iteration, timed by its own wall clock; `counter` counts `found` in its output.
void runNmapBenchmark(benchmark::State& state, const std::vector<std::string>& arguments, const char* counter,
                      const char* found) {
    std::string output;
    for (auto _ : state) {
        const double seconds = runNmap(arguments, &output);
        if (seconds < 0) {
            state.SkipWithError(("nmap failed: " + output).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters[counter] = count(output, found);
}

void BM_EchoSweepNmap(benchmark::State& state, std::vector<std::string> arguments) {
    runNmapBenchmark(state, arguments, "hosts_found", "Host is up");
}

void BM_PortSweepOurs(benchmark::State& state) {
    int found = 0;
    for (auto _ : state)
        state.SetIterationTime(runScanner(
            [] { return nadoptNew<NNetScannerIPRange>(new NNetScannerPort(false)); }, true, &found));
    state.counters["open_found"] = found;
}

void BM_PortSweepNmap(benchmark::State& state, std::vector<std::string> arguments) {
    runNmapBenchmark(state, arguments, "open_found", "/tcp open");
}

void configure(benchmark::internal::Benchmark* b) {
    b->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ReportAggregatesOnly(true);
}

std::vector<std::string> nmap(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "nmap");
    arguments.push_back(kTarget);
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    std::string reason;
    if (geteuid() != 0) {
        std::printf("bench_discovery: skipped, it makes network namespaces and needs root\n");
        return 0;
    }
    if (!peers::runCommand({"nmap", "-V"}).ok()) {
        std::printf("bench_discovery: skipped, nmap is not installed\n");
        return 0;
    }
    nstartup(&nstartupOfferDiscovery);
    std::unique_ptr<VethLab> lab = VethLab::create(kAnswering, &reason);
    if (!lab) {
        std::printf("bench_discovery: skipped, no lab: %s\n", reason.c_str());
        nshutdown();
        return 0;
    }
    gLab = lab.get();
    peers::TempDir dir;
    const std::string script = dir.file("servers.py");
    (void)peers::writeFile(
        script,
        "import select, socket, sys\n"
        "ls = {}\n"
        "for item in sys.argv[1:]:\n"
        "    a, p, k = item.split(':')\n"
        "    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "    s.bind((a, int(p))); s.listen(128); ls[s] = k\n"
        "print('ready', flush=True)\n"
        "cs = set()\n"
        "while True:\n"
        "    r, _, _ = select.select(list(ls) + list(cs), [], [])\n"
        "    for s in r:\n"
        "        if s in ls:\n"
        "            c, _ = s.accept(); cs.add(c)\n"
        "            try:\n"
        "                if ls[s] == 'rfb': c.sendall(b'RFB 003.008\\n')\n"
        "            except OSError: pass\n"  // nmap ends its connects with a reset
        "            continue\n"
        "        try: data = s.recv(4096)\n"
        "        except OSError: data = b''\n"
        "        if not data: cs.discard(s); s.close()\n");
    std::vector<std::string> command = lab->peerCommand({"/usr/bin/python3", "-u", script});
    for (int i = 1; i <= 4; ++i) command.push_back(VethLab::hostAddress(i) + ":5900:rfb");
    for (int i = 5; i <= 8; ++i) command.push_back(VethLab::hostAddress(i) + ":3389:hold");
    peers::PeerProcess servers;
    if (!servers.start(command, dir.file("servers.log"))) {
        std::printf("bench_discovery: skipped, the python servers did not start\n");
        gLab = nullptr;
        lab.reset();
        nshutdown();
        return 0;
    }
    while (servers.running() && servers.log().find("ready") == std::string::npos) usleep(10000);

    configure(benchmark::RegisterBenchmark("EchoSweep/ours", BM_EchoSweepOurs));
    configure(benchmark::RegisterBenchmark("EchoSweep/nmap_same_limits", BM_EchoSweepNmap,
                                           nmap({"-sn", "-PE", "-n", "--max-retries", "0",
                                                 "--max-rtt-timeout", "5s", "--min-rtt-timeout", "5s"})));
    configure(
        benchmark::RegisterBenchmark("EchoSweep/nmap_default", BM_EchoSweepNmap, nmap({"-sn", "-PE", "-n"})));
    configure(benchmark::RegisterBenchmark("PortSweep/ours", BM_PortSweepOurs));
    configure(benchmark::RegisterBenchmark(
        "PortSweep/nmap_same_limits", BM_PortSweepNmap,
        nmap({"-n", "-Pn", "-sT", "--max-parallelism", "10", "--max-retries", "0", "--max-rtt-timeout", "5s",
              "--min-rtt-timeout", "5s", "-p", kPorts})));
    configure(benchmark::RegisterBenchmark("PortSweep/nmap_default", BM_PortSweepNmap,
                                           nmap({"-n", "-Pn", "-sT", "-p", kPorts})));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    servers.stop();
    gLab = nullptr;
    lab.reset();
    nshutdown();
    return 0;
}
