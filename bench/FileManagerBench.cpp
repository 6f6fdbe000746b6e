// The file manager end to end on loopback: listing a remote folder of 10,000 entries, and copying a
// tree of 1,000 small files and one 1 GiB file to the remote computer and back, through the file
// manager (controller and window, offscreen) over a file-transfer-only QDP session against the QDP
// test server's FILE side; beside OpenSSH's `sftp` (listing) and `scp -r` (copying) against Debian's
// sshd on the same machine and the same folders, in the same run. Each iteration is one whole listing
// or one whole tree.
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

void runOurs(benchmark::State& state, bool sending) {
    World& w = *gWorld;
    if (!w.qdpError.empty()) return state.SkipWithError(w.qdpError.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(sending ? w.there.file("in/tree") : w.here.file("back/tree"));
        fs::create_directories(sending ? w.there.file("in") : w.here.file("back"));
        NRef<NArray> paths = NArray::arrayWithObject(ns(sending ? w.here.file("tree") : "/tree").get());
        state.ResumeTiming();
        if (sending)
            w.controller->sendItems(paths.get(), ns("/in").get());
        else
            w.controller->receiveItems(paths.get(), ns(w.here.file("back")).get(), false, false);
        QDFXSessionTask* task = ncast<QDFXSessionTask>(w.controller->tasks->lastObject().get());
        if (!task || !pumpUntil([&] { return task->isFinished; }, 1800) || task->result != 0)
            return state.SkipWithError("the transfer failed");
        state.PauseTiming();
        w.controller->clearFinishedTasks();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBigFileSize));
}

void runScp(benchmark::State& state, bool sending) {
    World& w = *gWorld;
    if (!w.sshError.empty()) return state.SkipWithError(w.sshError.c_str());
    const std::string remoteTree = std::string(peers::kSSHTestUser) + "@127.0.0.1:" + w.there.file("tree");
    const std::string remoteTarget =
        std::string(peers::kSSHTestUser) + "@127.0.0.1:" + w.there.file("scp-in");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(w.there.file("scp-in"));
        fs::remove_all(w.here.file("scp-back"));
        std::vector<std::string> arguments = sshArguments(w, "scp");
        arguments.push_back("-r");
        arguments.push_back(sending ? w.here.file("tree") : remoteTree);
        arguments.push_back(sending ? remoteTarget : w.here.file("scp-back"));
        state.ResumeTiming();
        peers::CommandResult result = peers::runCommand(arguments, "", 1800.0);
        if (!result.ok()) return state.SkipWithError(("scp failed: " + result.errors).c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBigFileSize));
}

void BM_FileManagerSendTree(benchmark::State& state) {
    runOurs(state, true);
}
void BM_ScpUploadTree(benchmark::State& state) {
    runScp(state, true);
}
void BM_FileManagerReceiveTree(benchmark::State& state) {
    runOurs(state, false);
}
void BM_ScpDownloadTree(benchmark::State& state) {
    runScp(state, false);
}

BENCHMARK(BM_FileManagerList)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SftpList)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileManagerSendTree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScpUploadTree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileManagerReceiveTree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScpDownloadTree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
