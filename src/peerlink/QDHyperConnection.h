// The peer data path of one cloud connection: after the gateway's "clientconnect" answer it reaches the
// other side through the gateway's relay tunnels (QDHyperProto), exchanges peer information and
// candidates with it there, tries to replace the relayed path with a direct one (a reliable UDP
// connection over a peer-to-peer UDP path, or a TCP connection to a TCP entry point of the other side,
// each checked with an encrypted hello), and otherwise asks the other side to use the relay tunnel
// itself. It ends by handing the caller one pair of streams (input, output) through the established
// callbacks, or a negative code through the failure callbacks.
//
// Roles: with a target machine uid this side is the client and drives the exchange; without one it is
// the server (the agent side) and answers. Modes once established: 1 direct TCP, 2 reliable UDP,
// 3 the relay tunnel (kQDHyperModeTCP, kQDHyperModeUDP, kQDHyperModeRelay).
//
// Direct paths are taken only with the encryption check: without a key made from the gateway's
// "cryptkey" for a peer that announced crypt methods, the server opens no TCP entry points and no
// reliable UDP listener, and the client tries none, so a direct connection is never handed to the
// session before the other side proved it holds the connection's token and key. The relay tunnel,
// which the gateway pairs by token, is always possible.
//
// Threads: everything runs on the run loop of the thread that calls `start` (the gateway connector's
// thread "Hyper"): socket, stream, timer and message callbacks arrive there. `cancel` may come from
// another thread: it is then carried out on the loop (or at once when the loop no longer runs), and
// no established or failure callback starts after it returned. `mode`, `connectionInfo`,
// `remoteEndpoint` and `newDirectSocket` may be called from any thread (a small lock of the connection
// guards what they read). The callback lists are filled before `start`.
//
// Log tag "QDHyperConn"; tokens and keys are never logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "connection/QDConnectorInterfaces.h"
#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "net/NIOStream.h"
#include "net/NNetIfaceList.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "peerlink/QDHyperMessage.h"
#include "peerlink/QDHyperPeerInfo.h"
#include "peerlink/QDHyperProto.h"
#include "peerlink/QDHyperSettings.h"
#include "peerlink/QDHyperUDPParts.h"
#include "security/NAESGCM.h"

class NIOPlistStream;
class NSocketNUDP;

// The peer runs a version of the peer data path older than 1.1.
constexpr NResult NResultGSOldAgent = -10052;

// The modes: kQDHyperModeTCP (1), kQDHyperModeUDP (2) and kQDHyperModeRelay (3) come from the
// connection framework; 0 is "not established" and 4 a mode no path here selects.
enum : int32_t {
    kQDHyperModeUnknown = 0,
    kQDHyperModeWSLocal = 4,
};

// The NAT type when no UDP discovery result exists.
constexpr int32_t kQDHyperNoNATType = 6;
// The version this side announces, and the oldest it accepts from the other side.
constexpr int32_t kQDHyperVersionMajor = 1;
constexpr int32_t kQDHyperVersionMinor = 1;
// Timers (seconds): the whole connection, the direct attempts, the UDP discovery's own limit.
constexpr double kQDHyperFailInterval = 120.0;
constexpr double kQDHyperDirectInterval = 10.0;
constexpr double kQDHyperDiscoveryInterval = 10.0;
// The hello of the encryption check: a 1024-byte plain block, sealed with AES-GCM (a 12-byte nonce
// before it, a 16-byte tag after it) into 1052 bytes on the wire.
constexpr uint64_t kQDHyperHelloLength = 1024;
constexpr uint64_t kQDHyperHelloWireLength = kQDHyperHelloLength + NAESGCM::kOverhead;
constexpr uint64_t kQDHyperHelloPrefixLength = 4;
constexpr int32_t kQDHyperCryptBlockSize = 16;
// The local NAT punch: ports 1000 to 65534 of the own external address, time-to-live 5.
constexpr uint64_t kQDHyperPunchFirstPort = 1000;
constexpr uint64_t kQDHyperPunchPortCount = 64535;
constexpr int32_t kQDHyperPunchTTL = 5;
// The backlog of the listening sockets.
constexpr int32_t kQDHyperListenBacklog = 10;

