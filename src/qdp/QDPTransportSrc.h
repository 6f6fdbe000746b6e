// The incoming side of a QDP connection.
//
// `readOnce` performs one read step. In framed mode the stream is a sequence of control messages
// (legacy or 1.3 framing); after `setPacketMode` it is a sequence of packets: channel data goes to
// the handler of its channel (channel 0 to the control stream, whose messages go to the control
// listeners), ack requests start periodic acks through the destination, and every other packet type
// has its listener list. A socket that splits channels by itself (MMultichannelSource) is read one
// unit at a time instead. In playback (`openPlayback`) the stream is a recording file and packets with
// a timestamp are released by the play clock.
//
// Malformed input (a negative or oversized length, channel or timestamp, a payload too short for its
// type, a broken control frame) fails the step with NResultQDPMalformed; it never stalls the parser.
//
// Threads and locks: the lock and the wake event may be shared with the owner (the session), which
// must enter the lock at most once around `readOnce`: every blocking read and wait leaves it once.
// Channel handlers, control listeners and peer-info listeners are called with the lock left; all
// other listeners with it held.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "qdp/QDPClock.h"

class MMultichannelSource;
class NThread;
class QDPTransportDest;

// What a channel client offers the transport for its channel's bytes.
class MQDPTransportCallback : public virtual MObject {
    N_INTERFACE(MQDPTransportCallback)
public:
    virtual NResult didReceiveChannelData(int64_t channel, const uint8_t* bytes, uint64_t length) = 0;
};

class QDPTransportChannelInfo : public NObject {
    N_OBJECT(QDPTransportChannelInfo)
public:
    QDPTransportChannelInfo(int64_t channel, MQDPTransportCallback* handler, NData* descriptor)
        : channel_(channel), handler_(handler), descriptor_(descriptor) {}
    void* cast(const char* token) override;
    int64_t channel() const { return channel_; }
    MQDPTransportCallback* handler() const { return handler_.get(); }
    NData* descriptor() const { return descriptor_.get(); }

protected:
    ~QDPTransportChannelInfo() override = default;

private:
    int64_t channel_;
    NRef<MQDPTransportCallback> handler_;
    NRef<NData> descriptor_;
};

class QDPTransportSrc : public NObject, public MCancellable {
    N_OBJECT(QDPTransportSrc)
public:
    enum State : int32_t { kStatePaused = 0, kStateRunning = 1, kStateDropped = 2, kStateCancelled = 3 };
    static constexpr int64_t kPlayStepLimit = 100000;    // microseconds of one pacing wait at most
    static constexpr int64_t kPlayResyncLimit = 100000;  // clock ahead of a packet by more: re-synchronise

    // The lock and wake event are shared with the owner when given; the clock defaults to the system's.
    QDPTransportSrc(QDPTransportDest* destination, NMutex* lock, NCondition* wake, QDPClock* clock = nullptr);
    void* cast(const char* token) override;

    void replaceStreams(NInputStream* input);
    void setVarintFraming();
    void setPacketMode();
    bool packetMode();

    NResult readOnce(double timeoutSeconds);
    NResult startReaderThread();

    void pause();
    void resume();
    bool isPaused();
    bool isFinished();
    bool isEnded();
    int32_t state();
    void cancel() override;
    void dropStream();

    void addChannelHandler(int64_t channel, MQDPTransportCallback* handler, NData* descriptor);
    void removeChannelHandler(int64_t channel);
    void removeHandler(MQDPTransportCallback* handler);
    NRef<QDPTransportChannelInfo> channelInfoForId(int64_t channel);
    // The next free channel id (1 first), taken and moved on under the lock.
    int64_t takeNextChannelId();

    // Playback.
    NResult openPlayback(NInputStream* stream, int32_t version[3], NRef<NDictionary>* dictionary);
    NResult setPlaybackRate(int32_t numerator, int32_t denominator);
    int64_t playClock();

    // Acknowledgement state, for the owner's statistics and for tests.
    bool ackRequested();
    int64_t ackInterval();
    int64_t totalReceived();

