// Inflating a gzip body through NGUnZipStream (over a data stream, as an HTTP body arrives) beside
// zlib's inflate called directly on the same bytes in memory, both reading into a buffer of the given
// size until the end: 64 KiB reads, and 8 KiB reads each after a wait, as the HTTP client reads a
// body (kNHTTPBodyReadSize). The body is 16 MiB of text-like records (words from a small vocabulary, numbers,
// markup), compressed once by zlib at level 6 in the gzip format (what `gzip` writes); every round
// inflates all of it with each, zlib first, timed apart. The "ratio" counter is zlib's time over ours
// (above 1: ours is faster); zlib's bodies a second beside ours and alone (five first,
// bench/PeerAlone.h), and whether it ran starved.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PeerAlone.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NGUnZipStream.h"

namespace {

constexpr size_t kBodySize = 16u << 20;

std::string makeBody() {
    static const char* const kWords[] = {"session", "display", "remote",   "frame", "channel", "window",
                                         "cursor",  "clip",    "keyboard", "audio", "value",   "name",
                                         "host",    "port",    "user",     "id",    "true",    "false"};
    std::mt19937 random(67);
    std::string body;
    body.reserve(kBodySize + 256);
    while (body.size() < kBodySize) {
        body += "<item id=\"" + std::to_string(random() % 100000) + "\">";
        for (int w = 0, n = 3 + int(random() % 8); w < n; ++w) {
            body += kWords[random() % (sizeof kWords / sizeof kWords[0])];
            body += w + 1 < n ? ' ' : '<';
        }
        body += "/item>\n";
    }
    body.resize(kBodySize);
    return body;
}

std::vector<uint8_t> gzipped(const std::string& body) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, uLong(body.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = uInt(body.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int code = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return code == Z_STREAM_END ? out : std::vector<uint8_t>();
}

const std::vector<uint8_t>& compressedBody() {
    static const std::vector<uint8_t>* body = new std::vector<uint8_t>(gzipped(makeBody()));
    return *body;
}

// zlib on the whole compressed body: the bytes inflated, or 0 on a failure.
uint64_t inflateDirect(const std::vector<uint8_t>& compressed, uint8_t* buffer, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = uInt(compressed.size());
    uint64_t total = 0;
    int code = Z_OK;
    while (code == Z_OK) {
        z.next_out = buffer;
        z.avail_out = uInt(size);
        code = inflate(&z, Z_NO_FLUSH);
        total += size - z.avail_out;
    }
    inflateEnd(&z);
    return code == Z_STREAM_END ? total : 0;
}

// Ours over a data stream of the same bytes.
uint64_t inflateStream(NData* compressed, uint8_t* buffer, size_t size, bool waitFirst) {
    NRef<NGUnZipStream> stream = NGUnZipStream::streamWithMode(NGUnZipStream::kModeGZip);
    if (stream->setSourceStream(NDataInputStream::streamWithData(compressed).get()) != NResultOK) return 0;
    uint64_t total = 0;
    for (;;) {
        uint64_t count = 0;
        NResult result = waitFirst ? stream->waitForDataWithTimeout(10.0) : NResultOK;
        if (result == NResultEOF) return total;
        if (result == NResultOK) result = stream->read(buffer, size, &count);
        total += count;
        if (result == NResultEOF) return total;
        if (result != NResultOK) return 0;
    }
}

void gunzipSideBySide(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t>& compressed = compressedBody();
    NRef<NData> data = NData::dataWithBytes(compressed.data(), compressed.size());
    const size_t size = size_t(state.range(0));
    const bool waitFirst = state.range(1) != 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    double ours = 0, theirs = 0;
    const std::string key = "gunzip_zlib_" + std::to_string(size);
    const PeerAlone& alone = benchPeerAloneTimed(
        key, 5, 1, [&] { benchmark::DoNotOptimize(inflateDirect(compressed, buffer.get(), size)); });
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const uint64_t direct = inflateDirect(compressed, buffer.get(), size);
        Clock::time_point middle = Clock::now();
        const uint64_t streamed = inflateStream(data.get(), buffer.get(), size, waitFirst);
        Clock::time_point end = Clock::now();
        if (direct != kBodySize || streamed != kBodySize) {
            state.SkipWithError("inflating failed");
            return;
        }
        theirs += std::chrono::duration<double>(middle - start).count();
        ours += std::chrono::duration<double>(end - middle).count();
    }
    const double rounds = double(state.iterations());
    state.counters["ours_ms"] = ours / rounds * 1e3;
    state.counters["zlib_ms"] = theirs / rounds * 1e3;
    state.counters["ratio"] = theirs / ours;
    state.counters["compressed_MB"] = double(compressed.size()) / 1e6;
    benchReportPeer(state, key, theirs > 0 ? rounds / theirs : 0, alone, " bodies/s");
}
BENCHMARK(gunzipSideBySide)
    ->ArgNames({"read", "wait"})
    ->Args({64 * 1024, 0})
    ->Args({8 * 1024, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
