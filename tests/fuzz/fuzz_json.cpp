// The JSON reader. Whatever it accepts must write back and read again.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, size, false);
    NRef<NObject> value = NJSON::objectWithData(data.get());
    if (!value) return 0;
    NRef<NData> again = NJSON::dataWithObject(value.get());
    FUZZ_CHECK(again);
    FUZZ_CHECK(NJSON::objectWithData(again.get()));
    return 0;
}
