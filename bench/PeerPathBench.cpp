// A QDP session's file transfer over the peer data path's two ways across the same emulated path
// (tests/netpath/PathEmulator.h, by default 50 ms round trip, 1 % random loss each way, a 100 Mbit/s
// bottleneck): the direct reliable UDP path (mode 2) and the relay tunnel (mode 3), one after the
// other in each run, the medians and their ratio printed as one Markdown row (docs/performance.md).
//
//   bench_peer_path [--size-mib=8] [--rtt-ms=50] [--loss=1] [--rate-mbit=100] [--runs=3] [--seed=42]
//                   [--tcp=cubic] [--only=direct|relay] [--commit=<hash>]
//
// --tcp names the TCP congestion control set on both roles' tunnel connections once established
// (cubic, Linux's default, as bench_nudp_path uses; "system" keeps this machine's default, shown in
// the first line). The relay's own sockets keep the default: they carry the file's bytes only on side
// B's loopback, and the acknowledgements back across the path.
//
// The client role runs in side A, the server role and the fake relay (tests/peers/RelayPeer.h, its TCP
// entry on side B's address) in side B, so the tunnel crosses the path once, as the direct path does.
// Both roles are real QDHyperConnection objects with the library's sealed handshake and reliable UDP
// transport; only the discovery is the bench's (it names the socket's own address, NAT type 0: the
// path has no NAT and no reflector). The QDP session itself is our FILE channel client against the QDP
// test server's FILE side, both in this process on 127.0.0.1, each joined to its side's streams by a
// local TCP bridge, the same for both ways. Each transfer is one send session of one file, timed from
// its start to its completion; a fresh path and a fresh pair of connections per transfer.
//
// Needs root and /dev/net/tun: without them it says why and exits 0.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "QDPHandshakeClient.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/thread/NIOLoop.h"
#include "net/NNetIfaceList.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "netpath/PathEmulator.h"
#include "peerlink/PeerLinkStartup.h"
#include "peerlink/QDHyperCandidates.h"
#include "peerlink/QDHyperConnection.h"
#include "peerlink/QDHyperUDPMakerDefault.h"
#include "peerlink/QDHyperUDPParts.h"
#include "peers/RelayPeer.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPFileClient.h"
#include "support/TestFiles.h"

namespace {

constexpr char kPairingToken[] = "bench-peer-path-pairing";
constexpr char kClientUid[] = "bench-client-machine";
constexpr char kServerUid[] = "bench-server-machine";
constexpr uint8_t kFileSessionKind = 102;
constexpr double kSettleSeconds = 60.0;    // the connection's own limit is 120 s
constexpr double kTransferMinutes = 10.0;  // a transfer that takes longer has failed
constexpr double kPumpWaitSeconds = 0.2;   // how often a bridge looks at its stop flag
constexpr size_t kPumpChunk = 64 * 1024;
constexpr double kBytesPerMB = 1e6;

struct Options {
    double sizeMiB = 8;
    double rttMs = 50;
    double lossPercent = 1;
    double rateMbit = 100;
    int runs = 3;
    uint64_t seed = 42;
    std::string tcp = "cubic";
    std::string only;  // "direct" or "relay": that way alone (for a profiler)
    std::string commit = "?";

