// The cloud content hash of 64 MiB (SHA-256 of each 4 MiB block, then of the block digests) beside the
// same rule written directly on OpenSSL's EVP SHA-256, timed in turn in the same run. The "ratio"
// counter is EVP's time over ours: 1 means the same speed, above 1 ours is faster.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "PeerAlone.h"
#include "cloud/NCloudContentHash.h"
#include "net/openssl/NOpenSSLHandles.h"
#include "security/NSHA.h"

namespace {

constexpr uint64_t kCloudBenchLength = uint64_t(64) << 20;

// The block rule on one kept EVP context for the blocks and one for the total.
bool evpContentHash(const uint8_t* bytes, uint64_t length, EVP_MD* sha256, EVP_MD_CTX* block,
                    EVP_MD_CTX* total, uint8_t* out) {
    if (EVP_DigestInit_ex2(total, sha256, nullptr) != 1) return false;
    uint8_t digest[32];
    unsigned int written = 0;
    for (uint64_t offset = 0; offset < length; offset += kNCloudContentHashBlockLength) {
        const uint64_t count =
            length - offset < kNCloudContentHashBlockLength ? length - offset : kNCloudContentHashBlockLength;
        if (EVP_DigestInit_ex2(block, sha256, nullptr) != 1 ||
            EVP_DigestUpdate(block, bytes + offset, count) != 1 ||
            EVP_DigestFinal_ex(block, digest, &written) != 1 || EVP_DigestUpdate(total, digest, written) != 1)
            return false;
    }
    return EVP_DigestFinal_ex(total, out, &written) == 1;
}

void contentHash64MiBSideBySide(benchmark::State& state) {
    std::vector<uint8_t> bytes(kCloudBenchLength);
    uint32_t seed = 12345;
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    NEVPMDPtr sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    NEVPMDCtxPtr block(EVP_MD_CTX_new());
    NEVPMDCtxPtr total(EVP_MD_CTX_new());
    NRef<NSHA> blockHasher = NSHA::sha256();
    NRef<NSHA> totalHasher = NSHA::sha256();
    if (!sha256 || !block || !total || !blockHasher || !totalHasher) {
        state.SkipWithError("no SHA-256");
        return;
    }
    double ourSeconds = 0;
    double theirSeconds = 0;
    uint8_t theirDigest[32];
    const PeerAlone& alone = benchPeerAloneTimed("content_hash_evp", 3, 1, [&] {
        (void)evpContentHash(bytes.data(), bytes.size(), sha256.get(), block.get(), total.get(), theirDigest);
    });
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool theirs =
            evpContentHash(bytes.data(), bytes.size(), sha256.get(), block.get(), total.get(), theirDigest);
        const auto middle = std::chrono::steady_clock::now();
        NRef<NString> ours =
            ncloudContentHash(bytes.data(), bytes.size(), blockHasher.get(), totalHasher.get());
        const auto end = std::chrono::steady_clock::now();
        if (!theirs || !ours) {
            state.SkipWithError("a digest failed");
            return;
        }
        benchmark::DoNotOptimize(theirDigest);
        benchmark::DoNotOptimize(ours.get());
        theirSeconds += std::chrono::duration<double>(middle - start).count();
        ourSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ourSeconds / runs * 1e3;
    state.counters["evp_ms"] = theirSeconds / runs * 1e3;
    state.counters["ratio"] = theirSeconds / ourSeconds;
    benchReportPeer(state, "content_hash_evp", theirSeconds > 0 ? runs / theirSeconds : 0, alone,
                    " hashes/s");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()) *
                            2);
}
BENCHMARK(contentHash64MiBSideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
