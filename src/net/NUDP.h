// The reliable UDP transport's engine: one per UDP socket, however many reliable sockets use it.
//
// `NUDP` owns the receiving side of one UDP socket (which may have been read by someone else before)
// and runs one unmanaged thread "NUDPReceiver" that moves datagrams in batches between the socket and
// the transport's core (NUDPCore: the connections, the listener, every timer, no I/O of its own). Its
// connections (`NUDPConnection`) carry any number of channels, each a reliable, ordered byte stream;
// the wire format is in docs/nudp.md.
//
// The sockets (NSocketNUDP) and channel streams call into the connections from their own threads;
// every connection of an engine is guarded by the engine's one lock. A wait of such a thread releases
// it. The engine thread sends and receives with the lock released.
//
// Lifetime: sockets and streams retain the engine; the thread keeps it while it runs. The thread ends
// once no socket is attached any more and every connection is gone (closing connections first
// deliver what they hold, for at most 10 seconds), or when the UDP socket is closed. Log tag "NUDP".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "net/NUDPConnection.h"
#include "net/NUDPCore.h"

class NSocket;
class NSocketEndpoint;
class NThread;
namespace nudp {
class DatagramIO;
}

class NUDP : public NObject {
    N_OBJECT(NUDP)
public:
    void* cast(const char* token) override;

    // The engine of the UDP socket: the existing one when the socket has one, else a new one whose
    // thread starts at once. With `ownsSocket` the engine closes the socket when it ends. Null when the
    // socket is not an open UDP socket or the thread cannot start.
    static NRef<NUDP> engineForSocket(NSocket* udpSocket, bool ownsSocket);
    // Engines whose thread still runs (tests wait for 0 before they end).
    static uint32_t runningEngines();

    NSocket* udpSocket() const { return udp_; }
    NRecursiveLock& lock() { return lock_; }
    // A socket ends using the engine (engineForSocket and takeAccepted count each one in).
    void detach();

    // A new client connection sending its hello to the peer: null with the reason when it cannot start.
    NRef<NUDPConnection> connect(NSocketEndpoint* peer, NResult* result);
    // Only one listener per engine: NResultSocketAddressInUse when another socket listens.
    NResult listen(MNUDPSocketEvents* owner, int32_t backlog);
    // Ends listening; connections not yet accepted are closed.
    void stopListening(MNUDPSocketEvents* owner);
    NRef<NUDPConnection> takeAccepted(MNUDPSocketEvents* owner);
    bool hasAccepted(MNUDPSocketEvents* owner);
    // Waits until a connection can be accepted: 0, NResultSocketEmpty time up, NResultCancelled cancelled.
    NResult waitAcceptable(MNUDPSocketEvents* owner, double seconds);
    // The listening socket told (outside the lock, on the engine thread) when connections arrive.
    void setAcceptWatcher(MNUDPSocketEvents* owner, MNUDPSocketEvents* watcher);
    NUDPStatistics statistics();
    // The time slot address-validation tokens are made in and checked against (tokens of the slot
    // before still pass). By default the monotonic clock in slots of kTokenSlotMicroseconds; tests
    // move it without waiting. Null restores the default.
    void setTokenSlotSource(std::function<uint64_t()> source);
    static constexpr int64_t kTokenSlotMicroseconds = NUDPCore::kTokenSlotMicroseconds;
    // Wakes the thread (new data to send, a connection to close).
    void wake();

protected:
    NUDP(NSocket* udpSocket, bool ownsSocket);
    ~NUDP() override;

private:
    static void threadBody(NUDP* engine);
    void run();
    int64_t waitTime();
    bool waitForWork(int64_t wait);
    void receiveAndRun(bool readable, NUDPCore::Notices& notices);
    void sendBatch();
    bool shouldExit();

    NRecursiveLock lock_;
    NSocket* udp_;  // retained
    const bool ownsSocket_;
    NUDPCore core_;
    std::unique_ptr<nudp::DatagramIO> io_;
    NRef<NThread> thread_;
    int wakeDescriptor_ = -1;
    std::atomic<bool> wakePending_{false};
    uint32_t attached_ = 0;
    bool exiting_ = false;
    // The engine thread's buffers, kept for their capacity.
    nudp::DatagramBatch outgoing_;
    std::vector<nudp::ReceivedDatagram> incoming_;
    std::vector<nudp::PeerAddress> senders_;
};
