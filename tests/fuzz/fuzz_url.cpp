// The URL parser. Whatever it accepts must survive its own round trip: written out and read again it
// gives an equal URL, and a copy of it is never refused.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NURL.h"
#include "foundation/text/NString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NString> text = NString::stringWithBytes(bytes, size, NStringEncodingUTF8);
    if (!text) return 0;
    NRef<NURL> url = NURL::URLWithString(text.get());
    if (!url) return 0;
    NRef<NString> written = url->absoluteString();
    FUZZ_CHECK(written);
    NRef<NURL> again = NURL::URLWithString(written.get());
    FUZZ_CHECK(again);
    FUZZ_CHECK(url->isEqual(again.get()));
    FUZZ_CHECK(url->copy());
    return 0;
}
