// An in-process UDP relay on 127.0.0.1 that spoils traffic on purpose: it drops, duplicates, delays
// and reorders datagrams, and may rewrite them, each decision drawn from a generator seeded by the
// test, so a run with the same seed makes the same decisions for the same sequence of datagrams.
//
// The client sends to `endpoint()`; the relay forwards to the target from a socket of its own and
// sends the target's answers back to the client it heard from last. Used by the reliable-UDP tests
// and benchmark.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "foundation/core/NClock.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

struct FaultProfile {
    double loss = 0;       // probability that a datagram is dropped
    double duplicate = 0;  // probability that a datagram goes out twice
    double reorder = 0;    // probability that a datagram is held back behind later ones
    int64_t maxDelay = 0;  // every datagram waits a uniform 0..maxDelay microseconds
    int64_t minDelay = 0;  // ... at least this long
    uint64_t seed = 1;
    // The largest datagram the path carries (a path of 1500 bytes, less the IP and UDP headers);
    // larger ones are dropped, as such a link drops them.
    size_t carried = 1472;
};

class FaultInjector {
public:
    // Rewrites a datagram going toward the target (true) or the client (false); answers false to drop it.
    using Hook = std::function<bool(bool towardTarget, std::vector<uint8_t>& datagram)>;

    FaultInjector(NSocketEndpoint* target, FaultProfile profile)
        : target_(target), profile_(profile), random_(profile.seed) {
        NRef<NSocketEndpoint> any =
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 0);
        front_ = NSocket::udpSocketBoundToEndpoint(any.get());
        back_ = NSocket::udpSocketBoundToEndpoint(any.get());
        // Room for the bursts of a fast sender: the relay drops only what the profile says.
        for (NSocket* socket : {front_.get(), back_.get()}) enlargeBuffers(socket->nativeDescriptor());
        thread_ = std::thread([this] { run(); });
        threadHandle_ = thread_.native_handle();
    }
    ~FaultInjector() {
        stop_ = true;
        thread_.join();
        front_->close();
        back_->close();
    }
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    NRef<NSocketEndpoint> endpoint() { return front_->localEndpoint(); }
    void setHook(Hook hook) {
        std::lock_guard<std::mutex> guard(mutex_);
        hook_ = std::move(hook);
    }
    void setProfile(FaultProfile profile) {
        std::lock_guard<std::mutex> guard(mutex_);
        profile.seed = profile_.seed;
        profile_ = profile;
    }
    uint64_t forwarded() const { return forwarded_.load(); }
    uint64_t dropped() const { return dropped_.load(); }
    // Datagrams larger than the path carries, dropped.
    uint64_t tooLarge() const { return tooLarge_.load(); }
    uint64_t duplicated() const { return duplicated_.load(); }
    uint64_t heldBack() const { return heldBack_.load(); }
    // CPU seconds the relay's thread used so far (benchmarks take it out of the process's).
    double cpuSeconds() const {
        clockid_t clock;
        timespec used;
        if (pthread_getcpuclockid(threadHandle_, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
        return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
    }

private:
    static void enlargeBuffers(int descriptor) {
        const int size = 16 * 1024 * 1024;
        for (auto options :
             {std::make_pair(SO_RCVBUFFORCE, SO_RCVBUF), std::make_pair(SO_SNDBUFFORCE, SO_SNDBUF)})
            if (setsockopt(descriptor, SOL_SOCKET, options.first, &size, sizeof(size)) != 0)
                (void)setsockopt(descriptor, SOL_SOCKET, options.second, &size, sizeof(size));
    }

    struct Pending {
        bool towardTarget;
        std::vector<uint8_t> bytes;
    };

    void run() {
        // Any datagram whole: a relay that cut them would lie about the path.
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            int64_t now = NClock::monotonicMicroseconds();
            flushDue(now);
            int timeout = 1;
            pollfd entries[2] = {{front_->nativeDescriptor(), POLLIN, 0},
                                 {back_->nativeDescriptor(), POLLIN, 0}};
            if (::poll(entries, 2, timeout) <= 0) continue;
            for (int side = 0; side < 2; ++side) {
                if (!(entries[side].revents & POLLIN)) continue;
                NSocket* socket = side == 0 ? front_.get() : back_.get();
                for (int i = 0; i < 64; ++i) {
                    uint64_t count = 0;
                    NRef<NSocketEndpoint> sender;
                    if (socket->receiveFrom(buffer.data(), buffer.size(), &count, &sender) != NResultOK)
                        break;
                    if (side == 0) client_ = sender;
                    handle(side == 0, std::vector<uint8_t>(buffer.begin(), buffer.begin() + long(count)));
                }
            }
        }
    }

    void handle(bool towardTarget, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (bytes.size() > profile_.carried) {
            ++tooLarge_;
            return;
        }
        if (hook_ && !hook_(towardTarget, bytes)) {
            ++dropped_;
            return;
        }
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(random_) < profile_.loss) {
            ++dropped_;
            return;
        }
        int copies = chance(random_) < profile_.duplicate ? 2 : 1;
        if (copies == 2) ++duplicated_;
        int64_t now = NClock::monotonicMicroseconds();
        for (int copy = 0; copy < copies; ++copy) {
            int64_t delay = profile_.minDelay;
            if (profile_.maxDelay > profile_.minDelay)
                delay += int64_t(chance(random_) * double(profile_.maxDelay - profile_.minDelay));
            if (chance(random_) < profile_.reorder) {
                delay += 3000 + int64_t(chance(random_) * 5000.0);
                ++heldBack_;
            }
            queue_.emplace(now + delay, Pending{towardTarget, bytes});
        }
    }

    void flushDue(int64_t now) {
        std::vector<Pending> due;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            while (!queue_.empty() && queue_.begin()->first <= now) {
                due.push_back(std::move(queue_.begin()->second));
                queue_.erase(queue_.begin());
            }
        }
        for (Pending& pending : due) {
            NSocket* socket = pending.towardTarget ? back_.get() : front_.get();
            NSocketEndpoint* to = pending.towardTarget ? target_.get() : client_.get();
            if (!to) continue;
            if (socket->sendTo(pending.bytes.data(), pending.bytes.size(), 0, to) == NResultOK) ++forwarded_;
        }
    }

    NRef<NSocketEndpoint> target_;
    NRef<NSocketEndpoint> client_;
    NRef<NSocket> front_;
    NRef<NSocket> back_;
    FaultProfile profile_;
    std::mt19937_64 random_;
    std::mutex mutex_;
    Hook hook_;
    std::multimap<int64_t, Pending> queue_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> forwarded_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> tooLarge_{0};
    std::atomic<uint64_t> duplicated_{0};
    std::atomic<uint64_t> heldBack_{0};
    std::thread thread_;
    pthread_t threadHandle_{};
};
