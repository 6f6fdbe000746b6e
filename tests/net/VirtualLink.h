// Two reliable-UDP cores wired back to back in memory, on a clock the test moves: no socket, no
// thread, no waiting. Each direction is a link with a delay, a bottleneck rate with a drop-tail queue,
// and seeded loss and reordering, so a run makes the same decisions every time. The network jumps
// from one event (a datagram arriving, a core's time-out) to the next, so seconds of traffic take
// milliseconds of CPU.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "foundation/core/NLock.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NUDPCore.h"

struct LinkProfile {
    int64_t delay = 5000;  // one way, microseconds
    double loss = 0;       // probability that a datagram is dropped
    uint64_t rate = 0;     // bytes per second through the bottleneck (0: no bottleneck)
    uint64_t queue = 0;    // bytes the bottleneck holds before it drops (0: no limit)
    double reorder = 0;    // probability that a datagram is held back ...
    int64_t holdBack = 0;  // ... this much longer than the others
    // Sees every datagram before the link does: false drops it.
    std::function<bool(std::vector<uint8_t>&)> filter;
};

// One direction.
class VirtualLink {
public:
    VirtualLink(LinkProfile profile, uint64_t seed) : profile_(std::move(profile)), random_(seed) {}
    void setProfile(LinkProfile profile) { profile_ = std::move(profile); }
    // A datagram enters at `now`: answers its arrival time, or -1 when it is dropped.
    int64_t send(std::vector<uint8_t>& datagram, int64_t now) {
        ++sent_;
        if (profile_.filter && !profile_.filter(datagram)) return drop();
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(random_) < profile_.loss) return drop();
        int64_t departure = now;
        if (profile_.rate > 0) {
            const int64_t start = std::max(now, busyUntil_);
            const uint64_t queued = uint64_t(double(start - now) * double(profile_.rate) / 1.0e6);
            if (profile_.queue > 0 && queued + datagram.size() > profile_.queue) return drop();
            busyUntil_ = start + int64_t(double(datagram.size()) * 1.0e6 / double(profile_.rate));
            departure = busyUntil_;
        }
        int64_t arrival = departure + profile_.delay;
        if (profile_.reorder > 0 && chance(random_) < profile_.reorder) {
            arrival += profile_.holdBack;
            ++heldBack_;
        }
        return arrival;
    }
    uint64_t sent() const { return sent_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t heldBack() const { return heldBack_; }

private:
    int64_t drop() {
        ++dropped_;
        return -1;
    }
    LinkProfile profile_;
    std::mt19937_64 random_;
    int64_t busyUntil_ = 0;
    uint64_t sent_ = 0;
    uint64_t dropped_ = 0;
    uint64_t heldBack_ = 0;
};

// The socket side of a core: counts what the core tells it.
class VirtualOwner : public NObject, public MNUDPSocketEvents {
    N_OBJECT(VirtualOwner)
public:
    void* cast(const char* token) override {
        N_CAST_AS(VirtualOwner)
        N_CAST_AS(MNUDPSocketEvents)
        return NObject::cast(token);
    }
    void connectFinished(NResult result) override { connectResult = result; }
    void acceptReady() override { ++acceptsReady; }
    NResult connectResult = NResultSocketInProgress;
    int acceptsReady = 0;
};

class VirtualNetwork {
public:
    static constexpr int64_t kStart = 1000000;

