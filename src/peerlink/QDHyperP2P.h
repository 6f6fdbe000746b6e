// The peer-to-peer UDP handshake of a peer data path: both sides fire small authenticated datagrams
// from the data path's UDP socket at every candidate address of the other side, and take the first
// ones that carry the peer's machine uid and the connection's token. A side that heard from the peer
// marks its datagrams as acknowledgements; a side that receives an acknowledgement knows the path
// works both ways and reports the peer's address through `ackListeners`. Without an acknowledgement
// within 5 seconds of the last `startConnectAttempts` it stops and calls `failureListeners`.
//
// Datagram: a binary property list {"machine_uid", "is_ack" (only when set), "token"}. With a sealer
// (the connection's key) the plain text is the list's length (u32 little-endian), the list, then one
// to sixteen random bytes up to a multiple of 16, sealed with AES-GCM (NAESGCM: nonce, cipher text,
// tag) under the label "QDHyperP2P datagram"; without one the list itself. A datagram is taken only
// when its machine uid is the peer's and its token is the connection's (a datagram without a token
// is refused when the connection has one).
//
// Everything runs on the peer data path's run loop; no lock. Log tag "QDHyperP2P".
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NIOUDPStream.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "peerlink/QDHyperUDPParts.h"
#include "security/NAESGCM.h"

// The timers of the handshake (seconds).
constexpr double kQDHyperP2PGiveUpInterval = 5.0;
constexpr double kQDHyperP2PResendInterval = 0.02;

class QDHyperP2P : public NObject, public MQDHyperHandshake {
    N_OBJECT(QDHyperP2P)
public:
    // The socket may be null (then nothing is sent or read); the sealer may be null (plain datagrams).
    static NRef<QDHyperP2P> handshakeWithRunLoop(NRunLoop* runLoop, NString* token, NSocket* socket,
                                                 NString* ownMachineUid, NString* peerMachineUid,
                                                 NAESGCM* sealer, int32_t blockSize);

    void* cast(const char* token) override;

    AckList& ackListeners() override { return ackListeners_; }
    FailureList& failureListeners() override { return failureListeners_; }
    void startPartyWait(NSocketAddress* peerAddress) override;
    void startConnectAttempts(NArray* endpoints) override;
    void stop() override;
    NRef<NSocket> socket() override { return socket_; }
    NRef<NSocketEndpoint> ackedEndpoint() override { return ackedEndpoint_; }

    // Multiplies both timers (tests).
    void setTimeScale(double scale) override { timeScale_ = scale; }

    // The datagram of this side as it goes out now (tests and the fuzz target read it back).
    NRef<NData> makeDatagram();
    // The dictionary a received datagram carries, or null when it is dropped (unaligned, undecryptable,
    // a length beyond the text, no dictionary).
    NRef<NDictionary> decodeDatagram(NData* datagram);

    bool isAcked() const { return acked_; }
    bool isStopped() const { return stopped_; }
    uint64_t targetCount() const { return targets_->count(); }
    // Volleys sent so far.
    uint64_t volleyCount() const { return volleys_; }

protected:
    QDHyperP2P(NRunLoop* runLoop, NString* token, NSocket* socket, NString* ownMachineUid,
               NString* peerMachineUid, NAESGCM* sealer, int32_t blockSize);
    ~QDHyperP2P() override;

private:
    void beginSending();
    void sendVolley();
    void resendFired(NRef<NRunLoop> runLoop, int32_t timer);
    void giveUpFired(NRef<NRunLoop> runLoop, int32_t timer);
    void datagramRead(NRef<NIOUDPStream> stream, NRef<NSocketEndpoint> sender, NRef<NData> data,
                      int32_t status);
    bool tokenMatches(NString* received) const;

    const NRef<NRunLoop> runLoop_;
    const NRef<NSocket> socket_;
    NRef<NIOUDPStream> datagramStream_;
    const NRef<NString> token_;
    const NRef<NString> ownMachineUid_;
    const NRef<NString> peerMachineUid_;
    NRunLoopTimerHandle giveUpTimer_;
    NRunLoopTimerHandle resendTimer_;
    NRef<NMutableArray> targets_;
    bool acked_ = false;
    bool stopped_ = false;
    bool started_ = false;
    NRef<NSocketEndpoint> ackedEndpoint_;
    const NRef<NAESGCM> sealer_;
    const int32_t blockSize_;
    double timeScale_ = 1.0;
    uint64_t volleys_ = 0;
    AckList ackListeners_;
    FailureList failureListeners_;
};
