// A 100 MiB file copied on the QDP test server and pasted here through a file contract on the
// clipboard (our CLIPBOARD channel client, its receiving contract, a program reading the file list,
// which makes the file block by block), beside the FILE channel's own receive session of the
// same file from the same server program, in one run, on loopback TCP (encrypted). Each iteration is
// one whole file; the accept and the contract's arrival are outside the timed part, the paste and the
// session are inside. `BM_SideBySide` runs both in every iteration and reports the ratio. Figures:
// docs/performance.md.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "QDPHandshakeClient.h"
#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "clipboard/QDClipboard.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "net/NSocket.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPClipboardClient.h"
#include "qdp/channels/QDPFileClient.h"
#include "support/FileContractTestSupport.h"
#include "support/TestFiles.h"

namespace {

constexpr uint64_t kFileSize = 100ull << 20;
constexpr uint8_t kRemoteSessionKind = 101;
constexpr uint8_t kFileSessionKind = 102;

NRef<NDictionary> clipboardCaps() {
    NRef<NMutableDictionary> caps = NRef<NMutableDictionary>(
        ncast<NMutableDictionary>(QDPTestClipboardChannel::defaultCaps()->mutableCopy().get()));
    caps->setObjectForKey(NNumber::numberWithBool(true).get(),
                          NString::stringWithUTF8String(kQDPClipboardCapFileContract).get());
    return NRef<NDictionary>(caps.get());
}

// Where both sides write what they receive: memory (tmpfs), so that the shared disk's write-back does
// not decide the figures; the temporary folder when there is no /dev/shm.
struct MemoryFolder {
    MemoryFolder() {
        char pattern[] = "/dev/shm/quendal-bench-cbfile-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~MemoryFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

struct Peers {
    MemoryFolder memory;
    TempFolder fallback{"bench-cbfile"};
    std::string out = memory.path.empty() ? fallback.path() : memory.path;
    TempFolder remote{"bench-cbfile-remote"};
    std::string bytes;  // the file, as the clipboard side of the server holds it
    // The FILE channel: a file session of its own.
    QDPTestFileChannel files{remote.path()};
    QDPTestControlServer fileServer{QDPTestControlServer::Config()};
    NRef<HandshakeClient> fileHandshake = nnew<HandshakeClient>();
    NRef<QDPFileClient> fileClient = nnew<QDPFileClient>();
    NRef<NSocket> fileSocket;
    std::string fileError;
    // The CLIPBOARD channel: a remote session.
    std::shared_ptr<QDPTestClipboardChannel> clipboard =
        std::make_shared<QDPTestClipboardChannel>(clipboardCaps().get());
    QDPTestControlServer clipboardServer{QDPTestControlServer::Config()};
    NRef<HandshakeClient> clipboardHandshake = nnew<HandshakeClient>();
    NRef<QDPClipboardClient> clipboardClient = nnew<QDPClipboardClient>();
    NRef<NSocket> clipboardSocket;
    std::string clipboardError;
    ScriptedClipboardInstalled scripted;
    int32_t nextContract = 1;
    ~Peers() {
        clipboardClient->stop();
        clipboardHandshake->stop();
        clipboardServer.stopServing();
        fileClient->stop();
        fileHandshake->stop();
        fileServer.stopServing();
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

// Read steps of the connection until the condition holds (at most ten minutes).
bool drive(HandshakeClient* handshake, const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!condition()) {
        NResult r = handshake->source()->readOnce(0.05);
        if ((r != NResultOK && r != NResultTimeout) || std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return true;
}

bool connect(QDPTestControlServer& server, HandshakeClient* handshake, NRef<NSocket>* socket, uint8_t kind) {
    server.serve();
    *socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    handshake->credentials = makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7");
    return *socket && (*socket)->connect(server.server().endpoint().get(), 20.0) == NResultOK &&
           handshake->start(socket->get(), kind) == NResultOK && handshake->driveToEnd();
}

void startFiles(Peers& p) {
    p.fileServer.setChannelHandler(&p.files);
    if (!connect(p.fileServer, p.fileHandshake.get(), &p.fileSocket, kFileSessionKind)) {
        p.fileError = "the QDP handshake of the file session failed";
        return;
    }
    NRef<Done> ready = nnew<Done>();
    p.fileClient->readyCallbacks().addFunction(ready.get(), &Done::onReady);
    if (p.fileClient->start(p.fileHandshake->source(), p.fileHandshake->destination()) != NResultOK ||
        !drive(p.fileHandshake.get(), [&] { return ready->status == 0; }))
        p.fileError = "the FILE channel did not open";
    p.fileClient->readyCallbacks().removeAll();
}

void startClipboard(Peers& p) {
    p.clipboardServer.addChannel(p.clipboard);
    if (!connect(p.clipboardServer, p.clipboardHandshake.get(), &p.clipboardSocket, kRemoteSessionKind)) {
        p.clipboardError = "the QDP handshake of the remote session failed";
        return;
    }
    NRef<NString> key = NString::stringWithUTF8String(kQDPClipboardCapFileContract);
    if (p.clipboardClient->start(p.clipboardHandshake->source(), p.clipboardHandshake->destination()) !=
            NResultOK ||
        !drive(p.clipboardHandshake.get(), [&] {
            NRef<NDictionary> caps = p.clipboardClient->serverCapabilities();
            return caps && caps->boolForKey(key.get());
        }))
        p.clipboardError = "the CLIPBOARD channel did not open";
    p.clipboardClient->setFileContractDestination(NString::stringWithUTF8String(p.out.c_str()).get());
}

void writeSource(Peers& p) {
    p.bytes.resize(kFileSize);
    std::mt19937 random(17);
    for (char& c : p.bytes) c = char(random());
    std::ofstream out(p.remote.file("big.bin"), std::ios::binary);
    out.write(p.bytes.data(), std::streamsize(p.bytes.size()));
}

// The server's clipboard with the contract of the one file.
NRef<QDClipboard> contractClipboard() {
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(NSTR("/big.bin"), NSTR("path"));
    entry->setObjectForKey(NNumber::numberWithLongLong(int64_t(kFileSize)).get(), NSTR("size"));
    NRef<NMutableDictionary> contract = NMutableDictionary::dictionary();
    contract->setObjectForKey(NArray::arrayWithObject(entry.get()).get(), NSTR("paths"));
    contract->setObjectForKey(NSTR("C:/Users/someone/Desktop"), NSTR("native_root"));
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    (void)clipboard->setFileContractData(NPropertyList::dataWithPropertyList(contract.get()).get());  // data
    return clipboard;
}

size_t messagesOf(Peers& p, bool (*kind)(QDPClipboardMessage*), int32_t contractId) {
    size_t count = 0;
    for (const NRef<QDPClipboardMessage>& m : p.clipboard->messages())
        if (kind(m.get())) {
            auto* close = ncast<QDPClipboardMessageFileContractClose>(m.get());
            if (!close || close->contractId == contractId) ++count;
        }
    return count;
}
bool isAccept(QDPClipboardMessage* m) {
    return ncast<QDPClipboardMessageFileContractProposalAccept>(m) != nullptr;
}
bool isClose(QDPClipboardMessage* m) {
    return ncast<QDPClipboardMessageFileContractClose>(m) != nullptr;
}

bool sameAsSource(Peers& p, const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || uint64_t(info.st_size) != kFileSize) return false;
    std::ifstream in(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (uint64_t done = 0; done < kFileSize; done += block.size()) {
        in.read(&block[0], std::streamsize(block.size()));
        if (!in || block.compare(0, block.size(), p.bytes, done, block.size()) != 0) return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// One paste through a new contract: the seconds from the program's request to the last byte on disk.
// Empty on success, else what failed.
std::string pasteOnce(Peers& p, bool check, double* seconds) {
    HandshakeClient* connection = p.clipboardHandshake.get();
    QDPClipboardClient* client = p.clipboardClient.get();
    int32_t contractId = p.nextContract++;
    // The server offers, the user takes the offer, the server announces the contract.
    p.clipboard->send(nnew<QDPClipboardMessageFileContractProposalNew>().get());
    if (!drive(connection,
               [&] { return client->contractState() == QDPClipboardClient::kContractStateRemoteOffered; }))
        return "no offer";
    size_t accepts = messagesOf(p, &isAccept, 0);
    client->alertDidFinish(kQDClipboardAlertButton);
    if (!drive(connection, [&] { return messagesOf(p, &isAccept, 0) > accepts; })) return "no accept";
    p.clipboard->serveContract(contractId, {p.bytes});
    NRef<QDPClipboardMessagePromises> promises = nnew<QDPClipboardMessagePromises>();
    promises->transactionId = uint32_t(contractId);
    promises->clipboard = contractClipboard();
    promises->contractId = contractId;
    p.clipboard->send(promises.get());
    NRef<ScriptedOleClipboard> placed;
    if (!drive(connection, [&] {
            std::vector<NRef<ScriptedOleClipboard>> made = ScriptedOleClipboard::made();
            placed = made.empty() ? nullptr : made.back();
            return placed && placed->held() && client->receiveContract(contractId);
        }))
        return "the contract was not placed";
    std::atomic<bool> pasted{false};
    NResult result = NResultFail;
    std::vector<std::string> items;
    Clock::time_point start = Clock::now();
    Clock::time_point end = start;
    // A program pastes (on a thread of its own) while this thread reads the connection. The paste
    // ends when the program's call returns, not when this thread's next wait for the connection
    // (up to 50 ms with nothing more to come) notices it.
    std::thread paster([&] {
        result = placed->paste(&items);
        end = Clock::now();
        pasted = true;
    });
    bool driven = drive(connection, [&] { return pasted.load(); });
    paster.join();
    *seconds = std::chrono::duration<double>(end - start).count();
    if (!driven || !result.isOK() || items.size() != 1) return "the paste failed";
    if (check && !sameAsSource(p, items[0])) return "the pasted file differs";
    // Another program takes the clipboard: the contract closes; its files go with the store.
    placed->takeOver();
    if (!drive(connection, [&] { return messagesOf(p, &isClose, contractId) > 0; }))
        return "the contract did not close";
    p.clipboard->serveContract(contractId, {});  // the server lets go of its copy of the file
    ScriptedOleClipboard::reset();
    return "";
}

// One receive session of the FILE channel: the seconds from its start to its end.
std::string receiveOnce(Peers& p, bool check, double* seconds) {
    const std::string down = p.out + "/down";
    unlink((down + "/big.bin").c_str());
    mkdir(down.c_str(), 0755);
    NRef<NArray> paths = NArray::arrayWithObject(NSTR("/big.bin"));
    NRef<MQDPFileJobSession> session =
        p.fileClient->receiveSession(paths.get(), NString::stringWithUTF8String(down.c_str()).get());
    NRef<Done> done = nnew<Done>();
    session->completionCallbacks.addFunction(done.get(), &Done::onResult);
    Clock::time_point start = Clock::now();
    session->start();
    bool driven = drive(p.fileHandshake.get(), [&] { return done->status <= 0; });
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!driven || done->status != 0) return "the session failed";
    if (check && !sameAsSource(p, down + "/big.bin")) return "the received file differs";
    return "";
}

void runOne(benchmark::State& state, std::string (*once)(Peers&, bool, double*), const std::string& error) {
    Peers& p = *gPeers;
    if (!error.empty()) return state.SkipWithError(error.c_str());
    bool first = true;
    for (auto _ : state) {
        double seconds = 0;
        std::string failed = once(p, first, &seconds);
        if (!failed.empty()) return state.SkipWithError(failed.c_str());
        state.SetIterationTime(seconds);
        first = false;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void BM_ClipboardPaste(benchmark::State& state) {
    runOne(state, &pasteOnce, gPeers->clipboardError);
}
void BM_FileChannelReceive(benchmark::State& state) {
    runOne(state, &receiveOnce, gPeers->fileError);
}

// Both, one after the other in every iteration: the ratio is the clipboard's speed over the FILE
// channel's (above 1: the paste is faster), the median of the iterations.
void BM_SideBySide(benchmark::State& state) {
    Peers& p = *gPeers;
    if (!p.clipboardError.empty()) return state.SkipWithError(p.clipboardError.c_str());
    if (!p.fileError.empty()) return state.SkipWithError(p.fileError.c_str());
    std::vector<double> ratios, pastes, receives;
    for (auto _ : state) {
        double paste = 0, receive = 0;
        std::string failed = receiveOnce(p, false, &receive);
        if (failed.empty()) failed = pasteOnce(p, false, &paste);
        if (!failed.empty()) return state.SkipWithError(failed.c_str());
        state.SetIterationTime(paste + receive);
        pastes.push_back(paste);
        receives.push_back(receive);
        ratios.push_back(receive / paste);
    }
    const double megabytes = double(kFileSize) / 1e6;
    state.counters["clipboard_MBps"] = megabytes / benchMedian(pastes);
    state.counters["file_channel_MBps"] = megabytes / benchMedian(receives);
    state.counters["ratio"] = benchMedian(ratios);
}

BENCHMARK(BM_FileChannelReceive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ClipboardPaste)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SideBySide)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferQDP);
    gPeers = new Peers;
    writeSource(*gPeers);
    startFiles(*gPeers);
    startClipboard(*gPeers);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gPeers;
    gPeers = nullptr;
    nshutdown();
    return 0;
}
