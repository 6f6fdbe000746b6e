// This OS's sockets: BSD sockets, always non-blocking (O_NONBLOCK, close-on-exec), sent with
// MSG_NOSIGNAL. See NSocket.h for the operations and their codes.
//
// Waits (blocking connect, waitForConnection, waitReadable, waitWritable) wait in ppoll(2) on the
// socket together with an event descriptor of their own, which `close`, `cancelConnect` (connect
// waits) and the cancelling of the calling NThread signal: the wait then answers NResultCancelled at once.
//
// An asynchronous connect registers the socket on the run loop for writing, an armed accept for
// reading; each registration carries the serial number of its connect or arming, so a readiness that
// arrives after it was cancelled or replaced is ignored. Log tag "NSocketPosix".
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NSocket.h"

class NSocketWaiter;
struct sockaddr_storage;

class NSocketPosix : public NSocket {
    N_OBJECT(NSocketPosix)
public:
    void* cast(const char* token) override;

    // A new socket (see NSocket::socketWithFamily); null on failure.
    static NRef<NSocketPosix> socketWithFamily(int32_t family, int32_t kind, bool dualStack);
    // Takes over an open descriptor (an accepted connection): the socket closes it.
    static NRef<NSocketPosix> socketWithDescriptor(int descriptor, int32_t family, int32_t kind,
                                                   bool connected);

    int32_t family() override { return family_; }
    int32_t kind() override { return kind_; }
    bool isClosed() override;
    NRef<NSocketEndpoint> localEndpoint() override;
    NRef<NSocketEndpoint> remoteEndpoint() override;
    uint64_t totalBytesRead() override { return bytesRead_.load(); }
    uint64_t totalBytesWritten() override { return bytesWritten_.load(); }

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
    int nativeDescriptor() override { return descriptor_.load(std::memory_order_acquire); }

    // The result code of a system error number (see NSocket.h).
    static NResult resultForError(int error);

protected:
    NSocketPosix(int descriptor, int32_t family, int32_t kind, bool connected);
    ~NSocketPosix() override;

private:
    enum : int32_t { kWaitData = 1, kWaitConnect = 2 };
    enum : int32_t { kWaitReady = 0, kWaitTimeUp = 1 };

    // The record of the endpoint for this socket's family; 0 when the endpoint does not fit (null,
    // bad port, IPv6 endpoint for an IPv4 socket).
    uint32_t recordForEndpoint(NSocketEndpoint* endpoint, sockaddr_storage* storage);
    // The connect system call (lock held): 0, NResultSocketInProgress or the failure.
    NResult startConnectLocked(NSocketEndpoint* endpoint);
    // The outcome of a finished connect attempt (SO_ERROR).
    NResult connectOutcome();
    // Abandons the attempt in the system (lock held).
    void abortConnectLocked();
    // Waits for the events: kWaitReady, kWaitTimeUp, NResultCancelled or a failure. `kinds` says what may end
    // it; a connect wait also ends at once when the connect serial is no longer `connectSerial`.
    NResult waitFor(int16_t events, double seconds, int32_t kinds, uint64_t connectSerial);
    void fireWaitersLocked(int32_t kinds);

    void connectReady(uint64_t serial, NRef<NRunLoop> runLoop, NRef<NObject> source, int32_t flags);
    void deliverConnect(uint64_t serial, int32_t result);
    void acceptReady(uint64_t serial, NRef<NRunLoop> runLoop, NRef<NObject> source, int32_t flags);

    // Marks the descriptor in use for one call (see `close`); `descriptor` is -1 once closed.
    class DescriptorUse {
    public:
        explicit DescriptorUse(NSocketPosix* socket);
        ~DescriptorUse();
        DescriptorUse(const DescriptorUse&) = delete;
        DescriptorUse& operator=(const DescriptorUse&) = delete;
        int descriptor() const { return descriptor_; }

    private:
        NSocketPosix* socket_;
        int descriptor_;
    };
    void closeRetiredDescriptor();

    NRecursiveLock lock_;
    std::atomic<int> descriptor_;
    std::atomic<int> descriptorUsers_{0};     // calls using the descriptor now
    std::atomic<int> retiredDescriptor_{-1};  // closed socket's number, until its last user leaves
    const int32_t family_;
    const int32_t kind_;
    bool closed_ = false;
    bool connected_;
    bool connecting_ = false;                   // a connect was started and has not finished
    uint64_t connectSerial_ = 0;                // counts connect attempts and their cancelling
    ConnectHandler* connectHandler_ = nullptr;  // retained while an asynchronous connect is pending
    NRunLoopSourceHandle connectSource_;
    uint64_t acceptSerial_ = 0;               // counts armings
    AcceptHandler* acceptHandler_ = nullptr;  // retained while armed
    NRunLoopSourceHandle acceptSource_;
    std::vector<NSocketWaiter*> waiters_;  // the waits in progress (retained)
    std::atomic<uint64_t> bytesRead_{0};
    std::atomic<uint64_t> bytesWritten_{0};
};
