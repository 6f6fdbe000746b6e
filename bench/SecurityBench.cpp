// Speed of the cipher and digest paths that run per packet and per stream block.
#include <benchmark/benchmark.h>

#include <vector>

#include "security/NAESCryptor.h"
#include "security/NDES.h"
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

}  // namespace
BENCHMARK_MAIN();