class QDHyperConnection : public NObject, public MQDHyperConnectionInfo {
    N_OBJECT(QDHyperConnection)
public:
    // (connection, input, output) and (connection, negative code).
    using EstablishedList = NSelectorList<NRef<QDHyperConnection>, NRef<NInputStream>, NRef<NOutputStream>>;
    using FailureList = NSelectorList<NRef<QDHyperConnection>, int32_t>;

    // Without an own machine uid a random one is made ("using generated machineid"); with a target
    // machine uid the connection takes the client role. Nothing starts yet.
    static NRef<QDHyperConnection> connectionWithToken(NString* token, NArray* tunnels,
                                                       NString* ownMachineUid, NString* targetMachineUid,
                                                       QDHyperSettings* settings, NData* cryptKey);

    void* cast(const char* token) override;

    // ---- before `start` ----
    // The interface list whose addresses are this machine's local addresses (by default the system's,
    // read each time they are needed).
    void setInterfaceList(NNetIfaceList* list);
    // The maker of the UDP parts (by default the class factory's "QDHyperUDPMaker", if any).
    void setUDPMaker(QDHyperUDPMaker* maker);
    // Multiplies every timer of the connection and of its transport selection (tests).
    void setTimeScale(double scale);
    // Certificates trusted besides the system's for "wss" tunnels (tests).
    void setTrustedCertificatesFile(NString* path);
    EstablishedList& establishedCallbacks() { return establishedCallbacks_; }
    FailureList& failureCallbacks() { return failureCallbacks_; }
    // The same lists under the names the session's side uses.
    EstablishedList& successCallbacks() { return establishedCallbacks_; }

    // Starts, on the calling thread's run loop: connects the tunnels and arms the 120-second failure
    // timer. Answers the transport selection's status (NResultFail when no tunnel entry can be
    // connected; nothing is reported then), NResultCancelled after `cancel`, NResultFail when started
    // before.
    NResult start(NRunLoop* runLoop);
    // Ends every attempt; streams already handed to the caller keep working. Once.
    void cancel();
    void stop() { cancel(); }

    // ---- what others ask ----
    int32_t mode() override;
    // "mode" (the mode's key), "tunnel_info" (the selected tunnel's entry, once there is one) and "token".
    NRef<NDictionary> connectionInfo() override;
    NRef<NString> modeName();
    // The label ("Unknown", "TCP", "NUDP", "Tunnel", "WSLocal") and the key ("unknown", "tcp", "nudp",
    // "tunnel", "wslocal") of a mode; "Unknown" and "unknown" for any other value.
    static const char* modeLabel(int32_t mode);
    static const char* modeKey(int32_t mode);
    // The peer's endpoint of the client's direct stream, or null.
    NRef<NSocketEndpoint> remoteEndpoint() override;
    // A fresh socket of the kind of the established direct path, for one more connection to the same
    // peer: in mode 2 a reliable UDP socket on the path's UDP socket, in mode 1 a TCP socket of the
    // peer's address family with keep-alive on; null in other modes.
    NRef<NSocket> newDirectSocket() override;
    NRef<NSocket> mainStream() { return newDirectSocket(); }
    // The gateway answer's "cryptkey" the connection was made with (also called its stream key).
    NRef<NData> cryptKey() const { return cryptKey_; }
    NRef<NData> streamKey() override { return cryptKey_; }
    // -1, 0 or 1 as the peer's version is lower than, equal to or higher than major.minor.
    int32_t comparePeerVersion(int32_t major, int32_t minor);

    // ---- peer information and candidates (on the loop) ----
    NRef<NMutableDictionary> makeClientInfo();
    void readPeerInfo(QDHyperMessage* message);
    // 0 when the discovery was started, NResultFail otherwise.
    NResult startUDPDiscovery();
    void sendCandidates(NArray* candidates, int32_t natType);
    // The TCP entry points this side opens (server role), followed by the candidates.
    NRef<NArray> addTCPEntryPoints(NArray* candidates);
    static NRef<NArray> endpointsForScheme(NArray* candidates, const char* scheme);

    // ---- direct streams and the encryption check (on the loop) ----
    void makeCryptor();
    // The sealed hello (kQDHyperHelloWireLength bytes), or null when none can be made (no key, or an
    // identity longer than 1019 bytes as a property list).
    NRef<NData> makeHello();
    // 0 when the hello decrypts to the token and the peer's machine uid, NResultFail otherwise.
    NResult checkHello(NData* received);
    void startClientDirectStream(NSocket* socket);
    void startServerDirectStream(NSocket* socket);

