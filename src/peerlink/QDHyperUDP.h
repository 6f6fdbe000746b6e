// The UDP discovery of a peer data path: binds one UDP socket (on a configured port when there are
// any), sends probes from it to the gateway's reflection endpoints, reads their replies (each names the
// address and port from which the endpoint saw the probe come) and classifies how the local NAT maps
// the socket into a NAT type with the candidates ("udp://address:port") at which the peer may reach it:
//
// | type | the two replies compared (older, newer)              | candidates                          |
// |-----:|------------------------------------------------------|-------------------------------------|
// | 0    | newer saw the local port on an own interface address | that address and port               |
// | 1    | same address, same port                              | that address and port               |
// | 2    | same address, newer port 1-3 above older             | newer + 1, + 2, + 3                 |
// | 3    | same address, newer port 1-3 below older             | newer - 1, - 2, - 3                 |
// | 4    | same address, ports 4 or more apart                  | newer, then older                   |
// | 5    | different addresses                                  | none                                |
//
// Each endpoint gets at most ten probes 0.1 s apart; a reply moves the probing to the next endpoint
// at once. Types 1-3 (and any type once the last endpoint is probed) end the discovery through the
// finished callbacks; the fail timer (the time limit given) ends it through the failed callbacks. The
// socket stays open afterwards: the handshake and the punch send from it.
//
// Probe and reply are binary property lists: probe {"session", "src_ip", "src_port", "try", "ts"
// (seconds since 2001-01-01)}, reply {"session", "ip_address", "port", ...}. A reply of another
// session, from a sender not among the endpoints, or without a numeric address and a port 1-65535 is
// dropped.
//
// Everything runs on the run loop given to `start`; no lock. Log tag "QDHyperUDP".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NIOUDPStream.h"
#include "net/NNetIfaceList.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "peerlink/QDHyperUDPParts.h"

constexpr double kQDHyperUDPRepeatInterval = 0.1;
constexpr int64_t kQDHyperUDPMaxTries = 10;
constexpr uint64_t kQDHyperUDPMaxProbeLength = 1400;

class QDHyperUDP : public NObject, public MQDHyperUDPDiscovery {
    N_OBJECT(QDHyperUDP)
public:
    // targets: NHostEndpoint each (names or numeric addresses); ports tried in order; with
    // portRangeForced only those ports may be bound.
    static NRef<QDHyperUDP> discoveryWithSession(NString* session, NArray* targets, double failTimeout,
                                                 const std::vector<uint16_t>& ports, bool portRangeForced);

    void* cast(const char* token) override;

    FinishedList& finishedCallbacks() override { return resultHandlers_; }
    FailedList& failedCallbacks() override { return failureHandlers_; }
    void start(NRunLoop* runLoop) override;
    void stop() override;
    NRef<NSocket> socket() override { return socket_; }
    NRef<NSocketEndpoint> localEndpoint() override { return localEndpoint_; }
    void setInterfaceList(NNetIfaceList* list) override { interfaceList_ = NRef<NNetIfaceList>(list); }

    // Multiplies the repeat timer (tests; the fail timeout is given to the constructor).
    void setTimeScale(double scale) { timeScale_ = scale; }

    static NRef<NString> udpURL(NSocketAddress* address, int32_t port);
    static NRef<NString> tcpURL(NSocketAddress* address, int32_t port);

    // State for tests: the flat endpoint list, the probes sent to each, the current index.
    NRef<NArray> endpoints() const { return endpoints_; }
    std::vector<int64_t> tries() const { return tries_; }
    int32_t currentEndpoint() const { return currentEndpoint_; }

protected:
    QDHyperUDP(NString* session, NArray* targets, double failTimeout, const std::vector<uint16_t>& ports,
               bool portRangeForced);
    ~QDHyperUDP() override;

private:
    void resolved(int64_t request, NRef<NString> host, NRef<NArray> addresses);
    void bindAndProbe();
    void sendProbe(uint64_t index);
    void repeatFired(NRef<NRunLoop> runLoop, int32_t timer);
    void failFired(NRef<NRunLoop> runLoop, int32_t timer);
    void advance();
    void datagramRead(NRef<NIOUDPStream> stream, NRef<NSocketEndpoint> sender, NRef<NData> data,
                      int32_t status);
    // True when a decision was reached (the handlers were performed).
    bool evaluate(uint64_t replyIndex);
    void finish(int32_t natType, NArray* candidates);
    void fail();
    bool isLocalAddress(NSocketAddress* address);

    NRef<NRunLoop> runLoop_;
    NRef<NIOUDPStream> datagramStream_;
    NRef<NMutableArray> targets_;
    NRef<NMutableArray> endpoints_;
    NRef<NMutableArray> replies_;
    std::vector<int64_t> tries_;
    const NRef<NString> session_;
    NRef<NSocket> socket_;
    NRef<NSocketEndpoint> localEndpoint_;
    int32_t currentEndpoint_ = 0;
    NRunLoopTimerHandle repeatTimer_;
    NRunLoopTimerHandle failTimer_;
    const double failTimeout_;
    std::vector<int64_t> pendingResolutions_;
    uint64_t answeredResolutions_ = 0;
    const std::vector<uint16_t> ports_;
    const bool portRangeForced_;
    NRef<NNetIfaceList> interfaceList_;
    double timeScale_ = 1.0;
    bool stopped_ = false;
    bool decided_ = false;
    FinishedList resultHandlers_;
    FailedList failureHandlers_;
};