    uint64_t bytes() const { return uint64_t(sizeMiB * 1024 * 1024); }
    uint64_t rateBitsPerSecond() const { return uint64_t(rateMbit * 1e6); }
    // One round trip at the rate, as bench_nudp_path's default.
    uint64_t queueBytes() const { return uint64_t(double(rateBitsPerSecond()) / 8 * rttMs / 1000); }
};

NRef<NString> text(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

NRef<NSocketEndpoint> endpointOf(const char* address, int32_t port) {
    return NSocketEndpoint::endpointWithAddress(NSocketAddressPosix::addressWithUTF8String(address).get(),
                                                port);
}

// ---- a loop thread per side ----

class SideLoop {
public:
    SideLoop()
        : loop_(ncast<NIOLoop>(NRunLoop::newRunLoop())), thread_([loop = loop_] { (void)loop->run(); }) {}
    ~SideLoop() {
        loop_->stop();
        thread_.join();
    }
    SideLoop(const SideLoop&) = delete;
    SideLoop& operator=(const SideLoop&) = delete;
    NIOLoop* loop() const { return loop_.get(); }

    // Runs the work on the loop's thread and waits until it ran.
    void run(const std::function<void()>& work) {
        struct Job {
            const std::function<void()>* work;
            std::atomic<bool> done{false};
        };
        Job job{&work};
        NRef<NObject> anchor = nnew<NObject>();
        loop_->performSelector(NSelectorWithTarget::initWithFunctionAndArguments(
                                   anchor.get(),
                                   +[](NObject*, Job* j) {
                                       (*j->work)();
                                       j->done = true;
                                   },
                                   &job)
                                   .get(),
                               false);
        while (!job.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    NRef<NIOLoop> loop_;
    std::thread thread_;
};

// ---- the UDP parts: the bench's discovery, the library's handshake and punch ----

// Binds the UDP socket on the side's address and names it: NAT type 0, one candidate.
class PathDiscovery : public NObject, public MQDHyperUDPDiscovery {
    N_OBJECT(PathDiscovery)
public:
    explicit PathDiscovery(const char* address) : address_(address) {}
    void* cast(const char* token) override {
        N_CAST_AS(PathDiscovery)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDHyperUDPDiscovery)
        return nullptr;
    }
    FinishedList& finishedCallbacks() override { return finished_; }
    FailedList& failedCallbacks() override { return failed_; }
    void start(NRunLoop* runLoop) override {
        // The loop's thread entered the side's namespace, so the socket is made there.
        socket_ = NSocket::udpSocketBoundToEndpoint(endpointOf(address_.c_str(), 0).get());
        runLoop->performSelector(NSelectorBase::selectorWithMethod(this, &PathDiscovery::report).get(),
                                 false);
    }
    void stop() override { stopped_ = true; }
    NRef<NSocket> socket() override { return socket_; }
    NRef<NSocketEndpoint> localEndpoint() override { return socket_ ? socket_->localEndpoint() : nullptr; }

private:
    void report() {
        if (stopped_) return;
        NRef<MQDHyperUDPDiscovery> self(this);
        if (!socket_) {
            FailedList failed(failed_);
            failed.perform(self);
            return;
        }
        NRef<NSocketEndpoint> local = socket_->localEndpoint();
        NRef<NArray> candidates = NArray::arrayWithObject(
            QDHyperCandidates::textWithAddress("udp", local->address().get(), local->port()).get());
        FinishedList finished(finished_);
        finished.perform(self, 0, candidates);
    }
    std::string address_;
    bool stopped_ = false;
    NRef<NSocket> socket_;
    FinishedList finished_;
    FailedList failed_;
};

class PathUDPMaker : public NObject, public QDHyperUDPMaker {
    N_OBJECT(PathUDPMaker)
public:
    explicit PathUDPMaker(const char* address) : address_(address) {}
    void* cast(const char* token) override {
        N_CAST_AS(PathUDPMaker)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDHyperUDPMaker)
        return nullptr;
    }
    NRef<MQDHyperUDPDiscovery> makeDiscovery(NString*, NArray*, double, const QDHyperPortList&,
                                             bool) override {
        return NRef<MQDHyperUDPDiscovery>(nnew<PathDiscovery>(address_).get());
    }
    NRef<MQDHyperHandshake> makeHandshake(NRunLoop* runLoop, NString* token, NSocket* socket, NString* own,
                                          NString* peer, NAESGCM* sealer, int32_t blockSize) override {
        return library_->makeHandshake(runLoop, token, socket, own, peer, sealer, blockSize);
    }
    NRef<MQDHyperPunch> makePunch(NSocketAddress* target, uint64_t firstPort, uint64_t portCount,
                                  NSocket* socket, int32_t ttl, NRunLoop* runLoop) override {
        return library_->makePunch(target, firstPort, portCount, socket, ttl, runLoop);
    }

private:
    const char* address_;
    NRef<QDHyperUDPMakerDefault> library_ = nnew<QDHyperUDPMakerDefault>();
};

// The side's own address as its only interface.
class SideInterfaces : public NNetIfaceList {
    N_OBJECT(SideInterfaces)
public:
    explicit SideInterfaces(const char* address) {
        addresses_->addObject(NSocketAddressPosix::addressWithUTF8String(address).get());
    }
    void* cast(const char* token) override {
        N_CAST_AS(SideInterfaces)
        return NNetIfaceList::cast(token);
    }
    NRef<NArray> entries(int32_t) override { return NArray::array(); }
    NRef<NArray> allAddresses() override { return NRef<NArray>(addresses_.get()); }

private:
    NRef<NMutableArray> addresses_ = NMutableArray::array();
};

// ---- one role of the peer data path ----

class Outcome : public NObject {
public:
    void established(NRef<QDHyperConnection> connection, NRef<NInputStream> in, NRef<NOutputStream> out) {
        std::lock_guard<std::mutex> guard(mutex_);
        input = in;
        output = out;
        mode = connection->mode();
        settled = true;
    }
    void failed(NRef<QDHyperConnection>, int32_t code) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure = code;
        settled = true;
    }
    bool isSettled() {
        std::lock_guard<std::mutex> guard(mutex_);
        return settled;
    }

    std::mutex mutex_;
    bool settled = false;
    int32_t mode = 0;
    int32_t failure = 0;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
};

struct Role {
    SideLoop thread;
    NRef<QDHyperConnection> connection;
    NRef<Outcome> outcome = nnew<Outcome>();