    // ---- the order of attempts (on the loop) ----
    void handleMessageAsClient(QDHyperMessage* message, NIOPlistStream* stream);
    void handleMessageAsServer(QDHyperMessage* message, NIOPlistStream* stream);
    void createP2P();
    void serverCandidateStep();
    void tryTCPEntryPoints();
    void startTunnel();
    void stopUDPAttempts();
    void stopTCPAttempts();
    void stopAttemptsAndStartTunnel();

    // ---- state, read on the loop (or after the connection settled) ----
    bool isClient() const { return isClient_; }
    NRef<NString> ownMachineUid() const { return ownMachineUid_; }
    NRef<QDHyperPeerInfo> peerInfo() const { return peerInfo_; }
    NRef<NSocketEndpoint> ownExternalEndpoint() const { return ownExternalEndpoint_; }
    NRef<NArray> serverCandidates() const { return serverCandidates_; }
    NRef<NArray> clientCandidates() const { return clientCandidates_; }
    int32_t serverNATType() const { return serverNATType_; }
    int32_t clientNATType() const { return clientNATType_; }
    NRef<NArray> ownUDPEndpoints() const { return ownUDPEndpoints_; }
    // The local endpoints of the TCP entry points (server role).
    NRef<NArray> tcpListenerEndpoints();
    bool hasCryptor() const { return static_cast<bool>(cryptor_); }
    bool isCancelled() const { return cancelled_; }
    NRef<QDHyperProto> proto() const { return proto_; }

protected:
    QDHyperConnection(NString* token, NArray* tunnels, NString* ownMachineUid, NString* targetMachineUid,
                      QDHyperSettings* settings, NData* cryptKey);
    ~QDHyperConnection() override;

private:
    // The callbacks of the transport selection.
    void protoFailed(NRef<QDHyperProto> proto, int32_t code);
    // Reports the relay's failure held back while a direct answer was written, once it is not.
    void reportProtoFailureHeldForAnswer();
    void protoDidRead(NRef<QDHyperProto> proto, NRef<QDHyperMessage> message, NRef<NIOPlistStream> stream);
    void protoDidWrite(NRef<QDHyperProto> proto, NRef<QDHyperMessage> message, NRef<NIOPlistStream> stream);
    // Sends a request (client) or a response (server) on the selected stream and, unless told not
    // to, asks for the next message.
    void sendMessage(const char* name, NDictionary* body, NIOPlistStream* stream, bool readNext);

    // The UDP discovery's and the handshake's callbacks.
    void discoveryFinished(NRef<MQDHyperUDPDiscovery> discovery, int32_t natType, NRef<NArray> candidates);
    void discoveryFailed(NRef<MQDHyperUDPDiscovery> discovery);
    void handshakeAcked(NRef<MQDHyperHandshake> handshake, NRef<NSocketEndpoint> endpoint);
    void handshakeFailed(NRef<MQDHyperHandshake> handshake);
    void punchFinished(NRef<MQDHyperPunch> punch);
    void startNATPunch();

    // The client's steps.
    void clientPeerInfo(QDHyperMessage* message, NIOPlistStream* stream);
    void clientCandidatesAnswer(QDHyperMessage* message);
    void clientP2PAnswer(QDHyperMessage* message);
    void clientTunnelAnswer();
    void nudpConnected(NRef<NSocket> socket, int32_t status);
    void tcpConnected(NRef<NSocket> socket, int32_t status);
    void armDirectTimer();
    void directTimerFired(NRef<NRunLoop> runLoop, int32_t timer);
    // The server's steps.
    void serverPeerInfo(QDHyperMessage* message, NIOPlistStream* stream);
    void serverCandidatesRequest(QDHyperMessage* message, NIOPlistStream* stream);
    void serverP2PRequest(QDHyperMessage* message);
    void serverTunnelRequest(NIOPlistStream* stream);

    // Direct streams.
    void clientDirectStreamRead(NRef<NSocket> socket, NRef<NIOStream> stream, NRef<NData> data,
                                int32_t status);
    void serverDirectStreamRead(NRef<NSocket> socket, NRef<NIOStream> stream, NRef<NData> data,
                                int32_t status);
    void serverDirectStreamWritten(NRef<NSocket> socket, NRef<NIOStream> stream, int32_t status);
    void tcpAccepted(NRef<NSocket> listener, int32_t status, NRef<NSocket> accepted);
    void nudpAccepted(NRef<NSocket> listener, int32_t status, NRef<NSocket> accepted);
    // Drops a server direct stream that failed: the others and the listeners go on.
    void dropServerDirectStream(NIOStream* stream, NSocket* socket);
    static void removeStream(NMutableArray* streams, NIOStream* stream);
    // True when direct paths may be used: the encryption check can run.
    bool directPathsAllowed(const char* what);

