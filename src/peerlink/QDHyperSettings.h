// The settings of one peer data path, made by the cloud gateway connector from the connection's
// options and the gateway's "clientconnect" answer, and read by QDHyperConnection.
//
// A plain record: the connector fills it before it hands it to a connection and nobody changes it
// afterwards, so the connection's thread reads it without a lock.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "net/NProxySettings.h"

// A list of UDP ports with its flag byte (non-zero: the discovery must bind one of these ports).
struct QDHyperPortList {
    std::vector<uint16_t> ports;
    uint8_t flag = 0;
};

class QDHyperSettings : public NObject {
    N_OBJECT(QDHyperSettings)
public:
    // Every list empty, every switch off except the three tunnel kinds.
    static NRef<QDHyperSettings> settings();
    void* cast(const char* token) override;

    // TCP entry points may be offered (server role) and used (client role).
    bool allowTCPEntryPoints = false;
    // The UDP discovery and the peer-to-peer UDP path may be used; also announces "udp_protocols".
    bool allowUDP = false;
    // The tunnel entries that may be connected: "tcp", "ws", "wss".
    bool allowTCPTunnels = true;
    bool allowWebSocketTunnels = true;
    bool allowSecureWebSocketTunnels = true;
    // The proxy settings the tunnel entries are reached through (null: directly).
    NRef<NProxySettings> proxySettings;
    // Handed unchanged to the UDP discovery: its ports and one further switch.
    QDHyperPortList udpPorts;
    bool udpDiscoveryFlag = false;
    // Preferred local ports of the TCP entry points, tried in order.
    std::vector<uint16_t> tcpPorts;
    // Candidate texts appended to those this side sends (NString each), or null.
    NRef<NArray> extraCandidates;
    // The local NAT punch may run.
    bool natPunch = false;
    // The gateway answer's "crypt" (not used by the connection) and "cryptkey" (the key of the
    // direct streams' encryption check).
    NRef<NString> crypt;
    NRef<NData> cryptKey;

protected:
    QDHyperSettings() = default;
    ~QDHyperSettings() override = default;
};
