// The outgoing side of a QDP connection.
//
// Control messages go to the control stream in the current framing: before the switch to packet
// mode a streaming buffer over the raw stream, afterwards the output stream of channel 0. Control
// packets (acks and the other short packets) go through the own multichannel writer's control queue.
// Channel clients take their output streams by channel id from `multichannel`: the socket's own
// (the reliable-UDP socket splits channels itself) or, once `startMultichannel` ran on a plain
// stream, the own QDPMultichannelWriter.
//
// Threads: any thread; the destination's lock guards its fields and is left for every write.
#pragma once

#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NSelectorList.h"
#include "net/MMultichannel.h"
#include "qdp/QDPClock.h"

class NWriteByteBuffer;
class QDPMultichannelWriter;

// A control message that writes its own body.
class MQDPControlMessage : public virtual MObject {
    N_INTERFACE(MQDPControlMessage)
public:
    virtual NResult encodeBody(NWriteByteBuffer* buffer) = 0;
};

// The rate values a relay reports in packet type 4.
class QDPProxyRateInfo : public NObject, public MNetworkRateInfo {
    N_OBJECT(QDPProxyRateInfo)
public:
    QDPProxyRateInfo() = default;
    void* cast(const char* token) override;
    NNetworkRateInfo rateInfo() override;
    void setValues(int64_t roundTripTime, int64_t rate, int64_t bufferedBytes, int64_t time);

protected:
    ~QDPProxyRateInfo() override = default;

private:
    NRecursiveLock lock_;
    NNetworkRateInfo info_;
};

class QDPTransportDest : public NObject, public MCancellable {
    N_OBJECT(QDPTransportDest)
public:
    using ErrorSelector = NSelectorOf<int32_t>;
    static constexpr uint64_t kControlBufferSize = 32768;

    explicit QDPTransportDest(QDPClock* clock = nullptr);
    void* cast(const char* token) override;

    void replaceOutputStream(NOutputStream* stream, bool withProxyRateInfo);
    virtual NResult startMultichannel();
    void setVarintFraming();
    bool varintFraming();

    // Writes one control message: the control stream's status, NResultOverflow when the framing
    // cannot carry it, NResultNotReady without an output stream, NResultCancelled once cancelled.
    NResult writeControlMessage(int32_t type, const void* body, uint64_t length);
    NResult writeControlMessage(int32_t type, MQDPControlMessage* message);
    // Queues [type][varint 0][varint length][payload] ahead of the channel data: 0, or NResultNotReady
    // when there is no own writer (a socket that splits channels itself carries no control packets).
    NResult writeControlPacket(uint8_t type, const void* payload, uint64_t length);
    NResult sendAck(int64_t now, int64_t totalReceived, int64_t lastDataTime);

    // The sending operations of the other control packets.
    NResult sendAckRequest(int64_t intervalMicroseconds);
    NResult sendValue3(int64_t value);
    NResult sendValue6(uint32_t value);
    NResult sendValueAndByte7(int64_t value, uint8_t byte);
    NResult sendEmpty8();
    NResult sendFlagAndText9(bool flag, const char* utf8Text);
    NResult sendCurtainModeQuery();
    NResult sendTwoValues13(uint64_t first, uint64_t second);

    void didReceiveAck(const uint8_t* ack);
    void setProxyRateInfo(int64_t roundTripTime, int64_t rate, int64_t bufferedBytes);

    NRef<MMultichannelDest> multichannel();
    NRef<MNetworkRateInfo> networkRateInfo();
    // The own writer, when there is one (retained).
    NRef<QDPMultichannelWriter> writer();

    void cancel() override;
    void addErrorListener(ErrorSelector* selector);

protected:
    ~QDPTransportDest() override;

private:
    static void writerFailed(QDPTransportDest* self, int32_t status);
    void dropControlStream();

    NRecursiveLock lock_;
    bool multichannelStarted_ = false;
    bool varintFraming_ = false;
    bool cancelled_ = false;
    NRef<NOutputStream> rawStream_;
    NRef<NOutputStream> controlStream_;
    NRef<MMultichannelDest> multichannel_;
    NRef<QDPMultichannelWriter> writer_;
    NRef<MNetworkRateInfo> rateInfo_;
    NRef<QDPClock> clock_;
    NSelectorList<int32_t> errorListeners_;
};