    Role(const netpath::NetNamespace& side, NArray* tunnels, const char* ownUid, const char* targetUid,
         bool direct, NData* key) {
        bool entered = false;
        thread.run([&] { entered = side.enter(); });
        NRef<QDHyperSettings> settings = QDHyperSettings::settings();
        settings->allowUDP = direct;
        settings->allowTCPEntryPoints = false;
        settings->cryptKey = NRef<NData>(key);
        settings->crypt = text("aes128_cbc");
        connection = QDHyperConnection::connectionWithToken(
            text(kPairingToken).get(), tunnels, text(ownUid).get(),
            targetUid ? text(targetUid).get() : nullptr, settings.get(), key);
        connection->setInterfaceList(nnew<SideInterfaces>(side.address().c_str()).get());
        connection->setUDPMaker(nnew<PathUDPMaker>(side.address().c_str()).get());
        connection->establishedCallbacks().addMethod(outcome.get(), &Outcome::established);
        connection->failureCallbacks().addMethod(outcome.get(), &Outcome::failed);
        if (!entered) outcome->failed(connection, -1);
    }
    ~Role() {
        thread.run([this] { connection->cancel(); });
    }
    bool start() {
        if (outcome->isSettled()) return false;
        NResult status = NResultFail;
        thread.run([&] { status = connection->start(thread.loop()); });
        return status == NResultOK;
    }
};

// ---- the bridge between a role's streams and a local TCP socket ----

bool writeAll(NSocket* socket, const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        uint64_t count = 0;
        NResult result = socket->write(bytes, length, &count);
        if (result == NResultSocketInProgress) {
            if (socket->waitWritable(60.0) != NResultOK) return false;
            continue;
        }
        if (result != NResultOK) return false;
        bytes += count;
        length -= count;
    }
    return true;
}

class Bridge {
public:
    Bridge(NInputStream* input, NOutputStream* output, NSocket* socket)
        : input_(input), output_(output), socket_(socket) {
        toSocket_ = std::thread([this] { streamToSocket(); });
        toStream_ = std::thread([this] { socketToStream(); });
    }
    ~Bridge() {
        stop_ = true;
        toSocket_.join();
        toStream_.join();
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

private:
    void streamToSocket() {
        std::vector<uint8_t> buffer(kPumpChunk);
        while (!stop_) {
            uint64_t count = 0;
            NResult result = input_->read(buffer.data(), buffer.size(), &count);
            if (result == NResultOK && count > 0) {
                if (!writeAll(socket_.get(), buffer.data(), count)) return;
                continue;
            }
            if (result != NResultOK && result != NResultEmpty && result != NResultTimeout) return;
            NResult waited = input_->waitForDataWithTimeout(kPumpWaitSeconds);
            if (waited != NResultOK && waited != NResultEmpty && waited != NResultTimeout) return;
        }
    }
    void socketToStream() {
        std::vector<uint8_t> buffer(kPumpChunk);
        while (!stop_) {
            uint64_t count = 0;
            NResult result = socket_->read(buffer.data(), buffer.size(), &count);
            if (result == NResultOK && count > 0) {
                if (output_->write(buffer.data(), count) != NResultOK) return;
                continue;
            }
            if (result != NResultSocketEmpty) return;
            NResult waited = socket_->waitReadable(kPumpWaitSeconds);
            if (waited != NResultOK && waited != NResultSocketEmpty) return;
        }
    }

    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    NRef<NSocket> socket_;
    std::atomic<bool> stop_{false};
    std::thread toSocket_;
    std::thread toStream_;
};

// ---- TCP congestion control of the tunnel ----

// The calling thread's namespace's default (empty when it cannot be read).
std::string systemCongestionControl() {
    std::ifstream in("/proc/sys/net/ipv4/tcp_congestion_control");
    std::string name;
    in >> name;
    return name;
}

// Sets the congestion control of the TCP socket under a role's tunnel stream: true when it reads back
// so. A namespace's default cannot be changed here, so the established connection's is.
bool setCongestionControl(NInputStream* input, const std::string& name) {
    MStreamSocketInfo* info = ncast<MStreamSocketInfo>(input);
    NRef<NSocket> socket = info ? info->socket() : nullptr;
    if (!socket) return false;
    int fd = socket->nativeDescriptor();
    if (::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, name.data(), socklen_t(name.size())) != 0) return false;
    char set[16] = {};
    socklen_t length = sizeof set - 1;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, set, &length) == 0 && name == set;
}

