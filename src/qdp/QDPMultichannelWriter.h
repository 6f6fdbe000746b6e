// The multichannel writer of a QDP connection whose socket does not carry channels by itself.
//
// Every channel gets a QDPMultichannelDest, an output stream that only queues (it never blocks the
// channel client). One thread ("QDPMultichannelWriter") moves the queues onto the raw stream: whole
// control packets first (acks), then a channel's unframed bytes, then channel data cut into
// channel-data packets [0][varint channel][varint length][data] of at most 65536 payload bytes,
// streams of priority 9 or more first, and the control queue again after every channel packet.
// Acks of the peer feed the estimator (QDPAckEstimator), which the writer reports as MNetworkRateInfo.
//
// Threads: channel clients write from their own threads; the writer's lock guards the raw queue,
// the estimator and the stream list and is left during every write to the raw stream. The thread
// runs from `startThread` until `cancel` (or the first write failure, reported once to the error
// listeners unless cancelled). The thread holds a reference to the writer while it runs; `cancel`
// cancels the raw stream (the connection is over for this writer) and waits for the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/containers/NRingBuffer.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NSelectorList.h"
#include "net/MMultichannel.h"
#include "qdp/QDPAckEstimator.h"
#include "qdp/QDPClock.h"

class NThread;
class QDPMultichannelWriter;

class QDPMultichannelDest : public NOutputStream, public MOutputStreamBufferInfo, public MStreamPriority {
    N_OBJECT(QDPMultichannelDest)
public:
    static constexpr uint64_t kInitialQueueCapacity = 131072;
    static constexpr int32_t kDefaultPriority = 5;
    static constexpr int32_t kHighPriority = 9;  // and above: served before every other stream

    QDPMultichannelDest(QDPMultichannelWriter* writer, int64_t channel, QDPClock* clock);
    void* cast(const char* token) override;

    // Queues the bytes as channel data: 0, or NResultCancelled. Never blocks.
    NResult write(const void* bytes, uint64_t length) override;
    // Queues bytes that go out as they are, ahead of the channel's data.
    virtual NResult writeUnframed(const void* bytes, uint64_t length);
    void cancel() override;

    uint64_t bufferedBytes() override;
    NResult waitForBuffered(uint64_t limit, int64_t timeoutMicroseconds) override;
    void setPriority(int32_t priority) override;
    int32_t priority() override;

    int64_t channel() const { return channel_; }
    int64_t lastWriteTime();

    // For the writer: up to `n` bytes of the unframed queue, or of the data queue.
    uint64_t takeUnframed(void* out, uint64_t n);
    uint64_t takeData(void* out, uint64_t n);

protected:
    ~QDPMultichannelDest() override = default;

private:
    NResult queue(NRingBuffer& ring, const void* bytes, uint64_t length);

    NRecursiveLock queueLock_;
    NConditionEvent space_;
    NRingBuffer unframed_;
    NRingBuffer data_;
    QDPMultichannelWriter* writer_;  // not retained; null after cancel
    int64_t channel_;
    int32_t priority_ = kDefaultPriority;
    int64_t lastWriteTime_ = 0;
    NRef<QDPClock> clock_;
};

class QDPMultichannelWriter : public NObject, public MMultichannelDest, public MNetworkRateInfo {
    N_OBJECT(QDPMultichannelWriter)
public:
    using ErrorSelector = NSelectorOf<int32_t>;

    // Over the connection's raw output stream; the clock defaults to the system's.
    explicit QDPMultichannelWriter(NOutputStream* output, QDPClock* clock = nullptr);
    void* cast(const char* token) override;

    NResult startThread();
    void cancel();
    bool isCancelled();

    NRef<NOutputStream> streamForChannel(int64_t channel) override;
    NNetworkRateInfo rateInfo() override;

    // Queues one whole control packet ahead of all channel data: 0.
    NResult appendRaw(const void* bytes, uint64_t length);
    void setAcking(bool acking);
    // Takes the 12 bytes of an ack (packet type 2).
    void processAck(const uint8_t* ack);
    void logStatistics();

    // Error listeners: called on the writer thread with the failure's status.
    void addErrorListener(ErrorSelector* selector);

    // For tests: the estimator's values under the lock.
    QDPAckEstimator estimatorSnapshot();

    // Wakes the writer thread (the streams call it when they queue bytes).
    void wake();

protected:
    ~QDPMultichannelWriter() override;

private:
    static void threadMain(QDPMultichannelWriter* self);
    void run();
    NResult flushRaw();
    NResult flushChannels();
    NResult flushUnframed(QDPMultichannelDest* stream);
    NResult sendPacket(QDPMultichannelDest* stream, bool* sent);
    NResult writeUnlocked(const void* bytes, uint64_t length);
    uint64_t bufferedInStreams();
    void reportFailure(NResult status);

    NRecursiveLock lock_;
    NConditionEvent wakeEvent_;
    std::atomic<bool> woken_{false};
    bool cancelled_ = false;
    NRef<NOutputStream> output_;
    NRef<QDPClock> clock_;
    NRef<NThread> thread_;
    std::vector<int64_t> channelIds_;
    std::vector<NRef<QDPMultichannelDest>> streams_;
    std::vector<uint8_t> raw_;
    QDPAckEstimator estimator_;
    uint64_t statisticsTotal_ = 0;
    int64_t statisticsTime_ = 0;
    std::vector<uint8_t> chunk_;  // the writer thread's buffers
    std::vector<uint8_t> packet_;
    NSelectorList<int32_t> errorListeners_;
};
