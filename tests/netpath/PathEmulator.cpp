#include "netpath/PathEmulator.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

namespace netpath {

namespace {

constexpr const char* kDevice = "path0";
constexpr int kPrefixLength = 24;
constexpr size_t kMaxPacket = 65536;
constexpr int kReadsPerTurn = 256;  // packets taken from one device before looking at the other
// The forwarder's timers wake it this close to when a packet is due (the default slack is 50 µs).
constexpr unsigned long kTimerSlackNanoseconds = 1000;
// With nothing in flight the forwarder still looks at the stop signal this often.
constexpr int64_t kIdleWakeMicroseconds = 100000;

int64_t nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PathProfile PathProfile::symmetric(int64_t roundTripMicroseconds, double loss, uint64_t rateBitsPerSecond,
                                   uint64_t queueBytes, uint64_t seed) {
    PathProfile profile;
    profile.aToB = {roundTripMicroseconds / 2, loss, rateBitsPerSecond, queueBytes};
    profile.bToA = profile.aToB;
    profile.seed = seed;
    return profile;
}

// The forwarder thread's state: one link and one FIFO of packets in flight per direction.
class PathEmulator::Forwarder {
public:
    Forwarder(PathEmulator* owner, const PathProfile& profile)
        : owner_(owner),
          links_{PathLink(profile.aToB, profile.seed), PathLink(profile.bToA, profile.seed * 2 + 1)},
          buffer_(kMaxPacket) {}

    void run() {
        (void)::prctl(PR_SET_TIMERSLACK, kTimerSlackNanoseconds);  // coarser timers only blur the delay
        for (;;) {
            int64_t now = nowMicroseconds();
            for (int direction : {kAToB, kBToA}) deliverDue(Direction(direction), now);
            pollfd entries[3] = {{owner_->sides_[kAToB]->tunDescriptor(), POLLIN, 0},
                                 {owner_->sides_[kBToA]->tunDescriptor(), POLLIN, 0},
                                 {owner_->wake_, POLLIN, 0}};
            timespec wait = waitUntilNextDue(now);
            int ready = ::ppoll(entries, 3, &wait, nullptr);
            if (ready < 0 && errno != EINTR) return;
            if (ready <= 0) continue;
            if (entries[2].revents & POLLIN) return;
            now = nowMicroseconds();
            for (int direction : {kAToB, kBToA})
                if (entries[direction].revents & POLLIN) take(Direction(direction), now);
        }
    }

private:
    struct Packet {
        int64_t deliverAt;
        std::vector<uint8_t> bytes;
    };

    timespec waitUntilNextDue(int64_t now) const {
        int64_t wait = kIdleWakeMicroseconds;
        for (const auto& queue : inFlight_)
            if (!queue.empty()) wait = std::min(wait, std::max<int64_t>(0, queue.front().deliverAt - now));
        return timespec{time_t(wait / 1000000), long(wait % 1000000) * 1000};
    }

    // Reads what the side sent out of its device and puts it on the link toward the other side.
    void take(Direction direction, int64_t now) {
        int from = owner_->sides_[direction]->tunDescriptor();
        DirectionCounters& counters = owner_->counters_[direction];
        for (int i = 0; i < kReadsPerTurn; ++i) {
            ssize_t length = ::read(from, buffer_.data(), buffer_.size());
            if (length <= 0) return;
            PathLink::Decision decision = links_[direction].offer(now, uint64_t(length));
            if (decision.fate == PathLink::kDroppedAtRandom) {
                ++counters.droppedAtRandom;
            } else if (decision.fate == PathLink::kDroppedQueueFull) {
                ++counters.droppedQueueFull;
            } else {
                inFlight_[direction].push_back(Packet{
                    decision.deliverAt, std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + length)});
            }
        }
    }

    void deliverDue(Direction direction, int64_t now) {
        int to = owner_->sides_[direction == kAToB ? kBToA : kAToB]->tunDescriptor();
        DirectionCounters& counters = owner_->counters_[direction];
        std::deque<Packet>& queue = inFlight_[direction];
        while (!queue.empty() && queue.front().deliverAt <= now) {
            const std::vector<uint8_t>& bytes = queue.front().bytes;
            if (::write(to, bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
                ++counters.forwarded;
                counters.forwardedBytes += bytes.size();
            }
            queue.pop_front();
        }
    }

    PathEmulator* owner_;
    PathLink links_[2];
    std::deque<Packet> inFlight_[2];
    std::vector<uint8_t> buffer_;
};

std::unique_ptr<PathEmulator> PathEmulator::create(const PathProfile& profile, std::string* error) {
    std::string reason;
    std::unique_ptr<NetNamespace> a = NetNamespace::create(kDevice, kAddressA, kPrefixLength, &reason);
    std::unique_ptr<NetNamespace> b =
        a ? NetNamespace::create(kDevice, kAddressB, kPrefixLength, &reason) : nullptr;
    int wake = b ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (!a || !b || wake < 0) {
        if (error) *error = b ? std::string("eventfd: ") + std::strerror(errno) : reason;
        return nullptr;
    }
    std::unique_ptr<PathEmulator> path(new PathEmulator(std::move(a), std::move(b), wake));
    path->thread_ = std::thread([owner = path.get(), profile] { Forwarder(owner, profile).run(); });
    path->forwarderHandle_ = path->thread_.native_handle();
    return path;
}

PathEmulator::PathEmulator(std::unique_ptr<NetNamespace> a, std::unique_ptr<NetNamespace> b, int wake)
    : sides_{std::move(a), std::move(b)}, wake_(wake) {}

PathEmulator::~PathEmulator() {
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);  // an eventfd write only fails when the counter is full
    thread_.join();
    ::close(wake_);
}

PathEmulator::Counters PathEmulator::counters(Direction direction) const {
    const DirectionCounters& counters = counters_[direction];
    return Counters{counters.forwarded.load(), counters.forwardedBytes.load(),
                    counters.droppedAtRandom.load(), counters.droppedQueueFull.load()};
}

double PathEmulator::forwarderCpuSeconds() const {
    clockid_t clock;
    timespec used;
    if (pthread_getcpuclockid(forwarderHandle_, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return 0;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

}  // namespace netpath
