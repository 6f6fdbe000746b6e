// Kernel TCP (CUBIC) against the reliable UDP transport over the same emulated path
// (tests/netpath/PathEmulator.h): two network namespaces of this process joined by a forwarder that
// delays, loses at random and queues behind a bottleneck. Each run sends the same number of bytes one
// way over each; the program prints one Markdown row of medians per path (docs/nudp-performance.md).
//
//   bench_nudp_path [--size-mib=16] [--rtt-ms=50] [--loss=1,0] [--rate-mbit=100] [--queue-kib=0]
//                   [--runs=3] [--seed=42] [--commit=<hash>]
//
// --loss takes a list, one row each. A rate of 0 leaves the path without a bottleneck; a queue of 0
// holds one round trip at the rate. The CPU time is the whole process's (both ends, the engines'
// threads and the system calls) less the forwarder thread's. Needs root and /dev/net/tun: without
// them it says why and exits 0.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "foundation/NStartup.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketNUDP.h"
#include "net/NetStartup.h"
#include "netpath/PathEmulator.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr double kIOWaitSeconds = 60.0;  // a transfer that stalls this long has failed
constexpr double kConnectSeconds = 20.0;
constexpr int kEngineEndSeconds = 30;  // closing connections deliver for at most 10 s
constexpr double kBytesPerMB = 1e6;
constexpr const char kCongestionControl[] = "cubic";

struct Options {
    double sizeMiB = 16;
    double rttMs = 50;
    std::vector<double> lossPercents = {1, 0};
    double rateMbit = 100;
    double queueKiB = 0;
    int runs = 3;
    uint64_t seed = 42;
    std::string commit = "?";  // the commit measured, printed in each row

    uint64_t bytes() const { return uint64_t(sizeMiB * 1024 * 1024); }
    uint64_t rateBitsPerSecond() const { return uint64_t(rateMbit * 1e6); }
    uint64_t queueBytes() const {
        if (queueKiB > 0) return uint64_t(queueKiB * 1024);
        return uint64_t(double(rateBitsPerSecond()) / 8 * rttMs / 1000);
    }
};

// One transfer over one transport.
struct Sample {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    uint64_t retransmitted = 0;  // TCP: segments sent again; ours: packets declared lost
    uint64_t timeouts = 0;       // ours: retransmission time-outs (TCP's info has no total of them)
    std::string note;
    // Packets of the sending direction the path dropped: at random, and at the bottleneck's full queue.
    uint64_t randomDrops = 0;
    uint64_t queueDrops = 0;
    // Datagrams the receiving side's full UDP socket buffers dropped (TCP has none).
    uint64_t socketDrops = 0;
};

Sample failedSample(std::string note) {
    Sample sample;
    sample.note = std::move(note);
    return sample;
}

// A connected pair across the path: the client on side A sends, the server on side B receives.
struct Connection {
    NRef<NSocket> listener;
    NRef<NSocket> client;
    NRef<NSocket> server;
};

double processCpuSeconds() {
    rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

NRef<NSocketEndpoint> endpointOf(const char* address, int32_t port) {
    return NSocketEndpoint::endpointWithAddress(NSocketAddressPosix::addressWithUTF8String(address).get(),
                                                port);
}

bool writeAll(NSocket* socket, const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        uint64_t count = 0;
        NResult result = socket->write(bytes, length, &count);
        if (result == NResultSocketInProgress) {
            if (socket->waitWritable(kIOWaitSeconds) != NResultOK) return false;
            continue;
        }
        if (result != NResultOK) return false;
        bytes += count;
        length -= count;
    }
    return true;
}

uint64_t readAll(NSocket* socket, uint64_t total) {
    std::vector<uint8_t> buffer(kChunk);
    uint64_t received = 0;
    while (received < total) {
        uint64_t count = 0;
        NResult result = socket->read(buffer.data(), buffer.size(), &count);
        if (result == NResultSocketEmpty) {
            if (socket->waitReadable(kIOWaitSeconds) != NResultOK) break;
            continue;
        }
        if (result != NResultOK) break;
        received += count;
    }
    return received;
}