    // Listener lists. Add records before reading starts (the lists take no lock of their own).
    NSelectorList<int32_t, NRef<NData>> controlMessageListeners;  // type, body
    NSelectorList<int64_t> type3Listeners;
    NSelectorList<uint32_t, NRef<NDictionary>> type5Listeners;  // value, dictionary or null
    NSelectorList<uint32_t> type6Listeners;
    NSelectorList<int64_t, uint8_t> type7Listeners;
    NSelectorList<> type8Listeners;
    NSelectorList<bool, NRef<NString>> type9Listeners;  // flag, text or null
    NSelectorList<bool, bool, uint32_t> type10Listeners;
    NSelectorList<> curtainModeQueryListeners;           // type 11
    NSelectorList<NRef<NDictionary>> peerInfoListeners;  // type 12
    NSelectorList<uint64_t, uint64_t> type13Listeners;
    NSelectorList<int32_t> readFailureListeners;
    NSelectorList<int64_t, NRef<NData>> recordedChannelOpenListeners;  // channel, descriptor
    NSelectorList<int64_t> recordedChannelCloseListeners;
    NSelectorList<> recordedReconnectListeners;
    NSelectorList<> recordedEndListeners;
    // Playback: while a packet waits for its time, after each wait of its pacing (at most
    // kPlayStepLimit apart), so that the owner's own work on this thread goes on meanwhile.
    NSelectorList<> pacingListeners;

protected:
    ~QDPTransportSrc() override;

private:
    NRecursiveLock& lock() { return lock_->recursiveLock(); }
    static void readerMain(QDPTransportSrc* self);
    void readerLoop();

    NResult readFramed(double timeoutSeconds);
    NResult framedNeed(uint64_t* need, bool* lengthKnown);
    NResult dispatchFramed();
    NResult readPackets(double timeoutSeconds);
    NResult readMultichannelUnit(double timeoutSeconds);
    void sendAckIfDue(int64_t now);
    NResult parsePackets();
    NResult parseControlStream();
    NResult pace(int64_t timestamp);
    void waitWhilePaused();
    NResult waitUnlocked(int64_t microseconds);
    NResult pollUnlocked(double seconds);
    NResult readUnlocked(void* buffer, uint64_t capacity, uint64_t* count);

    NResult handlePacket(uint8_t type, int64_t channel, const uint8_t* payload, uint64_t length);
    NResult handleChannelData(int64_t channel, const uint8_t* payload, uint64_t length);
    NResult handleAckRequest(const uint8_t* payload, uint64_t length);
    NResult handleAck(const uint8_t* payload, uint64_t length);
    NResult handleProxyRate(const uint8_t* payload, uint64_t length);
    NResult handleValues(uint8_t type, const uint8_t* payload, uint64_t length);
    NResult handleValueAndPlist(const uint8_t* payload, uint64_t length);
    NResult handleFlagAndText(const uint8_t* payload, uint64_t length);
    NResult handleFlagsAndValue(const uint8_t* payload, uint64_t length);
    NResult handlePeerInfo(const uint8_t* payload, uint64_t length);
    NResult handleRecordedOpen(const uint8_t* payload, uint64_t length);
    NResult handleRecordedClose(const uint8_t* payload, uint64_t length);
    void handleRecordedEnd();

    int64_t playClockLocked();
    void freezePlayClock();
    void releasePlayClock();
    NResult readPlaybackTrailer(NInputStream* stream, NRef<NDictionary>* dictionary);

    NRef<NMutex> lock_;
    NRef<NCondition> wake_;
    NRef<QDPClock> clock_;
    bool varintFraming_ = false;
    NRef<NInputStream> input_;
    NRef<QDPTransportDest> destination_;
    NRef<MMultichannelSource> multichannelSource_;
    // Packet bytes read from the stream: the unparsed ones lie in [packetStart_, packetEnd_).
    std::vector<uint8_t> packetBuffer_;
    uint64_t packetStart_ = 0;
    uint64_t packetEnd_ = 0;
    std::vector<uint8_t> controlBuffer_;
    std::vector<uint8_t> framedBuffer_;  // bytes of the framed message being read
    std::vector<uint8_t> readChunk_;
    int64_t nextChannelId_ = 1;
    std::vector<NRef<QDPTransportChannelInfo>> handlers_;
    NRef<NThread> readerThread_;
    bool packetMode_ = false;
    bool ackRequested_ = false;
    int64_t ackInterval_ = 0;
    int64_t totalReceived_ = 0;
    int64_t lastDataTime_ = 0;
    int64_t lastAckTime_ = 0;
    int32_t state_ = kStateRunning;
    // The play clock.
    bool playback_ = false;
    bool clockStarted_ = false;
    int64_t clockOffset_ = 0;
    int32_t rateNumerator_ = 1;
    int32_t rateDenominator_ = 1;
    bool clockPaused_ = false;
    int64_t frozenClock_ = 0;
    int64_t clockStart_ = 0;
    int64_t lastPacketTimestamp_ = 0;
    bool ended_ = false;
};
