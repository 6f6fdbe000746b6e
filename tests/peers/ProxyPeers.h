// Proxy peers: tinyproxy (HTTP CONNECT, optionally with Basic authentication), microsocks (SOCKS 5
// with one user) and dante's danted (SOCKS 5 checking the system's users), each on 127.0.0.1 and a
// free port with a config of its own in a temporary folder; and an echo server in the test process
// that the tunnels lead to.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

// The credentials the peers are started with.
constexpr const char kTinyproxyUser[] = "proxyuser";
constexpr const char kTinyproxyPassword[] = "proxy-pass-1";
constexpr const char kMicrosocksUser[] = "socksuser";
constexpr const char kMicrosocksPassword[] = "socks-pass-1";
// danted checks the system's accounts: this one must exist with this password (the install script
// makes it).
constexpr const char kSystemTestUser[] = "rdtest";
constexpr const char kSystemTestPassword[] = "Test-pass-1";

// tinyproxy allowing CONNECT to any port, from 127.0.0.1 only; with `basicAuth` it asks for
// kTinyproxyUser / kTinyproxyPassword. The config and log go into `folder`.
bool startTinyproxy(PeerProcess& process, const std::string& folder, bool basicAuth, int* port);
// The same on `address`:`port`, allowing clients from `allowFrom` only, started through `launcher`
// (the arguments that run a program in a network namespace of the test's, or none). It is not waited
// for: where its port can be reached from is the caller's to know.
bool startTinyproxyAt(PeerProcess& process, const std::string& folder, bool basicAuth,
                      const std::string& address, int port, const std::string& allowFrom,
                      const std::vector<std::string>& launcher);
// The log tinyproxy writes in `folder` (its requests: "CONNECT host:port", the hosts it reached).
std::string tinyproxyLogPath(const std::string& folder, bool basicAuth);
// microsocks asking for kMicrosocksUser / kMicrosocksPassword.
bool startMicrosocks(PeerProcess& process, const std::string& folder, int* port);
// danted asking for a system user's name and password, connecting to loopback targets only. Needs
// root (it reads the system's password hashes) and kSystemTestUser.
bool startDanted(PeerProcess& process, const std::string& folder, int* port);
// Why danted cannot run here (empty when it can).
std::string dantedUnavailableReason();

// Echoes every byte of every connection back until the peer closes it, on 127.0.0.1 and a port of
// the system's choice. Stops, closing every connection, when the object ends.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    bool valid() const { return port_ > 0; }
    int port() const { return port_; }
    // Connections accepted so far.
    int connections() const { return connections_.load(); }

private:
    void acceptLoop();
    static void echo(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
};

}  // namespace peers
