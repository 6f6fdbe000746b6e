// What a reliable-UDP connection shares with its core (NUDPCore): the one lock, the wake-up of the
// engine, the clock, the counters and the notices for the sockets. The core owns it; its connections
// keep a pointer (they never outlive their core's users, who keep the engine). Guarded by the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "net/NUDPWire.h"

class NUDPConnection;

// What the engine tells a reliable socket (NSocketNUDP) that waits on it. Called on the engine's
// receiver thread, outside the engine's lock.
class MNUDPSocketEvents : public virtual MObject {
    N_INTERFACE(MNUDPSocketEvents)
public:
    // A connect the socket started has finished with the result.
    virtual void connectFinished(NResult result) = 0;
    // A connection waits to be accepted by the listening socket.
    virtual void acceptReady() = 0;

protected:
    ~MNUDPSocketEvents() override = default;
};

// Counters of an engine, for diagnostics and tests.
struct NUDPStatistics {
    uint64_t datagramsSent = 0;
    uint64_t datagramsReceived = 0;
    uint64_t foreignDatagrams = 0;        // not of this transport, or for no connection of it
    uint64_t authenticationFailures = 0;  // sealed packets whose tag did not match
    uint64_t refusedPackets = 0;          // malformed, out of bounds, or against the encryption state
    uint64_t duplicatePackets = 0;
    uint64_t lostPackets = 0;             // declared lost by the senders of this engine
    uint64_t spuriousLosses = 0;          // declared lost, then acknowledged after all
    uint64_t probes = 0;                  // time-outs answered by sending the oldest packet again
    uint64_t retransmissionTimeouts = 0;  // time-outs that dropped the window
    uint64_t congestionEvents = 0;
    uint64_t congestionUndone = 0;  // congestion events taken back: their loss was spurious
    // Growing the datagram size: probes sent, probes lost, and connections that fell back to the
    // base size when the path stopped carrying their larger packets.
    uint64_t sizeProbes = 0;
    uint64_t sizeProbesLost = 0;
    uint64_t sizeFallbacks = 0;
    // Address validation of the listener.
    uint64_t retriesSent = 0;        // hellos without a token, answered with one
    uint64_t invalidTokens = 0;      // hellos with a forged, stale or someone else's token: dropped
    uint64_t handshakesStarted = 0;  // hellos that proved their address and made connection state
    uint64_t halfOpen = 0;           // accepting connections now waiting for the client's first packet
    uint64_t oldVersionRefused = 0;  // hellos of the previous format, answered with its reset
};

namespace nudp {

struct CoreContext {
    CoreContext(NRecursiveLock& engineLock, std::function<void()> engineWake,
                std::function<int64_t()> engineClock)
        : lock(engineLock), wake(std::move(engineWake)), clock(std::move(engineClock)) {}
    int64_t now() const;
    void wakeEngine() const {
        if (wake) wake();
    }

    NRecursiveLock& lock;
    std::function<void()> wake;      // null: nobody to wake (tests)
    std::function<int64_t()> clock;  // null: the monotonic clock
    NUDPStatistics statistics;
    // The largest datagram the socket can take in: what the connections offer their peers.
    size_t acceptedDatagram = kBaseDatagram;
    // Connects that finished this round, for the sockets waiting on them (told outside the lock).
    std::vector<std::pair<NRef<MNUDPSocketEvents>, NResult>> connectNotices;
    // An accepting connection got the client's first packet.
    std::function<void(NUDPConnection*)> confirmed;
};

}  // namespace nudp
