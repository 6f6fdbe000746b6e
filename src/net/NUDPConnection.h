// One connection of the reliable UDP transport (docs/nudp.md): any number of channels, each a
// reliable, ordered byte stream, over datagrams to one peer.
//
// The connection does no I/O and reads no clock of its own: its core (NUDPCore) hands it the
// datagrams that arrive and the time, and collects the datagrams it has to send. Sockets and channel
// streams call the public operations from their own threads; each takes the core's lock (the engine's
// one lock), and a wait releases it. Lifetime: the core keeps its connections until they are done;
// sockets and streams retain the connection and the engine. Log tag "NUDP".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

#include "foundation/core/NCondition.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "net/MMultichannel.h"
#include "net/NUDPCipher.h"
#include "net/NUDPCongestion.h"
#include "net/NUDPContext.h"
#include "net/NUDPDatagrams.h"
#include "net/NUDPLoss.h"
#include "net/NUDPPacketBuilder.h"
#include "net/NUDPRtt.h"
#include "net/NUDPStreams.h"
#include "net/NUDPWire.h"

class NSocketEndpoint;
class NUDPCore;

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
    // The sender's congestion window and loss thresholds, for tests and diagnostics.
    uint64_t congestionWindow();
    uint64_t packetThreshold();
    // The size of the packets sent now: the base size until a probe of a larger one was acknowledged.
    uint64_t datagramSize();

    // How many bytes each side accepts ahead of its reader, and how many a writer may queue.
    static constexpr uint64_t kReceiveWindow = 4 * 1024 * 1024;
    static constexpr uint64_t kSendBufferLimit = 4 * 1024 * 1024;
    // Of it, bytes written and not yet sent once: the writer stays at most this far ahead of the
    // sender (the rest of the buffer holds what is in flight, for sending again). Far enough that a
    // writer at full speed finds room most times it comes back, near enough that short writes, which
    // go through the cache, are mostly still there when they are packed.
    static constexpr uint64_t kUnsentLimit = 1024 * 1024;
    static constexpr size_t kMaxChannels = 256;
    // Writes of at least this many bytes are copied into the send buffer around the cache.
    static constexpr uint64_t kStreamingWrite = 16 * 1024;

protected:
    friend class NUDPCore;
    NUDPConnection(nudp::CoreContext* core, NSocketEndpoint* peer, const nudp::PeerAddress& address,
                   uint32_t localId, bool client, int64_t now);
    ~NUDPConnection() override;

