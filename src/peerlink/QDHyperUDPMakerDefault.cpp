#include "peerlink/QDHyperUDPMakerDefault.h"

#include "peerlink/QDHyperNATPunch.h"
#include "peerlink/QDHyperP2P.h"
#include "peerlink/QDHyperUDP.h"

NObject* QDHyperUDPMakerDefault::create() {
    return new QDHyperUDPMakerDefault();
}

void* QDHyperUDPMakerDefault::cast(const char* token) {
    N_CAST_AS(QDHyperUDPMakerDefault)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(QDHyperUDPMaker)
    return nullptr;
}

NRef<MQDHyperUDPDiscovery> QDHyperUDPMakerDefault::makeDiscovery(NString* session, NArray* targets,
                                                                 double timeLimit,
                                                                 const QDHyperPortList& ports, bool flag) {
    NRef<QDHyperUDP> discovery =
        QDHyperUDP::discoveryWithSession(session, targets, timeLimit, ports.ports, ports.flag != 0 || flag);
    return NRef<MQDHyperUDPDiscovery>(discovery.get());
}

NRef<MQDHyperHandshake> QDHyperUDPMakerDefault::makeHandshake(NRunLoop* runLoop, NString* token,
                                                              NSocket* socket, NString* ownMachineUid,
                                                              NString* peerMachineUid, NAESGCM* sealer,
                                                              int32_t blockSize) {
    NRef<QDHyperP2P> handshake = QDHyperP2P::handshakeWithRunLoop(runLoop, token, socket, ownMachineUid,
                                                                  peerMachineUid, sealer, blockSize);
    return NRef<MQDHyperHandshake>(handshake.get());
}

NRef<MQDHyperPunch> QDHyperUDPMakerDefault::makePunch(NSocketAddress* target, uint64_t firstPort,
                                                      uint64_t portCount, NSocket* socket, int32_t ttl,
                                                      NRunLoop* runLoop) {
    NRef<QDHyperNATPunch> punch =
        QDHyperNATPunch::punchWithTarget(target, firstPort, portCount, socket, ttl, runLoop);
    return NRef<MQDHyperPunch>(punch.get());
}
