// The local NAT punch: one datagram, the byte "1", with a small time-to-live from the data path's UDP
// socket to every port of a range on one address, so that the own NAT opens mappings toward them
// while the datagrams die before they reach anyone. It sends as fast as the socket takes datagrams and
// pauses while the socket's send buffer is full (the datagram stream sends the queued one when the
// socket is writable and runs the send step again). The socket is shared with the UDP discovery and
// the handshake; the punch only sets its time-to-live (the data path restores it when the punch ends).
//
// Everything runs on the data path's run loop; no lock. Log tag "QDHyperNATPunch".
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NIOUDPStream.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "peerlink/QDHyperUDPParts.h"

class QDHyperNATPunch : public NObject, public MQDHyperPunch {
    N_OBJECT(QDHyperNATPunch)
public:
    // Punches firstPort .. firstPort + portCount - 1 of the address; queued datagrams go out on the
    // run loop. Null without an address, a socket or a run loop.
    static NRef<QDHyperNATPunch> punchWithTarget(NSocketAddress* targetAddress, uint64_t firstPort,
                                                 uint64_t portCount, NSocket* socket, int32_t ttl,
                                                 NRunLoop* runLoop);

    void* cast(const char* token) override;

    FinishedList& finishedCallbacks() override { return finished_; }
    void start() override;
    void stop() override;

    // The next port to punch, and whether the range was finished.
    uint64_t nextPort() const { return nextPort_; }
    bool isFinished() const { return finishedRange_; }

protected:
    QDHyperNATPunch(NSocketAddress* targetAddress, uint64_t firstPort, uint64_t portCount, NSocket* socket,
                    int32_t ttl, NRunLoop* runLoop);
    ~QDHyperNATPunch() override;

private:
    void sendStep();
    void queuedSent(NRef<NIOUDPStream> stream, int32_t status);
    void report();

    const NRef<NSocketAddress> targetAddress_;
    NRef<NSocketEndpoint> targetEndpoint_;
    const uint64_t firstPort_;
    const uint64_t portCount_;
    const NRef<NSocket> socket_;
    const int32_t ttl_;
    uint64_t nextPort_;
    NRef<NIOUDPStream> datagramStream_;
    NRef<NIOUDPStream::Continuation> sendStep_;
    const NRef<NRunLoop> runLoop_;
    bool stopped_ = false;
    bool ended_ = false;
    bool finishedRange_ = false;
    FinishedList finished_;
};
