// FILE channel throughput on loopback TCP: one 256 MiB file sent and received by a send and a receive
// session of our client against the QDP test server's FILE side (in-process, serving a temporary
// folder, both directions encrypted), beside OpenSSH's `scp` and `sftp` copying the same file to and
// from Debian's sshd (with internal-sftp) on the same machine. Each iteration is one whole file.
//
// Needs root (the sshd logs in a system account that the test peers make); the OpenSSH rows report
// an error otherwise. Figures: docs/qdp-file-transfer.md.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "QDPHandshakeClient.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "foundation/NStartup.h"
#include "net/NSocket.h"
#include "peers/PeerProcess.h"
#include "peers/SSHPeers.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPFileClient.h"
#include "support/TestFiles.h"

namespace {

constexpr uint64_t kFileSize = 256ull << 20;
constexpr uint8_t kFileSessionKind = 102;

struct Peers {
    TempFolder data{"bench-qdpfile"};
    TempFolder remote{"bench-qdpfile-remote"};
    QDPTestFileChannel files{remote.path()};
    QDPTestControlServer server{QDPTestControlServer::Config()};
    NRef<HandshakeClient> handshake = nnew<HandshakeClient>();
    NRef<QDPFileClient> client = nnew<QDPFileClient>();
    NRef<NSocket> socket;
    bool ready = false;
    std::string qdpError;
    peers::SSHDPeer sshd;
    std::string sshError;
    std::string key;
    std::string knownHosts;
    ~Peers() {
        client->stop();
        handshake->stop();
        server.stopServing();
    }
};
Peers* gPeers = nullptr;

class Done : public NObject {
    N_OBJECT(Done)
public:
    int32_t status = 1;
    static void onResult(Done* self, NRef<MQDPFileJobWithResult>, int32_t status, NRef<NString>) {
        self->status = status;
    }
    static void onReady(Done* self, NRef<MQDPFileClient>) { self->status = 0; }
};

bool drive(Peers& p, const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!condition()) {
        NResult r = p.handshake->source()->readOnce(0.05);
        if ((r != NResultOK && r != NResultTimeout) || std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return true;
}

void startQDP(Peers& p) {
    p.server.setChannelHandler(&p.files);
    p.server.serve();
    p.socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    p.handshake->credentials = makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7");
    if (!p.socket || p.socket->connect(p.server.server().endpoint().get(), 20.0) != NResultOK ||
        p.handshake->start(p.socket.get(), kFileSessionKind) != NResultOK || !p.handshake->driveToEnd()) {
        p.qdpError = "the QDP handshake failed";
        return;
    }
    NRef<Done> ready = nnew<Done>();
    p.client->readyCallbacks().addFunction(ready.get(), &Done::onReady);
    if (p.client->start(p.handshake->source(), p.handshake->destination()) != NResultOK ||
        !drive(p, [&] { return ready->status == 0; }))
        p.qdpError = "the FILE channel did not open";
    p.client->readyCallbacks().removeAll();
}

void startSSH(Peers& p) {
    p.sshError = peers::sshdUnavailableReason();
    if (!p.sshError.empty()) return;
    peers::SSHDOptions options;
    options.sftp = true;
    peers::SSHClientKey key;
    if (!p.sshd.start(options) || !p.sshd.addClientKey("ed25519", "", &key)) {
        p.sshError = "sshd did not start";
        return;
    }
    p.key = p.sshd.folder() + "/client_1";
    p.knownHosts = p.sshd.folder() + "/known_hosts";
    const std::string hostKey = peers::readFile(p.sshd.folder() + "/host_ed25519.pub");
    (void)peers::writeFile(p.knownHosts, "[127.0.0.1]:" + std::to_string(p.sshd.port()) + " " + hostKey);
    // The test account writes its copies into the data folder.
    peers::CommandResult owner = peers::runCommand({"chown", peers::kSSHTestUser, p.data.path()});
    if (!owner.ok()) p.sshError = "chown failed: " + owner.errors;
}

void writeSource(Peers& p) {
    std::ofstream out(p.data.file("big.bin"), std::ios::binary);
    std::string block(1 << 20, '\0');
    std::mt19937 random(11);
    for (char& c : block) c = char(random());
    for (uint64_t done = 0; done < kFileSize; done += block.size()) {
        block[0] = char(done >> 20);
        out.write(block.data(), std::streamsize(block.size()));
    }
    chmod(p.data.file("big.bin").c_str(), 0644);
}

std::vector<std::string> sshOptions(const Peers& p) {
    return {"-F", "/dev/null",
            "-i", p.key,
            "-o", "UserKnownHostsFile=" + p.knownHosts,
            "-o", "StrictHostKeyChecking=yes",
            "-o", "BatchMode=yes"};
}

std::string remoteSpec(const Peers& p, const std::string& path) {
    return std::string(peers::kSSHTestUser) + "@127.0.0.1:" + path;
}

// Runs one of our sessions per iteration.
void runOurs(benchmark::State& state, bool sending) {
    Peers& p = *gPeers;
    if (!p.qdpError.empty()) return state.SkipWithError(p.qdpError.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        unlink(p.remote.file("big.bin").c_str());
        unlink(p.data.file("down/big.bin").c_str());
        mkdir(p.data.file("down").c_str(), 0755);
        if (!sending) {  // the server needs the file to send
            std::ifstream in(p.data.file("big.bin"), std::ios::binary);
            std::ofstream out(p.remote.file("big.bin"), std::ios::binary);
            out << in.rdbuf();
        }
        NRef<NArray> paths =
            NArray::arrayWithObject(sending ? p.data.nfile("big.bin").get() : NSTR("/big.bin"));
        NRef<MQDPFileJobSession> session =
            sending ? p.client->sendSession(paths.get(), NSTR("/"))
                    : p.client->receiveSession(paths.get(), p.data.nfile("down").get());
        NRef<Done> done = nnew<Done>();
        session->completionCallbacks.addFunction(done.get(), &Done::onResult);
        state.ResumeTiming();
        session->start();
        if (!drive(p, [&] { return done->status <= 0; }) || done->status != 0)
            return state.SkipWithError("the session failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void runOpenSSH(benchmark::State& state, const std::string& tool, bool sending) {
    Peers& p = *gPeers;
    if (!p.sshError.empty()) return state.SkipWithError(p.sshError.c_str());
    const std::string source = p.data.file("big.bin");
    const std::string copy = p.data.file("ssh-copy.bin");
    for (auto _ : state) {
        state.PauseTiming();
        unlink(copy.c_str());
        std::vector<std::string> arguments = {tool};
        std::vector<std::string> options = sshOptions(p);
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::string input;
        if (tool == "scp") {
            arguments.insert(arguments.end(), {"-q", "-P", std::to_string(p.sshd.port())});
            arguments.push_back(sending ? source : remoteSpec(p, source));
            arguments.push_back(sending ? remoteSpec(p, copy) : copy);
        } else {
            arguments.insert(arguments.end(), {"-q", "-P", std::to_string(p.sshd.port()), "-b", "-",
                                               std::string(peers::kSSHTestUser) + "@127.0.0.1"});
            input = sending ? "put " + source + " " + copy + "\n" : "get " + source + " " + copy + "\n";
        }
        state.ResumeTiming();
        peers::CommandResult result = peers::runCommand(arguments, input, 600.0);
        if (!result.ok()) return state.SkipWithError((tool + " failed: " + result.errors).c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void BM_QDPFileSend(benchmark::State& state) {
    runOurs(state, true);
}
void BM_QDPFileReceive(benchmark::State& state) {
    runOurs(state, false);
}
void BM_ScpUpload(benchmark::State& state) {
    runOpenSSH(state, "scp", true);
}
void BM_ScpDownload(benchmark::State& state) {
    runOpenSSH(state, "scp", false);
}
void BM_SftpUpload(benchmark::State& state) {
    runOpenSSH(state, "sftp", true);
}
void BM_SftpDownload(benchmark::State& state) {
    runOpenSSH(state, "sftp", false);
}

BENCHMARK(BM_QDPFileSend)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScpUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SftpUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QDPFileReceive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScpDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SftpDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferQDP);
    gPeers = new Peers;
    writeSource(*gPeers);
    startQDP(*gPeers);
    startSSH(*gPeers);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gPeers;  // stops the session, the server and sshd
    gPeers = nullptr;
    nshutdown();
    return 0;
}
