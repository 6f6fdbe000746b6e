// The file manager end to end on loopback: listing a remote folder of 10,000 entries, and copying a
// tree of 1,000 small files and one 1 GiB file to the remote computer and back, through the file
// manager (controller and window, offscreen) over a file-transfer-only QDP session against the QDP
// test server's FILE side; beside OpenSSH's `sftp` (listing) and `scp -r` (copying) against Debian's
// sshd on the same machine and the same folders, in the same run. Each listing iteration is one whole
// listing.
//
// BM_SendTree and BM_ReceiveTree each run kTreeRounds rounds in one run; a round copies the tree once
// with ours and once with scp -r, in an order that turns each round. Counters (medians of the rounds):
// ours_ms and scp_ms (each side's own time for the tree), ours_per_scp (the peer's time over ours: 1
// or more is as fast as the peer), and per side *_wait_ms/s, the time its threads were ready but
// waited for a processor, with *_starved 1 when that passed a tenth of a processor in any round (a
// warning line says so too: that side's time is longer than it takes alone).
//
// Needs root (the sshd logs in a system account that the test peers make); the OpenSSH rows report an
// error otherwise. Figures: docs/performance.md.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "PeerPairs.h"
#include "QDPFileTransferSession.h"
#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "connection/QDConnectionOptions.h"
#include "filemanager/FileManagerTestSupport.h"
#include "filemanager/QDFXController.h"
#include "filemanager/QDFXSessionTask.h"
#include "filemanager/qt/QDFXModel.h"
#include "filemanager/qt/QDFXWindow.h"
#include "filemanager/qt/QDFXWindowController.h"
#include "foundation/NStartup.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "peers/PeerProcess.h"
#include "peers/SSHPeers.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPFileClient.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kListingEntries = 10000;
constexpr int kSmallFiles = 1000;
constexpr uint64_t kBigFileSize = 1ull << 30;

// The folders both tools work on: "list" (10,000 empty files) and "tree" (1,000 small files and the
// big one) on the "remote" side; "tree" on the local side.
struct World {
    TempFolder here{"bench-fm-here"};
    TempFolder there{"bench-fm-there"};
    TempFolder temporary{"bench-fm-temp"};
    QDPTestFileChannel files{there.path()};
    QDPTestControlServer server{[] {
        QDPTestControlServer::Config config;
        config.authTypes = {kQDPAuthSystemLogon};
        return config;
    }()};
    NRef<QDPSessionOwner> owner = nnew<QDPSessionOwner>();
    NRef<QDRemoteConnectionQDP> session;
    NRef<MQDPFileClient> client;
    NRef<QDFXController> controller;
    NRef<QDFXWindowController> bridge;
    std::string qdpError;
    peers::SSHDPeer sshd;
    std::string sshError;
    std::string key;
    std::string knownHosts;
};
World* gWorld = nullptr;

class BenchConnection : public NObject, public MQDFXServerConnection {
public:
    const char* className() override { return "BenchConnection"; }
    void* cast(const char* token) override {
        N_CAST_AS(MQDFXServerConnection)
        return NObject::cast(token);
    }
    void closeWithDelegate(NObject*) override {}
};