    VirtualNetwork(LinkProfile up, LinkProfile down, uint64_t seed = 1)
        : client(lock, kNSocketAddressFamilyIPv4, nullptr, [this] { return now; }),
          server(lock, kNSocketAddressFamilyIPv4, nullptr, [this] { return now; }),
          up_(std::move(up), seed),
          down_(std::move(down), seed * 7919 + 1) {
        clientEndpoint = NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 40001);
        serverEndpoint = NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), 40002);
        clientAddress = nudp::PeerAddress::fromEndpoint(clientEndpoint.get(), kNSocketAddressFamilyIPv4);
        serverAddress = nudp::PeerAddress::fromEndpoint(serverEndpoint.get(), kNSocketAddressFamilyIPv4);
        owner = nnew<VirtualOwner>();
    }

    // Listens, connects and runs until the server accepted (false when it did not within 60 s).
    bool connect() {
        if (server.listen(owner.get(), 8) != NResultOK) return false;
        NResult result = NResultFail;
        clientConnection = client.connect(serverEndpoint.get(), &result);
        if (!clientConnection) return false;
        const bool accepted = runUntil([&] { return server.hasAccepted(owner.get()); }, 60000000);
        serverConnection = server.takeAccepted(owner.get());
        return accepted && serverConnection && clientConnection->state() == NUDPConnection::kEstablished;
    }

    // Runs events until `condition` holds (checked after every event) or `limit` microseconds passed.
    bool runUntil(const std::function<bool()>& condition, int64_t limit) {
        const int64_t end = now + limit;
        while (!condition()) {
            if (now >= end) return false;
            step(end);
        }
        return true;
    }

    // Every event up to `end`.
    void runFor(int64_t duration) {
        const int64_t end = now + duration;
        while (now < end) step(end);
    }

    void setUp(LinkProfile profile) { up_.setProfile(std::move(profile)); }
    void setDown(LinkProfile profile) { down_.setProfile(std::move(profile)); }
    const VirtualLink& up() const { return up_; }
    const VirtualLink& down() const { return down_; }
    // Called at every step before the cores send (an application writing and reading).
    std::function<void()> onStep;
    // Departures of the client's datagrams, for pacing checks: time → count.
    std::map<int64_t, uint64_t> clientSends;
    // Steps at which nothing arrived and nothing was sent (a core that wakes for nothing).
    uint64_t idleSteps = 0;

    int64_t now = kStart;
    NRecursiveLock lock;
    NUDPCore client;
    NUDPCore server;
    NRef<NSocketEndpoint> clientEndpoint;
    NRef<NSocketEndpoint> serverEndpoint;
    nudp::PeerAddress clientAddress;
    nudp::PeerAddress serverAddress;
    NRef<VirtualOwner> owner;
    NRef<NUDPConnection> clientConnection;
    NRef<NUDPConnection> serverConnection;

private:
    struct Flight {
        bool towardServer;
        std::vector<uint8_t> bytes;
    };

    bool deliver() {
        bool any = false;
        while (!flights_.empty() && flights_.begin()->first <= now) {
            Flight flight = std::move(flights_.begin()->second);
            flights_.erase(flights_.begin());
            NLockGuard guard(lock);
            if (flight.towardServer)
                server.input(flight.bytes.data(), flight.bytes.size(), clientAddress, now);
            else
                client.input(flight.bytes.data(), flight.bytes.size(), serverAddress, now);
            any = true;
        }
        return any;
    }

    bool transmit(NUDPCore& core, VirtualLink& link, bool towardServer) {
        batch_.clear();
        NUDPCore::Notices notices;
        {
            NLockGuard guard(lock);
            core.output(now, batch_);
            core.takeNotices(notices);
        }
        notices.wake();
        for (const auto& entry : batch_.entries()) {
            std::vector<uint8_t> bytes(batch_.bytes(entry), batch_.bytes(entry) + entry.length);
            if (towardServer) ++clientSends[now];
            const int64_t arrival = link.send(bytes, now);
            if (arrival >= 0) flights_.emplace(arrival, Flight{towardServer, std::move(bytes)});
        }
        return !batch_.empty();
    }

    void step(int64_t end) {
        bool busy = deliver();
        if (onStep) onStep();
        busy = transmit(client, up_, true) || busy;
        busy = transmit(server, down_, false) || busy;
        if (!busy) ++idleSteps;
        int64_t next = end;
        {
            NLockGuard guard(lock);
            next = std::min({next, client.nextTimeout(now), server.nextTimeout(now)});
        }
        if (!flights_.empty()) next = std::min(next, flights_.begin()->first);
        now = std::max(next, now + 1);
    }

    VirtualLink up_;
    VirtualLink down_;
    std::multimap<int64_t, Flight> flights_;
    nudp::DatagramBatch batch_;
};
