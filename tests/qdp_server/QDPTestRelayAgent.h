// The relay side of a QDP agent, for the relay client's tests: over one accepted connection of a
// QDPTestServer it answers the client hello, the stream encryption request, the virtual dispatcher
// request (then serving control messages on virtual socket 0 and accepting relays on virtual port 1)
// and relay requests, and pipes every relay to the TCP port the request names on 127.0.0.1 (an
// echo service, Xtigervnc, ...). An in-place relay takes over the connection itself; a separate one
// arrives on virtual port 1 (the agent serves no separate TCP relays: those go to port 5800).
//
// It runs on a thread of its own from `start` to `stop` (or the destructor) and records what it was
// asked, so a test reads the requests' bytes back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "QDPTestServer.h"
#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NIORelay.h"
#include "net/NSocketDispatcherVirtual.h"

class QDPTestRelayAgent {
public:
    struct Options {
        int32_t version[3] = {1, 4, 0};
        // The key of stream encryption and of encrypted relays (null: encryption is refused with a
        // ServerError).
        NRef<NData> key;
        // RelayReply: the status and the "encrypted" byte.
        uint32_t relayStatus = 0;
        bool encryptRelays = false;
        // Answer relay requests with ServerError (code, text) instead.
        int32_t relayErrorCode = 0;
        std::string relayErrorText;
    };

    QDPTestRelayAgent(QDPTestServer& server, const Options& options);
    // Over the streams of a connection made elsewhere (the agent's side of a cloud data path).
    QDPTestRelayAgent(NInputStream* input, NOutputStream* output, const Options& options);
    ~QDPTestRelayAgent();
    QDPTestRelayAgent(const QDPTestRelayAgent&) = delete;
    QDPTestRelayAgent& operator=(const QDPTestRelayAgent&) = delete;

    // Serves the server's current connection (accepted before), or the streams given, on the agent's
    // thread.
    void start();
    // Ends the control loop, the dispatcher and every relay.
    void stop();

    // The control messages received so far: (type, body).
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> received();
    // Relays piped so far (in place and separate).
    int relayCount() const { return relays_.load(); }
    bool dispatcherStarted() const { return dispatcherStarted_.load(); }

private:
    void serve();
    NResult readMessage(int32_t* type, std::vector<uint8_t>* body);
    NResult writeMessage(int32_t type, const std::vector<uint8_t>& body);
    // Pipes the relay streams to 127.0.0.1:port.
    NResult pipe(NInputStream* input, NOutputStream* output, int32_t port);
    void acceptSeparateRelays(NSocket* listener);

    QDPTestServer* server_;
    Options options_;
    std::thread thread_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> relays_{0};
    std::atomic<bool> dispatcherStarted_{false};
    bool varintFraming_ = false;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    NRef<NSocketDispatcherVirtual> dispatcher_;
    NRef<NRunLoop> loop_;
    std::thread loopThread_;
    std::mutex mutex_;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> received_;
    std::vector<int32_t> separatePorts_;  // ports of separate relays asked for, in order
    std::vector<NRef<NIORelay>> pipes_;
    std::vector<NRef<NSocket>> sockets_;
};
