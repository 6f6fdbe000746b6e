// The RFB client's decoder performance on full-HD updates (1920 × 1080, 32 bits per pixel), beside
// libvncclient (Debian's RFB client library, the one a user of a C RFB client would pick) decoding the
// same bytes. Raw is recorded from the libvncserver test server (tests/peers) when the benchmark
// starts; Hextile, Zlib, ZRLE and Tight come from the updates recorded once from that server's
// desktop-like picture (tests/fixtures/rfb-fullhd, tools/record_rfb_stream.py). Both clients read the
// stream from a socket pair fed by a writer thread, so both pay the same copies; each iteration times
// one update through each in turn, each with fresh decoders (a recorded update starts its zlib
// streams). Counters: MB/s of decoded frame buffer for each and "ratio" (our time over
// libvncclient's; below 1.0 is faster).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "peers/PeerProcess.h"
#include "peers/RFBTestServer.h"
#include "rfb/RFBClientFixtures.h"
#include "rfb/RFBStartup.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFrameBytes = double(kWidth) * kHeight * 4;
constexpr size_t kRecordHeader = 5;  // bits, U16 width, U16 height

// A blocking stream over a descriptor: what a socket stream does, without the socket layer's timers.
class DescriptorInputStream : public NInputStream {
    N_OBJECT(DescriptorInputStream)
public:
    explicit DescriptorInputStream(int fd) : fd_(fd) {}
    NResult waitForDataWithTimeout(double seconds) override {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, int(seconds * 1000)) > 0 ? NResultOK : NResultTimeout;
    }
    // Without waiting, as the stream contract asks.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return NResultEmpty;
        ssize_t n = ::read(fd_, buffer, length);
        if (n <= 0) return n == 0 ? NResultEOF : NResultFail;
        *count = uint64_t(n);
        return NResultOK;
    }

private:
    int fd_;
};

// One socket pair and a thread that writes the stream into it.
struct Feed {
    int fds[2] = {-1, -1};
    std::thread writer;
    explicit Feed(const std::vector<uint8_t>& stream) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
        writer = std::thread([this, &stream] {
            size_t at = 0;
            while (at < stream.size()) {
                ssize_t n = ::write(fds[1], stream.data() + at, stream.size() - at);
                if (n <= 0) return;
                at += size_t(n);
            }
        });
    }
    ~Feed() {
        writer.join();
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

std::vector<uint8_t> record(const std::string& encoding, int number) {
    peers::RFBTestServer server;
    peers::RFBTestServerOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.encoding = encoding;
    peers::TempDir folder;
    if (!server.start(options)) return {};
    std::string path = folder.file("stream.bin");
    peers::CommandResult done =
        peers::runCommand({"/usr/bin/python3", QUENDAL_RFB_RECORDER, "127.0.0.1",
                           std::to_string(server.port()), std::to_string(number), "32", path});
    if (!done.ok()) return {};
    std::string bytes = peers::readFile(path);
    if (bytes.size() <= kRecordHeader) return {};
    return std::vector<uint8_t>(bytes.begin() + kRecordHeader, bytes.end());
}

double decodeOurs(const std::vector<uint8_t>& stream) {
    rfbfixtures::ClientRig rig;
    Feed feed(stream);
    NRef<NMutableData> written = NMutableData::data();
    rig.client->setStreams(nnew<DescriptorInputStream>(feed.fds[0]).get(),
                           NDataOutputStream::streamWithData(written.get()).get());
    if (rig.client->setPixelFormatForBpp(32).failed()) std::abort();  // the format the stream was recorded in
    rig.prepareFrameBuffer(kWidth, kHeight, 32);
    auto start = std::chrono::steady_clock::now();
    bool update = false, displayInfo = false;
    if (rig.client->readServerMessage(&update, &displayInfo).failed()) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double decodeLibVNCClient(const std::vector<uint8_t>& stream) {
    rfbClient* client = rfbGetClient(8, 3, 4);
    Feed feed(stream);
    client->sock = feed.fds[0];
    client->width = kWidth;
    client->height = kHeight;
    client->frameBuffer = static_cast<uint8_t*>(std::calloc(size_t(kWidth) * kHeight, 4));
    auto start = std::chrono::steady_clock::now();
    if (!HandleRFBServerMessage(client)) std::abort();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::free(client->frameBuffer);
    client->frameBuffer = nullptr;
    client->sock = RFB_INVALID_SOCKET;
    rfbClientCleanup(client);
    return seconds;
}

// A recorded full-HD update of the encoding, without the record's header; empty when missing.
std::vector<uint8_t> recorded(const std::string& encoding) {
    std::string bytes =
        peers::readFile(std::string(QUENDAL_RFB_FIXTURES) + "/update-" + encoding + "-32.bin");
    if (bytes.size() <= kRecordHeader) return {};
    return std::vector<uint8_t>(bytes.begin() + kRecordHeader, bytes.end());
}

void decode(benchmark::State& state, const std::string& encoding, int number) {
    static std::vector<uint8_t> streams[17];
    std::vector<uint8_t>& stream = streams[number];
    if (stream.empty()) stream = number == 0 ? record(encoding, number) : recorded(encoding);
    if (stream.empty()) {
        state.SkipWithError("could not record a stream from the test server");
        return;
    }
    double ours = 0, theirs = 0;
    const PeerAlone& alone = benchPeerAlone("rfb_libvncclient_" + encoding, 5, [&] {
        double seconds = decodeLibVNCClient(stream);
        return seconds > 0 ? 1 / seconds : 0;
    });
    for (auto _ : state) {
        ours += decodeOurs(stream);
        theirs += decodeLibVNCClient(stream);
    }
    double n = double(state.iterations());
    state.counters["ours_MBps"] = kFrameBytes * n / ours / 1e6;
    state.counters["libvncclient_MBps"] = kFrameBytes * n / theirs / 1e6;
    state.counters["ratio"] = ours / theirs;
    benchReportPeer(state, "rfb_libvncclient_" + encoding, theirs > 0 ? n / theirs : 0, alone, " updates/s");
    state.counters["stream_MB"] = double(stream.size()) / 1e6;
}

void BM_RawDecode(benchmark::State& state) {
    decode(state, "raw", 0);
}
void BM_HextileDecode(benchmark::State& state) {
    decode(state, "hextile", 5);
}
void BM_ZlibDecode(benchmark::State& state) {
    decode(state, "zlib", 6);
}
void BM_TightDecode(benchmark::State& state) {
    decode(state, "tight", 7);
}
void BM_ZRLEDecode(benchmark::State& state) {
    decode(state, "zrle", 16);
}

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRFB);
}

}  // namespace

BENCHMARK(BM_RawDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HextileDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TightDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZRLEDecode)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    nstartup(&offer);
    rfbEnableClientLogging = FALSE;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