// Sends `total` bytes from the client to the server: the time until the last byte arrived and the
// CPU time of the process, less the forwarder's, meanwhile.
Sample transfer(const Connection& connection, uint64_t total, const netpath::PathEmulator& path) {
    std::vector<uint8_t> chunk(kChunk, 0x5A);
    double cpuBefore = processCpuSeconds() - path.forwarderCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        for (uint64_t sent = 0; sent < total; sent += kChunk)
            if (!writeAll(connection.client.get(), chunk.data(), std::min<uint64_t>(kChunk, total - sent)))
                return;
    });
    uint64_t received = readAll(connection.server.get(), total);
    Sample sample;
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.cpuSeconds = processCpuSeconds() - path.forwarderCpuSeconds() - cpuBefore;
    writer.join();
    sample.ok = received == total;
    if (!sample.ok) sample.note = "stalled after " + std::to_string(received) + " bytes";
    return sample;
}

// ---- kernel TCP ----

bool useCubic(NSocket* socket) {
    int fd = socket->nativeDescriptor();
    if (::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, kCongestionControl, sizeof kCongestionControl - 1) != 0)
        return false;
    char name[16] = {};
    socklen_t length = sizeof name - 1;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, name, &length) == 0 &&
           std::strcmp(name, kCongestionControl) == 0;
}

Connection connectTCP(const netpath::PathEmulator& path, std::string* note) {
    Connection connection;
    connection.listener = netpath::runInside(path.sideB(), [] {
        NRef<NSocket> socket = NSocket::tcpSocketBoundToEndpoint(endpointOf(netpath::kAddressB, 0).get());
        return socket && socket->listen(1) == NResultOK ? socket : NRef<NSocket>();
    });
    connection.client =
        netpath::runInside(path.sideA(), [] { return NSocket::tcpSocket(kNSocketAddressFamilyIPv4); });
    if (!connection.listener || !connection.client) return *note = "no TCP sockets", Connection();
    if (!useCubic(connection.client.get())) *note = "not cubic: " + std::string(std::strerror(errno));
    if (connection.client->connect(connection.listener->localEndpoint().get(), kConnectSeconds) != NResultOK)
        return *note = "TCP connect failed", Connection();
    // A failed accept leaves the server null, which the caller checks.
    if (connection.listener->waitReadable(kConnectSeconds) == NResultOK)
        (void)connection.listener->accept(&connection.server);
    return connection;
}

