#include "peers/ProxyPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace peers {

namespace {

// Files a peer that drops its privileges still reaches: the folder open to all, the log writable.
void openForPeer(const std::string& folder, const std::string& log) {
    chmod(folder.c_str(), 0755);
    (void)writeFile(log, "");
    chmod(log.c_str(), 0666);
}

// tinyproxy's configuration: CONNECT to any port (no ConnectPort lines), its log at Info level.
std::string tinyproxyConfig(const std::string& log, bool basicAuth, const std::string& address, int port,
                            const std::string& allowFrom) {
    std::string text;
    if (geteuid() == 0) text += "User nobody\nGroup nogroup\n";
    text += "Port " + std::to_string(port) + "\nListen " + address + "\nTimeout 60\nLogFile \"" + log +
            "\"\nLogLevel Info\nMaxClients 20\nAllow " + allowFrom + "\nDisableViaHeader Yes\n";
    if (basicAuth) text += std::string("BasicAuth ") + kTinyproxyUser + " " + kTinyproxyPassword + "\n";
    return text;
}

std::string tinyproxyName(bool basicAuth) {
    return basicAuth ? "tinyproxy-auth" : "tinyproxy";
}

}  // namespace

std::string tinyproxyLogPath(const std::string& folder, bool basicAuth) {
    return folder + "/" + tinyproxyName(basicAuth) + ".log";
}

bool startTinyproxy(PeerProcess& process, const std::string& folder, bool basicAuth, int* port) {
    const std::string name = tinyproxyName(basicAuth);
    const std::string config = folder + "/" + name + ".conf";
    const std::string log = tinyproxyLogPath(folder, basicAuth);
    openForPeer(folder, log);
    return startOnFreePort(
        process,
        [&](int candidate) {
            (void)writeFile(config, tinyproxyConfig(log, basicAuth, "127.0.0.1", candidate, "127.0.0.1"));
            return std::vector<std::string>{"tinyproxy", "-d", "-c", config};
        },
        folder + "/" + name + ".out", port);
}

bool startTinyproxyAt(PeerProcess& process, const std::string& folder, bool basicAuth,
                      const std::string& address, int port, const std::string& allowFrom,
                      const std::vector<std::string>& launcher) {
    const std::string name = tinyproxyName(basicAuth);
    const std::string config = folder + "/" + name + ".conf";
    const std::string log = tinyproxyLogPath(folder, basicAuth);
    openForPeer(folder, log);
    if (!writeFile(config, tinyproxyConfig(log, basicAuth, address, port, allowFrom))) return false;
    std::vector<std::string> command = launcher;
    command.insert(command.end(), {"tinyproxy", "-d", "-c", config});
    return process.start(command, folder + "/" + name + ".out");
}

bool startMicrosocks(PeerProcess& process, const std::string& folder, int* port) {
    // Never without -i: bare, it serves every interface.
    return startOnFreePort(
        process,
        [](int candidate) {
            return std::vector<std::string>{
                "microsocks",    "-i", "127.0.0.1",        "-p", std::to_string(candidate), "-u",
                kMicrosocksUser, "-P", kMicrosocksPassword};
        },
        folder + "/microsocks.log", port);
}

std::string dantedUnavailableReason() {
    if (geteuid() != 0) return "danted checks system passwords and needs root";
    if (!getpwnam(kSystemTestUser))
        return std::string("the system account ") + kSystemTestUser + " is missing";
    return std::string();
}

bool startDanted(PeerProcess& process, const std::string& folder, int* port) {
    const std::string config = folder + "/danted.conf";
    const std::string log = folder + "/danted.log";
    openForPeer(folder, log);
    return startOnFreePort(
        process,
        [&](int candidate) {
            (void)writeFile(
                config, "logoutput: " + log + "\ninternal: 127.0.0.1 port = " + std::to_string(candidate) +
                            "\nexternal: 127.0.0.1\n"
                            "socksmethod: username\nclientmethod: none\n"
                            "user.privileged: root\nuser.unprivileged: nobody\n"
                            "client pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                            "socks pass {\n    from: 127.0.0.0/8 to: 127.0.0.0/8\n"
                            "    command: connect\n    log: error connect\n}\n"
                            "socks block {\n    from: 0.0.0.0/0 to: 0.0.0.0/0\n    log: error\n}\n");
            return std::vector<std::string>{"danted", "-f", config, "-p", folder + "/danted.pid", "-N", "1"};
        },
        folder + "/danted.out", port);
}

// ---- the echo server ----

EchoServer::EchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

EchoServer::~EchoServer() {
    stopping_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int fd : clients_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& worker : workers_) worker.join();
    for (int fd : clients_) close(fd);
    if (listener_ >= 0) close(listener_);
}

void EchoServer::acceptLoop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) continue;  // a tick to see stopping_
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_) {
            close(fd);
            break;
        }
        ++connections_;
        clients_.push_back(fd);
        workers_.emplace_back([fd] { echo(fd); });
    }
}

void EchoServer::echo(int fd) {
    char buffer[16384];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t sent = 0; sent < n;) {
            ssize_t m = send(fd, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) return;
            sent += m;
        }
    }
    shutdown(fd, SHUT_WR);
}

}  // namespace peers
