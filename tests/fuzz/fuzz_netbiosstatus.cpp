// The NetBIOS node-status reader (answers from UDP port 137 of any host on the network).
//
// Invariants: a name table holds exactly the count the answer gives, and it and the unit id lie inside
// both the datagram and the answer's own data length; a reader that refuses an answer leaves nothing
// taken; the name texts hold no control character and only ASCII; every shorter prefix of the input
// reads without reading past its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "discovery/NNetBIOSNodeStatus.h"

namespace {

void check(const uint8_t* bytes, uint64_t size) {
    NNetBIOSNodeStatus status;
    if (!nnetbiosReadNodeStatus(bytes, size, &status)) {
        FUZZ_CHECK(!status.hasNameTable && !status.hasUnitId && status.names.empty());
        return;
    }
    FUZZ_CHECK(size >= 12);
    if (!status.hasNameTable) {
        FUZZ_CHECK(status.names.empty() && !status.hasUnitId);
        return;
    }
    const uint64_t count = bytes[56];
    const uint64_t dataLength = (static_cast<uint64_t>(bytes[54]) << 8) | bytes[55];
    FUZZ_CHECK(status.names.size() == count);
    FUZZ_CHECK(size > 57 + 18 * count && 56 + dataLength <= size && dataLength >= 1 + 18 * count);
    if (status.hasUnitId) FUZZ_CHECK(size > 63 + 18 * count && dataLength >= 7 + 18 * count);
    for (const NNetBIOSName& name : status.names) {
        std::string text;
        if (!nnetbiosNameText(name, &text)) continue;
        FUZZ_CHECK(text.size() <= 15);
        for (char c : text) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    check(bytes, size);
    if (size > 0) check(bytes, size - 1);
    return 0;
}
