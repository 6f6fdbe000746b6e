// FILE channel throughput on loopback TCP: one 256 MiB file sent and received by a send and a receive
// session of our client against the QDP test server's FILE side (in-process, serving a temporary
// folder, both directions encrypted), beside OpenSSH's `scp` and `sftp` copying the same file to and
// from Debian's sshd (with internal-sftp) on the same machine.
//
// BM_Upload and BM_Download each run kRounds rounds in one run; a round copies the file once with
// each of ours, scp and sftp, in an order that turns each round. Counters (medians of the rounds):
// ours_MB/s, scp_MB/s and sftp_MB/s (each side's own rate), ours_per_scp and ours_per_sftp (ours over
// the peer's rate: 1 or more is as fast as the peer), and per side *_wait_ms/s, the time its threads
// were ready but waited for a processor, with *_starved 1 when that passed a tenth of a processor in
// any round (a warning line says so too: that side's rate is below what it reaches alone).
//
// Needs root (the sshd logs in a system account that the test peers make); the rows report an
// error otherwise. Figures: docs/qdp-file-transfer.md.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "PeerPairs.h"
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

constexpr int kRounds = 5;

// The command line (and standard input) of one copy by scp or sftp.
std::vector<std::string> openSSHArguments(Peers& p, const std::string& tool, bool sending,
                                          std::string* input) {
    const std::string source = p.data.file("big.bin");
    const std::string copy = p.data.file("ssh-copy.bin");
    std::vector<std::string> arguments = {tool};
    std::vector<std::string> options = sshOptions(p);
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (tool == "scp") {
        arguments.insert(arguments.end(), {"-q", "-P", std::to_string(p.sshd.port())});
        arguments.push_back(sending ? source : remoteSpec(p, source));
        arguments.push_back(sending ? remoteSpec(p, copy) : copy);
    } else {
        arguments.insert(arguments.end(), {"-q", "-P", std::to_string(p.sshd.port()), "-b", "-",
                                           std::string(peers::kSSHTestUser) + "@127.0.0.1"});
        *input = sending ? "put " + source + " " + copy + "\n" : "get " + source + " " + copy + "\n";
    }
    return arguments;
}

void reportSide(benchmark::State& state, const std::string& name, const SideRuns& runs, const char* row) {
    const double seconds = runs.medianSeconds();
    state.counters[name + "_MB/s"] = seconds > 0 ? double(kFileSize) / seconds / 1e6 : 0;
    reportProcessorWait(state, name, runs, row);
}

void runPairs(benchmark::State& state, bool sending, const char* row) {
    Peers& p = *gPeers;
    if (!p.qdpError.empty()) return state.SkipWithError(p.qdpError.c_str());
    if (!p.sshError.empty()) return state.SkipWithError(p.sshError.c_str());
    SideRuns ours, scp, sftp;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            auto runOurs = [&] {
                // The set-up (removing the last copy, the server's source) stays outside the time.
                unlink(p.remote.file("big.bin").c_str());
                unlink(p.data.file("down/big.bin").c_str());
                mkdir(p.data.file("down").c_str(), 0755);
                if (!sending) {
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
                return ours.runOnce(ProcessorWaitWatch::Side::Ours, [&] {
                    session->start();
                    bool ended = drive(p, [&] { return done->status <= 0; });
                    return ended && done->status == 0 ? std::string() : std::string("the session failed");
                });
            };
            auto runTool = [&](const std::string& tool, SideRuns& runs) {
                unlink(p.data.file("ssh-copy.bin").c_str());
                std::string input;
                std::vector<std::string> arguments = openSSHArguments(p, tool, sending, &input);
                return runs.runOnce(ProcessorWaitWatch::Side::Peer, [&] {
                    peers::CommandResult result = peers::runCommand(arguments, input, 600.0);
                    return result.ok() ? std::string() : tool + " failed: " + result.errors;
                });
            };
            // Ours first in even rounds, last in odd ones, so neither side always meets a cold cache.
            bool ok = round % 2 == 0 ? runOurs() && runTool("scp", scp) && runTool("sftp", sftp)
                                     : runTool("sftp", sftp) && runTool("scp", scp) && runOurs();
            if (!ok) {
                const SideRuns& failed = ours.failed ? ours : scp.failed ? scp : sftp;
                return state.SkipWithError(failed.failure.c_str());
            }
        }
    }
    reportSide(state, "ours", ours, row);
    reportSide(state, "scp", scp, row);
    reportSide(state, "sftp", sftp, row);
    const double oursSeconds = ours.medianSeconds();
    state.counters["ours_per_scp"] = oursSeconds > 0 ? scp.medianSeconds() / oursSeconds : 0;
    state.counters["ours_per_sftp"] = oursSeconds > 0 ? sftp.medianSeconds() / oursSeconds : 0;
}

void BM_Upload(benchmark::State& state) {
    runPairs(state, true, "upload");
}
void BM_Download(benchmark::State& state) {
    runPairs(state, false, "download");
}

BENCHMARK(BM_Upload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
