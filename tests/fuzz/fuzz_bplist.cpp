// The binary property-list reader. Whatever it accepts must write back and read again.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NObject> value = NPropertyList::binaryPropertyListWithBytes(bytes, size);
    if (!value) return 0;
    NRef<NData> again = NPropertyList::dataWithPropertyListFlagged(value.get(), kNPropertyListWriteUnique);
    FUZZ_CHECK(again);
    FUZZ_CHECK(NPropertyList::binaryPropertyListWithData(again.get()));
    return 0;
}