// ---- the QDP side ----

class Done : public NObject {
    N_OBJECT(Done)
public:
    int32_t status = 1;
    static void onResult(Done* self, NRef<MQDPFileJobWithResult>, int32_t status, NRef<NString>) {
        self->status = status;
    }
    static void onReady(Done* self, NRef<MQDPFileClient>) { self->status = 0; }
};

bool drive(HandshakeClient* handshake, const std::function<bool()>& condition) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(kTransferMinutes * 60));
    while (!condition()) {
        NResult r = handshake->source()->readOnce(0.05);
        if ((r != NResultOK && r != NResultTimeout) || std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return true;
}

struct Sample {
    bool ok = false;
    double seconds = 0;       // the file's send session
    double setupSeconds = 0;  // both roles established
    std::string note;
};

Sample failed(std::string note) {
    Sample sample;
    sample.note = std::move(note);
    return sample;
}

// One transfer over a fresh path and a fresh pair of connections, direct or through the relay.
Sample runTransfer(const Options& options, uint64_t seed, bool direct, QDPTestControlServer& server,
                   const TempFolder& data, const TempFolder& remote) {
    netpath::PathProfile profile = netpath::PathProfile::symmetric(
        int64_t(options.rttMs * 1000), options.lossPercent / 100, options.rateBitsPerSecond(),
        options.rateMbit > 0 ? options.queueBytes() : 0, seed);
    std::string error;
    std::unique_ptr<netpath::PathEmulator> path = netpath::PathEmulator::create(profile, &error);
    if (!path) return failed("no path: " + error);
    // The relay's process is made from a thread in side B, so it listens there.
    peers::RelayPeer relay;
    if (!netpath::runInside(path->sideB(), [&] { return relay.start("{}", netpath::kAddressB); }))
        return failed("the relay did not start");
    // Two UDP entries, so both roles run their discovery; nothing listens there.
    std::string udpHost = std::string("udp://") + netpath::kAddressB;
    NRef<NMutableArray> entries = NMutableArray::array();
    for (const std::string& entry : {relay.tcpEntry(), udpHost + ":7101", udpHost + ":7102"})
        entries->addObject(text(entry).get());
    NRef<NArray> tunnels = NArray::arrayWithObject(
        NDictionary::dictionaryWithObjectForKey(entries.get(), NSTR("entries")).get());
    uint8_t keyBytes[16];
    std::mt19937 keyRandom(static_cast<uint32_t>(seed));
    for (uint8_t& byte : keyBytes) byte = uint8_t(keyRandom());
    NRef<NData> key = NData::dataWithBytes(keyBytes, sizeof keyBytes);

    Sample sample;
    {
        Role serverRole(path->sideB(), tunnels.get(), kServerUid, nullptr, direct, key.get());
        Role clientRole(path->sideA(), tunnels.get(), kClientUid, kServerUid, direct, key.get());
        auto setupStart = std::chrono::steady_clock::now();
        if (!serverRole.start() || !clientRole.start()) return failed("a role did not start");
        auto settleDeadline = setupStart + std::chrono::seconds(int(kSettleSeconds));
        while (!(serverRole.outcome->isSettled() && clientRole.outcome->isSettled()) &&
               std::chrono::steady_clock::now() < settleDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sample.setupSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - setupStart).count();
        const int32_t expected = direct ? kQDHyperModeUDP : kQDHyperModeRelay;
        for (Role* role : {&serverRole, &clientRole}) {
            std::lock_guard<std::mutex> guard(role->outcome->mutex_);
            if (!role->outcome->settled) return failed("the peer path did not settle");
            if (role->outcome->failure != 0)
                return failed("the peer path failed with " + std::to_string(role->outcome->failure));
            if (role->outcome->mode != expected)
                return failed("mode " + std::to_string(role->outcome->mode) + " instead of " +
                              std::to_string(expected));
            // Both ends of the tunnel that our roles hold; the file's bytes go from the client's.
            if (!direct && options.tcp != "system" &&
                !setCongestionControl(role->outcome->input.get(), options.tcp))
                return failed("TCP congestion control " + options.tcp + " not set on the tunnel");
        }

        // Server side: the role's streams to the QDP test server.
        NRef<NSocket> toServer = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        if (!toServer || toServer->connect(server.server().endpoint().get(), 20.0) != NResultOK)
            return failed("no connection to the QDP test server");
        // Client side: our QDP client's socket to the role's streams.
        NRef<NSocket> listener = NSocket::tcpSocketBoundToEndpoint(endpointOf("127.0.0.1", 0).get());
        NRef<NSocket> clientSocket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        NRef<NSocket> accepted;
        if (!listener || listener->listen(1) != NResultOK || !clientSocket ||
            clientSocket->connect(listener->localEndpoint().get(), 20.0) != NResultOK ||
            listener->waitReadable(20.0) != NResultOK || listener->accept(&accepted) != NResultOK ||
            !accepted)
            return failed("no local client socket");
        Bridge serverBridge(serverRole.outcome->input.get(), serverRole.outcome->output.get(),
                            toServer.get());
        Bridge clientBridge(clientRole.outcome->input.get(), clientRole.outcome->output.get(),
                            accepted.get());

        NRef<HandshakeClient> handshake = nnew<HandshakeClient>();
        NRef<QDPFileClient> files = nnew<QDPFileClient>();
        handshake->credentials = makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7");
        NRef<Done> ready = nnew<Done>();
        files->readyCallbacks().addFunction(ready.get(), &Done::onReady);
        if (handshake->start(clientSocket.get(), kFileSessionKind) != NResultOK || !handshake->driveToEnd() ||
            !handshake->ready) {
            sample = failed("the QDP handshake failed");
        } else if (files->start(handshake->source(), handshake->destination()) != NResultOK ||
                   !drive(handshake.get(), [&] { return ready->status == 0; })) {
            sample = failed("the FILE channel did not open");
        } else {
            unlink(remote.file("big.bin").c_str());
            NRef<MQDPFileJobSession> session =
                files->sendSession(NArray::arrayWithObject(data.nfile("big.bin").get()).get(), NSTR("/"));
            NRef<Done> done = nnew<Done>();
            session->completionCallbacks.addFunction(done.get(), &Done::onResult);
            auto start = std::chrono::steady_clock::now();
            session->start();
            bool finished = drive(handshake.get(), [&] { return done->status <= 0; });
            sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            struct stat copied = {};
            if (!finished || done->status != 0)
                sample.note = "the send session failed (" + std::to_string(done->status) + ")";
            else if (stat(remote.file("big.bin").c_str(), &copied) != 0 ||
                     uint64_t(copied.st_size) != options.bytes())
                sample.note = "the copy has the wrong size";
            else
                sample.ok = true;
        }
        files->readyCallbacks().removeAll();
        files->stop();
        handshake->stop();
        for (NSocket* socket : {clientSocket.get(), accepted.get(), toServer.get(), listener.get()})
            socket->close();
        // The bridges stop here, then the roles are cancelled, then the path and the relay go.
    }
    return sample;
}

// ---- the report ----

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void writeSource(const TempFolder& data, uint64_t size) {
    std::ofstream out(data.file("big.bin"), std::ios::binary);
    std::string block(1 << 20, '\0');
    std::mt19937 random(11);
    for (char& c : block) c = char(random());
    for (uint64_t done = 0; done < size; done += block.size()) {
        block[0] = char(done >> 20);
        out.write(block.data(), std::streamsize(std::min<uint64_t>(block.size(), size - done)));
    }
    chmod(data.file("big.bin").c_str(), 0644);
}

bool parseOption(const char* argument, Options* options) {
    const char* equals = std::strchr(argument, '=');
    if (!equals) return false;
    std::string name(argument, size_t(equals - argument));
    const char* value = equals + 1;
    char* end = nullptr;
    double number = std::strtod(value, &end);
    if (name == "--commit") return options->commit = value, true;
    if (name == "--only") return options->only = value, options->only == "direct" || options->only == "relay";
    if (name == "--tcp") return options->tcp = value, !options->tcp.empty();
    if (end == value || number < 0) return false;
    if (name == "--size-mib")
        options->sizeMiB = number;
    else if (name == "--rtt-ms")
        options->rttMs = number;
    else if (name == "--loss")
        options->lossPercent = number;
    else if (name == "--rate-mbit")
        options->rateMbit = number;
    else if (name == "--runs")
        options->runs = std::max(1, int(number));
    else if (name == "--seed")
        options->seed = std::strtoull(value, nullptr, 10);
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!parseOption(argv[i], &options)) {
            std::fprintf(stderr,
                         "usage: %s [--size-mib=8] [--rtt-ms=50] [--loss=1] [--rate-mbit=100] [--runs=3] "
                         "[--seed=42] [--tcp=cubic] [--only=direct|relay] [--commit=<hash>]\n",
                         argv[0]);
            return 2;
        }
    }
    std::string reason;
    if (!netpath::pathEmulationAvailable(&reason)) {
        std::printf("bench_peer_path: skipped, no emulated path here: %s\n", reason.c_str());
        return 0;
    }
    nstartup(+[](NStartupCatalog& catalog) {
        nstartupOfferQDP(catalog);
        nstartupOfferPeerLink(catalog);
    });
    {
        TempFolder data("bench-peerpath");
        TempFolder remote("bench-peerpath-remote");
        writeSource(data, options.bytes());
        QDPTestFileChannel fileSide(remote.path());
        QDPTestControlServer server{QDPTestControlServer::Config()};
        server.setChannelHandler(&fileSide);
        server.serve();

        char when[32];
        std::time_t now = std::time(nullptr);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
        const std::string loadBefore = loadAverage();
        std::printf(
            "bench_peer_path %s: one %g MiB file per send session, RTT %g ms, loss %g %% each way, "
            "bottleneck %g Mbit/s, %d runs, seed %llu; tunnel TCP congestion control %s (this machine's: "
            "%s); load average %s\n",
            when, options.sizeMiB, options.rttMs, options.lossPercent, options.rateMbit, options.runs,
            (unsigned long long)options.seed, options.tcp.c_str(), systemCongestionControl().c_str(),
            loadBefore.c_str());
        std::vector<double> goodput[2];
        std::vector<double> setup[2];
        int failures = 0;
        for (int run = 0; run < options.runs; ++run) {
            for (bool direct : {true, false}) {
                if (!options.only.empty() && direct != (options.only == "direct")) continue;
                Sample sample =
                    runTransfer(options, options.seed + uint64_t(run), direct, server, data, remote);
                const char* name = direct ? "direct" : "relay";
                if (!sample.ok) {
                    ++failures;
                    std::printf("  run %d %-6s FAILED: %s\n", run + 1, name, sample.note.c_str());
                } else {
                    double rate = double(options.bytes()) / kBytesPerMB / sample.seconds;
                    goodput[direct].push_back(rate);
                    setup[direct].push_back(sample.setupSeconds);
                    std::printf("  run %d %-6s %8.3f MB/s  (%.2f s; path set up in %.2f s)\n", run + 1, name,
                                rate, sample.seconds, sample.setupSeconds);
                }
                std::fflush(stdout);
            }
        }
        server.stopServing();
        const std::string loadAfter = loadAverage();
        double relay = benchMedian(goodput[0]);
        double direct = benchMedian(goodput[1]);
        std::printf("\nMedians (MB = 10^6 bytes of file data; load average before %s, after %s):\n\n",
                    loadBefore.c_str(), loadAfter.c_str());
        std::printf(
            "| date | commit | RTT ms | loss %% | rate Mbit/s | tunnel TCP | MiB | relay MB/s | direct MB/s "
            "| direct/relay | "
            "relay set-up s | direct set-up s | failed |\n"
            "|---|---|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
        std::printf("| %s | %s | %g | %g | %g | %s | %g | %.3f | %.3f | %.2f | %.2f | %.2f | %d/%d |\n", day,
                    options.commit.c_str(), options.rttMs, options.lossPercent, options.rateMbit,
                    options.tcp.c_str(), options.sizeMiB, relay, direct, relay > 0 ? direct / relay : 0,
                    benchMedian(setup[0]), benchMedian(setup[1]), failures, 2 * options.runs);
    }
    nshutdown();
    return 0;
}
