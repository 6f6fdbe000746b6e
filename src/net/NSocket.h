// Sockets: TCP and UDP sockets over IPv4 and IPv6.
//
// NSocket is the class every socket of the system answers to (this OS's BSD sockets, NSocketPosix;
// later the reliable-UDP and virtual sockets). The creators below make NSocketPosix objects.
//
// Every socket is non-blocking. Operations report result codes:
//   NResultOK (0)                   done
//   NResultSocketInProgress (-101)  a connect has begun, or a write cannot take data now
//   NResultSocketEmpty (-102)       nothing to read yet (also a wait for readability whose time ran out)
//   NResultEOF (-103)               the peer closed the connection (read)
//   NResultTimeout (-2)             a time-out passed (blocking connect)
//   NResultCancelled (-3)           cancelled: the waiting thread was cancelled, the connect was
//                                   cancelled or the socket closed
//   NResultInvalidArguments (-5)    invalid arguments, among them a port outside 0-65535
//   NResultSocketAddressInUse (-100), NResultSocketConnectionRefused (-104),
//   NResultSocketHostUnreachable (-105: host or network), NResultSocketResetByPeer (-106, also a
//   write after the peer went), NResultSocketHostDown (-107); NResultFail (-1) for other failures.
// A write to a connection whose peer has gone fails with NResultSocketResetByPeer; it never raises
// SIGPIPE.
//
// Asynchronous work runs on a run loop (NRunLoop, an NIOLoop): the socket registers itself there as
// a native run-loop source (its descriptor) and its completions run on that loop's thread. While an
// asynchronous connect or accept is armed, the run loop keeps the socket alive; stop it (cancelConnect,
// stopAccept, close) to let the socket go. Others may register a socket on a loop themselves
// (NRunLoop::addSource) to hear when it is readable or writable; such registrations stay until they
// are removed, and once the socket is closed its descriptor (-1) is no longer waited on.
//
// A socket's operations may be called from any thread; one thread at a time should read and one at a
// time write. `close` may come from any thread and ends every wait on the socket.
#pragma once

#include <cstdint>

#include "foundation/core/MRunLoopSource.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/core/NSelector.h"

class NRunLoop;
class NSocketAddress;
class NSocketEndpoint;

// Socket kinds.
enum : int32_t {
    kNSocketKindTCP = 0,
    kNSocketKindUDP = 1,
};

// Flags of the bound creators.
enum : uint32_t {
    kNSocketReuseAddress = 1,  // SO_REUSEADDR before binding
};

class NSocket : public NObject, public MRunLoopSourceNative {
    N_OBJECT(NSocket)
public:
    void* cast(const char* token) override;

    // A connect's completion: (the socket, the result: 0 connected, or the failure).
    using ConnectHandler = NSelectorOf<NRef<NSocket>, int32_t>;
    // An accept's handler: (the listening socket, 0 or the failure, the accepted socket or null).
    using AcceptHandler = NSelectorOf<NRef<NSocket>, int32_t, NRef<NSocket>>;

    // The source name of an accept when the caller gives none.
    static constexpr const char* kAcceptSourceName = "serversocket accept";

    // ---- creation (this OS's sockets) ----
    // A new unbound socket of the family (kNSocketAddressFamilyIPv4 or IPv6) and kind (TCP 0, UDP 1);
    // an IPv6 socket takes IPv4 peers too only with `dualStack` (IPV6_V6ONLY is set either way).
    // Null on failure (logged).
    static NRef<NSocket> socketWithFamily(int32_t family, int32_t kind, bool dualStack);
    // A new unbound TCP socket of the family, IPv6 only for an IPv6 family.
    static NRef<NSocket> tcpSocket(int32_t family);
    // A TCP socket of the endpoint's family bound to it (port 0: the system chooses), with
    // SO_REUSEADDR when `reuseAddress` is set; IPv6 sockets are IPv6 only, so the same port can be
    // bound on 0.0.0.0 and on :: at once. Null when creating or binding fails.
    static NRef<NSocket> tcpSocketBoundToEndpoint(NSocketEndpoint* endpoint, bool reuseAddress = false);
    // A UDP socket of the endpoint's family bound to it; flags: kNSocketReuseAddress. Null on failure.
    static NRef<NSocket> udpSocketBoundToEndpoint(NSocketEndpoint* endpoint, uint32_t flags = 0);

    // ---- what the socket is ----
    virtual int32_t family() = 0;
    virtual int32_t kind() = 0;
    virtual bool isClosed() = 0;
    // The bound address and port as the system reports them; null when not bound (or closed).
    virtual NRef<NSocketEndpoint> localEndpoint() = 0;
    // The connected peer; null when not connected.
    virtual NRef<NSocketEndpoint> remoteEndpoint() = 0;
    // The connected peer's address; null when not connected.
    NRef<NSocketAddress> peerAddress();
    // Bytes this socket has read and written so far.
    virtual uint64_t totalBytesRead() = 0;
    virtual uint64_t totalBytesWritten() = 0;

    // ---- binding and options ----
    // flags: kNSocketReuseAddress.
    virtual NResult bindToEndpoint(NSocketEndpoint* endpoint, uint32_t flags) = 0;
    // SO_KEEPALIVE on or off: 0 or NResultFail.
    virtual NResult setKeepAlive(bool on) = 0;
    // The IP time-to-live (IPv6: the unicast hop limit) of outgoing packets.
    virtual NResult setTTL(int32_t ttl) = 0;
    // The current time-to-live; -1 on failure, with the code in `error` when given.
    virtual int32_t ttl(NResult* error) = 0;
    // SO_BROADCAST on or off (UDP): 0 or NResultFail.
    virtual NResult setBroadcast(bool on) = 0;

