// Local port forwarding over an authenticated SSH session: the tunnel listens on a local TCP
// endpoint, accepts one connection at a time, opens a direct TCP/IP channel to the target through
// the SSH server for it and copies bytes both ways (through two fixed 32 KiB ring buffers) until
// the connection ends.
//
// A connection ends when the local client closes it (NResultEOF), when the far end closes the
// channel (the bytes still buffered for the local client are delivered first, then the local side
// is closed and the listeners hear NResultEOF), or on a failure. Each end of a connection other
// than a clean stop is told to the failure listeners; the tunnel then accepts the next one. A
// failure of the listening socket or of opening a channel ends the tunnel after one notification.
//
// The work runs on a thread of its own ("SSHSocketTunnel"), which uses the session exclusively:
// authenticate before the tunnel is made. `stop` ends the thread and waits for it; the tunnel's last
// release does the same, so the thread never outlives the tunnel. Listeners are called on the
// tunnel's thread; after a stop nobody is called.
//
// Log tag "NSSHSocketTunnel".
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"

class NHostEndpoint;
class NSSHSession;
class NSSHSocketTunnelWorker;
class NSocketEndpoint;
class NThread;

class NSSHSocketTunnel : public NObject {
    N_OBJECT(NSSHSocketTunnel)
public:
    using FailureList = NCallbackList<int32_t>;

    // A tunnel that already listens on `local` (port 0: any free port), leading to `target`; null
    // when binding or listening failed.
    static NRef<NSSHSocketTunnel> tunnelWithSession(NSSHSession* session, NHostEndpoint* target,
                                                    NSocketEndpoint* local);
    void* cast(const char* token) override;

    // The endpoint the tunnel really listens on.
    NRef<NSocketEndpoint> localEndpoint();
    // Failure listeners, called with the status; add them before `start`.
    template <class T, class U>
    void addFailureListener(T* target, void (*function)(U*, int32_t)) {
        FailureList list;
        list.addFunction(target, function);
        addFailureListeners(list);
    }
    void addFailureListeners(const FailureList& listeners);
    void removeAllListeners();

    // Starts the tunnel's thread once; later calls do nothing.
    void start();
    // Ends the thread (within about 10 ms, or when the transfer in progress returns) and waits for
    // it, unless called on the tunnel's own thread. Later calls do nothing.
    void stop();
    bool isRunning();

protected:
    explicit NSSHSocketTunnel(NSSHSocketTunnelWorker* worker);
    ~NSSHSocketTunnel() override;

private:
    NRef<NSSHSocketTunnelWorker> worker_;
    NRef<NThread> thread_;
    std::mutex lock_;
    bool started_ = false;
};
