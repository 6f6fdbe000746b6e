// The UDP parts that a peer data path drives: the UDP discovery (which binds the UDP socket, learns how
// the NAT maps it and names this side's UDP candidates), the peer-to-peer handshake over that socket,
// and the local NAT punch from it. QDHyperConnection decides when each one runs and what follows it;
// the parts themselves are made by a `QDHyperUDPMaker`: the one the connection is given, else the class
// factory's implementation of "QDHyperUDPMaker" (QDHyperUDPMakerDefault: QDHyperUDP, QDHyperP2P and
// QDHyperNATPunch). Without a maker the connection runs without UDP: no discovery (it sends the
// candidates it has without UDP ones), no handshake, no punch.
//
// Every part works on the connection's run loop and calls its lists there, with the part first.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "net/NNetIfaceList.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "peerlink/QDHyperSettings.h"
#include "security/NAESGCM.h"

class MQDHyperUDPDiscovery;
class MQDHyperHandshake;
class MQDHyperPunch;

// The UDP discovery. Exactly one of its two lists is called, once, after `start`.
class MQDHyperUDPDiscovery : public virtual MObject {
    N_INTERFACE(MQDHyperUDPDiscovery)
public:
    // (discovery, NAT type, candidate texts "udp://address:port").
    using FinishedList = NSelectorList<NRef<MQDHyperUDPDiscovery>, int32_t, NRef<NArray>>;
    using FailedList = NSelectorList<NRef<MQDHyperUDPDiscovery>>;

    virtual FinishedList& finishedCallbacks() = 0;
    virtual FailedList& failedCallbacks() = 0;
    virtual void start(NRunLoop* runLoop) = 0;
    // Ends its timers and reading; the socket stays open (the handshake and the punch use it).
    virtual void stop() = 0;
    // The UDP socket (null until bound) and its local endpoint.
    virtual NRef<NSocket> socket() = 0;
    virtual NRef<NSocketEndpoint> localEndpoint() = 0;
    // The interface list whose addresses are this machine's own (before `start`; by default the
    // system's).
    virtual void setInterfaceList(NNetIfaceList*) {}
};

// The peer-to-peer handshake: datagrams to the peer's candidates until the peer acknowledges.
class MQDHyperHandshake : public virtual MObject {
    N_INTERFACE(MQDHyperHandshake)
public:
    // (handshake, the acknowledged peer endpoint).
    using AckList = NSelectorList<NRef<MQDHyperHandshake>, NRef<NSocketEndpoint>>;
    using FailureList = NSelectorList<NRef<MQDHyperHandshake>>;

    virtual AckList& ackListeners() = 0;
    virtual FailureList& failureListeners() = 0;
    // Starts listening for the peer's datagrams (the address is the peer's external one, or null).
    virtual void startPartyWait(NSocketAddress* peerAddress) = 0;
    // Starts (or restarts) sending to the endpoints (NSocketEndpoint each; may be null).
    virtual void startConnectAttempts(NArray* endpoints) = 0;
    // Ends the handshake for good.
    virtual void stop() = 0;
    virtual NRef<NSocket> socket() = 0;
    // The peer endpoint that acknowledged, or null.
    virtual NRef<NSocketEndpoint> ackedEndpoint() = 0;
    // Multiplies the handshake's timers (before `startConnectAttempts`; tests).
    virtual void setTimeScale(double) {}
};

// The local NAT punch: one short datagram with a small time-to-live to every port of a range.
class MQDHyperPunch : public virtual MObject {
    N_INTERFACE(MQDHyperPunch)
public:
    // (punch): called once when the punch ends, the range done or an error met.
    using FinishedList = NSelectorList<NRef<MQDHyperPunch>>;

    virtual FinishedList& finishedCallbacks() = 0;
    virtual void start() = 0;
    // Stops sending (a queued datagram is dropped).
    virtual void stop() = 0;
};

class QDHyperUDPMaker : public virtual MObject {
    N_INTERFACE(QDHyperUDPMaker)
public:
    // The class factory's maker, or null when none is registered.
    static NRef<QDHyperUDPMaker> shared();

    // A discovery against the tunnels' UDP endpoints (NHostEndpoint each) with its time limit in
    // seconds, the port list and the further switch of the settings. Null when it cannot be made.
    virtual NRef<MQDHyperUDPDiscovery> makeDiscovery(NString* session, NArray* targets, double timeLimit,
                                                     const QDHyperPortList& ports, bool flag) = 0;
    // A handshake on the run loop over the UDP socket, presenting the token and the own machine uid and
    // expecting the peer's, its datagrams sealed with the connection's key when a sealer is given.
    virtual NRef<MQDHyperHandshake> makeHandshake(NRunLoop* runLoop, NString* token, NSocket* socket,
                                                  NString* ownMachineUid, NString* peerMachineUid,
                                                  NAESGCM* sealer, int32_t blockSize) = 0;
    // A punch from the UDP socket to the ports firstPort .. firstPort + portCount - 1 of the address,
    // its queued datagrams sent on the run loop.
    virtual NRef<MQDHyperPunch> makePunch(NSocketAddress* target, uint64_t firstPort, uint64_t portCount,
                                          NSocket* socket, int32_t ttl, NRunLoop* runLoop) = 0;
};
