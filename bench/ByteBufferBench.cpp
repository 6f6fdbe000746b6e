// Message building and parsing: a control message of varints and short fields built in a local write
// buffer (the common case, inside its own 2048 bytes) and one that spills into backing data, and the
// varints read back.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/io/NByteReader.h"
#include "foundation/io/NWriteByteBuffer.h"

namespace {

void BuildSmallMessage(benchmark::State& state) {
    for (auto _ : state) {
        NWriteByteBuffer buffer;
        // The buffer grows as needed: these writes do not fail.
        for (int64_t i = 0; i < 32; ++i) (void)buffer.writeVarint(i * 1000003 - 500);
        uint8_t header[4] = {1, 2, 3, 4};
        (void)buffer.writeBytes(header, sizeof header);
        benchmark::DoNotOptimize(buffer.length());
    }
}
BENCHMARK(BuildSmallMessage);

void BuildSpillingMessage(benchmark::State& state) {
    std::vector<uint8_t> chunk(1500, 0x5A);
    for (auto _ : state) {
        NWriteByteBuffer buffer;
        for (int i = 0; i < 4; ++i) (void)buffer.writeBytes(chunk.data(), chunk.size());
        benchmark::DoNotOptimize(buffer.bytes());
    }
}
BENCHMARK(BuildSpillingMessage);

void ReadVarints(benchmark::State& state) {
    NWriteByteBuffer buffer;
    for (int64_t i = 0; i < 1000; ++i) (void)buffer.writeVarint((i - 500) * 987654321);  // grows as needed
    for (auto _ : state) {
        NByteReader reader{buffer.bytes(), buffer.length(), 0};
        int64_t value = 0, sum = 0;
        while (reader.readVarint(&value) == NResultOK) sum += value;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(ReadVarints);

}  // namespace

BENCHMARK_MAIN();
