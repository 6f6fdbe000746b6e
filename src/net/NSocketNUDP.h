// The reliable-UDP socket: a connection of the reliable UDP transport (NUDP.h, docs/nudp.md) behind
// the NSocket operations, over a UDP socket that it may share with other reliable sockets and that
// others may have read before.
//
// - `socketWithUDPSocket` wraps an existing UDP socket (not closed by the reliable sockets);
//   `socketBoundToEndpoint` binds a new one (closed when its last reliable socket is gone).
// - Connect (blocking, non-blocking with waitForConnection, or on a run loop) makes the socket a
//   connection; listen, accept and acceptAsync make it the listener of its UDP socket (one per UDP
//   socket), whose accepted sockets share that UDP socket.
// - A connection carries channels. `read`/`write` and the socket streams are channel 0;
//   `MMultichannelSource` reads any channel, `MMultichannelDest` gives a channel's output stream,
//   `MNetworkRateInfo` the path's round-trip time and delivery rate. waitReadable answers when any
//   channel has data (the QDP transport polls the stream, then reads units of every channel).
// - enableReadEncryption / enableWriteEncryption switch on AES-128-GCM packet protection of one
//   direction with a 16-byte key ("enabling read encryption", "enabling write encryption"); both
//   sides switch at the same point of their byte streams, as their protocol above agrees.
// - `close` delivers what was written before it tells the peer, for at most 10 seconds; the peer's
//   reads then end with NResultEOF.
// - The socket has no descriptor: run loops poll it (MRunLoopSourcePoll). sendTo, receiveFrom and
//   bindToEndpoint answer NResultFail; setTTL and ttl go to the UDP socket; keep-alives always run.
// Log tag "NSocketNUDP".
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/MMultichannel.h"
#include "net/NSocket.h"
#include "net/NSocketLoopHandler.h"
#include "net/NUDP.h"

class NData;

class NSocketNUDP : public NSocket,
                    public MMultichannelSource,
                    public MMultichannelDest,
                    public MNetworkRateInfo,
                    public MRunLoopSourcePoll,
                    public MNUDPSocketEvents {
    N_OBJECT(NSocketNUDP)
public:
    void* cast(const char* token) override;

    // A reliable socket over the UDP socket (shared with other reliable sockets over it); null when it
    // is not an open UDP socket.
    static NRef<NSocketNUDP> socketWithUDPSocket(NSocket* udpSocket);
    // A reliable socket over a new UDP socket bound to the endpoint; null when binding fails.
    static NRef<NSocketNUDP> socketBoundToEndpoint(NSocketEndpoint* endpoint);

    // Packet protection of one direction with a 16-byte key: 0, NResultInvalidArguments for another key
    // length, NResultFail when the socket is not connected.
    NResult enableReadEncryption(NData* key);
    NResult enableWriteEncryption(NData* key);

    NUDPStatistics statistics();
    // The size of the packets the connection sends now: the base size until the path was shown to
    // carry larger ones (and when not connected).
    uint64_t datagramSize();
    NSocket* udpSocket() const { return engine_->udpSocket(); }
    // The engine this socket runs on (borrowed: the socket keeps it).
    NUDP* engine() const { return engine_.get(); }

    // ---- NSocket ----
    int32_t family() override;
    int32_t kind() override { return kNSocketKindUDP; }
    bool isClosed() override;
    NRef<NSocketEndpoint> localEndpoint() override;
    NRef<NSocketEndpoint> remoteEndpoint() override;
    uint64_t totalBytesRead() override;
    uint64_t totalBytesWritten() override;
    NResult bindToEndpoint(NSocketEndpoint* endpoint, uint32_t flags) override;
    NResult setKeepAlive(bool on) override;
    NResult setTTL(int32_t ttl) override;
    int32_t ttl(NResult* error) override;
    NResult setBroadcast(bool on) override;
    NResult connect(NSocketEndpoint* endpoint, double timeout) override;
    NResult connect(NSocketEndpoint* endpoint) override;
    NResult waitForConnection(double seconds) override;
    NResult connectAsync(NRunLoop* runLoop, NSocketEndpoint* endpoint, ConnectHandler* completion,
                         const char* sourceName) override;
    void cancelConnect() override;
    NResult waitReadable(double seconds) override;
    NResult waitWritable(double seconds) override;
    NResult read(void* buffer, uint64_t capacity, uint64_t* count) override;
    NResult write(const void* bytes, uint64_t length, uint64_t* count) override;
    NResult sendTo(const void* bytes, uint64_t length, int32_t flags, NSocketEndpoint* endpoint) override;
    NResult receiveFrom(void* buffer, uint64_t capacity, uint64_t* count,
                        NRef<NSocketEndpoint>* sender) override;
    NResult listen(int32_t backlog, NResult* error = nullptr) override;
    NResult accept(NRef<NSocket>* accepted) override;
    NResult acceptAsync(NRunLoop* runLoop, AcceptHandler* handler,
                        const char* sourceName = kAcceptSourceName) override;
    void stopAccept() override;
    bool isAccepting() override;
    void close() override;
    int nativeDescriptor() override { return -1; }

    // ---- channels ----
    NResult read(int64_t* channel, void* buffer, uint64_t capacity, uint64_t* length) override;
    NRef<NOutputStream> streamForChannel(int64_t channel) override;
    NNetworkRateInfo rateInfo() override;
    int32_t poll(int32_t interest) override;

    // ---- from the engine's thread ----
    void connectFinished(NResult result) override;
    void acceptReady() override;

protected:
    NSocketNUDP(NUDP* engine, NUDPConnection* connection);
    ~NSocketNUDP() override;

private:
    NRef<NUDPConnection> currentConnection();
    void deliverConnect(uint64_t serial, int32_t result);
    void drainAccepts(uint64_t serial);

    NRecursiveLock lock_;
    NRef<NUDP> engine_;
    NRef<NUDPConnection> connection_;
    bool listening_ = false;
    bool connectCancelled_ = false;    // the last connect was given up with cancelConnect
    std::atomic<bool> closed_{false};  // read without the lock by waits (the engine's lock comes first)
    NSocketLoopHandler<ConnectHandler> connect_;  // asynchronous connect
    NSocketLoopHandler<AcceptHandler> accept_;    // asynchronous accept
    std::map<int64_t, NRef<NOutputStream>> channelStreams_;
};
