// Speed of the cipher and digest paths that run per packet and per stream block, and the cryptor and
// the MD5 context beside OpenSSL's EVP used directly on small buffers (timed in turn in the same run;
// the "ratio" counter is EVP's time over ours, so above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <vector>

#include "PeerAlone.h"
#include "net/openssl/NOpenSSLHandles.h"
#include "security/NAESCryptor.h"
#include "security/NDES.h"
#include "security/NMD5.h"
#include "security/NSHA.h"

namespace {

void aes128CBCEncrypt(benchmark::State& state) {
    uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    NRef<NAESCryptorCBC> cryptor = NAESCryptorCBC::cryptorWithKey(key, 128, nullptr);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        cryptor->setIV(nullptr);
        cryptor->encryptBytes(buffer.data(), static_cast<int64_t>(buffer.size()), nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(aes128CBCEncrypt)->Arg(1400)->Arg(32768);

void sha256(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(NSHA::sha256OfBytes(buffer.data(), buffer.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(sha256)->Arg(64)->Arg(65536);

void desBlock(benchmark::State& state) {
    uint8_t key[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'}, block[8] = {};
    uint32_t schedule[kNDESScheduleWords];
    NDESKeySchedule::setKey(schedule, key, NDESKeySchedule::kEncrypt);
    for (auto _ : state) {
        NDES::encryptBlock(schedule, block, block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(desBlock);

// ---- side by side on 64-byte buffers ----

constexpr size_t kSmallBuffer = 64;
constexpr int kBatch = 256;

using Clock = std::chrono::steady_clock;

// Times batches of EVP's form and of ours in turn and reports per-call times and the ratio.
// EVP's calls a second beside ours and alone (five batches first, bench/PeerAlone.h) are reported too,
// with whether it ran starved.
template <class Ours, class Theirs>
void compare(benchmark::State& state, const char* key, Ours ours, Theirs theirs) {
    const PeerAlone& alone = benchPeerAloneTimed(key, 5, kBatch, [&] {
        for (int i = 0; i < kBatch; ++i) theirs();
    });
    double ourSeconds = 0;
    double theirSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) theirs();
        Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) ours();
        Clock::time_point end = Clock::now();
        theirSeconds += std::chrono::duration<double>(middle - start).count();
        ourSeconds += std::chrono::duration<double>(end - middle).count();
    }
    double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ours_ns"] = ourSeconds / calls * 1e9;
    state.counters["evp_ns"] = theirSeconds / calls * 1e9;
    state.counters["ratio"] = theirSeconds / ourSeconds;
    benchReportPeer(state, key, theirSeconds > 0 ? calls / theirSeconds : 0, alone, " calls/s");
}

// A message of 64 bytes under a fresh IV each time: the cryptor's setIV and encryptBytes against one
// kept EVP context (fetched cipher, key set once) that is given the IV and updated.
void aes128CBCSmallSideBySide(benchmark::State& state) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t iv[16] = {};
    NRef<NAESCryptorCBC> cryptor = NAESCryptorCBC::cryptorWithKey(key, 128, iv);
    std::unique_ptr<EVP_CIPHER, NOpenSSLFree<EVP_CIPHER_free>> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr));
    NEVPCipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!cipher || !context || EVP_CipherInit_ex2(context.get(), cipher.get(), key, iv, 1, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        state.SkipWithError("no AES-128-CBC");
        return;
    }
    std::vector<uint8_t> ourBuffer(kSmallBuffer, 0x5a), theirBuffer(kSmallBuffer, 0x5a);
    compare(
        state, "aes128_cbc_evp",
        [&] {
            ++iv[0];
            cryptor->setIV(iv);
            cryptor->encryptBytes(ourBuffer.data(), kSmallBuffer, nullptr);
            benchmark::DoNotOptimize(ourBuffer.data());
        },
        [&] {
            ++iv[0];
            int written = 0;
            EVP_CipherInit_ex2(context.get(), nullptr, nullptr, iv, -1, nullptr);
            EVP_CipherUpdate(context.get(), theirBuffer.data(), &written, theirBuffer.data(),
                             static_cast<int>(kSmallBuffer));
            benchmark::DoNotOptimize(theirBuffer.data());
        });
}
BENCHMARK(aes128CBCSmallSideBySide);

// The digest of a 64-byte message: one kept MD5 context fed and finished, against one kept EVP
// context started with the fetched MD5, fed and finished.
void md5ContextSmallSideBySide(benchmark::State& state) {
    std::unique_ptr<EVP_MD, NOpenSSLFree<EVP_MD_free>> md5(EVP_MD_fetch(nullptr, "MD5", nullptr));
    NEVPMDCtxPtr context(EVP_MD_CTX_new());
    if (!md5 || !context) {
        state.SkipWithError("no MD5");
        return;
    }
    std::vector<uint8_t> buffer(kSmallBuffer, 0x5a);
    uint8_t ourDigest[16], theirDigest[16];
    NMD5Context ours;
    compare(
        state, "md5_evp",
        [&] {
            ++buffer[0];
            ours.update(buffer.data(), kSmallBuffer);
            ours.final(ourDigest);
            benchmark::DoNotOptimize(ourDigest);
        },
        [&] {
            ++buffer[0];
            unsigned int size = 0;
            EVP_DigestInit_ex2(context.get(), md5.get(), nullptr);
            EVP_DigestUpdate(context.get(), buffer.data(), kSmallBuffer);
            EVP_DigestFinal_ex(context.get(), theirDigest, &size);
            benchmark::DoNotOptimize(theirDigest);
        });
}
BENCHMARK(md5ContextSmallSideBySide);

}  // namespace
BENCHMARK_MAIN();
