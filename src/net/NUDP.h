// The reliable UDP transport's engine: one per UDP socket, however many reliable sockets use it.
//
// `NUDP` owns the receiving side of one UDP socket (which may have been read by someone else before)
// and runs one unmanaged thread "NUDPReceiver" that receives and parses datagrams, runs every timer
// (retransmission, acknowledgement delay, keep-alive, idle time-out, pacing) and sends what the
// connections have to send. Its connections (`NUDPConnection`) carry any number of channels, each a
// reliable, ordered byte stream; the wire format is in docs/nudp.md.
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
#include <map>
#include <memory>
#include <vector>

#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "net/MMultichannel.h"
#include "net/NUDPBuffers.h"
#include "net/NUDPCipher.h"
#include "net/NUDPToken.h"
#include "net/NUDPWire.h"

class NSocket;
class NSocketEndpoint;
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
class NThread;
class NUDP;

// Counters of an engine, for diagnostics and tests.
struct NUDPStatistics {
    uint64_t datagramsSent = 0;
    uint64_t datagramsReceived = 0;
    uint64_t foreignDatagrams = 0;        // not of this transport, or for no connection of it
    uint64_t authenticationFailures = 0;  // sealed packets whose tag did not match
    uint64_t refusedPackets = 0;          // malformed, out of bounds, or against the encryption state
    uint64_t duplicatePackets = 0;
    uint64_t lostPackets = 0;             // declared lost by the senders of this engine
    uint64_t probes = 0;                  // time-outs answered by sending the oldest packet again
    uint64_t retransmissionTimeouts = 0;  // time-outs that dropped the window
    uint64_t congestionEvents = 0;
    // Address validation of the listener.
    uint64_t retriesSent = 0;        // hellos without a token, answered with one
    uint64_t invalidTokens = 0;      // hellos with a forged, stale or someone else's token: dropped
    uint64_t handshakesStarted = 0;  // hellos that proved their address and made connection state
    uint64_t halfOpen = 0;           // accepting connections now waiting for the client's first packet
    uint64_t oldVersionRefused = 0;  // hellos of the previous format, answered with its reset
};

class NUDPConnection : public NObject {
    N_OBJECT(NUDPConnection)
public:
    void* cast(const char* token) override;

    enum State : int32_t {
        kConnecting = 0,   // client: hello sent
        kHandshake = 1,    // server: reply sent, waiting for the client's first packet
        kEstablished = 2,  // data flows
        kClosing = 3,      // closed locally: delivering what is left, then the close frame
        kDone = 4,         // finished: closed by either side or failed (see result)
    };