    // Reporting.
    void establishWithSocket(int32_t mode, NSocket* socket, bool server);
    void establishWithStreams(int32_t mode, NInputStream* input, NOutputStream* output, bool server);
    void failWithCode(int32_t code);
    void failTimerFired(NRef<NRunLoop> runLoop, int32_t timer);
    // The work of `cancel`, on the loop (or when the loop no longer runs).
    void cancelSteps();
    void cancelOnLoop();
    bool isOnLoopThread() const;

    // The local addresses (NSocketAddress each), or null when the list cannot be read.
    NRef<NArray> localAddresses();
    NRef<MQDHyperUDPDiscovery> discovery() const { return udpDiscovery_; }

    // Inputs.
    const NRef<NString> token_;
    const NRef<NArray> tunnels_;
    NRef<NString> ownMachineUid_;
    const NRef<NString> targetMachineUid_;
    const NRef<QDHyperSettings> settings_;
    const NRef<NData> cryptKey_;
    const bool isClient_;

    NRef<NRunLoop> runLoop_;
    std::thread::id loopThread_;
    bool started_ = false;
    NRef<QDHyperProto> proto_;
    NRef<NNetIfaceList> interfaceList_;
    NRef<QDHyperUDPMaker> udpMaker_;
    double timeScale_ = 1.0;
    NRef<NString> trustedCertificatesFile_;

    // Cancelling: requested (any thread), carried out (on the loop).
    std::atomic<bool> cancelRequested_{false};
    bool cancelled_ = false;
    bool established_ = false;

    NRef<QDHyperPeerInfo> peerInfo_;
    NRef<NSocketEndpoint> ownExternalEndpoint_;
    NRunLoopTimerHandle failTimer_;
    NRef<MQDHyperUDPDiscovery> udpDiscovery_;
    NRef<MQDHyperHandshake> p2p_;
    NRef<MQDHyperPunch> natPunch_;
    int32_t ttlBeforePunch_ = -1;
    int32_t clientNATType_ = kQDHyperNoNATType;
    NRef<NArray> clientCandidates_;
    int32_t serverNATType_ = kQDHyperNoNATType;
    NRef<NArray> serverCandidates_;
    bool candidatesAnswered_ = false;  // server: the "candidates" response went out
    NRef<NSocketNUDP> nudpSocket_;
    NRef<NMutableArray> tcpListeners_;
    NRef<NSocket> acceptedListener_;
    std::vector<std::pair<NRef<NSocket>, NRef<NSocket>>> listenerOfAccepted_;  // accepted -> listener
    NRef<NMutableArray> clientTCPSockets_;
    NRef<NMutableArray> serverDirectStreams_;
    // Server: the direct stream whose answer is being written. The server answers one stream at a time,
    // so both sides take the same socket.
    NRef<NIOStream> answeringStream_;
    // Server: the failure code of the relay's connection when it ended while that answer was being
    // written (the client, once it has read the answer, leaves the relay, and the relay closes this
    // side too). Reported only if the answer's write fails; once written the direct connection is
    // established instead.
    std::optional<int32_t> protoFailureHeldForAnswer_;
    NRef<NMutableArray> clientDirectStreams_;
    NRef<NArray> agentTCPEndpoints_;
    NRunLoopTimerHandle directTimer_;
    NRef<NArray> ownUDPEndpoints_;
    int32_t ownNATType_ = kQDHyperNoNATType;
    NRef<NAESGCM> cryptor_;
    bool tunnelRequested_ = false;  // client: "starttunnel" went out

    // Read from other threads, under infoLock_.
    NRecursiveLock infoLock_;
    int32_t mode_ = kQDHyperModeUnknown;
    NRef<NSocketEndpoint> remoteEndpoint_;
    NRef<NSocketEndpoint> p2pLocalEndpoint_;
    NRef<NDictionary> tunnelInfo_;
    NRef<NSocket> directSocket_;  // the established direct path's socket

    EstablishedList establishedCallbacks_;
    FailureList failureCallbacks_;
};
