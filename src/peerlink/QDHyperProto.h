// The transport selection of the peer data path: opens the gateway's tunnel streams and carries the
// peer messages (QDHyperMessage) over them until the session's stream (the main stream) is chosen.
//
// The gateway's "clientconnect" answer lists tunnels, each a dictionary whose "entries" are URL texts.
// `start` connects every usable entry at once: "tcp" through the socket connector, "ws" and "wss"
// through the WebSocket client with the route cookie "VTMTUNNELROUTE=<token>" (a token holding a
// carriage return, a line feed or another control character is refused: no cookie is built from it
// and the WebSocket entries are not connected), each through the proxy the settings name for it
// ("tcp", "http" for "ws", "https" for "wss"). Other schemes ("udp", "udpproxy") are not connected
// here; `endpointsWithScheme` reads them. Every established stream becomes a property-list message
// stream and introduces itself with a "clientinfo" request; every message it brings goes to the read
// listeners with the stream. `selectMainStream` keeps one stream, closes the others and cancels the
// connects still under way; from then on `send` and `read` without a stream use the main stream.
//
// Failures reach the failure listeners with a code: NResultTimeout (-2) when no stream was established
// within 30 seconds of `start`, NResultNoTunnels (-10055) when every connect failed and no stream is
// open, NResultFail (-1) for a message that is no peer message, and the stream's status for a read or
// write failure on the main stream. Failures of other streams before the choice only drop that stream.
// Nothing is reported after `cancel`.
//
// Threads: everything runs on the run loop given at construction (the peer data path's); the object
// has no lock. Log tag "QDHyperProto".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "http/NWebSocketClient.h"
#include "net/NIOPlistStream.h"
#include "net/NProxySettings.h"
#include "net/NSocket.h"
#include "net/NSocketConnector.h"
#include "peerlink/QDHyperMessage.h"

// The time allowed from `start` to the first established tunnel stream.
constexpr double kQDHyperProtoFailInterval = 30.0;
// The cookie that routes a WebSocket tunnel to the relay holding the pairing.
constexpr char kQDHyperRouteCookieName[] = "VTMTUNNELROUTE";

class QDHyperProto : public NObject {
    N_OBJECT(QDHyperProto)
public:
    // (transport selection, message, stream).
    using MessageList = NSelectorList<NRef<QDHyperProto>, NRef<QDHyperMessage>, NRef<NIOPlistStream>>;
    // (transport selection, code).
    using FailureList = NSelectorList<NRef<QDHyperProto>, int32_t>;

    // The client information is copied; the proxy settings may be null.
    static NRef<QDHyperProto> protoWithRunLoop(NRunLoop* runLoop, NArray* tunnels, NDictionary* clientInfo,
                                               NString* token, NProxySettings* proxySettings);

    void* cast(const char* token) override;

    // Multiplies the 30-second window (tests). Set before `start`.
    void setTimeScale(double scale);
    // A PEM file of certificates trusted besides the system's for "wss" entries (tests).
    void setTrustedCertificatesFile(NString* path);

    // Connects every usable entry: 0 when at least one connect is under way, NResultFail when none
    // could be started.
    NResult start(bool allowTCP, bool allowWebSocket, bool allowSecureWebSocket);
    // Makes the stream the main stream and answers its tunnel information ("url", and "proxy_url" when a
    // proxy was used); null (and nothing changes) when a main stream was chosen before.
    NRef<NDictionary> selectMainStream(NIOPlistStream* stream);
    // Writes the message on the stream (null: the main stream); the write listeners hear of it once
    // written on the main stream.
    void send(QDHyperMessage* message, NIOPlistStream* stream);
    // Receives the next message of the stream (null: the main stream) for the read listeners.
    void read(NIOPlistStream* stream);
    // Ends everything; nothing is reported afterwards. A main stream handed on with `takeMainStreams`
    // stays open.
    void cancel();

    // Ends the framing of the main stream and hands its connection on: the input (with the bytes read
    // beyond the last message in front) and the output. False without a main stream, or when it was
    // handed on before.
    bool takeMainStreams(NRef<NInputStream>* input, NRef<NOutputStream>* output);

    // Host endpoints (NHostEndpoint) of every tunnel entry whose URL has that scheme, a host and a port.
    NRef<NMutableArray> endpointsWithScheme(NString* scheme);
    NRef<NMutableArray> udpEndpoints();

    NRef<NIOPlistStream> mainStream();
    // The tunnel information of a stream, or null.
    NRef<NDictionary> tunnelInfoForStream(NIOPlistStream* stream);
    // Open streams (before the choice, every established one; after it, the streams kept in the list).
    uint64_t streamCount();
    // Connects under way.
    uint64_t pendingConnectCount();
    bool isCancelled() const { return cancelled_; }

    MessageList& writeListeners() { return writeListeners_; }
    MessageList& readListeners() { return readListeners_; }
    FailureList& failureListeners() { return failureListeners_; }

    // True when the token can be sent as a cookie value: no carriage return, line feed or other
    // control character.
    static bool isUsableRouteToken(NString* token);

protected:
    QDHyperProto(NRunLoop* runLoop, NArray* tunnels, NDictionary* clientInfo, NString* token,
                 NProxySettings* proxySettings);
    ~QDHyperProto() override;

private:
    struct Tunnel {
        NRef<NIOPlistStream> stream;
        NRef<NDictionary> info;
        NRef<NSocket> socket;              // the TCP tunnel's socket, or null
        NRef<NWebSocketClient> webSocket;  // the WebSocket tunnel's client, or null
        bool handedOn = false;
    };

    void connectTCP(NURL* url);
    void connectWebSocket(NURL* url, bool secure);
    void didConnect(NRef<NSocketConnector> connector, int32_t status);
    void didConnectWS(NRef<NWebSocketClient> client, int32_t status);
    void protodata(NDictionary* info, NInputStream* input, NOutputStream* output, NSocket* socket,
                   NWebSocketClient* client);
    void didRead(NRef<NIOPlistStream> stream, NRef<NObject> object, int32_t status);
    void didWrite(NRef<NIOPlistStream> stream, int32_t status);
    void checkShouldFail();
    void failWithCode(int32_t code);
    void failTimerFired(NRef<NRunLoop> runLoop, int32_t timer);
    void cancelPendingConnects();
    // Closes the tunnel's stream and its connection (unless handed on).
    static void closeTunnel(Tunnel& tunnel);
    // The index of the stream in tunnels_, or -1.
    int64_t indexOfStream(NIOPlistStream* stream);
    NRef<NProxyInfo> proxyFor(const char* scheme, NURL* url);

    const NRef<NRunLoop> runLoop_;
    const NRef<NArray> tunnelList_;
    const NRef<NMutableDictionary> clientInfo_;
    const NRef<NProxySettings> proxySettings_;
    std::vector<NRef<NSocketConnector>> pendingTCP_;
    std::vector<NRef<NWebSocketClient>> pendingWebSockets_;
    std::vector<Tunnel> tunnels_;  // the streams with their tunnel information, in the order established
    const NRef<NString> token_;
    NRef<NIOPlistStream> mainStream_;
    NRunLoopTimerHandle failTimer_;
    NRef<QDHyperMessage> pendingMessage_;
    bool cancelled_ = false;
    double timeScale_ = 1.0;
    NRef<NString> trustedCertificatesFile_;
    MessageList writeListeners_;
    MessageList readListeners_;
    FailureList failureListeners_;
};