    // ---- used by the sockets and streams (each takes the engine's lock) ----
    NUDP* engine() const { return engine_; }
    int32_t state();
    // 0 while connecting or connected; the failure (or NResultEOF for a clean close by the peer) after.
    NResult result();
    NRef<NSocketEndpoint> peer();
    // Waits until connected: 0, NResultSocketInProgress when the time ran out (`seconds` 0 only looks;
    // negative: no limit), NResultCancelled when cancelled, or the connect's failure.
    NResult waitConnected(double seconds);
    // Channel data. `readChannel` reads one channel's bytes; `readAny` the next unit of any channel
    // (round robin over the channels that hold data). 0 with the count, NResultSocketEmpty nothing yet,
    // NResultEOF after the peer's close, the failure, or NResultFail once closed locally.
    NResult readChannel(uint64_t channel, void* buffer, uint64_t capacity, uint64_t* count);
    NResult readAny(int64_t* channel, void* buffer, uint64_t capacity, uint64_t* count);
    // Takes what fits into the send buffer now: 0 with the count (may be short), NResultSocketInProgress when
    // it takes nothing (also while connecting), NResultSocketResetByPeer after the peer's close, or the
    // failure.
    NResult writeChannel(uint64_t channel, const void* bytes, uint64_t length, uint64_t* count);
    // 0 when some channel can be read or the connection ended; NResultSocketEmpty when the time ran out;
    // NResultCancelled when cancelled (the calling thread, or `stop` answering true after a wake-up).
    NResult waitReadable(double seconds, const std::function<bool()>& stop = nullptr);
    // 0 when the send buffer has room or the connection ended; NResultSocketInProgress when the time ran out;
    // NResultCancelled.
    NResult waitWritable(double seconds, const std::function<bool()>& stop = nullptr);
    bool isReadable(int64_t channel);
    bool isWritable();
    // Bytes written and not yet acknowledged, of one channel (or all for -1); a wait while more than
    // `limit` remain (see MOutputStreamBufferInfo).
    uint64_t bufferedBytes(int64_t channel);
    NResult waitForBuffered(int64_t channel, uint64_t limit, int64_t timeoutMicroseconds,
                            const std::function<bool()>& stop = nullptr);
    void setPriority(uint64_t channel, int32_t priority);
    int32_t priority(uint64_t channel);
    NNetworkRateInfo rateInfo();
    // Packet protection from now on, with a 16-byte key: NResultInvalidArguments for another length,
    // NResultFail before the connection is up or when the cipher cannot be made. Unread bytes that came in
    // clear when reading switches fail the connection (NResultFail): the peer sent clear data past the agreed
    // switch.
    NResult enableReadEncryption(const uint8_t* key, uint64_t length);
    NResult enableWriteEncryption(const uint8_t* key, uint64_t length);
    // Local close: delivers what was written, then tells the peer (at most 10 seconds in all).
    void close();
    // Drops the connection at once (a connect not yet done; an abort), telling the peer.
    void abort(NResult result);
    // Wakes every wait on the connection (a stream was cancelled).
    void wakeWaiters();
    uint64_t totalRead() { return totalRead_.load(); }
    uint64_t totalWritten() { return totalWritten_.load(); }
    // The socket told when a connect finishes (retained until then), or null.
    void setConnectWatcher(MNUDPSocketEvents* socket);

    // How many bytes each side accepts ahead of its reader, and how many a writer may queue.
    static constexpr uint64_t kReceiveWindow = 4 * 1024 * 1024;
    static constexpr uint64_t kSendBufferLimit = 4 * 1024 * 1024;
    static constexpr size_t kMaxChannels = 256;

protected:
    friend class NUDP;
    NUDPConnection(NUDP* engine, NSocketEndpoint* peer, uint32_t localId, bool client);
    ~NUDPConnection() override;

private:
    struct SendChannel {
        uint64_t id = 0;
        int32_t priority = 5;
        nudp::ByteQueue buffer;   // bytes [base, end)
        uint64_t base = 0;        // lowest offset not yet acknowledged
        uint64_t nextNew = 0;     // lowest offset never sent
        uint64_t end = 0;         // offset after the last byte written
        uint64_t plainBelow = 0;  // bytes below this offset travel unsealed
        nudp::RangeSet acked;     // acknowledged ranges above base
        nudp::RangeSet lost;      // ranges to send again
    };
    struct ReceiveChannel {
        uint64_t id = 0;
        uint64_t readOffset = 0;                         // the reader's position
        nudp::ByteQueue ready;                           // [readOffset, readOffset + ready.size())
        std::map<uint64_t, std::vector<uint8_t>> early;  // segments beyond the ready bytes
        uint64_t highest = 0;                            // end of the highest byte received
        uint64_t sealedFrom = 0;                         // bytes from here on must come sealed
    };
    struct Chunk {
        uint64_t channel;
        uint64_t offset;
        uint64_t length;
    };
    struct SentPacket {
        int64_t time = 0;
        uint32_t size = 0;
        bool ackEliciting = false;
        bool close = false;
        std::vector<Chunk> chunks;
    };

