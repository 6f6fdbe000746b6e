// The reliable UDP transport without I/O: every connection of one UDP socket, the listener, address
// validation and the counters. It takes each datagram that arrives with the time
// (`input(datagram, sender, now)`), gives the datagrams to send at a time (`output(now, batch)`) and the
// time it next needs to run (`nextTimeout(now)`). It reads no socket and runs no thread: the engine
// (NUDP) does, and the tests drive two cores back to back in memory on a clock of their own.
//
// Threads: one lock guards the core and its connections (the engine's; given at construction). The
// input, output and time-out calls are made with it held; the listener's calls and `connect` take it
// themselves. `wake` is called when something new waits to be sent (a write, a close).
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "net/NUDPConnection.h"
#include "net/NUDPDatagrams.h"
#include "net/NUDPToken.h"

class NUDPCore {
public:
    using Clock = std::function<int64_t()>;
    // `clock` answers the time in microseconds (null: the monotonic clock).
    NUDPCore(NRecursiveLock& lock, int32_t socketFamily, std::function<void()> wake, Clock clock = nullptr);
    ~NUDPCore();
    NUDPCore(const NUDPCore&) = delete;
    NUDPCore& operator=(const NUDPCore&) = delete;

    NRecursiveLock& lock() { return context_.lock; }
    int64_t now() const { return context_.now(); }
    void wake() { context_.wakeEngine(); }

    // ---- with the lock held ----
    // One datagram from `sender` (its bytes may be decrypted in place). `block`, when not null, is the
    // received block the datagram lies in, which the connection's streams may keep pieces of.
    void input(uint8_t* bytes, size_t length, const nudp::PeerAddress& sender, int64_t now,
               nudp::ReceiveBlock* block = nullptr);
    // A datagram too large for any of ours arrived.
    void inputOversized() { ++context_.statistics.foreignDatagrams; }
    // Runs the timers and appends what is due at `now` to `out`; ended connections go.
    void output(int64_t now, nudp::DatagramBatch& out);
    // When output must run next (at most a second ahead).
    int64_t nextTimeout(int64_t now);
    bool idle() const { return connections_.empty(); }
    // The socket is gone: every connection ends with `result`.
    void failAll(NResult result);
    // What the sockets must be told, outside the lock.
    struct Notices {
        std::vector<std::pair<NRef<MNUDPSocketEvents>, NResult>> connects;
        NRef<MNUDPSocketEvents> acceptWatcher;
        // Connections whose waiting readers and writers must be woken: woken once the lock is left,
        // so that they do not wake only to wait for the lock the engine still holds.
        std::vector<NRef<NUDPConnection>> woken;
        void wake();
    };
    void takeNotices(Notices& notices);
    void countSent(uint64_t datagrams) { context_.statistics.datagramsSent += datagrams; }
    void countReceived(uint64_t datagrams) { context_.statistics.datagramsReceived += datagrams; }
    // The largest datagram the socket takes in (at least the base size; no more than the largest of
    // the transport): what connections made from now on offer their peers.
    void setAcceptedDatagram(size_t size) {
        context_.acceptedDatagram = std::max(nudp::kBaseDatagram, std::min(size, nudp::kLargestDatagram));
    }

    // ---- these take the lock ----
    // A new client connection sending its hello to the peer: null with the reason when it cannot start.
    NRef<NUDPConnection> connect(NSocketEndpoint* peer, NResult* result);
    // Only one listener: NResultSocketAddressInUse when another owner listens.
    NResult listen(MNUDPSocketEvents* owner, int32_t backlog);
    void stopListening(MNUDPSocketEvents* owner);
    NRef<NUDPConnection> takeAccepted(MNUDPSocketEvents* owner);
    bool hasAccepted(MNUDPSocketEvents* owner);
    NResult waitAcceptable(MNUDPSocketEvents* owner, double seconds);
    void setAcceptWatcher(MNUDPSocketEvents* owner, MNUDPSocketEvents* watcher);
    NUDPStatistics statistics();
    void setTokenSlotSource(std::function<uint64_t()> source);
    static constexpr int64_t kTokenSlotMicroseconds = 10000000;
    static constexpr int32_t kMaxBacklog = 128;

private:
    friend class NUDPConnection;
    struct Listener {
        MNUDPSocketEvents* owner = nullptr;  // not retained
        int32_t backlog = 0;
        std::vector<NRef<NUDPConnection>> ready;
        NRef<MNUDPSocketEvents> watcher;  // retained while armed
    };

    void handleHello(const nudp::Header& header, const uint8_t* body, size_t length,
                     const nudp::PeerAddress& sender, int64_t now);
    bool validateHello(const nudp::Header& header, const nudp::Hello& hello, NSocketEndpoint* sender,
                       const nudp::PeerAddress& address);
    bool helloRepeated(const nudp::Header& header, const nudp::PeerAddress& sender, int64_t now,
                       size_t* pending);
    void acceptHello(const nudp::Header& header, const nudp::Hello& hello, NSocketEndpoint* sender,
                     const nudp::PeerAddress& address, int64_t now);
    void handleControl(NUDPConnection* connection, const nudp::Header& header, const uint8_t* body,
                       size_t length, int64_t now);
    void sendPlain(const nudp::PeerAddress& peer, const nudp::Header& header, const uint8_t* body,
                   size_t length);
    bool refuseOldHello(const uint8_t* bytes, size_t length, const nudp::PeerAddress& sender);
    uint64_t tokenSlot();
    bool makeToken(NSocketEndpoint* peer, uint32_t clientId, uint64_t slot, uint8_t out[nudp::kTokenSize]);
    uint32_t newConnectionId();
    void connectionConfirmed(NUDPConnection* connection);
    bool outputConnection(NUDPConnection* connection, int64_t now, nudp::DatagramBatch& out);

    nudp::CoreContext context_;
    NRecursiveLock& lock_;
    const int32_t family_;
    std::map<uint32_t, NRef<NUDPConnection>> connections_;
    Listener listener_;
    nudp::AddressTokens tokens_;  // keyed afresh by every listen
    std::function<uint64_t()> tokenSlotSource_;
    NConditionEvent acceptChanged_;
    NUDPStatistics& statistics_;
    bool acceptNotice_ = false;
    std::vector<NRef<NUDPConnection>> woken_;  // whose waiters the next notices wake
    nudp::DatagramBatch plainOut_;             // hellos' answers: retries, resets
};
