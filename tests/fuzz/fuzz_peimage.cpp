// The PE image reader behind embedded code signatures: any bytes give a layout whose every offset lies
// inside the bytes read, or a refusal; a certificate table found in them gives a signature inside it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "FuzzSupport.h"
#include "update/NPEImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The same bytes as a whole file and as the head of a longer one.
    for (const uint64_t fileSize : {uint64_t(size), uint64_t(size) + 4096}) {
        NPEImageLayout layout;
        const int32_t code = npeImageReadLayout(bytes, size, fileSize, &layout);
        FUZZ_CHECK(code == 0 || code == kNPEImageNotPE || code == kNPEImageBadHeader ||
                   code == kNPEImageBadTable);
        if (code != 0) continue;
        FUZZ_CHECK(layout.headersEnd <= size);
        FUZZ_CHECK(layout.checksumOffset + 4 <= layout.headersEnd);
        FUZZ_CHECK(layout.certificateEntryOffset + 8 <= layout.headersEnd);
        if (layout.tableSize == 0) continue;
        FUZZ_CHECK(layout.tableOffset >= layout.headersEnd);
        FUZZ_CHECK(layout.tableOffset + layout.tableSize <= fileSize);
        if (layout.tableOffset + layout.tableSize > size) continue;
        const uint8_t* table = bytes + layout.tableOffset;
        const size_t length = size_t(layout.tableSize);
        size_t offset = 0;
        size_t signatureSize = 0;
        if (npeImageSignatureInTable(table, length, &offset, &signatureSize) == 0) {
            FUZZ_CHECK(signatureSize > 0 && offset + signatureSize <= length);
        }
    }
    return 0;
}
