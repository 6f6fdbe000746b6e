// Loopback TLS throughput: downloads of a 16 MiB file from `openssl s_server -WWW` on 127.0.0.1
// (TLS 1.3, TLS_AES_128_GCM_SHA256, a P-256 certificate made by our own certificate maker), by our
// TLS client over socket streams, against the tool's own client `openssl s_time` on the same server
// and cipher. Both count a new connection (with its handshake) per download. The server is started
// before the benchmarks and stopped by its process id after them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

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

BENCHMARK(BM_TLSDownloadQuendal)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TLSDownloadOpenSSLTime)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferNet);
    gServer = new Server;
    gServer->ready = startServer(*gServer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gServer;  // stops s_server by its process id
    gServer = nullptr;
    nshutdown();
    return 0;
}