private:
    // ---- input (NUDPConnectionInput.cpp; core side, lock held) ----
    void handleHelloReply(const nudp::Hello& hello, uint32_t remoteId, int64_t now);
    void handleRetry(const uint8_t* token, size_t length, int64_t now);
    // A data packet for this connection: opens a sealed one, parses, checks and takes it.
    void handlePacket(const nudp::Header& header, uint8_t* bytes, size_t length, int64_t now,
                      nudp::ReceiveBlock* block);
    bool isDuplicate(uint64_t number) const;
    void handleWhileDraining(uint64_t number, int64_t now);
    bool acceptable(bool sealed, const std::vector<nudp::Frame>& frames);
    bool withinFlowControl(const std::vector<nudp::Frame>& frames);
    void handleData(const nudp::Header& header, const std::vector<nudp::Frame>& frames, int64_t now,
                    nudp::ReceiveBlock* block);
    bool handleClose(const nudp::Frame& frame);
    void recordReceived(uint64_t number, bool ackEliciting, int64_t now);
    void handleAck(const nudp::Frame& frame, int64_t now);
    void ackPacket(uint64_t number, const nudp::SentPacket& packet, const nudp::Frame& frame, int64_t now);
    void lateAck(uint64_t number, const nudp::SentPacket& packet);
    void ackChunks(const nudp::SentPacket& packet);
    void sampleRate(int64_t now);
    bool handleStream(const nudp::Frame& frame, nudp::ReceiveBlock* block);
    void detectLosses(int64_t now);
    void packetLost(uint64_t number, const nudp::SentPacket& packet, bool congestion, int64_t now);

    // ---- timers and output (NUDPConnectionOutput.cpp; core side, lock held) ----
    void runTimers(int64_t now);
    bool runEndTimers(int64_t now);
    void retransmissionTimeout(int64_t now);
    int64_t nextTimer(int64_t now);
    int64_t nextSendTimer(int64_t now);
    // Appends the datagrams to send now to `out`.
    void transmit(int64_t now, nudp::DatagramBatch& out);
    void transmitHandshake(int64_t now, nudp::DatagramBatch& out);
    void transmitLast(int64_t now, nudp::DatagramBatch& out);
    void transmitPass(int64_t now, bool plainPass, nudp::DatagramBatch& out);
    // Builds a packet at the end of `out` and adds it there; false when there was nothing to send.
    bool buildPacket(int64_t now, bool plainPass, bool allowData, nudp::DatagramBatch& out);
    // Numbers the packet in the builder and seals it when `seal`; false (the packet taken back, the
    // connection failed) when sealing fails.
    bool finishPacket(bool seal, uint64_t* number);
    bool addControlFrames(int64_t now, nudp::SentPacket& packet);
    void addAckFrame(int64_t now);
    bool addStreamFrames(bool plainPass, nudp::SentPacket& packet);
    bool addLostBytes(nudp::SendStream& stream, uint64_t zoneBegin, uint64_t zoneEnd,
                      nudp::SentPacket& packet);
    bool addNewBytes(nudp::SendStream& stream, uint64_t zoneBegin, uint64_t zoneEnd, uint64_t& credit,
                     nudp::SentPacket& packet);
    void packetSent(int64_t now, uint64_t number, bool pinged, nudp::SentPacket&& packet);
    bool hasStreamDataToSend(bool plainPass, bool ignoreFlowControl);
    bool lastSendable(bool plainPass);
    void zoneOf(const nudp::SendStream& stream, bool plainPass, uint64_t* begin, uint64_t* end) const;
    bool closeDue() const;
    void makeHelloDatagram(nudp::DatagramBatch& out);
    int64_t retransmissionDelay() const;
    int64_t drainTime() const;
    void handshakeAnswered(int64_t now);
    // ---- the datagram size (NUDPConnectionOutput.cpp) ----
    // The peer told the largest datagram it accepts: probing starts.
    void peerAccepts(uint64_t maxDatagram);
    void planSizeProbe();
    bool sizeProbeSendable() const;
    bool buildSizeProbe(int64_t now, nudp::DatagramBatch& out);
    void sizeProbeAcked(uint64_t size);
    void sizeProbeLost(int64_t now);
    void useDatagramSize(uint64_t size);
    uint64_t frameBytes() const { return datagramSize_ - nudp::kHeaderSize - nudp::kTagSize; }

    // ---- shared ----
    void finish(NResult result);
    void signalAll();
    nudp::SendStream* sendChannel(uint64_t id, bool create);
    nudp::ReceiveStream* receiveChannel(uint64_t id, bool create);
    uint64_t receiveLimit() const { return consumedTotal_ + kReceiveWindow; }
    uint64_t unsentBytes() const {
        return totalWritten_.load(std::memory_order_relaxed) + writeCopying_ - newSentTotal_;
    }
    // What a writer may add now.
    uint64_t writeRoom() const;
    NResult waitFor(double seconds, bool (NUDPConnection::*ready)(), NResult timeUp,
                    const std::function<bool()>& stop);
    NResult readFrom(nudp::ReceiveStream& stream, void* buffer, uint64_t capacity, uint64_t* count,
                     NLockGuard& guard);
    // Ends a reader's or writer's copy: wakes whoever found it running.
    void copyEnded();
    NResult readFailure();
    void consumed(uint64_t count);
    bool connectDone();
    bool readableAny();
    bool writableNow();
    void failUnreadPlain();
    // Derives the key of one direction from the caller's key and both salts and gives it to the
    // cipher; false when that fails. The derived key does not outlive the call.
    bool keyCipher(const uint8_t* key, uint8_t direction, nudp::PacketCipher& cipher);

    nudp::CoreContext* core_;  // the core's: it keeps its connections, and every user keeps the engine
    NRef<NSocketEndpoint> peer_;
    nudp::PeerAddress address_;
    const uint32_t localId_;
    uint32_t remoteId_ = 0;
    const bool client_;
    int32_t state_;
    NResult result_ = NResultOK;
    NConditionEvent changed_;
    NRef<MNUDPSocketEvents> connectWatcher_;
    bool socketClosed_ = false;  // the local user closed or let go
    // Data became readable or the send buffer got room: the waiting reader and writer are woken once
    // per round of the engine, after its whole batch of datagrams in and out
    // (NUDPCore::outputConnection), not at every datagram, which would wake a reader to take a
    // packet's worth and fight the engine for the lock.
    bool signalPending_ = false;
    // A reader copies its bytes out, and a writer its bytes in, with the lock left (the bytes' places
    // taken under it, the queues told afterwards), so the engine and the other side go on meanwhile
    // instead of waiting for the copy. One reader's and one writer's copy at a time: while one runs, a
    // second reader (writer) finds nothing to read (no room), and is woken when it ends.
    uint64_t writeCopying_ = 0;  // bytes a writer is copying in (counted as written but unsent)
    bool readCopying_ = false;
    bool copyWaiter_ = false;        // someone found a copy running
    bool discardAfterRead_ = false;  // unread plain bytes are dropped once the running read ends
    std::vector<nudp::ByteQueue::Piece> writePieces_, readPieces_;  // the running copies' places

    // handshake
    uint8_t localSalt_[nudp::kSaltSize]{};
    uint8_t remoteSalt_[nudp::kSaltSize]{};
    uint8_t retryToken_[nudp::kTokenSize]{};  // the listener's token, repeated in every later hello
    bool hasRetryToken_ = false;
    int64_t handshakeStart_ = 0;
    int64_t handshakeNext_ = 0;  // next resend of the hello or its reply
    int64_t handshakeInterval_ = 0;
    // The last hello (or reply) and how many went out since the exchange began (a retry begins it
    // anew): with exactly one, its answer gives the first round-trip sample.
    int64_t handshakeSentAt_ = 0;
    uint32_t handshakeSends_ = 0;

    // datagram size: packets grow from the base size in steps, each taken once a probe of it (a
    // padded packet of that size) was acknowledged; a path that stops carrying them sends the
    // connection back to the base size (at a collapse of the window) and the search starts again
    uint64_t datagramSize_ = nudp::kBaseDatagram;
    uint64_t peerMaxDatagram_ = nudp::kBaseDatagram;  // the largest the peer accepts
    uint64_t sizeProbe_ = 0;                          // the size to try next (0: none)
    uint32_t sizeProbeLosses_ = 0;                    // probes of that size lost
    int64_t sizeSearchAgain_ = 0;  // a search that stopped below the peer's offer starts again then (0: none)
    bool sizeProbeInFlight_ = false;

    // sending
    uint64_t nextNumber_ = 1;  // 0 is the hello's
    nudp::LossDetector loss_;
    nudp::CongestionController congestion_;
    nudp::Pacer pacer_;
    nudp::RttEstimator rtt_;
    nudp::PacketBuilder builder_;
    std::map<uint64_t, nudp::SendStream> sendChannels_;
    std::vector<nudp::SendStream*> sendOrder_;  // kept for its capacity
    std::vector<nudp::AckRange> ackRanges_;     // kept for its capacity
    uint64_t roundRobin_ = 0;
    uint64_t newSentTotal_ = 0;  // bytes sent for the first time, all channels
    uint64_t peerMaxData_ = 0;   // total channel bytes the peer accepts
    int64_t lastAckElicitingSent_ = 0;
    int64_t lastSent_ = 0;
    int64_t lastProgress_ = 0;  // last time the peer acknowledged something new
    uint32_t backoff_ = 0;      // consecutive retransmission time-outs
    uint32_t probeBudget_ = 0;  // packets that may go out past the window (probes)
    bool lastPinged_ = false;   // the last ack-eliciting packet asked for an immediate acknowledgement
    bool pingNeeded_ = false;
    uint64_t unackedTotal_ = 0;  // bytes written and not yet acknowledged, all channels
    bool closeQueued_ = false;   // the close frame is due
    bool closeInFlight_ = false;
    int64_t closeDeadline_ = 0;
    int64_t drainUntil_ = 0;  // once done: until then packets of the peer are still acknowledged
    uint64_t closeCode_ = 0;
    nudp::PacketCipher writeCipher_;
    bool writeSealed_ = false;

    // receiving
    std::map<uint64_t, nudp::ReceiveStream> receiveChannels_;
    nudp::RangeSet receivedNumbers_;
    std::vector<nudp::Frame> frames_;  // of the packet being handled, kept for its capacity
    std::vector<std::pair<uint64_t, uint64_t>> flowScratch_;  // withinFlowControl's, kept for its capacity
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

    // delivery rate
    uint64_t ackedTotal_ = 0;
    uint64_t rateMarkBytes_ = 0;
    int64_t rateMarkTime_ = 0;
    int64_t deliveryRate_ = 0;

    std::atomic<uint64_t> totalRead_{0};
    std::atomic<uint64_t> totalWritten_{0};
};