NRef<NString> ns(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

void writeTree(const std::string& root) {
    fs::create_directories(root);
    for (int i = 0; i < kSmallFiles; ++i) {
        std::ofstream out(root + "/small" + std::to_string(i) + ".txt", std::ios::binary);
        out << std::string(size_t(100 + i), char('a' + i % 26));
    }
    std::ofstream out(root + "/big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : block) c = char(random());
    for (uint64_t done = 0; done < kBigFileSize; done += block.size()) {
        block[0] = char(done >> 20);
        out.write(block.data(), std::streamsize(block.size()));
    }
}

void startQDP(World& w) {
    w.server.setChannelHandler(&w.files);
    w.server.serve();
    w.session = qdpStartFileTransferSession(w.server.server().endpoint()->port(), w.owner.get());
    if (!w.session) {
        w.qdpError = "no QDP session";
        return;
    }
    if (!pumpUntil([&] { return w.owner->saw("file ready") || w.session->hasFinished(); }, 60) ||
        !(w.client = w.session->fileClient())) {
        w.qdpError = "the FILE channel did not open";
        return;
    }
    NRef<FixedDirectories> directories = nnew<FixedDirectories>();
    directories->homeFolder = w.here.path();
    QDFXController::Environment environment;
    environment.systemDirectories = NRef<NSystemDirectories>(directories.get());
    environment.temporaryRoot = w.temporary.path();
    environment.makeWindowController = [&w](QDFXController* controller) {
        w.bridge = QDFXWindowController::create(controller);
        return NRef<MQDFXWindowController>(w.bridge.get());
    };
    static NRef<BenchConnection> connection = nnew<BenchConnection>();
    w.controller = QDFXController::create(connection.get(), w.client.get(), nullptr, environment);
    w.controller->showWindow();
    if (!pumpUntil([&] { return w.controller->remote.shares && !w.controller->remote.isLoading; }, 60))
        w.qdpError = "no remote shares";
    w.controller->navigateLocal(ns(w.here.path()).get(), false);
    w.controller->navigateRemote(ns("/").get(), false);
    if (!pumpUntil(
            [&] {
                return w.controller->local.path && w.controller->remote.path &&
                       !w.controller->local.isLoading && !w.controller->remote.isLoading;
            },
            60))
        w.qdpError = "the panes did not open";
}

void startSSH(World& w) {
    w.sshError = peers::sshdUnavailableReason();
    if (!w.sshError.empty()) return;
    peers::SSHDOptions options;
    options.sftp = true;
    peers::SSHClientKey key;
    if (!w.sshd.start(options) || !w.sshd.addClientKey("ed25519", "", &key)) {
        w.sshError = "sshd did not start";
        return;
    }
    w.key = w.sshd.folder() + "/client_1";
    w.knownHosts = w.sshd.folder() + "/known_hosts";
    const std::string hostKey = peers::readFile(w.sshd.folder() + "/host_ed25519.pub");
    (void)peers::writeFile(w.knownHosts, "[127.0.0.1]:" + std::to_string(w.sshd.port()) + " " + hostKey);
    for (const std::string& folder : {w.here.path(), w.there.path()}) {
        peers::CommandResult owner = peers::runCommand({"chown", "-R", peers::kSSHTestUser, folder});
        if (!owner.ok()) w.sshError = "chown failed: " + owner.errors;
    }
}

std::vector<std::string> sshArguments(const World& w, const std::string& tool) {
    return {tool,
            "-F",
            "/dev/null",
            "-i",
            w.key,
            "-o",
            "UserKnownHostsFile=" + w.knownHosts,
            "-o",
            "StrictHostKeyChecking=yes",
            "-o",
            "BatchMode=yes",
            "-q",
            "-P",
            std::to_string(w.sshd.port())};
}

// ---- listing ----

void BM_FileManagerList(benchmark::State& state) {
    World& w = *gWorld;
    if (!w.qdpError.empty()) return state.SkipWithError(w.qdpError.c_str());
    QDFXModel* shown = w.bridge->window()->remoteModel();
    for (auto _ : state) {
        w.controller->navigateRemote(ns("/list").get(), false);
        // Listed, sorted and shown in the remote table.
        if (!pumpUntil(
                [&] { return !w.controller->remote.isLoading && shown->rowCount() == kListingEntries; }, 600))
            return state.SkipWithError("the listing did not arrive");
        state.PauseTiming();
        w.controller->navigateRemote(ns("/").get(), false);
        pumpUntil([&] { return !w.controller->remote.isLoading && shown->rowCount() != kListingEntries; },
                  600);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kListingEntries);
}

void BM_SftpList(benchmark::State& state) {
    World& w = *gWorld;
    if (!w.sshError.empty()) return state.SkipWithError(w.sshError.c_str());
    std::vector<std::string> arguments = sshArguments(w, "sftp");
    arguments.insert(arguments.end(), {"-b", "-", std::string(peers::kSSHTestUser) + "@127.0.0.1"});
    for (auto _ : state) {
        peers::CommandResult result =
            peers::runCommand(arguments, "ls -l " + w.there.file("list") + "\n", 600.0);
        if (!result.ok()) return state.SkipWithError(("sftp failed: " + result.errors).c_str());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kListingEntries);
}

// ---- copying a tree ----

constexpr int kTreeRounds = 5;

void reportSide(benchmark::State& state, const std::string& name, const SideRuns& runs, const char* row) {
    state.counters[name + "_ms"] = runs.medianSeconds() * 1e3;
    reportProcessorWait(state, name, runs, row);
}

void runTreePairs(benchmark::State& state, bool sending, const char* row) {
    World& w = *gWorld;
    if (!w.qdpError.empty()) return state.SkipWithError(w.qdpError.c_str());
    if (!w.sshError.empty()) return state.SkipWithError(w.sshError.c_str());
    const std::string remoteTree = std::string(peers::kSSHTestUser) + "@127.0.0.1:" + w.there.file("tree");
    const std::string remoteTarget =
        std::string(peers::kSSHTestUser) + "@127.0.0.1:" + w.there.file("scp-in");
    SideRuns ours, scp;
    for (auto _ : state) {
        for (int round = 0; round < kTreeRounds; ++round) {
            auto runOurs = [&] {
                fs::remove_all(sending ? w.there.file("in/tree") : w.here.file("back/tree"));
                fs::create_directories(sending ? w.there.file("in") : w.here.file("back"));
                NRef<NArray> paths =
                    NArray::arrayWithObject(ns(sending ? w.here.file("tree") : "/tree").get());
                bool done = ours.runOnce(ProcessorWaitWatch::Side::Ours, [&] {
                    if (sending)
                        w.controller->sendItems(paths.get(), ns("/in").get());
                    else
                        w.controller->receiveItems(paths.get(), ns(w.here.file("back")).get(), false, false);
                    QDFXSessionTask* task = ncast<QDFXSessionTask>(w.controller->tasks->lastObject().get());
                    if (!task || !pumpUntil([&] { return task->isFinished; }, 1800) || task->result != 0)
                        return std::string("the transfer failed");
                    return std::string();
                });
                w.controller->clearFinishedTasks();
                return done;
            };
            auto runScp = [&] {
                fs::remove_all(w.there.file("scp-in"));
                fs::remove_all(w.here.file("scp-back"));
                std::vector<std::string> arguments = sshArguments(w, "scp");
                arguments.push_back("-r");
                arguments.push_back(sending ? w.here.file("tree") : remoteTree);
                arguments.push_back(sending ? remoteTarget : w.here.file("scp-back"));
                return scp.runOnce(ProcessorWaitWatch::Side::Peer, [&] {
                    peers::CommandResult result = peers::runCommand(arguments, "", 1800.0);
                    return result.ok() ? std::string() : "scp failed: " + result.errors;
                });
            };
            // Ours first in even rounds, second in odd ones, so neither side always meets a cold cache.
            bool ok = round % 2 == 0 ? runOurs() && runScp() : runScp() && runOurs();
            if (!ok) return state.SkipWithError((ours.failed ? ours : scp).failure.c_str());
        }
    }
    reportSide(state, "ours", ours, row);
    reportSide(state, "scp", scp, row);
    const double oursSeconds = ours.medianSeconds();
    state.counters["ours_per_scp"] = oursSeconds > 0 ? scp.medianSeconds() / oursSeconds : 0;
}

void BM_SendTree(benchmark::State& state) {
    runTreePairs(state, true, "send the tree");
}
void BM_ReceiveTree(benchmark::State& state) {
    runTreePairs(state, false, "receive the tree");
}

BENCHMARK(BM_FileManagerList)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SftpList)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendTree)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveTree)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void fileManagerBenchOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferFoundationQt);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    nstartup(&fileManagerBenchOffer);
    int status = 0;
    {
        QApplication application(argc, argv);
        QtEventFilter filter;
        application.installEventFilter(&filter);
        gWorld = new World;
        fs::create_directories(gWorld->there.file("list"));
        for (int i = 0; i < kListingEntries; ++i)
            std::ofstream(gWorld->there.file("list/entry" + std::to_string(i)));
        writeTree(gWorld->here.file("tree"));
        fs::create_directories(gWorld->there.file("tree"));
        fs::copy(gWorld->here.file("tree"), gWorld->there.file("tree"), fs::copy_options::recursive);
        startQDP(*gWorld);
        startSSH(*gWorld);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (gWorld->controller) gWorld->controller->cleanup();
        gWorld->controller = nullptr;
        gWorld->bridge = nullptr;
        gWorld->client = nullptr;
        if (gWorld->session) qdpEndSession(gWorld->session.get());
        gWorld->server.stopServing();
        pumpFor(0.2);
        delete gWorld;
        gWorld = nullptr;
    }
    nshutdown();
    return status;
}
