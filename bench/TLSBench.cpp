// Loopback TLS against `openssl s_server -WWW` on 127.0.0.1 (TLS 1.3, TLS_AES_128_GCM_SHA256, a P-256
// certificate made by our own certificate maker):
// - throughput: downloads of a 16 MiB file by our TLS client over socket streams, against the tool's
//   own client `openssl s_time` on the same server and cipher; both count a new connection (with its
//   handshake) per download;
// - handshakes per second, side by side: our client (a new TLS stream per connection, trusting the
//   server's certificate file and the system's authorities, checking the host name) against a client
//   written on OpenSSL's API as its documentation shows (one context made at the start with the same
//   trust, a new SSL per connection, the same checks), each connecting, finishing the handshake and
//   closing, one of each in turn, both in their steady state (the OpenSSL client's context and our
//   first connection untimed, the trust file written two seconds before). The "ratio" counter is OpenSSL's
//   time over ours (above 1: ours is faster); "ours_cpu_us" and "openssl_cpu_us" are the client thread's CPU
//   time per handshake. Before the row the OpenSSL client shakes hands alone a few short runs
//   (bench/PeerAlone.h): the row gives its rate beside ours and alone, and says when it ran starved.
// The server is started before the benchmarks and stopped by its process id after them.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NSSLStream.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketStream.h"
#include "net/NetStartup.h"
#include "net/openssl/NOpenSSLHelper.h"
#include "peers/PeerProcess.h"

namespace {

constexpr size_t kPayload = 16u << 20;
constexpr const char* kCipher = "TLS_AES_128_GCM_SHA256";

struct Server {
    peers::TempDir folder;
    peers::PeerProcess process;
    int port = -1;
    bool ready = false;
};
Server* gServer = nullptr;

bool startServer(Server& s) {
    NRef<NData> certificate, key;
    if (!s.folder.valid() ||
        NOpenSSLHelper::createSelfSignedCertificate(NSTR("localhost"), nullptr, 2, kNSSLKeyECP256,
                                                    &certificate, &key) != NResultOK)
        return false;
    std::string payload(kPayload, '\0');
    std::mt19937 random(7);
    for (char& c : payload) c = static_cast<char>(random());
    if (!peers::writeFile(s.folder.file("server.crt"), certificate->stdString()) ||
        !peers::writeFile(s.folder.file("server.key"), key->stdString()) ||
        !peers::writeFile(s.folder.file("payload"), payload))
        return false;
    // -WWW serves the files of its working folder.
    return peers::startOnFreePort(
        s.process,
        [&](int port) {
            return std::vector<std::string>{"openssl", "s_server",
                                            "-accept", "127.0.0.1:" + std::to_string(port),
                                            "-cert",   s.folder.file("server.crt"),
                                            "-key",    s.folder.file("server.key"),
                                            "-tls1_3", "-ciphersuites",
                                            kCipher,   "-WWW",
                                            "-quiet"};
        },
        s.folder.file("s_server.log"), &s.port, 3, s.folder.path());
}

// One download through our client: the payload's bytes, or 0 on failure.
uint64_t downloadOnce(const std::string& trusted) {
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    NRef<NSocketEndpoint> endpoint =
        NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), gServer->port);
    if (!socket || socket->connect(endpoint.get(), 20.0) != NResultOK) return 0;
    NRef<NSocketInputStream> input = NSocketInputStream::streamWithSocket(socket.get());
    NRef<NSocketOutputStream> output = NSocketOutputStream::streamWithSocket(socket.get());
    NRef<NSSLStream> tls = NSSLStream::newStream();
    // Without it the start below fails and the run stops.
    (void)tls->setTrustedCertificatesFile(NString::stringWithUTF8String(trusted.c_str()).get());
    if (tls->start(input.get(), output.get(), NSTR("localhost"), 0) != NResultOK) return 0;
    static const char kRequest[] = "GET /payload HTTP/1.0\r\n\r\n";
    if (tls->outputStream()->write(kRequest, sizeof(kRequest) - 1) != NResultOK) return 0;
    std::unique_ptr<char[]> buffer(new char[256 * 1024]);
    uint64_t total = 0;
    NRef<NSSLInputStream> in = tls->inputStream();
    for (;;) {
        uint64_t count = 0;
        NResult status = in->read(buffer.get(), 256 * 1024, &count);
        total += count;
        if (status == NResultSocketEmpty) status = in->waitForData();
        if (status == NResultEOF) break;
        if (status != NResultOK) return 0;
    }
    socket->close();
    return total;
}