    // ---- connecting ----
    // Connects, waiting at most `timeout` seconds (0 or less: until the system gives up): 0, NResultTimeout
    // when the time passed (the attempt is abandoned), NResultCancelled when cancelled (cancelConnect, close,
    // or the calling NThread cancelled), or the failure.
    virtual NResult connect(NSocketEndpoint* endpoint, double timeout) = 0;
    // Starts connecting without waiting: 0 connected at once, NResultSocketInProgress in progress (see
    // waitForConnection), or the failure.
    virtual NResult connect(NSocketEndpoint* endpoint) = 0;
    // After connect answered NResultSocketInProgress, waits up to `seconds` (0 only looks): 0 connected,
    // NResultSocketInProgress still in progress when the time is up, NResultCancelled cancelled, or the
    // failure of the connect.
    virtual NResult waitForConnection(double seconds) = 0;
    // Starts connecting and answers NResultSocketInProgress: the completion later runs on the run loop's
    // thread with (socket, 0 or the failure), also when the outcome was known at once. A source name labels
    // the registration (null: "socket connect"). Answers another code, with no completion to come, when
    // it cannot start: NResultInvalidArguments for missing arguments or a bad port, NResultFail when closed,
    // stopped loop or a connect is already pending.
    virtual NResult connectAsync(NRunLoop* runLoop, NSocketEndpoint* endpoint, ConnectHandler* completion,
                                 const char* sourceName) = 0;
    // Abandons a pending connect at once: its completion does not run (one already running on the
    // loop's thread finishes), a blocking connect or waitForConnection on it returns NResultCancelled, and
    // the attempt itself is aborted so the socket can connect again. Nothing on a connected socket.
    virtual void cancelConnect() = 0;

    // ---- data ----
    // Waits up to `seconds` (0 only looks; negative: no limit) until the socket has something to read
    // (data, an end, an error or a connection to accept): 0, NResultSocketEmpty when the time is up,
    // NResultCancelled cancelled.
    virtual NResult waitReadable(double seconds) = 0;
    // The same for room to write: 0, NResultSocketInProgress when the time is up, NResultCancelled cancelled.
    virtual NResult waitWritable(double seconds) = 0;
    // Reads what is there, at most `capacity` bytes: 0 with the count (0 only for capacity 0 or an
    // empty datagram), NResultSocketEmpty nothing yet, NResultEOF end of the connection, or the failure.
    virtual NResult read(void* buffer, uint64_t capacity, uint64_t* count) = 0;
    // Writes what the socket takes now: 0 with the count written (maybe less than length),
    // NResultSocketInProgress when it takes nothing now, or the failure.
    virtual NResult write(const void* bytes, uint64_t length, uint64_t* count) = 0;
    // One datagram to the endpoint (flags: extra send flags, normally 0): 0 when it went out whole,
    // NResultSocketInProgress when it cannot go now, NResultInvalidArguments for a bad endpoint or port, or
    // the failure.
    virtual NResult sendTo(const void* bytes, uint64_t length, int32_t flags, NSocketEndpoint* endpoint) = 0;
    // One datagram: 0 with its length and sender, NResultSocketEmpty when none waits, NResultOverflow when it
    // was longer than the capacity (the first `capacity` bytes are delivered, the rest is gone), or the
    // failure. `sender` may be null.
    virtual NResult receiveFrom(void* buffer, uint64_t capacity, uint64_t* count,
                                NRef<NSocketEndpoint>* sender) = 0;

    // ---- listening ----
    // Listens with the backlog: 0 or the failure (also stored in `error` when given).
    virtual NResult listen(int32_t backlog, NResult* error = nullptr) = 0;
    // Takes one waiting connection without blocking: 0 with the new socket, NResultSocketEmpty when none
    // waits.
    virtual NResult accept(NRef<NSocket>* accepted) = 0;
    // Arms accepting on the run loop: from then on the handler runs on the loop's thread with
    // (listening socket, 0, new socket) for each connection, until stopAccept or close. Arming an
    // armed socket changes nothing and answers 0. A failure to accept is handed to the handler once
    // with (socket, code, null) and ends the arming. Answers NResultInvalidArguments for missing arguments,
    // NResultFail when the socket is closed or the loop refuses the source.
    virtual NResult acceptAsync(NRunLoop* runLoop, AcceptHandler* handler,
                                const char* sourceName = kAcceptSourceName) = 0;
    // Ends the arming: the handler runs no more (one already running finishes).
    virtual void stopAccept() = 0;
    virtual bool isAccepting() = 0;

    // ---- the end ----
    // Stops accepting, abandons a pending connect, shuts the connection down both ways, ends every
    // wait on the socket (they answer NResultCancelled) and closes it. Later operations answer NResultFail.
    virtual void close() = 0;

    // MRunLoopSourceNative: the socket's descriptor, -1 once closed.
    int nativeDescriptor() override = 0;

protected:
    NSocket() = default;
    ~NSocket() override = default;
};

// A listening socket that accepts through its run loop is a server socket: the same class.
using NServerSocket = NSocket;