    // Engine side (lock held). Each answers whether readers or writers must be told.
    void handleHelloReply(const nudp::Hello& hello, uint32_t remoteId, int64_t now);
    // A data packet for this connection (already opened when sealed); `sealed` tells how it came.
    void handleData(const nudp::Header& header, const std::vector<nudp::Frame>& frames, int64_t now);
    bool acceptable(bool sealed, const std::vector<nudp::Frame>& frames);
    void handleAck(const nudp::Frame& frame, int64_t now);
    bool handleStream(const nudp::Frame& frame);
    void detectLosses(int64_t now);
    void declareLost(std::map<uint64_t, SentPacket>::iterator it);
    void onCongestion(uint64_t number);
    void runTimers(int64_t now);
    int64_t nextTimer(int64_t now);
    // Appends the datagrams to send now to `out`.
    void transmit(int64_t now, std::vector<std::vector<uint8_t>>& out);
    bool buildPacket(int64_t now, bool plainPass, bool allowData, std::vector<uint8_t>& datagram);
    bool hasStreamDataToSend(bool plainPass, bool ignoreFlowControl);
    void finish(NResult result);
    void signalAll();
    SendChannel* sendChannel(uint64_t id, bool create);
    ReceiveChannel* receiveChannel(uint64_t id, bool create);
    uint64_t receiveLimit() const { return consumedTotal_ + kReceiveWindow; }
    void advanceSendBase(SendChannel& channel);
    int64_t retransmissionTimeout() const;
    NResult waitFor(double seconds, bool (NUDPConnection::*ready)(), NResult timeUp,
                    const std::function<bool()>& stop);
    void consumed(uint64_t count);
    bool connectDone();
    bool readableAny();
    bool writableNow();
    std::vector<uint8_t> makeHelloDatagram();
    void handleRetry(const uint8_t* token, size_t length, int64_t now);
    // Derives the key of one direction from the caller's key and both salts and gives it to the
    // cipher; false when that fails. The derived key does not outlive the call.
    bool keyCipher(const uint8_t* key, uint8_t direction, nudp::PacketCipher& cipher);

    NUDP* engine_;  // not retained: the engine keeps its connections, and every user keeps the engine
    NRef<NSocketEndpoint> peer_;
    const uint32_t localId_;
    uint32_t remoteId_ = 0;
    const bool client_;
    int32_t state_;
    NResult result_ = NResultOK;
    NConditionEvent changed_;
    NRef<MNUDPSocketEvents> connectWatcher_;
    bool socketClosed_ = false;  // the local user closed or let go

    // handshake
    uint8_t localSalt_[nudp::kSaltSize]{};
    uint8_t remoteSalt_[nudp::kSaltSize]{};
    uint8_t retryToken_[nudp::kTokenSize]{};  // the listener's token, repeated in every later hello
    bool hasRetryToken_ = false;
    int64_t handshakeStart_ = 0;
    int64_t handshakeNext_ = 0;  // next resend of the hello or its reply
    int64_t handshakeInterval_ = 0;

    // sending
    uint64_t nextNumber_ = 1;  // 0 is the hello's
    std::map<uint64_t, SentPacket> sent_;
    std::map<uint64_t, SendChannel> sendChannels_;
    uint64_t roundRobin_ = 0;
    uint64_t newSentTotal_ = 0;  // bytes sent for the first time, all channels
    uint64_t peerMaxData_ = 0;   // total channel bytes the peer accepts
    uint64_t bytesInFlight_ = 0;
    uint64_t congestionWindow_;
    uint64_t slowStartThreshold_ = UINT64_MAX;
    uint64_t recoveryStart_ = 0;  // losses of packets below this number belong to the last event
    uint64_t largestAcked_ = 0;
    bool anyAcked_ = false;
    int64_t lastAckElicitingSent_ = 0;
    int64_t lastSent_ = 0;
    int64_t lastProgress_ = 0;  // last time the peer acknowledged something new
    uint32_t backoff_ = 0;      // consecutive retransmission time-outs
    uint32_t probeBudget_ = 0;  // packets that may go out past the window (probes)
    bool lastPinged_ = false;   // the last ack-eliciting packet asked for an immediate acknowledgement
    int64_t nextSendTime_ = 0;  // pacing
    bool pingNeeded_ = false;
    int64_t lossTime_ = 0;       // when the oldest packet not yet acknowledged counts as lost
    uint64_t unackedTotal_ = 0;  // bytes written and not yet acknowledged, all channels
    bool closeQueued_ = false;   // the close frame is due
    bool closeInFlight_ = false;
    int64_t closeDeadline_ = 0;
    uint64_t closeCode_ = 0;
    nudp::PacketCipher writeCipher_;
    bool writeSealed_ = false;

