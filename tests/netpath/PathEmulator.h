// An emulated network path between two network namespaces of this process: side A (10.77.0.1/24 on
// TUN device "path0") and side B (10.77.0.2/24 on its own "path0"). A forwarder thread reads the IP
// packets each side sends out of its device, passes them through a PathLink per direction (random
// loss, FIFO bottleneck, one-way delay) and writes them into the other side's device when due.
//
// Threads that talk across the path enter a side (`sideA().enter()`) and make their sockets there;
// nothing reaches or leaves the host's own namespaces. Everything goes with the object, also when
// the process ends early (the namespaces have no names). Linux only; needs root and /dev/net/tun
// (`pathEmulationAvailable` says why not).
//
// Counters and the forwarder's CPU time may be read from any thread while the path runs.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "netpath/NetNamespaceLinux.h"
#include "netpath/PathLink.h"

namespace netpath {

constexpr const char* kAddressA = "10.77.0.1";
constexpr const char* kAddressB = "10.77.0.2";

struct PathProfile {
    LinkProfile aToB;
    LinkProfile bToA;
    uint64_t seed = 1;

    // The same link both ways: half the round-trip time each way, the loss, rate and queue on each.
    static PathProfile symmetric(int64_t roundTripMicroseconds, double loss, uint64_t rateBitsPerSecond = 0,
                                 uint64_t queueBytes = 0, uint64_t seed = 1);
};

enum Direction { kAToB = 0, kBToA = 1 };

class PathEmulator {
public:
    struct Counters {
        uint64_t forwarded = 0;
        uint64_t forwardedBytes = 0;
        uint64_t droppedAtRandom = 0;
        uint64_t droppedQueueFull = 0;
    };

    // Null on failure, with the reason in `error`.
    static std::unique_ptr<PathEmulator> create(const PathProfile& profile, std::string* error);
    ~PathEmulator();
    PathEmulator(const PathEmulator&) = delete;
    PathEmulator& operator=(const PathEmulator&) = delete;

    const NetNamespace& sideA() const { return *sides_[kAToB]; }
    const NetNamespace& sideB() const { return *sides_[kBToA]; }
    Counters counters(Direction direction) const;
    // CPU seconds the forwarder thread used so far.
    double forwarderCpuSeconds() const;

private:
    struct DirectionCounters {
        std::atomic<uint64_t> forwarded{0};
        std::atomic<uint64_t> forwardedBytes{0};
        std::atomic<uint64_t> droppedAtRandom{0};
        std::atomic<uint64_t> droppedQueueFull{0};
    };
    class Forwarder;

    PathEmulator(std::unique_ptr<NetNamespace> a, std::unique_ptr<NetNamespace> b, int wake);

    std::array<std::unique_ptr<NetNamespace>, 2> sides_;  // indexed by the direction leaving the side
    std::array<DirectionCounters, 2> counters_;
    int wake_;  // eventfd that stops the forwarder
    std::thread thread_;
    pthread_t forwarderHandle_{};  // for its CPU clock, read from other threads
};

}  // namespace netpath
