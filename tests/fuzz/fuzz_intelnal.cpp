// The Intel decoder's rewriting of an access unit's 4-byte NAL lengths into start codes, on hostile
// samples: it must never read or write outside the sample; a refused sample stays as it came, and an
// accepted one is a run of start-code units covering the whole sample.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "media/hardware/IntelH264Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of exactly the input's size, so that a step past its end is a sanitizer report.
    std::vector<uint8_t> sample(data, data + size);
    const bool accepted = IntelH264Decoder::lengthPrefixesToStartCodes(sample.data(), sample.size());
    if (!accepted) {
        FUZZ_CHECK(size == 0 || std::memcmp(sample.data(), data, size) == 0);
        return 0;
    }
    for (size_t at = 0; at < size;) {
        FUZZ_CHECK(size - at >= 4);
        FUZZ_CHECK(sample[at] == 0 && sample[at + 1] == 0 && sample[at + 2] == 0 && sample[at + 3] == 1);
        const size_t unit =
            size_t(data[at]) << 24 | size_t(data[at + 1]) << 16 | size_t(data[at + 2]) << 8 | data[at + 3];
        FUZZ_CHECK(unit <= size - at - 4);
        FUZZ_CHECK(std::memcmp(sample.data() + at + 4, data + at + 4, unit) == 0);
        at += 4 + unit;
    }
    return 0;
}
