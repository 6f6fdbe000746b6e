// The update feed reader: any bytes give an item or one of the reader's two codes.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "update/NAppcast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, size, false);
    NRef<NDictionary> item;
    const int32_t code = nappcastReadItem(data.get(), &item);
    FUZZ_CHECK(code == 0 || code == kNAppcastNotWellFormed || code == kNAppcastNoItem);
    FUZZ_CHECK((code == 0) == (item.get() != nullptr));
    if (item) item->count();
    return 0;
}
