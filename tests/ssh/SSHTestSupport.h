// Shared pieces of the SSH tests: a fixture with a real sshd (skipped, with the reason, where it
// cannot run), sessions logged in to it, random payloads, and plain loopback clients and servers
// that the tunnels and channels lead to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "connection/NSSHSession.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "peers/ProxyPeers.h"
#include "peers/SSHPeers.h"

constexpr uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network order
constexpr size_t kPayloadSize = 100 * 1024;

inline NRef<NString> text(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

inline NRef<NData> bytes(const std::string& value) {
    return NData::dataWithBytes(value.data(), value.size());
}

inline std::string randomPayload(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string payload(size, '\0');
    for (char& c : payload) c = static_cast<char>(generator() & 0xff);
    return payload;
}

inline NRef<NSocket> connectToLoopback(int port) {
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    if (!socket) return nullptr;
    if (socket->connect(NSocketEndpoint::endpointWithIPv4(kLoopback, port).get(), 20.0).failed())
        return nullptr;
    return socket;
}

// A session on the server at `port` after its handshake; null (with a test failure) otherwise.
inline NRef<NSSHSession> handshakenSession(int port) {
    NRef<NSocket> socket = connectToLoopback(port);
    EXPECT_TRUE(socket);
    if (!socket) return nullptr;
    NRef<NSSHSession> session = NSSHSession::sessionWithSocket(socket.get());
    EXPECT_TRUE(session);
    if (!session) return nullptr;
    session->setBlocking(true);
    session->setTimeout(60);
    const NResult result = session->handshake();
    EXPECT_EQ(result.code(), 0);
    return result.isOK() ? session : nullptr;
}

// A test with a real sshd (forwarding on, password and key logins) and an echo server behind it.
class SSHDTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = peers::sshdUnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(echo.valid());
        ASSERT_TRUE(sshd.start(options())) << sshd.log();
    }
    virtual peers::SSHDOptions options() { return peers::SSHDOptions(); }

    // A session logged in with the test account's password.
    NRef<NSSHSession> loggedInSession() {
        NRef<NSSHSession> session = handshakenSession(sshd.port());
        if (!session) return nullptr;
        const NResult result =
            session->authPassword(text(peers::kSSHTestUser).get(), text(peers::kSSHTestPassword).get());
        EXPECT_EQ(result.code(), 0) << sshd.log();
        return result.isOK() ? session : nullptr;
    }

    peers::SSHDPeer sshd;
    peers::EchoServer echo;
};

// Blocking loopback I/O for the tests' own ends of a connection.
inline int connectPlain(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& payload) {
    size_t sent = 0;
    while (sent < payload.size()) {
        const ssize_t n = send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until `size` bytes came or the connection ended (or nothing came for 30 s).
inline std::string receiveUpTo(int fd, size_t size) {
    std::string received;
    char buffer[16384];
    while (received.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
}

// True when the peer closed the connection (read gives 0) within 30 s.
inline bool endsWithin(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    char c;
    return recv(fd, &c, 1, 0) == 0;
}

// Accepts one connection on 127.0.0.1, sends the payload and closes it; or, holding it open, never
// reads it until the server goes.
class OneShotServer {
public:
    explicit OneShotServer(std::string payload, bool holdOpen = false)
        : payload_(std::move(payload)), holdOpen_(holdOpen) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            (void)sendAll(client, payload_);
            if (holdOpen_) {
                std::unique_lock<std::mutex> hold(mutex_);
                ending_.wait(hold, [this] { return ended_; });
            }
            close(client);
        });
    }
    ~OneShotServer() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ended_ = true;
        }
        ending_.notify_all();
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    std::string payload_;
    bool holdOpen_;
    std::mutex mutex_;
    std::condition_variable ending_;
    bool ended_ = false;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};
