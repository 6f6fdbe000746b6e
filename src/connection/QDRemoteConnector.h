// The remote connector: opens the byte path from a session to the remote computer and hands the
// session an input and an output stream.
//
// Paths:
// - `connectTCP`: TCP to the target host (through the process-wide proxy for "tcp" unless an SSH
//   tunnel is configured), then, with SSH tunnel settings, through the SSH connector's tunnel;
// - `connectDirect`: TCP or, through the session's socket factory, its own transport; never a proxy;
// - `connectThroughGateway`: the cloud gateway connector, whose data path brings its own streams.
//
// Target (`hostAndPort`): the SSH tunnel's host ("ssh.tunnelHost", else the computer's address when
// that is empty) and port; else, for an RDP computer with "rdp.tsgEnabled", "rdp.tsgHost" and
// "rdp.tsgPort"; else the computer's address and port. A host map entry (a non-empty array) then
// replaces the host by its first address.
//
// Before each TCP connect the connector sends a Wake-on-LAN packet when the settings hold a
// "macAddress"; after it, it learns the peer's MAC address from the ARP table into the settings. It
// refuses a connect to this machine's own port 5900 without an agent: NResultRFBControllingOwnScreen.
//
// `cancel` may come from any thread, also while another blocks in a connect: the socket connect and
// the gateway wait end at once, the connect answers NResultCancelled. Every blocking step runs with
// the connector's lock left. Log tag "RemoteConnector".
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "connection/QDConnectorInterfaces.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NARPQuery;
class NClassFactory;
class NDictionary;
class NHostEndpoint;
class NInputStream;
class NOutputStream;
class NSocket;
class NSocketConnector;
class NSocketFactory;
class NString;
class NWakeOnLAN;
class QDRemoteConnectorGatewayRelay;
class RFBServerSettings;
class SSHServerSettings;

// The computer would control its own screen ("You cannot control your own screen.").
constexpr NResult NResultRFBControllingOwnScreen = -1503;
// The global policy forbids cloud connections ("Cloud connections are disabled by group policy.").
constexpr NResult NResultCloudConnectionsDisabled = -10145;

// The time a TCP connect may take.
constexpr double kQDRemoteConnectorTimeout = 30.0;
// The port of the screen-sharing service a computer must not connect to on itself.
constexpr int32_t kQDRemoteConnectorScreenSharingPort = 5900;

class QDRemoteConnector : public NObject {
    N_OBJECT(QDRemoteConnector)
public:
    // `options` is the connection's option word (QDConnectionOptions.h). The sub-connectors come from
    // `factory` (null: the shared class factory).
    static NRef<QDRemoteConnector> create(RFBServerSettings* settings, SSHServerSettings* tunnel,
                                          NDictionary* hostMap, uint32_t options,
                                          NClassFactory* factory = nullptr);
    void* cast(const char* token) override;

    NResult connectTCP(bool quiet);
    NResult connectDirect(NSocketFactory* factory);
    NResult connectThroughGateway();
    // Only the first hop of the path: the TCP connection to the target of `hostAndPort` (the SSH
    // server when a tunnel is set), never through a proxy; its socket in `socket`. The caller runs
    // the rest of the path over it (the RDP session's local SSH forwarding).
    NResult connectFirstHop(NRef<NSocket>* socket);
    void cancel();
    bool isCancelled();

    NRef<QDConnectorSSH> sshConnector();
    // The same connector, under the name other callers use.
    NRef<QDConnectorSSH> tunnelConnector() { return sshConnector(); }
    NRef<QDConnectorGS> gatewayConnector();
    // The gateway data path's "mode" and "token"; null without a data path.
    NRef<NDictionary> transportDescription();

    // After a successful connect.
    NRef<NInputStream> inputStream();
    NRef<NOutputStream> outputStream();
    NRef<NObject> dataPath();
    NRef<NSocketConnector> socketConnector();
    NRef<NHostEndpoint> endpoint();
    NRef<RFBServerSettings> settings();

    // The target host and port (see above).
    void hostAndPort(NRef<NString>* host, int32_t* port);

    // Tests give their own Wake-on-LAN sender and ARP table.
    void setWakeOnLAN(NWakeOnLAN* wakeOnLAN);
    void setARPQuery(NARPQuery* query);

protected:
    QDRemoteConnector() = default;
    ~QDRemoteConnector() override;

private:
    friend class QDRemoteConnectorGatewayRelay;

    NResult wakeOnLAN();
    NResult openSocket(NLockGuard& guard, bool useProxy, NSocketFactory* factory);
    void learnMacAddress(NSocket* socket);
    NResult checkConnectedSocket(NSocket* socket);
    NResult continueThroughTunnel(NLockGuard& guard, NSocket* socket, bool quiet);
    NResult startGateway();
    void gatewayDidConnect(NInputStream* input, NOutputStream* output);
    void gatewayDidFail(int32_t code);

    NRecursiveLock lock_;
    NConditionEvent wake_;
    bool waiting_ = false;
    uint32_t options_ = 0;
    NRef<RFBServerSettings> settings_;
    NRef<SSHServerSettings> tunnel_;
    NRef<NDictionary> hostMap_;
    NRef<NHostEndpoint> endpoint_;
    NRef<QDConnectorGS> gateway_;
    NRef<QDRemoteConnectorGatewayRelay> relay_;
    NRef<QDConnectorSSH> ssh_;
    NRef<NObject> dataPath_;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    NRef<NSocketConnector> socketConnector_;
    NRef<NWakeOnLAN> wakeOnLAN_;
    NRef<NARPQuery> arp_;
    bool cancelled_ = false;
    // The gateway's answer: written on its thread, read by the waiting thread once woken.
    std::mutex gatewayMutex_;
    int32_t gatewayStatus_ = NResultFail.code();
    NRef<NInputStream> gatewayInput_;
    NRef<NOutputStream> gatewayOutput_;
};