    // receiving
    std::map<uint64_t, ReceiveChannel> receiveChannels_;
    nudp::RangeSet receivedNumbers_;
    uint64_t largestReceived_ = 0;
    int64_t largestReceivedTime_ = 0;
    bool anyReceived_ = false;
    uint32_t ackElicitingPending_ = 0;
    int64_t ackDeadline_ = 0;  // 0: no acknowledgement owed
    bool ackNow_ = false;
    uint64_t highestTotal_ = 0;   // sum of the channels' highest offsets
    uint64_t consumedTotal_ = 0;  // sum of the channels' read offsets
    uint64_t advertisedLimit_ = 0;
    int64_t lastReceived_ = 0;
    bool peerClosed_ = false;
    nudp::PacketCipher readCipher_;
    bool readSealed_ = false;
    uint64_t readCursor_ = 0;  // round-robin start of readAny

    // rate and round trip
    int64_t smoothedRtt_ = 0;
    int64_t rttVariance_ = 0;
    int64_t minRtt_ = 0;
    int64_t latestRtt_ = 0;
    uint64_t ackedTotal_ = 0;
    uint64_t rateMarkBytes_ = 0;
    int64_t rateMarkTime_ = 0;
    int64_t deliveryRate_ = 0;

    std::atomic<uint64_t> totalRead_{0};
    std::atomic<uint64_t> totalWritten_{0};
};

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
    static constexpr int64_t kTokenSlotMicroseconds = 10000000;
    // Wakes the thread (new data to send, a connection to close).
    void wake();

protected:
    NUDP(NSocket* udpSocket, bool ownsSocket);
    ~NUDP() override;

private:
    friend class NUDPConnection;
    struct Listener {
        MNUDPSocketEvents* owner = nullptr;  // not retained
        int32_t backlog = 0;
        std::vector<NRef<NUDPConnection>> ready;
        NRef<MNUDPSocketEvents> watcher;  // retained while armed
    };
    struct Outgoing {
        NRef<NSocketEndpoint> peer;
        std::vector<std::vector<uint8_t>> datagrams;
    };
    struct Incoming {
        NRef<NSocketEndpoint> sender;
        std::vector<uint8_t> bytes;
    };

    static void threadBody(NUDP* engine);
    void run();
    bool receiveBatch(std::vector<Incoming>& batch);
    void handleDatagram(Incoming& datagram, int64_t now);
    void handleHello(const nudp::Header& header, const uint8_t* body, size_t length, NSocketEndpoint* sender,
                     int64_t now);
    void sendPlain(NSocketEndpoint* peer, const nudp::Header& header, const uint8_t* body, size_t length);
    bool refuseOldHello(const uint8_t* bytes, size_t length, NSocketEndpoint* sender);
    uint64_t tokenSlot();
    bool makeToken(NSocketEndpoint* peer, uint32_t clientId, uint64_t slot, uint8_t out[nudp::kTokenSize]);
    uint32_t newConnectionId();
    void connectionConfirmed(NUDPConnection* connection);
    bool shouldExit();

    NRecursiveLock lock_;
    NSocket* udp_;  // retained
    const bool ownsSocket_;
    NRef<NThread> thread_;
    int wakeDescriptor_ = -1;
    std::atomic<bool> wakePending_{false};
    uint32_t attached_ = 0;
    bool exiting_ = false;
    std::map<uint32_t, NRef<NUDPConnection>> connections_;
    Listener listener_;
    nudp::AddressTokens tokens_;  // keyed afresh by every listen
    std::function<uint64_t()> tokenSlotSource_;
    NConditionEvent acceptChanged_;
    NUDPStatistics statistics_;
    std::vector<std::pair<NRef<MNUDPSocketEvents>, NResult>> connectNotices_;  // connects finished this round
    bool acceptNotice_ = false;
    std::vector<std::pair<NRef<NSocketEndpoint>, std::vector<uint8_t>>> plainOut_;  // hellos, resets
};