Sample runTCP(const netpath::PathEmulator& path, uint64_t total) {
    std::string note;
    Connection connection = connectTCP(path, &note);
    if (!connection.server) return failedSample(note.empty() ? "no TCP connection" : note);
    Sample sample = transfer(connection, total, path);
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (::getsockopt(connection.client->nativeDescriptor(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
        sample.retransmitted = info.tcpi_total_retrans;
    if (!note.empty()) sample.note += note;
    connection.client->close();
    connection.server->close();
    connection.listener->close();
    return sample;
}

// ---- the reliable UDP transport ----

Connection connectOurs(const netpath::PathEmulator& path) {
    Connection connection;
    NRef<NSocketNUDP> listener = netpath::runInside(path.sideB(), [] {
        NRef<NSocketNUDP> socket =
            NSocketNUDP::socketBoundToEndpoint(endpointOf(netpath::kAddressB, 0).get());
        return socket && socket->listen(1) == NResultOK ? socket : NRef<NSocketNUDP>();
    });
    NRef<NSocketNUDP> client = netpath::runInside(path.sideA(), [] {
        return NSocketNUDP::socketBoundToEndpoint(endpointOf(netpath::kAddressA, 0).get());
    });
    if (!listener || !client) return connection;
    NResult connected = NResultFail;
    std::thread connecting(
        [&] { connected = client->connect(listener->localEndpoint().get(), kConnectSeconds); });
    // A failed accept leaves the server null, which the caller checks.
    if (listener->waitReadable(kConnectSeconds) == NResultOK) (void)listener->accept(&connection.server);
    connecting.join();
    if (connected != NResultOK) connection.server.reset();
    connection.listener = listener;
    connection.client = client;
    return connection;
}

// Waits until every engine's thread ended (closing connections first finish their exchange, for
// which the path must still run).
void waitForEnginesToEnd() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kEngineEndSeconds);
    while (NUDP::runningEngines() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Sample runOurs(const netpath::PathEmulator& path, uint64_t total) {
    Connection connection = connectOurs(path);
    Sample sample = failedSample("no connection");
    if (connection.server) {
        sample = transfer(connection, total, path);
        NUDPStatistics statistics = ncast<NSocketNUDP>(connection.client)->statistics();
        sample.retransmitted = statistics.lostPackets;
        sample.timeouts = statistics.retransmissionTimeouts;
        sample.socketDrops = netpath::udpReceiveBufferErrors(path.sideB());
    }
    for (NSocket* socket : {connection.client.get(), connection.server.get(), connection.listener.get()})
        if (socket) socket->close();
    connection = Connection();
    waitForEnginesToEnd();
    return sample;
}

// ---- the report ----

struct Series {
    std::vector<double> goodput;  // MB/s
    std::vector<double> cpuPerMB;
    std::vector<double> retransmitted;
    std::vector<double> timeouts;
    std::vector<double> queueDrops;
    std::vector<double> socketDrops;
    int failures = 0;

    void add(const Sample& sample, uint64_t total) {
        if (!sample.ok) return (void)++failures;
        goodput.push_back(double(total) / kBytesPerMB / sample.seconds);
        cpuPerMB.push_back(sample.cpuSeconds / (double(total) / kBytesPerMB));
        retransmitted.push_back(double(sample.retransmitted));
        timeouts.push_back(double(sample.timeouts));
        queueDrops.push_back(double(sample.queueDrops));
        socketDrops.push_back(double(sample.socketDrops));
    }
};

void printSample(const char* transport, int run, const Sample& sample, uint64_t total) {
    if (!sample.ok) {
        std::printf("  run %d %-4s FAILED: %s\n", run, transport, sample.note.c_str());
        return;
    }
    std::printf(
        "  run %d %-4s %8.2f MB/s  %.4f CPU s/MB  retransmitted %llu  time-outs %llu  path drops: %llu "
        "random, "
        "%llu queue full, %llu socket buffer %s\n",
        run, transport, double(total) / kBytesPerMB / sample.seconds,
        sample.cpuSeconds / (double(total) / kBytesPerMB), (unsigned long long)sample.retransmitted,
        (unsigned long long)sample.timeouts, (unsigned long long)sample.randomDrops,
        (unsigned long long)sample.queueDrops, (unsigned long long)sample.socketDrops, sample.note.c_str());
}

void printHeader() {
    std::printf(
        "| date | commit | RTT ms | loss %% | rate Mbit/s | TCP MB/s | ours MB/s | ours/TCP | TCP CPU s/MB | "
        "ours CPU s/MB "
        "| TCP retrans | TCP queue drops | ours lost | ours queue drops | ours socket drops | ours RTOs | "
        "failed |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
}

void printRow(const Options& options, double lossPercent, const Series& tcp, const Series& ours) {
    double tcpGoodput = benchMedian(tcp.goodput);
    double oursGoodput = benchMedian(ours.goodput);
    char day[16];
    std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
    std::printf("| %s | %s ", day, options.commit.c_str());
    std::printf(
        "| %g | %g | %g | %.2f | %.2f | %.2f | %.4f | %.4f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %d/%d "
        "|\n",
        options.rttMs, lossPercent, options.rateMbit, tcpGoodput, oursGoodput,
        tcpGoodput > 0 ? oursGoodput / tcpGoodput : 0, benchMedian(tcp.cpuPerMB), benchMedian(ours.cpuPerMB),
        benchMedian(tcp.retransmitted), benchMedian(tcp.queueDrops), benchMedian(ours.retransmitted),
        benchMedian(ours.queueDrops), benchMedian(ours.socketDrops), benchMedian(ours.timeouts),
        tcp.failures + ours.failures, 2 * options.runs);
}

// Runs TCP, then ours, `runs` times over a path with the loss; a fresh path (seeded by the run) each.
void measureRow(const Options& options, double lossPercent, Series* tcp, Series* ours) {
    for (int run = 0; run < options.runs; ++run) {
        netpath::PathProfile profile = netpath::PathProfile::symmetric(
            int64_t(options.rttMs * 1000), lossPercent / 100, options.rateBitsPerSecond(),
            options.rateMbit > 0 ? options.queueBytes() : 0, options.seed + uint64_t(run));
        for (bool isTCP : {true, false}) {
            std::string error;
            std::unique_ptr<netpath::PathEmulator> path = netpath::PathEmulator::create(profile, &error);
            Sample sample = !path   ? failedSample("no path: " + error)
                            : isTCP ? runTCP(*path, options.bytes())
                                    : runOurs(*path, options.bytes());
            if (path) {
                netpath::PathEmulator::Counters sent = path->counters(netpath::kAToB);
                sample.randomDrops = sent.droppedAtRandom;
                sample.queueDrops = sent.droppedQueueFull;
            }
            printSample(isTCP ? "TCP" : "ours", run + 1, sample, options.bytes());
            std::fflush(stdout);
            (isTCP ? tcp : ours)->add(sample, options.bytes());
        }
    }
}

// ---- options ----

std::vector<double> parseList(const char* text) {
    std::vector<double> values;
    for (const char* next = text; *next;) {
        char* end = nullptr;
        values.push_back(std::strtod(next, &end));
        if (end == next) return {};
        next = *end == ',' ? end + 1 : end;
    }
    return values;
}

bool parseOption(const char* argument, Options* options) {
    const char* equals = std::strchr(argument, '=');
    if (!equals) return false;
    std::string name(argument, size_t(equals - argument));
    const char* value = equals + 1;
    if (name == "--loss") return !(options->lossPercents = parseList(value)).empty();
    double number = std::strtod(value, nullptr);
    if (name == "--size-mib")
        options->sizeMiB = number;
    else if (name == "--rtt-ms")
        options->rttMs = number;
    else if (name == "--rate-mbit")
        options->rateMbit = number;
    else if (name == "--queue-kib")
        options->queueKiB = number;
    else if (name == "--runs")
        options->runs = std::max(1, int(number));
    else if (name == "--seed")
        options->seed = std::strtoull(value, nullptr, 10);
    else if (name == "--commit")
        options->commit = value;
    else
        return false;
    return true;
}

void printSettings(const Options& options) {
    char when[32];
    std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("bench_nudp_path %s: %g MiB one way per transfer, RTT %g ms, ", when, options.sizeMiB,
                options.rttMs);
    if (options.rateMbit > 0)
        std::printf("bottleneck %g Mbit/s with a %llu-byte queue, ", options.rateMbit,
                    (unsigned long long)options.queueBytes());
    else
        std::printf("no bottleneck, ");
    std::printf("%d runs, seed %llu; TCP congestion control %s\n", options.runs,
                (unsigned long long)options.seed, kCongestionControl);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!parseOption(argv[i], &options)) {
            std::fprintf(
                stderr,
                "usage: %s [--size-mib=16] [--rtt-ms=50] [--loss=1,0] [--rate-mbit=100] [--queue-kib=0] "
                "[--runs=3] [--seed=42] [--commit=<hash>]\n",
                argv[0]);
            return 2;
        }
    }
    std::string reason;
    if (!netpath::pathEmulationAvailable(&reason)) {
        std::printf("bench_nudp_path: skipped, no emulated path here: %s\n", reason.c_str());
        return 0;
    }
    nstartup(&nstartupOfferNet);
    printSettings(options);
    std::vector<std::pair<double, std::pair<Series, Series>>> rows;
    for (double loss : options.lossPercents) {
        rows.push_back({loss, {}});
        measureRow(options, loss, &rows.back().second.first, &rows.back().second.second);
    }
    std::printf("\nMedians (MB = 10^6 bytes of application data; CPU of both ends):\n\n");
    printHeader();
    for (const auto& row : rows) printRow(options, row.first, row.second.first, row.second.second);
    nshutdown();
    return 0;
}
