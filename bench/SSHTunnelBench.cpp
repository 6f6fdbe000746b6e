// SSH tunnel throughput on loopback: 16 MiB sent through a local forwarding to an echo server and
// read back (so each run moves 32 MiB through the tunnel), by our socket tunnel (one SSH session
// over libssh2) and by OpenSSH's own client `ssh -L`, both to the same sshd, with the cipher and MAC
// that our session negotiated forced on ssh so both encrypt alike. Each iteration is a new local
// connection (and so a new channel) on the running tunnel.
//
// Needs root (the sshd logs in a system account that the test peers make); reports an error
// otherwise. Figures: docs/connection.md.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libssh2.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <thread>

#include "connection/ConnectionStartup.h"
#include "connection/NSSHSession.h"
#include "connection/NSSHSocketTunnel.h"
#include "foundation/NStartup.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "peers/ProxyPeers.h"
#include "peers/SSHPeers.h"

namespace {

constexpr size_t kPayload = 16u << 20;
constexpr uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network order

struct Peers {
    peers::SSHDPeer sshd;
    peers::EchoServer echo;
    peers::PeerProcess sshClient;
    NRef<NSSHSession> session;
    NRef<NSSHSocketTunnel> tunnel;
    int oursPort = 0;
    int sshPort = 0;
    std::string methods;  // "cipher mac", as negotiated by our session
    std::string error;
};
Peers* gPeers = nullptr;

NRef<NString> text(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

bool startOurs(Peers& p) {
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    if (!socket ||
        socket->connect(NSocketEndpoint::endpointWithIPv4(kLoopback, p.sshd.port()).get(), 20.0).failed())
        return false;
    p.session = NSSHSession::sessionWithSocket(socket.get());
    if (!p.session) return false;
    p.session->setBlocking(true);
    p.session->setTimeout(60);
    if (p.session->handshake().failed() ||
        p.session->authPassword(text(peers::kSSHTestUser).get(), text(peers::kSSHTestPassword).get())
            .failed())
        return false;
    p.tunnel = NSSHSocketTunnel::tunnelWithSession(
        p.session.get(), NHostEndpoint::endpointWithHost(text("127.0.0.1").get(), p.echo.port()).get(),
        NSocketEndpoint::endpointWithIPv4(kLoopback, 0).get());
    if (!p.tunnel) return false;
    p.tunnel->start();
    p.oursPort = p.tunnel->localEndpoint()->port();
    return true;
}

// `ssh -L` with our session's cipher and MAC, checking the host key against the sshd's own.
bool startSSH(Peers& p) {
    peers::SSHClientKey key;
    if (!p.sshd.addClientKey("ed25519", "", &key)) return false;
    const std::string folder = p.sshd.folder();
    const std::string hostKey = peers::readFile(folder + "/host_ed25519.pub");
    const std::string knownHosts = folder + "/known_hosts";
    if (!peers::writeFile(knownHosts, "[127.0.0.1]:" + std::to_string(p.sshd.port()) + " " + hostKey))
        return false;
    const std::string cipher = libssh2_session_methods(p.session->librarySession(), LIBSSH2_METHOD_CRYPT_CS);
    const std::string mac = libssh2_session_methods(p.session->librarySession(), LIBSSH2_METHOD_MAC_CS);
    p.methods = cipher + " " + mac;
    return peers::startOnFreePort(
        p.sshClient,
        [&](int port) {
            return std::vector<std::string>{
                "ssh",
                "-F",
                "/dev/null",
                "-p",
                std::to_string(p.sshd.port()),
                "-o",
                "UserKnownHostsFile=" + knownHosts,
                "-o",
                "StrictHostKeyChecking=yes",
                "-o",
                "BatchMode=yes",
                "-o",
                "ExitOnForwardFailure=yes",
                "-c",
                cipher,
                "-m",
                mac,
                "-i",
                folder + "/client_1",
                "-N",
                "-L",
                "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + std::to_string(p.echo.port()),
                std::string(peers::kSSHTestUser) + "@127.0.0.1"};
        },
        folder + "/ssh-L.log", &p.sshPort);
}

void startPeers(Peers& p) {
    p.error = peers::sshdUnavailableReason();
    if (!p.error.empty()) return;
    if (!p.echo.valid() || !p.sshd.start()) {
        p.error = "sshd did not start";
    } else if (!startOurs(p)) {
        p.error = "our tunnel did not start";
    } else if (!startSSH(p)) {
        p.error = "ssh -L did not start";
    }
}

// Sends the payload through the forwarding at `port` while reading the echo: the bytes that came
// back, or 0 on failure.
uint64_t roundTrip(int port, const std::string& payload) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return 0;
    }
    std::thread writer([&] {
        for (size_t sent = 0; sent < payload.size();) {
            const ssize_t n = send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    });
    std::unique_ptr<char[]> buffer(new char[256 * 1024]);
    uint64_t received = 0;
    while (received < payload.size()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = recv(fd, buffer.get(), 256 * 1024, 0);
        if (n <= 0) break;
        received += static_cast<uint64_t>(n);
    }
    shutdown(fd, SHUT_RDWR);
    writer.join();
    close(fd);
    return received;
}

void runThrough(benchmark::State& state, int port) {
    if (!gPeers || !gPeers->error.empty()) {
        state.SkipWithError(gPeers ? gPeers->error.c_str() : "no peers");
        return;
    }
    std::string payload(kPayload, '\0');
    std::mt19937 random(5);
    for (char& c : payload) c = static_cast<char>(random());
    uint64_t bytes = 0;
    for (auto _ : state) {
        const uint64_t got = roundTrip(port, payload);
        if (got < kPayload) {
            state.SkipWithError("the round trip failed");
            return;
        }
        bytes += 2 * got;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetLabel(gPeers->methods);
}

void BM_SSHTunnelQuendal(benchmark::State& state) {
    runThrough(state, gPeers ? gPeers->oursPort : 0);
}

void BM_SSHTunnelOpenSSH(benchmark::State& state) {
    runThrough(state, gPeers ? gPeers->sshPort : 0);
}

BENCHMARK(BM_SSHTunnelQuendal)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SSHTunnelOpenSSH)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferConnection);
    gPeers = new Peers;
    startPeers(*gPeers);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gPeers->tunnel) gPeers->tunnel->stop();
    delete gPeers;  // stops ssh and sshd by their process ids
    gPeers = nullptr;
    nshutdown();
    return 0;
}
