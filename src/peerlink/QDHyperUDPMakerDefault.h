// The UDP parts of the peer data path as the class factory offers them ("QDHyperUDPMaker"): the
// discovery QDHyperUDP, the handshake QDHyperP2P and the punch QDHyperNATPunch.
#pragma once

#include "peerlink/QDHyperUDPParts.h"

class QDHyperUDPMakerDefault : public NObject, public QDHyperUDPMaker {
    N_OBJECT(QDHyperUDPMakerDefault)
public:
    static NObject* create();
    void* cast(const char* token) override;

    // `flag` forces the port list as `ports.flag` does: only its ports may be bound.
    NRef<MQDHyperUDPDiscovery> makeDiscovery(NString* session, NArray* targets, double timeLimit,
                                             const QDHyperPortList& ports, bool flag) override;
    NRef<MQDHyperHandshake> makeHandshake(NRunLoop* runLoop, NString* token, NSocket* socket,
                                          NString* ownMachineUid, NString* peerMachineUid, NAESGCM* sealer,
                                          int32_t blockSize) override;
    NRef<MQDHyperPunch> makePunch(NSocketAddress* target, uint64_t firstPort, uint64_t portCount,
                                  NSocket* socket, int32_t ttl, NRunLoop* runLoop) override;
};