void BM_TLSDownloadQuendal(benchmark::State& state) {
    if (!gServer || !gServer->ready) {
        state.SkipWithError("openssl s_server did not start");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint64_t got = downloadOnce(gServer->folder.file("server.crt"));
        if (got < kPayload) {
            state.SkipWithError("download failed");
            return;
        }
        bytes += got;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// `openssl s_time` downloading the same file over new connections for two seconds; the time is
// measured around the whole run.
void BM_TLSDownloadOpenSSLTime(benchmark::State& state) {
    if (!gServer || !gServer->ready) {
        state.SkipWithError("openssl s_server did not start");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        peers::CommandResult r =
            peers::runCommand({"openssl", "s_time", "-connect", "127.0.0.1:" + std::to_string(gServer->port),
                               "-www", "/payload", "-new", "-time", "2", "-ciphersuites", kCipher},
                              std::string(), 60.0);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // "... bytes read 844009495" on the first summary line.
        size_t at = r.output.find("bytes read ");
        if (!r.ok() || at == std::string::npos) {
            state.SkipWithError("openssl s_time failed");
            return;
        }
        bytes += std::strtoull(r.output.c_str() + at + 11, nullptr, 10);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// ---- handshakes ----

// One connection of ours: connected, handshake done, closed. False on any failure.
bool handshakeOurs(const std::string& trusted) {
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    NRef<NSocketEndpoint> endpoint =
        NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), gServer->port);
    if (!socket || socket->connect(endpoint.get(), 20.0) != NResultOK) return false;
    NRef<NSocketInputStream> input = NSocketInputStream::streamWithSocket(socket.get());
    NRef<NSocketOutputStream> output = NSocketOutputStream::streamWithSocket(socket.get());
    NRef<NSSLStream> tls = NSSLStream::newStream();
    // Without it the start below fails, which the caller sees.
    (void)tls->setTrustedCertificatesFile(NString::stringWithUTF8String(trusted.c_str()).get());
    const bool done = tls->start(input.get(), output.get(), NSTR("localhost"), 0) == NResultOK;
    socket->close();
    return done;
}

// The client on OpenSSL's API: the context of the whole run, with the system's authorities and the
// server's certificate trusted, TLS 1.2 at least, no session kept (every handshake is a full one, as
// ours are).
struct OpenSSLClient {
    SSL_CTX* context = nullptr;
    sockaddr_in address{};

    bool make(const std::string& trusted, int port) {
        context = SSL_CTX_new(TLS_client_method());
        if (!context) return false;
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return SSL_CTX_set_default_verify_paths(context) == 1 &&
               SSL_CTX_load_verify_locations(context, trusted.c_str(), nullptr) == 1;
    }
    ~OpenSSLClient() { SSL_CTX_free(context); }

    bool handshake() {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) return false;
        bool done = false;
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            SSL* ssl = SSL_new(context);
            if (ssl && SSL_set_tlsext_host_name(ssl, "localhost") == 1 &&
                SSL_set1_host(ssl, "localhost") == 1 && SSL_set_fd(ssl, descriptor) == 1)
                done = SSL_connect(ssl) == 1;
            SSL_free(ssl);
        }
        ::close(descriptor);
        ERR_clear_error();
        return done;
    }
};

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_TLSHandshakesSideBySide(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kTurn = 16;
    if (!gServer || !gServer->ready) {
        state.SkipWithError("openssl s_server did not start");
        return;
    }
    const std::string trusted = gServer->folder.file("server.crt");
    OpenSSLClient theirs;
    if (!theirs.make(trusted, gServer->port)) {
        state.SkipWithError("cannot make the OpenSSL client's context");
        return;
    }
    // Both in their steady state: the OpenSSL client's context (with the system's authorities and the
    // trust file) was made above, untimed; ours reads the system's authorities once per process, at
    // its first connection, which goes here, untimed too.
    if (!handshakeOurs(trusted)) {
        state.SkipWithError("a handshake failed");
        return;
    }
    double ourSeconds = 0, theirSeconds = 0, ourCPU = 0, theirCPU = 0;
    // One connection of each in turn (which goes first alternating), each timed apart, so both meet
    // the same moment of a shared machine and the same state of the server.
    auto timed = [](auto&& connect, double* seconds, double* cpu) {
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadCPUSeconds();
        const bool done = connect();
        *cpu += threadCPUSeconds() - cpuStart;
        *seconds += std::chrono::duration<double>(Clock::now() - start).count();
        return done;
    };
    auto ours = [&] { return handshakeOurs(trusted); };
    auto openssl = [&] { return theirs.handshake(); };
    const PeerAlone& alone = benchPeerAlone("tls_handshakes", 3, [&] {
        double seconds = 0, cpu = 0;
        int done = 0;
        for (int i = 0; i < kTurn * 2; ++i) done += timed(openssl, &seconds, &cpu) ? 1 : 0;
        return seconds > 0 ? done / seconds : 0;
    });
    for (auto _ : state) {
        bool ok = true;
        for (int i = 0; i < kTurn && ok; ++i) {
            if (i % 2 == 0)
                ok = timed(openssl, &theirSeconds, &theirCPU) && timed(ours, &ourSeconds, &ourCPU);
            else
                ok = timed(ours, &ourSeconds, &ourCPU) && timed(openssl, &theirSeconds, &theirCPU);
        }
        if (!ok) {
            state.SkipWithError("a handshake failed");
            return;
        }
    }
    const double handshakes = double(state.iterations()) * kTurn;
    state.counters["ours_per_s"] = handshakes / ourSeconds;
    state.counters["openssl_per_s"] = handshakes / theirSeconds;
    state.counters["ratio"] = theirSeconds / ourSeconds;
    // The client's own work (the thread's CPU time; both clients run on it alone) per handshake.
    state.counters["ours_cpu_us"] = ourCPU / handshakes * 1e6;
    state.counters["openssl_cpu_us"] = theirCPU / handshakes * 1e6;
    benchReportPeer(state, "tls_handshakes", handshakes / theirSeconds, alone, " handshakes/s");
}

BENCHMARK(BM_TLSDownloadQuendal)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TLSHandshakesSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TLSDownloadOpenSSLTime)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferNet);
    gServer = new Server;
    gServer->ready = startServer(*gServer);
    // The trust file as a user's is: written well before the connections that name it. Ours parses a
    // file changed in the last two seconds again at every connection (file times advance in ticks, so
    // a change within one would not show), where the OpenSSL client reads it once for its context.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gServer;  // stops s_server by its process id
    gServer = nullptr;
    nshutdown();
    return 0;
}
